// The ribbon's objects that the host hands to an add-in: the ribbon itself, which tells the host
// when the add-in invalidates it, and the control a callback is about.
#include <functional>
#include <new>
#include <string>

#include "platform/outlook/QnOutlookExtras.h"
#include "platform/outlook/StandIn.h"

namespace {

using namespace Office;

HRESULT CopyText(const QnWideString& text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = QnBstrFromWide(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

class RibbonUIObject final : public qnoutlook::DispatchObject<IRibbonUI> {
public:
    explicit RibbonUIObject(std::function<void(const QnWideString&)> onInvalidate)
        : onInvalidate_(std::move(onInvalidate)) {}

    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (!IsEqualIID(riid, GUID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        return QnDispatchGetIDsOfNames({{OLESTR("Invalidate"), DispId::Invalidate},
                                        {OLESTR("InvalidateControl"), DispId::InvalidateControl}},
                                       names, count, ids);
    }
    STDMETHODIMP Invoke(DISPID member, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argError) override {
        if (!IsEqualIID(riid, GUID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        if (member != DispId::Invalidate && member != DispId::InvalidateControl) return DISP_E_MEMBERNOTFOUND;
        if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        const UINT count = member == DispId::Invalidate ? 0 : 1;
        std::vector<VARIANT> args;
        if (HRESULT hr = qnoutlook::MethodArguments(flags, params, count, count, &args); FAILED(hr))
            return hr;
        HRESULT hr = S_OK;
        if (member == DispId::Invalidate) {
            hr = raw_Invalidate();
        } else {
            QnBstr id;
            if (hr = qnoutlook::ToText(args[0], id.Receive()); FAILED(hr)) {
                if (argError) *argError = 0;
                return hr;
            }
            hr = raw_InvalidateControl(id.Get());
        }
        if (FAILED(hr)) return qnoutlook::InvokeFailed(hr, exception);
        if (result) VariantInit(result);
        return S_OK;
    }

    STDMETHODIMP raw_Invalidate() override {
        if (onInvalidate_) onInvalidate_(QnWideString());
        return S_OK;
    }
    STDMETHODIMP raw_InvalidateControl(BSTR controlId) override {
        if (SysStringLen(controlId) == 0)
            return qnoutlook::Fail(iid, qnoutlook::kOfficeErrorSource, E_INVALIDARG,
                                   OLESTR("The control id is empty."));
        if (onInvalidate_) onInvalidate_(QnBstrToWide(controlId));
        return S_OK;
    }

private:
    ~RibbonUIObject() override = default;

    std::function<void(const QnWideString&)> onInvalidate_;
};

class RibbonControlObject final : public qnoutlook::DispatchObject<IRibbonControl> {
public:
    RibbonControlObject(QnWideString id, IDispatch* context, QnWideString tag)
        : id_(std::move(id)), context_(context), tag_(std::move(tag)) {}

    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (!IsEqualIID(riid, GUID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        return QnDispatchGetIDsOfNames(
            {{OLESTR("Id"), DispId::Id}, {OLESTR("Context"), DispId::Context}, {OLESTR("Tag"), DispId::Tag}},
            names, count, ids);
    }
    STDMETHODIMP Invoke(DISPID member, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT*) override {
        if (!IsEqualIID(riid, GUID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        switch (member) {
        case DispId::Id:
            return qnoutlook::InvokeGetText(flags, params, result, exception,
                                            [&](BSTR* v) { return get_Id(v); });
        case DispId::Tag:
            return qnoutlook::InvokeGetText(flags, params, result, exception,
                                            [&](BSTR* v) { return get_Tag(v); });
        case DispId::Context:
            return qnoutlook::InvokeGetObject<IDispatch>(flags, params, result, exception,
                                                         [&](IDispatch** v) { return get_Context(v); });
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
    }

    STDMETHODIMP get_Id(BSTR* id) override { return CopyText(id_, id); }
    STDMETHODIMP get_Context(IDispatch** context) override {
        if (!context) return E_POINTER;
        *context = context_.Copy();
        return S_OK;
    }
    STDMETHODIMP get_Tag(BSTR* tag) override { return CopyText(tag_, tag); }

private:
    ~RibbonControlObject() override = default;

    QnWideString id_;
    QnComPtr<IDispatch> context_;
    QnWideString tag_;
};

} // namespace

HRESULT QnCreateRibbonUI(std::function<void(const QnWideString& controlId)> onInvalidate,
                         IRibbonUI** ribbon) {
    if (!ribbon) return E_POINTER;
    *ribbon = new (std::nothrow) RibbonUIObject(std::move(onInvalidate));
    return *ribbon ? S_OK : E_OUTOFMEMORY;
}

HRESULT QnCreateRibbonControl(QnWideStringView id, IDispatch* context, QnWideStringView tag,
                              IRibbonControl** control) {
    if (!control) return E_POINTER;
    *control = new (std::nothrow) RibbonControlObject(QnWideString(id), context, QnWideString(tag));
    return *control ? S_OK : E_OUTOFMEMORY;
}
