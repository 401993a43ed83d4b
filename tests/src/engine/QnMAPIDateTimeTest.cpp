#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/QnMAPIDateTime.h"
#include "platform/com/OleAuto.h"
#include "platform/win/WinTime.h"
#include "platform/win/WinTimeZone.h"

namespace {

SYSTEMTIME Time(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(mo);
    st.wDay = static_cast<WORD>(d);
    st.wHour = static_cast<WORD>(h);
    st.wMinute = static_cast<WORD>(mi);
    st.wSecond = static_cast<WORD>(s);
    st.wMilliseconds = static_cast<WORD>(ms);
    return st;
}

FILETIME Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    SYSTEMTIME st = Time(y, mo, d, h, mi, s, ms);
    FILETIME ft{};
    EXPECT_TRUE(SystemTimeToFileTime(&st, &ft));
    return ft;
}

std::string Text(const SYSTEMTIME& st) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour,
                  st.wMinute, st.wSecond);
    return buf;
}

std::string Text(const QnMAPIDateTime& dt) {
    SYSTEMTIME st{};
    if (!dt.GetAsSystemTime(st)) return dt.GetStatus() == QnMAPIDateTime::null ? "null" : "invalid";
    return Text(st);
}

std::string OleText(double date) {
    SYSTEMTIME st{};
    return VariantTimeToSystemTime(date, &st) ? Text(st) : "none";
}

// Europe/Warsaw as a record: daylight time from the last Sunday of March at 2:00 to the last
// Sunday of October at 3:00.
TIME_ZONE_INFORMATION CentralEurope() {
    TIME_ZONE_INFORMATION z{};
    z.Bias = -60;
    z.DaylightBias = -60;
    z.DaylightDate = Time(0, 3, 5, 2);
    z.StandardDate = Time(0, 10, 5, 3);
    return z;
}

class SystemConversionFailure {
public:
    SystemConversionFailure() { QnTimeZoneSetSystemConversionFailure(true); }
    ~SystemConversionFailure() { QnTimeZoneSetSystemConversionFailure(false); }
};

TEST(QnMAPIDateTime, FileTimeBecomesLocalTime) {
    struct Case {
        FILETIME utc;
        const char* local;
    };
    const std::vector<Case> cases = {
        {Utc(2026, 3, 29, 0, 30), "2026-03-29 01:30:00"},
        {Utc(2026, 3, 29, 1, 30), "2026-03-29 03:30:00"},
        {Utc(2026, 10, 25, 0, 30), "2026-10-25 02:30:00"},
        {Utc(2026, 10, 25, 1, 30), "2026-10-25 02:30:00"},
        // Milliseconds are dropped, not rounded.
        {Utc(2026, 7, 1, 12, 0, 59, 999), "2026-07-01 14:00:59"},
        // The MAPI placeholder for "no date" is an ordinary instant.
        {Utc(4501, 1, 1), "4501-01-01 01:00:00"},
    };
    for (const Case& c : cases) {
        QnMAPIDateTime dt(c.utc);
        EXPECT_EQ(QnMAPIDateTime::valid, dt.GetStatus()) << c.local;
        EXPECT_EQ(c.local, Text(dt));
    }
    // Beyond what FileTimeToSystemTime takes, and beyond year 9999 after it.
    for (FILETIME ft :
         {FILETIME{0xFFFFFFFFu, 0xFFFFFFFFu}, FILETIME{0xFFFFFFFFu, 0x7FFFFFFFu}, Utc(10000, 1, 1)}) {
        QnMAPIDateTime dt(ft);
        EXPECT_EQ(QnMAPIDateTime::invalid, dt.GetStatus());
        EXPECT_EQ(-1, dt.GetYear());
    }
}

TEST(QnMAPIDateTime, FallsBackOnTheProcessRecordWhenTheSystemFails) {
    SystemConversionFailure failure;
    // The process-wide record is the machine's zone, central European time.
    EXPECT_EQ(-60, QnMAPITimeZoneInfo::Instance().Record().Bias);
    EXPECT_EQ("2026-07-01 14:00:00", Text(QnMAPIDateTime(Utc(2026, 7, 1, 12))));
    EXPECT_EQ("2026-12-01 13:00:00", Text(QnMAPIDateTime(Utc(2026, 12, 1, 12))));
    EXPECT_EQ("4501-01-01 01:00:00", Text(QnMAPIDateTime(Utc(4501, 1, 1))));
    EXPECT_EQ("invalid", Text(QnMAPIDateTime(Utc(9999, 12, 31, 23, 30))));
}

