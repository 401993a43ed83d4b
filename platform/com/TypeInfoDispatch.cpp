// Calls by name and dispatch id through type information; the vtable call beneath them is in
// DispCall.cpp.
#include "platform/com/TypeInfoDispatch.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/ErrorInfo.h"

namespace {

constexpr int kMaxBaseDepth = 16;

bool EqualNoCase(const OLECHAR* a, const OLECHAR* b) {
    if (!a || !b) return false;
    for (;; ++a, ++b) {
        char16_t x = *a, y = *b;
        if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
        if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
        if (x != y) return false;
        if (!x) return true;
    }
}

// The base interface of an interface or dispinterface (its first implemented type).
bool BaseOf(ITypeInfo* info, QnComPtr<ITypeInfo>& base) {
    TYPEATTR* attr = nullptr;
    if (FAILED(info->GetTypeAttr(&attr))) return false;
    const bool has = attr->cImplTypes > 0 && attr->typekind != TKIND_COCLASS;
    info->ReleaseTypeAttr(attr);
    HREFTYPE ref = 0;
    return has && SUCCEEDED(info->GetRefTypeOfImplType(0, &ref)) &&
           SUCCEEDED(info->GetRefTypeInfo(ref, base.Receive()));
}

// The member id of a function or variable called `name`, in `info` or its bases.
bool FindMemberByName(ITypeInfo* info, const OLECHAR* name, MEMBERID& id, int depth = 0) {
    TYPEATTR* attr = nullptr;
    if (depth > kMaxBaseDepth || FAILED(info->GetTypeAttr(&attr))) return false;
    const UINT cFuncs = attr->cFuncs, cVars = attr->cVars;
    info->ReleaseTypeAttr(attr);
    for (UINT i = 0; i < cFuncs + cVars; ++i) {
        MEMBERID memid = MEMBERID_NIL;
        if (i < cFuncs) {
            FUNCDESC* f = nullptr;
            if (FAILED(info->GetFuncDesc(i, &f))) continue;
            memid = f->memid;
            info->ReleaseFuncDesc(f);
        } else {
            VARDESC* v = nullptr;
            if (FAILED(info->GetVarDesc(i - cFuncs, &v))) continue;
            memid = v->memid;
            info->ReleaseVarDesc(v);
        }
        QnBstr member;
        if (SUCCEEDED(info->GetDocumentation(memid, member.Receive(), nullptr, nullptr, nullptr)) &&
            EqualNoCase(member.Get() ? member.Get() : OLESTR(""), name)) {
            id = memid;
            return true;
        }
    }
    QnComPtr<ITypeInfo> base;
    return BaseOf(info, base) && FindMemberByName(base.Get(), name, id, depth + 1);
}

// The function `memid` that answers `flags`, in `info` or its bases; `owner` is the description
// that holds it. `exists` tells whether the id names a member at all.
bool FindFunction(ITypeInfo* info, MEMBERID memid, WORD flags, QnComPtr<ITypeInfo>& owner, FUNCDESC*& found,
                  int depth = 0) {
    TYPEATTR* attr = nullptr;
    if (depth > kMaxBaseDepth || FAILED(info->GetTypeAttr(&attr))) return false;
    const UINT cFuncs = attr->cFuncs;
    info->ReleaseTypeAttr(attr);
    for (UINT i = 0; i < cFuncs; ++i) {
        FUNCDESC* f = nullptr;
        if (FAILED(info->GetFuncDesc(i, &f))) continue;
        if (f->memid == memid && (f->invkind & flags)) {
            owner = info;
            found = f;
            return true;
        }
        info->ReleaseFuncDesc(f);
    }
    QnComPtr<ITypeInfo> base;
    return BaseOf(info, base) && FindFunction(base.Get(), memid, flags, owner, found, depth + 1);
}

// Shallow copy: no string or reference is duplicated.
void Shallow(VARIANT& target, const VARIANT& source) {
    std::memcpy(&target, &source, sizeof(VARIANT));
}

HRESULT FillException(EXCEPINFO* exception, ITypeInfo* owner, void* instance, HRESULT code) {
    if (!exception) return DISP_E_EXCEPTION;
    std::memset(exception, 0, sizeof(*exception));
    exception->scode = code;
    TYPEATTR* attr = nullptr;
    if (FAILED(owner->GetTypeAttr(&attr))) return DISP_E_EXCEPTION;
    const IID iid = attr->guid;
    owner->ReleaseTypeAttr(attr);
    auto* object = static_cast<IUnknown*>(instance);
    QnComPtr<ISupportErrorInfo> support;
    if (SUCCEEDED(support.QueryFrom(object, IID_ISupportErrorInfo)) &&
        support->InterfaceSupportsErrorInfo(iid) == S_OK) {
        QnComPtr<IErrorInfo> info;
        if (GetErrorInfo(0, info.Receive()) == S_OK && info) {
            info->GetDescription(&exception->bstrDescription);
            info->GetSource(&exception->bstrSource);
            info->GetHelpFile(&exception->bstrHelpFile);
            info->GetHelpContext(&exception->dwHelpContext);
        }
    }
    return DISP_E_EXCEPTION;
}

} // namespace

