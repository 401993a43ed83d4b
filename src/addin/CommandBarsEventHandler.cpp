#include "addin/CommandBarsEventHandler.h"

#include <cstring>

#include "platform/outlook/Office.h"

namespace Office {

namespace {
bool SameText(const char16_t* a, const char16_t* b) {
    if (!a || !b) return false;
    while (*a && *a == *b)
        ++a, ++b;
    return *a == *b;
}
} // namespace

CCommandBarsEventHandler::~CCommandBarsEventHandler() = default;

IUnknown* CCommandBarsEventHandler::FindInterface(REFIID riid) {
    return QnFindInterface(riid, {{IID_IDispatch, static_cast<IDispatch*>(this)},
                                  {GetEventIID(), static_cast<IDispatch*>(this)}});
}

STDMETHODIMP CCommandBarsEventHandler::GetTypeInfoCount(UINT* count) {
    if (count) *count = 0;
    return S_OK;
}

STDMETHODIMP CCommandBarsEventHandler::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) *info = nullptr;
    return E_FAIL;
}

STDMETHODIMP CCommandBarsEventHandler::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID,
                                                     DISPID* ids) {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (!names || !ids) return E_POINTER;
    if (count != 1) return E_INVALIDARG;
    if (!SameText(reinterpret_cast<const char16_t*>(names[0]), GetEventName())) {
        ids[0] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    ids[0] = GetEventDispId();
    return S_OK;
}

STDMETHODIMP CCommandBarsEventHandler::Invoke(DISPID member, REFIID riid, LCID, WORD, DISPPARAMS*, VARIANT*,
                                              EXCEPINFO*, UINT*) {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (member != GetEventDispId()) return DISP_E_MEMBERNOTFOUND;
    OnInvoke();
    return S_OK;
}

HRESULT CCommandBarsEventHandler::Advise(IUnknown* control) {
    control_ = QnComPtr<IUnknown>(control);
    QnComPtr<IConnectionPointContainer> container;
    HRESULT hr = container.QueryFrom(control, IID_IConnectionPointContainer);
    if (FAILED(hr)) return hr;
    if (!container) return E_NOINTERFACE;
    hr = container->FindConnectionPoint(GetEventIID(), point_.Receive());
    if (FAILED(hr)) return hr;
    if (!point_) return E_POINTER;
    return point_->Advise(static_cast<IDispatch*>(this), &cookie_);
}

HRESULT CCommandBarsEventHandler::Unadvise() {
    HRESULT hr = S_OK;
    if (point_) {
        hr = point_->Unadvise(cookie_);
        point_.Release();
        cookie_ = 0;
    }
    control_.Release();
    return hr;
}

const IID& CCommandBarsEventHandlerButton::GetEventIID() const {
    return DIID__CommandBarButtonEvents;
}

} // namespace Office
