// Windows bodies of platform/win/ModuleFiles.h: the wide calls, so that the path of the add-in's
// folder keeps every letter whatever the ANSI code page.
#include "platform/win/ModuleFiles.h"

#include <windows.h>

QnWideString QnModuleFileNameW(HMODULE module) {
    // Paths may be longer than MAX_PATH: the buffer grows until the name fits.
    QnWideString path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return QnWideString();
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        if (path.size() >= 32768) return QnWideString();
        path.resize(path.size() * 2);
    }
}

QnWideString QnFolderOfPath(QnWideStringView path) {
    const size_t cut = path.find_last_of(L"\\/");
    return cut == QnWideStringView::npos ? QnWideString() : QnWideString(path.substr(0, cut + 1));
}

bool QnIsFileW(QnWideStringView path) {
    if (path.empty()) return false;
    const QnWideString text(path);
    const DWORD attributes = GetFileAttributesW(text.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

HMODULE QnLoadModuleByFullPath(QnWideStringView path) {
    const QnWideString text(path);
    // "C:\...", "\\server\..." and the like; a bare or relative name would be searched for.
    const bool full = text.size() > 2 && ((text[1] == L':' && (text[2] == L'\\' || text[2] == L'/')) ||
                                          (text[0] == L'\\' && text[1] == L'\\'));
    if (!full) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The folder of the module itself is searched for what it imports, never the working folder
    // first (the resource modules import nothing anyway).
    return LoadLibraryExW(text.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}
