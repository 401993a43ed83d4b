// The registrar: reading registration scripts, and registering and unregistering what they name.
#include "platform/com/Registrar.h"

#include <cctype>
#include <cstdio>

#include "platform/com/ErrorInfo.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinMessage.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinReg.h"
#include "platform/win/WinResource.h"

namespace {

constexpr int kMaxDepth = 64;

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// ---- reading ----------------------------------------------------------------------------------------

struct Token {
    bool quoted = false;
    bool end = false;
    std::string text;
    int line = 0;
    int column = 0;

    bool Is(std::string_view word) const { return !quoted && !end && text == word; }
    bool IsKeyword(std::string_view word) const { return !quoted && !end && EqualNoCase(text, word); }
    std::string Shown() const { return end ? std::string("the end of the script") : "'" + text + "'"; }
};

struct ParseFailure {
    QnRgsError error;
};

class Lexer {
public:
    explicit Lexer(std::string_view text) : text_(text) {}

    Token Next() {
        SkipSpace();
        Token t;
        t.line = line_;
        t.column = column_;
        if (pos_ >= text_.size()) {
            t.end = true;
            return t;
        }
        if (text_[pos_] == '\'') {
            t.quoted = true;
            Advance();
            for (;;) {
                if (pos_ >= text_.size()) Fail(t.line, t.column, "quoted text is not closed");
                char c = text_[pos_];
                Advance();
                if (c == '\'') {
                    if (pos_ < text_.size() && text_[pos_] == '\'') {
                        Advance();
                        t.text += '\'';
                        continue;
                    }
                    break;
                }
                t.text += c;
            }
            return t;
        }
        while (pos_ < text_.size() && !IsSpace(text_[pos_])) {
            t.text += text_[pos_];
            Advance();
        }
        return t;
    }

    [[noreturn]] static void Fail(int line, int column, std::string message) {
        throw ParseFailure{QnRgsError{line, column, std::move(message)}};
    }

private:
    static bool IsSpace(char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    }
    void SkipSpace() {
        while (pos_ < text_.size() && IsSpace(text_[pos_]))
            Advance();
    }
    void Advance() {
        if (text_[pos_] == '\n') {
            ++line_;
            column_ = 1;
        } else {
            ++column_;
        }
        ++pos_;
    }

    std::string_view text_;
    size_t pos_ = 0;
    int line_ = 1;
    int column_ = 1;
};

class Parser {
public:
    Parser(std::string_view text, const QnRgsReplacements& replacements)
        : lexer_(text), replacements_(replacements) {
        Take();
    }

    QnRgsScript Script() {
        QnRgsScript script;
        while (!current_.end)
            script.roots.push_back(Root());
        return script;
    }

private:
    void Take() { current_ = lexer_.Next(); }

    [[noreturn]] void Fail(const Token& at, std::string message) {
        Lexer::Fail(at.line, at.column, std::move(message));
    }

    void Expect(std::string_view word, const std::string& context) {
        if (!current_.Is(word))
            Fail(current_, "expected '" + std::string(word) + "' " + context + ", found " + current_.Shown());
        Take();
    }

    // The token's text with its replacements made.
    std::string Expand(const Token& t) {
        std::string out;
        size_t pos = 0;
        const std::string& s = t.text;
        while (pos < s.size()) {
            size_t open = s.find('%', pos);
            if (open == std::string::npos) {
                out.append(s, pos, std::string::npos);
                break;
            }
            out.append(s, pos, open - pos);
            size_t close = s.find('%', open + 1);
            if (close == std::string::npos) Fail(t, "'%' without its closing '%' in " + t.Shown());
            std::string_view name(s.data() + open + 1, close - open - 1);
            if (name.empty()) {
                out += '%';
            } else {
                const std::string* value = nullptr;
                for (const auto& [n, v] : replacements_)
                    if (EqualNoCase(n, name)) value = &v;
                if (!value) Fail(t, "no value is given for the replacement '%" + std::string(name) + "%'");
                out += *value;
            }
            pos = close + 1;
        }
        return out;
    }

