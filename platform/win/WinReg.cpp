// The registry: three hives held in memory as key trees, each loaded on first use from its
// ".reg" text file and written back whole, atomically, after every change.
//
// In memory, names are UTF-8 and string data is UTF-16LE as Windows keeps it; the A calls convert
// names and string data from and to the ANSI code page at their edge. Opened keys are handles
// that name a path in a hive, so a handle whose key was deleted answers ERROR_KEY_DELETED.
#include "platform/win/WinReg.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <locale.h>
#include <map>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <wctype.h>

#include "platform/win/WinBase.h"
#include "platform/win/WinError.h"
#include "platform/win/WinNls.h"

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

constexpr const char* kHeader = "Windows Registry Editor Version 5.00";

// ---- names --------------------------------------------------------------------------------------

locale_t Utf8Locale() {
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

// The form under which names compare: Windows compares registry names in upper case.
std::string Fold(const std::string& utf8) {
    bool ascii =
        std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        std::string out(utf8);
        for (char& c : out)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        return out;
    }
    std::u16string wide = QnUtf8ToWide(utf8);
    locale_t loc = Utf8Locale();
    for (char16_t& c : wide)
        if (loc && (c < 0xD800 || c > 0xDFFF)) {
            auto up = towupper_l(c, loc);
            if (up <= 0xFFFF) c = static_cast<char16_t>(up);
        }
    return QnWideToUtf8(wide);
}

std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::vector<BYTE> Utf16Bytes(const std::u16string& text) {
    std::vector<BYTE> out;
    out.reserve(text.size() * 2);
    for (char16_t c : text) {
        out.push_back(static_cast<BYTE>(c & 0xFF));
        out.push_back(static_cast<BYTE>(c >> 8));
    }
    return out;
}

std::u16string Utf16Text(const std::vector<BYTE>& bytes) {
    std::u16string out;
    out.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        out += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    return out;
}

bool IsStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

FILETIME Now() {
    auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                         .count() /
                     100 +
                 116444736000000000LL;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(static_cast<ULONGLONG>(ticks) & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<ULONGLONG>(ticks) >> 32);
    return ft;
}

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

struct Hive {
    const char* rootName;
    const char* shortName;
    std::string customPath;
    bool readOnly = false;
    bool loaded = false;
    std::string loadedPath;
    FileStamp stamp;
    std::unique_ptr<Key> root;
    unsigned long generation = 0; // counts every change of the tree: loads and writes
};

// Index = predefined key id - 0x80000000.
Hive g_hives[3] = {
    {"HKEY_CLASSES_ROOT", "HKCR", {}, false, false, {}, {}, nullptr},
    {"HKEY_CURRENT_USER", "HKCU", {}, false, false, {}, {}, nullptr},
    {"HKEY_LOCAL_MACHINE", "HKLM", {}, false, false, {}, {}, nullptr},
};

std::recursive_mutex g_mutex;
int g_depth = 0; // nesting of registry calls on the thread that holds g_mutex

struct Lock {
    std::lock_guard<std::recursive_mutex> guard{g_mutex};
    Lock() { ++g_depth; }
    ~Lock() { --g_depth; }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
};

struct OpenKey {
    int hive;
    std::vector<std::string> path; // UTF-8 names
    REGSAM access;
};

std::set<OpenKey*> g_handles;

int PredefinedIndex(HKEY key) {
    auto id = reinterpret_cast<std::uintptr_t>(key);
    if (id >= 0x80000000u && id <= 0x80000002u) return static_cast<int>(id - 0x80000000u);
    return -1;
}

