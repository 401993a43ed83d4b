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

class RibbonUIObject final : public qnobjmodel::DispatchObject<IRibbonUI> {
public:
    explicit RibbonUIObject(std::function<void(const QnWideString&)> onInvalidate)
        : onInvalidate_(std::move(onInvalidate)) {}

    STDMETHODIMP raw_Invalidate() override {
        if (onInvalidate_) onInvalidate_(QnWideString());
        return S_OK;
    }
    STDMETHODIMP raw_InvalidateControl(BSTR controlId) override {
        if (SysStringLen(controlId) == 0)
            return qnobjmodel::Fail(iid, qnobjmodel::kOfficeErrorSource, E_INVALIDARG,
                                   OLESTR("The control id is empty."));
        if (onInvalidate_) onInvalidate_(QnBstrToWide(controlId));
        return S_OK;
    }

private:
    ~RibbonUIObject() override = default;

    std::function<void(const QnWideString&)> onInvalidate_;
};

class RibbonControlObject final : public qnobjmodel::DispatchObject<IRibbonControl> {
public:
    RibbonControlObject(QnWideString id, IDispatch* context, QnWideString tag)
        : id_(std::move(id)), context_(context), tag_(std::move(tag)) {}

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
