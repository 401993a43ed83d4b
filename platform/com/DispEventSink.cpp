#include "platform/com/DispEventSink.h"

#include "platform/com/TypeInfoDispatch.h"

QnDispEventSinkBase::QnDispEventSinkBase(REFGUID libid, REFIID events, WORD major, WORD minor)
    : libid_(libid), events_(events), major_(major), minor_(minor) {}

QnDispEventSinkBase::~QnDispEventSinkBase() {
    DispEventUnadvise();
}

HRESULT QnDispEventSinkBase::LoadTypeInfo() {
    if (info_) return S_OK;
    QnComPtr<ITypeLib> lib;
    HRESULT hr = major_ == kHighestVersion ? QnLoadHighestRegTypeLib(libid_, 0, lib.Receive())
                                           : LoadRegTypeLib(libid_, major_, minor_, 0, lib.Receive());
    if (FAILED(hr)) return hr;
    return lib->GetTypeInfoOfGuid(events_, info_.Receive());
}

HRESULT QnDispEventSinkBase::EventTypeInfo(ITypeInfo** info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    HRESULT hr = LoadTypeInfo();
    if (FAILED(hr)) return hr;
    *info = info_.Copy();
    return S_OK;
}

HRESULT QnDispEventSinkBase::DispEventAdvise(IUnknown* source) {
    if (!source) return E_POINTER;
    if (cookie_) return E_UNEXPECTED;
    HRESULT hr = LoadTypeInfo();
    if (FAILED(hr)) return hr;
    QnComPtr<IConnectionPointContainer> container;
    if (FAILED(hr = container.QueryFrom(source, IID_IConnectionPointContainer))) return hr;
    QnComPtr<IConnectionPoint> point;
    if (FAILED(hr = container->FindConnectionPoint(events_, point.Receive()))) return hr;
    DWORD cookie = 0;
    if (FAILED(hr = point->Advise(static_cast<IDispatch*>(this), &cookie))) return hr;
    point_ = point;
    cookie_ = cookie;
    return S_OK;
}

HRESULT QnDispEventSinkBase::DispEventUnadvise() {
    if (!cookie_) return S_FALSE;
    const HRESULT hr = point_->Unadvise(cookie_);
    cookie_ = 0;
    point_.Release();
    return hr;
}

STDMETHODIMP QnDispEventSinkBase::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == events_) {
        *object = static_cast<IDispatch*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP QnDispEventSinkBase::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

STDMETHODIMP QnDispEventSinkBase::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) *info = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP QnDispEventSinkBase::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    HRESULT hr = LoadTypeInfo();
    return FAILED(hr) ? hr : info_->GetIDsOfNames(names, count, ids);
}

STDMETHODIMP QnDispEventSinkBase::Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params,
                                         VARIANT* result, EXCEPINFO*, UINT* argError) {
    if (result) VariantInit(result);
    if (!HasHandler(member)) return S_OK;
    if (!params || (params->cArgs && !params->rgvarg)) return E_INVALIDARG;
    if (params->cNamedArgs) return DISP_E_NONAMEDARGS;
    HRESULT hr = LoadTypeInfo();
    if (FAILED(hr)) return hr;

    // The event's declaration.
    TYPEATTR* attr = nullptr;
    if (FAILED(hr = info_->GetTypeAttr(&attr))) return hr;
    const UINT cFuncs = attr->cFuncs;
    info_->ReleaseTypeAttr(attr);
    FUNCDESC* f = nullptr;
    for (UINT i = 0; i < cFuncs && !f; ++i) {
        FUNCDESC* candidate = nullptr;
        if (FAILED(info_->GetFuncDesc(i, &candidate))) continue;
        if (candidate->memid == member)
            f = candidate;
        else
            info_->ReleaseFuncDesc(candidate);
    }
    if (!f) return DISP_E_MEMBERNOTFOUND;
    const UINT count = static_cast<UINT>(f->cParams > 0 ? f->cParams : 0);
    if (params->cArgs != count) {
        info_->ReleaseFuncDesc(f);
        return DISP_E_BADPARAMCOUNT;
    }
    std::vector<VARIANT> args(count), scratch(count);
    for (UINT i = 0; i < count && SUCCEEDED(hr); ++i) {
        VariantInit(&scratch[i]);
        const ELEMDESC& e = f->lprgelemdescParam[i];
        VARTYPE vt = 0;
        const UINT at = count - 1 - i; // arguments come last-first
        hr = QnAutomationTypeOf(info_.Get(), e.tdesc, &vt);
        if (SUCCEEDED(hr))
            hr = QnConvertArgument(params->rgvarg[at], vt, !(e.paramdesc.wParamFlags & PARAMFLAG_FOUT),
                                   args[i], scratch[i]);
        if (FAILED(hr)) {
            if (argError) *argError = at;
            hr = DISP_E_TYPEMISMATCH;
        }
    }
    info_->ReleaseFuncDesc(f);
    if (SUCCEEDED(hr)) {
        bool found = false;
        hr = CallHandler(member, args.data(), count, found);
    }
    for (VARIANT& v : scratch)
        VariantClear(&v);
    return hr;
}
