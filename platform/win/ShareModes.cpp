// Share modes. Windows keeps, for every file, the access and the share mode of each open handle:
// an open that asks for an access that one of them does not share, or that does not share an
// access one of them holds, fails with ERROR_SHARING_VIOLATION, and so does deleting or renaming
// a file that a handle holds without FILE_SHARE_DELETE. POSIX has nothing of the kind, so the
// handles of this process are kept by device and inode, which also covers links to one file.
// The lock is held from the check to the registration, so two opens cannot both pass.
#include "platform/win/BaseInternal.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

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

} // namespace

namespace qnbase {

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

} // namespace qnbase
