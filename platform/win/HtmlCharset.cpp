#include "platform/win/HtmlCharset.h"

#include <cctype>
#include <charconv>
#include <string>

#include "platform/win/WinNls.h"

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The number after `prefix` at the start of `name`, 0 when `name` is not the prefix and digits.
UINT NumberAfter(std::string_view name, std::string_view prefix) {
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return 0;
    unsigned value = 0;
    const char* first = name.data() + prefix.size();
    const char* last = name.data() + name.size();
    auto [ptr, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && ptr == last ? value : 0;
}

UINT Known(UINT cp) {
    return cp && IsValidCodePage(cp) ? cp : 0;
}

} // namespace

UINT QnCodePageOfCharset(std::string_view raw) {
    while (!raw.empty() &&
           (raw.front() == ' ' || raw.front() == '\t' || raw.front() == '"' || raw.front() == '\''))
        raw.remove_prefix(1);
    while (!raw.empty() &&
           (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '"' || raw.back() == '\''))
        raw.remove_suffix(1);
    const std::string name = Lower(raw);
    struct Alias {
        const char* name;
        UINT cp;
    };
    static const Alias aliases[] = {
        {"utf-8", CP_UTF8},        {"utf8", CP_UTF8},  {"us-ascii", 20127},  {"ascii", 20127},
        {"iso-8859-15", 28605},    {"latin1", 28591},  {"latin2", 28592},    {"koi8-r", 20866},
        {"koi8-u", 21866},         {"shift_jis", 932}, {"shift-jis", 932},   {"sjis", 932},
        {"x-sjis", 932},           {"gb2312", 936},    {"gbk", 936},         {"big5", 950},
        {"ks_c_5601-1987", 949},   {"euc-kr", 949},    {"macintosh", 10000}, {"x-mac-ce", 10029},
        {"x-mac-cyrillic", 10007}, {"tis-620", 874},   {"windows-874", 874},
    };
    for (const Alias& a : aliases)
        if (name == a.name) return Known(a.cp);
    if (UINT n = NumberAfter(name, "iso-8859-"); n >= 1 && n <= 16) return Known(28590 + n);
    if (UINT n = NumberAfter(name, "iso8859-"); n >= 1 && n <= 16) return Known(28590 + n);
    for (std::string_view prefix : {"windows-", "cp", "x-cp", "ibm", "ms"})
        if (UINT n = NumberAfter(name, prefix)) return Known(n);
    return 0;
}

UINT QnHtmlCodePage(std::string_view html) {
    if (html.size() >= 3 && html.substr(0, 3) == "\xEF\xBB\xBF") return CP_UTF8;
    // Only the head names the page; a body may quote other pages' tags.
    const std::string text = Lower(html.substr(0, 64 * 1024));
    const size_t body = text.find("<body");
    for (size_t at = text.find("<meta"); at != std::string::npos && at < body;
         at = text.find("<meta", at + 5)) {
        const size_t end = text.find('>', at);
        const std::string_view tag =
            std::string_view(text).substr(at, end == std::string::npos ? std::string::npos : end - at);
        size_t c = tag.find("charset");
        if (c == std::string_view::npos) continue;
        c += 7;
        while (c < tag.size() && (tag[c] == ' ' || tag[c] == '\t' || tag[c] == '\r' || tag[c] == '\n'))
            ++c;
        if (c >= tag.size() || tag[c] != '=') continue;
        ++c;
        while (c < tag.size() && (tag[c] == ' ' || tag[c] == '\t' || tag[c] == '"' || tag[c] == '\''))
            ++c;
        size_t e = c;
        while (e < tag.size() && (std::isalnum(static_cast<unsigned char>(tag[e])) || tag[e] == '-' ||
                                  tag[e] == '_' || tag[e] == '.' || tag[e] == ':'))
            ++e;
        if (UINT cp = QnCodePageOfCharset(tag.substr(c, e - c))) return cp;
    }
    return 0;
}
