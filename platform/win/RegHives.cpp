// The hives in memory: loaded on first use and again when their file changed, written back whole
// after every change, and the calls that set their files, read-only state and generation.
#include "platform/win/RegInternal.h"

#include <fstream>
#include <iterator>

#include "platform/win/WinError.h"
#include "platform/win/WinNls.h"

namespace {

using namespace qnreg;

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
    {"HKEY_CLASSES_ROOT", "HKCR", {}, false, false, {}, {}, nullptr},
    {"HKEY_CURRENT_USER", "HKCU", {}, false, false, {}, {}, nullptr},
    {"HKEY_LOCAL_MACHINE", "HKLM", {}, false, false, {}, {}, nullptr},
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
Hive& EnsureLoaded(int index) {
    Hive& h = g_hives[index];
    if (h.loaded && g_depth > 1) return h;
    std::string path = HivePath(index);
    FileStamp stamp = StampOf(path);
    if (h.loaded && h.loadedPath == path && h.stamp == stamp) return h;
    h.root = std::make_unique<Key>();
    h.root->name = h.rootName;
    if (stamp.exists) {
        std::ifstream in(path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ParseRegText(std::move(text), index, h.root.get());
    }
    h.loaded = true;
    h.loadedPath = path;
    h.stamp = stamp;
    ++h.generation;
    return h;
}

// Writes the hive after a change. When that fails, the loaded tree is dropped so that the next
// call reads the file again: it still holds the state before the change.
DWORD Persist(int index) {
    Hive& h = g_hives[index];
    DWORD rc = WriteAtomically(h.loadedPath, Serialize(index));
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

void QnRegistrySetHiveFile(HKEY hive, const std::string& path) {
    int index = PredefinedIndex(hive);
    if (index < 0) return;
    Lock lock;
    g_hives[index].customPath = path;
    g_hives[index].loaded = false;
    g_hives[index].root.reset();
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
    }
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
