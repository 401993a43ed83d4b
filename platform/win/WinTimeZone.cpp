// Time zones from the tz database (TZif files and POSIX TZ rules).
#include "platform/win/WinTimeZone.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/win/BaseInternal.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinError.h"

namespace {

std::atomic<bool> g_failSystemConversion{false};

constexpr long long kSecondsPerDay = 86400;
constexpr int kMinYear = 1601;
constexpr int kMaxYear = 30827;

// ---- calendar -----------------------------------------------------------------------------------

long long DaysFromCivil(int y, unsigned m, unsigned d) {
    using namespace std::chrono;
    return sys_days{year{y} / month{m} / day{d}}.time_since_epoch().count();
}

unsigned DaysInMonth(int y, unsigned m) {
    using namespace std::chrono;
    return static_cast<unsigned>((year{y} / month{m} / last).day());
}

// 0 Sunday .. 6 Saturday of a day counted from 1970-01-01 (a Thursday).
int WeekdayOfDays(long long days) {
    return static_cast<int>(((days % 7) + 11) % 7);
}

bool ValidSystemTime(const SYSTEMTIME& st) {
    if (st.wYear < kMinYear || st.wYear > kMaxYear) return false;
    if (st.wMonth < 1 || st.wMonth > 12) return false;
    if (st.wDay < 1 || st.wDay > DaysInMonth(st.wYear, st.wMonth)) return false;
    return st.wHour <= 23 && st.wMinute <= 59 && st.wSecond <= 59 && st.wMilliseconds <= 999;
}

// Seconds since 1970-01-01 of a (checked) broken-down time, milliseconds left out.
long long SecondsOf(const SYSTEMTIME& st) {
    return DaysFromCivil(st.wYear, st.wMonth, st.wDay) * kSecondsPerDay + st.wHour * 3600LL +
           st.wMinute * 60LL + st.wSecond;
}

// The broken-down time of seconds since 1970; false outside 1601..30827.
bool SystemTimeOf(long long seconds, WORD milliseconds, SYSTEMTIME& st) {
    using namespace std::chrono;
    long long days = seconds / kSecondsPerDay;
    long long rest = seconds % kSecondsPerDay;
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    year_month_day ymd{sys_days{std::chrono::days{days}}};
    int y = static_cast<int>(ymd.year());
    if (y < kMinYear || y > kMaxYear) return false;
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(static_cast<unsigned>(ymd.month()));
    st.wDay = static_cast<WORD>(static_cast<unsigned>(ymd.day()));
    st.wDayOfWeek = static_cast<WORD>(WeekdayOfDays(days));
    st.wHour = static_cast<WORD>(rest / 3600);
    st.wMinute = static_cast<WORD>((rest / 60) % 60);
    st.wSecond = static_cast<WORD>(rest % 60);
    st.wMilliseconds = milliseconds;
    return true;
}

// ---- POSIX TZ rules ---------------------------------------------------------------------------

struct PosixRule {
    enum Kind { MonthWeekDay, JulianNoLeap, ZeroBasedDay } kind = MonthWeekDay;
    int month = 0, week = 0, weekday = 0; // MonthWeekDay
    int day = 0;                          // Julian forms
    long time = 7200;                     // seconds after local midnight (may be negative or past 24h)
};

struct PosixZone {
    std::string stdName, dstName;
    long stdOffset = 0; // seconds, UTC minus local
    long dstOffset = 0;
    bool hasDst = false;
    bool hasRules = false;
    PosixRule start, end;
};

class Cursor {
public:
    explicit Cursor(const std::string& s) : s_(s) {}
    bool AtEnd() const { return pos_ >= s_.size(); }
    char Peek() const { return AtEnd() ? '\0' : s_[pos_]; }
    bool Take(char c) {
        if (Peek() != c || AtEnd()) return false;
        ++pos_;
        return true;
    }
    char Next() { return AtEnd() ? '\0' : s_[pos_++]; }

