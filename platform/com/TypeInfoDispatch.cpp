// Calls by name and dispatch id through type information, and the vtable call beneath them.
#include "platform/com/TypeInfoDispatch.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/ErrorInfo.h"

namespace {

constexpr int kMaxBaseDepth = 16;
constexpr int kRegisterSlots = 6; // rdi, rsi, rdx, rcx, r8, r9
constexpr int kStackSlots = 24;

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

// ---- the vtable call ---------------------------------------------------------------------------

namespace {

using Slot = std::uint64_t;
// Six register arguments and the stack after them. Every argument is of the integer class, so
// the first six go in the integer registers and the rest onto the stack in order, as the
// callee expects them; the callee ignores the slots it does not declare.
using AnyCall = Slot (*)(Slot, Slot, Slot, Slot, Slot, Slot, Slot, Slot, Slot, Slot, Slot, Slot, Slot, Slot,
                         Slot, Slot, Slot, Slot, Slot, Slot, Slot, Slot, Slot, Slot, Slot, Slot, Slot, Slot,
                         Slot, Slot);
static_assert(kRegisterSlots + kStackSlots == 30);

#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
Slot CallThrough(AnyCall fn, const Slot* r, const Slot* s) {
    return fn(r[0], r[1], r[2], r[3], r[4], r[5], s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9],
              s[10], s[11], s[12], s[13], s[14], s[15], s[16], s[17], s[18], s[19], s[20], s[21], s[22],
              s[23]);
}

// The integer that carries a value of type `vt`; false for a type that is not passed as one.
bool IntegerOf(VARTYPE vt, const VARIANT& v, Slot& out) {
    if (vt & (VT_BYREF | VT_ARRAY)) {
        out = reinterpret_cast<Slot>(v.byref);
        return true;
    }
    switch (vt) {
    case VT_I1:
        out = static_cast<Slot>(static_cast<std::int64_t>(v.cVal));
        return true;
    case VT_UI1:
        out = v.bVal;
        return true;
    case VT_I2:
    case VT_BOOL:
        out = static_cast<Slot>(static_cast<std::int64_t>(v.iVal));
        return true;
    case VT_UI2:
        out = v.uiVal;
        return true;
    case VT_I4:
    case VT_INT:
    case VT_ERROR:
    case VT_HRESULT:
        out = static_cast<Slot>(static_cast<std::int64_t>(v.lVal));
        return true;
    case VT_UI4:
    case VT_UINT:
        out = v.ulVal;
        return true;
    case VT_I8:
    case VT_UI8:
    case VT_CY:
    case VT_INT_PTR:
    case VT_UINT_PTR:
        out = static_cast<Slot>(v.llVal);
        return true;
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
    case VT_PTR:
    case VT_LPSTR:
    case VT_LPWSTR:
        out = reinterpret_cast<Slot>(v.byref);
        return true;
    default:
        return false;
    }
}

bool SetResult(VARTYPE vt, Slot value, VARIANT& out) {
    VariantInit(&out);
    out.vt = vt;
    switch (vt) {
    case VT_I1:
    case VT_UI1:
        out.bVal = static_cast<BYTE>(value);
        return true;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        out.uiVal = static_cast<USHORT>(value);
        return true;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
        out.ulVal = static_cast<ULONG>(value);
        return true;
    case VT_HRESULT:
        out.vt = VT_ERROR;
        out.ulVal = static_cast<ULONG>(value);
        return true;
    case VT_I8:
    case VT_UI8:
    case VT_CY:
        out.ullVal = value;
        return true;
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
        out.byref = reinterpret_cast<void*>(value);
        return true;
    default:
        out.vt = VT_EMPTY;
        return false;
    }
}

} // namespace

