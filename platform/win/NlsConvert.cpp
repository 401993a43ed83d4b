// Conversions between the code pages and UTF-16, and what a code page tells of itself: its
// largest character and its lead bytes.
#include "platform/win/NlsInternal.h"

#include <algorithm>
#include <climits>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win/Utf8.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinError.h"

namespace qnnls {

// ---- UTF-8 ------------------------------------------------------------------------------------

// Decodes one character at `p`; returns the bytes used (at least 1) and kNoChar for a damaged
// sequence (its longest valid beginning counts as one damaged unit).
size_t DecodeUtf8(const unsigned char* p, size_t n, char32_t& out) {
    // Reads p[0] without looking at n, so a caller must pass at least one byte; the loop in ToWide
    // ensures that.
    unsigned char b = p[0];
    if (b < 0x80) {
        out = b;
        return 1;
    }
    size_t need;
    char32_t c;
    // The range allowed for the next continuation byte. Only the first one can be narrower: after
    // E0 and F0 the raised lower limit keeps out overlong forms, after ED the lowered upper limit
    // keeps out surrogates, and after F4 it keeps out values above U+10FFFF.
    char32_t lo = 0x80, hi = 0xBF;
    // C0 and C1 could only begin overlong forms of ASCII, so they fall to the last branch with
    // stray continuation bytes and F5 to FF.
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        c = b & 0x0F;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        c = b & 0x07;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        out = kNoChar;
        return 1;
    }
    size_t i = 1;
    // Each continuation byte adds six bits. E2 82 AC starts with c = 2, becomes 0x82 and then
    // 0x20AC, the euro sign.
    for (; i <= need; ++i) {
        if (i >= n) break;
        unsigned char t = p[i];
        if (t < lo || t > hi) break;
        lo = 0x80;
        hi = 0xBF;
        c = (c << 6) | (t & 0x3F);
    }
    // The loop stopped early, and i counts the bytes that were still valid. E2 82 41 returns 2, so
    // the 41 is decoded next as a character of its own.
    if (i <= need) {
        out = kNoChar;
        return i;
    }
    out = c;
    return need + 1;
}

} // namespace qnnls

namespace {

using namespace qnnls;

constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;

void AppendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        // What is left after the subtraction has at most 20 bits, ten for each half. U+1F600
        // leaves 0xF600, which gives D83D and DE00.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 | (c >> 10));
        out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    }
}

// ---- conversions into buffers -----------------------------------------------------------------

// Converts multibyte text to UTF-16; false on a damaged sequence when `strict`.
bool ToWide(const CodePage& page, const unsigned char* src, size_t n, bool strict, std::u16string& out) {
    out.clear();
    // A byte never yields more than one unit (four UTF-8 bytes give two), so this reservation is
    // enough for the whole result.
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        unsigned char b = src[i];
        if (page.kind == CodePage::Kind::Utf8) {
            char32_t c;
            i += DecodeUtf8(src + i, n - i, c);
            if (c == kNoChar) {
                if (strict) return false;
                out += kReplacement;
            } else {
                AppendUtf16(out, c);
            }
            continue;
        }
        if (page.IsLead(b)) {
            // A lead byte at the end of the text, or one whose pair has no character, gives 0.
            // Then only the lead byte is consumed, as one '?', and the byte after it is read again
            // on its own.
            char16_t u = i + 1 < n ? page.pairs[(b << 8) | src[i + 1]] : 0;
            if (u) {
                out += u;
                i += 2;
                continue;
            }
            if (strict) return false;
            out += u'?';
            ++i;
            continue;
        }
        if (page.single[b] == kNoChar) {
            if (strict) return false;
            out += u'?';
        } else {
            out += static_cast<char16_t>(page.single[b]);
        }
        ++i;
    }
    return true;
}

// Converts UTF-16 to multibyte text. `defaultChar` replaces what the page cannot show;
// false on a damaged surrogate when `strict` (UTF-8 only).
// Characters that a conversion from UTF-16 could not map and replaced by the default character.
std::atomic<unsigned long long> g_unmapped{0};
thread_local int g_uncounted = 0; // depth of QnUncountedConversions on this thread