    bool Number(int maxDigits, long& value) {
        int digits = 0;
        value = 0;
        while (digits < maxDigits && std::isdigit(static_cast<unsigned char>(Peek()))) {
            value = value * 10 + (Next() - '0');
            ++digits;
        }
        return digits > 0;
    }

    bool Name(std::string& name) {
        name.clear();
        if (Take('<')) {
            while (!AtEnd() && Peek() != '>')
                name += Next();
            return Take('>') && !name.empty();
        }
        while (std::isalpha(static_cast<unsigned char>(Peek())))
            name += Next();
        return name.size() >= 3;
    }

    // [+|-]hh[:mm[:ss]] in seconds; `maxHours` bounds the hour digits' value.
    bool Offset(long maxHours, long& seconds) {
        long sign = 1;
        if (Take('-'))
            sign = -1;
        else
            Take('+');
        long h = 0, m = 0, s = 0;
        if (!Number(3, h) || h > maxHours) return false;
        if (Take(':')) {
            if (!Number(2, m) || m > 59) return false;
            if (Take(':') && (!Number(2, s) || s > 59)) return false;
        }
        seconds = sign * (h * 3600 + m * 60 + s);
        return true;
    }

    bool Rule(PosixRule& rule) {
        long a = 0, b = 0, c = 0;
        if (Take('M')) {
            if (!Number(2, a) || a < 1 || a > 12 || !Take('.') || !Number(1, b) || b < 1 || b > 5 ||
                !Take('.') || !Number(1, c) || c > 6)
                return false;
            rule.kind = PosixRule::MonthWeekDay;
            rule.month = static_cast<int>(a);
            rule.week = static_cast<int>(b);
            rule.weekday = static_cast<int>(c);
        } else if (Take('J')) {
            if (!Number(3, a) || a < 1 || a > 365) return false;
            rule.kind = PosixRule::JulianNoLeap;
            rule.day = static_cast<int>(a);
        } else {
            if (!Number(3, a) || a > 365) return false;
            rule.kind = PosixRule::ZeroBasedDay;
            rule.day = static_cast<int>(a);
        }
        rule.time = 7200;
        if (Take('/')) return Offset(167, rule.time);
        return true;
    }

private:
    const std::string& s_;
    size_t pos_ = 0;
};

bool ParsePosixZone(const std::string& text, PosixZone& zone) {
    Cursor c(text);
    zone = PosixZone{};
    if (!c.Name(zone.stdName) || !c.Offset(24, zone.stdOffset)) return false;
    if (c.AtEnd()) return true;
    if (!c.Name(zone.dstName)) return false;
    zone.hasDst = true;
    zone.dstOffset = zone.stdOffset - 3600;
    if (!c.AtEnd() && c.Peek() != ',' && !c.Offset(24, zone.dstOffset)) return false;
    if (c.Take(',')) {
        if (!c.Rule(zone.start) || !c.Take(',') || !c.Rule(zone.end)) return false;
    } else {
        // No rule given: the C library's default, the United States' rule.
        zone.start = PosixRule{PosixRule::MonthWeekDay, 3, 2, 0, 0, 7200};
        zone.end = PosixRule{PosixRule::MonthWeekDay, 11, 1, 0, 0, 7200};
    }
    zone.hasRules = true;
    return c.AtEnd();
}

void CopyName(const std::string& name, WCHAR (&out)[32]) {
    size_t i = 0;
    for (; i < name.size() && i < 31; ++i)
        out[i] = static_cast<WCHAR>(static_cast<unsigned char>(name[i]));
    out[i] = 0;
}

// A POSIX "Mm.w.d/time" rule as a rule date. A time outside the day moves the weekday; the week
// stays, which is exact for the rules the tz database uses.
SYSTEMTIME RuleDate(const PosixRule& rule) {
    SYSTEMTIME st{};
    long days = rule.time >= 0 ? rule.time / 86400 : -((-rule.time + 86399) / 86400);
    long rest = rule.time - days * 86400;
    st.wMonth = static_cast<WORD>(rule.month);
    st.wDay = static_cast<WORD>(rule.week);
    st.wDayOfWeek = static_cast<WORD>(((rule.weekday + days) % 7 + 7) % 7);
    st.wHour = static_cast<WORD>(rest / 3600);
    st.wMinute = static_cast<WORD>((rest / 60) % 60);
    st.wSecond = static_cast<WORD>(rest % 60);
    return st;
}

LONG Minutes(long seconds) {
    // Offsets of local mean time carry seconds; the record counts whole minutes.
    return static_cast<LONG>(seconds >= 0 ? (seconds + 30) / 60 : -((-seconds + 30) / 60));
}

void RecordFromPosix(const PosixZone& posix, TIME_ZONE_INFORMATION& zone) {
    zone = TIME_ZONE_INFORMATION{};
    zone.Bias = Minutes(posix.stdOffset);
    CopyName(posix.stdName, zone.StandardName);
    CopyName(posix.hasDst ? posix.dstName : posix.stdName, zone.DaylightName);
    if (!posix.hasDst || !posix.hasRules) return;
    bool weekRules = posix.start.kind == PosixRule::MonthWeekDay && posix.end.kind == PosixRule::MonthWeekDay;
    if (weekRules) {
        zone.DaylightBias = Minutes(posix.dstOffset - posix.stdOffset);
        zone.DaylightDate = RuleDate(posix.start);
        zone.StandardDate = RuleDate(posix.end);
        return;
    }
    // Daylight time all year ("XXX3YYY,0/0,J365/25"): the daylight offset is the zone's bias.
    bool allYear = posix.end.kind == PosixRule::JulianNoLeap && posix.end.day == 365 &&
                   posix.end.time >= 86400 + (posix.stdOffset - posix.dstOffset) &&
                   ((posix.start.kind == PosixRule::ZeroBasedDay && posix.start.day == 0) ||
                    (posix.start.kind == PosixRule::JulianNoLeap && posix.start.day == 1)) &&
                   posix.start.time <= 0;
    if (allYear) {
        zone.Bias = Minutes(posix.dstOffset);
        CopyName(posix.dstName, zone.StandardName);
    }
    // Other day-of-year rules have no counterpart in a rule date: no daylight saving.
}

// ---- TZif files -------------------------------------------------------------------------------

std::uint32_t BigEndian32(const std::string& b, size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

struct TzifBlock {
    size_t end = 0;      // offset just past the block
    long lastOffset = 0; // UT offset of the type in force after the last transition (east positive)
    std::string lastAbbr;
    bool ok = false;
};

// One header and data block starting at `at`, with `timeSize`-byte transition times.
TzifBlock ReadTzifBlock(const std::string& b, size_t at, size_t timeSize) {
    TzifBlock out;
    if (b.size() < at + 44 || b.compare(at, 4, "TZif") != 0) return out;
    std::uint64_t isut = BigEndian32(b, at + 20), isstd = BigEndian32(b, at + 24),
                  leap = BigEndian32(b, at + 28), timecnt = BigEndian32(b, at + 32),
                  typecnt = BigEndian32(b, at + 36), charcnt = BigEndian32(b, at + 40);
    size_t data = at + 44;
    std::uint64_t size =
        timecnt * timeSize + timecnt + typecnt * 6 + charcnt + leap * (timeSize + 4) + isstd + isut;
    if (typecnt == 0 || b.size() < data + size) return out;
    size_t indices = data + timecnt * timeSize;
    size_t types = indices + timecnt;
    size_t chars = types + typecnt * 6;
    std::uint32_t type = timecnt ? static_cast<unsigned char>(b[indices + timecnt - 1]) : 0;
    if (type >= typecnt) return out;
    out.lastOffset = static_cast<std::int32_t>(BigEndian32(b, types + type * 6));
    // UT offsets lie within a day and an hour either way (RFC 8536); anything else is damage.
    if (out.lastOffset < -89999 || out.lastOffset > 93599) return out;
    size_t abbr = static_cast<unsigned char>(b[types + type * 6 + 5]);
    for (size_t i = abbr; i < charcnt && b[chars + i]; ++i)
        out.lastAbbr += b[chars + i];
    out.end = data + size;
    out.ok = true;
    return out;
}

// The zone of a TZif file: its POSIX footer, else the last type in force without any rule.
bool ZoneFromTzif(const std::string& bytes, PosixZone& zone) {
    TzifBlock v1 = ReadTzifBlock(bytes, 0, 4);
    if (!v1.ok) return false;
    TzifBlock last = v1;
    if (bytes[4] >= '2') {
        TzifBlock v2 = ReadTzifBlock(bytes, v1.end, 8);
        if (v2.ok) {
            last = v2;
            size_t open = v2.end;
            if (open < bytes.size() && bytes[open] == '\n') {
                size_t close = bytes.find('\n', open + 1);
                if (close != std::string::npos && close > open + 1 &&
                    ParsePosixZone(bytes.substr(open + 1, close - open - 1), zone))
                    return true;
            }
        }
    }
    zone = PosixZone{};
    zone.stdName = last.lastAbbr;
    zone.stdOffset = -last.lastOffset;
    return true;
}

// A zone file of the database is a few kilobytes; anything much larger is not one.
constexpr size_t kLargestZoneFile = 1u << 20;

// The bytes of a TZif file; false for anything else, a folder of the database or a pipe among
// them (read without waiting and without throwing).
bool ReadTzifFile(const std::string& path, std::string& bytes) {
    int err = 0;
    if (!qnbase::ReadRegularFile(path, kLargestZoneFile, bytes, err)) return false;
    return bytes.size() >= 4 && bytes.compare(0, 4, "TZif") == 0;
}

// The machine's zone as the C library finds it; UTC when nothing can be read. `named` tells
// whether TZ, when set to a value, named a zone (a file of the database or a POSIX rule).
PosixZone MachineZone(bool* named = nullptr) {
    if (named) *named = true;
    PosixZone zone;
    zone.stdName = "UTC";
    std::string bytes;
    const char* tz = std::getenv("TZ");
    if (!tz) {
        PosixZone fromFile;
        if (ReadTzifFile("/etc/localtime", bytes) && ZoneFromTzif(bytes, fromFile)) return fromFile;
        return zone;
    }
    std::string value = tz;
    bool fileOnly = !value.empty() && value[0] == ':';
    if (fileOnly) value.erase(0, 1);
    if (value.empty()) return zone;
    std::string path = value;
    if (value[0] != '/') {
        const char* dir = std::getenv("TZDIR");
        path = std::string(dir && *dir ? dir : "/usr/share/zoneinfo") + "/" + value;
    }
    PosixZone parsed;
    if (ReadTzifFile(path, bytes) && ZoneFromTzif(bytes, parsed)) return parsed;
    if (!fileOnly && ParsePosixZone(value, parsed)) return parsed;
    // As the C library does: a value that names no zone is UTC.
    if (named) *named = false;
    return zone;
}

// ---- rule arithmetic on a record ----------------------------------------------------------------

bool ValidRuleDate(const SYSTEMTIME& r) {
    if (r.wMonth < 1 || r.wMonth > 12 || r.wHour > 23 || r.wMinute > 59 || r.wSecond > 59) return false;
    if (r.wYear == 0) return r.wDay >= 1 && r.wDay <= 5 && r.wDayOfWeek <= 6;
    return r.wDay >= 1 && r.wDay <= DaysInMonth(r.wYear, r.wMonth);
}

// Local wall-clock seconds of a rule's change in `year`; none when an absolute rule belongs to
// another year.
std::optional<long long> RuleInstant(int year, const SYSTEMTIME& r) {
    unsigned day = r.wDay;
    if (r.wYear != 0) {
        if (r.wYear != year) return std::nullopt;
    } else {
        unsigned length = DaysInMonth(year, r.wMonth);
        int first = WeekdayOfDays(DaysFromCivil(year, r.wMonth, 1));
        day = 1 + static_cast<unsigned>((r.wDayOfWeek - first + 7) % 7) + (r.wDay - 1u) * 7u;
        while (day > length)
            day -= 7;
    }
    return DaysFromCivil(year, r.wMonth, day) * kSecondsPerDay + r.wHour * 3600LL + r.wMinute * 60LL +
           r.wSecond;
}

bool RecordHasDaylight(const TIME_ZONE_INFORMATION& z) {
    return z.StandardDate.wMonth != 0 && z.DaylightDate.wMonth != 0;
}

bool RecordIsDaylight(const TIME_ZONE_INFORMATION& z, long long utc) {
    if (!RecordHasDaylight(z)) return false;
    using namespace std::chrono;
    long long standardLocal = utc - (z.Bias + z.StandardBias) * 60LL;
    long long days = standardLocal / kSecondsPerDay - (standardLocal % kSecondsPerDay < 0 ? 1 : 0);
    int y = static_cast<int>(year_month_day{sys_days{std::chrono::days{days}}}.year());
    auto daylightLocal = RuleInstant(y, z.DaylightDate);
    auto standardStartLocal = RuleInstant(y, z.StandardDate);
    if (!daylightLocal || !standardStartLocal) return false;
    // The daylight start is given in standard time, the standard start in daylight time.
    long long daylightStart = *daylightLocal + (z.Bias + z.StandardBias) * 60LL;
    long long standardStart = *standardStartLocal + (z.Bias + z.DaylightBias) * 60LL;
    if (daylightStart < standardStart) return utc >= daylightStart && utc < standardStart;
    return utc >= daylightStart || utc < standardStart; // daylight time across the turn of the year
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

} // namespace

DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* zone) {
    if (!zone) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return TIME_ZONE_ID_INVALID;
    }
    RecordFromPosix(MachineZone(), *zone);
    if (!RecordHasDaylight(*zone)) return TIME_ZONE_ID_UNKNOWN;
    long long now = static_cast<long long>(std::time(nullptr));
    return RecordIsDaylight(*zone, now) ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* utc,
                                     SYSTEMTIME* local) {
    if (!utc || !local || !ValidSystemTime(*utc)) return Fail(ERROR_INVALID_PARAMETER);
    long long seconds = SecondsOf(*utc);
    SYSTEMTIME out{};
    if (!zone) {
        if (g_failSystemConversion.load()) return Fail(ERROR_GEN_FAILURE);
        tzset();
        std::time_t t = static_cast<std::time_t>(seconds);
        std::tm tm{};
        if (!localtime_r(&t, &tm)) return Fail(ERROR_INVALID_PARAMETER);
        long long localSeconds = seconds + tm.tm_gmtoff;
        if (!SystemTimeOf(localSeconds, utc->wMilliseconds, out)) return Fail(ERROR_INVALID_PARAMETER);
    } else {
        if (RecordHasDaylight(*zone) &&
            (!ValidRuleDate(zone->StandardDate) || !ValidRuleDate(zone->DaylightDate)))
            return Fail(ERROR_INVALID_PARAMETER);
        LONG bias = zone->Bias + (RecordIsDaylight(*zone, seconds) ? zone->DaylightBias : zone->StandardBias);
        if (!SystemTimeOf(seconds - bias * 60LL, utc->wMilliseconds, out))
            return Fail(ERROR_INVALID_PARAMETER);
    }
    *local = out;
    return TRUE;
}

bool QnTimeZoneNamesNoZone(std::string& value) {
    bool named = true;
    MachineZone(&named);
    const char* tz = std::getenv("TZ");
    value = tz ? tz : "";
    return !named;
}

bool QnTimeZoneParseForTest(const std::string& text, bool tzif, TIME_ZONE_INFORMATION& zone) {
    PosixZone parsed;
    const bool ok = tzif ? ZoneFromTzif(text, parsed) : ParsePosixZone(text, parsed);
    if (ok) RecordFromPosix(parsed, zone);
    return ok;
}

void QnTimeZoneSetSystemConversionFailure(bool fail) {
    g_failSystemConversion.store(fail);
}
