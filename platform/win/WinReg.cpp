// The registry: three hives held in memory as key trees, each loaded on first use from its
// ".reg" text file and written back whole, atomically, after every change.
//
// In memory, names are UTF-8 and string data is UTF-16LE as Windows keeps it; the A calls convert
// names and string data from and to the ANSI code page at their edge. Opened keys are handles
// that name a path in a hive, so a handle whose key was deleted answers ERROR_KEY_DELETED.
#include "platform/win/WinReg.h"

#include <cstring>
#include <iterator>
#include <set>

#include "platform/win/RegInternal.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinError.h"
#include "platform/win/WinNls.h"

using namespace qnreg;

namespace {

constexpr REGSAM kDelete = 0x10000;
constexpr REGSAM kWriteDac = 0x40000;
constexpr REGSAM kWriteOwner = 0x80000;
constexpr REGSAM kCreateLink = 0x0020;
constexpr REGSAM kMaximumAllowed = 0x02000000;
constexpr REGSAM kGenericAll = 0x10000000;
constexpr REGSAM kGenericWrite = 0x40000000;
constexpr REGSAM kGenericRead = 0x80000000;
constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | kCreateLink | kDelete | kWriteDac |
                                kWriteOwner | kGenericWrite | kGenericAll;

struct OpenKey {
    int hive;
    std::vector<std::string> path; // UTF-8 names
    REGSAM access;
};

std::set<OpenKey*> g_handles;

LSTATUS Fail(LSTATUS rc) {
    SetLastError(static_cast<DWORD>(rc));
    return rc;
}

// A handle resolved to its hive, path and rights.
struct Target {
    int hive = -1;
    std::vector<std::string> path;
    REGSAM access = 0;
};

LSTATUS Resolve(HKEY key, Target& t) {
    int index = PredefinedIndex(key);
    if (index >= 0) {
        t.hive = index;
        t.path.clear();
        t.access = KEY_ALL_ACCESS;
        return ERROR_SUCCESS;
    }
    auto* open = reinterpret_cast<OpenKey*>(key);
    if (!key || !g_handles.count(open)) return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
    t.hive = open->hive;
    t.path = open->path;
    t.access = open->access;
    return ERROR_SUCCESS;
}

// The hive a handle belongs to; -1 for none.
int HiveOf(HKEY key) {
    Target t;
    return Resolve(key, t) == ERROR_SUCCESS ? t.hive : -1;
}

// The key a handle names; ERROR_KEY_DELETED when it is gone.
LSTATUS ResolveKey(HKEY key, Target& t, Key*& node) {
    LSTATUS rc = Resolve(key, t);
    if (rc != ERROR_SUCCESS) return rc;
    node = Walk(EnsureLoaded(t.hive).root.get(), t.path);
    return node ? ERROR_SUCCESS : static_cast<LSTATUS>(ERROR_KEY_DELETED);
}

std::vector<std::string> SubPath(LPCSTR subKey) {
    if (!subKey || !*subKey) return {};
    return SplitPath(QnAnsiToUtf8(subKey));
}

REGSAM Granted(REGSAM requested, bool readOnly) {
    REGSAM granted = requested;
    if (requested & (kGenericAll | kMaximumAllowed)) granted |= readOnly ? KEY_READ : KEY_ALL_ACCESS;
    if (requested & kGenericWrite) granted |= KEY_WRITE;
    if (requested & kGenericRead) granted |= KEY_READ;
    return granted;
}

HKEY NewHandle(int hive, std::vector<std::string> path, REGSAM access) {
    auto* open = new OpenKey{hive, std::move(path), access};
    g_handles.insert(open);
    return reinterpret_cast<HKEY>(open);
}

// Value data as the A calls hand it out: string types in the ANSI code page.
std::vector<BYTE> AnsiData(const Value& v) {
    if (!IsStringType(v.type)) return v.data;
    std::string ansi = QnWideToAnsi(Utf16Text(v.data));
    if (v.type != REG_MULTI_SZ && (ansi.empty() || ansi.back() != '\0')) ansi += '\0';
    return std::vector<BYTE>(ansi.begin(), ansi.end());
}

LSTATUS CopyData(const std::vector<BYTE>& bytes, LPBYTE data, LPDWORD size) {
    if (!size) return ERROR_SUCCESS;
    auto needed = static_cast<DWORD>(bytes.size());
    if (data) {
        if (*size < needed) {
            *size = needed;
            return static_cast<LSTATUS>(ERROR_MORE_DATA);
        }
        if (needed) std::memcpy(data, bytes.data(), needed);
    }
    *size = needed;
    return ERROR_SUCCESS;
}

} // namespace

