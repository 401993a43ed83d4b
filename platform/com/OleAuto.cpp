// OLE Automation dates and currency.
#include "platform/com/OleAuto.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <cstdlib>

#include "platform/win/WinError.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinReg.h"

namespace {

// Days from 1970-01-01 back to 1899-12-30, the day an OLE date counts from.
constexpr long long kOleEpochDays = -25569;
constexpr double kMinLinear = -657434.0; // 1 January 100, 00:00
constexpr double kEndLinear = 2958466.0; // 1 January 10000, 00:00
constexpr long long kSecondsPerDay = 86400;

const char* kInternationalKey = "Control Panel\\International";

// An OLE date on a scale that runs forward without a jump at day 0 (-1.25 becomes -0.75).
double ToLinear(DATE date) {
    if (date >= 0) return date;
    double whole = std::ceil(date);
    return whole + (whole - date);
}

// ---- locale and formats ---------------------------------------------------------------------

// The user's values under Control Panel\International, read again only when the registry changed:
// dates are formatted for every exported item.
struct International {
    static constexpr const char* kNames[] = {"LocaleName", "sShortDate", "sTimeFormat",
                                             "sDecimal",   "s1159",      "s2359"};
    bool has[6] = {};
    std::u16string value[6];

    bool Get(const char* name, std::u16string& out) const {
        for (int k = 0; k < 6; ++k)
            if (std::strcmp(kNames[k], name) == 0 && has[k]) {
                out = value[k];
                return true;
            }
        return false;
    }
};

International UserInternational() {
    static std::mutex mutex;
    static International cached;
    static unsigned long generation = 0;
    static bool filled = false;
    std::lock_guard<std::mutex> lock(mutex);
    unsigned long now = QnRegistryGeneration(HKEY_CURRENT_USER);
    if (!filled || now != generation) {
        International fresh;
        for (int k = 0; k < 6; ++k) {
            std::string utf8;
            fresh.has[k] = QnRegistryReadStoredText(HKEY_CURRENT_USER, kInternationalKey,
                                                    International::kNames[k], utf8);
            if (fresh.has[k]) fresh.value[k] = QnUtf8ToWide(utf8);
        }
        cached = std::move(fresh);
        generation = now;
        filled = true;
    }
    return cached;
}

LCID ResolveLcid(LCID lcid) {
    if (lcid == 0 || lcid == LOCALE_USER_DEFAULT || lcid == LOCALE_SYSTEM_DEFAULT)
        return GetUserDefaultLCID();
    return lcid;
}

QnRegionalFormats BuiltInFormats(LCID lcid) {
    QnRegionalFormats f;
    f.lcid = lcid;
    f.am = u"AM";
    f.pm = u"PM";
    if ((lcid & 0x3FF) == (QN_LCID_PL_PL & 0x3FF)) {
        f.shortDate = u"dd.MM.yyyy";
        f.timeFormat = u"HH:mm:ss";
        f.decimal = u",";
    } else if (lcid == LOCALE_INVARIANT) {
        f.shortDate = u"MM/dd/yyyy";
        f.timeFormat = u"HH:mm:ss";
        f.decimal = u".";
    } else {
        f.shortDate = u"M/d/yyyy";
        f.timeFormat = u"h:mm:ss tt";
        f.decimal = u".";
    }
    return f;
}

void AppendNumber(std::u16string& out, long long value, int width) {
    std::string digits = std::to_string(value);
    for (int i = static_cast<int>(digits.size()); i < width; ++i)
        out += u'0';
    for (char c : digits)
        out += static_cast<char16_t>(c);
}

HRESULT Deliver(const std::u16string& text, BSTR* out) {
    BSTR s = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!s) return E_OUTOFMEMORY;
    *out = s;
    return S_OK;
}

} // namespace

INT SystemTimeToVariantTime(const SYSTEMTIME* st, DATE* date) {
    if (!st || !date) return FALSE;
    using namespace std::chrono;
    if (st->wYear < 100 || st->wYear > 9999 || st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59)
        return FALSE;
    year_month_day ymd{year{st->wYear}, month{st->wMonth}, day{st->wDay}};
    if (!ymd.ok()) return FALSE;
    double days = static_cast<double>(sys_days{ymd}.time_since_epoch().count() - kOleEpochDays);
    double time = (st->wHour * 3600.0 + st->wMinute * 60.0 + st->wSecond) / kSecondsPerDay;
    *date = days >= 0 ? days + time : days - time;
    return TRUE;
}

INT VariantTimeToSystemTime(DATE date, SYSTEMTIME* st) {
    if (!st || !std::isfinite(date)) return FALSE;
    double linear = ToLinear(date);
    if (linear < kMinLinear || linear >= kEndLinear) return FALSE;
    // To the nearest second: half a second away from zero, then cut.
    double scaled = linear * kSecondsPerDay;
    long long seconds = static_cast<long long>(scaled >= 0 ? scaled + 0.5 : scaled - 0.5);
    long long dayCount = seconds / kSecondsPerDay;
    long long rest = seconds % kSecondsPerDay;
    if (rest < 0) {
        rest += kSecondsPerDay;
        --dayCount;
    }
    using namespace std::chrono;
    sys_days day{days{dayCount + kOleEpochDays}};
    year_month_day ymd{day};
    int y = static_cast<int>(ymd.year());
    if (y < 100 || y > 9999) return FALSE;
    st->wYear = static_cast<WORD>(y);
    st->wMonth = static_cast<WORD>(static_cast<unsigned>(ymd.month()));
    st->wDay = static_cast<WORD>(static_cast<unsigned>(ymd.day()));
    st->wDayOfWeek = static_cast<WORD>(weekday{day}.c_encoding());
    st->wHour = static_cast<WORD>(rest / 3600);
    st->wMinute = static_cast<WORD>((rest / 60) % 60);
    st->wSecond = static_cast<WORD>(rest % 60);
    st->wMilliseconds = 0;
    return TRUE;
}

