// A type library's keys under the user's classes, HKCU\Software\Classes: TypeLib\{libid}\maj.min
// (title, the file for the locale and platform, FLAGS, HELPDIR) and Interface\{iid} for each of
// its automation interfaces with the universal marshaler. Built for both targets.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/ObjBase.h"
#include "platform/com/TypeLibForUser.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinReg.h"

namespace {

constexpr char kClasses[] = "Software\\Classes\\";
constexpr char kProxyOleAutomation[] = "{00020424-0000-0000-C000-000000000046}";
constexpr char kProxyDispatch[] = "{00020420-0000-0000-C000-000000000046}";

std::string Hex(unsigned value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%x", value);
    return buffer;
}

std::string VersionText(WORD major, WORD minor) {
    return Hex(major) + "." + Hex(minor);
}

// Writes the default value (or `name`) of the user's key `path`, creating the key.
LSTATUS SetText(const std::string& path, const char* name, QnWideStringView text) {
    HKEY key = nullptr;
    LSTATUS rc = RegCreateKeyExA(HKEY_CURRENT_USER, (kClasses + path).c_str(), 0, nullptr,
                                 REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    const QnWideString value(text);
    const QnWideString wideName = name ? QnUtf8ToWide(name) : QnWideString();
    rc = RegSetValueExW(key, name ? wideName.c_str() : nullptr, 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
    return rc;
}

LSTATUS SetText(const std::string& path, const char* name, const std::string& ascii) {
    return SetText(path, name, QnUtf8ToWide(ascii));
}

std::string DefaultText(HKEY parent, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(parent, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    char buffer[256] = {};
    DWORD size = sizeof buffer - 1, type = 0;
    const LSTATUS rc = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS && type == REG_SZ ? std::string(buffer) : std::string();
}

// The marshaler of an automation interface of the library; nullptr for the other types.
const char* ProxyOf(const TYPEATTR& a) {
    if (a.typekind == TKIND_DISPATCH)
        return (a.wTypeFlags & TYPEFLAG_FDUAL) ? kProxyOleAutomation : kProxyDispatch;
    if (a.typekind == TKIND_INTERFACE && (a.wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION)))
        return kProxyOleAutomation;
    return nullptr;
}

} // namespace

HRESULT QnWriteTypeLibUserKeys(ITypeLib* lib, LPCOLESTR fullPath) {
    if (!lib || !fullPath) return E_INVALIDARG;
    TLIBATTR* attr = nullptr;
    HRESULT hr = lib->GetLibAttr(&attr);
    if (FAILED(hr)) return hr;
    const TLIBATTR a = *attr;
    lib->ReleaseTLibAttr(attr);
    BSTR name = nullptr, doc = nullptr;
    lib->GetDocumentation(-1, &name, &doc, nullptr, nullptr);
    const QnWideString title = doc && SysStringLen(doc) ? QnWideString(doc, SysStringLen(doc))
                               : name                   ? QnWideString(name, SysStringLen(name))
                                                        : QnWideString();
    SysFreeString(name);
    SysFreeString(doc);
    const std::string libid = QnGuidToString(a.guid);
    const std::string version = VersionText(a.wMajorVerNum, a.wMinorVerNum);
    const std::string versionKey = "TypeLib\\" + libid + "\\" + version;
    const QnWideString path(fullPath);
    const size_t cut = path.find_last_of(QnWideString(1, WCHAR('\\')) + WCHAR('/'));
    const QnWideString folder = cut == QnWideString::npos ? QnWideString() : path.substr(0, cut);
    LSTATUS rc = SetText(versionKey, nullptr, title);
    if (rc == ERROR_SUCCESS)
        rc = SetText(versionKey + "\\" + Hex(a.lcid) + "\\" + (a.syskind == SYS_WIN64 ? "win64" : "win32"),
                     nullptr, path);
    if (rc == ERROR_SUCCESS) rc = SetText(versionKey + "\\FLAGS", nullptr, Hex(a.wLibFlags));
    if (rc == ERROR_SUCCESS) rc = SetText(versionKey + "\\HELPDIR", nullptr, folder);
    for (UINT i = 0, n = lib->GetTypeInfoCount(); rc == ERROR_SUCCESS && i < n; ++i) {
        QnComPtr<ITypeInfo> info;
        TYPEATTR* ta = nullptr;
        if (FAILED(lib->GetTypeInfo(i, info.Receive())) || FAILED(info->GetTypeAttr(&ta))) continue;
        const TYPEATTR t = *ta;
        info->ReleaseTypeAttr(ta);
        const char* proxy = ProxyOf(t);
        if (!proxy) continue;
        BSTR typeName = nullptr;
        info->GetDocumentation(MEMBERID_NIL, &typeName, nullptr, nullptr, nullptr);
        const std::string key = "Interface\\" + QnGuidToString(t.guid);
        rc =
            SetText(key, nullptr, typeName ? QnWideString(typeName, SysStringLen(typeName)) : QnWideString());
        SysFreeString(typeName);
        if (rc == ERROR_SUCCESS) rc = SetText(key + "\\ProxyStubClsid", nullptr, std::string(proxy));
        if (rc == ERROR_SUCCESS) rc = SetText(key + "\\ProxyStubClsid32", nullptr, std::string(proxy));
        if (rc == ERROR_SUCCESS) rc = SetText(key + "\\TypeLib", nullptr, libid);
        if (rc == ERROR_SUCCESS) rc = SetText(key + "\\TypeLib", "Version", version);
    }
    if (rc != ERROR_SUCCESS) {
        QnDeleteTypeLibUserKeys(a.guid, a.wMajorVerNum, a.wMinorVerNum, a.lcid, a.syskind);
        return HRESULT_FROM_WIN32(static_cast<DWORD>(rc));
    }
    return S_OK;
}

HRESULT QnDeleteTypeLibUserKeys(REFGUID libid, WORD major, WORD minor, LCID, SYSKIND) {
    const std::string id = QnGuidToString(libid);
    // The user's interfaces that name this library.
    HKEY interfaces = nullptr;
    std::vector<std::string> ours;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, (std::string(kClasses) + "Interface").c_str(), 0,
                      KEY_READ | KEY_WRITE, &interfaces) == ERROR_SUCCESS) {
        for (DWORD i = 0;; ++i) {
            char name[128];
            DWORD size = sizeof name;
            if (RegEnumKeyExA(interfaces, i, name, &size, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                break;
            const std::string sub(name, size);
            const QnWideString named = QnUtf8ToWide(DefaultText(interfaces, sub + "\\TypeLib"));
            GUID other{};
            if (!named.empty() && SUCCEEDED(CLSIDFromString(named.c_str(), &other)) &&
                IsEqualGUID(other, libid))
                ours.push_back(sub);
        }
        for (const std::string& sub : ours)
            RegDeleteTreeA(interfaces, sub.c_str());
        RegCloseKey(interfaces);
    }
    HKEY library = nullptr;
    const std::string libKey = std::string(kClasses) + "TypeLib\\" + id;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, libKey.c_str(), 0, KEY_READ | KEY_WRITE, &library) ==
        ERROR_SUCCESS) {
        RegDeleteTreeA(library, VersionText(major, minor).c_str());
        char name[64];
        DWORD size = sizeof name;
        const bool empty =
            RegEnumKeyExA(library, 0, name, &size, nullptr, nullptr, nullptr, nullptr) == ERROR_NO_MORE_ITEMS;
        RegCloseKey(library);
        if (empty) RegDeleteKeyA(HKEY_CURRENT_USER, libKey.c_str());
    }
    return S_OK;
}
