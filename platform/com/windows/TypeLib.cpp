// Windows body of the type-library helper declared in platform/com/TypeLib.h.
#include "platform/com/TypeLib.h"

#include <cstdlib>
#include <string>

#include "platform/com/ObjBase.h"
#include "platform/win/WinReg.h"

HRESULT QnLoadHighestRegTypeLib(REFGUID libid, LCID lcid, ITypeLib** lib) {
    if (!lib) return E_INVALIDARG;
    *lib = nullptr;
    // The versions are the subkeys of HKCR\TypeLib\{libid}, "major.minor" in hexadecimal.
    HKEY key = nullptr;
    const std::string path = "TypeLib\\" + QnGuidToString(libid);
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return TYPE_E_LIBNOTREGISTERED;
    bool found = false;
    unsigned long bestMajor = 0, bestMinor = 0;
    char name[64];
    for (DWORD i = 0;; ++i) {
        DWORD size = sizeof name;
        if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        char* end = nullptr;
        const unsigned long major = std::strtoul(name, &end, 16);
        if (end == name || *end != '.' || major > 0xFFFF) continue;
        const char* minorText = end + 1;
        const unsigned long minor = std::strtoul(minorText, &end, 16);
        if (end == minorText || *end || minor > 0xFFFF) continue;
        if (!found || major > bestMajor || (major == bestMajor && minor > bestMinor)) {
            bestMajor = major;
            bestMinor = minor;
            found = true;
        }
    }
    RegCloseKey(key);
    if (!found) return TYPE_E_LIBNOTREGISTERED;
    return LoadRegTypeLib(libid, WORD(bestMajor), WORD(bestMinor), lcid, lib);
}
