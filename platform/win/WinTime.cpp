// FILETIME and SYSTEMTIME conversions (proleptic Gregorian calendar, as Windows counts).
#include "platform/win/WinTime.h"

#include <chrono>

#include "platform/win/WinBase.h"

namespace {

constexpr ULONGLONG kTicksPerMs = 10000ULL;
constexpr ULONGLONG kTicksPerDay = 864000000000ULL;

// Days from 1601-01-01 to the given date.
long long DaysFrom1601(int y, unsigned m, unsigned d) {
    using namespace std::chrono;
    auto days = sys_days{year{y} / month{m} / day{d}} - sys_days{year{1601} / January / 1};
    return days.count();
}

} // namespace

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* st) {
    if (!fileTime || !st) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ULONGLONG ticks = QnFileTimeToTicks(*fileTime);
    if (ticks >= 0x8000000000000000ULL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    using namespace std::chrono;
    long long dayCount = static_cast<long long>(ticks / kTicksPerDay);
    ULONGLONG rest = ticks % kTicksPerDay;
    sys_days date = sys_days{year{1601} / January / 1} + days{dayCount};
    year_month_day ymd{date};
    weekday wd{date};
    st->wYear = static_cast<WORD>(static_cast<int>(ymd.year()));
    st->wMonth = static_cast<WORD>(static_cast<unsigned>(ymd.month()));
    st->wDay = static_cast<WORD>(static_cast<unsigned>(ymd.day()));
    st->wDayOfWeek = static_cast<WORD>(wd.c_encoding());
    ULONGLONG ms = rest / kTicksPerMs;
    st->wHour = static_cast<WORD>(ms / 3600000ULL);
    st->wMinute = static_cast<WORD>((ms / 60000ULL) % 60);
    st->wSecond = static_cast<WORD>((ms / 1000ULL) % 60);
    st->wMilliseconds = static_cast<WORD>(ms % 1000);
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* fileTime) {
    if (!st || !fileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    using namespace std::chrono;
    year_month_day ymd{year{st->wYear}, month{st->wMonth}, day{st->wDay}};
    if (st->wYear < 1601 || st->wYear > 30827 || !ymd.ok() || st->wHour > 23 || st->wMinute > 59 ||
        st->wSecond > 59 || st->wMilliseconds > 999) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ULONGLONG days = static_cast<ULONGLONG>(DaysFrom1601(st->wYear, st->wMonth, st->wDay));
    ULONGLONG ms = ((static_cast<ULONGLONG>(st->wHour) * 60 + st->wMinute) * 60 + st->wSecond) * 1000ULL +
                   st->wMilliseconds;
    *fileTime = QnTicksToFileTime(days * kTicksPerDay + ms * kTicksPerMs);
    return TRUE;
}

void GetSystemTimeAsFileTime(FILETIME* fileTime) {
    using namespace std::chrono;
    auto since = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    ULONGLONG ticks = static_cast<ULONGLONG>(since / 100) +
                      static_cast<ULONGLONG>(QN_EPOCH_DIFFERENCE_SECONDS) * 10000000ULL;
    *fileTime = QnTicksToFileTime(ticks);
}
