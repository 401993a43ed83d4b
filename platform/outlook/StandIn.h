// Helpers shared by the stand-in objects of this library (not part of its interface).
#pragma once

#include "platform/com/Dispatch.h"
#include "platform/com/ErrorInfo.h"

namespace qnoutlook {

// The source that Outlook's errors name.
inline constexpr const char16_t* kErrorSource = u"Microsoft Outlook";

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
    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID riid) override { return riid == I::iid ? S_OK : S_FALSE; }

protected:
    virtual ~DispatchObject() = default;

private:
    ULONG refs_ = 1;
};

} // namespace qnoutlook
