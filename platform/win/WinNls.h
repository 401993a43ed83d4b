// Code pages: the ANSI code page (kept in the registry, default 1250), conversions through
// iconv, and lower-casing and comparison with the code page's rules. On Windows, the system's.
#pragma once

#include <string>
#include <string_view>

#include "platform/win/WinTypes.h"

#if defined(_WIN32)
#include <mbstring.h>
#else

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_UTF8 = 65001;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;
constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x400;

// The ANSI code page: HKLM\SYSTEM\CurrentControlSet\Control\Nls\CodePage, value "ACP"; 1250
// when absent or unreadable. Read once per process unless QnResetCodePage is called.
UINT GetACP();
void QnResetCodePage();
// Makes `codePage` the ANSI code page of this process, whatever the registry holds, until
// QnResetCodePage; FALSE (and no change) for a code page that is not known.
BOOL QnSetAnsiCodePage(UINT codePage);
BOOL IsValidCodePage(UINT codePage);

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar);

constexpr UINT MAX_LEADBYTES = 12;
constexpr UINT MAX_DEFAULTCHAR = 2;
struct CPINFO {
    UINT MaxCharSize; // 1 for single-byte pages, 2 for double-byte ones, 4 for UTF-8
    BYTE DefaultChar[MAX_DEFAULTCHAR];
    BYTE LeadByte[MAX_LEADBYTES]; // ranges of lead bytes as (first, last) pairs, ending in 0, 0
};
using LPCPINFO = CPINFO*;
BOOL GetCPInfo(UINT codePage, LPCPINFO info);
// GetCPInfo's record with the code page's number and its name as the system names it: the
// number, padded, then what the page is in brackets ("1250  (ANSI - Central Europe)"), in the
// user's language (Polish for a Polish user, English otherwise), in the ANSI code page.
struct CPINFOEXA {
    UINT MaxCharSize;
    BYTE DefaultChar[MAX_DEFAULTCHAR];
    BYTE LeadByte[MAX_LEADBYTES];
    WCHAR UnicodeDefaultChar;
    UINT CodePage;
    CHAR CodePageName[MAX_PATH];
};
using LPCPINFOEXA = CPINFOEXA*;
BOOL GetCPInfoExA(UINT codePage, DWORD flags, LPCPINFOEXA info);

BOOL IsDBCSLeadByteEx(UINT codePage, BYTE test);
BOOL IsDBCSLeadByte(BYTE test);

// In place, by the rules of the ANSI code page; returns its argument.
LPSTR CharLowerA(LPSTR text);
DWORD CharLowerBuffA(LPSTR text, DWORD length);
LPSTR CharUpperA(LPSTR text);
// Case-blind comparison (<0, 0, >0) of two ANSI texts.
int lstrcmpiA(LPCSTR a, LPCSTR b);
// Compares two texts (counts of bytes, -1 for zero-terminated) by the collation of `locale`
// (Polish for a Polish LCID, English otherwise; LOCALE_USER_DEFAULT is GetUserDefaultLCID's),
// as lstrcmpiA and lstrcmpA do with NORM_IGNORECASE and without. CSTR_LESS_THAN, CSTR_EQUAL or
// CSTR_GREATER_THAN; 0 with ERROR_INVALID_PARAMETER for a null text. A caller comparing many
// texts takes the locale once and passes it: the user's is looked up in the registry.
constexpr DWORD NORM_IGNORECASE = 0x1;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr LCID LOCALE_INVARIANT = 0x007F;
constexpr int CSTR_LESS_THAN = 1;
constexpr int CSTR_EQUAL = 2;
constexpr int CSTR_GREATER_THAN = 3;
int CompareStringA(LCID locale, DWORD flags, LPCSTR a, int aLength, LPCSTR b, int bLength);
int lstrcmpA(LPCSTR a, LPCSTR b);
// Multibyte comparison of the ANSI code page: byte values compared unsigned, a lead byte and its
// trail byte as one unit; a shorter text sorts before its extensions.
int _mbscmp(const unsigned char* a, const unsigned char* b);
int _mbsicmp(const unsigned char* a, const unsigned char* b);

// The user's locale, as HKCU "Control Panel\International" "LocaleName" names it, else as the
// environment's LANG does: QN_LCID_PL_PL for a name that starts with "pl", QN_LCID_EN_US otherwise.
LCID GetUserDefaultLCID();
#endif // _WIN32

// How many characters conversions from UTF-16 in this process have replaced by the default
// character because the target code page has none for them (a count that only grows). Here
// every conversion counts; on Windows, those of QnWideToAnsi (what Outlook's own MAPI converts
// before the add-in sees it cannot be counted there).
unsigned long long QnUnmappedCharacterCount();
// While one lives, conversions on this thread are not counted: for a conversion made only to
// measure a text that is converted again when it is handed out.
class QnUncountedConversions {
public:
    QnUncountedConversions();
    ~QnUncountedConversions();
    QnUncountedConversions(const QnUncountedConversions&) = delete;
    QnUncountedConversions& operator=(const QnUncountedConversions&) = delete;
};

// Conveniences over the calls above.
QnWideString QnAnsiToWide(std::string_view ansi, UINT codePage = CP_ACP);
std::string QnWideToAnsi(QnWideStringView wide, UINT codePage = CP_ACP, bool* usedDefault = nullptr);
std::string QnAnsiToUtf8(std::string_view ansi, UINT codePage = CP_ACP);
std::string QnUtf8ToAnsi(std::string_view utf8, UINT codePage = CP_ACP);
QnWideString QnUtf8ToWide(std::string_view utf8);
std::string QnWideToUtf8(QnWideStringView wide);
std::string QnLowerAnsi(std::string_view ansi);

// The two locales the stand-ins know.
constexpr LCID QN_LCID_EN_US = 0x0409;
constexpr LCID QN_LCID_PL_PL = 0x0415;
