#include "engine/ValueFormatter.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "engine/CsvText.h"
#include "engine/QnMAPIDateTime.h"
#include "platform/com/OleAuto.h"
#include "platform/com/OleDateTime.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinTime.h"

using Props::FieldRole;

namespace {

void AppendNumber(std::string& out, long long value, int width = 1) {
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    for (auto k = end - digits; k < width; ++k)
        out += '0';
    out.append(digits, end);
}

std::string Converted(const CCsvText& text, QnWideStringView wide) {
    std::string out;
    text.AppendWide(out, wide);
    return out;
}

// Appends `value` to `text`, with ";" before it when `text` already holds something.
void AppendListed(std::string& text, const std::string& value) {
    if (!text.empty()) text += ';';
    text += value;
}

} // namespace

// ---- dates ----------------------------------------------------------------------------------

CDateFormat::CDateFormat() : CDateFormat(QnGetRegionalFormats(LOCALE_USER_DEFAULT)) {}

CDateFormat::CDateFormat(const QnRegionalFormats& formats) : CDateFormat(formats, CCsvText()) {}

CDateFormat::CDateFormat(const QnRegionalFormats& formats, const CCsvText& text)
    : date_(Compile(formats.shortDate, text)), time_(Compile(formats.timeFormat, text)),
      am_(Converted(text, formats.am)), pm_(Converted(text, formats.pm)),
      amFirst_(Converted(text, QnWideStringView(formats.am).substr(0, 1))),
      pmFirst_(Converted(text, QnWideStringView(formats.pm).substr(0, 1))),
      invalid_(text.FromAnsi(QnOleDateTimeInvalidText())) {}

