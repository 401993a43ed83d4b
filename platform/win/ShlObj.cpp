// Shell folders over the XDG base directories.
#include "platform/win/ShlObj.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "platform/win/WinBase.h"
#include "platform/win/WinNls.h"

namespace {

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    return home && *home ? home : "/tmp";
}

std::string EnvOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

bool MakeFolders(const std::string& path) {
    std::string part;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!part.empty()) {
                struct stat st {};
                if (::stat(part.c_str(), &st) != 0 && ::mkdir(part.c_str(), 0700) != 0) return false;
            }
        }
        if (i < path.size()) part += path[i];
    }
    return true;
}

} // namespace

HRESULT SHGetFolderPathA(HWND, int csidl, HANDLE, DWORD, LPSTR path) {
    if (!path) return E_INVALIDARG;
    path[0] = '\0';
    bool create = (csidl & CSIDL_FLAG_CREATE) != 0;
    std::string folder;
    switch (csidl & 0xFF) {
    case CSIDL_APPDATA:
        folder = EnvOr("XDG_CONFIG_HOME", HomeFolder() + "/.config");
        break;
    case CSIDL_LOCAL_APPDATA:
        folder = EnvOr("XDG_DATA_HOME", HomeFolder() + "/.local/share");
        break;
    case CSIDL_PERSONAL:
        folder = HomeFolder();
        break;
    default:
        return E_INVALIDARG;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        if (!create) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        if (!MakeFolders(folder)) return HRESULT_FROM_WIN32(QnWin32ErrorFromErrno(errno));
    } else if (!S_ISDIR(st.st_mode)) {
        return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    }
    std::string ansi = QnUtf8ToAnsi(folder);
    if (ansi.size() >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    std::memcpy(path, ansi.c_str(), ansi.size() + 1);
    return S_OK;
}
