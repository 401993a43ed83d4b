// Automation strings (BSTR): UTF-16 text with its byte length kept just before the first
// character and a terminating zero after the last. A null BSTR counts as the empty string.
#pragma once

#include <string>
#include <string_view>

#include "platform/win/WinTypes.h"

#if defined(_WIN32)
#include <oleauto.h>
#else
using OLECHAR = WCHAR;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;

// A copy of the zero-terminated text; null for a null argument or when memory runs out.
BSTR SysAllocString(LPCOLESTR text);
// `length` characters copied from `text` (or left zero when `text` is null), then a zero.
BSTR SysAllocStringLen(LPCOLESTR text, UINT length);
// `length` bytes copied from `bytes` (or left zero when null), then a zero character; the
// bytes are kept as they are, not widened.
BSTR SysAllocStringByteLen(LPCSTR bytes, UINT length);
// Replaces *target by a copy of `text`, freeing the old string. FALSE when memory runs out.
INT SysReAllocString(BSTR* target, LPCOLESTR text);
INT SysReAllocStringLen(BSTR* target, LPCOLESTR text, UINT length);
void SysFreeString(BSTR text);
// Characters held (not counting the terminating zero); 0 for null.
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);
#endif // _WIN32

// Conveniences at the boundary with the system's 8-bit text.
// A BSTR of the ANSI text (converted with the ANSI code page); null when memory runs out.
BSTR QnBstrFromAnsi(std::string_view ansi);
BSTR QnBstrFromWide(QnWideStringView wide);
// The text of a BSTR in the ANSI code page; empty for null.
std::string QnBstrToAnsi(BSTR text);
QnWideString QnBstrToWide(BSTR text);

// Owns one BSTR and frees it when destroyed (the _bstr_t role, reduced to what callers need).
class QnBstr {
public:
    QnBstr() = default;
    // Takes over `text` (no copy).
    explicit QnBstr(BSTR text) : text_(text) {}
    QnBstr(const QnBstr& other)
        : text_(other.text_ ? SysAllocStringLen(other.text_, SysStringLen(other.text_)) : nullptr) {}
    QnBstr(QnBstr&& other) noexcept : text_(other.text_) { other.text_ = nullptr; }
    QnBstr& operator=(QnBstr other) noexcept {
        BSTR t = text_;
        text_ = other.text_;
        other.text_ = t;
        return *this;
    }
    ~QnBstr() { SysFreeString(text_); }

    BSTR Get() const { return text_; }
    // Frees what is held and gives the slot for a call that hands out a string.
    BSTR* Receive() {
        SysFreeString(text_);
        text_ = nullptr;
        return &text_;
    }
    BSTR Detach() {
        BSTR t = text_;
        text_ = nullptr;
        return t;
    }
    UINT Length() const { return SysStringLen(text_); }
    std::string ToAnsi() const { return QnBstrToAnsi(text_); }
    QnWideString ToWide() const { return QnBstrToWide(text_); }

private:
    BSTR text_ = nullptr;
};
