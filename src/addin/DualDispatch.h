// The IDispatch side of a dual interface, answered from the interface's description in its
// registered type library: member names map to dispatch identifiers, and Invoke calls the
// interface's own vtable member.
#pragma once

#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/TypeLib.h"

template <class I, const GUID* LibId, WORD Major, WORD Minor> class CDualDispatch : public I {
public:
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
        if (!info) return E_POINTER;
        *info = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        ITypeInfo* found = nullptr;
        HRESULT hr = LoadTypeInfo(&found);
        if (SUCCEEDED(hr)) *info = found;
        return hr;
    }
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override {
        if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
        QnComPtr<ITypeInfo> info;
        HRESULT hr = LoadTypeInfo(info.Receive());
        if (FAILED(hr)) return hr;
        return info->GetIDsOfNames(names, count, ids);
    }
    STDMETHODIMP Invoke(DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params,
                        VARIANT* result, EXCEPINFO* exception, UINT* argError) override {
        if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
        QnComPtr<ITypeInfo> info;
        HRESULT hr = LoadTypeInfo(info.Receive());
        if (FAILED(hr)) return hr;
        return info->Invoke(static_cast<I*>(this), member, flags, params, result, exception, argError);
    }

protected:
    ~CDualDispatch() = default;

private:
    // The description of I from the registered library, found once and kept.
    HRESULT LoadTypeInfo(ITypeInfo** info) {
        if (!typeInfo_) {
            QnComPtr<ITypeLib> library;
            HRESULT hr = LoadRegTypeLib(*LibId, Major, Minor, 0, library.Receive());
            if (FAILED(hr)) return hr;
            hr = library->GetTypeInfoOfGuid(I::iid, typeInfo_.Receive());
            if (FAILED(hr)) return hr;
        }
        *info = typeInfo_.Copy();
        return S_OK;
    }

    QnComPtr<ITypeInfo> typeInfo_;
};