// The picture letters of Windows: d, dd, M, MM, y, yy, yyyy, H, HH, h, hh, m, mm, s, ss, t, tt;
// text in single quotes ('' for one quote); g (the era) shows nothing; any other character is
// copied. A run longer than these gives the two-digit number.
std::vector<CDateFormat::Piece> CDateFormat::Compile(const QnWideString& picture, const CCsvText& text) {
    std::vector<Piece> pieces;
    QnWideString literal;
    auto flush = [&] {
        if (literal.empty()) return;
        pieces.push_back({Piece::Text, 0, Converted(text, literal)});
        literal.clear();
    };
    auto field = [&](Piece::Kind kind, int width) {
        flush();
        pieces.push_back({kind, width, {}});
    };
    size_t i = 0;
    while (i < picture.size()) {
        const WCHAR c = picture[i];
        if (c == u'\'') {
            ++i;
            while (i < picture.size()) {
                if (picture[i] == u'\'') {
                    if (i + 1 < picture.size() && picture[i + 1] == u'\'') {
                        literal += u'\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                literal += picture[i++];
            }
            continue;
        }
        size_t run = 1;
        while (i + run < picture.size() && picture[i + run] == c)
            ++run;
        const int width = run >= 2 ? 2 : 1;
        switch (c) {
        case u'd':
            field(Piece::Day, width);
            break;
        case u'M':
            field(Piece::Month, width);
            break;
        case u'y':
            if (run <= 2)
                field(Piece::ShortYear, width);
            else
                field(Piece::Year, run >= 4 ? 4 : 1);
            break;
        case u'H':
            field(Piece::Hour, width);
            break;
        case u'h':
            field(Piece::Hour12, width);
            break;
        case u'm':
            field(Piece::Minute, width);
            break;
        case u's':
            field(Piece::Second, width);
            break;
        case u't':
            field(run == 1 ? Piece::DesignatorFirst : Piece::Designator, 0);
            break;
        case u'g':
            break;
        default:
            literal.append(run, c);
            break;
        }
        i += run;
    }
    flush();
    return pieces;
}

void CDateFormat::AppendPicture(std::string& out, const std::vector<Piece>& picture,
                                const SYSTEMTIME& t) const {
    for (const Piece& piece : picture) {
        switch (piece.kind) {
        case Piece::Text:
            out += piece.text;
            break;
        case Piece::Day:
            AppendNumber(out, t.wDay, piece.width);
            break;
        case Piece::Month:
            AppendNumber(out, t.wMonth, piece.width);
            break;
        case Piece::ShortYear:
            AppendNumber(out, t.wYear % 100, piece.width);
            break;
        case Piece::Year:
            AppendNumber(out, t.wYear, piece.width);
            break;
        case Piece::Hour:
            AppendNumber(out, t.wHour, piece.width);
            break;
        case Piece::Hour12:
            AppendNumber(out, t.wHour % 12 == 0 ? 12 : t.wHour % 12, piece.width);
            break;
        case Piece::Minute:
            AppendNumber(out, t.wMinute, piece.width);
            break;
        case Piece::Second:
            AppendNumber(out, t.wSecond, piece.width);
            break;
        case Piece::Designator:
            out += t.wHour < 12 ? am_ : pm_;
            break;
        case Piece::DesignatorFirst:
            out += t.wHour < 12 ? amFirst_ : pmFirst_;
            break;
        }
    }
}

void CDateFormat::AppendLocal(std::string& out, const SYSTEMTIME& local, FieldRole role) const {
    switch (role) {
    case FieldRole::DateOnly:
        AppendPicture(out, date_, local);
        break;
    case FieldRole::TimeOnly:
        AppendPicture(out, time_, local);
        break;
    default:
        AppendPicture(out, date_, local);
        out += ' ';
        AppendPicture(out, time_, local);
        break;
    }
}

namespace {

constexpr long long kTicksPerSecond = 10000000;
constexpr long long kSecondsPerDay = 86400;

// The offset of the machine's local time from UTC at a UTC instant (seconds since 1601), as the
// system's conversion gives it; false when it gives none.
bool SystemOffsetAt(long long seconds, long long& offset) {
    const unsigned long long ticks = static_cast<unsigned long long>(seconds) * kTicksPerSecond;
    const FILETIME ft{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc{}, local{};
    FILETIME localFt{};
    if (!FileTimeToSystemTime(&ft, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) ||
        !SystemTimeToFileTime(&local, &localFt))
        return false;
    const unsigned long long localTicks =
        (static_cast<unsigned long long>(localFt.dwHighDateTime) << 32) | localFt.dwLowDateTime;
    offset = (static_cast<long long>(localTicks) - static_cast<long long>(ticks)) / kTicksPerSecond;
    return true;
}

} // namespace

bool CDateFormat::LocalFromDayOffset(const FILETIME& utc, SYSTEMTIME& local) const {
    const unsigned long long ticks =
        (static_cast<unsigned long long>(utc.dwHighDateTime) << 32) | utc.dwLowDateTime;
    if (ticks > 0x7FFFFFFFFFFFFFFFULL) return false;
    const long long day = static_cast<long long>(ticks) / (kSecondsPerDay * kTicksPerSecond);
    if (!offsets_.days) offsets_.days = std::make_unique<DayOffset[]>(1024);
    DayOffset& known = offsets_.days[day & 1023];
    if (known.day != day) {
        // The system's conversion (the one QnMAPIDateTime takes first) at the day's first and
        // last second: the same offset at both holds for the whole day.
        long long first = 0, last = 0;
        known.day = day;
        known.whole = SystemOffsetAt(day * kSecondsPerDay, first) &&
                      SystemOffsetAt(day * kSecondsPerDay + kSecondsPerDay - 1, last) && first == last;
        known.seconds = first;
    }
    if (!known.whole) return false;
    const long long shifted = static_cast<long long>(ticks) + known.seconds * kTicksPerSecond;
    if (shifted < 0) return false;
    const FILETIME ft{static_cast<DWORD>(static_cast<unsigned long long>(shifted) & 0xFFFFFFFF),
                      static_cast<DWORD>(static_cast<unsigned long long>(shifted) >> 32)};
    return FileTimeToSystemTime(&ft, &local) != FALSE;
}

void CDateFormat::Append(std::string& out, const FILETIME& utc, FieldRole role) const {
    SYSTEMTIME fields{};
    const QnMAPIDateTime local = LocalFromDayOffset(utc, fields)
                                     ? QnMAPIDateTime(fields.wYear, fields.wMonth, fields.wDay, fields.wHour,
                                                      fields.wMinute, fields.wSecond)
                                     : QnMAPIDateTime(utc);
    SYSTEMTIME st{};
    if (!local.GetAsSystemTime(st)) st = SYSTEMTIME{}; // an invalid value: all fields 0
    // Valid as an OLE date too: within its range, and the same fields when converted back.
    if (QnOleDateTime(st).GetStatus() != QnOleDateTime::valid) {
        out += invalid_;
        return;
    }
    AppendLocal(out, st, role);
}

// ---- values by type -------------------------------------------------------------------------

void ItemLists::Clear() {
    for (auto& text : recipientTexts)
        text.clear();
    attachments.clear();
}

// Four decimals with a point, whatever the C library's locale says (printf's "%.4f" would take
// a comma from a Polish LC_NUMERIC).
static void AppendFixed4(std::string& out, double value) {
    char text[400]; // the largest double has 309 digits before the point
    const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 4);
    out.append(text, r.ec == std::errc() ? r.ptr : text);
}

namespace {

// Value `k` of a multi-valued property as a single value of its type; false for a type that has
// no single-valued text or an array that is not there.
bool OneOf(const SPropValue& mv, ULONG k, SPropValue& one) {
    const ULONG type = PROP_TYPE(mv.ulPropTag) & ~MV_FLAG;
    one.ulPropTag = PROP_TAG(type, PROP_ID(mv.ulPropTag));
    switch (type) {
    case PT_I2:
        if (!mv.Value.MVi.lpi) return false;
        one.Value.i = mv.Value.MVi.lpi[k];
        return true;
    case PT_LONG:
        if (!mv.Value.MVl.lpl) return false;
        one.Value.l = mv.Value.MVl.lpl[k];
        return true;
    case PT_R4:
        if (!mv.Value.MVflt.lpflt) return false;
        one.Value.flt = mv.Value.MVflt.lpflt[k];
        return true;
    case PT_DOUBLE:
        if (!mv.Value.MVdbl.lpdbl) return false;
        one.Value.dbl = mv.Value.MVdbl.lpdbl[k];
        return true;
    case PT_CURRENCY:
        if (!mv.Value.MVcur.lpcur) return false;
        one.Value.cur = mv.Value.MVcur.lpcur[k];
        return true;
    case PT_SYSTIME:
        if (!mv.Value.MVft.lpft) return false;
        one.Value.ft = mv.Value.MVft.lpft[k];
        return true;
    case PT_I8:
        if (!mv.Value.MVli.lpli) return false;
        one.Value.li = mv.Value.MVli.lpli[k];
        return true;
    case PT_STRING8:
        if (!mv.Value.MVszA.lppszA) return false;
        one.Value.lpszA = mv.Value.MVszA.lppszA[k];
        return true;
    case PT_UNICODE:
        if (!mv.Value.MVszW.lppszW) return false;
        one.Value.lpszW = mv.Value.MVszW.lppszW[k];
        return true;
    case PT_BINARY:
        if (!mv.Value.MVbin.lpbin) return false;
        one.Value.bin = mv.Value.MVbin.lpbin[k];
        return true;
    default:
        return false;
    }
}

} // namespace

bool HasText(ULONG type) {
    switch (type) {
    case PT_I2:
    case PT_LONG:
    case PT_R4:
    case PT_DOUBLE:
    case PT_CURRENCY:
    case PT_BOOLEAN:
    case PT_I8:
    case PT_STRING8:
    case PT_UNICODE:
    case PT_SYSTIME:
    case PT_BINARY:
    case PT_MV_I2:
    case PT_MV_LONG:
    case PT_MV_R4:
    case PT_MV_DOUBLE:
    case PT_MV_CURRENCY:
    case PT_MV_I8:
    case PT_MV_STRING8:
    case PT_MV_UNICODE:
    case PT_MV_SYSTIME:
    case PT_MV_BINARY:
        return true;
    default:
        return false;
    }
}

void AppendPropValue(std::string& out, const SPropValue& v, FieldRole role, const CDateFormat& dates,
                     const CCsvText* text) {
    const ULONG type = PROP_TYPE(v.ulPropTag);
    if ((type & MV_FLAG) && HasText(type)) {
        // The values in order, each by its type, joined by ";" as the CSV's other lists are; a
        // value without a text adds nothing but its separator.
        SPropValue one{};
        for (ULONG k = 0; k < v.Value.MVl.cValues; ++k) {
            if (k) out += ';';
            if (OneOf(v, k, one)) AppendPropValue(out, one, role, dates, text);
        }
        return;
    }
    switch (type) {
    case PT_I2:
        AppendNumber(out, v.Value.i);
        return;
    case PT_LONG:
        AppendNumber(out, v.Value.l);
        return;
    case PT_I8:
        AppendNumber(out, v.Value.li.QuadPart);
        return;
    case PT_R4:
        AppendFixed4(out, static_cast<double>(v.Value.flt));
        return;
    case PT_DOUBLE:
        AppendFixed4(out, v.Value.dbl);
        return;
    case PT_CURRENCY: {
        BSTR currency = nullptr;
        if (SUCCEEDED(VarBstrFromCy(v.Value.cur, LOCALE_USER_DEFAULT, 0, &currency)) && currency) {
            const QnWideStringView wide(currency, SysStringLen(currency));
            if (text)
                text->AppendWide(out, wide);
            else
                out += QnWideToAnsi(wide);
        }
        SysFreeString(currency);
        return;
    }
    case PT_BOOLEAN:
        out += v.Value.b ? '1' : '0';
        return;
    case PT_STRING8:
        if (!v.Value.lpszA) return;
        if (text)
            text->AppendAnsi(out, v.Value.lpszA);
        else
            out += v.Value.lpszA;
        return;
    case PT_UNICODE:
        if (!v.Value.lpszW) return;
        if (text)
            text->AppendWide(out, v.Value.lpszW);
        else
            out += QnWideToAnsi(v.Value.lpszW);
        return;
    case PT_SYSTIME:
        dates.Append(out, v.Value.ft, role);
        return;
    case PT_BINARY: {
        static const char digits[] = "0123456789ABCDEF";
        for (ULONG k = 0; k < v.Value.bin.cb; ++k) {
            out += digits[v.Value.bin.lpb[k] >> 4];
            out += digits[v.Value.bin.lpb[k] & 15];
        }
        return;
    }
    default:
        return;
    }
}

void AppendListColumn(std::string& out, const Props::FieldUse& use, const ItemLists& lists) {
    switch (use.role) {
    case FieldRole::Recipients:
        out += lists.recipientTexts[static_cast<int>(use.slot)];
        return;
    case FieldRole::AttachmentCount:
        AppendNumber(out, static_cast<long long>(lists.attachments.size()));
        return;
    case FieldRole::AttachmentNames: {
        std::string names;
        for (const auto& a : lists.attachments)
            if (!a.name.empty()) AppendListed(names, a.name);
        out += names;
        return;
    }
    case FieldRole::AttachmentNamesAndSizes: {
        // Kilobytes rounded to the nearest, at least 1.
        for (size_t k = 0; k < lists.attachments.size(); ++k) {
            const auto& a = lists.attachments[k];
            const double kb = std::floor(std::max(1.0, a.size / 1024.0 + 0.5));
            if (k) out += ';';
            out += a.name;
            out += " (";
            AppendNumber(out, static_cast<int>(kb));
            out += "KB)";
        }
        return;
    }
    default:
        return;
    }
}
