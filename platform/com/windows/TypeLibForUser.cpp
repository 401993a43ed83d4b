// Windows bodies of platform/com/TypeLibForUser.h: the system's RegisterTypeLibForUser, except
// under Wine, whose call (Wine 8) is a stub that registers machine-wide; there the keys are
// written under the user's classes by this project's own code, as Windows writes them.
#include "platform/com/TypeLibForUser.h"

#include <windows.h>

namespace {

// oleaut32's calls, by name (Windows Vista and later).
using RegisterForUser = HRESULT(WINAPI*)(ITypeLib*, OLECHAR*, OLECHAR*);
using UnRegisterForUser = HRESULT(WINAPI*)(REFGUID, WORD, WORD, LCID, SYSKIND);

FARPROC OleAut(const char* name) {
    HMODULE oleaut = GetModuleHandleW(L"oleaut32.dll");
    return oleaut ? GetProcAddress(oleaut, name) : nullptr;
}

bool UnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

} // namespace

HRESULT QnRegisterTypeLibForUser(ITypeLib* lib, LPCOLESTR fullPath) {
    auto call = reinterpret_cast<RegisterForUser>(reinterpret_cast<void*>(OleAut("RegisterTypeLibForUser")));
    if (UnderWine() || !call) return QnWriteTypeLibUserKeys(lib, fullPath);
    return call(lib, const_cast<OLECHAR*>(fullPath), nullptr);
}

HRESULT QnUnRegisterTypeLibForUser(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind) {
    auto call =
        reinterpret_cast<UnRegisterForUser>(reinterpret_cast<void*>(OleAut("UnRegisterTypeLibForUser")));
    if (UnderWine() || !call) return QnDeleteTypeLibUserKeys(libid, major, minor, lcid, syskind);
    const HRESULT hr = call(libid, major, minor, lcid, syskind);
    return hr == TYPE_E_REGISTRYACCESS || hr == TYPE_E_LIBNOTREGISTERED ? S_OK : hr;
}
