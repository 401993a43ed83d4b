// Registration of type libraries under HKCR\TypeLib and of their automation interfaces under
// HKCR\Interface, and finding a registered library again.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/ObjBase.h"
#include "platform/com/SystemTypeLibs.h"
#include "platform/com/TypeLib.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinReg.h"

namespace {

// The universal marshalers of automation: for oleautomation and dual interfaces, and for
// dispinterfaces.
constexpr const char* kProxyOleAutomation = "{00020424-0000-0000-C000-000000000046}";
constexpr const char* kProxyDispatch = "{00020420-0000-0000-C000-000000000046}";

// Interfaces that every library of this project carries from QnOleBase.idl but that belong to the
// system's own libraries: they are never registered as this library's.
constexpr IID kSystemInterfaces[] = {
    IID_IUnknown,
    IID_IDispatch,
    {0x7BF80981, 0xBF32, 0x101A, {0x8B, 0xBB, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB}}, // IPictureDisp
};

std::string GuidText(REFGUID guid) {
    OLECHAR buffer[40];
    StringFromGUID2(guid, buffer, 40);
    return QnWideToUtf8(buffer);
}

std::string VersionText(WORD major, WORD minor) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%x.%x", major, minor);
    return buffer;
}

std::string Hex(unsigned value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%x", value);
    return buffer;
}

class Key {
public:
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (key_) RegCloseKey(key_);
    }
    bool Open(HKEY parent, const std::string& path, REGSAM access = KEY_READ) {
        return RegOpenKeyExA(parent, path.c_str(), 0, access, &key_) == ERROR_SUCCESS;
    }
    bool Create(HKEY parent, const std::string& path) {
        return RegCreateKeyExA(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                               nullptr, &key_, nullptr) == ERROR_SUCCESS;
    }
    HKEY Get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

