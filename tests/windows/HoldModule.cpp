// Holds a module loaded, as a running Outlook holds the add-in: loads the module that the first
// argument names and keeps it until the file that the second argument names exists (or a minute
// has passed). Writes "loaded" on its standard output once the module is in.
//
//   hold-module.exe MODULE STOP_FILE
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 1;
    HMODULE module = LoadLibraryExW(argv[1], nullptr, DONT_RESOLVE_DLL_REFERENCES);
    if (!module) return 2;
    std::printf("loaded\n");
    std::fflush(stdout);
    for (int i = 0; i < 600 && GetFileAttributesW(argv[2]) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(100);
    FreeLibrary(module);
    return 0;
}
