// The user's regional date and time pictures: pictures and designators taken from the input are
// stored where Windows keeps them (HKCU "Control Panel\International", as a hive file), read back
// as the user's formats, and a date and time from the input is formatted with them three ways:
//   - by the export's date formatter (the pictures compiled once, for every item),
//   - by VarBstrFromDate with the date-only and time-only flags, which it must give exactly,
//   - by a model of the picture letters written here.
// The ANSI code page of the 8-bit texts is 1250 or 932, as the input says.
//
// Input: bytes 0-7 the time (year 2 bytes, month, day, hour, minute, second, code page flag),
// byte 8 the length of the morning designator, byte 9 of the afternoon one, byte 10 of the date
// picture (in UTF-16 units, modulo 16, 16, 64), then those texts and the time picture, all as
// UTF-16LE.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "catalogue/FieldUse.h"
#include "engine/ValueFormatter.h"
#include "platform/com/Bstr.h"
#include "platform/com/OleAuto.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinReg.h"

namespace {

using qnfuzz::Printable;

std::string Show(const std::u16string& text) {
    return Printable(QnWideToUtf8(text));
}

std::u16string Units(const uint8_t* data, size_t count) {
    std::u16string out;
    for (size_t k = 0; k < count; ++k)
        out += static_cast<char16_t>(data[2 * k] | data[2 * k + 1] << 8);
    return out;
}

// A hive line that stores the text as REG_SZ, in hex so that any unit survives.
std::string HexTextValue(const char* name, const std::u16string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string line = std::string("\"") + name + "\"=hex(1):";
    std::u16string withZero = text + u'\0';
    for (size_t k = 0; k < withZero.size(); ++k) {
        for (int b : {withZero[k] & 0xFF, withZero[k] >> 8}) {
            line += digits[b >> 4];
            line += digits[b & 15];
            line += ',';
        }
    }
    line.pop_back();
    return line + "\n";
}

// A stored text as the registry gives it back: trailing zeros go, as they end a string; a lone
// surrogate has no form in UTF-8, in which the registry keeps names and texts, and is read as
// U+FFFD.
std::u16string AsStored(std::u16string text) {
    while (!text.empty() && text.back() == 0)
        text.pop_back();
    for (size_t k = 0; k < text.size(); ++k) {
        const bool high = text[k] >= 0xD800 && text[k] <= 0xDBFF;
        const bool low = text[k] >= 0xDC00 && text[k] <= 0xDFFF;
        if (high && k + 1 < text.size() && text[k + 1] >= 0xDC00 && text[k + 1] <= 0xDFFF)
            ++k;
        else if (high || low)
            text[k] = 0xFFFD;
    }
    return text;
}

void Number(std::u16string& out, unsigned value, size_t width) {
    std::string digits = std::to_string(value);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    for (char c : digits)
        out += static_cast<char16_t>(c);
}

// The picture letters: a run of one letter is one field. d, M, H, h, m, s: one letter the number
// as it is, two or more with two digits; y: one or two the year of the century (one or two
// digits), three the whole year as it is, four or more the whole year with four digits; t: one
// the designator's first unit, more the whole designator; g (the era): nothing. Text in single
// quotes is copied, and '' inside them stands for one quote (outside, '' opens and closes an
// empty text); any other character is copied.
std::u16string Model(const std::u16string& picture, const SYSTEMTIME& t, const std::u16string& am,
                     const std::u16string& pm) {
    std::u16string out;
    bool quoted = false;
    for (size_t k = 0; k < picture.size();) {
        const char16_t c = picture[k];
        if (c == u'\'') {
            if (quoted && k + 1 < picture.size() && picture[k + 1] == u'\'') {
                out += u'\'';
                k += 2;
            } else {
                quoted = !quoted;
                ++k;
            }
            continue;
        }
        if (quoted) {
            out += c;
            ++k;
            continue;
        }
        size_t run = 0;
        while (k + run < picture.size() && picture[k + run] == c)
            ++run;
        k += run;
        const size_t two = run >= 2 ? 2 : 1;
        const std::u16string& designator = t.wHour < 12 ? am : pm;
        switch (c) {
        case u'd': Number(out, t.wDay, two); break;
        case u'M': Number(out, t.wMonth, two); break;
        case u'y':
            if (run <= 2)
                Number(out, t.wYear % 100, two);
            else
                Number(out, t.wYear, run == 3 ? 1 : 4);
            break;
        case u'H': Number(out, t.wHour, two); break;
        case u'h': Number(out, t.wHour % 12 == 0 ? 12 : t.wHour % 12, two); break;
        case u'm': Number(out, t.wMinute, two); break;
        case u's': Number(out, t.wSecond, two); break;
        case u't': out += run == 1 ? designator.substr(0, 1) : designator; break;
        case u'g': break;
        default: out.append(run, c); break;
        }
    }
    return out;
}

std::u16string FromVariant(DATE date, ULONG flags) {
    BSTR text = nullptr;
    const HRESULT hr = VarBstrFromDate(date, LOCALE_USER_DEFAULT, flags, &text);
    QNFUZZ_CHECK(SUCCEEDED(hr) && text, "VarBstrFromDate failed: " + std::to_string(hr));
    std::u16string out(text, SysStringLen(text));
    SysFreeString(text);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qnfuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 11) return 0;
    using namespace std::chrono;
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(100 + (data[0] | data[1] << 8) % 9900);
    t.wMonth = static_cast<WORD>(1 + data[2] % 12);
    const unsigned lastDay =
        static_cast<unsigned>(year_month_day_last(year{t.wYear}, month_day_last(month{t.wMonth})).day());
    t.wDay = static_cast<WORD>(1 + data[3] % lastDay);
    t.wHour = static_cast<WORD>(data[4] % 24);
    t.wMinute = static_cast<WORD>(data[5] % 60);
    t.wSecond = static_cast<WORD>(data[6] % 60);
    const UINT codePage = data[7] & 1 ? 932 : 1250;
    if (GetACP() != codePage) QNFUZZ_CHECK(QnSetAnsiCodePage(codePage), "no code page " + std::to_string(codePage));

