// Private to platform/outlook: only its own sources and tests include this file.
// Helpers shared by the stand-in objects of this library.
#pragma once

#include <memory>
#include <type_traits>
#include <vector>

#include "platform/com/ConnectionPoint.h"
#include "platform/com/Dispatch.h"
#include "platform/com/ErrorInfo.h"
#include "platform/outlook/QnOutlookExtras.h"

namespace qnoutlook {

// The source that Outlook's errors name, and Office's (command bars, ribbon).
inline constexpr const OLECHAR* kErrorSource = OLESTR("Microsoft Outlook");
inline constexpr const OLECHAR* kOfficeErrorSource = OLESTR("Microsoft Office");

// The objects offer no type information.
inline HRESULT NoTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}
inline HRESULT NoTypeInfo(ITypeInfo** info) {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
}

// A property read through Invoke: asked as a property, without arguments.
inline HRESULT CheckPropertyGet(WORD flags, const DISPPARAMS* params) {
    if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
    if (params && params->cNamedArgs) return DISP_E_NONAMEDARGS;
    if (params && params->cArgs) return DISP_E_BADPARAMCOUNT;
    return S_OK;
}

// The IUnknown and ISupportErrorInfo plumbing of an object that answers the dual interface `I`.
template <class I> class DispatchObject : public I, public ISupportErrorInfo {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == I::iid)
            *object = static_cast<I*>(this);
        else if (riid == IID_ISupportErrorInfo)
            *object = static_cast<ISupportErrorInfo*>(this);
        else if (void* more = QueryMore(riid))
            *object = more;
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override { return NoTypeInfoCount(count); }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override { return NoTypeInfo(info); }
    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID riid) override {
        return riid == I::iid || SupportsErrorInfo(riid) ? S_OK : S_FALSE;
    }

protected:
    virtual ~DispatchObject() = default;
    // Further interfaces the object answers (no reference added), and those of them whose
    // failures leave error information.
    virtual void* QueryMore(REFIID) { return nullptr; }
    virtual bool SupportsErrorInfo(REFIID) { return false; }

private:
    ULONG refs_ = 1;
};

// An object with events: the dual interface `I` and IConnectionPointContainer, whose points are
// part of the object.
template <class I> class EventObject : public DispatchObject<I>, public IConnectionPointContainer {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        return DispatchObject<I>::QueryInterface(riid, object);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return DispatchObject<I>::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return DispatchObject<I>::Release(); }
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override {
        return points_.EnumConnectionPoints(points);
    }
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
        return points_.FindConnectionPoint(iid, point);
    }

protected:
    explicit EventObject(REFIID events) : events_(points_.Add(events)) {}
    void* QueryMore(REFIID riid) override {
        return riid == IID_IConnectionPointContainer ? static_cast<IConnectionPointContainer*>(this)
                                                     : nullptr;
    }
    // Invoke(member) on every connected sink, the object kept alive meanwhile; the number of
    // sinks that answered.
    int Fire(DISPID member, std::initializer_list<VARIANT> argsLastFirst = {}) {
        QnComPtr<IUnknown> keep(static_cast<I*>(this));
        std::vector<VARIANT> args(argsLastFirst);
        DISPPARAMS params{args.empty() ? nullptr : args.data(), nullptr, static_cast<UINT>(args.size()), 0};
        return events_.FireDispatch(member, &params);
    }
    void DropConnections() { events_.UnadviseAll(); }
    size_t Connections() const { return events_.ConnectionCount(); }

private:
    QnConnectionPoints points_{this};
    QnConnectionPoint& events_;
};

// What all the objects of one application share: the failures they are told to give, and
// whether the application has ended.
struct AppState {
    QnOutlookFaults faults;
    bool ended = false;
};
using AppStatePtr = std::shared_ptr<AppState>;

// A failure told by `fault`: leaves error information for `iid` and returns its result.
HRESULT Fail(REFIID iid, const OLECHAR* source, const QnOutlookFault& fault, const OLECHAR* fallback);
// A failure of a member: leaves error information for `iid` and returns `hr`.
HRESULT Fail(REFIID iid, const OLECHAR* source, HRESULT hr, const OLECHAR* description);