HRESULT QnConvertArgument(const VARIANT& source, VARTYPE vt, bool inputOnly, VARIANT& target,
                          VARIANT& scratch) {
    VariantInit(&target);
    if (vt & VT_BYREF) {
        const VARTYPE base = static_cast<VARTYPE>(vt & ~VT_BYREF);
        if (source.vt == vt) {
            Shallow(target, source);
            return S_OK;
        }
        if (base == VT_VARIANT) {
            target.vt = vt;
            target.pvarVal = const_cast<VARIANT*>(&source); // the argument itself is the VARIANT
            return S_OK;
        }
        if (!inputOnly) return DISP_E_TYPEMISMATCH;
        // (The system's VariantChangeType takes its source as writable; it does not write it.)
        HRESULT hr = VariantChangeType(&scratch, const_cast<VARIANT*>(&source), 0, base);
        if (FAILED(hr)) return hr;
        target.vt = vt;
        target.byref = &scratch.llVal;
        return S_OK;
    }
    if (vt == VT_VARIANT) {
        if (source.vt == (VT_BYREF | VT_VARIANT) && source.pvarVal)
            Shallow(target, *source.pvarVal);
        else
            Shallow(target, source);
        return S_OK;
    }
    if (source.vt == vt) {
        Shallow(target, source);
        return S_OK;
    }
    HRESULT hr = VariantChangeType(&scratch, const_cast<VARIANT*>(&source), 0, vt);
    if (FAILED(hr)) return hr;
    Shallow(target, scratch);
    return S_OK;
}

