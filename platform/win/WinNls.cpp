// Code pages. Every code page except UTF-8 is turned once into tables built by asking iconv about
// each byte (and each lead/trail pair in double-byte pages); conversions, lead-byte tests and
// letter case then work on the tables alone.
#include "platform/win/WinNls.h"

#include <cwchar>
#include <cwctype>

#include "platform/win/WinResource.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <iconv.h>
#include <locale.h>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>
#include <wctype.h>

#include "platform/win/Utf8.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinError.h"
#include "platform/win/WinReg.h"

namespace {

constexpr UINT kDefaultAnsiCodePage = 1250;
constexpr UINT CP_MACCP = 2;
constexpr UINT CP_THREAD_ACP = 3;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;
constexpr char32_t kNoChar = 0xFFFFFFFF;
constexpr char16_t kReplacement = 0xFFFD;

locale_t Utf8Locale() {
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (!l) l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(nullptr));
        return l;
    }();
    return loc;
}

char32_t LowerChar(char32_t c) {
    locale_t loc = Utf8Locale();
    if (!loc) return (c < 0x80 && c >= 'A' && c <= 'Z') ? c + 32 : c;
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc));
}

char32_t UpperChar(char32_t c) {
    locale_t loc = Utf8Locale();
    if (!loc) return (c < 0x80 && c >= 'a' && c <= 'z') ? c - 32 : c;
    return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), loc));
}

const char* IconvName(UINT cp) {
    struct Name {
        UINT cp;
        const char* iconv;
    };
    static const Name names[] = {
        {437, "IBM437"},
        {737, "CP737"},
        {775, "CP775"},
        {850, "IBM850"},
        {852, "IBM852"},
        {855, "IBM855"},
        {857, "IBM857"},
        {858, "IBM858"},
        {860, "IBM860"},
        {861, "IBM861"},
        {862, "IBM862"},
        {863, "IBM863"},
        {864, "IBM864"},
        {865, "IBM865"},
        {866, "IBM866"},
        {869, "IBM869"},
        {874, "CP874"},
        {932, "CP932"},
        {936, "CP936"},
        {949, "CP949"},
        {950, "CP950"},
        {1250, "CP1250"},
        {1251, "CP1251"},
        {1252, "CP1252"},
        {1253, "CP1253"},
        {1254, "CP1254"},
        {1255, "CP1255"},
        {1256, "CP1256"},
        {1257, "CP1257"},
        {1258, "CP1258"},
        {10000, "MACINTOSH"},
        {10007, "MAC-CYRILLIC"},
        {10029, "MAC-CENTRALEUROPE"},
        {20127, "ANSI_X3.4-1968"},
        {20866, "KOI8-R"},
        {21866, "KOI8-U"},
        {28591, "ISO-8859-1"},
        {28592, "ISO-8859-2"},
        {28593, "ISO-8859-3"},
        {28594, "ISO-8859-4"},
        {28595, "ISO-8859-5"},
        {28596, "ISO-8859-6"},
        {28597, "ISO-8859-7"},
        {28598, "ISO-8859-8"},
        {28599, "ISO-8859-9"},
        {28603, "ISO-8859-13"},
        {28605, "ISO-8859-15"},
    };
    for (const Name& n : names)
        if (n.cp == cp) return n.iconv;
    return nullptr;
}

// Lead bytes of the double-byte pages as Windows publishes them (iconv leaves the user-defined
// rows of 949 and 950 out, so probing would miss them).
bool KnownLeadByte(UINT cp, unsigned b, bool& known) {
    known = true;
    switch (cp) {
    case 932:
        return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:
    case 949:
    case 950:
        return b >= 0x81 && b <= 0xFE;
    default:
        known = false;
        return false;
    }
}

class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (ok()) iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts `in` completely; false when iconv refuses it or leaves some of it.
    bool Convert(const char* in, size_t inLen, std::string& out, int* err = nullptr) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char buffer[16];
        char* ip = const_cast<char*>(in);
        char* op = buffer;
        size_t il = inLen, ol = sizeof buffer;
        size_t r = iconv(cd_, &ip, &il, &op, &ol);
        if (err) *err = r == static_cast<size_t>(-1) ? errno : 0;
        if (r == static_cast<size_t>(-1) || il != 0) return false;
        // Flush a stateful encoder.
        if (iconv(cd_, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) return false;
        out.assign(buffer, op);
        return true;
    }

