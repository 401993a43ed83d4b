#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win/WinBase.h"
#include "platform/win/WinError.h"
#include "platform/win/WinTime.h"
#include "platform/win/WinTimeZone.h"

namespace {

SYSTEMTIME Time(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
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

std::string Text(const SYSTEMTIME& st) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", st.wYear, st.wMonth, st.wDay,
                  st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
    return buf;
}

std::string Name(const WCHAR* name) {
    std::string out;
    for (; *name; ++name)
        out += static_cast<char>(*name);
    return out;
}

// Each test may point TZ elsewhere; the machine zone of the test program is Europe/Warsaw.
class TimeZone : public ::testing::Test {
protected:
    void TearDown() override {
        SetZone("Europe/Warsaw");
        QnTimeZoneSetSystemConversionFailure(false);
    }
    static void SetZone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
    static TIME_ZONE_INFORMATION Record() {
        TIME_ZONE_INFORMATION zone{};
        EXPECT_NE(TIME_ZONE_ID_INVALID, GetTimeZoneInformation(&zone));
        return zone;
    }
};

void ExpectRule(const SYSTEMTIME& rule, int month, int week, int weekday, int hour, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(0, rule.wYear);
    EXPECT_EQ(month, rule.wMonth);
    EXPECT_EQ(week, rule.wDay);
    EXPECT_EQ(weekday, rule.wDayOfWeek);
    EXPECT_EQ(hour, rule.wHour);
    EXPECT_EQ(0, rule.wMinute);
}

TEST_F(TimeZone, WarsawRecordMapsTheAnnualRule) {
    TIME_ZONE_INFORMATION zone{};
    DWORD id = GetTimeZoneInformation(&zone);
    EXPECT_TRUE(id == TIME_ZONE_ID_STANDARD || id == TIME_ZONE_ID_DAYLIGHT);
    EXPECT_EQ(-60, zone.Bias);
    EXPECT_EQ(0, zone.StandardBias);
    EXPECT_EQ(-60, zone.DaylightBias);
    ExpectRule(zone.StandardDate, 10, 5, 0, 3, "standard");
    ExpectRule(zone.DaylightDate, 3, 5, 0, 2, "daylight");
    EXPECT_EQ("CET", Name(zone.StandardName));
    EXPECT_EQ("CEST", Name(zone.DaylightName));
    EXPECT_EQ(TIME_ZONE_ID_INVALID, GetTimeZoneInformation(nullptr));
}

TEST_F(TimeZone, ConvertsAcrossWarsawDaylightChanges) {
    struct Case {
        SYSTEMTIME utc;
        SYSTEMTIME local;
    };
    const std::vector<Case> cases = {
        {Time(2026, 3, 29, 0, 30), Time(2026, 3, 29, 1, 30)},
        {Time(2026, 3, 29, 1, 30), Time(2026, 3, 29, 3, 30)},
        {Time(2026, 10, 25, 0, 30), Time(2026, 10, 25, 2, 30)},
        {Time(2026, 10, 25, 1, 30), Time(2026, 10, 25, 2, 30)},
        {Time(2026, 12, 31, 23, 30, 15, 999), Time(2027, 1, 1, 0, 30, 15, 999)},
        {Time(2026, 7, 1, 12, 0), Time(2026, 7, 1, 14, 0)},
    };
    TIME_ZONE_INFORMATION warsaw = Record();
    for (const Case& c : cases) {
        SCOPED_TRACE(Text(c.utc));
        for (const TIME_ZONE_INFORMATION* zone : {static_cast<const TIME_ZONE_INFORMATION*>(nullptr),
                                                  static_cast<const TIME_ZONE_INFORMATION*>(&warsaw)}) {
            SYSTEMTIME local{};
            ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(zone, &c.utc, &local))
                << (zone ? "record" : "machine");
            EXPECT_EQ(Text(c.local), Text(local)) << (zone ? "record" : "machine");
        }
    }
    // The weekday is filled: 2026-03-29 is a Sunday, the next day a Monday.
    SYSTEMTIME utc = Time(2026, 3, 29, 23, 0), local{};
    ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
    EXPECT_EQ(1, local.wDayOfWeek);
}

TEST_F(TimeZone, MachineConversionFollowsTheZonesHistory) {
    // In 1995 Poland left daylight time on the last Sunday of September, not of October as the
    // rule of today has it.
    SYSTEMTIME utc = Time(1995, 10, 1, 12, 0), local{};
    ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
    EXPECT_EQ(Text(Time(1995, 10, 1, 13, 0)), Text(local));
    // Far beyond the last listed change the annual rule goes on.
    utc = Time(4501, 7, 1, 0, 0);
    ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
    EXPECT_EQ(Text(Time(4501, 7, 1, 2, 0)), Text(local));
}

