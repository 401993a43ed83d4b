// The common file dialogs: the name of a file to open or to save, asked of the user.
#pragma once

#include "platform/gui/WinUser.h"

#if defined(_WIN32)
#include <commdlg.h>
#else

constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_EXPLORER = 0x00080000;
constexpr DWORD OFN_ENABLESIZING = 0x00800000;

struct OPENFILENAMEA {
    DWORD lStructSize = sizeof(OPENFILENAMEA);
    HWND hwndOwner = nullptr;
    HINSTANCE hInstance = nullptr;
    LPCSTR lpstrFilter = nullptr; // pairs of name and pattern, each ending in NUL, the list in two
    LPSTR lpstrCustomFilter = nullptr;
    DWORD nMaxCustFilter = 0;
    DWORD nFilterIndex = 0;
    LPSTR lpstrFile = nullptr; // the initial name in, the chosen path out
    DWORD nMaxFile = 0;
    LPSTR lpstrFileTitle = nullptr;
    DWORD nMaxFileTitle = 0;
    LPCSTR lpstrInitialDir = nullptr;
    LPCSTR lpstrTitle = nullptr;
    DWORD Flags = 0;
    WORD nFileOffset = 0;
    WORD nFileExtension = 0;
    LPCSTR lpstrDefExt = nullptr;
    LPARAM lCustData = 0;
    void* lpfnHook = nullptr;
    LPCSTR lpTemplateName = nullptr;
    void* pvReserved = nullptr;
    DWORD dwReserved = 0;
    DWORD FlagsEx = 0;
};
using LPOPENFILENAMEA = OPENFILENAMEA*;
constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

// The name is checked as Windows checks a typed one, whether a person or the automation queue
// gives it: the default extension goes on a name without one, then an invalid name, one outside
// the ANSI code page, a missing folder, a missing file to open (OFN_FILEMUSTEXIST) are refused
// with a message, and a file to be replaced (OFN_OVERWRITEPROMPT) is asked about (MB_YESNO);
// after a refusal the dialog asks again. The dialog opens in the folder of the initial name,
// else lpstrInitialDir, else the folder last chosen, else the user's home. FALSE when cancelled
// (CommDlgExtendedError 0) or when the path does not fit lpstrFile (FNERR_BUFFERTOOSMALL).
BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn);
BOOL GetSaveFileNameA(LPOPENFILENAMEA ofn);
DWORD CommDlgExtendedError();

#endif // _WIN32