private:
    iconv_t cd_;
};

// One UTF-16 unit from iconv's UTF-16LE output of a single character, or kNoChar.
char32_t SingleUnit(const std::string& utf16) {
    if (utf16.size() != 2) return kNoChar;
    return static_cast<char16_t>(static_cast<unsigned char>(utf16[0]) |
                                 (static_cast<unsigned char>(utf16[1]) << 8));
}

struct CodePage {
    enum class Kind { SingleByte, DoubleByte, Utf8 };
    UINT number = 0;
    Kind kind = Kind::SingleByte;
    std::array<char32_t, 256> single{}; // byte -> UTF-16 unit, kNoChar when not a character alone
    std::array<bool, 256> lead{};       // lead bytes of a double-byte page
    std::vector<char16_t> pairs;        // (lead << 8 | trail) -> UTF-16 unit, 0 when none
    std::unordered_map<char16_t, std::uint16_t> fromWide; // unit -> byte, or lead << 8 | trail
    std::array<unsigned char, 256> lower{};
    std::array<unsigned char, 256> upper{};

    bool IsLead(unsigned char b) const { return kind == Kind::DoubleByte && lead[b]; }
};

void BuildCaseTables(CodePage& page) {
    for (unsigned b = 0; b < 256; ++b) {
        page.lower[b] = page.upper[b] = static_cast<unsigned char>(b);
        if (page.kind == CodePage::Kind::Utf8) {
            if (b >= 'A' && b <= 'Z') page.lower[b] = static_cast<unsigned char>(b + 32);
            if (b >= 'a' && b <= 'z') page.upper[b] = static_cast<unsigned char>(b - 32);
            continue;
        }
        if (page.lead[b] || page.single[b] == kNoChar) continue;
        char32_t c = page.single[b];
        auto mapBack = [&](char32_t to) -> int {
            if (to == c || to > 0xFFFF) return -1;
            auto it = page.fromWide.find(static_cast<char16_t>(to));
            if (it == page.fromWide.end() || it->second > 0xFF) return -1;
            return it->second;
        };
        int lo = mapBack(LowerChar(c));
        if (lo >= 0) page.lower[b] = static_cast<unsigned char>(lo);
        int up = mapBack(UpperChar(c));
        if (up >= 0) page.upper[b] = static_cast<unsigned char>(up);
    }
}

