// Apartments, task memory, class identifiers and object creation through the registry.
#include "platform/com/ObjBase.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <exception>
#include <utility>
#include <map>
#include <mutex>

#include "platform/win/WinBase.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinReg.h"

namespace {

// ---- apartments -------------------------------------------------------------------------------------

thread_local int t_initCount = 0;
thread_local DWORD t_initMode = 0;
std::atomic<int> g_threadsInApartments{0};

bool ThreadInitialized() {
    return t_initCount > 0;
}

// ---- identifiers ----------------------------------------------------------------------------------

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Reads `digits` hexadecimal digits at `text[pos]`.
bool ReadHex(std::u16string_view text, size_t pos, int digits, std::uint64_t& value) {
    value = 0;
    if (pos + static_cast<size_t>(digits) > text.size()) return false;
    for (int i = 0; i < digits; ++i) {
        int d = HexValue(text[pos + static_cast<size_t>(i)]);
        if (d < 0) return false;
        value = (value << 4) | static_cast<std::uint64_t>(d);
    }
    return true;
}

bool ParseGuid(std::u16string_view text, GUID& guid) {
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (text.size() != 38 || text[0] != u'{' || text[37] != u'}' || text[9] != u'-' || text[14] != u'-' ||
        text[19] != u'-' || text[24] != u'-')
        return false;
    std::uint64_t v = 0;
    GUID g{};
    if (!ReadHex(text, 1, 8, v)) return false;
    g.Data1 = static_cast<std::uint32_t>(v);
    if (!ReadHex(text, 10, 4, v)) return false;
    g.Data2 = static_cast<std::uint16_t>(v);
    if (!ReadHex(text, 15, 4, v)) return false;
    g.Data3 = static_cast<std::uint16_t>(v);
    for (int i = 0; i < 8; ++i) {
        size_t pos = i < 2 ? 20 + 2 * static_cast<size_t>(i) : 25 + 2 * static_cast<size_t>(i - 2);
        if (!ReadHex(text, pos, 2, v)) return false;
        g.Data4[i] = static_cast<std::uint8_t>(v);
    }
    guid = g;
    return true;
}

std::u16string GuidText(REFGUID g) {
    char text[40];
    std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                  g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return std::u16string(text, text + 38);
}

LPOLESTR TaskMemText(std::u16string_view text) {
    auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    if (!out) return nullptr;
    std::memcpy(out, text.data(), text.size() * sizeof(OLECHAR));
    out[text.size()] = 0;
    return out;
}

std::u16string_view View(LPCOLESTR text) {
    return text ? std::u16string_view(text) : std::u16string_view();
}

// The default value of HKCR\<subKey> as text; false when the key or the value is missing or is
// no text. REG_EXPAND_SZ text is returned as stored; `expand` tells it apart.
bool ReadDefaultText(const std::string& subKey, std::string& text, bool* expand = nullptr) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, subKey.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0;
    DWORD size = 0;
    bool ok = RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
              (type == REG_SZ || type == REG_EXPAND_SZ);
    if (ok) {
        std::string data(size, '\0');
        ok = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) ==
             ERROR_SUCCESS;
        data.resize(std::min<size_t>(size, data.size()));
        if (auto zero = data.find('\0'); zero != std::string::npos) data.resize(zero);
        text = data;
        if (expand) *expand = type == REG_EXPAND_SZ;
    }
    RegCloseKey(key);
    return ok;
}

bool KeyExists(const std::string& subKey) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, subKey.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// %NAME% replaced by the environment variable; a name that is not set stays as written.
std::string ExpandEnvironment(const std::string& text) {
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t open = text.find('%', pos);
        size_t close = open == std::string::npos ? std::string::npos : text.find('%', open + 1);
        if (close == std::string::npos) {
            out += text.substr(pos);
            break;
        }
        out += text.substr(pos, open - pos);
        std::string name = text.substr(open + 1, close - open - 1);
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (value) {
            out += QnUtf8ToAnsi(value);
            pos = close + 1;
        } else {
            out += '%';
            pos = open + 1;
        }
    }
    return out;
}

// ---- loaded servers --------------------------------------------------------------------------------

struct Servers {
    std::recursive_mutex mutex;
    std::map<std::string, HMODULE> byPath;
};

Servers& TheServers() {
    static Servers* servers = new Servers; // outlives every static destructor
    return *servers;
}

} // namespace

// ---- apartments -----------------------------------------------------------------------------------

HRESULT CoInitializeEx(void*, DWORD coInit) {
    DWORD mode = coInit & COINIT_APARTMENTTHREADED;
    if (t_initCount > 0) {
        if (mode != t_initMode) return RPC_E_CHANGED_MODE;
        ++t_initCount;
        return S_FALSE;
    }
    t_initMode = mode;
    t_initCount = 1;
    ++g_threadsInApartments;
    return S_OK;
}

HRESULT CoInitialize(void* reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize() {
    if (t_initCount == 0) return;
    if (--t_initCount > 0) return;
    if (--g_threadsInApartments == 0) CoFreeUnusedLibraries();
}

// ---- task memory ------------------------------------------------------------------------------------

LPVOID CoTaskMemAlloc(size_t size) {
    return std::malloc(size ? size : 1);
}

LPVOID CoTaskMemRealloc(LPVOID memory, size_t size) {
    return std::realloc(memory, size ? size : 1);
}

void CoTaskMemFree(LPVOID memory) {
    std::free(memory);
}

// ---- identifiers ----------------------------------------------------------------------------------

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int size) {
    if (!buffer || size < 39) return 0;
    std::u16string text = GuidText(guid);
    std::memcpy(buffer, text.data(), 38 * sizeof(OLECHAR));
    buffer[38] = 0;
    return 39;
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) {
    if (!text) return E_INVALIDARG;
    *text = TaskMemText(GuidText(clsid));
    return *text ? S_OK : E_OUTOFMEMORY;
}

