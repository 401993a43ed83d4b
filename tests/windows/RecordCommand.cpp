// Stands in for a program that this Wine cannot run (the 32-bit regsvr32 of a 64-bit-only Wine):
// appends the command line it was started with, in UTF-8, as one line to the file named as its
// own file with ".log" after it, and ends with status 0.
#include <windows.h>

#include <string>

int wmain() {
    wchar_t self[MAX_PATH * 2] = {};
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH * 2);
    if (length == 0 || length >= MAX_PATH * 2) return 1;
    const std::wstring log = std::wstring(self) + L".log";
    const wchar_t* command = GetCommandLineW();
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, command, -1, nullptr, 0, nullptr, nullptr);
    std::string line(bytes > 0 ? bytes - 1 : 0, '\0');
    if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, command, -1, line.data(), bytes, nullptr, nullptr);
    line += "\n";
    HANDLE file = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == line.size() ? 0 : 1;
}