    QnRgsRoot Root() {
        Token name = current_;
        QnRgsRoot root;
        root.name = name.text;
        static const struct {
            const char* shortName;
            const char* longName;
            HKEY hive;
        } kRoots[] = {{"HKCR", "HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
                      {"HKCU", "HKEY_CURRENT_USER", HKEY_CURRENT_USER},
                      {"HKLM", "HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}};
        for (const auto& r : kRoots)
            if (name.IsKeyword(r.shortName) || name.IsKeyword(r.longName)) root.hive = r.hive;
        if (!root.hive) {
            if (name.IsKeyword("HKU") || name.IsKeyword("HKEY_USERS") || name.IsKeyword("HKCC") ||
                name.IsKeyword("HKEY_CURRENT_CONFIG"))
                Fail(name, "the root key " + name.Shown() + " is not available");
            Fail(name, "expected a root key (HKCR, HKCU or HKLM), found " + name.Shown());
        }
        Take();
        Expect("{", "after the root key " + name.Shown());
        while (!current_.Is("}")) {
            if (current_.end)
                Fail(current_,
                     "expected '}' to close the root key " + name.Shown() + ", found the end of the script");
            if (current_.IsKeyword("val"))
                Fail(current_, "a value needs a key: 'val' cannot stand under a root key");
            root.keys.push_back(Key(1));
        }
        Take();
        return root;
    }

    // A key or value name: quoted text, or a word that is no block or assignment.
    std::string Name(const char* what) {
        if (current_.end ||
            (!current_.quoted && (current_.text == "{" || current_.text == "}" || current_.text == "=")))
            Fail(current_, std::string("expected ") + what + ", found " + current_.Shown());
        Token t = current_;
        Take();
        return Expand(t);
    }

    QnRgsKey Key(int depth) {
        if (depth > kMaxDepth)
            Fail(current_, "keys are nested more than " + std::to_string(kMaxDepth) + " deep");
        QnRgsKey key;
        key.line = current_.line;
        key.column = current_.column;
        if (current_.IsKeyword("NoRemove")) {
            key.flag = QnRgsKey::Flag::NoRemove;
            Take();
        } else if (current_.IsKeyword("ForceRemove")) {
            key.flag = QnRgsKey::Flag::ForceRemove;
            Take();
        } else if (current_.IsKeyword("Delete")) {
            key.flag = QnRgsKey::Flag::Delete;
            Take();
        }
        Token nameToken = current_;
        key.name = Name("a key name");
        CheckKeyName(nameToken, key.name);
        if (current_.Is("=")) {
            if (key.flag == QnRgsKey::Flag::Delete) Fail(current_, "a key marked Delete takes no value");
            Take();
            key.hasDefault = true;
            key.defaultValue = Value(std::string());
        }
        if (current_.Is("{")) {
            if (key.flag == QnRgsKey::Flag::Delete) Fail(current_, "a key marked Delete takes no subkeys");
            Token open = current_;
            Take();
            while (!current_.Is("}")) {
                if (current_.end)
                    Fail(current_, "expected '}' to close the key '" + key.name + "' opened at line " +
                                       std::to_string(open.line) + ", found the end of the script");
                if (current_.IsKeyword("val")) {
                    Take();
                    Token valueName = current_;
                    std::string name = Name("a value name");
                    Expect("=", "after the value name '" + name + "'");
                    key.values.push_back(Value(name));
                    key.values.back().line = valueName.line;
                    key.values.back().column = valueName.column;
                } else {
                    key.subkeys.push_back(Key(depth + 1));
                }
            }
            Take();
        }
        return key;
    }

    void CheckKeyName(const Token& at, const std::string& name) {
        if (name.empty()) Fail(at, "a key name is empty");
        if (name.front() == '\\' || name.back() == '\\' || name.find("\\\\") != std::string::npos)
            Fail(at, "the key name '" + name + "' holds an empty part");
    }

    // A type letter and its data.
    QnRgsValue Value(std::string name) {
        QnRgsValue v;
        v.name = std::move(name);
        v.line = current_.line;
        v.column = current_.column;
        Token type = current_;
        if (type.end || type.quoted || type.text.size() != 1 || type.text == "{" || type.text == "}" ||
            type.text == "=")
            Fail(type, "expected a value type (s, d or b), found " + type.Shown());
        Take();
        Token data = current_;
        if (data.end || (!data.quoted && (data.text == "{" || data.text == "}" || data.text == "=")))
            Fail(data, "expected the value's data after its type, found " + data.Shown());
        Take();
        std::string text = Expand(data);
        switch (std::tolower(static_cast<unsigned char>(type.text[0]))) {
        case 's':
            v.type = REG_SZ;
            v.data.assign(text.begin(), text.end());
            v.data.push_back(0);
            break;
        case 'd': {
            v.type = REG_DWORD;
            DWORD number = Number(data, text);
            for (int i = 0; i < 4; ++i)
                v.data.push_back(static_cast<BYTE>(number >> (8 * i)));
            break;
        }
        case 'b':
            v.type = REG_BINARY;
            v.data = Bytes(data, text);
            break;
        default:
            Fail(type, "unknown value type " + type.Shown() + "; expected s, d or b");
        }
        return v;
    }

    DWORD Number(const Token& at, const std::string& text) {
        std::uint64_t value = 0;
        size_t pos = 0;
        int base = 10;
        if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
            base = 16;
            pos = 2;
        }
        if (pos >= text.size()) Fail(at, "'" + text + "' is no number");
        for (; pos < text.size(); ++pos) {
            int d = Digit(text[pos]);
            if (d < 0 || d >= base) Fail(at, "'" + text + "' is no number");
            value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
            if (value > 0xFFFFFFFFull) Fail(at, "the number '" + text + "' does not fit in 32 bits");
        }
        return static_cast<DWORD>(value);
    }

    std::vector<BYTE> Bytes(const Token& at, const std::string& text) {
        if (text.size() % 2) Fail(at, "binary data '" + text + "' has an odd count of hexadecimal digits");
        std::vector<BYTE> bytes;
        for (size_t i = 0; i < text.size(); i += 2) {
            int hi = Digit(text[i]);
            int lo = Digit(text[i + 1]);
            if (hi < 0 || hi > 15 || lo < 0 || lo > 15)
                Fail(at, "binary data '" + text + "' holds a character that is no hexadecimal digit");
            bytes.push_back(static_cast<BYTE>(hi * 16 + lo));
        }
        return bytes;
    }

    static int Digit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    Lexer lexer_;
    const QnRgsReplacements& replacements_;
    Token current_;
};

// ---- running ------------------------------------------------------------------------------------------

struct RunFailure {
    HRESULT hr;
    std::string text;
};

// The runner's text (names, values, its messages) is UTF-8; the registry's "A" calls take ANSI.
std::string Ansi(const std::string& utf8) {
    return QnUtf8ToAnsi(utf8);
}

class Runner {
public:
    void Register(HKEY parent, const std::string& parentPath, const std::vector<QnRgsKey>& keys) {
        for (const QnRgsKey& key : keys) {
            std::string path = parentPath + "\\" + key.name;
            if (key.flag == QnRgsKey::Flag::ForceRemove || key.flag == QnRgsKey::Flag::Delete) {
                LSTATUS rc = RegDeleteTreeA(parent, Ansi(key.name).c_str());
                if (rc != ERROR_SUCCESS && rc != static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND))
                    Fail(rc, key, "cannot delete the key '" + path + "'");
                if (key.flag == QnRgsKey::Flag::Delete) continue;
            }
            HKEY k = nullptr;
            LSTATUS rc = RegCreateKeyExA(parent, Ansi(key.name).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                         KEY_READ | KEY_WRITE, nullptr, &k, nullptr);
            if (rc != ERROR_SUCCESS) Fail(rc, key, "cannot create the key '" + path + "'");
            KeyCloser closer{k};
            if (key.hasDefault) SetValue(k, path, key.defaultValue);
            for (const QnRgsValue& v : key.values)
                SetValue(k, path, v);
            Register(k, path, key.subkeys);
        }
    }

    void Unregister(HKEY parent, const std::string& parentPath, const std::vector<QnRgsKey>& keys) {
        for (const QnRgsKey& key : keys) {
            if (key.flag == QnRgsKey::Flag::Delete) continue;
            std::string path = parentPath + "\\" + key.name;
            if (key.flag == QnRgsKey::Flag::ForceRemove) {
                LSTATUS rc = RegDeleteTreeA(parent, Ansi(key.name).c_str());
                if (rc != ERROR_SUCCESS && rc != static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND))
                    Fail(rc, key, "cannot delete the key '" + path + "'");
                continue;
            }
            HKEY k = nullptr;
            LSTATUS rc = RegOpenKeyExA(parent, Ansi(key.name).c_str(), 0, KEY_READ | KEY_WRITE, &k);
            if (rc == static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND)) continue;
            if (rc != ERROR_SUCCESS) Fail(rc, key, "cannot open the key '" + path + "'");
            bool empty = false;
            {
                KeyCloser closer{k};
                Unregister(k, path, key.subkeys);
                for (const QnRgsValue& v : key.values)
                    DeleteValue(k, path, key, v.name);
                if (key.flag == QnRgsKey::Flag::NoRemove) continue;
                if (key.hasDefault) DeleteValue(k, path, key, std::string());
                char name[4];
                DWORD nameSize = sizeof(name);
                LSTATUS subkeys = RegEnumKeyExA(k, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
                nameSize = sizeof(name);
                LSTATUS values = RegEnumValueA(k, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
                empty = subkeys == static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS) &&
                        values == static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS);
            }
            if (empty) {
                rc = RegDeleteKeyA(parent, Ansi(key.name).c_str());
                if (rc != ERROR_SUCCESS && rc != static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND))
                    Fail(rc, key, "cannot delete the key '" + path + "'");
            }
        }
    }