HRESULT StringFromIID(REFIID iid, LPOLESTR* text) {
    return StringFromCLSID(iid, text);
}

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
    if (!clsid) return E_INVALIDARG;
    if (!text || !*text) {
        *clsid = GUID_NULL;
        return S_OK;
    }
    if (ParseGuid(View(text), *clsid)) return S_OK;
    if (text[0] == u'{') {
        *clsid = GUID_NULL;
        return CO_E_CLASSSTRING;
    }
    return CLSIDFromProgID(text, clsid);
}

HRESULT IIDFromString(LPCOLESTR text, LPIID iid) {
    if (!iid) return E_INVALIDARG;
    if (!text) {
        *iid = GUID_NULL;
        return S_OK;
    }
    if (ParseGuid(View(text), *iid)) return S_OK;
    *iid = GUID_NULL;
    return E_INVALIDARG;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid) {
    if (!progId || !clsid) return E_INVALIDARG;
    *clsid = GUID_NULL;
    std::string name = QnWideToAnsi(View(progId));
    std::string text;
    if (name.empty() || name.find('\\') != std::string::npos || !ReadDefaultText(name + "\\CLSID", text))
        return CO_E_CLASSSTRING;
    return QnGuidFromString(text, *clsid) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
    if (!progId) return E_INVALIDARG;
    *progId = nullptr;
    std::string text;
    if (!ReadDefaultText("CLSID\\" + QnGuidToString(clsid) + "\\ProgID", text) || text.empty())
        return REGDB_E_CLASSNOTREG;
    *progId = TaskMemText(QnAnsiToWide(text));
    return *progId ? S_OK : E_OUTOFMEMORY;
}

// ---- creating objects ---------------------------------------------------------------------------------

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, COSERVERINFO*, REFIID riid, LPVOID* object) {
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    if (!ThreadInitialized()) return CO_E_NOTINITIALIZED;
    if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;

    std::string classKey = "CLSID\\" + QnGuidToString(clsid);
    std::string serverKey = classKey + "\\InprocServer32";
    if (!KeyExists(serverKey)) return REGDB_E_CLASSNOTREG;
    std::string path;
    bool expand = false;
    if (!ReadDefaultText(serverKey, path, &expand) || path.empty()) return CO_E_DLLNOTFOUND;
    if (expand) path = ExpandEnvironment(path);

    Servers& servers = TheServers();
    std::lock_guard<std::recursive_mutex> lock(servers.mutex);
    HMODULE module = nullptr;
    if (auto it = servers.byPath.find(path); it != servers.byPath.end()) {
        module = it->second;
    } else {
        module = LoadLibraryA(path.c_str());
        if (!module) {
            DWORD error = GetLastError();
            return HRESULT_FROM_WIN32(error ? error : ERROR_MOD_NOT_FOUND);
        }
        // A library that serves no classes is not kept.
        if (!GetProcAddress(module, "DllGetClassObject")) {
            FreeLibrary(module);
            return CO_E_ERRORINDLL;
        }
        servers.byPath.emplace(path, module);
    }
    auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
    HRESULT hr;
    try {
        hr = getClassObject(clsid, riid, object);
    } catch (...) {
        QnReportComFault("DllGetClassObject", reinterpret_cast<const void*>(getClassObject), false);
        hr = E_UNEXPECTED;
    }
    if (FAILED(hr)) *object = nullptr;
    return hr;
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid, LPVOID* object) {
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    IClassFactory* factory = nullptr;
    HRESULT hr =
        CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    if (!factory) return E_NOINTERFACE;
    try {
        hr = factory->CreateInstance(outer, riid, object);
    } catch (...) {
        QnReportComFault("a class factory", factory, true);
        hr = E_UNEXPECTED;
    }
    factory->Release();
    if (FAILED(hr)) *object = nullptr;
    return hr;
}

void CoFreeUnusedLibraries() {
    Servers& servers = TheServers();
    std::lock_guard<std::recursive_mutex> lock(servers.mutex);
    for (auto it = servers.byPath.begin(); it != servers.byPath.end();) {
        auto canUnload = reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(it->second, "DllCanUnloadNow"));
        HRESULT hr = S_FALSE;
        if (canUnload) {
            try {
                hr = canUnload();
            } catch (...) {
                QnReportComFault("DllCanUnloadNow", reinterpret_cast<const void*>(canUnload), false);
                hr = E_UNEXPECTED;
            }
        }
        if (hr == S_OK) {
            FreeLibrary(it->second);
            it = servers.byPath.erase(it);
        } else {
            ++it;
        }
    }
}

void CoFreeUnusedLibrariesEx(DWORD, DWORD) {
    CoFreeUnusedLibraries();
}

std::vector<std::string> QnComLoadedServers() {
    Servers& servers = TheServers();
    std::lock_guard<std::recursive_mutex> lock(servers.mutex);
    std::vector<std::string> paths;
    for (const auto& [path, module] : servers.byPath)
        paths.push_back(path);
    return paths;
}
