// The automation type of a parameter's description, read through ITypeInfo. Built for both targets.
#include "platform/com/TypeLib.h"
#include "platform/com/ComPtr.h"

namespace {
// Pointers and aliases are followed a bounded number of times: a damaged library may make them
// go round in a circle.
constexpr int kMaxDepth = 16;

HRESULT AutomationTypeOf(ITypeInfo* owner, const TYPEDESC& desc, VARTYPE* vt, int depth) {
    if (depth > kMaxDepth) return DISP_E_BADVARTYPE;
    const TYPEDESC* d = &desc;
    switch (d->vt) {
    case VT_PTR: {
        if (!d->lptdesc) return DISP_E_BADVARTYPE;
        VARTYPE target = 0;
        HRESULT hr = AutomationTypeOf(owner, *d->lptdesc, &target, depth + 1);
        if (FAILED(hr)) return hr;
        if (target & VT_BYREF) return DISP_E_BADVARTYPE; // no pointers to pointers but to objects
        // A pointer to an interface is the interface itself in a VARIANT.
        if (d->lptdesc->vt == VT_USERDEFINED && (target == VT_DISPATCH || target == VT_UNKNOWN)) {
            *vt = target;
            return S_OK;
        }
        *vt = static_cast<VARTYPE>(target | VT_BYREF);
        return S_OK;
    }
    case VT_SAFEARRAY: {
        if (!d->lptdesc) return DISP_E_BADVARTYPE;
        VARTYPE element = 0;
        HRESULT hr = AutomationTypeOf(owner, *d->lptdesc, &element, depth + 1);
        if (FAILED(hr)) return hr;
        *vt = static_cast<VARTYPE>((element & VT_TYPEMASK) | VT_ARRAY);
        return S_OK;
    }
    case VT_USERDEFINED: {
        QnComPtr<ITypeInfo> ref;
        TYPEATTR* attr = nullptr;
        if (!owner || FAILED(owner->GetRefTypeInfo(d->hreftype, ref.Receive())) ||
            FAILED(ref->GetTypeAttr(&attr)))
            return DISP_E_BADVARTYPE;
        const TYPEATTR a = *attr;
        ref->ReleaseTypeAttr(attr);
        switch (a.typekind) {
        case TKIND_ENUM:
            *vt = VT_I4;
            return S_OK;
        case TKIND_DISPATCH:
            *vt = VT_DISPATCH;
            return S_OK;
        case TKIND_INTERFACE:
        case TKIND_COCLASS:
            *vt = (a.wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE)) ? VT_DISPATCH : VT_UNKNOWN;
            if (a.typekind == TKIND_INTERFACE && IsEqualGUID(a.guid, IID_IDispatch)) *vt = VT_DISPATCH;
            return S_OK;
        case TKIND_ALIAS:
            return AutomationTypeOf(ref.Get(), a.tdescAlias, vt, depth + 1);
        default:
            return DISP_E_BADVARTYPE;
        }
    }
    case VT_HRESULT:
        *vt = VT_ERROR;
        return S_OK;
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
    case VT_ERROR:
    case VT_BOOL:
    case VT_VARIANT:
        *vt = d->vt;
        return S_OK;
    default:
        return DISP_E_BADVARTYPE;
    }
    return DISP_E_BADVARTYPE;
}

} // namespace

HRESULT QnAutomationTypeOf(ITypeInfo* owner, const TYPEDESC& desc, VARTYPE* vt) {
    if (!vt) return E_INVALIDARG;
    return AutomationTypeOf(owner, desc, vt, 0);
}