// The integer an index or a number holds (also by reference to a variant).
bool IntegerOf(const VARIANT& value, long long& out);
// An argument that the caller left out (VT_ERROR with DISP_E_PARAMNOTFOUND) or left empty.
bool IsMissing(const VARIANT& value);
// The value, looking through a reference to a variant.
const VARIANT& Deref(const VARIANT& value);
// Conversions of arguments; DISP_E_TYPEMISMATCH when the value is of another kind.
HRESULT ToBool(const VARIANT& value, bool* out);
HRESULT ToInt(const VARIANT& value, int* out);
HRESULT ToText(const VARIANT& value, BSTR* out); // a new copy
HRESULT ToInterface(const VARIANT& value, REFIID iid, void** out);

// Helpers for Invoke over the raw members. A member read through Invoke comes back in `result`
// (released when the caller gave none); a member that failed becomes DISP_E_EXCEPTION with the
// description it left for the thread.
HRESULT InvokeFailed(HRESULT hr, EXCEPINFO* exception);
HRESULT InvokeResult(HRESULT hr, VARIANT& value, VARIANT* result, EXCEPINFO* exception);
// The single value of a property put (named DISPID_PROPERTYPUT); `flags` tells which puts count.
HRESULT PutArgument(WORD flags, WORD accepted, const DISPPARAMS* params, const VARIANT** value);
// The arguments of a method call in the order of the member's parameters (DISPPARAMS holds
// them last first); named arguments are refused; missing trailing ones are VT_ERROR
// DISP_E_PARAMNOTFOUND. DISP_E_BADPARAMCOUNT for more than `count` or fewer than `required`.
HRESULT MethodArguments(WORD flags, const DISPPARAMS* params, UINT required, UINT count,
                        std::vector<VARIANT>* args);

template <class F>
HRESULT InvokeGetText(WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, F get) {
    if (HRESULT hr = CheckPropertyGet(flags, params); FAILED(hr)) return hr;
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = nullptr;
    return InvokeResult(get(&v.bstrVal), v, result, exception);
}
template <class F>
HRESULT InvokeGetInt(WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, F get) {
    if (HRESULT hr = CheckPropertyGet(flags, params); FAILED(hr)) return hr;
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    LONG n = 0;
    HRESULT hr = get(&n);
    v.lVal = n;
    return InvokeResult(hr, v, result, exception);
}
template <class F>
HRESULT InvokeGetBool(WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, F get) {
    if (HRESULT hr = CheckPropertyGet(flags, params); FAILED(hr)) return hr;
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    VARIANT_BOOL b = VARIANT_FALSE;
    HRESULT hr = get(&b);
    v.boolVal = b;
    return InvokeResult(hr, v, result, exception);
}
// `get` hands out an interface (of a type derived from IDispatch, or IUnknown for VT_UNKNOWN).
template <class T, class F>
HRESULT InvokeGetObject(WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, F get) {
    if (HRESULT hr = CheckPropertyGet(flags, params); FAILED(hr)) return hr;
    VARIANT v;
    VariantInit(&v);
    T* object = nullptr;
    HRESULT hr = get(&object);
    if constexpr (std::is_same_v<T, IUnknown>) {
        v.vt = VT_UNKNOWN;
        v.punkVal = object;
    } else {
        v.vt = VT_DISPATCH;
        v.pdispVal = object;
    }
    return InvokeResult(hr, v, result, exception);
}

// The command bars of a new Explorer (CommandBars.cpp), and their end with the application:
// every button's sinks are dropped and the bars let go of their controls.
HRESULT CreateExplorerBars(const AppStatePtr& state, const QnExplorerBars& which,
                           Office::_CommandBars** bars);
void ShutdownBars(Office::_CommandBars* bars);
// The event connections held by the bars' controls.
size_t BarsConnections(Office::_CommandBars* bars);

} // namespace qnoutlook
