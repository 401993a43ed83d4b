// Files, directories, the last error and modules over POSIX.
#include "platform/win/WinBase.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <link.h>
#include <map>
#include <mutex>
#include <unordered_set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/win/WinNls.h"
#include "platform/win/WinTime.h"

namespace {

thread_local DWORD g_lastError = 0;

enum class HandleKind { File, Find };

struct HandleBase {
    explicit HandleBase(HandleKind k) : kind(k) {}
    HandleKind kind;
    unsigned magic = 0x51F11E5u;
};

struct FileHandle : HandleBase {
    FileHandle() : HandleBase(HandleKind::File) {}
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    bool reads = false, writes = false;
    DWORD shareMode = 0;
};

struct FindHandle : HandleBase {
    FindHandle() : HandleBase(HandleKind::Find) {}
    std::string directory; // native
    std::vector<std::string> names;
    size_t next = 0;
};

// Every handle handed out and not yet closed: a stale or foreign handle is told apart without
// being read.
std::mutex g_handlesMutex;
std::unordered_set<const void*> g_liveHandles;

template <class T> T* Register(T* h) {
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    g_liveHandles.insert(h);
    return h;
}

void Unregister(const void* h) {
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    g_liveHandles.erase(h);
}

template <class T> T* AsHandle(HANDLE h, HandleKind kind) {
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
    {
        std::lock_guard<std::mutex> lock(g_handlesMutex);
        if (!g_liveHandles.count(h)) return nullptr;
    }
    auto* base = static_cast<HandleBase*>(h);
    if (base->magic != 0x51F11E5u || base->kind != kind) return nullptr;
    return static_cast<T*>(base);
}

// Share modes. Windows keeps, for every file, the access and the share mode of each open handle:
// an open that asks for an access that one of them does not share, or that does not share an
// access one of them holds, fails with ERROR_SHARING_VIOLATION, and so does deleting or renaming
// a file that a handle holds without FILE_SHARE_DELETE. POSIX has nothing of the kind, so the
// handles of this process are kept by device and inode, which also covers links to one file.
// The lock is held from the check to the registration, so two opens cannot both pass.
std::mutex g_sharesMutex;
std::multimap<std::pair<dev_t, ino_t>, FileHandle*> g_openFiles;

bool ShareConflict(const struct stat& st, bool reads, bool writes, bool deletes, DWORD shareMode) {
    auto [first, last] = g_openFiles.equal_range({st.st_dev, st.st_ino});
    for (auto it = first; it != last; ++it) {
        const FileHandle& held = *it->second;
        if ((reads && !(held.shareMode & FILE_SHARE_READ)) ||
            (writes && !(held.shareMode & FILE_SHARE_WRITE)) ||
            (deletes && !(held.shareMode & FILE_SHARE_DELETE)))
            return true;
        if ((held.reads && !(shareMode & FILE_SHARE_READ)) ||
            (held.writes && !(shareMode & FILE_SHARE_WRITE)))
            return true;
    }
    return false;
}

// Other processes see the same rules through open-file-description locks on bytes far beyond any
// file's end: each handle holds shared locks on the bytes that say what it does and what it
// denies, and an open looks for a holder of the byte that concerns it. Such locks go with the
// description, so they are released when the handle closes (or its process ends), and closing a
// probe releases nothing of anyone else's. Where the file system keeps no such locks, the rules
// hold within the process.
constexpr off_t kShareBytes = 0x7FFFFFFFFFFFFF00;
enum ShareByte { kReading, kWriting, kDenyingRead, kDenyingWrite, kDenyingDelete };

struct flock ShareLock(short type, ShareByte byte) {
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = kShareBytes + byte;
    l.l_len = 1;
    return l;
}

bool HeldElsewhere(int probe, ShareByte byte) {
    struct flock l = ShareLock(F_WRLCK, byte);
    return ::fcntl(probe, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
}

// Whether a handle of another open (another process's, or one this table does not know) denies
// the access asked, or holds one that `shareMode` does not share.
bool ConflictElsewhere(const std::string& native, bool reads, bool writes, bool deletes, DWORD shareMode) {
    int probe = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (probe < 0) return false;
    bool conflict = (reads && HeldElsewhere(probe, kDenyingRead)) ||
                    (writes && HeldElsewhere(probe, kDenyingWrite)) ||
                    (deletes && HeldElsewhere(probe, kDenyingDelete)) ||
                    (!(shareMode & FILE_SHARE_READ) && HeldElsewhere(probe, kReading)) ||
                    (!(shareMode & FILE_SHARE_WRITE) && HeldElsewhere(probe, kWriting));
    ::close(probe);
    return conflict;
}

// Takes the locks that tell other processes what `h` does and denies. Shared locks need a
// descriptor open for reading, which every handle has unless its file refuses readers.
void HoldShareLocks(const FileHandle& h) {
    const std::pair<bool, ShareByte> held[] = {{h.reads, kReading},
                                               {h.writes, kWriting},
                                               {!(h.shareMode & FILE_SHARE_READ), kDenyingRead},
                                               {!(h.shareMode & FILE_SHARE_WRITE), kDenyingWrite},
                                               {!(h.shareMode & FILE_SHARE_DELETE), kDenyingDelete}};
    for (auto [on, byte] : held)
        if (on) {
            struct flock l = ShareLock(F_RDLCK, byte);
            ::fcntl(h.fd, F_OFD_SETLK, &l);
        }
}

// Whether the name `native` (a symbolic link itself, not its target) stands for a file held open
// without FILE_SHARE_DELETE.
bool DeleteDenied(const std::string& native) {
    struct stat st {};
    if (::lstat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    constexpr DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    return ShareConflict(st, false, false, true, all) || ConflictElsewhere(native, false, false, true, all);
}

BOOL Fail(DWORD code) {
    g_lastError = code;
    return FALSE;
}

// Whether the folder that holds `native` exists; picks ERROR_PATH_NOT_FOUND over FILE_NOT_FOUND.
bool ParentMissing(const std::string& native) {
    auto slash = native.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return false;
    struct stat st {};
    return ::stat(native.substr(0, slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

DWORD ErrnoToError(int err, const std::string& native) {
    return QnWin32ErrorFromErrno(err, err == ENOENT && ParentMissing(native));
}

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

DWORD GetLastError() {
    return g_lastError;
}
void SetLastError(DWORD code) {
    g_lastError = code;
}

DWORD QnWin32ErrorFromErrno(int err, bool pathFault) {
    switch (err) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return pathFault ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ERROR_DISK_FULL;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case EIO:
        return ERROR_IO_DEVICE;
    case ELOOP:
        return ERROR_CANT_RESOLVE_FILENAME;
    case EPIPE:
        return ERROR_BROKEN_PIPE;
    case ENOSYS:
    case EOPNOTSUPP:
        return ERROR_NOT_SUPPORTED;
    case EAGAIN:
        return ERROR_LOCK_VIOLATION;
    default:
        return ERROR_GEN_FAILURE;
    }
}

std::string QnNativePath(LPCSTR path) {
    if (!path) return {};
    std::string p = QnAnsiToUtf8(path);
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

DWORD QnCheckWindowsPath(LPCSTR path) {
    if (!path) return ERROR_SUCCESS;
    const std::string_view p(path);
    size_t start = 0;
    for (size_t i = 0; i <= p.size(); ++i) {
        const char c = i < p.size() ? p[i] : '/';
        if (c == '/' || c == '\\') {
            const std::string_view name = p.substr(start, i - start);
            if (!name.empty() && name.find_first_not_of(' ') == std::string_view::npos)
                return ERROR_INVALID_NAME;
            start = i + 1;
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x20 || std::strchr("<>\"|?*", c)) return ERROR_INVALID_NAME;
        const bool drive = i == 1 && std::isalpha(static_cast<unsigned char>(p[0]));
        if (c == ':' && !drive) return ERROR_INVALID_NAME;
    }
    return ERROR_SUCCESS;
}

HANDLE CreateFileA(LPCSTR fileName, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES, DWORD disposition,
                   DWORD, HANDLE) {
    if (!fileName || !*fileName) {
        g_lastError = ERROR_PATH_NOT_FOUND;
        return INVALID_HANDLE_VALUE;
    }
    if (DWORD invalid = QnCheckWindowsPath(fileName)) {
        g_lastError = invalid;
        return INVALID_HANDLE_VALUE;
    }
    return QnCreateFileNative(QnNativePath(fileName), access, shareMode, disposition);
}

HANDLE QnCreateFileNative(const std::string& native, DWORD access, DWORD shareMode, DWORD disposition) {
    if (native.empty()) {
        g_lastError = ERROR_PATH_NOT_FOUND;
        return INVALID_HANDLE_VALUE;
    }
    bool wantRead = access & (GENERIC_READ | GENERIC_ALL);
    bool wantWrite = access & (GENERIC_WRITE | GENERIC_ALL);
    // A writer's descriptor reads too, so that it can hold the locks of its share mode; ReadFile
    // still refuses a handle opened without read access.
    int flags = O_CLOEXEC;
    flags |= wantWrite ? O_RDWR : O_RDONLY;
    switch (disposition) {
    case CREATE_NEW:
        flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT | O_TRUNC;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    case TRUNCATE_EXISTING:
        if (!wantWrite) {
            g_lastError = ERROR_INVALID_PARAMETER;
            return INVALID_HANDLE_VALUE;
        }
        flags |= O_TRUNC;
        break;
    default:
        g_lastError = ERROR_INVALID_PARAMETER;
        return INVALID_HANDLE_VALUE;
    }
    std::lock_guard<std::mutex> lock(g_sharesMutex);
    // Windows refuses to open a folder as a file.
    struct stat st {};
    bool existed = ::stat(native.c_str(), &st) == 0;
    if (existed && S_ISDIR(st.st_mode)) {
        g_lastError = ERROR_ACCESS_DENIED;
        return INVALID_HANDLE_VALUE;
    }
    // A file without any write permission is read-only, and that holds for every user, as the
    // read-only attribute does on Windows (root would otherwise write it anyway).
    if (existed && wantWrite && S_ISREG(st.st_mode) && !(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) {
        g_lastError = ERROR_ACCESS_DENIED;
        return INVALID_HANDLE_VALUE;
    }
    // Checked before the open, which may truncate: a refused writer leaves the file as it was.
    if (existed && S_ISREG(st.st_mode) &&
        (ShareConflict(st, wantRead, wantWrite, false, shareMode) ||
         ConflictElsewhere(native, wantRead, wantWrite, false, shareMode))) {
        g_lastError = ERROR_SHARING_VIOLATION;
        return INVALID_HANDLE_VALUE;
    }
    int fd = ::open(native.c_str(), flags, 0666);
    if (fd < 0 && errno == EACCES && wantWrite && !wantRead)
        fd = ::open(native.c_str(), (flags & ~O_RDWR) | O_WRONLY, 0666); // a file that refuses readers
    if (fd < 0) {
        int err = errno;
        g_lastError = err == EEXIST ? ERROR_FILE_EXISTS : ErrnoToError(err, native);
        return INVALID_HANDLE_VALUE;
    }
    auto* h = Register(new FileHandle);
    h->fd = fd;
    h->reads = wantRead;
    h->writes = wantWrite;
    h->shareMode = shareMode;
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
        h->device = opened.st_dev;
        h->inode = opened.st_ino;
        g_openFiles.emplace(std::make_pair(h->device, h->inode), h);
        HoldShareLocks(*h);
    }
    // As on Windows, CREATE_ALWAYS and OPEN_ALWAYS report that the file was already there.
    g_lastError = (existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS))
                      ? ERROR_ALREADY_EXISTS
                      : ERROR_SUCCESS;
    return h;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, void*) {
    auto* h = AsHandle<FileHandle>(file, HandleKind::File);
    if (read) *read = 0;
    if (!h) return Fail(ERROR_INVALID_HANDLE);
    if (!h->reads) return Fail(ERROR_ACCESS_DENIED);
    DWORD total = 0;
    auto* out = static_cast<char*>(buffer);
    while (total < toRead) {
        ssize_t n = ::read(h->fd, out + total, toRead - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (read) *read = total;
            return Fail(QnWin32ErrorFromErrno(errno));
        }
        if (n == 0) break;
        total += static_cast<DWORD>(n);
    }
    if (read) *read = total;
    g_lastError = ERROR_SUCCESS;
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, void*) {
    auto* h = AsHandle<FileHandle>(file, HandleKind::File);
    if (written) *written = 0;
    if (!h) return Fail(ERROR_INVALID_HANDLE);
    if (!h->writes) return Fail(ERROR_ACCESS_DENIED);
    DWORD total = 0;
    const auto* in = static_cast<const char*>(buffer);
    while (total < toWrite) {
        ssize_t n = ::write(h->fd, in + total, toWrite - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (written) *written = total;
            return Fail(QnWin32ErrorFromErrno(errno));
        }
        if (n == 0) {
            if (written) *written = total;
            return Fail(ERROR_DISK_FULL);
        }
        total += static_cast<DWORD>(n);
    }
    if (written) *written = total;
    g_lastError = ERROR_SUCCESS;
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
    auto* h = AsHandle<FileHandle>(file, HandleKind::File);
    if (!h) return Fail(ERROR_INVALID_HANDLE);
    if (::fsync(h->fd) != 0 && errno != EINVAL && errno != EROFS) return Fail(QnWin32ErrorFromErrno(errno));
    return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
    if (auto* f = AsHandle<FileHandle>(handle, HandleKind::File)) {
        Unregister(f);
        {
            std::lock_guard<std::mutex> lock(g_sharesMutex);
            auto [first, last] = g_openFiles.equal_range({f->device, f->inode});
            for (auto it = first; it != last; ++it)
                if (it->second == f) {
                    g_openFiles.erase(it);
                    break;
                }
        }
        int rc = ::close(f->fd);
        int err = errno;
        f->magic = 0;
        delete f;
        if (rc != 0 && err != EINTR) return Fail(QnWin32ErrorFromErrno(err));
        return TRUE;
    }
    if (auto* d = AsHandle<FindHandle>(handle, HandleKind::Find)) {
        Unregister(d);
        d->magic = 0;
        delete d;
        return TRUE;
    }
    return Fail(ERROR_INVALID_HANDLE);
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size) {
    auto* h = AsHandle<FileHandle>(file, HandleKind::File);
    if (!h || !size) return Fail(ERROR_INVALID_HANDLE);
    struct stat st {};
    if (::fstat(h->fd, &st) != 0) return Fail(QnWin32ErrorFromErrno(errno));
    size->QuadPart = static_cast<LONGLONG>(st.st_size);
    return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
    LARGE_INTEGER li{};
    if (!GetFileSizeEx(file, &li)) return INVALID_FILE_SIZE;
    if (sizeHigh) *sizeHigh = static_cast<DWORD>(static_cast<ULONGLONG>(li.QuadPart) >> 32);
    g_lastError = ERROR_SUCCESS;
    return static_cast<DWORD>(li.QuadPart & 0xFFFFFFFF);
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method) {
    auto* h = AsHandle<FileHandle>(file, HandleKind::File);
    if (!h) {
        g_lastError = ERROR_INVALID_HANDLE;
        return INVALID_FILE_SIZE;
    }
    off_t offset =
        distanceHigh ? static_cast<off_t>((static_cast<ULONGLONG>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                          static_cast<DWORD>(distance))
                     : static_cast<off_t>(distance);
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
    off_t pos = ::lseek(h->fd, offset, whence);
    if (pos < 0) {
        g_lastError = errno == EINVAL ? ERROR_NEGATIVE_SEEK : QnWin32ErrorFromErrno(errno);
        return INVALID_FILE_SIZE;
    }
    if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<ULONGLONG>(pos) >> 32);
    g_lastError = ERROR_SUCCESS;
    return static_cast<DWORD>(static_cast<ULONGLONG>(pos) & 0xFFFFFFFF);
}

BOOL SetEndOfFile(HANDLE file) {
    auto* h = AsHandle<FileHandle>(file, HandleKind::File);
    if (!h) return Fail(ERROR_INVALID_HANDLE);
    off_t pos = ::lseek(h->fd, 0, SEEK_CUR);
    if (pos < 0 || ::ftruncate(h->fd, pos) != 0) return Fail(QnWin32ErrorFromErrno(errno));
    return TRUE;
}

BOOL DeleteFileA(LPCSTR fileName) {
    if (DWORD invalid = QnCheckWindowsPath(fileName)) return Fail(invalid);
    std::string native = QnNativePath(fileName);
    std::lock_guard<std::mutex> lock(g_sharesMutex);
    if (DeleteDenied(native)) return Fail(ERROR_SHARING_VIOLATION);
    struct stat st {};
    if (::lstat(native.c_str(), &st) == 0 &&
        (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && !(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)))))
        return Fail(ERROR_ACCESS_DENIED);
    if (::unlink(native.c_str()) != 0) return Fail(ErrnoToError(errno, native));
    return TRUE;
}

BOOL MoveFileExA(LPCSTR existing, LPCSTR newName, DWORD flags) {
    if (DWORD invalid = QnCheckWindowsPath(newName)) return Fail(invalid);
    std::string from = QnNativePath(existing), to = QnNativePath(newName);
    std::lock_guard<std::mutex> lock(g_sharesMutex);
    // Renaming a file, or replacing one, deletes a name of it.
    if (DeleteDenied(from) || ((flags & MOVEFILE_REPLACE_EXISTING) && DeleteDenied(to)))
        return Fail(ERROR_SHARING_VIOLATION);
    struct stat st {};
    if (!(flags & MOVEFILE_REPLACE_EXISTING) && ::lstat(to.c_str(), &st) == 0)
        return Fail(ERROR_ALREADY_EXISTS);
    // Replacing deletes the old file: a read-only one (or a folder) is refused, as DeleteFile does.
    if ((flags & MOVEFILE_REPLACE_EXISTING) && ::lstat(to.c_str(), &st) == 0 &&
        (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && !(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)))))
        return Fail(ERROR_ACCESS_DENIED);
    if (::rename(from.c_str(), to.c_str()) != 0) return Fail(ErrnoToError(errno, from));
    if (flags & MOVEFILE_WRITE_THROUGH) {
        auto slash = to.find_last_of('/');
        std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : to.substr(0, slash));
        int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
    }
    return TRUE;
}

