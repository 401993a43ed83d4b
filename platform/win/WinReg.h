// The registry: hives HKCU, HKLM and HKCR kept as ".reg" text files ("Windows Registry Editor
// Version 5.00"), each rewritten atomically after every change (or once for all the changes of a
// QnRegistryBatch).
//   HKCU: $XDG_CONFIG_HOME/qnplatform/user.reg (else ~/.config/qnplatform/user.reg)
//   HKLM, HKCR: $QNPLATFORM_ROOT/machine.reg and classes.reg (else ~/.local/share/qnplatform/)
// Every location can be set by the caller; a hive can be made read-only (writes then fail with
// ERROR_ACCESS_DENIED, as for a user without administrator rights), by the caller or for a whole
// process by the environment variable QNPLATFORM_READONLY ("HKLM", "HKLM,HKCR", ...). A hive
// whose file is read-only, or exists but cannot be read, refuses writes in the same way, and its
// file is never replaced. Writers of one hive in several processes take turns through an advisory
// lock on "<hive file>.lock", so that each writes its change over the other's.
#pragma once

#include <string>

#include "platform/win/WinTypes.h"

#if defined(_WIN32)
#include <windows.h>
#else

using LSTATUS = LONG;
using REGSAM = DWORD;
using PHKEY = HKEY*;

HKEY QnPredefinedKey(std::uintptr_t id);
#define HKEY_CLASSES_ROOT (QnPredefinedKey(0x80000000u))
#define HKEY_CURRENT_USER (QnPredefinedKey(0x80000001u))
#define HKEY_LOCAL_MACHINE (QnPredefinedKey(0x80000002u))

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options,
                        REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition);
LSTATUS RegCloseKey(HKEY key);
// REG_SZ texts are handed out in the ANSI code page with their terminating zero counted.
LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD size);
LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
// The same with a wide name, and string data as UTF-16 (a missing terminator is added).
LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName);
// Deletes a key without subkeys.
LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey);
// Deletes a key with all it holds.
LSTATUS RegDeleteTreeA(HKEY key, LPCSTR subKey);
LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPSTR className,
                      LPDWORD classSize, FILETIME* lastWrite);
LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD valueNameSize, LPDWORD reserved,
                      LPDWORD type, LPBYTE data, LPDWORD dataSize);

// Where a hive lives; setting a location drops what was loaded, so the next call reads it anew.
// An empty path restores the default location.
void QnRegistrySetHiveFile(HKEY hive, const std::string& path);
std::string QnRegistryHiveFile(HKEY hive);
void QnRegistrySetReadOnly(HKEY hive, bool readOnly);
// Drops every loaded hive (tests; a process that changed the environment). Locations set by the
// caller and read-only marks stay.
void QnRegistryReset();
// Why the hive refuses every change in this process, naming its file: it exists but could not be
// read whole (a folder in its place, a read error). Empty when it loaded.
std::string QnRegistryHiveFault(HKEY hive);
// The same in parts, for a caller that tells it in its own words: the error number that reading
// the file gave (0 when the hive loaded), the hive's short name ("HKCU") and its file.
int QnRegistryHiveFaultOf(HKEY hive, std::string& name, std::string& path);
// A number that changes whenever the hive's content may have changed (a write here, or the file
// written by another process): callers that keep values read from the registry compare it.
unsigned long QnRegistryGeneration(HKEY hive);
// A string value (REG_SZ or REG_EXPAND_SZ) as stored, in UTF-8, without any code-page
// conversion: the code-page layer reads its own setting through this. False when the key or
// value is missing or holds another type.
bool QnRegistryReadStoredText(HKEY hive, const std::string& subKey, const std::string& valueName,
                              std::string& utf8);
#endif // _WIN32

// The changes of one hive made while a batch is open on the thread are written together, in one
// write of the hive's file, when the outermost batch ends: a registration of many keys costs one
// write, not one per key. The batch holds the process's registry lock and the hive's writers'
// lock (another process's writers wait for its end); each write stays whole (a crash leaves the
// file as it was before the batch). A batch whose changes leave the hive as it found it writes
// nothing. (On Windows the system's registry keeps each change itself: a batch there only
// marks the span and Commit succeeds.) Calls inside it succeed as before; Commit tells whether the write
// succeeded (when it failed, the changes are dropped and the hive reads its file again). Batches nest.
class QnRegistryBatch {
public:
    explicit QnRegistryBatch(HKEY hive);
    ~QnRegistryBatch();
    QnRegistryBatch(const QnRegistryBatch&) = delete;
    QnRegistryBatch& operator=(const QnRegistryBatch&) = delete;
    // Ends the batch; ERROR_SUCCESS, or the error of the write. Only the outermost batch writes.
    LSTATUS Commit();

private:
    int index_;
};
