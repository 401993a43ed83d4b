#include "engine/QnMAPIDateTime.h"

#include <chrono>
#include <cmath>

#include "platform/com/OleAuto.h"
#include "platform/win/WinTime.h"

namespace {

constexpr double kMinutesPerDay = 1440.0;

// OLE dates below zero count their fraction forward from the start of the day; the linear
// scale runs forward throughout (-1.25, 1899-12-29 06:00, is -0.75).
double ToLinear(double date) {
    if (date >= 0) return date;
    double whole = std::ceil(date);
    return whole + (whole - date);
}

double FromLinear(double linear) {
    if (linear >= 0) return linear;
    double day = std::floor(linear);
    return day - (linear - day);
}

bool InRange(double date) {
    SYSTEMTIME st;
    return VariantTimeToSystemTime(date, &st) != FALSE;
}

} // namespace

// ---- QnMAPIDateTimeSpan -------------------------------------------------------------------------

QnMAPIDateTimeSpan::QnMAPIDateTimeSpan(long days, int hours, int minutes, int seconds)
    : span_(days + (hours * 3600.0 + minutes * 60.0 + seconds) / 86400.0) {}

// ---- QnMAPIDateTime -----------------------------------------------------------------------------

QnMAPIDateTime::QnMAPIDateTime(const FILETIME& utc) {
    SYSTEMTIME utcTime{};
    SYSTEMTIME local{};
    if (!FileTimeToSystemTime(&utc, &utcTime) || !QnMAPITimeZoneInfo::Instance().UtcToLocal(utcTime, local)) {
        status_ = invalid;
        return;
    }
    SetDateTime(local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond);
}

QnMAPIDateTime::QnMAPIDateTime(double oleDate)
    : date_(oleDate), status_(InRange(oleDate) ? valid : invalid) {}

QnMAPIDateTime::QnMAPIDateTime(int year, int month, int day, int hour, int minute, int second) {
    SetDateTime(year, month, day, hour, minute, second);
}

bool QnMAPIDateTime::SetDateTime(int year, int month, int day, int hour, int minute, int second) {
    SYSTEMTIME st{};
    bool fits = year >= 0 && year <= 9999 && month >= 0 && month <= 12 && day >= 0 && day <= 31 &&
                hour >= 0 && minute >= 0 && second >= 0 && hour <= 23 && minute <= 59 && second <= 59;
    if (fits) {
        st.wYear = static_cast<WORD>(year);
        st.wMonth = static_cast<WORD>(month);
        st.wDay = static_cast<WORD>(day);
        st.wHour = static_cast<WORD>(hour);
        st.wMinute = static_cast<WORD>(minute);
        st.wSecond = static_cast<WORD>(second);
    }
    double date = 0;
    if (!fits || !SystemTimeToVariantTime(&st, &date)) {
        date_ = 0;
        status_ = invalid;
        return false;
    }
    date_ = date;
    status_ = valid;
    return true;
}

bool QnMAPIDateTime::GetAsSystemTime(SYSTEMTIME& time) const {
    return status_ == valid && VariantTimeToSystemTime(date_, &time) != FALSE;
}

namespace {

template <typename Field> int Part(const QnMAPIDateTime& dt, Field field) {
    SYSTEMTIME st;
    return dt.GetAsSystemTime(st) ? field(st) : -1;
}

} // namespace

int QnMAPIDateTime::GetYear() const {
    return Part(*this, [](const SYSTEMTIME& st) { return static_cast<int>(st.wYear); });
}
int QnMAPIDateTime::GetMonth() const {
    return Part(*this, [](const SYSTEMTIME& st) { return static_cast<int>(st.wMonth); });
}
int QnMAPIDateTime::GetDay() const {
    return Part(*this, [](const SYSTEMTIME& st) { return static_cast<int>(st.wDay); });
}
int QnMAPIDateTime::GetHour() const {
    return Part(*this, [](const SYSTEMTIME& st) { return static_cast<int>(st.wHour); });
}
int QnMAPIDateTime::GetMinute() const {
    return Part(*this, [](const SYSTEMTIME& st) { return static_cast<int>(st.wMinute); });
}
int QnMAPIDateTime::GetSecond() const {
    return Part(*this, [](const SYSTEMTIME& st) { return static_cast<int>(st.wSecond); });
}
int QnMAPIDateTime::GetDayOfWeek() const {
    return Part(*this, [](const SYSTEMTIME& st) { return st.wDayOfWeek + 1; });
}