    size_t units = (size - 11) / 2;
    const uint8_t* text = data + 11;
    auto take = [&](size_t wanted) {
        const size_t n = std::min(wanted, units);
        std::u16string out = Units(text, n);
        text += 2 * n;
        units -= n;
        return out;
    };
    const std::u16string am = take(data[8] % 16), pm = take(data[9] % 16), datePicture = take(data[10] % 64);
    const std::u16string timePicture = take(units);

    // The user's settings, as Windows keeps them.
    static const std::string hive = [] {
        const std::string path = QnRegistryHiveFile(HKEY_CURRENT_USER);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        return path;
    }();
    {
        std::ofstream out(hive, std::ios::binary | std::ios::trunc);
        QNFUZZ_CHECK(out.good(), "the user's hive cannot be written: " + hive);
        out << "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Control Panel\\International]\n"
            << "\"LocaleName\"=\"pl-PL\"\n"
            << HexTextValue("sShortDate", datePicture) << HexTextValue("sTimeFormat", timePicture)
            << HexTextValue("s1159", am) << HexTextValue("s2359", pm);
    }
    QnRegistryReset();

    // Read back as the user's formats: an empty picture keeps the locale's own.
    const QnRegionalFormats formats = QnGetRegionalFormats(LOCALE_USER_DEFAULT);
    QNFUZZ_CHECK(formats.lcid == QN_LCID_PL_PL, "the user's locale is not pl-PL");
    const std::u16string wantDate = AsStored(datePicture).empty() ? u"dd.MM.yyyy" : AsStored(datePicture);
    const std::u16string wantTime = AsStored(timePicture).empty() ? u"HH:mm:ss" : AsStored(timePicture);
    QNFUZZ_CHECK(formats.shortDate == wantDate,
                 "the short date reads as \"" + Show(formats.shortDate) + "\", stored \"" + Show(wantDate) + "\"");
    QNFUZZ_CHECK(formats.timeFormat == wantTime,
                 "the time format reads as \"" + Show(formats.timeFormat) + "\", stored \"" + Show(wantTime) + "\"");
    QNFUZZ_CHECK(formats.am == AsStored(am) && formats.pm == AsStored(pm),
                 "the designators read as \"" + Show(formats.am) + "\" and \"" + Show(formats.pm) + "\"");

    DATE date = 0;
    QNFUZZ_CHECK(SystemTimeToVariantTime(&t, &date), "a valid time has no OLE date");
    SYSTEMTIME back{};
    QNFUZZ_CHECK(VariantTimeToSystemTime(date, &back) && back.wYear == t.wYear && back.wMonth == t.wMonth &&
                     back.wDay == t.wDay && back.wHour == t.wHour && back.wMinute == t.wMinute &&
                     back.wSecond == t.wSecond,
                 "the OLE date of a time gives another time back");

    const std::u16string dateText = FromVariant(date, VAR_DATEVALUEONLY);
    const std::u16string timeText = FromVariant(date, VAR_TIMEVALUEONLY);
    const std::u16string modelDate = Model(wantDate, t, formats.am, formats.pm);
    const std::u16string modelTime = Model(wantTime, t, formats.am, formats.pm);
    QNFUZZ_CHECK(dateText == modelDate, "the date \"" + Show(wantDate) + "\" gives \"" + Show(dateText) +
                                            "\", the model \"" + Show(modelDate) + "\"");
    QNFUZZ_CHECK(timeText == modelTime, "the time \"" + Show(wantTime) + "\" gives \"" + Show(timeText) +
                                            "\", the model \"" + Show(modelTime) + "\"");

    // The export's formatter: the same texts, in the ANSI code page.
    const CDateFormat format;
    const struct {
        Props::FieldRole role;
        std::string want;
    } roles[] = {
        {Props::FieldRole::DateOnly, QnWideToAnsi(dateText)},
        {Props::FieldRole::TimeOnly, QnWideToAnsi(timeText)},
        {Props::FieldRole::Value, QnWideToAnsi(dateText) + " " + QnWideToAnsi(timeText)},
    };
    for (const auto& [role, want] : roles) {
        std::string got;
        format.AppendLocal(got, t, role);
        QNFUZZ_CHECK(got == want, "the export's formatter gives \"" + Printable(got) + "\", VarBstrFromDate \"" +
                                      Printable(want) + "\" (date \"" + Show(wantDate) + "\", time \"" +
                                      Show(wantTime) + "\")");
    }
    return 0;
}
