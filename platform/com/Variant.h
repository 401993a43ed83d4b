// VARIANT: the tagged value of Automation calls, for the types that the host's members pass.
#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/Unknown.h"
#include "platform/win/WinTypes.h"

#if defined(_WIN32)
#include <oleauto.h>
#endif

#if !defined(_WIN32)
struct IDispatch;

using VARTYPE = USHORT;
using VARIANT_BOOL = SHORT;
// Days since 30 December 1899, the fraction being the time of day (OleAuto.h converts them).
using DATE = double;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        // VT_BYREF: the referenced value stays the caller's.
        LONG* plVal;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        VARIANT* pvarVal;
        void* byref;
    };
};
using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT*;
using LPVARIANTARG = VARIANT*;

// Sets the type to VT_EMPTY.
void VariantInit(VARIANTARG* value);
// Releases what the value owns (a string, an interface reference) and sets VT_EMPTY. A by-reference
// value owns nothing. DISP_E_BADVARTYPE for a type this layer does not know (the value is kept).
HRESULT VariantClear(VARIANTARG* value);
// Clears `target`, then makes it a copy of `source`: strings are duplicated, interface references
// added. Copying a value onto itself does nothing.
HRESULT VariantCopy(VARIANTARG* target, const VARIANTARG* source);

constexpr USHORT VARIANT_NOVALUEPROP = 0x1;
constexpr USHORT VARIANT_ALPHABOOL = 0x2;

// Converts `source` to type `vt` into `target` (which is cleared first; it may be `source`
// itself). A by-reference source is read through its reference. Numbers convert to one another
// with a range check (DISP_E_OVERFLOW; fractions round half to even), to and from text in the
// invariant form ("12", "-3.5"; booleans as "-1" and "0", or "True" and "False" with
// VARIANT_ALPHABOOL, which are also read back), to booleans (nonzero is VARIANT_TRUE);
// interfaces are asked for IDispatch or IUnknown; VT_EMPTY becomes zero, the empty string or a
// null interface. DISP_E_TYPEMISMATCH for anything else, DISP_E_BADVARTYPE for an unknown type.
HRESULT VariantChangeType(VARIANTARG* target, const VARIANTARG* source, USHORT flags, VARTYPE vt);
#endif // !_WIN32

// A VT_I4 value: an index or a number passed through IDispatch. Owns nothing.
inline VARIANT QnVariantFromInt(LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

// A VT_BOOL value (VARIANT_TRUE or VARIANT_FALSE). Owns nothing.
inline VARIANT QnVariantFromBool(bool value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

// An optional argument left out, as Automation passes it: VT_ERROR with DISP_E_PARAMNOTFOUND.
inline VARIANT QnVariantMissing() {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;
    return v;
}