HKEY QnPredefinedKey(std::uintptr_t id) {
    return reinterpret_cast<HKEY>(id);
}

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result) {
    if (!result) return Fail(static_cast<LSTATUS>(ERROR_INVALID_PARAMETER));
    *result = nullptr;
    GetACP();
    std::vector<std::string> sub = SubPath(subKey);
    Lock lock;
    Target t;
    Key* node = nullptr;
    LSTATUS rc = ResolveKey(key, t, node);
    if (rc != ERROR_SUCCESS) return Fail(rc);
    if (!Walk(node, sub)) return Fail(static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
    bool readOnly = ReadOnly(t.hive);
    if (readOnly && (access & kWriteRights)) return Fail(static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
    t.path.insert(t.path.end(), sub.begin(), sub.end());
    *result = NewHandle(t.hive, std::move(t.path), Granted(access, readOnly));
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options,
                        REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition) {
    if (!result || !subKey) return Fail(static_cast<LSTATUS>(ERROR_INVALID_PARAMETER));
    *result = nullptr;
    GetACP();
    std::vector<std::string> sub = SubPath(subKey);
    // A key is named by printable characters: a line end could not be written as a section of
    // the hive's file, and the key would be lost at the next load.
    for (const std::string& part : sub)
        if (part.find_first_of("\r\n") != std::string::npos)
            return Fail(static_cast<LSTATUS>(ERROR_INVALID_NAME));
    Lock lock;
    WriteLock writers(HiveOf(key));
    Target t;
    Key* node = nullptr;
    LSTATUS rc = ResolveKey(key, t, node);
    if (rc != ERROR_SUCCESS) return Fail(rc);
    bool readOnly = ReadOnly(t.hive);
    bool exists = Walk(node, sub) != nullptr;
    if (readOnly && (!exists || (access & kWriteRights)))
        return Fail(static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
    if (!exists) {
        if (!(t.access & KEY_CREATE_SUB_KEY)) return Fail(static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
        WalkOrCreate(node, sub);
        rc = static_cast<LSTATUS>(Persist(t.hive));
        if (rc != ERROR_SUCCESS) return Fail(rc);
    }
    if (disposition) *disposition = exists ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    t.path.insert(t.path.end(), sub.begin(), sub.end());
    *result = NewHandle(t.hive, std::move(t.path), Granted(access, readOnly));
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
    if (PredefinedIndex(key) >= 0) return ERROR_SUCCESS;
    Lock lock;
    auto* open = reinterpret_cast<OpenKey*>(key);
    if (!key || !g_handles.erase(open)) return Fail(static_cast<LSTATUS>(ERROR_INVALID_HANDLE));
    delete open;
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD size) {
    if (data && !size) return Fail(static_cast<LSTATUS>(ERROR_INVALID_PARAMETER));
    GetACP();
    std::string name = valueName ? QnAnsiToUtf8(valueName) : std::string();
    Lock lock;
    Target t;
    Key* node = nullptr;
    LSTATUS rc = ResolveKey(key, t, node);
    if (rc != ERROR_SUCCESS) return Fail(rc);
    const Value* v = node->FindValue(name);
    if (!v) return Fail(static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
    if (type) *type = v->type;
    rc = CopyData(AnsiData(*v), data, size);
    return rc == ERROR_SUCCESS ? rc : Fail(rc);
}

namespace {

// Sets a value (its name in UTF-8, its bytes as stored) under the locks of the process and of the
// hive's writers, and writes the hive.
LSTATUS StoreValue(HKEY key, const std::string& name, DWORD type, std::vector<BYTE> stored) {
    Lock lock;
    WriteLock writers(HiveOf(key));
    Target t;
    Key* node = nullptr;
    LSTATUS rc = ResolveKey(key, t, node);
    if (rc != ERROR_SUCCESS) return Fail(rc);
    if (ReadOnly(t.hive) || !(t.access & KEY_SET_VALUE))
        return Fail(static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
    node->SetValue(name, type, std::move(stored));
    rc = static_cast<LSTATUS>(Persist(t.hive));
    return rc == ERROR_SUCCESS ? rc : Fail(rc);
}

} // namespace

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
    if (!data && size) return Fail(static_cast<LSTATUS>(ERROR_NOACCESS));
    GetACP();
    std::string name = valueName ? QnAnsiToUtf8(valueName) : std::string();
    std::vector<BYTE> stored;
    if (IsStringType(type)) {
        std::string_view ansi(reinterpret_cast<const char*>(data), size);
        if (type != REG_MULTI_SZ) ansi = ansi.substr(0, ansi.find('\0'));
        stored = Utf16Bytes(QnAnsiToWide(ansi));
        if (type != REG_MULTI_SZ) {
            stored.push_back(0);
            stored.push_back(0);
        }
    } else if (size) {
        stored.assign(data, data + size);
    }
    return StoreValue(key, name, type, std::move(stored));
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD size) {
    if (!data && size) return Fail(static_cast<LSTATUS>(ERROR_NOACCESS));
    std::string name = valueName ? QnWideToUtf8(valueName) : std::string();
    std::vector<BYTE> stored;
    if (size) stored.assign(data, data + size);
    if (IsStringType(type)) {
        if (stored.size() % 2) stored.pop_back();
        if (type != REG_MULTI_SZ) {
            std::u16string text = Utf16Text(stored);
            text = text.substr(0, text.find(u'\0'));
            stored = Utf16Bytes(text);
            stored.push_back(0);
            stored.push_back(0);
        }
    }
    return StoreValue(key, name, type, std::move(stored));
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName) {
    GetACP();
    std::string name = valueName ? QnAnsiToUtf8(valueName) : std::string();
    Lock lock;
    WriteLock writers(HiveOf(key));
    Target t;
    Key* node = nullptr;
    LSTATUS rc = ResolveKey(key, t, node);
    if (rc != ERROR_SUCCESS) return Fail(rc);
    if (ReadOnly(t.hive) || !(t.access & KEY_SET_VALUE))
        return Fail(static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
    if (!node->RemoveValue(name)) return Fail(static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
    rc = static_cast<LSTATUS>(Persist(t.hive));
    return rc == ERROR_SUCCESS ? rc : Fail(rc);
}

namespace {

// Removes the key at `sub` below `node`; with `withSubkeys` false a key that has subkeys stays.
LSTATUS RemoveKey(HKEY key, LPCSTR subKey, bool withSubkeys) {
    GetACP();
    std::vector<std::string> sub = SubPath(subKey);
    Lock lock;
    WriteLock writers(HiveOf(key));
    Target t;
    Key* node = nullptr;
    LSTATUS rc = ResolveKey(key, t, node);
    if (rc != ERROR_SUCCESS) return Fail(rc);
    std::vector<std::string> full = t.path;
    full.insert(full.end(), sub.begin(), sub.end());
    Key* root = g_hives[t.hive].root.get();
    Key* target = Walk(root, full);
    if (!target) return Fail(static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
    if (ReadOnly(t.hive)) return Fail(static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
    if (withSubkeys && (!subKey || !*subKey)) {
        // The key itself stays; what it holds goes.
        target->subkeys.clear();
        target->values.clear();
        target->lastWrite = Now();
    } else {
        if (full.empty()) return Fail(static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
        if (!withSubkeys && !target->subkeys.empty()) return Fail(static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
        Key* parent = Walk(root, std::vector<std::string>(full.begin(), full.end() - 1));
        parent->subkeys.erase(Fold(full.back()));
        parent->lastWrite = Now();
    }
    rc = static_cast<LSTATUS>(Persist(t.hive));
    return rc == ERROR_SUCCESS ? rc : Fail(rc);
}

} // namespace

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    if (!subKey) return Fail(static_cast<LSTATUS>(ERROR_INVALID_PARAMETER));
    return RemoveKey(key, subKey, false);
}

LSTATUS RegDeleteTreeA(HKEY key, LPCSTR subKey) {
    return RemoveKey(key, subKey, true);
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPSTR className,
                      LPDWORD classSize, FILETIME* lastWrite) {
    if (!name || !nameSize) return Fail(static_cast<LSTATUS>(ERROR_INVALID_PARAMETER));
    GetACP();
    Lock lock;
    Target t;
    Key* node = nullptr;
    LSTATUS rc = ResolveKey(key, t, node);
    if (rc != ERROR_SUCCESS) return Fail(rc);
    if (index >= node->subkeys.size()) return Fail(static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS));
    const Key& child = *std::next(node->subkeys.begin(), index)->second;
    std::string ansi = QnUtf8ToAnsi(child.name);
    if (*nameSize <= ansi.size()) return Fail(static_cast<LSTATUS>(ERROR_MORE_DATA));
    std::memcpy(name, ansi.c_str(), ansi.size() + 1);
    *nameSize = static_cast<DWORD>(ansi.size());
    if (className && classSize && *classSize > 0) className[0] = '\0';
    if (classSize) *classSize = 0;
    if (lastWrite) *lastWrite = child.lastWrite;
    return ERROR_SUCCESS;
}

LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD valueNameSize, LPDWORD reserved,
                      LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    if (!valueName || !valueNameSize || (data && !dataSize))
        return Fail(static_cast<LSTATUS>(ERROR_INVALID_PARAMETER));
    GetACP();
    Lock lock;
    Target t;
    Key* node = nullptr;
    LSTATUS rc = ResolveKey(key, t, node);
    if (rc != ERROR_SUCCESS) return Fail(rc);
    if (index >= node->values.size()) return Fail(static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS));
    const Value& v = node->values[index];
    std::string ansi = QnUtf8ToAnsi(v.name);
    if (*valueNameSize <= ansi.size()) return Fail(static_cast<LSTATUS>(ERROR_MORE_DATA));
    std::memcpy(valueName, ansi.c_str(), ansi.size() + 1);
    *valueNameSize = static_cast<DWORD>(ansi.size());
    if (type) *type = v.type;
    rc = CopyData(AnsiData(v), data, dataSize);
    return rc == ERROR_SUCCESS ? rc : Fail(rc);
}
