// Text conversions between the ANSI code page, UTF-8 and UTF-16, over the system's own calls
// (MultiByteToWideChar, WideCharToMultiByte, CharLowerBuffA). Built for both targets.
#include <atomic>
#include <climits>

#include "platform/win/WinNls.h"

namespace {

#if defined(_WIN32)
std::atomic<unsigned long long> g_unmapped{0};
thread_local int g_uncounted = 0; // depth of QnUncountedConversions on this thread
#endif

UINT Resolve(UINT codePage) {
    return codePage == CP_ACP ? GetACP() : codePage;
}

int Clamp(size_t n) {
    return n > size_t(INT_MAX) ? INT_MAX : int(n);
}

} // namespace

QnWideString QnAnsiToWide(std::string_view ansi, UINT codePage) {
    // A byte never gives more than one UTF-16 unit: one call into a buffer of that size.
    QnWideString out(ansi.size(), WCHAR(0));
    if (ansi.empty()) return out;
    const int n =
        MultiByteToWideChar(codePage, 0, ansi.data(), Clamp(ansi.size()), out.data(), Clamp(out.size()));
    out.resize(n > 0 ? size_t(n) : 0);
    return out;
}

std::string QnWideToAnsi(QnWideStringView wide, UINT codePage, bool* usedDefault) {
    std::string out;
    if (usedDefault) *usedDefault = false;
    if (wide.empty()) return out;
    // UTF-8 has a form for every character: the system takes no default character for it.
    const bool utf8 = Resolve(codePage) == CP_UTF8;
    BOOL used = FALSE;
    // One call with room for the longest result (three bytes for a UTF-16 unit in UTF-8, two in a
    // double-byte code page), so that a character without a form is met once.
    out.resize(wide.size() * 3);
    const int n = WideCharToMultiByte(codePage, 0, wide.data(), Clamp(wide.size()), out.data(),
                                      Clamp(out.size()), utf8 ? nullptr : "?", utf8 ? nullptr : &used);
    out.resize(n > 0 ? size_t(n) : 0);
    if (usedDefault) *usedDefault = used != FALSE;
#if defined(_WIN32)
    // The system counts nothing: each "?" that no "?" of the text gave is one such character.
    if (used && !g_uncounted) {
        long long extra = 0;
        for (char c : out)
            extra += c == '?';
        for (WCHAR c : wide)
            extra -= c == WCHAR('?');
        if (extra > 0) g_unmapped += static_cast<unsigned long long>(extra);
    }
#endif
    return out;
}

#if defined(_WIN32)
unsigned long long QnUnmappedCharacterCount() {
    return g_unmapped;
}
QnUncountedConversions::QnUncountedConversions() {
    ++g_uncounted;
}
QnUncountedConversions::~QnUncountedConversions() {
    --g_uncounted;
}
#endif

std::string QnAnsiToUtf8(std::string_view ansi, UINT codePage) {
    if (Resolve(codePage) == CP_UTF8) return std::string(ansi);
    return QnWideToUtf8(QnAnsiToWide(ansi, codePage));
}

std::string QnUtf8ToAnsi(std::string_view utf8, UINT codePage) {
    if (Resolve(codePage) == CP_UTF8) return std::string(utf8);
    return QnWideToAnsi(QnUtf8ToWide(utf8), codePage);
}

QnWideString QnUtf8ToWide(std::string_view utf8) {
    return QnAnsiToWide(utf8, CP_UTF8);
}

std::string QnWideToUtf8(QnWideStringView wide) {
    return QnWideToAnsi(wide, CP_UTF8);
}

std::string QnLowerAnsi(std::string_view ansi) {
    std::string out(ansi);
    if (!out.empty()) CharLowerBuffA(out.data(), DWORD(out.size()));
    return out;
}