std::unique_ptr<CodePage> BuildCodePage(UINT cp) {
    auto page = std::make_unique<CodePage>();
    page->number = cp;
    if (cp == CP_UTF8) {
        page->kind = CodePage::Kind::Utf8;
        BuildCaseTables(*page);
        return page;
    }
    std::string name;
    if (const char* known = IconvName(cp)) {
        name = known;
    } else {
        if (cp < 100 || cp > 65000) return nullptr;
        name = "CP" + std::to_string(cp);
    }
    Iconv toWide("UTF-16LE", name.c_str());
    Iconv fromWideCd(name.c_str(), "UTF-16LE");
    if (!toWide.ok() || !fromWideCd.ok()) return nullptr;

    // Bytes alone; those that iconv finds incomplete may be lead bytes.
    std::array<bool, 256> incomplete{};
    bool anyIncomplete = false;
    for (unsigned b = 0; b < 256; ++b) {
        char in = static_cast<char>(b);
        std::string out;
        int err = 0;
        page->single[b] = toWide.Convert(&in, 1, out, &err) ? SingleUnit(out) : kNoChar;
        if (page->single[b] == kNoChar && err == EINVAL) {
            incomplete[b] = true;
            anyIncomplete = true;
        }
    }
    bool knownPage = false;
    KnownLeadByte(cp, 0x81, knownPage);
    if (knownPage || anyIncomplete) {
        page->kind = CodePage::Kind::DoubleByte;
        page->pairs.assign(65536, 0);
        for (unsigned b = 0x80; b < 256; ++b) {
            bool known = false;
            bool isLead = KnownLeadByte(cp, b, known);
            page->lead[b] = known ? isLead : incomplete[b];
            if (!page->lead[b]) continue;
            page->single[b] = kNoChar;
            for (unsigned t = 0x21; t < 256; ++t) {
                char in[2] = {static_cast<char>(b), static_cast<char>(t)};
                std::string out;
                char32_t u = toWide.Convert(in, 2, out) ? SingleUnit(out) : kNoChar;
                if (u != kNoChar && u != 0) page->pairs[(b << 8) | t] = static_cast<char16_t>(u);
            }
        }
    }

    // The way back: the first byte sequence of each character, and for characters that several
    // sequences produce, the one iconv itself chooses.
    std::unordered_map<char16_t, int> seen;
    auto addBack = [&](char16_t u, std::uint16_t seq) {
        if (++seen[u] == 1) page->fromWide.emplace(u, seq);
    };
    for (unsigned b = 0; b < 256; ++b)
        if (!page->lead[b] && page->single[b] != kNoChar)
            addBack(static_cast<char16_t>(page->single[b]), static_cast<std::uint16_t>(b));
    if (page->kind == CodePage::Kind::DoubleByte)
        for (unsigned seq = 0x8000; seq < 65536; ++seq)
            if (page->pairs[seq]) addBack(page->pairs[seq], static_cast<std::uint16_t>(seq));
    for (auto& [u, count] : seen) {
        if (count < 2) continue;
        char in[2] = {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
        std::string out;
        if (!fromWideCd.Convert(in, 2, out)) continue;
        std::uint16_t seq = 0;
        if (out.size() == 1)
            seq = static_cast<unsigned char>(out[0]);
        else if (out.size() == 2)
            seq = static_cast<std::uint16_t>((static_cast<unsigned char>(out[0]) << 8) |
                                             static_cast<unsigned char>(out[1]));
        else
            continue;
        bool valid = seq <= 0xFF ? page->single[seq] == u : page->pairs[seq] == u;
        if (valid) page->fromWide[u] = seq;
    }
    if (page->kind == CodePage::Kind::SingleByte) {
        // Bytes that the page leaves undefined map to the code point of the same number, as
        // Windows maps them, so that every byte survives a round trip.
        for (unsigned b = 0; b < 256; ++b) {
            if (page->single[b] != kNoChar) continue;
            page->single[b] = b;
            page->fromWide.emplace(static_cast<char16_t>(b), static_cast<std::uint16_t>(b));
        }
    }
    BuildCaseTables(*page);
    return page;
}

UINT OemCodePageOf(UINT acp) {
    switch (acp) {
    case 1250:
        return 852;
    case 1251:
        return 866;
    case 1252:
        return 850;
    case 1253:
        return 737;
    case 1254:
        return 857;
    case 1255:
        return 862;
    case 1256:
        return 720;
    case 1257:
        return 775;
    case 932:
    case 936:
    case 949:
    case 950:
        return acp;
    default:
        return 437;
    }
}

UINT ResolveCodePage(UINT cp) {
    if (cp == CP_ACP || cp == CP_THREAD_ACP) return GetACP();
    if (cp == CP_OEMCP) return OemCodePageOf(GetACP());
    if (cp == CP_MACCP) return 10000;
    return cp;
}

// The tables of a code page, built on first use and kept for the life of the process.
const CodePage* FindCodePage(UINT cp) {
    // Pages are built once and never freed, so each thread may keep the last one it asked for:
    // the hot callers (lead-byte tests, conversions) ask for the same page over and over.
    thread_local UINT lastCp = 0;
    thread_local const CodePage* lastPage = nullptr;
    if (lastPage && lastCp == cp) return lastPage;
    static std::mutex mutex;
    static std::map<UINT, std::unique_ptr<CodePage>> pages;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = pages.find(cp);
    if (it == pages.end()) it = pages.emplace(cp, BuildCodePage(cp)).first;
    lastCp = cp;
    lastPage = it->second.get();
    return lastPage;
}

const CodePage* PageOf(UINT cp) {
    return FindCodePage(ResolveCodePage(cp));
}

// ---- UTF-8 ------------------------------------------------------------------------------------

// Decodes one character at `p`; returns the bytes used (at least 1) and kNoChar for a damaged
// sequence (its longest valid beginning counts as one damaged unit).
size_t DecodeUtf8(const unsigned char* p, size_t n, char32_t& out) {
    unsigned char b = p[0];
    if (b < 0x80) {
        out = b;
        return 1;
    }
    size_t need;
    char32_t c;
    char32_t lo = 0x80, hi = 0xBF;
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
    for (; i <= need; ++i) {
        if (i >= n) break;
        unsigned char t = p[i];
        if (t < lo || t > hi) break;
        lo = 0x80;
        hi = 0xBF;
        c = (c << 6) | (t & 0x3F);
    }
    if (i <= need) {
        out = kNoChar;
        return i;
    }
    out = c;
    return need + 1;
}

void AppendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 | (c >> 10));
        out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    }
}

