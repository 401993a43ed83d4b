// OLE Automation dates and currency, and their text in the user's regional formats.
//
// An OLE date (DATE) counts days since 1899-12-30; its fraction is the time of day, and for
// values below zero the fraction still counts forward from the start of the day (-1.25 is
// 1899-12-29 06:00). Valid dates run from 1 January 100 to 31 December 9999.
//
// Regional formats are the user's, as Windows keeps them in HKCU "Control Panel\International":
// "sShortDate", "sTimeFormat", "sDecimal", "s1159", "s2359" and "LocaleName". A value that is
// absent takes the default of the user's locale: "LocaleName" when set, else the environment's
// LANG (pl-PL when it starts with "pl", en-US otherwise).
#pragma once

#include <string>
#include <string_view>

#include "platform/com/Bstr.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinTypes.h"

#if defined(_WIN32)
#include <oleauto.h>
#else
using DATE = double;

constexpr ULONG VAR_TIMEVALUEONLY = 0x1;
constexpr ULONG VAR_DATEVALUEONLY = 0x2;

// LOCALE_USER_DEFAULT, LOCALE_SYSTEM_DEFAULT and LOCALE_INVARIANT come with the code pages.
constexpr ULONG LOCALE_NOUSEROVERRIDE = 0x80000000u;
#endif // _WIN32

#if !defined(_WIN32)
// A broken-down time (year 100..9999, fields in range; weekday and milliseconds ignored) as an
// OLE date. FALSE for anything out of range.
INT SystemTimeToVariantTime(const SYSTEMTIME* systemTime, DATE* date);
// An OLE date as a broken-down time, rounded to the nearest second (milliseconds 0, weekday
// filled). FALSE outside the valid range.
INT VariantTimeToSystemTime(DATE date, SYSTEMTIME* systemTime);

// The text of a date in the locale's short date and long time formats: the date only when the
// time is midnight, the time only on 30 December 1899, else the date, a space and the time.
// VAR_DATEVALUEONLY or VAR_TIMEVALUEONLY asks for one part whatever the value;
// LOCALE_NOUSEROVERRIDE ignores the user's stored formats. E_INVALIDARG for a null output or a
// date out of range, E_OUTOFMEMORY when the string cannot be allocated.
HRESULT VarBstrFromDate(DATE date, LCID lcid, ULONG flags, BSTR* out);
// The currency value (an integer scaled by 10,000) as the shortest decimal text, with the
// locale's decimal separator and no grouping: 12.3456 -> "12,3456" (pl-PL), 1500 -> "1500".
HRESULT VarBstrFromCy(CY value, LCID lcid, ULONG flags, BSTR* out);

#endif // _WIN32

// The formats in force for a locale and flags (LOCALE_NOUSEROVERRIDE), read anew at each call.
struct QnRegionalFormats {
    LCID lcid = QN_LCID_EN_US;
    QnWideString shortDate;  // picture, e.g. u"dd.MM.yyyy"
    QnWideString timeFormat; // picture, e.g. u"HH:mm:ss"
    QnWideString decimal;
    QnWideString am;
    QnWideString pm;
};
QnRegionalFormats QnGetRegionalFormats(LCID lcid, ULONG flags = 0);

// A Windows date or time picture applied to a broken-down time: d, dd, M, MM, y, yy, yyyy, H,
// HH, h, hh, m, mm, s, ss, t, tt, text in single quotes ('' stands for one quote); any other
// character is copied. Longer runs than these (ddd, MMM) fall back to the two-digit number.
QnWideString QnFormatPicture(QnWideStringView picture, const SYSTEMTIME& time,
                             const QnRegionalFormats& formats);
