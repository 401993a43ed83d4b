// Time zones: the zone record of the machine and UTC to local time conversion.
//
// The machine's zone comes from the tz database as the C library sees it: the environment's
// `TZ` (a zone name such as "Europe/Warsaw", a file path, optionally after ':', or a POSIX rule
// such as "CET-1CEST,M3.5.0,M10.5.0/3"), else /etc/localtime. Its annual rule (the POSIX footer of
// a TZif file, or the POSIX value itself) maps onto the record: the POSIX offset is the bias
// (minutes, UTC minus local), the daylight offset gives the daylight bias, and each
// "Mm.w.d/time" rule becomes a rule date (month, week 1-5, weekday, hour).
#pragma once

#include <string>

#include "platform/win/WinTypes.h"

#if defined(_WIN32)
#include <windows.h>
#else

struct TIME_ZONE_INFORMATION {
    LONG Bias;
    WCHAR StandardName[32];
    SYSTEMTIME StandardDate;
    LONG StandardBias;
    WCHAR DaylightName[32];
    SYSTEMTIME DaylightDate;
    LONG DaylightBias;
};
using LPTIME_ZONE_INFORMATION = TIME_ZONE_INFORMATION*;

constexpr DWORD TIME_ZONE_ID_UNKNOWN = 0;
constexpr DWORD TIME_ZONE_ID_STANDARD = 1;
constexpr DWORD TIME_ZONE_ID_DAYLIGHT = 2;
constexpr DWORD TIME_ZONE_ID_INVALID = 0xFFFFFFFFu;

// Fills the record of the machine's zone. TIME_ZONE_ID_UNKNOWN for a zone without daylight
// saving, else STANDARD or DAYLIGHT by the rule in force now; TIME_ZONE_ID_INVALID (last error
// ERROR_INVALID_PARAMETER) for a null record.
DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* zone);

// UTC to local time. With a null zone, the machine's zone with its real history of transitions;
// with a record, the record's annual rule (rule dates in local time: the daylight start in
// standard time, the standard start in daylight time). Milliseconds are carried over.
// FALSE with ERROR_INVALID_PARAMETER for null pointers, fields out of range, a year outside
// 1601..30827 (before or after the conversion) or a damaged rule in the record.
BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* utc,
                                     SYSTEMTIME* local);

// Fuzzing and tests: reads `text` as a POSIX TZ rule, or (with `tzif`) as the bytes of a TZif
// file, into a zone record; false when it is none.
bool QnTimeZoneParseForTest(const std::string& text, bool tzif, TIME_ZONE_INFORMATION& zone);

// Tests: makes the conversion with the machine's zone (null zone) fail with ERROR_GEN_FAILURE,
// as it can on Windows, so that callers' own fallbacks can be reached.
void QnTimeZoneSetSystemConversionFailure(bool fail);
#endif // _WIN32

// Whether the environment's TZ is set to a value that names no zone (neither a file of the
// database nor a POSIX rule: "Europe", a folder of the database); the machine's zone is then UTC,
// as the C library takes it. `value` receives TZ as set, for a warning that names it. On Windows
// the system's zone comes from its own settings, never from TZ: always false.
bool QnTimeZoneNamesNoZone(std::string& value);