// ---- conversions into buffers -----------------------------------------------------------------

// Converts multibyte text to UTF-16; false on a damaged sequence when `strict`.
bool ToWide(const CodePage& page, const unsigned char* src, size_t n, bool strict, std::u16string& out) {
    out.clear();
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

bool FromWide(const CodePage& page, const char16_t* src, size_t n, const std::string& defaultChar,
              bool strict, std::string& out, bool& usedDefault) {
    out.clear();
    out.reserve(n);
    usedDefault = false;
    for (size_t i = 0; i < n; ++i) {
        char16_t u = src[i];
        char32_t c = u;
        bool damaged = false;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < n && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
                c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (src[i + 1] - 0xDC00);
                ++i;
            } else {
                damaged = true;
            }
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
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
        auto it =
            (damaged || c > 0xFFFF) ? page.fromWide.end() : page.fromWide.find(static_cast<char16_t>(c));
        if (it == page.fromWide.end()) {
            out += defaultChar;
            usedDefault = true;
            if (!g_uncounted) g_unmapped.fetch_add(1, std::memory_order_relaxed);
        } else if (it->second > 0xFF) {
            out += static_cast<char>(it->second >> 8);
            out += static_cast<char>(it->second & 0xFF);
        } else {
            out += static_cast<char>(it->second);
        }
    }
    return true;
}

// Lowers or raises one text in place by the page's single-byte table; trail bytes are skipped.
void MapCase(const CodePage& page, unsigned char* text, size_t n, bool toLower) {
    const auto& table = toLower ? page.lower : page.upper;
    for (size_t i = 0; i < n; ++i) {
        unsigned char b = text[i];
        if (page.IsLead(b)) {
            ++i;
            continue;
        }
        if (page.kind == CodePage::Kind::Utf8 && b >= 0x80) {
            char32_t c;
            size_t used = DecodeUtf8(text + i, n - i, c);
            if (c != kNoChar) {
                std::string mapped;
                QnAppendUtf8(mapped, toLower ? LowerChar(c) : UpperChar(c));
                if (mapped.size() == used) std::memcpy(text + i, mapped.data(), used);
            }
            i += used - 1;
            continue;
        }
        text[i] = table[b];
    }
}

size_t Length(const unsigned char* s) {
    return std::strlen(reinterpret_cast<const char*>(s));
}