TEST(QnMAPITimeZoneInfo, RecordConversion) {
    TIME_ZONE_INFORMATION noDaylightBias = CentralEurope();
    noDaylightBias.DaylightBias = 0;
    TIME_ZONE_INFORMATION noRule = CentralEurope();
    noRule.StandardDate.wMonth = 0;
    TIME_ZONE_INFORMATION standardBias = CentralEurope();
    standardBias.StandardBias = 30; // not applied by this conversion
    struct Case {
        const char* what;
        TIME_ZONE_INFORMATION zone;
        SYSTEMTIME utc;
        const char* local;
    };
    const std::vector<Case> cases = {
        {"summer", CentralEurope(), Time(2026, 7, 1, 12), "2026-07-01 14:00:00"},
        {"winter", CentralEurope(), Time(2026, 12, 1, 12), "2026-12-01 13:00:00"},
        {"daylight start", CentralEurope(), Time(2026, 3, 29, 1, 30), "2026-03-29 03:30:00"},
        {"before daylight start", CentralEurope(), Time(2026, 3, 29, 0, 30), "2026-03-29 01:30:00"},
        {"daylight bias 0", noDaylightBias, Time(2026, 7, 1, 12), "2026-07-01 13:00:00"},
        {"no rule", noRule, Time(2026, 7, 1, 12), "2026-07-01 13:00:00"},
        {"standard bias", standardBias, Time(2026, 12, 1, 12), "2026-12-01 13:00:00"},
        {"zeros", TIME_ZONE_INFORMATION{}, Time(2026, 7, 1, 12, 5, 6, 700), "2026-07-01 12:05:06"},
        {"past year 9999", CentralEurope(), Time(9999, 12, 31, 23, 30), nullptr},
        {"invalid input", CentralEurope(), Time(2026, 2, 30), nullptr},
    };
    SystemConversionFailure failure;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QnMAPITimeZoneInfo info(c.zone);
        SYSTEMTIME local{}, viaUtcToLocal{};
        bool made = info.LocalFromRecord(c.utc, local);
        EXPECT_EQ(made, info.UtcToLocal(c.utc, viaUtcToLocal));
        if (!c.local) {
            EXPECT_FALSE(made);
            continue;
        }
        ASSERT_TRUE(made);
        EXPECT_EQ(c.local, Text(local));
        EXPECT_EQ(c.local, Text(viaUtcToLocal));
    }
}

TEST(QnMAPITimeZoneInfo, SystemConversionComesFirst) {
    // A record far from the machine's zone is not used while the system converts.
    TIME_ZONE_INFORMATION farWest{};
    farWest.Bias = 600;
    QnMAPITimeZoneInfo info(farWest);
    SYSTEMTIME local{};
    ASSERT_TRUE(info.UtcToLocal(Time(2026, 7, 1, 12), local));
    EXPECT_EQ("2026-07-01 14:00:00", Text(local));
    SystemConversionFailure failure;
    ASSERT_TRUE(info.UtcToLocal(Time(2026, 7, 1, 12), local));
    EXPECT_EQ("2026-07-01 02:00:00", Text(local));
}

TEST(QnMAPITimeZoneInfo, TransitionDates) {
    QnMAPITimeZoneInfo info(CentralEurope());
    struct Case {
        int year;
        SYSTEMTIME rule;
        const char* date;
    };
    const std::vector<Case> cases = {
        {2026, Time(0, 3, 5, 2), "2026-03-29 02:00:00"},  // last Sunday of March
        {2026, Time(0, 10, 5, 3), "2026-10-25 03:00:00"}, // last Sunday of October
        {2027, Time(0, 10, 5, 3), "2027-10-31 03:00:00"}, // on the month's last day
        {2026, Time(0, 3, 2, 2), "2026-03-08 02:00:00"},  // second Sunday of March
        {2026, Time(0, 11, 1, 2), "2026-11-01 02:00:00"}, // first Sunday, on day 1
        {2026,
         [] {
             SYSTEMTIME r = Time(0, 2, 4, 1);
             r.wDayOfWeek = 5;
             return r;
         }(),
         "2026-02-27 01:00:00"},                          // fourth Friday of February
        {2026, Time(0, 12, 9, 0), "2026-12-27 00:00:00"}, // a week above 5 is the last one too
        {2026, Time(0, 0, 5, 2), nullptr},                // month 0: no daylight saving
        {2026, Time(0, 13, 5, 2), nullptr},
        {2026, Time(0, 3, 0, 2), nullptr}, // week 0 is never reached
        {2026,
         [] {
             SYSTEMTIME r = Time(0, 3, 5, 2);
             r.wDayOfWeek = 7;
             return r;
         }(),
         nullptr},
        {2026, Time(0, 3, 5, 24), nullptr},
        {10000, Time(0, 3, 5, 2), nullptr},
    };
    for (const Case& c : cases) {
        double date = info.TransitionDate(c.year, c.rule);
        if (!c.date)
            EXPECT_EQ(0.0, date) << c.year << "-" << c.rule.wMonth << " week " << c.rule.wDay;
        else
            EXPECT_EQ(c.date, OleText(date));
    }
}

