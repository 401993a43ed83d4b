// Reading the ".reg" text of a hive into its key tree.
#include "platform/win/RegInternal.h"

#include <algorithm>
#include <cctype>

#include "platform/win/WinNls.h"

namespace {

using namespace qnreg;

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

// A quoted text starting at s[pos] == '"'; `pos` ends past the closing quote. With `lineEnds`
// (a value's name), "\n" and "\r" stand for the line ends the writer escaped; in a text they stay
// as written, as hand-written files mean them ("C:\new").
bool ReadQuoted(const std::string& s, size_t& pos, std::string& out, bool lineEnds = false) {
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
            if (lineEnds && (n == 'n' || n == 'r')) {
                out += n == 'n' ? '\n' : '\r';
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

enum class Section { Key, Removal, Damaged };

// A section header: the key it opens (created when missing) in `current`, a removal applied, or
// a header that is damaged or names another hive.
Section ParseSection(const std::string& line, int hiveIndex, Key* root, Key*& current) {
    current = nullptr;
    std::string s = TrimRight(line);
    if (s.size() < 2 || s.back() != ']') return Section::Damaged;
    std::string inner = s.substr(1, s.size() - 2);
    bool remove = !inner.empty() && inner[0] == '-';
    if (remove) inner.erase(0, 1);
    size_t slash = inner.find('\\');
    std::string rootName = inner.substr(0, slash);
    if (HiveOfRootName(rootName) != hiveIndex) return Section::Damaged;
    std::vector<std::string> path =
        slash == std::string::npos ? std::vector<std::string>() : SplitPath(inner.substr(slash + 1));
    if (remove) {
        if (path.empty()) return Section::Damaged;
        std::vector<std::string> parentPath(path.begin(), path.end() - 1);
        if (Key* parent = Walk(root, parentPath)) parent->subkeys.erase(Fold(path.back()));
        return Section::Removal;
    }
    current = WalkOrCreate(root, path);
    return Section::Key;
}

// A value line of the key `current`; false when the line cannot be understood.
bool ParseValue(const std::string& line, Key* current) {
    size_t pos = 0;
    std::string name;
    if (line[0] == '@') {
        pos = 1;
    } else if (!ReadQuoted(line, pos, name, true)) {
        return false;
    }
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
        ++pos;
    if (pos >= line.size() || line[pos] != '=') return false;
    ++pos;
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
        ++pos;
    if (pos >= line.size()) return false;
    std::string rest = line.substr(pos);
    if (rest[0] == '-' && TrimRight(rest) == "-") {
        current->RemoveValue(name);
        return true;
    }
    if (rest[0] == '"') {
        size_t p = 0;
        std::string text;
        if (!ReadQuoted(rest, p, text)) return false;
        std::vector<BYTE> data = Utf16Bytes(QnUtf8ToWide(text));
        data.push_back(0);
        data.push_back(0);
        current->SetValue(name, REG_SZ, std::move(data));
        return true;
    }
    if (StartsWithNoCase(rest, 0, "dword:")) {
        std::string digits = TrimRight(rest.substr(6));
        if (digits.empty() || digits.size() > 8) return false;
        DWORD v = 0;
        for (char c : digits) {
            int d = HexDigit(c);
            if (d < 0) return false;
            v = (v << 4) | static_cast<DWORD>(d);
        }
        current->SetValue(name, REG_DWORD,
                          {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                           static_cast<BYTE>(v >> 24)});
        return true;
    }
    if (StartsWithNoCase(rest, 0, "hex")) {
        DWORD type = REG_BINARY;
        size_t p = 3;
        if (p < rest.size() && rest[p] == '(') {
            size_t close = rest.find(')', p);
            if (close == std::string::npos || close == p + 1 || close - p - 1 > 8) return false;
            type = 0;
            for (size_t i = p + 1; i < close; ++i) {
                int d = HexDigit(rest[i]);
                if (d < 0) return false;
                type = (type << 4) | static_cast<DWORD>(d);
            }
            p = close + 1;
        }
        if (p >= rest.size() || rest[p] != ':') return false;
        std::vector<BYTE> data;
        if (!ReadHexList(rest.substr(p + 1), data)) return false;
        current->SetValue(name, type, std::move(data));
        return true;
    }
    return false;
}

} // namespace

namespace qnreg {

// Lines that cannot be understood are skipped and kept: in their key's keptLines, or in `strays`
// when they belong to no section of this hive.
void ParseRegText(std::string text, int hiveIndex, Key* root, std::vector<std::string>* strays) {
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
    // Lines of a damaged or foreign section, and those before the first section, belong to none.
    bool stray = true;
    for (size_t i = 0; i < lines.size(); ++i) {
        const size_t first = i;
        std::string line = lines[i];
        // Long values are wrapped: a line that ends in "\" goes on in the next one.
        for (;;) {
            size_t last = line.find_last_not_of(" \t");
            if (last == std::string::npos || line[last] != '\\' || i + 1 >= lines.size()) break;
            line.resize(last);
            const std::string& next = lines[++i];
            size_t firstChar = next.find_first_not_of(" \t");
            if (firstChar != std::string::npos) line.append(next, firstChar, std::string::npos);
        }
        line = TrimLeft(line);
        if (line.empty() || line[0] == ';') continue;
        // The file's first line names its format.
        if (first == 0 && (line.rfind("Windows Registry Editor", 0) == 0 || line.rfind("REGEDIT", 0) == 0))
            continue;
        bool understood = false;
        if (line[0] == '[') {
            const Section section = ParseSection(line, hiveIndex, root, current);
            stray = section == Section::Damaged;
            understood = section != Section::Damaged;
        } else if (current && (line[0] == '"' || line[0] == '@')) {
            understood = ParseValue(line, current);
        } else if (!current && !stray) {
            understood = true; // the values of a removed key go with it
        }
        if (understood) continue;
        // Kept as it was written, wrapped lines and all. A line that still ends in a carriage
        // return gets another, as the one before its line end is taken away when it is read.
        std::string raw;
        for (size_t j = first; j <= i; ++j) {
            if (j > first) raw += '\n';
            raw += lines[j];
            if (!lines[j].empty() && lines[j].back() == '\r') raw += '\r';
        }
        // Cut in the middle of a wrap at the file's end: written back, the line would go on in the
        // next one and might then be understood, so a line that is understood by no one follows.
        const size_t last = raw.find_last_not_of(" \t");
        if (last != std::string::npos && raw[last] == '\\') raw += "\n;";
        if (current)
            current->keptLines.push_back(std::move(raw));
        else if (strays)
            strays->push_back(std::move(raw));
    }
}

} // namespace qnreg