private:
    struct KeyCloser {
        HKEY key;
        ~KeyCloser() { RegCloseKey(key); }
    };

    void SetValue(HKEY k, const std::string& path, const QnRgsValue& v) {
        // Text is written as wide text, so that a path with letters outside the ANSI code page
        // (the module's, say) keeps them.
        const QnWideString name = QnUtf8ToWide(v.name);
        QnWideString text;
        const BYTE* data = v.data.data();
        DWORD size = static_cast<DWORD>(v.data.size());
        if (v.type == REG_SZ) {
            std::string_view utf8(reinterpret_cast<const char*>(v.data.data()), v.data.size());
            text = QnUtf8ToWide(utf8.substr(0, utf8.find('\0')));
            data = reinterpret_cast<const BYTE*>(text.c_str());
            size = static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR));
        }
        LSTATUS rc = RegSetValueExW(k, v.name.empty() ? nullptr : name.c_str(), 0, v.type, data, size);
        if (rc != ERROR_SUCCESS) {
            std::string what = v.name.empty() ? "the default value" : "the value '" + v.name + "'";
            FailAt(rc, v.line, v.column, "cannot set " + what + " of the key '" + path + "'");
        }
    }

    void DeleteValue(HKEY k, const std::string& path, const QnRgsKey& key, const std::string& name) {
        LSTATUS rc = RegDeleteValueA(k, name.empty() ? nullptr : Ansi(name).c_str());
        if (rc != ERROR_SUCCESS && rc != static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND)) {
            std::string what = name.empty() ? "the default value" : "the value '" + name + "'";
            Fail(rc, key, "cannot delete " + what + " of the key '" + path + "'");
        }
    }

    [[noreturn]] void Fail(LSTATUS rc, const QnRgsKey& key, const std::string& what) {
        FailAt(rc, key.line, key.column, what);
    }

    [[noreturn]] void FailAt(LSTATUS rc, int line, int column, const std::string& what) {
        std::string reason = QnAnsiToUtf8(QnSystemMessageText(static_cast<DWORD>(rc)));
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r'))
            reason.pop_back();
        QnRgsError error{line, column,
                         what + ": " + (reason.empty() ? "error " + std::to_string(rc) : reason)};
        throw RunFailure{HRESULT_FROM_WIN32(static_cast<DWORD>(rc)), error.Text()};
    }
};