QnRegionalFormats QnGetRegionalFormats(LCID lcid, ULONG flags) {
    LCID resolved = ResolveLcid(lcid);
    QnRegionalFormats f = BuiltInFormats(resolved);
    bool userLocale = resolved == GetUserDefaultLCID();
    if (!userLocale || (flags & LOCALE_NOUSEROVERRIDE)) return f;
    std::u16string v;
    const International user = UserInternational();
    // An empty picture or separator would lose the value; the designators may well be empty.
    if (user.Get("sShortDate", v) && !v.empty()) f.shortDate = v;
    if (user.Get("sTimeFormat", v) && !v.empty()) f.timeFormat = v;
    if (user.Get("sDecimal", v) && !v.empty()) f.decimal = v;
    if (user.Get("s1159", v)) f.am = v;
    if (user.Get("s2359", v)) f.pm = v;
    return f;
}

std::u16string QnFormatPicture(std::u16string_view picture, const SYSTEMTIME& st,
                               const QnRegionalFormats& formats) {
    std::u16string out;
    size_t i = 0;
    while (i < picture.size()) {
        char16_t c = picture[i];
        if (c == u'\'') {
            ++i;
            while (i < picture.size()) {
                if (picture[i] == u'\'') {
                    if (i + 1 < picture.size() && picture[i + 1] == u'\'') {
                        out += u'\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                out += picture[i++];
            }
            continue;
        }
        size_t run = 1;
        while (i + run < picture.size() && picture[i + run] == c)
            ++run;
        int width = run >= 2 ? 2 : 1;
        int hour12 = st.wHour % 12 == 0 ? 12 : st.wHour % 12;
        const std::u16string& designator = st.wHour < 12 ? formats.am : formats.pm;
        switch (c) {
        case u'd':
            AppendNumber(out, st.wDay, width);
            break;
        case u'M':
            AppendNumber(out, st.wMonth, width);
            break;
        case u'y':
            if (run <= 2)
                AppendNumber(out, st.wYear % 100, width);
            else
                AppendNumber(out, st.wYear, run >= 4 ? 4 : 1);
            break;
        case u'H':
            AppendNumber(out, st.wHour, width);
            break;
        case u'h':
            AppendNumber(out, hour12, width);
            break;
        case u'm':
            AppendNumber(out, st.wMinute, width);
            break;
        case u's':
            AppendNumber(out, st.wSecond, width);
            break;
        case u't':
            if (run == 1)
                out += designator.substr(0, 1);
            else
                out += designator;
            break;
        case u'g':
            break; // era: none in the Gregorian calendar as shown here
        default:
            out.append(run, c);
            break;
        }
        i += run;
    }
    return out;
}

HRESULT VarBstrFromDate(DATE date, LCID lcid, ULONG flags, BSTR* out) {
    if (!out) return E_INVALIDARG;
    SYSTEMTIME st{};
    if (!VariantTimeToSystemTime(date, &st)) return E_INVALIDARG;
    QnRegionalFormats formats = QnGetRegionalFormats(lcid, flags);
    bool showDate = true, showTime = true;
    if (flags & VAR_DATEVALUEONLY) {
        showTime = false;
    } else if (flags & VAR_TIMEVALUEONLY) {
        showDate = false;
    } else if (st.wYear == 1899 && st.wMonth == 12 && st.wDay == 30) {
        showDate = false;
    } else if (st.wHour == 0 && st.wMinute == 0 && st.wSecond == 0) {
        showTime = false;
    }
    std::u16string text;
    if (showDate) text = QnFormatPicture(formats.shortDate, st, formats);
    if (showTime) {
        if (showDate) text += u' ';
        text += QnFormatPicture(formats.timeFormat, st, formats);
    }
    return Deliver(text, out);
}

HRESULT VarBstrFromCy(CY value, LCID lcid, ULONG flags, BSTR* out) {
    if (!out) return E_INVALIDARG;
    QnRegionalFormats formats = QnGetRegionalFormats(lcid, flags);
    bool negative = value.int64 < 0;
    ULONGLONG magnitude =
        negative ? 0 - static_cast<ULONGLONG>(value.int64) : static_cast<ULONGLONG>(value.int64);
    std::u16string text;
    if (negative) text += u'-';
    for (char c : std::to_string(magnitude / 10000))
        text += static_cast<char16_t>(c);
    unsigned fraction = static_cast<unsigned>(magnitude % 10000);
    if (fraction) {
        std::u16string digits;
        AppendNumber(digits, fraction, 4);
        while (digits.back() == u'0')
            digits.pop_back();
        text += formats.decimal;
        text += digits;
    }
    return Deliver(text, out);
}
