#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/OleAuto.h"
#include "platform/com/OleDateTime.h"
#include "platform/win/WinError.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinReg.h"
#include "support/TestSupport.h"

namespace {

using qntest::Cp1250;

SYSTEMTIME Time(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(mo);
    st.wDay = static_cast<WORD>(d);
    st.wHour = static_cast<WORD>(h);
    st.wMinute = static_cast<WORD>(mi);
    st.wSecond = static_cast<WORD>(s);
    return st;
}

std::string Text(const SYSTEMTIME& st) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour,
                  st.wMinute, st.wSecond);
    return buf;
}

constexpr double kSecond = 1.0 / 86400.0;

TEST(OleDate, ConvertsBothWays) {
    struct Case {
        SYSTEMTIME time;
        double date;
        int weekday;
    };
    const std::vector<Case> cases = {
        {Time(1899, 12, 30), 0.0, 6},
        {Time(1899, 12, 30, 6), 0.25, 6},
        {Time(1899, 12, 29, 6), -1.25, 5},
        {Time(1899, 12, 29, 18), -1.75, 5},
        {Time(1800, 1, 1, 12), -36522.5, 3},
        {Time(1900, 1, 1), 2.0, 1},
        {Time(2000, 1, 1, 18), 36526.75, 6},
        {Time(2026, 3, 29, 12), 46110.5, 0},
        {Time(100, 1, 1), -657434.0, 5},
        {Time(9999, 12, 31), 2958465.0, 5},
        {Time(9999, 12, 31, 23, 59, 59), 2958465.0 + 86399.0 * kSecond, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Text(c.time));
        DATE date = 1234;
        ASSERT_TRUE(SystemTimeToVariantTime(&c.time, &date));
        EXPECT_NEAR(c.date, date, 1e-9);
        SYSTEMTIME back{};
        ASSERT_TRUE(VariantTimeToSystemTime(c.date, &back));
        EXPECT_EQ(Text(c.time), Text(back));
        EXPECT_EQ(c.weekday, back.wDayOfWeek);
        EXPECT_EQ(0, back.wMilliseconds);
    }
}

TEST(OleDate, RoundsToTheNearestSecondOnTheTimeLine) {
    struct Case {
        double date;
        SYSTEMTIME time;
    };
    const std::vector<Case> cases = {
        {0.5 + 0.4 * kSecond, Time(1899, 12, 30, 12, 0, 0)},
        {0.5 + 0.6 * kSecond, Time(1899, 12, 30, 12, 0, 1)},
        // Below zero the fraction counts forward: more fraction is later in the day.
        {-1.25 - 0.6 * kSecond, Time(1899, 12, 29, 6, 0, 1)},
        {-1.25 - 0.4 * kSecond, Time(1899, 12, 29, 6, 0, 0)},
        // Half a second before midnight rounds into the next day on both sides of day 0.
        {2.0 - 0.4 * kSecond, Time(1900, 1, 1, 0, 0, 0)},
        {-1.0 - (1.0 - 0.4 * kSecond), Time(1899, 12, 30, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Text(c.time));
        SYSTEMTIME st{};
        ASSERT_TRUE(VariantTimeToSystemTime(c.date, &st));
        EXPECT_EQ(Text(c.time), Text(st));
    }
}

TEST(OleDate, RejectsValuesOutOfRange) {
    SYSTEMTIME st{};
    for (double date : {-657435.0, 2958466.0, 2958465.0 + 86399.6 * kSecond, 1e300,
                        std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(VariantTimeToSystemTime(date, &st)) << date;
    }
    // 1 January 100 at noon is still in range (its OLE value lies below -657434).
    EXPECT_TRUE(VariantTimeToSystemTime(-657434.5, &st));
    EXPECT_EQ(Text(Time(100, 1, 1, 12)), Text(st));

    DATE date = 0;
    for (const SYSTEMTIME& bad :
         {Time(99, 12, 31), Time(10000, 1, 1), Time(2026, 0, 1), Time(2026, 13, 1), Time(1900, 2, 29),
          Time(2026, 4, 31), Time(2026, 1, 0), Time(2026, 1, 1, 24), Time(2026, 1, 1, 0, 60),
          Time(2026, 1, 1, 0, 0, 60), Time(0, 0, 0)}) {
        EXPECT_FALSE(SystemTimeToVariantTime(&bad, &date)) << Text(bad);
    }
    SYSTEMTIME leap = Time(2000, 2, 29);
    EXPECT_TRUE(SystemTimeToVariantTime(&leap, &date));
}

// Regional formats live in the user's hive; each test gets a hive and a LANG of its own.
class RegionalFormats : public ::testing::Test {
protected:
    void SetUp() override {
        const char* lang = std::getenv("LANG");
        if (lang) savedLang_ = lang;
        QnRegistrySetHiveFile(HKEY_CURRENT_USER, dir_.file("user.reg"));
    }
    void TearDown() override {
        QnRegistrySetHiveFile(HKEY_CURRENT_USER, "");
        if (savedLang_)
            setenv("LANG", savedLang_->c_str(), 1);
        else
            unsetenv("LANG");
        QnOleDateTimeSetStringLoader(nullptr);
    }
    static void SetLang(const char* lang) { setenv("LANG", lang, 1); }
    // The value as ANSI text, as RegSetValueExA takes it.
    static void SetValue(const char* name, const std::string& ansi) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\International", 0,
                                                 nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(ansi.c_str()),
                                 static_cast<DWORD>(ansi.size() + 1)));
        RegCloseKey(key);
    }
    static std::string DateText(double date, ULONG flags = 0, LCID lcid = LOCALE_USER_DEFAULT) {
        QnBstr text;
        HRESULT hr = VarBstrFromDate(date, lcid, flags, text.Receive());
        EXPECT_EQ(S_OK, hr);
        return text.ToAnsi();
    }
    static std::string CyText(LONGLONG value, ULONG flags = 0, LCID lcid = LOCALE_USER_DEFAULT) {
        CY cy;
        cy.int64 = value;
        QnBstr text;
        EXPECT_EQ(S_OK, VarBstrFromCy(cy, lcid, flags, text.Receive()));
        return text.ToAnsi();
    }

    qntest::TempDir dir_;
    std::optional<std::string> savedLang_;
};

