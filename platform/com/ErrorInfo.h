// Rich error information: the object that failed leaves a description of the failure for its
// thread (SetErrorInfo), and the caller picks it up (GetErrorInfo) if the object says it does so
// for that interface (ISupportErrorInfo).
#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/Unknown.h"

#if defined(_WIN32)
#include <oleauto.h>
#endif

#if !defined(_WIN32)
inline constexpr IID IID_IErrorInfo = {
    0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
inline constexpr IID IID_ISupportErrorInfo = {
    0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

struct IErrorInfo : IUnknown {
    STDMETHOD(GetGUID)(GUID* guid) = 0;
    STDMETHOD(GetSource)(BSTR* source) = 0;
    STDMETHOD(GetDescription)(BSTR* description) = 0;
    STDMETHOD(GetHelpFile)(BSTR* helpFile) = 0;
    STDMETHOD(GetHelpContext)(DWORD* helpContext) = 0;

protected:
    ~IErrorInfo() = default;
};

struct ISupportErrorInfo : IUnknown {
    // S_OK when failures of the interface leave error information, else S_FALSE.
    STDMETHOD(InterfaceSupportsErrorInfo)(REFIID riid) = 0;

protected:
    ~ISupportErrorInfo() = default;
};

// Replaces the thread's error information (`info` may be null to clear it); `reserved` must be 0.
HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
// Hands the thread's error information to the caller and clears it; S_FALSE (and null) when
// there is none.
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);
#endif // !_WIN32

// A new error information object with the interface that failed, the source and the description.
HRESULT QnCreateErrorInfo(REFGUID guid, LPCOLESTR source, LPCOLESTR description, IErrorInfo** info);
// Creates one and makes it the thread's error information.
HRESULT QnSetErrorInfo(REFGUID guid, LPCOLESTR source, LPCOLESTR description);
