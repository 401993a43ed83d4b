#include "platform/com/Variant.h"

#include "platform/com/Dispatch.h"

namespace {

bool KnownScalar(VARTYPE vt) {
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_UNKNOWN:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
        return true;
    default:
        return false;
    }
}

bool Known(VARTYPE vt) {
    if (vt & VT_ARRAY) return false;
    if (vt & VT_BYREF) {
        VARTYPE base = vt & VT_TYPEMASK;
        return base == VT_VARIANT || (KnownScalar(base) && base != VT_EMPTY && base != VT_NULL);
    }
    return KnownScalar(vt);
}

} // namespace

void VariantInit(VARIANTARG* value) {
    if (!value) return;
    value->vt = VT_EMPTY;
    value->wReserved1 = value->wReserved2 = value->wReserved3 = 0;
    value->llVal = 0;
}

HRESULT VariantClear(VARIANTARG* value) {
    if (!value) return E_INVALIDARG;
    if (!Known(value->vt)) return DISP_E_BADVARTYPE;
    switch (value->vt) {
    case VT_BSTR:
        SysFreeString(value->bstrVal);
        break;
    case VT_DISPATCH:
        if (value->pdispVal) value->pdispVal->Release();
        break;
    case VT_UNKNOWN:
        if (value->punkVal) value->punkVal->Release();
        break;
    default:
        break;
    }
    VariantInit(value);
    return S_OK;
}

HRESULT VariantCopy(VARIANTARG* target, const VARIANTARG* source) {
    if (!target || !source) return E_INVALIDARG;
    if (target == source) return S_OK;
    if (!Known(source->vt)) return DISP_E_BADVARTYPE;
    VARIANT copy = *source;
    if (source->vt == VT_BSTR && source->bstrVal) {
        copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(source->bstrVal),
                                             SysStringByteLen(source->bstrVal));
        if (!copy.bstrVal) return E_OUTOFMEMORY;
    }
    if (HRESULT hr = VariantClear(target); FAILED(hr)) {
        if (copy.vt == VT_BSTR) SysFreeString(copy.bstrVal);
        return hr;
    }
    if (copy.vt == VT_DISPATCH && copy.pdispVal) copy.pdispVal->AddRef();
    if (copy.vt == VT_UNKNOWN && copy.punkVal) copy.punkVal->AddRef();
    *target = copy;
    return S_OK;
}
