// CSV quoting: the CSV line writer with the CSV options taken from the input, and a header line
// built from several fields. A small CSV reader with the same qualifier and separator reads the
// output back: it must give the text again (with line breaks replaced when that option is on).
//
// Input: byte 0 qualifier, byte 1 flags (bit 0 replaceLineBreaks, bit 1 header line of the
// fields split at zero bytes), byte 2 separator, byte 3 length of the replacement (modulo 8),
// then the replacement, then the text.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "engine/CsvLineWriter.h"
#include "persist/Settings.h"

namespace {

using qnfuzz::Printable;

// The text a field must read back as.
std::string Expected(const std::string& text, const CSettings& s) {
    if (!s.replaceLineBreaks) return text;
    std::string out;
    for (char c : text) {
        if (c == '\r') continue;
        if (c == '\n')
            out += s.lineBreakReplacement;
        else
            out += c;
    }
    return out;
}

// Reads one field at `pos`: empty (nothing before the separator or the end), or a qualified field
// whose inner qualifiers are doubled. Leaves `pos` after the field; nothing when it is malformed.
std::optional<std::string> ReadField(const std::string& line, size_t& pos, char qualifier, char separator) {
    if (pos == line.size() || line[pos] == separator) return std::string();
    if (line[pos] != qualifier) return std::nullopt;
    std::string out;
    for (size_t k = pos + 1; k < line.size(); ++k) {
        if (line[k] != qualifier) {
            out += line[k];
            continue;
        }
        if (k + 1 < line.size() && line[k + 1] == qualifier) {
            out += qualifier;
            ++k;
            continue;
        }
        pos = k + 1;
        return out;
    }
    return std::nullopt; // no closing qualifier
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
        CheckField(writer, settings, text);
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
    CheckHeader(writer, settings, names);
    return 0;
}
