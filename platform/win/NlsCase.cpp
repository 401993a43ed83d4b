// Letter case and comparison of ANSI text: by the tables of the ANSI code page, and in the
// user's locale for lstrcmp.
#include "platform/win/NlsInternal.h"

#include <cstring>
#include <cwchar>
#include <cwctype>
#include <locale.h>
#include <wctype.h>

#include "platform/win/Utf8.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinResource.h"

namespace {

using namespace qnnls;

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

} // namespace

using namespace qnnls;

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

namespace {

// The collation of a locale (Polish or English); null when the system has no such locale, and
// then the code page's order stands in.
locale_t Collation(LCID lcid) {
    const bool polish = PRIMARYLANGID(static_cast<LANGID>(lcid & 0xFFFF)) == LANG_POLISH;
    static locale_t polishLocale = newlocale(LC_COLLATE_MASK | LC_CTYPE_MASK, "pl_PL.UTF-8", nullptr);
    static locale_t englishLocale = newlocale(LC_COLLATE_MASK | LC_CTYPE_MASK, "en_US.UTF-8", nullptr);
    return polish ? polishLocale : englishLocale;
}

// As CompareString with the locale compares: by the language's alphabet ("Płeć" between "Pełne"
// and "Pora"), not by the bytes of the code page.
int CompareInLocale(LCID lcid, LPCSTR a, LPCSTR b, bool ignoreCase) {
    const auto* ua = reinterpret_cast<const unsigned char*>(a);
    const auto* ub = reinterpret_cast<const unsigned char*>(b);
    locale_t loc = a && b ? Collation(lcid) : nullptr;
    if (!loc) return ignoreCase ? _mbsicmp(ua, ub) : _mbscmp(ua, ub);
    const auto wide = [&](LPCSTR s) {
        std::wstring out;
        for (char16_t c : QnAnsiToWide(s))
            out.push_back(ignoreCase ? static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), loc))
                                     : wchar_t(c));
        return out;
    };
    const int r = wcscoll_l(wide(a).c_str(), wide(b).c_str(), loc);
    if (r != 0) return r < 0 ? -1 : 1;
    // Equal to the collation: the code page's order decides, so that only equal texts give 0.
    const int bytes = ignoreCase ? _mbsicmp(ua, ub) : _mbscmp(ua, ub);
    return bytes < 0 ? -1 : bytes > 0 ? 1 : 0;
}

int CompareInUserLocale(LPCSTR a, LPCSTR b, bool ignoreCase) {
    return CompareInLocale(a && b ? GetUserDefaultLCID() : 0, a, b, ignoreCase);
}

} // namespace

int CompareStringA(LCID locale, DWORD flags, LPCSTR a, int aLength, LPCSTR b, int bLength) {
    if (!a || !b) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (locale == LOCALE_USER_DEFAULT || locale == 0) locale = GetUserDefaultLCID();
    const std::string ta = aLength < 0 ? std::string(a) : std::string(a, static_cast<size_t>(aLength));
    const std::string tb = bLength < 0 ? std::string(b) : std::string(b, static_cast<size_t>(bLength));
    const int r = CompareInLocale(locale, ta.c_str(), tb.c_str(), (flags & NORM_IGNORECASE) != 0);
    return r < 0 ? CSTR_LESS_THAN : r > 0 ? CSTR_GREATER_THAN : CSTR_EQUAL;
}

int lstrcmpiA(LPCSTR a, LPCSTR b) {
    return CompareInUserLocale(a, b, true);
}

int lstrcmpA(LPCSTR a, LPCSTR b) {
    return CompareInUserLocale(a, b, false);
}