TEST_F(TimeZone, ReadsPosixRulesAndZoneFiles) {
    struct Case {
        const char* tz;
        LONG bias;
        LONG daylightBias;
        int dstMonth, dstWeek, dstWeekday, dstHour;
        int stdMonth, stdWeek, stdWeekday, stdHour;
        DWORD id;             // at 2026-07-01 ... checked only for zones without daylight saving
        SYSTEMTIME julyLocal; // 2026-07-01 12:00 UTC
    };
    const std::vector<Case> cases = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", -60, -60, 3, 5, 0, 2, 10, 5, 0, 3, 0, Time(2026, 7, 1, 14, 0)},
        {":Europe/Warsaw", -60, -60, 3, 5, 0, 2, 10, 5, 0, 3, 0, Time(2026, 7, 1, 14, 0)},
        {"/usr/share/zoneinfo/Europe/Warsaw", -60, -60, 3, 5, 0, 2, 10, 5, 0, 3, 0, Time(2026, 7, 1, 14, 0)},
        {"EST5EDT,M3.2.0,M11.1.0", 300, -60, 3, 2, 0, 2, 11, 1, 0, 2, 0, Time(2026, 7, 1, 8, 0)},
        {"America/New_York", 300, -60, 3, 2, 0, 2, 11, 1, 0, 2, 0, Time(2026, 7, 1, 8, 0)},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", -600, -60, 10, 1, 0, 2, 4, 1, 0, 3, 0, Time(2026, 7, 1, 22, 0)},
        // A change before midnight: the last Sunday at -1:00 is a Saturday at 23:00.
        {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", 120, -60, 3, 5, 6, 23, 10, 5, 0, 0, 0, Time(2026, 7, 1, 11, 0)},
        {"<+0530>-5:30", -330, 0, 0, 0, 0, 0, 0, 0, 0, 0, TIME_ZONE_ID_UNKNOWN, Time(2026, 7, 1, 17, 30)},
        {"UTC0", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, TIME_ZONE_ID_UNKNOWN, Time(2026, 7, 1, 12, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tz);
        SetZone(c.tz);
        TIME_ZONE_INFORMATION zone{};
        DWORD id = GetTimeZoneInformation(&zone);
        EXPECT_EQ(c.bias, zone.Bias);
        EXPECT_EQ(0, zone.StandardBias);
        EXPECT_EQ(c.daylightBias, zone.DaylightBias);
        if (c.dstMonth) {
            ExpectRule(zone.DaylightDate, c.dstMonth, c.dstWeek, c.dstWeekday, c.dstHour, "daylight");
            ExpectRule(zone.StandardDate, c.stdMonth, c.stdWeek, c.stdWeekday, c.stdHour, "standard");
            EXPECT_NE(TIME_ZONE_ID_UNKNOWN, id);
        } else {
            EXPECT_EQ(0, zone.StandardDate.wMonth);
            EXPECT_EQ(c.id, id);
        }
        SYSTEMTIME utc = Time(2026, 7, 1, 12, 0), local{}, byRecord{};
        ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
        ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(&zone, &utc, &byRecord));
        EXPECT_EQ(Text(c.julyLocal), Text(local));
        EXPECT_EQ(Text(c.julyLocal), Text(byRecord));
    }
}

TEST_F(TimeZone, RecordArithmeticAgreesWithTheZoneThroughTheYear) {
    // Every 7 h 13 min across 2026 and 2027, including the southern hemisphere, whose daylight
    // period spans the turn of the year.
    for (const char* tz : {"Europe/Warsaw", "America/New_York", "Australia/Sydney", "Asia/Kolkata"}) {
        SCOPED_TRACE(tz);
        SetZone(tz);
        TIME_ZONE_INFORMATION zone = Record();
        SYSTEMTIME start = Time(2026, 1, 1, 0, 0);
        FILETIME ft{};
        ASSERT_TRUE(SystemTimeToFileTime(&start, &ft));
        ULONGLONG ticks = QnFileTimeToTicks(ft);
        const ULONGLONG step = (7ULL * 60 + 13) * 60 * 10000000ULL;
        int mismatches = 0;
        for (int i = 0; i < 2 * 365 * 24 * 60 / (7 * 60 + 13); ++i, ticks += step) {
            FILETIME at = QnTicksToFileTime(ticks);
            SYSTEMTIME utc{}, machine{}, record{};
            ASSERT_TRUE(FileTimeToSystemTime(&at, &utc));
            ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &machine));
            ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(&zone, &utc, &record));
            if (Text(machine) != Text(record) && ++mismatches <= 3)
                ADD_FAILURE() << Text(utc) << ": machine " << Text(machine) << ", record " << Text(record);
        }
        EXPECT_EQ(0, mismatches);
    }
}