// The script's bytes as UTF-8 text: ANSI code page, or UTF-8 or UTF-16 after a byte-order mark.
std::string ScriptText(const BYTE* data, size_t size) {
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        QnWideString wide;
        for (size_t i = 2; i + 1 < size; i += 2) {
            OLECHAR c = static_cast<OLECHAR>(data[i] | (data[i + 1] << 8));
            if (c == 0) break;
            wide += c;
        }
        return QnWideToUtf8(wide);
    }
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    bytes = bytes.substr(0, bytes.find('\0'));
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::string(bytes.substr(3));
    return QnAnsiToUtf8(bytes);
}

} // namespace

std::string QnRgsError::Text() const {
    if (line <= 0) return message;
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + message;
}

bool QnParseRegistryScript(std::string_view text, const QnRgsReplacements& replacements, QnRgsScript& script,
                           QnRgsError& error) {
    try {
        Parser parser(text, replacements);
        script = parser.Script();
        return true;
    } catch (const ParseFailure& failure) {
        error = failure.error;
        return false;
    }
}

void QnRegistrar::AddReplacement(std::string_view name, std::string_view value) {
    AddReplacementUtf8(name, QnAnsiToUtf8(value));
}

void QnRegistrar::AddReplacement(std::string_view name, QnWideStringView value) {
    AddReplacementUtf8(name, QnWideToUtf8(value));
}

void QnRegistrar::AddReplacementUtf8(std::string_view name, std::string value) {
    for (auto& [n, v] : replacements_)
        if (EqualNoCase(n, name)) {
            v = std::move(value);
            return;
        }
    replacements_.emplace_back(std::string(name), std::move(value));
}

