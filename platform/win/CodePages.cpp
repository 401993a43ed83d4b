// Code pages. Every code page except UTF-8 is turned once into tables built by asking iconv about
// each byte (and each lead/trail pair in double-byte pages); conversions, lead-byte tests and
// letter case then work on the tables alone.
#include "platform/win/NlsInternal.h"

#include <cerrno>
#include <iconv.h>
#include <locale.h>
#include <map>
#include <memory>
#include <mutex>
#include <wctype.h>

namespace {

using namespace qnnls;

constexpr UINT CP_MACCP = 2;

locale_t Utf8Locale() {
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (!l) l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(nullptr));
        return l;
    }();
    return loc;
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
    // The way back by unit, for conversions that look up every character of a text.
    page->back.assign(65536, 0);
    for (auto& [u, seq] : page->fromWide)
        page->back[u] = seq;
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

} // namespace

namespace qnnls {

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

} // namespace qnnls
