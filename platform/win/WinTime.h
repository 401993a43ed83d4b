// FILETIME and SYSTEMTIME conversions.
#pragma once

#include "platform/win/WinTypes.h"

#if !defined(_WIN32)
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime);
void GetSystemTimeAsFileTime(FILETIME* fileTime);
#endif

// 100-nanosecond ticks since 1601-01-01 UTC and back.
inline ULONGLONG QnFileTimeToTicks(const FILETIME& ft) {
    return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
inline FILETIME QnTicksToFileTime(ULONGLONG ticks) {
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}
// Seconds between 1601-01-01 and 1970-01-01.
constexpr LONGLONG QN_EPOCH_DIFFERENCE_SECONDS = 11644473600LL;