// Table pages and UTF-8 take separate paths. The table path fills a buffer sized beforehand and
// always succeeds, whatever `strict` says; the UTF-8 path appends and can stop at a damaged
// surrogate, leaving `out` half filled.
bool FromWide(const CodePage& page, const char16_t* src, size_t n, const std::string& defaultChar,
              bool strict, std::string& out, bool& usedDefault) {
    usedDefault = false;
    if (page.kind != CodePage::Kind::Utf8) {
        // At most two bytes a unit (a pair of units gives one default character).
        out.resize(n * std::max<size_t>(2, defaultChar.size()));
        char* o = out.data();
        for (size_t i = 0; i < n; ++i) {
            const char16_t u = src[i];
            std::uint16_t seq = 0;
            bool found = false;
            // Surrogates never reach the table. Skipping the low half of a proper pair makes the
            // pair one default character and one count, not two.
            if (u >= 0xD800 && u <= 0xDFFF) {
                // A character beyond the page's reach, or a damaged unit: the default character.
                if (u <= 0xDBFF && i + 1 < n && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) ++i;
            } else {
                seq = page.back[u];
                // The table holds 0 both for a unit without a form and for U+0000 itself, so the
                // unit has to be tested to tell them apart.
                found = seq != 0 || u == 0;
            }
            if (!found) {
                std::memcpy(o, defaultChar.data(), defaultChar.size());
                o += defaultChar.size();
                usedDefault = true;
                // Relaxed order is enough, as the counter is a plain total that guards no other
                // data.
                if (!g_uncounted) g_unmapped.fetch_add(1, std::memory_order_relaxed);
            } else if (seq > 0xFF) {
                *o++ = static_cast<char>(seq >> 8);
                *o++ = static_cast<char>(seq & 0xFF);
            } else {
                *o++ = static_cast<char>(seq);
            }
        }
        // Cuts the buffer, sized for the worst case, down to the bytes really written.
        out.resize(static_cast<size_t>(o - out.data()));
        return true;
    }
    out.clear();
    // Only a first guess: a unit can take up to three bytes in UTF-8, and the string grows when it
    // must.
    out.reserve(n);
    usedDefault = false;
    // ASCII that the page writes as itself (every page but UTF-8's own rule, which agrees)
    // needs no table.
    const bool asciiSelf = page.kind == CodePage::Kind::Utf8 || page.single['A'] == U'A';
    for (size_t i = 0; i < n; ++i) {
        char16_t u = src[i];
        if (u < 0x80 && asciiSelf && (page.kind == CodePage::Kind::Utf8 || page.single[u] == u)) {
            out += static_cast<char>(u);
            continue;
        }
        char32_t c = u;
        bool damaged = false;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < n && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
                // The reverse of AppendUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                // The low half is then skipped.
                c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (src[i + 1] - 0xDC00);
                ++i;
            } else {
                damaged = true;
            }
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            // A low half that follows its high half was already skipped above, so one met here
            // stands alone.
            damaged = true;
        }
        if (page.kind == CodePage::Kind::Utf8) {
            if (damaged) {
                if (strict) return false;
                c = kReplacement;
            }
            QnAppendUtf8(out, c);
            continue;
        }
        const std::uint16_t seq = (damaged || c > 0xFFFF) ? 0 : page.back[c];
        if (seq == 0 && c != 0) {
            out += defaultChar;
            usedDefault = true;
            if (!g_uncounted) g_unmapped.fetch_add(1, std::memory_order_relaxed);
        } else if (seq > 0xFF) {
            out += static_cast<char>(seq >> 8);
            out += static_cast<char>(seq & 0xFF);
        } else {
            out += static_cast<char>(seq);
        }
    }
    return true;
}

} // namespace

using namespace qnnls;

// A depth instead of a flag lets these objects nest: counting resumes when the outermost one ends.
// The depth belongs to the thread, so an object must be destroyed on the thread that made it, and
// other threads go on counting.
QnUncountedConversions::QnUncountedConversions() {
    ++g_uncounted;
}
QnUncountedConversions::~QnUncountedConversions() {
    --g_uncounted;
}

unsigned long long QnUnmappedCharacterCount() {
    return g_unmapped.load(std::memory_order_relaxed);
}

