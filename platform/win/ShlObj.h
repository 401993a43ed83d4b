// Shell folders.
#pragma once

#include "platform/win/WinTypes.h"

#if defined(_WIN32)
#include <shlobj.h>
#else

constexpr int CSIDL_APPDATA = 0x001A;
constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_FLAG_CREATE = 0x8000;
constexpr DWORD SHGFP_TYPE_CURRENT = 0;
constexpr DWORD SHGFP_TYPE_DEFAULT = 1;

// CSIDL_APPDATA is $XDG_CONFIG_HOME, else ~/.config (created with CSIDL_FLAG_CREATE);
// CSIDL_LOCAL_APPDATA is $XDG_DATA_HOME, else ~/.local/share; CSIDL_PERSONAL is the home folder.
// `path` receives at most MAX_PATH bytes of ANSI text.
HRESULT SHGetFolderPathA(HWND owner, int csidl, HANDLE token, DWORD flags, LPSTR path);
#endif // _WIN32
