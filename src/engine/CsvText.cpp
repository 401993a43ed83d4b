#include "engine/CsvText.h"

#include <climits>

#include "platform/win/Utf8.h"

namespace {

bool IsHigh(WCHAR c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLow(WCHAR c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The length of the run of ASCII at the start of `text`: the same bytes in every code page.
size_t AsciiRun(QnWideStringView text) {
    size_t k = 0;
    while (k < text.size() && text[k] < 0x80)
        ++k;
    return k;
}

// One character of the code page, or false when the code page has no form for it.
bool ConvertOne(UINT codePage, const WCHAR* c, int units, std::string& out) {
    char bytes[8];
    BOOL used = FALSE;
    const int n =
        WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, c, units, bytes, sizeof bytes, "?", &used);
    if (n <= 0 || used) return false;
    out.append(bytes, static_cast<size_t>(n));
    return true;
}

} // namespace

CCsvText::CCsvText(UINT codePage) : codePage_(codePage == CP_ACP ? GetACP() : codePage), ansi_(GetACP()) {}

void CCsvText::AppendWide(std::string& out, QnWideStringView text, bool counted) const {
    const unsigned long long before = unwritable_;
    AppendWideCounting(out, text);
    if (!counted) unwritable_ = before;
}

void CCsvText::AppendWideCounting(std::string& out, QnWideStringView text) const {
    size_t k = AsciiRun(text);
    out.reserve(out.size() + text.size());
    for (size_t i = 0; i < k; ++i)
        out += static_cast<char>(text[i]);
    if (k == text.size()) return;
    text.remove_prefix(k);
    if (IsUtf8()) {
        for (size_t i = 0; i < text.size(); ++i) {
            const WCHAR u = text[i];
            if (u < 0x80) {
                out += static_cast<char>(u);
            } else if (IsHigh(u) && i + 1 < text.size() && IsLow(text[i + 1])) {
                QnAppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
                ++i;
            } else if (IsHigh(u) || IsLow(u)) {
                out += '?'; // half of a pair: no character at all
                ++unwritable_;
            } else {
                QnAppendUtf8(out, u);
            }
        }
        return;
    }
    // The system converts; the platform's own count of what it cannot map is not this file's.
    QnUncountedConversions uncounted;
    if (AppendThroughTable(out, text)) return;
    const int length = text.size() > size_t(INT_MAX) ? INT_MAX : int(text.size());
    const size_t start = out.size();
    out.resize(start + text.size() * 2 + 1);
    BOOL used = FALSE;
    // No "best fit" ("ά" written as "a"): a character the page lacks is "?" and counted, never
    // silently changed into another.
    const int n = WideCharToMultiByte(codePage_, WC_NO_BEST_FIT_CHARS, text.data(), length,
                                      out.data() + start, static_cast<int>(out.size() - start), "?", &used);
    out.resize(start + (n > 0 ? size_t(n) : 0));
    if (!used && n > 0) return;
    // Some character has no form in the code page: again one character at a time, to count them.
    out.resize(start);
    for (size_t i = 0; i < text.size(); ++i) {
        const int units = IsHigh(text[i]) && i + 1 < text.size() && IsLow(text[i + 1]) ? 2 : 1;
        if (!ConvertOne(codePage_, text.data() + i, units, out)) {
            out += '?';
            ++unwritable_;
        }
        i += static_cast<size_t>(units - 1);
    }
}

namespace {

constexpr std::uint16_t kLacks = 0xFFFF, kTwoBytes = 0xFFFE;

} // namespace

bool CCsvText::AppendThroughTable(std::string& out, QnWideStringView text) const {
    if (!table_.bytes) table_.bytes = std::make_unique<std::uint16_t[]>(0x10000);
    std::uint16_t* table = table_.bytes.get();
    const size_t start = out.size();
    unsigned long long lost = 0;
    for (const WCHAR u : text) {
        if (IsHigh(u) || IsLow(u)) {
            out.resize(start);
            return false;
        }
        std::uint16_t entry = table[u];
        if (entry == 0) {
            std::string bytes;
            if (!ConvertOne(codePage_, &u, 1, bytes))
                entry = kLacks;
            else
                entry = bytes.size() == 1 ? std::uint16_t(0x100 | static_cast<unsigned char>(bytes[0]))
                                          : kTwoBytes;
            table[u] = entry;
        }
        if (entry == kTwoBytes) {
            out.resize(start);
            return false;
        }
        if (entry == kLacks) {
            out += '?';
            ++lost;
        } else {
            out += static_cast<char>(entry & 0xFF);
        }
    }
    unwritable_ += lost;
    return true;
}

void CCsvText::AppendAnsi(std::string& out, std::string_view text, UINT from) const {
    const UINT source = from == CP_ACP ? ansi_ : from;
    size_t k = 0;
    while (k < text.size() && static_cast<unsigned char>(text[k]) < 0x80)
        ++k;
    if (k == text.size() || source == codePage_) {
        out.append(text);
        return;
    }
    out.append(text.data(), k);
    text.remove_prefix(k);
    AppendWide(out, QnAnsiToWide(text, source));
}

size_t QnCharacterCount(QnWideStringView text) {
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++i, ++n)
        if (IsHigh(text[i]) && i + 1 < text.size() && IsLow(text[i + 1])) ++i;
    return n;
}

size_t QnFirstCharacters(QnWideStringView text, size_t characters) {
    size_t i = 0;
    for (size_t n = 0; i < text.size() && n < characters; ++n)
        i += IsHigh(text[i]) && i + 1 < text.size() && IsLow(text[i + 1]) ? 2 : 1;
    return i;
}
