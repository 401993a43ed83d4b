// BSTRs to and from the system's 8-bit and UTF-16 text, over SysAllocStringLen and the code-page
// conversions. Built for both targets.
#include "platform/com/Bstr.h"
#include "platform/win/WinNls.h"

BSTR QnBstrFromWide(QnWideStringView wide) {
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

BSTR QnBstrFromAnsi(std::string_view ansi) {
    return QnBstrFromWide(QnAnsiToWide(ansi));
}

QnWideString QnBstrToWide(BSTR text) {
    if (!text) return {};
    return QnWideString(text, SysStringLen(text));
}

std::string QnBstrToAnsi(BSTR text) {
    if (!text) return {};
    return QnWideToAnsi(QnBstrToWide(text));
}
