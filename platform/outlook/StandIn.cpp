// Helpers shared by the stand-in objects: failures with error information, arguments of Invoke.
#include "platform/outlook/StandIn.h"

namespace qnoutlook {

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

HRESULT ToText(const VARIANT& value, BSTR* out) {
    const VARIANT& v = Deref(value);
    const BSTR* text = v.vt == VT_BSTR ? &v.bstrVal : v.vt == (VT_BYREF | VT_BSTR) ? v.pbstrVal : nullptr;
    if (!text) return DISP_E_TYPEMISMATCH;
    *out = SysAllocStringLen(*text, SysStringLen(*text));
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT ToInterface(const VARIANT& value, REFIID iid, void** out) {
    *out = nullptr;
    const VARIANT& v = Deref(value);
    IUnknown* object = nullptr;
    if (v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN)
        object = v.punkVal;
    else if (v.vt == (VT_BYREF | VT_DISPATCH) || v.vt == (VT_BYREF | VT_UNKNOWN))
        object = v.ppunkVal ? *v.ppunkVal : nullptr;
    else if (v.vt == VT_EMPTY || v.vt == VT_NULL)
        return S_OK;
    else
        return DISP_E_TYPEMISMATCH;
    if (!object) return S_OK;
    return object->QueryInterface(iid, out) == S_OK ? S_OK : DISP_E_TYPEMISMATCH;
}

HRESULT InvokeFailed(HRESULT hr, EXCEPINFO* exception) {
    IErrorInfo* info = nullptr;
    QnBstr source, description;
    if (GetErrorInfo(0, &info) == S_OK && info) {
        info->GetSource(source.Receive());
        info->GetDescription(description.Receive());
        info->Release();
    }
    return QnDispatchException(exception, hr, source.Get(), description.Get());
}

HRESULT InvokeResult(HRESULT hr, VARIANT& value, VARIANT* result, EXCEPINFO* exception) {
    if (FAILED(hr)) {
        VariantInit(&value);
        return InvokeFailed(hr, exception);
    }
    if (result)
        *result = value;
    else
        VariantClear(&value);
    return S_OK;
}

HRESULT PutArgument(WORD flags, WORD accepted, const DISPPARAMS* params, const VARIANT** value) {
    if (!(flags & accepted)) return DISP_E_MEMBERNOTFOUND;
    if (!params || params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
    if (params->cNamedArgs != 1 || !params->rgdispidNamedArgs ||
        params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
        return DISP_E_PARAMNOTOPTIONAL;
    *value = &params->rgvarg[0];
    return S_OK;
}

HRESULT MethodArguments(WORD flags, const DISPPARAMS* params, UINT required, UINT count,
                        std::vector<VARIANT>* args) {
    if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) return DISP_E_MEMBERNOTFOUND;
    const UINT given = params ? params->cArgs : 0;
    if (params && params->cNamedArgs) return DISP_E_NONAMEDARGS;
    if (given > count || given < required) return DISP_E_BADPARAMCOUNT;
    args->assign(count, VARIANT{});
    for (UINT k = 0; k < count; ++k) {
        if (k < given) {
            (*args)[k] = params->rgvarg[given - 1 - k];
        } else {
            (*args)[k].vt = VT_ERROR;
            (*args)[k].scode = DISP_E_PARAMNOTFOUND;
        }
    }
    return S_OK;
}

} // namespace qnoutlook