const double kAfternoon = 46110.0 + (14 * 3600 + 5 * 60 + 9) * kSecond; // 2026-03-29 14:05:09
const double kMorning = 46090.0 + (9 * 3600 + 7 * 60) * kSecond;        // 2026-03-09 09:07:00

TEST_F(RegionalFormats, DefaultsFollowLang) {
    struct Case {
        const char* lang;
        double date;
        ULONG flags;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"pl_PL.UTF-8", kAfternoon, 0, "29.03.2026 14:05:09"},
        {"pl_PL.UTF-8", kAfternoon, VAR_DATEVALUEONLY, "29.03.2026"},
        {"pl_PL.UTF-8", kAfternoon, VAR_TIMEVALUEONLY, "14:05:09"},
        {"pl_PL.UTF-8", kMorning, 0, "09.03.2026 09:07:00"},
        {"pl_PL.UTF-8", 46110.0, 0, "29.03.2026"},
        {"pl_PL.UTF-8", 46110.0, VAR_TIMEVALUEONLY, "00:00:00"},
        {"pl_PL.UTF-8", 0.25, 0, "06:00:00"},
        {"pl_PL.UTF-8", 0.25, VAR_DATEVALUEONLY, "30.12.1899"},
        {"pl_PL.UTF-8", -1.75, 0, "29.12.1899 18:00:00"},
        {"pl", 0.0, 0, "00:00:00"},
        {"C.UTF-8", kAfternoon, 0, "3/29/2026 2:05:09 PM"},
        {"C.UTF-8", kMorning, 0, "3/9/2026 9:07:00 AM"},
        {"en_US.UTF-8", 46110.0, 0, "3/29/2026"},
        {"en_US.UTF-8", 46110.0, VAR_TIMEVALUEONLY, "12:00:00 AM"},
        {"en_US.UTF-8", 0.5, 0, "12:00:00 PM"},
        {"de_DE.UTF-8", -657434.0, 0, "1/1/0100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " " + c.text);
        SetLang(c.lang);
        EXPECT_EQ(c.text, DateText(c.date, c.flags));
    }
}

TEST_F(RegionalFormats, StoredValuesOverrideTheDefaults) {
    SetLang("pl_PL.UTF-8");
    SetValue("sShortDate", "yyyy-MM-dd");
    SetValue("sTimeFormat", "HH'h'mm");
    EXPECT_EQ("2026-03-29 14h05", DateText(kAfternoon));
    SetValue("sShortDate", "d/M/yy");
    SetValue("sTimeFormat", "hh:mm:ss t");
    SetValue("s1159", "rano");
    SetValue("s2359", "wiecz.");
    EXPECT_EQ("9/3/26 09:07:00 r", DateText(kMorning));
    SetValue("sTimeFormat", "h:mm tt");
    EXPECT_EQ("2:05 wiecz.", DateText(kAfternoon, VAR_TIMEVALUEONLY));
    // Quoted text, a doubled quote for one quote, other characters as they stand.
    SetValue("sShortDate", "'dnia' d 'o''k' y|yyy|yyyyy");
    EXPECT_EQ("dnia 9 o'k 26|2026|2026", DateText(kMorning, VAR_DATEVALUEONLY));
    // Polish text in a picture reaches the 8-bit result in the ANSI code page.
    SetValue("sTimeFormat", Cp1250("H 'godz.' mm 'minut (środa)'"));
    EXPECT_EQ(Cp1250("14 godz. 05 minut (środa)"), DateText(kAfternoon, VAR_TIMEVALUEONLY));
    // The stored values belong to the user's locale: another locale, or LOCALE_NOUSEROVERRIDE,
    // keeps its own formats.
    EXPECT_EQ("29.03.2026 14:05:09", DateText(kAfternoon, LOCALE_NOUSEROVERRIDE));
    EXPECT_EQ("3/29/2026 2:05:09 PM", DateText(kAfternoon, 0, QN_LCID_EN_US));
}

