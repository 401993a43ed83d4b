// Windows body of the regional-format helper declared in platform/com/OleAuto.h: the formats come
// from the system's locale settings (with the user's overrides unless LOCALE_NOUSEROVERRIDE).
#include "platform/com/OleAuto.h"

namespace {

QnWideString LocaleText(LCID lcid, LCTYPE type, ULONG flags) {
    const LCTYPE what = type | ((flags & LOCALE_NOUSEROVERRIDE) ? LOCALE_NOUSEROVERRIDE : 0);
    WCHAR buffer[128] = {};
    const int n = GetLocaleInfoW(lcid, what, buffer, int(sizeof buffer / sizeof buffer[0]));
    return n > 1 ? QnWideString(buffer, size_t(n - 1)) : QnWideString();
}

} // namespace

QnRegionalFormats QnGetRegionalFormats(LCID lcid, ULONG flags) {
    if (lcid == LOCALE_USER_DEFAULT) lcid = GetUserDefaultLCID();
    if (lcid == LOCALE_SYSTEM_DEFAULT) lcid = GetSystemDefaultLCID();
    QnRegionalFormats f;
    f.lcid = lcid;
    f.shortDate = LocaleText(lcid, LOCALE_SSHORTDATE, flags);
    f.timeFormat = LocaleText(lcid, LOCALE_STIMEFORMAT, flags);
    f.decimal = LocaleText(lcid, LOCALE_SDECIMAL, flags);
    f.am = LocaleText(lcid, LOCALE_S1159, flags);
    f.pm = LocaleText(lcid, LOCALE_S2359, flags);
    return f;
}
