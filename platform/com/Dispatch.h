// IDispatch: late-bound calls by member name and dispatch identifier, as dual interfaces offer
// them beside their vtable members.
#pragma once

#include <initializer_list>

#include "platform/com/Bstr.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

#if defined(_WIN32)
#include <oleauto.h>
#endif

#if !defined(_WIN32)
using DISPID = LONG;
using MEMBERID = DISPID;

constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr DISPID DISPID_NEWENUM = -4;
constexpr DISPID DISPID_EVALUATE = -5;

constexpr WORD DISPATCH_METHOD = 0x1;
constexpr WORD DISPATCH_PROPERTYGET = 0x2;
constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

// Arguments of Invoke, the last argument first.
struct DISPPARAMS {
    VARIANTARG* rgvarg;
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
    SCODE scode;
};

struct ITypeInfo;

inline constexpr IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct IDispatch : IUnknown {
    STDMETHOD(GetTypeInfoCount)(UINT* count) = 0;
    STDMETHOD(GetTypeInfo)(UINT index, LCID locale, ITypeInfo** info) = 0;
    STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) = 0;
    STDMETHOD(Invoke)
    (DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
     EXCEPINFO* exception, UINT* argError) = 0;

protected:
    ~IDispatch() = default;
};
using LPDISPATCH = IDispatch*;
#endif // !_WIN32

// ---- help for objects that implement IDispatch themselves --------------------------------------

// One member that an object offers by name.
struct QnDispatchMember {
    const OLECHAR* name;
    DISPID id;
};

// GetIDsOfNames over a table of members. The first name is the member (compared without regard to
// ASCII letter case); named arguments are not offered, so every further name gets DISPID_UNKNOWN
// and the result is DISP_E_UNKNOWNNAME, as it is when the member is not in the table.
HRESULT QnDispatchGetIDsOfNames(std::initializer_list<QnDispatchMember> members, LPOLESTR* names, UINT count,
                                DISPID* ids);

// Fills `exception` (when given) with the source and description of a failed member and returns
// DISP_E_EXCEPTION, the result of Invoke for a member that failed.
HRESULT QnDispatchException(EXCEPINFO* exception, HRESULT code, LPCOLESTR source, LPCOLESTR description);