DWORD GetFileAttributesA(LPCSTR fileName) {
    std::string native = QnNativePath(fileName);
    struct stat st {};
    if (native.empty() || ::stat(native.c_str(), &st) != 0) {
        g_lastError = native.empty() ? ERROR_PATH_NOT_FOUND : ErrnoToError(errno, native);
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attrs = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) attrs |= FILE_ATTRIBUTE_READONLY;
    return attrs;
}

BOOL SetFileAttributesA(LPCSTR fileName, DWORD attributes) {
    std::string native = QnNativePath(fileName);
    struct stat st {};
    if (::stat(native.c_str(), &st) != 0) return Fail(ErrnoToError(errno, native));
    mode_t mode = st.st_mode & 07777;
    mode =
        (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    if (::chmod(native.c_str(), mode) != 0) return Fail(QnWin32ErrorFromErrno(errno));
    return TRUE;
}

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

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(::getpid());
}
DWORD GetCurrentThreadId() {
    return static_cast<DWORD>(::gettid());
}

// ---- modules ------------------------------------------------------------------------------------
// A module handle is the handle that dlopen gives for the shared object.

HMODULE LoadLibraryA(LPCSTR fileName) {
    std::string native = QnNativePath(fileName);
    if (native.empty()) {
        g_lastError = ERROR_MOD_NOT_FOUND;
        return nullptr;
    }
    void* h = ::dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        struct stat st {};
        g_lastError = (native.find('/') != std::string::npos && ::stat(native.c_str(), &st) == 0)
                          ? ERROR_BAD_EXE_FORMAT
                          : ERROR_MOD_NOT_FOUND;
        return nullptr;
    }
    return static_cast<HMODULE>(h);
}

