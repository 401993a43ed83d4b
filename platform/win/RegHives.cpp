// The hives in memory: loaded on first use and again when their file changed, written back whole
// after every change (a batch's changes together at its end), and the calls that set their
// files, read-only state and generation.
#include "platform/win/RegInternal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

#include "platform/win/BaseInternal.h"

#include "platform/win/WinError.h"
#include "platform/win/WinNls.h"

namespace {

using namespace qnreg;

// A hive is text of a few hundred kilobytes; a file of this size is no hive to load whole.
constexpr size_t kLargestHive = 64u << 20;

int g_readFailure = 0; // tests: the error every read of a hive file fails with

FileStamp StampOf(const std::string& path) {
    FileStamp s;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        s.exists = true;
        s.dev = st.st_dev;
        s.ino = st.st_ino;
        s.size = st.st_size;
        s.mtime = st.st_mtim;
    }
    return s;
}

} // namespace

namespace qnreg {

// Index = predefined key id - 0x80000000.
Hive g_hives[3] = {
    {"HKEY_CLASSES_ROOT", "HKCR"},
    {"HKEY_CURRENT_USER", "HKCU"},
    {"HKEY_LOCAL_MACHINE", "HKLM"},
};

std::recursive_mutex g_mutex;
int g_depth = 0; // nesting of registry calls on the thread that holds g_mutex

int PredefinedIndex(HKEY key) {
    auto id = reinterpret_cast<std::uintptr_t>(key);
    if (id >= 0x80000000u && id <= 0x80000002u) return static_cast<int>(id - 0x80000000u);
    return -1;
}

// ---- hive state ---------------------------------------------------------------------------------

// Loads the hive when it is not loaded yet, or when its file changed under it (another process
// wrote it). Inside a nested call the tree is left alone, as the caller may hold keys of it.
// A file that exists but cannot be read whole leaves the hive empty and unwritable: writing it
// back would put the empty tree over everything the file holds.
Hive& EnsureLoaded(int index) {
    Hive& h = g_hives[index];
    if (h.loaded && g_depth > 1) return h;
    std::string path = HivePath(index);
    struct stat st {};
    const bool found = ::stat(path.c_str(), &st) == 0;
    const int statError = found ? 0 : errno;
    FileStamp stamp = StampOf(path);
    if (h.loaded && h.loadedPath == path && h.stamp == stamp) {
        h.fileReadOnly = found && S_ISREG(st.st_mode) && !(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH));
        return h;
    }
    if (h.loadedPath != path) {
        h.unreadable = false;
        h.fault.clear();
        h.faultPath.clear();
        h.faultError = 0;
    }
    h.root = std::make_unique<Key>();
    h.root->name = h.rootName;
    h.keptLines.clear();
    h.fileReadOnly = found && S_ISREG(st.st_mode) && !(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH));
    // Missing (or under a name that is no folder): an empty hive, written when it changes.
    int err = found ? 0 : (statError == ENOENT || statError == ENOTDIR ? 0 : statError);
    std::string text;
    if (found) {
        err = g_readFailure;
        if (err == 0) qnbase::ReadRegularFile(path, kLargestHive, text, err);
    }
    if (err != 0) {
        if (!h.unreadable) {
            h.unreadable = true;
            h.fault = std::string("The registry hive ") + h.shortName + " (" + path +
                      ") cannot be read: " + std::strerror(err) + "; it takes no changes in this process.";
            h.faultPath = path;
            h.faultError = err;
        }
    } else if (found) {
        ParseRegText(std::move(text), index, h.root.get(), &h.keptLines);
    }
    h.loaded = true;
    h.loadedPath = path;
    h.stamp = stamp;
    ++h.generation;
    return h;
}

