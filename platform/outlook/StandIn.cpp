// Helpers shared by the stand-in objects: failures with error information, arguments of members.
#include "platform/outlook/StandIn.h"

namespace qnobjmodel {

HRESULT Fail(REFIID iid, const OLECHAR* source, const QnOutlookFault& fault, const OLECHAR* fallback) {
    return Fail(iid, source, fault.result, fault.description.empty() ? fallback : fault.description.c_str());
}

HRESULT Fail(REFIID iid, const OLECHAR* source, HRESULT hr, const OLECHAR* description) {
    QnSetErrorInfo(iid, source, description);
    return hr;
}

const VARIANT& Deref(const VARIANT& value) {
    return value.vt == (VT_BYREF | VT_VARIANT) && value.pvarVal ? *value.pvarVal : value;
}

bool IntegerOf(const VARIANT& index, long long& out) {
    const VARIANT& v = Deref(index);
    switch (v.vt) {
    case VT_I1:
        out = v.cVal;
        return true;
    case VT_UI1:
        out = v.bVal;
        return true;
    case VT_I2:
        out = v.iVal;
        return true;
    case VT_UI2:
        out = v.uiVal;
        return true;
    case VT_I4:
        out = v.lVal;
        return true;
    case VT_UI4:
        out = v.ulVal;
        return true;
    case VT_INT:
        out = v.intVal;
        return true;
    case VT_UINT:
        out = v.uintVal;
        return true;
    case VT_I8:
        out = v.llVal;
        return true;
    case VT_UI8:
        out = v.ullVal > 0x7FFFFFFFFFFFFFFFull ? -1 : static_cast<long long>(v.ullVal);
        return true;
    case VT_BYREF | VT_I4:
        if (!v.plVal) return false;
        out = *v.plVal;
        return true;
    default:
        return false;
    }
}

bool IsMissing(const VARIANT& value) {
    const VARIANT& v = Deref(value);
    return v.vt == VT_EMPTY || (v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND);
}

HRESULT ToBool(const VARIANT& value, bool* out) {
    const VARIANT& v = Deref(value);
    if (v.vt == VT_BOOL) {
        *out = v.boolVal != VARIANT_FALSE;
        return S_OK;
    }
    long long n = 0;
    if (!IntegerOf(v, n)) return DISP_E_TYPEMISMATCH;
    *out = n != 0;
    return S_OK;
}

HRESULT ToInt(const VARIANT& value, int* out) {
    const VARIANT& v = Deref(value);
    long long n = 0;
    if (v.vt == VT_BOOL)
        n = v.boolVal;
    else if (!IntegerOf(v, n))
        return DISP_E_TYPEMISMATCH;
    if (n < INT32_MIN || n > INT32_MAX) return DISP_E_OVERFLOW;
    *out = static_cast<int>(n);
    return S_OK;
}

} // namespace qnobjmodel