HRESULT DispCallFunc(void* instance, ULONG_PTR vtableOffset, CALLCONV callConv, VARTYPE returnType,
                     UINT argCount, VARTYPE* argTypes, VARIANTARG** args, VARIANT* result) {
    if (callConv != CC_STDCALL && callConv != CC_CDECL) return E_INVALIDARG;
    if (argCount && (!argTypes || !args)) return E_INVALIDARG;
    if (!instance || vtableOffset % sizeof(void*) != 0) return DISP_E_BADCALLEE;
    void* const* vtable = *static_cast<void* const* const*>(instance);
    if (!vtable) return DISP_E_BADCALLEE;
    if (returnType != VT_EMPTY && returnType != VT_VOID) {
        VARIANT probe{};
        Slot unused = 0;
        probe.vt = returnType;
        if (!IntegerOf(returnType, probe, unused) || (returnType & (VT_BYREF | VT_ARRAY)))
            return DISP_E_BADVARTYPE;
    }

    Slot regs[kRegisterSlots] = {};
    Slot stack[kStackSlots] = {};
    int nRegs = 0, nStack = 0;
    regs[nRegs++] = reinterpret_cast<Slot>(instance);
    for (UINT i = 0; i < argCount; ++i) {
        if (!args[i]) return E_INVALIDARG;
        const VARTYPE vt = argTypes[i];
        if (vt == VT_VARIANT) {
            // A VARIANT by value: its eightbytes are of the integer class. A small one goes in two
            // registers when two are free; a larger one, or one that does not fit, on the stack.
            constexpr int words = static_cast<int>((sizeof(VARIANT) + 7) / 8);
            Slot parts[words] = {};
            std::memcpy(parts, args[i], sizeof(VARIANT));
            if (words <= 2 && nRegs + words <= kRegisterSlots) {
                for (Slot p : parts)
                    regs[nRegs++] = p;
            } else {
                if (nStack + words > kStackSlots) return E_INVALIDARG;
                for (Slot p : parts)
                    stack[nStack++] = p;
            }
            continue;
        }
        Slot value = 0;
        if (!IntegerOf(vt, *args[i], value)) return DISP_E_BADVARTYPE;
        if (nRegs < kRegisterSlots)
            regs[nRegs++] = value;
        else if (nStack < kStackSlots)
            stack[nStack++] = value;
        else
            return E_INVALIDARG;
    }
    auto fn = reinterpret_cast<AnyCall>(vtable[vtableOffset / sizeof(void*)]);
    if (!fn) return DISP_E_BADCALLEE;
    const Slot returned = CallThrough(fn, regs, stack);
    if (result) {
        VariantInit(result);
        if (returnType != VT_EMPTY && returnType != VT_VOID) SetResult(returnType, returned, *result);
    }
    return S_OK;
}

HRESULT DispGetIDsOfNames(ITypeInfo* info, LPOLESTR* names, UINT count, DISPID* ids) {
    if (!info) return E_INVALIDARG;
    return info->GetIDsOfNames(names, count, ids);
}

HRESULT DispInvoke(void* instance, ITypeInfo* info, DISPID member, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* exception, UINT* argError) {
    if (!info) return E_INVALIDARG;
    return info->Invoke(instance, member, flags, params, result, exception, argError);
}

namespace {

class QnStdDispatch final : public IDispatch {
public:
    QnStdDispatch(IUnknown* outer, void* instance, ITypeInfo* info)
        : outer_(outer), instance_(instance), info_(info) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        return outer_->QueryInterface(riid, object);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return outer_->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return outer_->Release(); }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        if (!count) return E_INVALIDARG;
        *count = 1;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
        if (!info) return E_INVALIDARG;
        *info = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        *info = info_.Copy();
        return S_OK;
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return DispGetIDsOfNames(info_.Get(), names, count, ids);
    }
    STDMETHODIMP Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argError) override {
        return DispInvoke(instance_, info_.Get(), member, flags, params, result, exception, argError);
    }

    // The inner unknown: what the outer object holds and asks for IDispatch.
    struct Inner final : IUnknown {
        QnStdDispatch* self;
        std::atomic<ULONG> refs{1};
        STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
            if (!object) return E_POINTER;
            if (riid == IID_IUnknown)
                *object = static_cast<IUnknown*>(this);
            else if (riid == IID_IDispatch)
                *object = static_cast<IDispatch*>(self);
            else {
                *object = nullptr;
                return E_NOINTERFACE;
            }
            static_cast<IUnknown*>(*object)->AddRef();
            return S_OK;
        }
        STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
        STDMETHODIMP_(ULONG) Release() override {
            const ULONG left = --refs;
            if (left == 0) delete self;
            return left;
        }
    } inner;

private:
    IUnknown* outer_;
    void* instance_;
    QnComPtr<ITypeInfo> info_;
};

} // namespace

HRESULT CreateStdDispatch(IUnknown* outer, void* instance, ITypeInfo* info, IUnknown** dispatch) {
    if (!dispatch) return E_INVALIDARG;
    *dispatch = nullptr;
    if (!outer || !instance || !info) return E_INVALIDARG;
    auto* object = new (std::nothrow) QnStdDispatch(outer, instance, info);
    if (!object) return E_OUTOFMEMORY;
    object->inner.self = object;
    *dispatch = &object->inner;
    return S_OK;
}