// Whether writes to a hive are refused: marked by the caller, or named in the environment
// variable QNPLATFORM_READONLY (for example "HKLM,HKCR"), which a process started by a test or a
// script inherits.
bool ReadOnly(int index) {
    if (g_hives[index].readOnly) return true;
    const char* env = std::getenv("QNPLATFORM_READONLY");
    if (!env || !*env) return false;
    std::string list(env);
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find_first_of(", ", start);
        if (end == std::string::npos) end = list.size();
        std::string name = list.substr(start, end - start);
        if (!name.empty() &&
            (Fold(name) == g_hives[index].shortName || Fold(name) == g_hives[index].rootName))
            return true;
        start = end + 1;
    }
    return false;
}

// ---- file locations -----------------------------------------------------------------------------

std::string HomeDir() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

std::string EnvDir(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string();
}

std::string DefaultHivePath(int index) {
    if (index == 1) {
        std::string config = EnvDir("XDG_CONFIG_HOME");
        if (config.empty()) config = HomeDir() + "/.config";
        return config + "/qnplatform/user.reg";
    }
    std::string machine = EnvDir("QNPLATFORM_ROOT");
    if (machine.empty()) {
        std::string data = EnvDir("XDG_DATA_HOME");
        if (data.empty()) data = HomeDir() + "/.local/share";
        machine = data + "/qnplatform";
    }
    return machine + (index == 0 ? "/classes.reg" : "/machine.reg");
}

std::string HivePath(int index) {
    const Hive& h = g_hives[index];
    return h.customPath.empty() ? DefaultHivePath(index) : h.customPath;
}

// ---- reading the .reg text ----------------------------------------------------------------------

std::string TrimLeft(const std::string& s) {
    size_t i = s.find_first_not_of(" \t");
    return i == std::string::npos ? std::string() : s.substr(i);
}

std::string TrimRight(const std::string& s) {
    size_t i = s.find_last_not_of(" \t\r");
    return i == std::string::npos ? std::string() : s.substr(0, i + 1);
}