TEST(QnMAPITimeZoneInfo, DaylightPeriod) {
    auto at = [](int y, int mo, int d, int h, int mi = 0) {
        SYSTEMTIME st = Time(y, mo, d, h, mi);
        double date = 0;
        EXPECT_TRUE(SystemTimeToVariantTime(&st, &date));
        return date;
    };
    QnMAPITimeZoneInfo europe(CentralEurope());
    EXPECT_FALSE(europe.IsDaylightTime(at(2026, 3, 29, 2, 0))) << "the start itself is not inside";
    EXPECT_TRUE(europe.IsDaylightTime(at(2026, 3, 29, 2, 1)));
    EXPECT_TRUE(europe.IsDaylightTime(at(2026, 10, 25, 2, 59)));
    EXPECT_FALSE(europe.IsDaylightTime(at(2026, 10, 25, 3, 0)));
    EXPECT_FALSE(europe.IsDaylightTime(at(2026, 1, 15, 12)));

    // Daylight time across the turn of the year never applies by this rule.
    TIME_ZONE_INFORMATION south{};
    south.Bias = -600;
    south.DaylightBias = -60;
    south.DaylightDate = Time(0, 10, 1, 2);
    south.StandardDate = Time(0, 4, 1, 3);
    QnMAPITimeZoneInfo sydney(south);
    EXPECT_FALSE(sydney.IsDaylightTime(at(2026, 1, 15, 12)));
    EXPECT_FALSE(sydney.IsDaylightTime(at(2026, 7, 15, 12)));

    // Dates below day 0 compare on the time line.
    TIME_ZONE_INFORMATION old = CentralEurope();
    QnMAPITimeZoneInfo info(old);
    EXPECT_TRUE(info.IsDaylightTime(at(1899, 7, 1, 12)));
    EXPECT_FALSE(info.IsDaylightTime(at(1899, 3, 26, 1, 59)));
    EXPECT_TRUE(info.IsDaylightTime(at(1899, 3, 26, 2, 1)));
}

TEST(QnMAPIDateTime, SetDateTimeValidity) {
    struct Case {
        int y, mo, d, h, mi, s;
        bool valid;
    };
    const std::vector<Case> cases = {
        {1900, 2, 29, 0, 0, 0, false}, {2100, 2, 29, 0, 0, 0, false}, {2000, 2, 29, 0, 0, 0, true},
        {2024, 2, 29, 0, 0, 0, true},  {2026, 4, 31, 0, 0, 0, false}, {2026, 4, 30, 23, 59, 59, true},
        {2026, 13, 1, 0, 0, 0, false}, {2026, 0, 1, 0, 0, 0, false},  {2026, 1, 0, 0, 0, 0, false},
        {2026, 1, 1, 24, 0, 0, false}, {2026, 1, 1, 0, 60, 0, false}, {2026, 1, 1, 0, 0, 60, false},
        {2026, 1, 1, -1, 0, 0, false}, {10000, 1, 1, 0, 0, 0, false}, {9999, 12, 31, 23, 59, 59, true},
        {100, 1, 1, 0, 0, 0, true},    {99, 12, 31, 0, 0, 0, false},  {0, 0, 0, 0, 0, 0, false},
        {1899, 12, 30, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        QnMAPIDateTime dt;
        bool valid = dt.SetDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s);
        EXPECT_EQ(c.valid, valid) << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":"
                                  << c.s;
        EXPECT_EQ(c.valid ? QnMAPIDateTime::valid : QnMAPIDateTime::invalid, dt.GetStatus());
    }
}

