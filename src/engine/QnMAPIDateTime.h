// Local date-times built from the UTC file times that MAPI stores, and the time-zone rules they
// fall back on when the system's own conversion fails.
#pragma once

#include "platform/win/WinTimeZone.h"
#include "platform/win/WinTypes.h"

// A span of days (the fraction is part of a day) with a status.
class QnMAPIDateTimeSpan {
public:
    enum DateTimeSpanStatus { valid = 0, invalid = 1, null = 2 };

    QnMAPIDateTimeSpan() = default;
    QnMAPIDateTimeSpan(double days) : span_(days) {}
    QnMAPIDateTimeSpan(long days, int hours, int minutes, int seconds);
    virtual ~QnMAPIDateTimeSpan() = default;

    double GetTotalDays() const { return span_; }
    DateTimeSpanStatus GetStatus() const { return status_; }
    void SetStatus(DateTimeSpanStatus status) { status_ = status; }

private:
    double span_ = 0;
    DateTimeSpanStatus status_ = valid;
};

// An OLE Automation date (days since 30 December 1899, the fraction the time of day, counting
// forward from the start of the day also below zero) with a status. Valid values run from
// 1 January 100 to 31 December 9999. Built from a FILETIME it holds local time.
class QnMAPIDateTime {
public:
    enum DateTimeStatus { valid = 0, invalid = 1, null = 2 };

    QnMAPIDateTime() = default;
    // The UTC file time moved into local time; invalid when either step fails.
    explicit QnMAPIDateTime(const FILETIME& utc);
    // Valid when the OLE date lies within the valid range.
    explicit QnMAPIDateTime(double oleDate);
    QnMAPIDateTime(int year, int month, int day, int hour, int minute, int second);
    virtual ~QnMAPIDateTime() = default;

    // Valid when year is 100 to 9999, month 1 to 12, the day exists in that month (Gregorian
    // leap years), hour at most 23, minute and second at most 59; else the status is invalid.
    // Returns whether the value is valid.
    bool SetDateTime(int year, int month, int day, int hour, int minute, int second);

    DateTimeStatus GetStatus() const { return static_cast<DateTimeStatus>(status_); }
    void SetStatus(DateTimeStatus status) { status_ = status; }
    double GetDate() const { return date_; }

    // The broken-down time, rounded to the nearest second (weekday 0 Sunday, milliseconds 0);
    // false unless the value is valid.
    bool GetAsSystemTime(SYSTEMTIME& time) const;
    // -1 unless the value is valid. GetDayOfWeek counts 1 Sunday to 7 Saturday.
    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    int GetDayOfWeek() const;

    // Null when either side is null, invalid when either side is invalid or the result leaves
    // the valid range. The arithmetic runs on a linear scale, without a jump at day 0.
    QnMAPIDateTime operator+(const QnMAPIDateTimeSpan& span) const;
    QnMAPIDateTime operator-(const QnMAPIDateTimeSpan& span) const;
    QnMAPIDateTime& operator+=(const QnMAPIDateTimeSpan& span);
    QnMAPIDateTime& operator-=(const QnMAPIDateTimeSpan& span);

private:
    double date_ = 0;
    std::int32_t status_ = valid;
};

// The time-zone record of the machine, read once per process, and the conversion of UTC to
// local time that uses it when the system's conversion fails.
class QnMAPITimeZoneInfo {
public:
    // A record of zeros.
    QnMAPITimeZoneInfo();
    // The given record (tests; zones other than the machine's).
    explicit QnMAPITimeZoneInfo(const TIME_ZONE_INFORMATION& record);
    virtual ~QnMAPITimeZoneInfo() = default;

    // The process-wide instance, filled by GetTimeZoneInformation at the first call.
    static QnMAPITimeZoneInfo& Instance();

    const TIME_ZONE_INFORMATION& Record() const { return tzi_; }
    void SetRecord(const TIME_ZONE_INFORMATION& record) { tzi_ = record; }

    // The system's conversion for the current zone; when it fails, LocalFromRecord. False when
    // no local time could be produced.
    bool UtcToLocal(const SYSTEMTIME& utc, SYSTEMTIME& local) const;
    // The conversion by this record alone: the bias, and the daylight bias when the daylight
    // rule applies (the standard bias is not applied).
    bool LocalFromRecord(const SYSTEMTIME& utc, SYSTEMTIME& local) const;
    // Whether the daylight rule applies to a local standard time (an OLE date): strictly between
    // this year's daylight start and standard start.
    bool IsDaylightTime(double localStandard) const;
    // The OLE date of a rule date's change in `year` at the rule's hour; 0 when there is none.
    double TransitionDate(int year, const SYSTEMTIME& rule) const;

private:
    TIME_ZONE_INFORMATION tzi_;
};
