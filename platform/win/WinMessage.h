// System message texts and the message box.
#pragma once

#include <functional>
#include <string>

#include "platform/win/WinResource.h"
#include "platform/win/WinTypes.h"

#if defined(_WIN32)
#include <windows.h>
#else

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x200;
constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x400;
constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x800;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;
constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0xFF;

// FROM_SYSTEM with IGNORE_INSERTS: the system's text for `messageId` (a system error code, or a
// result code; result codes of FACILITY_WIN32 take the text of their error code), ending in
// "\r\n". Returns the number of characters written (0 when the system has no text; last error
// ERROR_MR_MID_NOT_FOUND 317). With ALLOCATE_BUFFER, `buffer` receives a pointer to a LocalAlloc
// buffer that LocalFree releases.
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                     void* arguments);
void* LocalFree(void* memory);
// The thread's user-interface language, which system texts follow (English, 0x0409, until set;
// 0 sets it back).
LANGID GetThreadUILanguage();
LANGID SetThreadUILanguage(LANGID language);

// Message-box styles and results.
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONASTERISK = 0x40;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_APPLMODAL = 0x0;
constexpr UINT MB_SYSTEMMODAL = 0x1000;
constexpr UINT MB_TASKMODAL = 0x2000;
constexpr UINT MB_SETFOREGROUND = 0x10000;
constexpr UINT MB_TOPMOST = 0x40000;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// The one seam through which every message box passes. Texts are ANSI. Without a handler the
// box is written to standard error (converted to the terminal's encoding) and answers IDOK, or
// IDCANCEL/IDNO where the style has no OK button.
using QnMessageBoxHandler =
    std::function<int(HWND owner, const std::string& text, const std::string& caption, UINT style)>;
// Installs a handler (an empty one restores the default); returns the previous one.
QnMessageBoxHandler QnSetMessageBoxHandler(QnMessageBoxHandler handler);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style);
// What a box does without a handler: the text on standard error, the style's default answer.
int QnDefaultMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT style);
// The wide box passes the same seam, its texts in the ANSI code page ("?" for what it lacks); while
// it does, QnMessageBoxWideText gives a handler its whole texts, which a handler that can show
// every character shows (the framework's box does). Without a handler the whole texts go to
// standard error.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style);
struct QnWideBoxText {
    QnWideString text;
    QnWideString caption;
};
// The texts of the MessageBoxW box that this thread is showing; null outside one.
const QnWideBoxText* QnMessageBoxWideText();
// What a wide box does without a handler: its whole texts on standard error (UTF-8), the style's
// default answer.
int QnDefaultWideMessageBox(const QnWideBoxText& box, UINT style);
#endif // _WIN32

// The same text as a string; empty when the system has none.
std::string QnSystemMessageText(DWORD messageId);
// The text in a language: a Polish one (primary language 0x15) where the system has it in Polish,
// else the English one; a neutral language (0, or 0x0400 for the user's default) stands for the
// thread's user-interface language. (On Linux, FormatMessageA passes its language here.)
std::string QnSystemMessageText(DWORD messageId, DWORD languageId);