HRESULT QnRegistrar::Fail(HRESULT hr, std::string text) {
    error_ = std::move(text);
    QnWideString description = QnAnsiToWide(error_);
    QnSetErrorInfo(GUID_NULL, OLESTR("Registrar"), description.c_str());
    return hr;
}

HRESULT QnRegistrar::Run(std::string_view script, bool doRegister) {
    return RunUtf8(QnAnsiToUtf8(script), doRegister);
}

namespace {

// The key a script's root stands for: the root itself, or for a registration of the user's own
// the user's classes (HKCU\Software\Classes) in place of HKCR and the user's hive in place of
// HKLM. Opened or created; closed at the end.
class RootKey {
public:
    RootKey(HKEY hive, bool perUser, bool create) {
        if (!perUser || (hive != HKEY_CLASSES_ROOT && hive != HKEY_LOCAL_MACHINE)) {
            key_ = hive;
            return;
        }
        if (hive == HKEY_LOCAL_MACHINE) {
            key_ = HKEY_CURRENT_USER;
            return;
        }
        HKEY classes = nullptr;
        const LSTATUS rc =
            create
                ? RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Classes", 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_READ | KEY_WRITE, nullptr, &classes, nullptr)
                : RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Classes", 0, KEY_READ | KEY_WRITE, &classes);
        if (rc == ERROR_SUCCESS) key_ = owned_ = classes;
        status_ = rc;
    }
    ~RootKey() {
        if (owned_) RegCloseKey(owned_);
    }
    RootKey(const RootKey&) = delete;
    RootKey& operator=(const RootKey&) = delete;
    HKEY Get() const { return key_; }
    LSTATUS Status() const { return status_; }

private:
    HKEY key_ = nullptr;
    HKEY owned_ = nullptr;
    LSTATUS status_ = ERROR_SUCCESS;
};

} // namespace

HRESULT QnRegistrar::RunUtf8(std::string_view text, bool doRegister) {
    error_.clear();
    QnRgsScript script;
    QnRgsError parseError;
    if (!QnParseRegistryScript(text, replacements_, script, parseError))
        return Fail(DISP_E_EXCEPTION, "The registration script is damaged: " + Ansi(parseError.Text()));
    const auto unregister = [this](const QnRgsRoot& root) {
        RootKey key(root.hive, perUser_, false);
        if (key.Status() == static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND)) return; // nothing of the user's
        if (key.Status() != ERROR_SUCCESS)
            throw RunFailure{HRESULT_FROM_WIN32(static_cast<DWORD>(key.Status())),
                             "cannot open the user's classes"};
        Runner().Unregister(key.Get(), root.name, root.keys);
    };
    for (size_t i = 0; i < script.roots.size(); ++i) {
        const QnRgsRoot& root = script.roots[i];
        try {
            if (doRegister) {
                RootKey key(root.hive, perUser_, true);
                if (key.Status() != ERROR_SUCCESS)
                    throw RunFailure{HRESULT_FROM_WIN32(static_cast<DWORD>(key.Status())),
                                     "cannot create the user's classes"};
                Runner().Register(key.Get(), root.name, root.keys);
            } else {
                unregister(root);
            }
        } catch (const RunFailure& failure) {
            if (doRegister) {
                // Take back what this script wrote; the first failure is the one reported.
                for (size_t j = 0; j <= i; ++j) {
                    try {
                        unregister(script.roots[j]);
                    } catch (const RunFailure&) {
                    }
                }
            }
            return Fail(failure.hr, Ansi(failure.text));
        }
    }
    return S_OK;
}

HRESULT QnRegistrar::RunResource(HMODULE module, LPCSTR name, LPCSTR type, bool doRegister) {
    error_.clear();
    HRSRC resource = FindResourceA(module, name, type);
    if (!resource) {
        std::string shown =
            IS_INTRESOURCE(name) ? std::to_string(reinterpret_cast<ULONG_PTR>(name)) : std::string(name);
        return Fail(HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND),
                    "The module holds no registration script " + shown + ".");
    }
    HGLOBAL data = LoadResource(module, resource);
    const auto* bytes = static_cast<const BYTE*>(LockResource(data));
    std::string text = bytes ? ScriptText(bytes, SizeofResource(module, resource)) : std::string();
    return RunUtf8(text, doRegister);
}

HRESULT QnRegistrar::ResourceRegister(HMODULE module, LPCSTR name, LPCSTR type) {
    return RunResource(module, name, type, true);
}

HRESULT QnRegistrar::ResourceUnregister(HMODULE module, LPCSTR name, LPCSTR type) {
    return RunResource(module, name, type, false);
}
