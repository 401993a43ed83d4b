#include "platform/com/OleDateTime.h"

#include <atomic>

#include "platform/win/WinError.h"
#include "platform/win/WinResource.h"

namespace {

std::atomic<QnStringResourceLoader> g_loader{nullptr};

} // namespace

void QnOleDateTimeSetStringLoader(QnStringResourceLoader loader) {
    g_loader.store(loader);
}

std::string QnOleDateTimeInvalidText() {
    std::string text;
    QnStringResourceLoader loader = g_loader.load();
    if (loader) {
        if (loader(QN_IDS_DATETIME_INVALID, text)) return text;
    } else {
        bool found = false;
        text = QnLoadStringA(AfxGetResourceHandle(), QN_IDS_DATETIME_INVALID, &found);
        if (found && !text.empty()) return text;
    }
    return "Invalid DateTime";
}

QnOleDateTime::QnOleDateTime(DATE date) : date_(date) {
    SYSTEMTIME st{};
    status_ = VariantTimeToSystemTime(date, &st) ? valid : invalid;
}

QnOleDateTime::QnOleDateTime(const SYSTEMTIME& time) {
    SetDateTime(time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond);
}

QnOleDateTime::QnOleDateTime(int year, int month, int day, int hour, int minute, int second) {
    SetDateTime(year, month, day, hour, minute, second);
}

bool QnOleDateTime::SetDateTime(int year, int month, int day, int hour, int minute, int second) {
    status_ = invalid;
    date_ = 0;
    auto word = [](int v) { return v >= 0 && v <= 0xFFFF; };
    if (!word(year) || !word(month) || !word(day) || !word(hour) || !word(minute) || !word(second))
        return false;
    SYSTEMTIME in{static_cast<WORD>(year),
                  static_cast<WORD>(month),
                  0,
                  static_cast<WORD>(day),
                  static_cast<WORD>(hour),
                  static_cast<WORD>(minute),
                  static_cast<WORD>(second),
                  0};
    DATE date = 0;
    SYSTEMTIME back{};
    if (!SystemTimeToVariantTime(&in, &date) || !VariantTimeToSystemTime(date, &back)) return false;
    if (back.wYear != in.wYear || back.wMonth != in.wMonth || back.wDay != in.wDay ||
        back.wHour != in.wHour || back.wMinute != in.wMinute || back.wSecond != in.wSecond)
        return false;
    date_ = date;
    status_ = valid;
    return true;
}

bool QnOleDateTime::GetAsSystemTime(SYSTEMTIME& time) const {
    return status_ == valid && VariantTimeToSystemTime(date_, &time);
}

std::string QnOleDateTime::Format(ULONG flags, LCID lcid) const {
    if (status_ == null) return std::string();
    if (status_ != valid) return QnOleDateTimeInvalidText();
    QnBstr text;
    if (FAILED(VarBstrFromDate(date_, lcid, flags, text.Receive()))) return QnOleDateTimeInvalidText();
    return text.ToAnsi();
}
