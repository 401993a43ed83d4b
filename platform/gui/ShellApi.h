// The shell's opening of files and addresses, and the starting of command lines.
#pragma once

#include "platform/gui/WinUser.h"

#if defined(_WIN32)
#include <shellapi.h>
#else

// Opens `file` with the verb ("open", or nullptr) through the desktop's handler of its kind. The
// result is greater than 32 on success, else one of the shell's codes (2 no such file, 5 access
// denied, 8 out of memory, 31 no application associated, ...).
HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int show);
// Starts a command line; greater than 31 on success, else 2 (not found) and the like.
UINT WinExec(LPCSTR commandLine, UINT show);

#endif // _WIN32