bool StartsWithNoCase(const std::string& s, size_t pos, const char* prefix) {
    for (size_t i = 0; prefix[i]; ++i) {
        if (pos + i >= s.size()) return false;
        if (std::tolower(static_cast<unsigned char>(s[pos + i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

// A quoted text starting at s[pos] == '"'; `pos` ends past the closing quote.
bool ReadQuoted(const std::string& s, size_t& pos, std::string& out) {
    out.clear();
    for (size_t i = pos + 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            pos = i + 1;
            return true;
        }
        if (c == '\\' && i + 1 < s.size()) {
            char n = s[i + 1];
            if (n == '\\' || n == '"') {
                out += n;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return false;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ReadHexList(const std::string& s, std::vector<BYTE>& out) {
    out.clear();
    std::string list = TrimRight(TrimLeft(s));
    if (list.empty()) return true;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        std::string token = TrimRight(TrimLeft(list.substr(start, end - start)));
        if (token.empty()) {
            if (end == list.size()) break; // a trailing comma
            return false;
        }
        if (token.size() > 2) return false;
        int value = 0;
        for (char c : token) {
            int d = HexDigit(c);
            if (d < 0) return false;
            value = value * 16 + d;
        }
        out.push_back(static_cast<BYTE>(value));
        start = end + 1;
    }
    return true;
}

// Which hive a section's root name belongs to; -1 for none.
int HiveOfRootName(const std::string& rootName) {
    for (int i = 0; i < 3; ++i)
        if (Fold(rootName) == g_hives[i].rootName || Fold(rootName) == g_hives[i].shortName) return i;
    return -1;
}

Key* WalkOrCreate(Key* root, const std::vector<std::string>& path) {
    Key* k = root;
    for (const auto& part : path)
        k = k->AddChild(part);
    return k;
}

Key* Walk(Key* root, const std::vector<std::string>& path) {
    Key* k = root;
    for (const auto& part : path) {
        if (!k) break;
        k = k->Child(part);
    }
    return k;
}

void ParseSection(const std::string& line, int hiveIndex, Key* root, Key*& current) {
    current = nullptr;
    std::string s = TrimRight(line);
    if (s.size() < 2 || s.back() != ']') return;
    std::string inner = s.substr(1, s.size() - 2);
    bool remove = !inner.empty() && inner[0] == '-';
    if (remove) inner.erase(0, 1);
    size_t slash = inner.find('\\');
    std::string rootName = inner.substr(0, slash);
    if (HiveOfRootName(rootName) != hiveIndex) return;
    std::vector<std::string> path =
        slash == std::string::npos ? std::vector<std::string>() : SplitPath(inner.substr(slash + 1));
    if (remove) {
        if (path.empty()) return;
        std::vector<std::string> parentPath(path.begin(), path.end() - 1);
        if (Key* parent = Walk(root, parentPath)) parent->subkeys.erase(Fold(path.back()));
        return;
    }
    current = WalkOrCreate(root, path);
}

void ParseValue(const std::string& line, Key* current) {
    if (!current) return;
    size_t pos = 0;
    std::string name;
    if (line[0] == '@') {
        pos = 1;
    } else if (!ReadQuoted(line, pos, name)) {
        return;
    }
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
        ++pos;
    if (pos >= line.size() || line[pos] != '=') return;
    ++pos;
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
        ++pos;
    if (pos >= line.size()) return;
    std::string rest = line.substr(pos);
    if (rest[0] == '-' && TrimRight(rest) == "-") {
        current->RemoveValue(name);
        return;
    }
    if (rest[0] == '"') {
        size_t p = 0;
        std::string text;
        if (!ReadQuoted(rest, p, text)) return;
        std::vector<BYTE> data = Utf16Bytes(QnUtf8ToWide(text));
        data.push_back(0);
        data.push_back(0);
        current->SetValue(name, REG_SZ, std::move(data));
        return;
    }
    if (StartsWithNoCase(rest, 0, "dword:")) {
        std::string digits = TrimRight(rest.substr(6));
        if (digits.empty() || digits.size() > 8) return;
        DWORD v = 0;
        for (char c : digits) {
            int d = HexDigit(c);
            if (d < 0) return;
            v = (v << 4) | static_cast<DWORD>(d);
        }
        current->SetValue(name, REG_DWORD,
                          {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                           static_cast<BYTE>(v >> 24)});
        return;
    }
    if (StartsWithNoCase(rest, 0, "hex")) {
        DWORD type = REG_BINARY;
        size_t p = 3;
        if (p < rest.size() && rest[p] == '(') {
            size_t close = rest.find(')', p);
            if (close == std::string::npos || close == p + 1 || close - p - 1 > 8) return;
            type = 0;
            for (size_t i = p + 1; i < close; ++i) {
                int d = HexDigit(rest[i]);
                if (d < 0) return;
                type = (type << 4) | static_cast<DWORD>(d);
            }
            p = close + 1;
        }
        if (p >= rest.size() || rest[p] != ':') return;
        std::vector<BYTE> data;
        if (!ReadHexList(rest.substr(p + 1), data)) return;
        current->SetValue(name, type, std::move(data));
    }
}

// Lines that cannot be understood are left out; the rest is loaded.
void ParseRegText(std::string text, int hiveIndex, Key* root) {
    if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF &&
        static_cast<unsigned char>(text[1]) == 0xFE) {
        std::u16string wide;
        for (size_t i = 2; i + 1 < text.size(); i += 2)
            wide += static_cast<char16_t>(static_cast<unsigned char>(text[i]) |
                                          (static_cast<unsigned char>(text[i + 1]) << 8));
        text = QnWideToUtf8(wide);
    } else if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        text.erase(0, 3);
    }
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // A line is zero-terminated text to regedit: what follows a zero character is not read.
        // So no name or text taken from the file holds one, as none made by the calls can.
        line.resize(std::min(line.size(), line.find('\0')));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    Key* current = nullptr;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        // Long values are wrapped: a line that ends in "\" goes on in the next one.
        for (;;) {
            size_t last = line.find_last_not_of(" \t");
            if (last == std::string::npos || line[last] != '\\' || i + 1 >= lines.size()) break;
            line.resize(last);
            const std::string& next = lines[++i];
            size_t first = next.find_first_not_of(" \t");
            if (first != std::string::npos) line.append(next, first, std::string::npos);
        }
        line = TrimLeft(line);
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[')
            ParseSection(line, hiveIndex, root, current);
        else if (line[0] == '"' || line[0] == '@')
            ParseValue(line, current);
    }
}

// ---- writing the .reg text ----------------------------------------------------------------------

std::string Escape(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

// The text of a REG_SZ value when it can be written in quotes (ends in exactly one zero, holds
// no line end and survives the trip through UTF-8).
bool PlainText(const std::vector<BYTE>& data, std::string& utf8) {
    if (data.size() < 2 || data.size() % 2 != 0) return false;
    std::u16string wide = Utf16Text(data);
    if (wide.back() != 0) return false;
    wide.pop_back();
    for (char16_t c : wide)
        if (c == 0 || c == '\r' || c == '\n') return false;
    utf8 = QnWideToUtf8(wide);
    return QnUtf8ToWide(utf8) == wide;
}

void WriteHex(std::string& out, std::string line, const std::vector<BYTE>& data) {
    static const char* digits = "0123456789abcdef";
    for (size_t i = 0; i < data.size(); ++i) {
        std::string token{digits[data[i] >> 4], digits[data[i] & 0xF]};
        if (i + 1 < data.size()) token += ',';
        if (line.size() + token.size() > 79 && line.size() > 2) {
            out += line;
            out += "\\\n";
            line = "  ";
        }
        line += token;
    }
    out += line;
    out += '\n';
}

void WriteValue(std::string& out, const Value& v) {
    std::string prefix = v.name.empty() ? std::string("@=") : "\"" + Escape(v.name) + "\"=";
    std::string text;
    if (v.type == REG_SZ && PlainText(v.data, text)) {
        out += prefix + "\"" + Escape(text) + "\"\n";
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
        char buf[16];
        DWORD d = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (static_cast<DWORD>(v.data[3]) << 24);
        std::snprintf(buf, sizeof buf, "dword:%08x", d);
        out += prefix + buf + "\n";
    } else if (v.type == REG_BINARY) {
        WriteHex(out, prefix + "hex:", v.data);
    } else {
        char buf[24];
        std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
        WriteHex(out, prefix + buf, v.data);
    }
}

void WriteKey(std::string& out, const Key& key, const std::string& path, bool isRoot) {
    if (!isRoot || !key.values.empty()) {
        out += "[" + path + "]\n";
        for (const auto& v : key.values)
            WriteValue(out, v);
        out += "\n";
    }
    for (const auto& [folded, child] : key.subkeys)
        WriteKey(out, *child, path + "\\" + child->name, false);
}

std::string Serialize(int index) {
    std::string out = std::string(kHeader) + "\n\n";
    WriteKey(out, *g_hives[index].root, g_hives[index].rootName, true);
    return out;
}

DWORD WriteError(int err) {
    return (err == EACCES || err == EPERM || err == EROFS) ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE;
}

// Writes beside the file, flushes it to disk and renames it over the old one.
DWORD WriteAtomically(const std::string& path, const std::string& text) {
    std::error_code ec;
    std::filesystem::path target(path);
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
    std::string tmp = path + ".tmp-" + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return WriteError(errno);
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            return WriteError(err);
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return WriteError(err);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return WriteError(err);
    }
    std::string dir = target.has_parent_path() ? target.parent_path().string() : std::string(".");
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return ERROR_SUCCESS;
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
    Lock lock;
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
    Lock lock;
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

LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName) {
    GetACP();
    std::string name = valueName ? QnAnsiToUtf8(valueName) : std::string();
    Lock lock;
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
