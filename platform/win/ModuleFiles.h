// A module's own file and the modules it loads from its own folder, as wide text: a folder whose
// name has letters outside the ANSI code page keeps them (the "A" calls would turn them into
// others or into "?").
#pragma once

#include "platform/win/WinTypes.h"

// The full path of the module's file (the main program's for nullptr); empty when it has none.
QnWideString QnModuleFileNameW(HMODULE module);

// The folder of a path with its final separator; empty when the path names no folder.
QnWideString QnFolderOfPath(QnWideStringView path);

// Whether `path` names a regular file.
bool QnIsFileW(QnWideStringView path);

// Loads the module that the full path names, and no other: a name without a folder is refused
// (nullptr, ERROR_INVALID_PARAMETER) instead of being looked for along the search path, where a
// module planted in the working folder would be found. Freed with FreeLibrary.
HMODULE QnLoadModuleByFullPath(QnWideStringView path);