TEST_F(TimeZone, RejectsInvalidInput) {
    TIME_ZONE_INFORMATION warsaw = Record();
    const std::vector<SYSTEMTIME> bad = {
        Time(2026, 0, 1, 0, 0),
        Time(2026, 13, 1, 0, 0),
        Time(2026, 2, 29, 0, 0),
        Time(1900, 2, 29, 0, 0),
        Time(2026, 4, 31, 0, 0),
        Time(2026, 1, 0, 0, 0),
        Time(2026, 1, 1, 24, 0),
        Time(2026, 1, 1, 0, 60),
        Time(2026, 1, 1, 0, 0, 60),
        Time(2026, 1, 1, 0, 0, 0, 1000),
        Time(1600, 12, 31, 23, 0),
        Time(30828, 1, 1, 0, 0),
        // Valid input whose local time leaves the range.
        Time(30827, 12, 31, 23, 30),
    };
    for (const SYSTEMTIME& utc : bad) {
        SCOPED_TRACE(Text(utc));
        for (const TIME_ZONE_INFORMATION* zone : {static_cast<const TIME_ZONE_INFORMATION*>(nullptr),
                                                  static_cast<const TIME_ZONE_INFORMATION*>(&warsaw)}) {
            SYSTEMTIME local = Time(1, 1, 1, 1, 1);
            SetLastError(0);
            EXPECT_FALSE(SystemTimeToTzSpecificLocalTime(zone, &utc, &local));
            EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
            EXPECT_EQ(1, local.wYear) << "output untouched on failure";
        }
    }
    SYSTEMTIME utc = Time(2026, 1, 1, 0, 0), local{};
    EXPECT_FALSE(SystemTimeToTzSpecificLocalTime(nullptr, nullptr, &local));
    EXPECT_FALSE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, nullptr));
    // A record with a damaged rule.
    TIME_ZONE_INFORMATION damaged = warsaw;
    damaged.DaylightDate.wMonth = 13;
    EXPECT_FALSE(SystemTimeToTzSpecificLocalTime(&damaged, &utc, &local));
    damaged = warsaw;
    damaged.StandardDate.wDayOfWeek = 7;
    EXPECT_FALSE(SystemTimeToTzSpecificLocalTime(&damaged, &utc, &local));
    // The first instant of the range west of Greenwich falls before it.
    TIME_ZONE_INFORMATION west{};
    west.Bias = 300;
    utc = Time(1601, 1, 1, 0, 0);
    EXPECT_FALSE(SystemTimeToTzSpecificLocalTime(&west, &utc, &local));
}

TEST_F(TimeZone, SystemConversionCanBeMadeToFail) {
    TIME_ZONE_INFORMATION warsaw = Record();
    QnTimeZoneSetSystemConversionFailure(true);
    SYSTEMTIME utc = Time(2026, 7, 1, 12, 0), local{};
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
    EXPECT_EQ(ERROR_GEN_FAILURE, GetLastError());
    // An explicit record does not depend on the system's conversion.
    ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(&warsaw, &utc, &local));
    EXPECT_EQ(Text(Time(2026, 7, 1, 14, 0)), Text(local));
    QnTimeZoneSetSystemConversionFailure(false);
    EXPECT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
}

} // namespace

namespace {

// A TZ that names no zone is UTC, as the C library takes it, and is told as such; a folder of the
// zone database in its place is read as nothing, without an exception out of the call.
TEST_F(TimeZone, AValueThatNamesNoZoneIsUtc) {
    const struct {
        const char* tz;
        bool named;
    } cases[] = {{"Europe", false}, {":Europe", false},      {"Nowhere/Atlantis", false},
                 {"/", false},      {"Europe/Warsaw", true}, {"CET-1CEST,M3.5.0,M10.5.0/3", true},
                 {"", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz);
        SetZone(c.tz);
        std::string value;
        EXPECT_EQ(!c.named, QnTimeZoneNamesNoZone(value));
        EXPECT_EQ(c.tz, value);
        if (c.named) continue;
        TIME_ZONE_INFORMATION zone{};
        EXPECT_EQ(TIME_ZONE_ID_UNKNOWN, GetTimeZoneInformation(&zone));
        EXPECT_EQ(0, zone.Bias);
        SYSTEMTIME local{};
        const SYSTEMTIME utc = Time(2024, 7, 1, 12, 0);
        ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
        EXPECT_EQ(Text(utc), Text(local)); // the C library agrees
    }
}

// A TZif file whose offset lies beyond a day and an hour (RFC 8536) is damaged: no zone.
TEST_F(TimeZone, AZoneFileWithAnOffsetBeyondADayIsNoZone) {
    auto tzif = [](std::int32_t offset) {
        std::string b = "TZif";
        b += std::string(16, '\0');
        for (std::uint32_t count : {0u, 0u, 0u, 0u, 1u, 4u}) // isut isstd leap time type char
            for (int shift : {24, 16, 8, 0})
                b += static_cast<char>((count >> shift) & 0xFF);
        for (int shift : {24, 16, 8, 0})
            b += static_cast<char>((static_cast<std::uint32_t>(offset) >> shift) & 0xFF);
        b += std::string("\0\0ABC\0", 6);
        return b;
    };
    TIME_ZONE_INFORMATION zone{};
    ASSERT_TRUE(QnTimeZoneParseForTest(tzif(3600), true, zone));
    EXPECT_EQ(-60, zone.Bias);
    for (std::int32_t offset : {-134217728, 93600, -90000}) {
        SCOPED_TRACE(offset);
        EXPECT_FALSE(QnTimeZoneParseForTest(tzif(offset), true, zone));
    }
}

} // namespace
