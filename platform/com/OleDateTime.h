// The ATL date type (COleDateTime), reduced to what the system uses: a date built from a
// broken-down time, with a status, formatted in the user's regional formats.
#pragma once

#include <string>

#include "platform/com/OleAuto.h"
#include "platform/win/WinTypes.h"

// String resource that holds the text of an invalid date ("Invalid DateTime" when no loaded
// resource module has it).
constexpr UINT QN_IDS_DATETIME_INVALID = 55296;

// Looks a string resource up in the loaded resource modules; false when none holds it. Without
// one installed, the module of the current resource handle (AfxGetResourceHandle) is asked.
using QnStringResourceLoader = bool (*)(UINT id, std::string& text);
void QnOleDateTimeSetStringLoader(QnStringResourceLoader loader);
// The text shown for an invalid date: the resource when it is found, else "Invalid DateTime".
std::string QnOleDateTimeInvalidText();

class QnOleDateTime {
public:
    enum DateTimeStatus { valid = 0, invalid = 1, null = 2 };

    QnOleDateTime() = default;
    // Valid when the value lies within the range of OLE dates.
    explicit QnOleDateTime(DATE date);
    // Valid when the time converts to an OLE date and converts back to the same year, month,
    // day, hour, minute and second.
    explicit QnOleDateTime(const SYSTEMTIME& time);
    QnOleDateTime(int year, int month, int day, int hour, int minute, int second);

    // Sets the value by the rule of the SYSTEMTIME constructor; true when it is valid.
    bool SetDateTime(int year, int month, int day, int hour, int minute, int second);
    DateTimeStatus GetStatus() const { return status_; }
    void SetStatus(DateTimeStatus status) { status_ = status; }
    DATE GetDate() const { return date_; }
    bool GetAsSystemTime(SYSTEMTIME& time) const;

    // VarBstrFromDate with the flags and locale, in the ANSI code page. A null value gives the
    // empty text, an invalid value (or a failed formatting) QnOleDateTimeInvalidText().
    std::string Format(ULONG flags = 0, LCID lcid = LOCALE_USER_DEFAULT) const;

private:
    DATE date_ = 0;
    DateTimeStatus status_ = valid;
};