bool SetText(HKEY parent, const std::string& path, const char* name, const std::string& value) {
    Key k;
    return k.Create(parent, path) &&
           RegSetValueExA(k.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
}

std::optional<std::string> GetText(HKEY parent, const std::string& path, const char* name) {
    Key k;
    if (!k.Open(parent, path)) return std::nullopt;
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(k.Get(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::nullopt;
    std::string value(size, '\0');
    if (RegQueryValueExA(k.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    value.resize(size);
    while (!value.empty() && value.back() == '\0')
        value.pop_back();
    return value;
}

std::vector<std::string> SubKeys(HKEY parent, const std::string& path) {
    std::vector<std::string> names;
    Key k;
    if (!k.Open(parent, path)) return names;
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD size = sizeof name;
        if (RegEnumKeyExA(k.Get(), i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, size);
    }
    return names;
}

bool KeyExists(HKEY parent, const std::string& path) {
    Key k;
    return k.Open(parent, path);
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// A version key "maj.min" in hexadecimal.
bool ParseVersion(const std::string& text, WORD& major, WORD& minor) {
    const size_t dot = text.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == text.size()) return false;
    const std::string a = text.substr(0, dot), b = text.substr(dot + 1);
    if (a.size() > 4 || b.size() > 4 || a.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos ||
        b.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    major = static_cast<WORD>(std::strtoul(a.c_str(), nullptr, 16));
    minor = static_cast<WORD>(std::strtoul(b.c_str(), nullptr, 16));
    return true;
}

// Whether the library registers this type as an automation interface, and with which marshaler.
const char* ProxyOf(const TYPEATTR& a) {
    for (const IID& system : kSystemInterfaces) {
        if (a.guid == system) return nullptr;
    }
    if (a.typekind == TKIND_DISPATCH)
        return (a.wTypeFlags & TYPEFLAG_FDUAL) ? kProxyOleAutomation : kProxyDispatch;
    if (a.typekind == TKIND_INTERFACE && (a.wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION)))
        return kProxyOleAutomation;
    return nullptr;
}

// The registered path of the library version `version` (a key under TypeLib\{libid}) for a locale.
std::optional<std::string> PathOf(const std::string& libKey, const std::string& version, LCID lcid) {
    const std::string locales[] = {Hex(lcid), Hex(lcid & 0x3FF), "0"};
    for (const std::string& locale : locales) {
        for (const char* platform : {"win64", "win32"}) {
            auto path =
                GetText(HKEY_CLASSES_ROOT, libKey + "\\" + version + "\\" + locale + "\\" + platform, "");
            if (path && !path->empty()) return path;
        }
    }
    return std::nullopt;
}

// The registered version to load: the same major version and the highest minor version at least
// `minor`; any version when `anyMajor`, the highest.
HRESULT FindRegistered(REFGUID libid, WORD major, WORD minor, bool anyMajor, LCID lcid, std::string& path) {
    const std::string libKey = "TypeLib\\" + GuidText(libid);
    std::optional<std::pair<WORD, WORD>> best;
    std::string bestPath;
    for (const std::string& name : SubKeys(HKEY_CLASSES_ROOT, libKey)) {
        WORD ma = 0, mi = 0;
        if (!ParseVersion(name, ma, mi)) continue;
        if (!anyMajor && (ma != major || mi < minor)) continue;
        if (best && std::make_pair(ma, mi) <= *best) continue;
        auto p = PathOf(libKey, name, lcid);
        if (!p) continue;
        best = std::make_pair(ma, mi);
        bestPath = *p;
    }
    if (!best) return TYPE_E_LIBNOTREGISTERED;
    path = bestPath;
    return S_OK;
}

HRESULT LoadPath(const std::string& path, ITypeLib** lib) {
    const std::u16string wide = QnUtf8ToWide(QnAnsiToUtf8(path));
    return LoadTypeLib(wide.c_str(), lib);
}

} // namespace

HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** lib) {
    if (!lib) return E_INVALIDARG;
    *lib = nullptr;
    std::string path;
    HRESULT hr = FindRegistered(libid, major, minor, false, lcid, path);
    // The system's own libraries are there without a registration in the emulated registry.
    if (hr == TYPE_E_LIBNOTREGISTERED) return QnLoadSystemTypeLib(libid, major, minor, lib);
    return FAILED(hr) ? hr : LoadPath(path, lib);
}

HRESULT QnLoadHighestRegTypeLib(REFGUID libid, LCID lcid, ITypeLib** lib) {
    if (!lib) return E_INVALIDARG;
    *lib = nullptr;
    std::string path;
    HRESULT hr = FindRegistered(libid, 0, 0, true, lcid, path);
    return FAILED(hr) ? hr : LoadPath(path, lib);
}

HRESULT QueryPathOfRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, BSTR* path) {
    if (!path) return E_INVALIDARG;
    *path = nullptr;
    std::string found;
    HRESULT hr = FindRegistered(libid, major, minor, false, lcid, found);
    if (FAILED(hr)) return hr;
    *path = QnBstrFromAnsi(found);
    return *path ? S_OK : E_OUTOFMEMORY;
}

HRESULT RegisterTypeLib(ITypeLib* lib, LPCOLESTR fullPath, LPCOLESTR helpDir) {
    if (!lib || !fullPath) return E_INVALIDARG;
    TLIBATTR* attr = nullptr;
    HRESULT hr = lib->GetLibAttr(&attr);
    if (FAILED(hr)) return hr;
    const TLIBATTR a = *attr;
    lib->ReleaseTLibAttr(attr);
    QnBstr name, doc;
    lib->GetDocumentation(-1, name.Receive(), doc.Receive(), nullptr, nullptr);
    const std::string libid = GuidText(a.guid);
    const std::string version = VersionText(a.wMajorVerNum, a.wMinorVerNum);
    const std::string versionKey = "TypeLib\\" + libid + "\\" + version;
    const std::string title = doc.Length() ? doc.ToAnsi() : name.ToAnsi();
    const std::string platform = a.syskind == SYS_WIN64 ? "win64" : "win32";
    HKEY root = HKEY_CLASSES_ROOT;
    // The library's keys and those of its interfaces in one write of the hive.
    QnRegistryBatch batch(root);
    bool ok = SetText(root, versionKey, "", title) &&
              SetText(root, versionKey + "\\0\\" + platform, "", QnUtf8ToAnsi(QnWideToUtf8(fullPath))) &&
              SetText(root, versionKey + "\\FLAGS", "", Hex(a.wLibFlags));
    if (ok && helpDir)
        ok = SetText(root, versionKey + "\\HELPDIR", "", QnUtf8ToAnsi(QnWideToUtf8(helpDir)));
    else if (ok)
        RegDeleteTreeA(root, (versionKey + "\\HELPDIR").c_str());
    if (!ok) return TYPE_E_REGISTRYACCESS;

    const UINT count = lib->GetTypeInfoCount();
    for (UINT i = 0; i < count; ++i) {
        QnComPtr<ITypeInfo> info;
        TYPEATTR* ta = nullptr;
        if (FAILED(lib->GetTypeInfo(i, info.Receive())) || FAILED(info->GetTypeAttr(&ta))) continue;
        const TYPEATTR t = *ta;
        info->ReleaseTypeAttr(ta);
        const char* proxy = ProxyOf(t);
        if (!proxy) continue;
        QnBstr typeName;
        info->GetDocumentation(MEMBERID_NIL, typeName.Receive(), nullptr, nullptr, nullptr);
        const std::string key = "Interface\\" + GuidText(t.guid);
        ok = SetText(root, key, "", typeName.ToAnsi()) &&
             SetText(root, key + "\\ProxyStubClsid", "", proxy) &&
             SetText(root, key + "\\ProxyStubClsid32", "", proxy) &&
             SetText(root, key + "\\TypeLib", "", libid) &&
             SetText(root, key + "\\TypeLib", "Version", version);
        if (!ok) return TYPE_E_REGISTRYACCESS;
    }
    return batch.Commit() == ERROR_SUCCESS ? S_OK : TYPE_E_REGISTRYACCESS;
}

HRESULT UnRegisterTypeLib(REFGUID libidGuid, WORD major, WORD minor, LCID lcid, SYSKIND syskind) {
    HKEY root = HKEY_CLASSES_ROOT;
    const std::string libid = GuidText(libidGuid);
    const std::string version = VersionText(major, minor);
    const std::string libKey = "TypeLib\\" + libid;
    const std::string versionKey = libKey + "\\" + version;
    const std::string platform = syskind == SYS_WIN64 ? "win64" : "win32";
    const std::string localeKey = versionKey + "\\" + Hex(lcid);
    const std::string pathKey = localeKey + "\\" + platform;
    auto path = GetText(root, pathKey, "");
    if (!path) return TYPE_E_REGISTRYACCESS;

    // The interfaces are those of the registered file; when it is gone, they stay.
    QnComPtr<ITypeLib> lib;
    if (SUCCEEDED(LoadPath(*path, lib.Receive()))) {
        const UINT count = lib->GetTypeInfoCount();
        for (UINT i = 0; i < count; ++i) {
            QnComPtr<ITypeInfo> info;
            TYPEATTR* ta = nullptr;
            if (FAILED(lib->GetTypeInfo(i, info.Receive())) || FAILED(info->GetTypeAttr(&ta))) continue;
            const TYPEATTR t = *ta;
            info->ReleaseTypeAttr(ta);
            if (!ProxyOf(t)) continue;
            const std::string key = "Interface\\" + GuidText(t.guid);
            auto owner = GetText(root, key + "\\TypeLib", "");
            auto ownerVersion = GetText(root, key + "\\TypeLib", "Version");
            if (!owner || !EqualNoCase(*owner, libid)) continue; // another library's now
            if (ownerVersion && *ownerVersion != version) continue;
            RegDeleteTreeA(root, key.c_str());
        }
    }

    RegDeleteTreeA(root, pathKey.c_str());
    if (SubKeys(root, localeKey).empty()) RegDeleteTreeA(root, localeKey.c_str());
    bool otherLocales = false;
    for (const std::string& sub : SubKeys(root, versionKey)) {
        if (!EqualNoCase(sub, "FLAGS") && !EqualNoCase(sub, "HELPDIR")) otherLocales = true;
    }
    if (!otherLocales) RegDeleteTreeA(root, versionKey.c_str());
    if (KeyExists(root, libKey) && SubKeys(root, libKey).empty()) RegDeleteTreeA(root, libKey.c_str());
    return S_OK;
}
