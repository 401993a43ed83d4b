// Dates written straight from the regional pictures: the 8-bit text is the one the platform's
// own picture formatting gives, for every picture letter, quoted text and designators outside
// ASCII.
#include <string>

#include <gtest/gtest.h>

#include "engine/ValueFormatter.h"
#include "platform/com/OleAuto.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinTime.h"
#include "support/TestSupport.h"

namespace {

using Props::FieldRole;

QnRegionalFormats Formats(const char* date, const char* time, const char* am = "AM", const char* pm = "PM") {
    QnRegionalFormats f;
    f.shortDate = QnUtf8ToWide(date);
    f.timeFormat = QnUtf8ToWide(time);
    f.am = QnUtf8ToWide(am);
    f.pm = QnUtf8ToWide(pm);
    return f;
}

std::string Text(const CDateFormat& format, const SYSTEMTIME& time, FieldRole role) {
    std::string out = "x"; // appended to, never replaced
    format.AppendLocal(out, time, role);
    return out.substr(1);
}

TEST(DateFormat, WritesThePicturesAsWritten) {
    const SYSTEMTIME morning{2026, 7, 3, 1, 8, 1, 5, 0};
    const SYSTEMTIME afternoon{2026, 12, 6, 24, 14, 30, 0, 0};
    struct Case {
        const char* date;
        const char* time;
        SYSTEMTIME at;
        const char* dateText;
        const char* timeText;
    };
    for (const Case& c : {
             Case{"dd.MM.yyyy", "HH:mm:ss", morning, "01.07.2026", "08:01:05"},
             Case{"M/d/yy", "h:mm tt", afternoon, "12/24/26", "2:30 PM"},
             Case{"d-M-y", "h:m:s t", morning, "1-7-26", "8:1:5 A"},
             Case{"yyy ddd MMMM g", "hh 'o''clock' HH", afternoon, "2026 24 12 ", "02 o'clock 14"},
             // An empty quoted text writes nothing, an unclosed one runs to the end.
             Case{"'d' dd 'M'", "'' ss '", morning, "d 01 M", " 05 "},
         }) {
        SCOPED_TRACE(c.date + std::string(" ") + c.time);
        const CDateFormat format(Formats(c.date, c.time));
        EXPECT_EQ(Text(format, c.at, FieldRole::DateOnly), c.dateText);
        EXPECT_EQ(Text(format, c.at, FieldRole::TimeOnly), c.timeText);
        EXPECT_EQ(Text(format, c.at, FieldRole::Value), c.dateText + std::string(" ") + c.timeText);
        // The same text as the platform's picture formatting gives.
        const QnRegionalFormats f = Formats(c.date, c.time);
        EXPECT_EQ(Text(format, c.at, FieldRole::TimeOnly),
                  QnWideToAnsi(QnFormatPicture(f.timeFormat, c.at, f)));
        EXPECT_EQ(Text(format, c.at, FieldRole::DateOnly),
                  QnWideToAnsi(QnFormatPicture(f.shortDate, c.at, f)));
    }
}

// UTC dates in local time (the test programs' zone is Europe/Warsaw) by one format, in an order
// that meets each day more than once: the days on which the clocks change, on both sides of the
// change and at their first and last second, beside days of one offset.
TEST(DateFormat, UtcDatesInLocalTimeAroundTheChangesOfTheClocks) {
    const CDateFormat format(Formats("yyyy-MM-dd", "HH:mm:ss"));
    auto local = [&](WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
        const SYSTEMTIME utc{year, month, 0, day, hour, minute, second, 0};
        FILETIME ft{};
        EXPECT_TRUE(SystemTimeToFileTime(&utc, &ft));
        std::string out;
        format.Append(out, ft, FieldRole::Value);
        return out;
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(local(2026, 3, 28, 12, 0, 0), "2026-03-28 13:00:00");
        EXPECT_EQ(local(2026, 3, 29, 0, 0, 0), "2026-03-29 01:00:00");
        EXPECT_EQ(local(2026, 3, 29, 0, 59, 59), "2026-03-29 01:59:59");
        EXPECT_EQ(local(2026, 3, 29, 1, 0, 0), "2026-03-29 03:00:00");
        EXPECT_EQ(local(2026, 3, 29, 23, 59, 59), "2026-03-30 01:59:59");
        EXPECT_EQ(local(2026, 7, 1, 10, 0, 0), "2026-07-01 12:00:00");
        EXPECT_EQ(local(2026, 7, 1, 23, 59, 59), "2026-07-02 01:59:59");
        EXPECT_EQ(local(2026, 10, 25, 0, 59, 59), "2026-10-25 02:59:59");
        EXPECT_EQ(local(2026, 10, 25, 1, 0, 0), "2026-10-25 02:00:00");
        EXPECT_EQ(local(2026, 10, 25, 23, 0, 0), "2026-10-26 00:00:00");
        // Two days 1,024 days apart (the same place in the table of days), of two offsets.
        EXPECT_EQ(local(2026, 12, 1, 12, 0, 0), "2026-12-01 13:00:00");
        EXPECT_EQ(local(2029, 9, 20, 12, 0, 0), "2029-09-20 14:00:00");
    }
}

TEST(DateFormat, TextOutsideAsciiIsInTheAnsiCodePage) {
    const CDateFormat format(Formats("d 'grudnia' yyyy 'ś'", "H:mm tt", "przed południem", "po południu"));
    const SYSTEMTIME at{2026, 12, 4, 24, 9, 5, 0, 0};
    EXPECT_EQ(Text(format, at, FieldRole::Value), qntest::Cp1250("24 grudnia 2026 ś 9:05 przed południem"));
}

} // namespace
