// Files, directories, the thread's last error and modules, in the shape of the Win32 calls.
// Paths are 8-bit text in the ANSI code page; "\" and "/" are both separators.
#pragma once

#include <string>

#include "platform/win/WinError.h"
#include "platform/win/WinTypes.h"

#if defined(_WIN32)
#include <windows.h>
#else

// ---- last error -------------------------------------------------------------------------------
DWORD GetLastError();
void SetLastError(DWORD code);
// Maps a POSIX errno to the Windows error code; `pathFault` picks ERROR_PATH_NOT_FOUND over
// ERROR_FILE_NOT_FOUND for ENOENT when a folder along the path is missing.
DWORD QnWin32ErrorFromErrno(int err, bool pathFault = false);

// ---- files -----------------------------------------------------------------------------------
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD GENERIC_EXECUTE = 0x20000000u;
constexpr DWORD GENERIC_ALL = 0x10000000u;

constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

// Whether Windows would take `path` (ANSI) as a file name: ERROR_SUCCESS, or ERROR_INVALID_NAME for
// a control character or one of < > " | ? * anywhere, a ':' other than a drive's, or a name made of
// blanks alone (Windows drops a name's trailing blanks, which leaves nothing). CreateFileA,
// DeleteFileA, MoveFileExA and CreateDirectoryA refuse such paths; '?' is what a text conversion
// leaves of a character that the ANSI code page lacks, so a name typed in another script is
// refused rather than written under a name of question marks.
DWORD QnCheckWindowsPath(LPCSTR path);

// Share modes hold between all handles, as on Windows: an open that the handles held (by this
// process or another that uses these calls) do not share, or that does not share what they hold,
// fails with ERROR_SHARING_VIOLATION and leaves the file untouched; DeleteFileA and MoveFileExA
// fail the same way on a file held without FILE_SHARE_DELETE. Links to one file are one file.
// A handle reads and writes only as its access allows (ERROR_ACCESS_DENIED otherwise).
HANDLE CreateFileA(LPCSTR fileName, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
// CreateFileA for a path as the kernel sees it (UTF-8, "/"), for callers that hold one.
HANDLE QnCreateFileNative(const std::string& nativePath, DWORD access, DWORD shareMode, DWORD disposition);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, void* overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, void* overlapped);
BOOL FlushFileBuffers(HANDLE file);
BOOL CloseHandle(HANDLE handle);
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method);
BOOL SetEndOfFile(HANDLE file);
BOOL DeleteFileA(LPCSTR fileName);
BOOL MoveFileExA(LPCSTR existing, LPCSTR newName, DWORD flags);
DWORD GetFileAttributesA(LPCSTR fileName);
BOOL SetFileAttributesA(LPCSTR fileName, DWORD attributes);
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security);
BOOL RemoveDirectoryA(LPCSTR path);
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA*;

// The pattern's last part may hold "*" and "?" ("*.*" matches every name, as on Windows, and
// the listing includes "." and "..").
HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);
BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data);
BOOL FindClose(HANDLE find);

// ---- processes ----------------------------------------------------------------------------
DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();

// ---- modules ---------------------------------------------------------------------------------
HMODULE LoadLibraryA(LPCSTR fileName);
BOOL FreeLibrary(HMODULE module);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
HMODULE GetModuleHandleA(LPCSTR name);
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);

// ---- activation contexts ------------------------------------------------------------------------
// One context here, the process's: every module's windows have the same controls, so a context
// made from a module's manifest is a handle that activates nothing.
constexpr DWORD ACTCTX_FLAG_RESOURCE_NAME_VALID = 0x008;
constexpr DWORD ACTCTX_FLAG_HMODULE_VALID = 0x080;
struct ACTCTXA {
    ULONG cbSize = sizeof(ACTCTXA);
    DWORD dwFlags = 0;
    LPCSTR lpSource = nullptr;
    USHORT wProcessorArchitecture = 0;
    WORD wLangId = 0;
    LPCSTR lpAssemblyDirectory = nullptr;
    LPCSTR lpResourceName = nullptr;
    LPCSTR lpApplicationName = nullptr;
    HMODULE hModule = nullptr;
};
HANDLE CreateActCtxA(const ACTCTXA* context);
void ReleaseActCtx(HANDLE context);
BOOL ActivateActCtx(HANDLE context, ULONG_PTR* cookie);
BOOL DeactivateActCtx(DWORD flags, ULONG_PTR cookie);
#endif // _WIN32

// The module that holds the given address (the main program for nullptr).
HMODULE QnModuleFromAddress(const void* address);

// The path as the kernel sees it, in UTF-8: here every "\" becomes "/"; on Windows the path is
// the same.
std::string QnNativePath(LPCSTR path);

// What a path names, for a writer that replaces a file by renaming a new one over it: nothing
// yet, a regular file, a folder, or something else (a device such as NUL or /dev/full, a pipe),
// which can only be written in place. Unknown when the path cannot be looked at (the error is
// the thread's last error).
enum class QnFileKind { Absent, Regular, Folder, Other, Unknown };
QnFileKind QnFileKindOf(LPCSTR path);

// Whether a process of that id is running (or may be: one of another user that cannot be looked
// at counts as running).
bool QnProcessRunning(DWORD processId);

// Whether two paths name one existing file, however they are spelt (relative, through links, in
// another case where the file system ignores it): the same volume and file number.
bool QnSameFile(LPCSTR first, LPCSTR second);