int CompareUnits(const CodePage& page, const unsigned char* a, const unsigned char* b) {
    for (;;) {
        unsigned ca = *a++;
        if (page.IsLead(static_cast<unsigned char>(ca))) ca = *a ? (ca << 8) | *a++ : 0;
        unsigned cb = *b++;
        if (page.IsLead(static_cast<unsigned char>(cb))) cb = *b ? (cb << 8) | *b++ : 0;
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

bool IsCharPointer(const void* p) {
    return (reinterpret_cast<std::uintptr_t>(p) >> 16) != 0;
}

std::atomic<UINT> g_acp{0};

} // namespace

// ---- the ANSI code page -------------------------------------------------------------------------

UINT GetACP() {
    UINT acp = g_acp.load(std::memory_order_acquire);
    if (acp) return acp;
    acp = kDefaultAnsiCodePage;
    std::string text;
    if (QnRegistryReadStoredText(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage",
                                 "ACP", text)) {
        size_t begin = text.find_first_not_of(" \t");
        size_t end = text.find_last_not_of(" \t");
        unsigned value = 0;
        if (begin != std::string::npos) {
            const char* first = text.data() + begin;
            const char* last = text.data() + end + 1;
            auto [ptr, ec] = std::from_chars(first, last, value);
            if (ec == std::errc() && ptr == last && value > CP_THREAD_ACP && FindCodePage(value)) acp = value;
        }
    }
    g_acp.store(acp, std::memory_order_release);
    return acp;
}

void QnResetCodePage() {
    g_acp.store(0, std::memory_order_release);
}

BOOL QnSetAnsiCodePage(UINT codePage) {
    if (codePage <= CP_THREAD_ACP || !FindCodePage(codePage)) return FALSE;
    g_acp.store(codePage, std::memory_order_release);
    return TRUE;
}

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
    size_t n = srcLen == -1 ? std::strlen(src) + 1 : static_cast<size_t>(srcLen);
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
        bool pair = page->IsLead(static_cast<unsigned char>(defaultChar[0])) && defaultChar[1];
        replacement.assign(defaultChar, pair ? 2 : 1);
    }
    std::string out;
    bool used = false;
    if (!FromWide(*page, src, n, replacement, (flags & WC_ERR_INVALID_CHARS) != 0, out, used)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    if (dstLen > 0 && out.size() > static_cast<size_t>(dstLen)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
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
    std::memset(info, 0, sizeof(*info));
    info->DefaultChar[0] = '?';
    info->MaxCharSize = page->kind == CodePage::Kind::Utf8         ? 4
                        : page->kind == CodePage::Kind::DoubleByte ? 2
                                                                   : 1;
    UINT slot = 0;
    for (int b = 0; b < 256 && slot + 2 < MAX_LEADBYTES;) {
        if (!page->IsLead(static_cast<unsigned char>(b))) {
            ++b;
            continue;
        }
        int first = b;
        while (b + 1 < 256 && page->IsLead(static_cast<unsigned char>(b + 1)))
            ++b;
        info->LeadByte[slot++] = static_cast<BYTE>(first);
        info->LeadByte[slot++] = static_cast<BYTE>(b);
        ++b;
    }
    return TRUE;
}

BOOL IsDBCSLeadByteEx(UINT codePage, BYTE test) {
    const CodePage* page = PageOf(codePage);
    if (!page) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return page->IsLead(test) ? TRUE : FALSE;
}

BOOL IsDBCSLeadByte(BYTE test) {
    return IsDBCSLeadByteEx(CP_ACP, test);
}

// ---- letter case and comparison -----------------------------------------------------------------

LPSTR CharLowerA(LPSTR text) {
    const CodePage* page = PageOf(CP_ACP);
    if (!IsCharPointer(text)) {
        // A single character passed in the pointer's low word.
        auto c = static_cast<unsigned char>(reinterpret_cast<std::uintptr_t>(text) & 0xFF);
        return reinterpret_cast<LPSTR>(static_cast<std::uintptr_t>(page ? page->lower[c] : c));
    }
    if (page) MapCase(*page, reinterpret_cast<unsigned char*>(text), std::strlen(text), true);
    return text;
}

DWORD CharLowerBuffA(LPSTR text, DWORD length) {
    if (!text) return 0;
    const CodePage* page = PageOf(CP_ACP);
    if (page) MapCase(*page, reinterpret_cast<unsigned char*>(text), length, true);
    return length;
}

LPSTR CharUpperA(LPSTR text) {
    const CodePage* page = PageOf(CP_ACP);
    if (!IsCharPointer(text)) {
        auto c = static_cast<unsigned char>(reinterpret_cast<std::uintptr_t>(text) & 0xFF);
        return reinterpret_cast<LPSTR>(static_cast<std::uintptr_t>(page ? page->upper[c] : c));
    }
    if (page) MapCase(*page, reinterpret_cast<unsigned char*>(text), std::strlen(text), false);
    return text;
}

int _mbscmp(const unsigned char* a, const unsigned char* b) {
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    const CodePage* page = PageOf(CP_ACP);
    if (!page) return std::strcmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b));
    return CompareUnits(*page, a, b);
}

