#include "platform/outlook/QnOfficeTypeLibs.h"

#include <dlfcn.h>

#include <string>

#include "platform/com/ComPtr.h"
#include "platform/win/WinNls.h"

namespace {

struct Library {
    int resource;
    const GUID* libid;
    WORD major;
    WORD minor;
};

constexpr Library kLibraries[] = {
    {1, &LIBID_Outlook, QN_OUTLOOK_TYPELIB_MAJOR, QN_OUTLOOK_TYPELIB_MINOR},
    {2, &LIBID_Office, QN_OFFICE_TYPELIB_MAJOR, QN_OFFICE_TYPELIB_MINOR},
    {3, &LIBID_AddInDesignerObjects, QN_ADDIN_DESIGNER_TYPELIB_MAJOR, QN_ADDIN_DESIGNER_TYPELIB_MINOR},
};

} // namespace

std::string QnOfficeTypeLibraryModule() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&QnOfficeTypeLibraryModule), &info) || !info.dli_fname) return {};
    return info.dli_fname;
}

HRESULT QnRegisterOfficeTypeLibraries(bool doRegister) {
    const std::string module = QnOfficeTypeLibraryModule();
    if (module.empty()) return TYPE_E_CANTLOADLIBRARY;
    for (const Library& l : kLibraries) {
        HRESULT hr;
        if (doRegister) {
            std::string path = module;
            if (l.resource != 1) path += "\\" + std::to_string(l.resource);
            const std::u16string wide = QnUtf8ToWide(path);
            QnComPtr<ITypeLib> lib;
            hr = LoadTypeLibEx(wide.c_str(), REGKIND_REGISTER, lib.Receive());
        } else {
            hr = UnRegisterTypeLib(*l.libid, l.major, l.minor, 0, SYS_WIN64);
        }
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}