BOOL FreeLibrary(HMODULE module) {
    if (!module) return Fail(ERROR_INVALID_HANDLE);
    if (::dlclose(module) != 0) return Fail(ERROR_INVALID_HANDLE);
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    void* h = module ? static_cast<void*>(module) : RTLD_DEFAULT;
    void* sym = ::dlsym(h, name);
    if (!sym) {
        g_lastError = ERROR_PROC_NOT_FOUND;
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(sym);
}

HMODULE QnModuleFromAddress(const void* address) {
    if (!address) return static_cast<HMODULE>(::dlopen(nullptr, RTLD_NOW));
    Dl_info info{};
    if (!::dladdr(address, &info) || !info.dli_fname) return nullptr;
    // A second reference through dlopen gives the module's handle; drop the extra reference.
    void* h = ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (h) ::dlclose(h);
    return static_cast<HMODULE>(h);
}

HMODULE GetModuleHandleA(LPCSTR name) {
    if (!name) return static_cast<HMODULE>(::dlopen(nullptr, RTLD_NOW));
    void* h = ::dlopen(QnNativePath(name).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!h) {
        g_lastError = ERROR_MOD_NOT_FOUND;
        return nullptr;
    }
    ::dlclose(h);
    return static_cast<HMODULE>(h);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    std::string path;
    void* self = ::dlopen(nullptr, RTLD_NOW);
    if (self) ::dlclose(self);
    if (!module || module == self) {
        std::vector<char> exe(4096);
        ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
        if (n > 0) path.assign(exe.data(), static_cast<size_t>(n));
    } else {
        link_map* map = nullptr;
        if (::dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) path = map->l_name;
    }
    if (path.empty()) {
        g_lastError = ERROR_MOD_NOT_FOUND;
        return 0;
    }
    std::string ansi = QnUtf8ToAnsi(path);
    if (!buffer || size == 0) {
        g_lastError = ERROR_INSUFFICIENT_BUFFER;
        return 0;
    }
    // As on Windows: a cut name keeps its terminator and reports ERROR_INSUFFICIENT_BUFFER.
    if (ansi.size() >= size) {
        std::memcpy(buffer, ansi.data(), size - 1);
        buffer[size - 1] = '\0';
        g_lastError = ERROR_INSUFFICIENT_BUFFER;
        return size;
    }
    std::memcpy(buffer, ansi.c_str(), ansi.size() + 1);
    g_lastError = ERROR_SUCCESS;
    return static_cast<DWORD>(ansi.size());
}

// ---- activation contexts ------------------------------------------------------------------------
HANDLE CreateActCtxA(const ACTCTXA* context) {
    if (!context || context->cbSize < sizeof(ACTCTXA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    static int process;
    return &process;
}
void ReleaseActCtx(HANDLE) {}
BOOL ActivateActCtx(HANDLE, ULONG_PTR* cookie) {
    if (cookie) *cookie = 1;
    return TRUE;
}
BOOL DeactivateActCtx(DWORD, ULONG_PTR) {
    return TRUE;
}
