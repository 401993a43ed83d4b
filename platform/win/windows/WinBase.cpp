// Windows bodies of the module helpers declared in platform/win/WinBase.h.
#include "platform/win/WinBase.h"

#include "platform/win/WinNls.h"

HMODULE QnModuleFromAddress(const void* address) {
    if (!address) return GetModuleHandleA(nullptr);
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module))
        return nullptr;
    return module;
}

std::string QnNativePath(LPCSTR path) {
    return path ? QnAnsiToUtf8(path) : std::string();
}

namespace {

// A handle that only looks at the file: no access asked, every sharing allowed, so a file that
// another program holds open is still looked at and a pipe is not waited on.
HANDLE LookAt(LPCSTR path) {
    return CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

} // namespace

QnFileKind QnFileKindOf(LPCSTR path) {
    if (!path || !*path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return QnFileKind::Unknown;
    }
    HANDLE file = LookAt(path);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? QnFileKind::Absent
                                                                              : QnFileKind::Unknown;
    }
    QnFileKind kind = QnFileKind::Other;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file) == FILE_TYPE_DISK) {
        if (!GetFileInformationByHandle(file, &info))
            kind = QnFileKind::Unknown;
        else
            kind =
                (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? QnFileKind::Folder : QnFileKind::Regular;
    }
    CloseHandle(file);
    return kind;
}

bool QnSameFile(LPCSTR first, LPCSTR second) {
    HANDLE a = LookAt(first);
    if (a == INVALID_HANDLE_VALUE) return false;
    HANDLE b = LookAt(second);
    bool same = false;
    if (b != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION one{}, two{};
        same = GetFileType(a) == FILE_TYPE_DISK && GetFileType(b) == FILE_TYPE_DISK &&
               GetFileInformationByHandle(a, &one) && GetFileInformationByHandle(b, &two) &&
               one.dwVolumeSerialNumber == two.dwVolumeSerialNumber &&
               one.nFileIndexHigh == two.nFileIndexHigh && one.nFileIndexLow == two.nFileIndexLow;
        CloseHandle(b);
    }
    CloseHandle(a);
    return same;
}

bool QnProcessRunning(DWORD processId) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}
