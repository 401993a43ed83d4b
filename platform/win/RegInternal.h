// Inside the registry: the key trees of the hives, the lock over them, and what the readers and
// writers of the ".reg" text and the Reg* calls share.
// Private to platform/win: only its own sources and tests include this file.
#pragma once

#include <algorithm>
#include <mutex>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/win/WinReg.h"

namespace qnreg {

// ---- names ---------------------------------------------------------------------------------------

// The form under which names compare: Windows compares registry names in upper case.
std::string Fold(const std::string& utf8);
std::vector<std::string> SplitPath(const std::string& path);
std::vector<BYTE> Utf16Bytes(const std::u16string& text);
std::u16string Utf16Text(const std::vector<BYTE>& bytes);
bool IsStringType(DWORD type);
FILETIME Now();

// ---- the tree -----------------------------------------------------------------------------------

struct Value {
    std::string name; // UTF-8, as given
    std::string folded;
    DWORD type = REG_NONE;
    std::vector<BYTE> data; // string types as UTF-16LE
};

struct Key {
    std::string name; // UTF-8, as created
    std::vector<Value> values;
    std::map<std::string, std::unique_ptr<Key>> subkeys; // by folded name
    FILETIME lastWrite = Now();
    // Lines of the key's section that could not be understood: skipped when read, written back
    // as they were after the key's values, so that a damaged line is never lost by a change.
    std::vector<std::string> keptLines;

    Key* Child(const std::string& childName) {
        auto it = subkeys.find(Fold(childName));
        return it == subkeys.end() ? nullptr : it->second.get();
    }
    Key* AddChild(const std::string& childName) {
        auto& slot = subkeys[Fold(childName)];
        if (!slot) {
            slot = std::make_unique<Key>();
            slot->name = childName;
            lastWrite = Now();
        }
        return slot.get();
    }
    Value* FindValue(const std::string& valueName) {
        std::string folded = Fold(valueName);
        for (auto& v : values)
            if (v.folded == folded) return &v;
        return nullptr;
    }
    void SetValue(const std::string& valueName, DWORD type, std::vector<BYTE> data) {
        Value* v = FindValue(valueName);
        if (!v) {
            values.push_back(Value{valueName, Fold(valueName), type, {}});
            v = &values.back();
        }
        v->type = type;
        v->data = std::move(data);
        lastWrite = Now();
    }
    bool RemoveValue(const std::string& valueName) {
        std::string folded = Fold(valueName);
        auto it =
            std::find_if(values.begin(), values.end(), [&](const Value& v) { return v.folded == folded; });
        if (it == values.end()) return false;
        values.erase(it);
        lastWrite = Now();
        return true;
    }
};

Key* WalkOrCreate(Key* root, const std::vector<std::string>& path);
Key* Walk(Key* root, const std::vector<std::string>& path);

// ---- hives ---------------------------------------------------------------------------------------

struct FileStamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};

    bool operator==(const FileStamp& o) const {
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

struct Hive {
    Hive(const char* root, const char* shortForm) : rootName(root), shortName(shortForm) {}
    const char* rootName;
    const char* shortName;
    std::string customPath;
    bool readOnly = false;
    bool loaded = false;
    std::string loadedPath;
    FileStamp stamp;
    std::unique_ptr<Key> root;
    unsigned long generation = 0; // counts every change of the tree: loads and writes
    // Lines outside any section of the hive (before the first, or of a section with a damaged
    // or foreign header), written back as they were at the top of the file.
    std::vector<std::string> keptLines;
    // The file exists but could not be read whole: the hive refuses every write for the rest of
    // the process (or until its location is set again), so that what could not be read is never
    // written over. `fault` says why, naming the file.
    bool unreadable = false;
    std::string fault;
    std::string faultPath; // the file, and the error that reading it gave
    int faultError = 0;
    // The file itself is read-only (no write permission for anyone): it is never replaced.
    bool fileReadOnly = false;
    // The advisory lock of the hive's writers across processes, on the file "<hive>.lock", and how
    // many calls of this process hold it.
    int lockFd = -1;
    int lockDepth = 0;
    // An open QnRegistryBatch: how many are nested, whether a change waits to be written, and
    // the hive's text as the outermost one found it.
    int batchDepth = 0;
    bool batchChanged = false;
    std::string batchStartText;
};

// Index = predefined key id - 0x80000000.
extern Hive g_hives[3];

extern std::recursive_mutex g_mutex;
extern int g_depth; // nesting of registry calls on the thread that holds g_mutex

struct Lock {
    std::lock_guard<std::recursive_mutex> guard{g_mutex};
    Lock() { ++g_depth; }
    ~Lock() { --g_depth; }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
};

int PredefinedIndex(HKEY key);
// Whether writes to a hive are refused.
bool ReadOnly(int index);
std::string HivePath(int index);

// Loads the hive when it is not loaded yet, or when its file changed under it.
Hive& EnsureLoaded(int index);

// Serialises the writers of one hive across processes: held from before the hive is loaded again
// (if its file changed) to after the changed hive was renamed in place. Nested holds of one
// process are counted; -1 holds nothing.
class WriteLock {
public:
    explicit WriteLock(int index);
    ~WriteLock();
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

private:
    int index_;
};

// Tests: makes every read of a hive file fail with the POSIX error `err` (0: none).
void SetReadFailure(int err);
// Writes the hive after a change; inside a batch, notes the change for the batch's end.
DWORD Persist(int index);

// ---- the .reg text -------------------------------------------------------------------------------

// Lines that cannot be understood are skipped and kept: in their key's keptLines, or in `strays`
// when they belong to no section of this hive.
void ParseRegText(std::string text, int hiveIndex, Key* root, std::vector<std::string>* strays = nullptr);
std::string Serialize(int index);
// Writes beside the file, flushes it to disk and renames it over the old one.
DWORD WriteAtomically(const std::string& path, const std::string& text);

} // namespace qnreg