HRESULT QnTypeInfoGetIDsOfNames(ITypeInfo* info, LPOLESTR* names, UINT count, MEMBERID* ids) {
    if (!info || !names || !ids || count == 0) return E_INVALIDARG;
    for (UINT i = 0; i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    MEMBERID memid = MEMBERID_NIL;
    if (!FindMemberByName(info, names[0], memid)) return DISP_E_UNKNOWNNAME;
    ids[0] = memid;
    if (count == 1) return S_OK;
    std::vector<BSTR> all(64, nullptr);
    UINT got = 0;
    info->GetNames(memid, all.data(), static_cast<UINT>(all.size()), &got);
    HRESULT hr = S_OK;
    for (UINT i = 1; i < count; ++i) {
        for (UINT p = 1; p < got; ++p) {
            if (EqualNoCase(all[p] ? all[p] : OLESTR(""), names[i])) ids[i] = static_cast<MEMBERID>(p - 1);
        }
        if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    for (UINT p = 0; p < got; ++p)
        SysFreeString(all[p]);
    return hr;
}

HRESULT QnTypeInfoInvoke(ITypeInfo* info, void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* exception, UINT* argError) {
    if (!info || !params || (params->cArgs && !params->rgvarg) || params->cNamedArgs > params->cArgs ||
        (params->cNamedArgs && !params->rgdispidNamedArgs))
        return E_INVALIDARG;
    if (!instance) return E_INVALIDARG;
    // A method may be called as a property get, as Visual Basic does.
    const WORD wanted = (flags & DISPATCH_PROPERTYGET) ? static_cast<WORD>(flags | DISPATCH_METHOD) : flags;
    QnComPtr<ITypeInfo> owner;
    FUNCDESC* f = nullptr;
    if (!FindFunction(info, memid, wanted, owner, f)) return DISP_E_MEMBERNOTFOUND;
    struct Release {
        ITypeInfo* info;
        FUNCDESC* desc;
        ~Release() { info->ReleaseFuncDesc(desc); }
    } release{owner.Get(), f};

    if (f->funckind == FUNC_DISPATCH) {
        auto* dispatch = static_cast<IDispatch*>(instance);
        return dispatch->Invoke(memid, GUID_NULL, 0, flags, params, result, exception, argError);
    }

    const UINT cParams = static_cast<UINT>(f->cParams > 0 ? f->cParams : 0);
    // The parameters that take arguments, in declared order.
    std::vector<UINT> inputs;
    for (UINT j = 0; j < cParams; ++j) {
        const USHORT pf = f->lprgelemdescParam[j].paramdesc.wParamFlags;
        if (!(pf & (PARAMFLAG_FRETVAL | PARAMFLAG_FLCID))) inputs.push_back(j);
    }
    const UINT named = params->cNamedArgs, positional = params->cArgs - named;
    if (positional > inputs.size()) return DISP_E_BADPARAMCOUNT;
    // Where each parameter's argument is in rgvarg (-1: not given).
    std::vector<int> from(cParams, -1);
    for (UINT i = 0; i < positional; ++i)
        from[inputs[i]] = static_cast<int>(params->cArgs - 1 - i);
    for (UINT k = 0; k < named; ++k) {
        const DISPID id = params->rgdispidNamedArgs[k];
        UINT target;
        if (id == DISPID_PROPERTYPUT && !inputs.empty())
            target = inputs.back();
        else if (id >= 0 && static_cast<UINT>(id) < cParams)
            target = static_cast<UINT>(id);
        else {
            if (argError) *argError = k;
            return DISP_E_PARAMNOTFOUND;
        }
        from[target] = static_cast<int>(k);
    }

    std::vector<VARTYPE> types(cParams);
    std::vector<VARIANT> values(cParams), scratch(cParams), missing(cParams);
    std::vector<VARIANTARG*> pointers(cParams);
    VARIANT retval;
    VariantInit(&retval);
    int retvalIndex = -1;
    auto clearAll = [&] {
        for (VARIANT& v : scratch)
            VariantClear(&v);
    };
    for (UINT j = 0; j < cParams; ++j) {
        VariantInit(&scratch[j]);
        VariantInit(&missing[j]);
        const ELEMDESC& e = f->lprgelemdescParam[j];
        const USHORT pf = e.paramdesc.wParamFlags;
        VARTYPE vt = 0;
        HRESULT hr;
        if (pf & PARAMFLAG_FLCID) {
            types[j] = VT_UI4;
            VariantInit(&values[j]);
            values[j].vt = VT_UI4;
            values[j].ulVal = 0;
            pointers[j] = &values[j];
            continue;
        }
        if (FAILED(hr = QnAutomationTypeOf(owner.Get(), e.tdesc, &vt))) {
            clearAll();
            return hr;
        }
        types[j] = vt;
        pointers[j] = &values[j];
        if (pf & PARAMFLAG_FRETVAL) {
            if (!(vt & VT_BYREF) || retvalIndex >= 0) {
                clearAll();
                return DISP_E_BADVARTYPE;
            }
            retvalIndex = static_cast<int>(j);
            retval.vt = static_cast<VARTYPE>(vt & ~VT_BYREF);
            VariantInit(&values[j]);
            values[j].vt = vt;
            values[j].byref = (retval.vt == VT_VARIANT) ? static_cast<void*>(&scratch[j]) : &retval.llVal;
            continue;
        }
        const VARIANT* source;
        if (from[j] >= 0) {
            source = &params->rgvarg[from[j]];
        } else {
            // An argument left out: its default, or "missing" for an optional VARIANT.
            const bool optional = (pf & PARAMFLAG_FOPT) ||
                                  (f->cParamsOpt > 0 && static_cast<int>(j) >= f->cParams - f->cParamsOpt);
            if ((pf & PARAMFLAG_FHASDEFAULT) && e.paramdesc.pparamdescex) {
                source = &e.paramdesc.pparamdescex->varDefaultValue;
            } else if (optional) {
                missing[j].vt = VT_ERROR;
                missing[j].scode = DISP_E_PARAMNOTFOUND;
                source = &missing[j];
            } else {
                clearAll();
                return DISP_E_BADPARAMCOUNT;
            }
        }
        const bool inputOnly = !(pf & PARAMFLAG_FOUT);
        if (FAILED(hr = QnConvertArgument(*source, vt, inputOnly, values[j], scratch[j]))) {
            if (argError && from[j] >= 0) *argError = static_cast<UINT>(from[j]);
            clearAll();
            return hr == DISP_E_OVERFLOW ? hr : DISP_E_TYPEMISMATCH;
        }
    }

    VARTYPE returns = f->elemdescFunc.tdesc.vt;
    const bool hresult = returns == VT_HRESULT;
    if (hresult)
        returns = VT_ERROR;
    else if (returns != VT_VOID) {
        HRESULT hr = QnAutomationTypeOf(owner.Get(), f->elemdescFunc.tdesc, &returns);
        if (FAILED(hr)) {
            clearAll();
            return hr;
        }
    }
    VARIANT returned;
    VariantInit(&returned);
    HRESULT hr = DispCallFunc(instance, static_cast<ULONG_PTR>(f->oVft), CC_STDCALL,
                              returns == VT_VOID ? static_cast<VARTYPE>(VT_EMPTY) : returns, cParams,
                              types.data(), pointers.data(), &returned);
    if (retvalIndex >= 0 && retval.vt == VT_VARIANT) {
        // A VARIANT result was written into its own slot.
        std::memcpy(&retval, &scratch[retvalIndex], sizeof(VARIANT));
        VariantInit(&scratch[retvalIndex]);
    }
    clearAll();
    if (FAILED(hr)) return hr;
    if (hresult && FAILED(returned.scode)) {
        VariantClear(&retval);
        return FillException(exception, owner.Get(), instance, returned.scode);
    }
    if (result) {
        VariantInit(result);
        if (retvalIndex >= 0)
            std::memcpy(result, &retval, sizeof(VARIANT));
        else if (!hresult && returns != VT_VOID)
            std::memcpy(result, &returned, sizeof(VARIANT));
    } else {
        VariantClear(&retval);
        if (!hresult) VariantClear(&returned);
    }
    return S_OK;
}
