// Inside the files stand-in: the last error, the handles of files and searches, and the share
// modes of open files.
// Private to platform/win: only its own sources and tests include this file.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/win/WinBase.h"

namespace qnbase {

extern thread_local DWORD g_lastError;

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
extern std::mutex g_handlesMutex;
extern std::unordered_set<const void*> g_liveHandles;

template <class T> T* Register(T* h) {
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    g_liveHandles.insert(h);
    return h;
}

void Unregister(const void* h);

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

// Share modes: the handles of this process by device and inode, and the lock held from the check
// to the registration, so that two opens cannot both pass.
extern std::mutex g_sharesMutex;
extern std::multimap<std::pair<dev_t, ino_t>, FileHandle*> g_openFiles;

// Whether a handle of this process denies the access asked, or holds one that `shareMode` does
// not share.
bool ShareConflict(const struct stat& st, bool reads, bool writes, bool deletes, DWORD shareMode);
// Whether a handle of another open (another process's, or one this table does not know) denies
// the access asked, or holds one that `shareMode` does not share.
bool ConflictElsewhere(const std::string& native, bool reads, bool writes, bool deletes, DWORD shareMode);
// Takes the locks that tell other processes what `h` does and denies. Shared locks need a
// descriptor open for reading, which every handle has unless its file refuses readers.
void HoldShareLocks(const FileHandle& h);
// Whether the name `native` (a symbolic link itself, not its target) stands for a file held open
// without FILE_SHARE_DELETE.
bool DeleteDenied(const std::string& native);

// Reads the whole of the regular file `native` into `bytes`, never blocking: the open does not wait
// for a writer (a FIFO), and anything but a regular file is refused (EISDIR for a folder, EINVAL
// for a device, a pipe or a socket), as is a file of more than `limit` bytes (EFBIG). False with
// the POSIX error in `err`; nothing here throws.
bool ReadRegularFile(const std::string& native, size_t limit, std::string& bytes, int& err);

// Sets the last error and answers FALSE.
BOOL Fail(DWORD code);
// A POSIX error on `native` as a Windows error: ERROR_PATH_NOT_FOUND when its folder is missing.
DWORD ErrnoToError(int err, const std::string& native);

} // namespace qnbase