TEST(QnMAPIDateTime, Accessors) {
    QnMAPIDateTime dt(2026, 3, 29, 14, 5, 9);
    EXPECT_EQ(2026, dt.GetYear());
    EXPECT_EQ(3, dt.GetMonth());
    EXPECT_EQ(29, dt.GetDay());
    EXPECT_EQ(14, dt.GetHour());
    EXPECT_EQ(5, dt.GetMinute());
    EXPECT_EQ(9, dt.GetSecond());
    EXPECT_EQ(1, dt.GetDayOfWeek()); // Sunday
    SYSTEMTIME st{};
    st.wMilliseconds = 123;
    ASSERT_TRUE(dt.GetAsSystemTime(st));
    EXPECT_EQ(0, st.wDayOfWeek);
    EXPECT_EQ(0, st.wMilliseconds);

    // The broken-down time rounds to the nearest second.
    EXPECT_EQ("1899-12-30 12:00:01", Text(QnMAPIDateTime(0.5 + 0.6 / 86400)));
    EXPECT_EQ("1899-12-29 06:00:01", Text(QnMAPIDateTime(-1.25 - 0.6 / 86400)));

    QnMAPIDateTime bad(2026, 2, 30, 0, 0, 0);
    EXPECT_FALSE(bad.GetAsSystemTime(st));
    for (int v : {bad.GetYear(), bad.GetMonth(), bad.GetDay(), bad.GetHour(), bad.GetMinute(),
                  bad.GetSecond(), bad.GetDayOfWeek()})
        EXPECT_EQ(-1, v);
    QnMAPIDateTime none(2026, 3, 29, 0, 0, 0);
    none.SetStatus(QnMAPIDateTime::null);
    EXPECT_EQ(-1, none.GetYear());
}

TEST(QnMAPIDateTime, DaySpanArithmetic) {
    QnMAPIDateTimeSpan day(1.0);
    QnMAPIDateTimeSpan halfDay(0, 12, 0, 0);
    QnMAPIDateTimeSpan nullSpan(1.0);
    nullSpan.SetStatus(QnMAPIDateTimeSpan::null);
    QnMAPIDateTimeSpan badSpan(1.0);
    badSpan.SetStatus(QnMAPIDateTimeSpan::invalid);
    QnMAPIDateTime nullDate(2026, 1, 1, 0, 0, 0);
    nullDate.SetStatus(QnMAPIDateTime::null);
    QnMAPIDateTime badDate(2026, 2, 30, 0, 0, 0);

    struct Case {
        const char* what;
        QnMAPIDateTime result;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"1 Jan 100 - 1 day", QnMAPIDateTime(100, 1, 1, 0, 0, 0) - day, "invalid"},
        {"1 Jan 100 noon - 12 h", QnMAPIDateTime(100, 1, 1, 12, 0, 0) - halfDay, "0100-01-01 00:00:00"},
        {"31 Dec 9999 + 1 day", QnMAPIDateTime(9999, 12, 31, 0, 0, 0) + day, "invalid"},
        {"31 Dec 9999 + 12 h", QnMAPIDateTime(9999, 12, 31, 0, 0, 0) + halfDay, "9999-12-31 12:00:00"},
        {"across day 0 backward", QnMAPIDateTime(1899, 12, 30, 6, 0, 0) - halfDay, "1899-12-29 18:00:00"},
        {"across day 0 forward", QnMAPIDateTime(1899, 12, 29, 18, 0, 0) + halfDay, "1899-12-30 06:00:00"},
        {"below day 0", QnMAPIDateTime(1899, 12, 29, 18, 0, 0) - QnMAPIDateTimeSpan(2, 20, 0, 0),
         "1899-12-26 22:00:00"},
        {"29 Feb 2000 + 1 day", QnMAPIDateTime(2000, 2, 29, 23, 59, 59) + day, "2000-03-01 23:59:59"},
        {"null date", nullDate + day, "null"},
        {"null span", QnMAPIDateTime(2026, 1, 1, 0, 0, 0) - nullSpan, "null"},
        {"invalid and null", badDate + nullSpan, "null"},
        {"invalid date", badDate + day, "invalid"},
        {"invalid span", QnMAPIDateTime(2026, 1, 1, 0, 0, 0) + badSpan, "invalid"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, Text(c.result)) << c.what;

    QnMAPIDateTime dt(1899, 12, 31, 0, 0, 0);
    dt -= day;
    dt -= QnMAPIDateTimeSpan(0, 6, 0, 0);
    EXPECT_DOUBLE_EQ(-1.75, dt.GetDate());
    dt += QnMAPIDateTimeSpan(0, 12, 0, 0);
    EXPECT_DOUBLE_EQ(0.25, dt.GetDate());
}

} // namespace
