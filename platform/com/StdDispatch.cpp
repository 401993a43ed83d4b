// The standard dispatch object: IDispatch answered through the type information of a dual or
// vtable interface, aggregated by the object it serves.
#include <atomic>
#include <new>

#include "platform/com/ComPtr.h"
#include "platform/com/TypeLib.h"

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