QnMAPIDateTime QnMAPIDateTime::operator+(const QnMAPIDateTimeSpan& span) const {
    QnMAPIDateTime result;
    if (status_ == null || span.GetStatus() == QnMAPIDateTimeSpan::null) {
        result.status_ = null;
    } else if (status_ == invalid || span.GetStatus() == QnMAPIDateTimeSpan::invalid) {
        result.status_ = invalid;
    } else {
        result.date_ = FromLinear(ToLinear(date_) + span.GetTotalDays());
        result.status_ = InRange(result.date_) ? valid : invalid;
    }
    return result;
}

QnMAPIDateTime QnMAPIDateTime::operator-(const QnMAPIDateTimeSpan& span) const {
    QnMAPIDateTimeSpan negated(-span.GetTotalDays());
    negated.SetStatus(span.GetStatus());
    return *this + negated;
}

QnMAPIDateTime& QnMAPIDateTime::operator+=(const QnMAPIDateTimeSpan& span) {
    return *this = *this + span;
}

QnMAPIDateTime& QnMAPIDateTime::operator-=(const QnMAPIDateTimeSpan& span) {
    return *this = *this - span;
}

// ---- QnMAPITimeZoneInfo -------------------------------------------------------------------------

QnMAPITimeZoneInfo::QnMAPITimeZoneInfo() : tzi_{} {}

QnMAPITimeZoneInfo::QnMAPITimeZoneInfo(const TIME_ZONE_INFORMATION& record) : tzi_(record) {}

QnMAPITimeZoneInfo& QnMAPITimeZoneInfo::Instance() {
    static QnMAPITimeZoneInfo instance = [] {
        TIME_ZONE_INFORMATION record{};
        if (GetTimeZoneInformation(&record) == TIME_ZONE_ID_INVALID) record = TIME_ZONE_INFORMATION{};
        return QnMAPITimeZoneInfo(record);
    }();
    return instance;
}

bool QnMAPITimeZoneInfo::UtcToLocal(const SYSTEMTIME& utc, SYSTEMTIME& local) const {
    if (SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return true;
    return LocalFromRecord(utc, local);
}

bool QnMAPITimeZoneInfo::LocalFromRecord(const SYSTEMTIME& utc, SYSTEMTIME& local) const {
    double utcDate = 0;
    SYSTEMTIME time = utc; // the system's call takes a writable record
    if (!SystemTimeToVariantTime(&time, &utcDate)) return false;
    double t = ToLinear(utcDate) - tzi_.Bias / kMinutesPerDay;
    if (IsDaylightTime(FromLinear(t))) t -= tzi_.DaylightBias / kMinutesPerDay;
    return VariantTimeToSystemTime(FromLinear(t), &local) != FALSE;
}

bool QnMAPITimeZoneInfo::IsDaylightTime(double localStandard) const {
    if (tzi_.DaylightBias == 0 || tzi_.StandardDate.wMonth == 0) return false;
    SYSTEMTIME st;
    if (!VariantTimeToSystemTime(localStandard, &st)) return false;
    double daylightStart = TransitionDate(st.wYear, tzi_.DaylightDate);
    double standardStart = TransitionDate(st.wYear, tzi_.StandardDate);
    // A rule without a change this year gives no daylight period at all.
    if (daylightStart == 0 || standardStart == 0) return false;
    double t = ToLinear(localStandard);
    return ToLinear(daylightStart) < t && t < ToLinear(standardStart);
}

double QnMAPITimeZoneInfo::TransitionDate(int year, const SYSTEMTIME& rule) const {
    if (rule.wMonth < 1 || rule.wMonth > 12) return 0;
    const QnMAPIDateTimeSpan oneDay(1.0);
    if (rule.wDay <= 4) {
        // Count the month's days of that weekday from its first day.
        QnMAPIDateTime day(year, rule.wMonth, 1, rule.wHour, 0, 0);
        int count = 0;
        while (day.GetStatus() == QnMAPIDateTime::valid && day.GetMonth() == rule.wMonth) {
            if (day.GetDayOfWeek() - 1 == rule.wDayOfWeek && ++count == rule.wDay) return day.GetDate();
            day += oneDay;
        }
        return 0;
    }
    // The last day of that weekday: walk back from the month's last day.
    using namespace std::chrono;
    if (year < 0 || year > 9999) return 0;
    unsigned last =
        static_cast<unsigned>((std::chrono::year{year} / month{rule.wMonth} / std::chrono::last).day());
    QnMAPIDateTime day(year, rule.wMonth, static_cast<int>(last), rule.wHour, 0, 0);
    while (day.GetStatus() == QnMAPIDateTime::valid && day.GetMonth() == rule.wMonth) {
        if (day.GetDayOfWeek() - 1 == rule.wDayOfWeek) return day.GetDate();
        day -= oneDay;
    }
    return 0;
}