BOOL IsValidCodePage(UINT codePage) {
    // The values up to CP_THREAD_ACP are names that PageOf resolves, not code pages, so they are
    // refused before the lookup.
    if (codePage <= CP_THREAD_ACP) return FALSE;
    return FindCodePage(codePage) ? TRUE : FALSE;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen) {
    if (!src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst) ||
        (dst && static_cast<const void*>(dst) == static_cast<const void*>(src))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const CodePage* page = PageOf(codePage);
    if (!page) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With -1 the terminator is converted and counted too: "abc" gives 4, but 3 when its length is
    // passed as 3.
    size_t n = srcLen == -1 ? std::strlen(src) + 1 : static_cast<size_t>(srcLen);
    // One unit per byte, straight into the caller's buffer: text of a single-byte page, or ASCII
    // (the same in every page).
    const auto* bytes = reinterpret_cast<const unsigned char*>(src);
    // A strict call cannot take this path on the page kind alone, because a byte without a
    // character must then fail; it qualifies only when the scan below finds nothing but ASCII.
    bool direct = page->kind == CodePage::Kind::SingleByte && !(flags & MB_ERR_INVALID_CHARS);
    if (!direct) {
        direct = true;
        for (size_t i = 0; i < n && direct; ++i)
            direct = bytes[i] < 0x80;
    }
    if (direct) {
        if (n > size_t(INT_MAX)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        // A length of 0 asks for the size needed, and nothing is written.
        if (dstLen == 0) return static_cast<int>(n);
        if (n > static_cast<size_t>(dstLen)) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        for (size_t i = 0; i < n; ++i) {
            // ASCII bypasses the table, since this path also serves UTF-8 and double-byte pages; a
            // byte from 0x80 up can occur here only with a single-byte page.
            const auto c = bytes[i] < 0x80 ? char32_t(bytes[i]) : page->single[bytes[i]];
            dst[i] = c == kNoChar ? u'?' : static_cast<char16_t>(c);
        }
        return static_cast<int>(n);
    }
    // The general path converts into a string of its own, so damaged text or a short buffer leaves
    // the caller's buffer untouched.
    std::u16string out;
    if (!ToWide(*page, reinterpret_cast<const unsigned char*>(src), n, (flags & MB_ERR_INVALID_CHARS) != 0,
                out)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    if (dstLen == 0) return static_cast<int>(out.size());
    if (out.size() > static_cast<size_t>(dstLen)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(dst, out.data(), out.size() * sizeof(char16_t));
    return static_cast<int>(out.size());
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar) {
    if (!src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst) ||
        (dst && static_cast<const void*>(dst) == static_cast<const void*>(src))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const CodePage* page = PageOf(codePage);
    // UTF-8 takes neither a default character nor the flag that reports its use, which is why
    // QnWideToAnsi passes null for both.
    if (!page || (page->kind == CodePage::Kind::Utf8 && (defaultChar || usedDefaultChar))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = 0;
    if (srcLen == -1) {
        while (src[n])
            ++n;
        ++n;
    } else {
        n = static_cast<size_t>(srcLen);
    }
    std::string replacement = "?";
    if (defaultChar && *defaultChar) {
        // Only one character of the caller's default is used: two bytes when the first is a lead
        // byte and the second is not the terminator, otherwise one. On a single-byte page "ab"
        // gives "a".
        bool pair = page->IsLead(static_cast<unsigned char>(defaultChar[0])) && defaultChar[1];
        replacement = std::string(defaultChar, pair ? 2 : 1);
    }
    std::string out;
    bool used = false;
    // The whole text is converted before the buffer size is looked at. A call that only asks for
    // the size therefore adds to the unmapped count as well, and asking first and converting
    // afterwards counts each such character twice.
    if (!FromWide(*page, src, n, replacement, (flags & WC_ERR_INVALID_CHARS) != 0, out, used)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    if (dstLen > 0 && out.size() > static_cast<size_t>(dstLen)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Reached by size queries too, but not by failed calls, which leave the caller's flag as it
    // was.
    if (usedDefaultChar) *usedDefaultChar = used ? TRUE : FALSE;
    if (dstLen > 0) std::memcpy(dst, out.data(), out.size());
    return static_cast<int>(out.size());
}

BOOL GetCPInfo(UINT codePage, LPCPINFO info) {
    const CodePage* page = PageOf(codePage);
    if (!page || !info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The zeros matter beyond tidiness: a pair of zero bytes ends the list of lead byte ranges.
    std::memset(info, 0, sizeof(*info));
    info->DefaultChar[0] = '?';
    info->MaxCharSize = page->kind == CodePage::Kind::Utf8         ? 4
                        : page->kind == CodePage::Kind::DoubleByte ? 2
                                                                   : 1;
    UINT slot = 0;
    // Each range takes two entries, and the strict comparison keeps the last two free for the
    // closing zeros. With 12 entries that allows five ranges.
    for (int b = 0; b < 256 && slot + 2 < MAX_LEADBYTES;) {
        if (!page->IsLead(static_cast<unsigned char>(b))) {
            ++b;
            continue;
        }
        // Neighbouring lead bytes are joined into one inclusive range: leads 81 to 9F and E0 to FC
        // are stored as 81 9F E0 FC.
        int first = b;
        while (b + 1 < 256 && page->IsLead(static_cast<unsigned char>(b + 1)))
            ++b;
        info->LeadByte[slot++] = static_cast<BYTE>(first);
        info->LeadByte[slot++] = static_cast<BYTE>(b);
        ++b;
    }
    return TRUE;
}

namespace {

// What each code page is, as the system's own names say it, in English and in Polish (UTF-8).
struct CodePageName {
    UINT codePage;
    const char* ansiOem; // "ANSI", "ANSI/OEM", or "" for one without
    const char* english;
    const char* polish;
};
// A page that is not listed here is still described by GetCPInfoExA, with its number alone as the
// name. The texts are UTF-8 and are converted to the ANSI code page there.
constexpr CodePageName kCodePageNames[] = {
    {874, "ANSI/OEM", "Thai", "tajski"},
    {932, "ANSI/OEM", "Japanese Shift-JIS", "japoński Shift-JIS"},
    {936, "ANSI/OEM", "Simplified Chinese GBK", "chiński uproszczony GBK"},
    {949, "ANSI/OEM", "Korean", "koreański"},
    {950, "ANSI/OEM", "Traditional Chinese Big5", "chiński tradycyjny Big5"},
    {1250, "ANSI", "Central Europe", "Europa Środkowa"},
    {1251, "ANSI", "Cyrillic", "cyrylica"},
    {1252, "ANSI", "Latin I", "łaciński I"},
    {1253, "ANSI", "Greek", "grecki"},
    {1254, "ANSI", "Turkish", "turecki"},
    {1255, "ANSI", "Hebrew", "hebrajski"},
    {1256, "ANSI", "Arabic", "arabski"},
    {1257, "ANSI", "Baltic", "bałtycki"},
    {1258, "ANSI/OEM", "Viet Nam", "wietnamski"},
    {65001, "", "UTF-8", "UTF-8"},
};

} // namespace

BOOL GetCPInfoExA(UINT codePage, DWORD flags, LPCPINFOEXA info) {
    if (flags != 0 || !info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    CPINFO base{};
    // GetCPInfo has already set the last error when it fails, and `info` has not been touched yet.
    if (!GetCPInfo(codePage, &base)) return FALSE;
    std::memset(info, 0, sizeof(*info));
    info->MaxCharSize = base.MaxCharSize;
    std::memcpy(info->DefaultChar, base.DefaultChar, sizeof base.DefaultChar);
    std::memcpy(info->LeadByte, base.LeadByte, sizeof base.LeadByte);
    info->UnicodeDefaultChar = u'?';
    // CP_ACP is turned into the number of the current ANSI page, so that both the reported number
    // and the name lookup use the real page.
    const UINT page = codePage == CP_ACP ? GetACP() : codePage;
    info->CodePage = page;
    std::string number = std::to_string(page);
    // Pads the number to six places with at least one space after it: "1250" gets two spaces,
    // "65001" one.
    number.resize(std::max<size_t>(number.size() + 1, 6), ' ');
    std::string name = number;
    // The low ten bits of a locale id are its primary language, so the country part plays no role.
    const bool polish = (GetUserDefaultLCID() & 0x3FF) == (QN_LCID_PL_PL & 0x3FF);
    for (const CodePageName& n : kCodePageNames)
        if (n.codePage == page) {
            // Page 1250 in English ends as "1250  (ANSI - Central Europe)"; 65001 has no ANSI or
            // OEM label and gives "65001 (UTF-8)".
            name += "(";
            if (*n.ansiOem) name += std::string(n.ansiOem) + " - ";
            name += QnUtf8ToAnsi(polish ? n.polish : n.english) + ")";
        }
    // A name too long for the field is cut, and the terminator always fits.
    std::snprintf(info->CodePageName, sizeof info->CodePageName, "%s", name.c_str());
    return TRUE;
}

BOOL IsDBCSLeadByteEx(UINT codePage, BYTE test) {
    const CodePage* page = PageOf(codePage);
    if (!page) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // FALSE here is an answer, as for every byte of a single-byte or UTF-8 page; only the FALSE
    // above comes with an error code.
    return page->IsLead(test) ? TRUE : FALSE;
}

BOOL IsDBCSLeadByte(BYTE test) {
    return IsDBCSLeadByteEx(CP_ACP, test);
}