TEST_F(RegionalFormats, LocaleNameChoosesTheDefaults) {
    SetLang("C.UTF-8");
    EXPECT_EQ(QN_LCID_EN_US, GetUserDefaultLCID());
    SetValue("LocaleName", "pl-PL");
    EXPECT_EQ(QN_LCID_PL_PL, GetUserDefaultLCID());
    EXPECT_EQ("29.03.2026 14:05:09", DateText(kAfternoon));
    EXPECT_EQ("12,5", CyText(125000));
    EXPECT_EQ("3/29/2026 2:05:09 PM", DateText(kAfternoon, 0, QN_LCID_EN_US));
    SetLang("pl_PL.UTF-8");
    SetValue("LocaleName", "en-US");
    EXPECT_EQ("3/29/2026 2:05:09 PM", DateText(kAfternoon));
    EXPECT_EQ("29.03.2026 14:05:09", DateText(kAfternoon, 0, QN_LCID_PL_PL));
}

TEST_F(RegionalFormats, DateFailures) {
    SetLang("pl_PL.UTF-8");
    BSTR out = nullptr;
    EXPECT_EQ(E_INVALIDARG, VarBstrFromDate(2958466.0, LOCALE_USER_DEFAULT, 0, &out));
    EXPECT_EQ(E_INVALIDARG, VarBstrFromDate(-657435.0, LOCALE_USER_DEFAULT, 0, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(E_INVALIDARG, VarBstrFromDate(1.0, LOCALE_USER_DEFAULT, 0, nullptr));
    CY cy;
    cy.int64 = 1;
    EXPECT_EQ(E_INVALIDARG, VarBstrFromCy(cy, LOCALE_USER_DEFAULT, 0, nullptr));
}

TEST_F(RegionalFormats, CurrencyIsTheShortestDecimalText) {
    struct Case {
        const char* lang;
        LONGLONG value;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"pl_PL.UTF-8", 123456, "12,3456"},
        {"pl_PL.UTF-8", 15000000, "1500"},
        {"pl_PL.UTF-8", 12345678900000LL, "1234567890"},
        {"pl_PL.UTF-8", -5000, "-0,5"},
        {"pl_PL.UTF-8", 0, "0"},
        {"pl_PL.UTF-8", 1, "0,0001"},
        {"pl_PL.UTF-8", -10, "-0,001"},
        {"pl_PL.UTF-8", std::numeric_limits<LONGLONG>::max(), "922337203685477,5807"},
        {"pl_PL.UTF-8", std::numeric_limits<LONGLONG>::min(), "-922337203685477,5808"},
        {"C.UTF-8", 123450, "12.345"},
        {"C.UTF-8", -15000000, "-1500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SetLang(c.lang);
        EXPECT_EQ(c.text, CyText(c.value));
    }
    SetLang("pl_PL.UTF-8");
    SetValue("sDecimal", "#");
    EXPECT_EQ("12#3456", CyText(123456));
    EXPECT_EQ("12,3456", CyText(123456, LOCALE_NOUSEROVERRIDE));
    EXPECT_EQ("12.3456", CyText(123456, 0, QN_LCID_EN_US));
}

TEST_F(RegionalFormats, OleDateTimeValidatesAndFormats) {
    SetLang("pl_PL.UTF-8");
    QnOleDateTime afternoon(Time(2026, 3, 29, 14, 5, 9));
    ASSERT_EQ(QnOleDateTime::valid, afternoon.GetStatus());
    EXPECT_NEAR(kAfternoon, afternoon.GetDate(), 1e-9);
    EXPECT_EQ("29.03.2026 14:05:09", afternoon.Format());
    EXPECT_EQ("29.03.2026", afternoon.Format(VAR_DATEVALUEONLY));
    EXPECT_EQ("2:05:09 PM", afternoon.Format(VAR_TIMEVALUEONLY, QN_LCID_EN_US));

    // The fields of an invalid local time are all zero; so are impossible days.
    for (const SYSTEMTIME& bad :
         {Time(0, 0, 0), Time(1900, 2, 29), Time(2026, 2, 30, 10), Time(10000, 1, 1), Time(2026, 1, 1, 24)}) {
        QnOleDateTime dt(bad);
        EXPECT_EQ(QnOleDateTime::invalid, dt.GetStatus()) << Text(bad);
        EXPECT_EQ("Invalid DateTime", dt.Format(VAR_DATEVALUEONLY)) << Text(bad);
    }
    EXPECT_EQ(QnOleDateTime::valid, QnOleDateTime(Time(2000, 2, 29)).GetStatus());
    EXPECT_EQ(QnOleDateTime::invalid, QnOleDateTime(2958466.0).GetStatus());

    // The text of an invalid date comes from the resources when they hold it.
    QnOleDateTimeSetStringLoader([](UINT id, std::string& text) {
        if (id != QN_IDS_DATETIME_INVALID) return false;
        text = "Niepoprawna data";
        return true;
    });
    EXPECT_EQ("Niepoprawna data", QnOleDateTime(Time(0, 0, 0)).Format());
    QnOleDateTime none;
    none.SetStatus(QnOleDateTime::null);
    EXPECT_EQ("", none.Format());
}

} // namespace
