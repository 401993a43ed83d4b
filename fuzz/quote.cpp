// CSV quoting: the CSV line writer with the CSV options taken from the input, and a header line
// built from several fields. A small CSV reader with the same qualifier and separator reads the
// output back: it must give the text again (with line breaks replaced when that option is on).
// The ANSI code page is taken from the input too: under a double-byte one (932, 936) the text is
// read as characters of one or two bytes, so that a trail byte that equals the qualifier or a
// line break is part of its character.
//
// Input: byte 0 qualifier, byte 1 flags (bit 0 replaceLineBreaks, bit 1 header line of the
// fields split at zero bytes, bits 2-3 the code page: 1250, 932, 936, 1250), byte 2 separator,
// byte 3 length of the replacement (modulo 8), then the replacement, then the text.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "engine/CsvLineWriter.h"
#include "persist/Settings.h"
#include "platform/win/WinNls.h"

namespace {

using qnfuzz::Printable;

// Calls `visit(offset, length)` for each character of `text` in the ANSI code page: a lead byte
// and the byte after it are one character.
template <typename Visit>
void ForEachCharacter(const std::string& text, size_t from, Visit&& visit) {
    for (size_t k = from; k < text.size(); ++k) {
        const bool pair = IsDBCSLeadByte(static_cast<BYTE>(text[k])) && k + 1 < text.size();
        if (!visit(k, pair ? size_t(2) : size_t(1))) return;
        if (pair) ++k;
    }
}

// The text a field must read back as.
std::string Expected(const std::string& text, const CSettings& s) {
    if (!s.replaceLineBreaks) return text;
    std::string out;
    ForEachCharacter(text, 0, [&](size_t k, size_t n) {
        if (n == 2)
            out.append(text, k, 2);
        else if (text[k] == '\n')
            out += s.lineBreakReplacement;
        else if (text[k] != '\r')
            out += text[k];
        return true;
    });
    return out;
}

// Whether the text ends in a lead byte with no byte after it: no character of the code page. A
// qualifier written after it becomes its trail byte for every reader of that code page, so such
// a field cannot be read back; the writer has nothing of the text to put it right with.
bool EndsInLoneLeadByte(const std::string& text) {
    bool lone = false;
    ForEachCharacter(text, 0, [&](size_t k, size_t n) {
        lone = n == 1 && IsDBCSLeadByte(static_cast<BYTE>(text[k]));
        return true;
    });
    return lone;
}

// Reads one field at `pos`: empty (nothing before the separator or the end), or a qualified field
// whose inner qualifiers are doubled, read character by character. Leaves `pos` after the field;
// nothing when it is malformed.
std::optional<std::string> ReadField(const std::string& line, size_t& pos, char qualifier, char separator) {
    if (pos == line.size() || line[pos] == separator) return std::string();
    if (line[pos] != qualifier) return std::nullopt;
    std::string out;
    bool closed = false, pendingQualifier = false;
    ForEachCharacter(line, pos + 1, [&](size_t k, size_t n) {
        const bool isQualifier = n == 1 && line[k] == qualifier;
        if (pendingQualifier) {
            pendingQualifier = false;
            if (!isQualifier) { // the qualifier before closed the field
                closed = true;
                pos = k;
                return false;
            }
            out += qualifier;
            return true;
        }
        if (isQualifier) {
            pendingQualifier = true;
            return true;
        }
        out.append(line, k, n);
        return true;
    });
    if (pendingQualifier) { // the line ends with the closing qualifier
        closed = true;
        pos = line.size();
    }
    if (!closed) return std::nullopt;
    return out;
}

void CheckField(const CCsvLineWriter& writer, const CSettings& s, const std::string& text) {
    const std::string quoted = writer.Quote(text);
    if (text.empty()) {
        QNFUZZ_CHECK(quoted.empty(), "an empty field was written as \"" + Printable(quoted) + "\"");
        return;
    }
    size_t pos = 0;
    // The separator plays no part in one field: use one the field cannot hold at its end.
    std::optional<std::string> read = ReadField(quoted, pos, s.qualifier, s.qualifier == '\0' ? '\1' : '\0');
    QNFUZZ_CHECK(read.has_value() && pos == quoted.size(),
                 "the quoted field \"" + Printable(quoted) + "\" does not read as one field (qualifier '" +
                     Printable(std::string(1, s.qualifier)) + "', replacement \"" +
                     Printable(s.lineBreakReplacement) + "\")");
    const std::string want = Expected(text, s);
    QNFUZZ_CHECK(*read == want, "\"" + Printable(text) + "\" reads back as \"" + Printable(*read) +
                                    "\", expected \"" + Printable(want) + "\"");
}

void CheckHeader(CCsvLineWriter& writer, const CSettings& s, const std::vector<std::string>& names) {
    writer.StartLine();
    for (const std::string& name : names)
        writer.AddField(name);
    const std::string line = writer.Line();
    size_t pos = 0;
    for (size_t k = 0; k < names.size(); ++k) {
        if (k) {
            QNFUZZ_CHECK(pos < line.size() && line[pos] == s.separator,
                         "header line \"" + Printable(line) + "\": no separator before column " +
                             std::to_string(k));
            ++pos;
        }
        std::optional<std::string> read = ReadField(line, pos, s.qualifier, s.separator);
        QNFUZZ_CHECK(read.has_value(), "header line \"" + Printable(line) + "\": column " +
                                           std::to_string(k) + " does not read");
        QNFUZZ_CHECK(*read == Expected(names[k], s), "header line \"" + Printable(line) + "\": column " +
                                                         std::to_string(k) + " reads as \"" +
                                                         Printable(*read) + "\"");
    }
    QNFUZZ_CHECK(pos == line.size(),
                 "header line \"" + Printable(line) + "\" has more after its last column");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qnfuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    static const UINT kCodePages[] = {1250, 932, 936, 1250};
    const UINT codePage = kCodePages[(data[1] >> 2) & 3];
    if (GetACP() != codePage) QNFUZZ_CHECK(QnSetAnsiCodePage(codePage), "no code page " + std::to_string(codePage));
    // A lead byte is no character of its own: as the qualifier or the separator it would join the
    // byte after it.
    if (IsDBCSLeadByte(data[0]) || IsDBCSLeadByte(data[2])) return 0;
    CSettings settings;
    settings.qualifier = static_cast<char>(data[0]);
    settings.replaceLineBreaks = data[1] & 1;
    const bool header = data[1] & 2;
    settings.separator = static_cast<char>(data[2]);
    const size_t replacementSize = std::min<size_t>(data[3] % 8, size - 4);
    settings.lineBreakReplacement.assign(reinterpret_cast<const char*>(data + 4), replacementSize);
    const std::string text(reinterpret_cast<const char*>(data + 4 + replacementSize),
                           size - 4 - replacementSize);

    CCsvLineWriter writer(settings);
    if (!header) {
        if (!EndsInLoneLeadByte(Expected(text, settings))) CheckField(writer, settings, text);
        return 0;
    }
    // A header line can be read back only when the separator differs from the qualifier.
    if (settings.separator == settings.qualifier) return 0;
    std::vector<std::string> names(1);
    for (char c : text) {
        if (c == '\0')
            names.emplace_back();
        else
            names.back() += c;
    }
    for (const std::string& name : names)
        if (EndsInLoneLeadByte(Expected(name, settings))) return 0;
    CheckHeader(writer, settings, names);
    return 0;
}
