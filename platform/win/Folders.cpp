// Folders: creating and removing them, the current one, and finding files in them.
#include "platform/win/BaseInternal.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <unistd.h>

#include "platform/win/WinNls.h"
#include "platform/win/WinTime.h"

namespace {

using namespace qnbase;

FILETIME FileTimeFromTimespec(const timespec& ts) {
    ULONGLONG ticks = static_cast<ULONGLONG>(ts.tv_sec + QN_EPOCH_DIFFERENCE_SECONDS) * 10000000ULL +
                      static_cast<ULONGLONG>(ts.tv_nsec / 100);
    return QnTicksToFileTime(ticks);
}

void FillFindData(const std::string& dir, const std::string& name, LPWIN32_FIND_DATAA data) {
    std::memset(data, 0, sizeof(*data));
    struct stat st {};
    std::string full = dir + "/" + name;
    if (::stat(full.c_str(), &st) == 0) {
        data->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
        if (!(st.st_mode & S_IWUSR)) data->dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
        auto size = static_cast<ULONGLONG>(st.st_size);
        data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
        data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
        data->ftLastWriteTime = FileTimeFromTimespec(st.st_mtim);
        data->ftLastAccessTime = FileTimeFromTimespec(st.st_atim);
        data->ftCreationTime = FileTimeFromTimespec(st.st_ctim);
    } else {
        data->dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
    }
    std::string ansi = QnUtf8ToAnsi(name);
    std::strncpy(data->cFileName, ansi.c_str(), MAX_PATH - 1);
}

} // namespace

using namespace qnbase;

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) {
    if (DWORD invalid = QnCheckWindowsPath(path)) return Fail(invalid);
    std::string native = QnNativePath(path);
    while (native.size() > 1 && native.back() == '/')
        native.pop_back();
    if (native.empty()) return Fail(ERROR_PATH_NOT_FOUND);
    if (::mkdir(native.c_str(), 0777) != 0) {
        int err = errno;
        return Fail(err == EEXIST ? ERROR_ALREADY_EXISTS
                                  : (err == ENOENT ? ERROR_PATH_NOT_FOUND : QnWin32ErrorFromErrno(err)));
    }
    return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR path) {
    std::string native = QnNativePath(path);
    if (::rmdir(native.c_str()) != 0) {
        int err = errno;
        return Fail(err == ENOTDIR ? ERROR_DIRECTORY : ErrnoToError(err, native));
    }
    return TRUE;
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
    std::vector<char> cwd(4096);
    if (!::getcwd(cwd.data(), cwd.size())) {
        g_lastError = QnWin32ErrorFromErrno(errno);
        return 0;
    }
    std::string ansi = QnUtf8ToAnsi(cwd.data());
    if (!buffer || size <= ansi.size()) return static_cast<DWORD>(ansi.size() + 1);
    std::memcpy(buffer, ansi.c_str(), ansi.size() + 1);
    return static_cast<DWORD>(ansi.size());
}

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
    std::string native = QnNativePath(pattern);
    auto slash = native.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : native.substr(0, slash));
    std::string mask = slash == std::string::npos ? native : native.substr(slash + 1);
    if (mask.empty()) {
        g_lastError = ERROR_FILE_NOT_FOUND;
        return INVALID_HANDLE_VALUE;
    }
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        int err = errno;
        g_lastError = (err == ENOENT || err == ENOTDIR) ? ERROR_PATH_NOT_FOUND : QnWin32ErrorFromErrno(err);
        return INVALID_HANDLE_VALUE;
    }
    auto* h = Register(new FindHandle);
    h->directory = dir;
    // "*.*" matches every name, extension or not, as Windows does.
    bool all = mask == "*" || mask == "*.*";
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (all || ::fnmatch(mask.c_str(), name.c_str(), FNM_PERIOD & 0) == 0) h->names.push_back(name);
    }
    ::closedir(d);
    if (h->names.empty()) {
        Unregister(h);
        delete h;
        g_lastError = ERROR_FILE_NOT_FOUND;
        return INVALID_HANDLE_VALUE;
    }
    FillFindData(h->directory, h->names[h->next++], data);
    g_lastError = ERROR_SUCCESS;
    return h;
}

BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data) {
    auto* h = AsHandle<FindHandle>(find, HandleKind::Find);
    if (!h) return Fail(ERROR_INVALID_HANDLE);
    if (h->next >= h->names.size()) return Fail(ERROR_NO_MORE_FILES);
    FillFindData(h->directory, h->names[h->next++], data);
    return TRUE;
}

BOOL FindClose(HANDLE find) {
    if (!AsHandle<FindHandle>(find, HandleKind::Find)) return Fail(ERROR_INVALID_HANDLE);
    return CloseHandle(find);
}