int _mbsicmp(const unsigned char* a, const unsigned char* b) {
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    const CodePage* page = PageOf(CP_ACP);
    std::string la(reinterpret_cast<const char*>(a), Length(a));
    std::string lb(reinterpret_cast<const char*>(b), Length(b));
    if (page) {
        MapCase(*page, reinterpret_cast<unsigned char*>(la.data()), la.size(), true);
        MapCase(*page, reinterpret_cast<unsigned char*>(lb.data()), lb.size(), true);
        return CompareUnits(*page, reinterpret_cast<const unsigned char*>(la.c_str()),
                            reinterpret_cast<const unsigned char*>(lb.c_str()));
    }
    return std::strcmp(la.c_str(), lb.c_str());
}

// Read again only when the registry changed: sorting asks for every comparison.
LCID GetUserDefaultLCID() {
    static std::mutex mutex;
    static bool filled = false;
    static unsigned long generation = 0;
    static std::string name;
    std::string current;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const unsigned long now = QnRegistryGeneration(HKEY_CURRENT_USER);
        if (!filled || now != generation) {
            std::string read;
            name = QnRegistryReadStoredText(HKEY_CURRENT_USER, "Control Panel\\International", "LocaleName", read)
                       ? read
                       : std::string();
            generation = now;
            filled = true;
        }
        current = name;
    }
    if (current.empty()) {
        const char* lang = std::getenv("LANG");
        current = lang ? lang : "";
    }
    if (current.size() >= 2 && (current[0] == 'p' || current[0] == 'P') && (current[1] == 'l' || current[1] == 'L'))
        return QN_LCID_PL_PL;
    return QN_LCID_EN_US;
}

namespace {

// The collation of the user's locale (Polish or English, as GetUserDefaultLCID says); null when
// the system has no such locale, and then the code page's order stands in.
locale_t UserCollation() {
    const bool polish = PRIMARYLANGID(static_cast<LANGID>(GetUserDefaultLCID() & 0xFFFF)) == LANG_POLISH;
    static locale_t polishLocale = newlocale(LC_COLLATE_MASK | LC_CTYPE_MASK, "pl_PL.UTF-8", nullptr);
    static locale_t englishLocale = newlocale(LC_COLLATE_MASK | LC_CTYPE_MASK, "en_US.UTF-8", nullptr);
    return polish ? polishLocale : englishLocale;
}

// As CompareString with the user's locale compares: by the language's alphabet ("Płeć" between
// "Pełne" and "Pora"), not by the bytes of the code page.
int CompareInUserLocale(LPCSTR a, LPCSTR b, bool ignoreCase) {
    const auto* ua = reinterpret_cast<const unsigned char*>(a);
    const auto* ub = reinterpret_cast<const unsigned char*>(b);
    locale_t loc = a && b ? UserCollation() : nullptr;
    if (!loc) return ignoreCase ? _mbsicmp(ua, ub) : _mbscmp(ua, ub);
    const auto wide = [&](LPCSTR s) {
        std::wstring out;
        for (char16_t c : QnAnsiToWide(s))
            out.push_back(ignoreCase ? static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), loc)) : wchar_t(c));
        return out;
    };
    const int r = wcscoll_l(wide(a).c_str(), wide(b).c_str(), loc);
    if (r != 0) return r < 0 ? -1 : 1;
    // Equal to the collation: the code page's order decides, so that only equal texts give 0.
    const int bytes = ignoreCase ? _mbsicmp(ua, ub) : _mbscmp(ua, ub);
    return bytes < 0 ? -1 : bytes > 0 ? 1 : 0;
}

} // namespace

int lstrcmpiA(LPCSTR a, LPCSTR b) {
    return CompareInUserLocale(a, b, true);
}

int lstrcmpA(LPCSTR a, LPCSTR b) {
    return CompareInUserLocale(a, b, false);
}