namespace {

void AcquireWriters(int index) {
    Hive& h = g_hives[index];
    if (h.lockDepth++ > 0) return;
    const std::string path = HivePath(index) + ".lock";
    std::error_code ec;
    std::filesystem::path lockPath(path);
    if (lockPath.has_parent_path()) std::filesystem::create_directories(lockPath.parent_path(), ec);
    // Where no lock file can be made (a folder that takes no writes), the hive cannot be written
    // either: the write fails on its own.
    h.lockFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    // Another user's lock file locks as well when it can only be read.
    if (h.lockFd < 0 && errno == EACCES)
        h.lockFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (h.lockFd < 0) return;
    while (::flock(h.lockFd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

void ReleaseWriters(int index) {
    Hive& h = g_hives[index];
    if (--h.lockDepth > 0 || h.lockFd < 0) return;
    ::close(h.lockFd); // releases the lock
    h.lockFd = -1;
}

} // namespace

WriteLock::WriteLock(int index) : index_(index) {
    if (index_ >= 0) AcquireWriters(index_);
}

WriteLock::~WriteLock() {
    if (index_ >= 0) ReleaseWriters(index_);
}

void SetReadFailure(int err) {
    Lock lock;
    g_readFailure = err;
    for (Hive& h : g_hives) {
        h.loaded = false;
        h.root.reset();
        h.loadedPath.clear();
    }
}

// Writes the hive after a change. When that fails, the loaded tree is dropped so that the next
// call reads the file again: it still holds the state before the change.
DWORD Persist(int index) {
    Hive& h = g_hives[index];
    if (h.batchDepth > 0 && !h.unreadable && !h.fileReadOnly) {
        h.batchChanged = true;
        ++h.generation;
        return ERROR_SUCCESS;
    }
    DWORD rc = h.unreadable || h.fileReadOnly ? static_cast<DWORD>(ERROR_ACCESS_DENIED)
                                              : WriteAtomically(h.loadedPath, Serialize(index));
    if (rc != ERROR_SUCCESS) {
        h.loaded = false;
        h.root.reset();
        return rc;
    }
    h.stamp = StampOf(h.loadedPath);
    ++h.generation;
    return ERROR_SUCCESS;
}

} // namespace qnreg

using namespace qnreg;

QnRegistryBatch::QnRegistryBatch(HKEY hive) : index_(PredefinedIndex(hive)) {
    if (index_ < 0) return;
    // The process's lock and the hive's writers' lock for the whole batch: no other writer comes
    // between its changes, here or in another process.
    g_mutex.lock();
    ++g_depth;
    AcquireWriters(index_);
    Hive& h = EnsureLoaded(index_);
    if (h.batchDepth++ == 0) {
        h.batchChanged = false;
        h.batchStartText = h.loaded && h.root ? Serialize(index_) : std::string();
    }
}

LSTATUS QnRegistryBatch::Commit() {
    if (index_ < 0) return ERROR_SUCCESS;
    const int index = index_;
    index_ = -1;
    Hive& h = g_hives[index];
    LSTATUS rc = ERROR_SUCCESS;
    if (--h.batchDepth == 0 && h.batchChanged) {
        h.batchChanged = false;
        // A batch that leaves the hive as it found it (a registration made again) writes nothing.
        if (h.loaded && h.root) {
            const std::string text = Serialize(index);
            if (text != h.batchStartText) {
                rc = static_cast<LSTATUS>(Persist(index));
            }
        }
    }
    if (h.batchDepth == 0) std::string().swap(h.batchStartText);
    ReleaseWriters(index);
    --g_depth;
    g_mutex.unlock();
    return rc;
}

QnRegistryBatch::~QnRegistryBatch() {
    Commit();
}

void QnRegistrySetHiveFile(HKEY hive, const std::string& path) {
    int index = PredefinedIndex(hive);
    if (index < 0) return;
    Lock lock;
    g_hives[index].customPath = path;
    g_hives[index].loaded = false;
    g_hives[index].root.reset();
    g_hives[index].loadedPath.clear();
}

std::string QnRegistryHiveFile(HKEY hive) {
    int index = PredefinedIndex(hive);
    if (index < 0) return std::string();
    Lock lock;
    return HivePath(index);
}

void QnRegistrySetReadOnly(HKEY hive, bool readOnly) {
    int index = PredefinedIndex(hive);
    if (index < 0) return;
    Lock lock;
    g_hives[index].readOnly = readOnly;
}

void QnRegistryReset() {
    Lock lock;
    for (Hive& h : g_hives) {
        h.loaded = false;
        h.root.reset();
        h.loadedPath.clear();
    }
}

std::string QnRegistryHiveFault(HKEY hive) {
    int index = PredefinedIndex(hive);
    if (index < 0) return std::string();
    Lock lock;
    return EnsureLoaded(index).unreadable ? g_hives[index].fault : std::string();
}

int QnRegistryHiveFaultOf(HKEY hive, std::string& name, std::string& path) {
    int index = PredefinedIndex(hive);
    if (index < 0) return 0;
    Lock lock;
    const Hive& h = EnsureLoaded(index);
    if (!h.unreadable) return 0;
    name = h.shortName;
    path = h.faultPath;
    return h.faultError;
}

unsigned long QnRegistryGeneration(HKEY hive) {
    int index = PredefinedIndex(hive);
    if (index < 0) return 0;
    Lock lock;
    return EnsureLoaded(index).generation;
}

bool QnRegistryReadStoredText(HKEY hive, const std::string& subKey, const std::string& valueName,
                              std::string& utf8) {
    int index = PredefinedIndex(hive);
    if (index < 0) return false;
    Lock lock;
    Key* node = Walk(EnsureLoaded(index).root.get(), SplitPath(subKey));
    if (!node) return false;
    const Value* v = node->FindValue(valueName);
    if (!v || (v->type != REG_SZ && v->type != REG_EXPAND_SZ)) return false;
    std::u16string wide = Utf16Text(v->data);
    while (!wide.empty() && wide.back() == 0)
        wide.pop_back();
    utf8 = QnWideToUtf8(wide);
    return true;
}
