// Files over POSIX: paths, handles, reading and writing, deleting, renaming and attributes.
#include "platform/win/WinBase.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

#include "platform/win/BaseInternal.h"
#include "platform/win/WinNls.h"

namespace qnbase {

// Every handle handed out and not yet closed: a stale or foreign handle is told apart without
// being read.
std::mutex g_handlesMutex;
std::unordered_set<const void*> g_liveHandles;

void Unregister(const void* h) {
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    g_liveHandles.erase(h);
}

bool ReadRegularFile(const std::string& native, size_t limit, std::string& bytes, int& err) {
    bytes.clear();
    err = 0;
    const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        err = errno;
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        err = errno;
    } else if (S_ISDIR(st.st_mode)) {
        err = EISDIR;
    } else if (!S_ISREG(st.st_mode)) {
        err = EINVAL;
    } else if (static_cast<unsigned long long>(st.st_size) > limit) {
        err = EFBIG;
    }
    if (err == 0) {
        try {
            bytes.reserve(static_cast<size_t>(st.st_size));
        } catch (const std::bad_alloc&) {
            err = ENOMEM;
        }
    }
    char chunk[65536];
    while (err == 0) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        if (n == 0) break;
        // The file may have grown since it was looked at: the limit holds for what is read.
        if (bytes.size() + static_cast<size_t>(n) > limit) {
            err = EFBIG;
            break;
        }
        bytes.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    if (err != 0) bytes.clear();
    return err == 0;
}

} // namespace qnbase

using namespace qnbase;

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
    // A pipe or a socket is no file to read: its open would wait for a writer, and its reads for
    // data that may never come. Writers may have one (a pipe as the output).
    if (existed && !wantWrite && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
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
    // Never waits in the open (a pipe put in place of the file since it was looked at); the
    // handle blocks again once open.
    flags |= O_NONBLOCK | O_NOCTTY;
    int fd = ::open(native.c_str(), flags, 0666);
    if (fd < 0 && errno == EACCES && wantWrite && !wantRead)
        fd = ::open(native.c_str(), (flags & ~O_RDWR) | O_WRONLY, 0666); // a file that refuses readers
    if (fd < 0) {
        int err = errno;
        g_lastError = err == EEXIST ? ERROR_FILE_EXISTS : ErrnoToError(err, native);
        return INVALID_HANDLE_VALUE;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && !wantWrite && (S_ISFIFO(opened.st_mode) || S_ISSOCK(opened.st_mode))) {
        ::close(fd);
        g_lastError = ERROR_ACCESS_DENIED;
        return INVALID_HANDLE_VALUE;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    auto* h = Register(new FileHandle);
    h->fd = fd;
    h->reads = wantRead;
    h->writes = wantWrite;
    h->shareMode = shareMode;
    if (S_ISREG(opened.st_mode)) {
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

QnFileKind QnFileKindOf(LPCSTR path) {
    const std::string native = QnNativePath(path);
    struct stat st {};
    if (native.empty()) {
        g_lastError = ERROR_PATH_NOT_FOUND;
        return QnFileKind::Unknown;
    }
    if (::stat(native.c_str(), &st) != 0) {
        const int err = errno;
        g_lastError = ErrnoToError(err, native);
        return err == ENOENT ? QnFileKind::Absent : QnFileKind::Unknown;
    }
    if (S_ISDIR(st.st_mode)) return QnFileKind::Folder;
    return S_ISREG(st.st_mode) ? QnFileKind::Regular : QnFileKind::Other;
}

bool QnSameFile(LPCSTR first, LPCSTR second) {
    struct stat a {};
    struct stat b {};
    const std::string one = QnNativePath(first), two = QnNativePath(second);
    return !one.empty() && !two.empty() && ::stat(one.c_str(), &a) == 0 && ::stat(two.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
