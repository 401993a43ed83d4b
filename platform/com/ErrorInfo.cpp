#include "platform/com/ErrorInfo.h"

#include <atomic>
#include <new>
#include <string>

#include "platform/com/ComPtr.h"
#include "platform/com/ObjectImpl.h"

namespace {

class ErrorInfoObject final : public QnObjectImpl<IErrorInfo> {
public:
    ErrorInfoObject(REFGUID guid, LPCOLESTR source, LPCOLESTR description)
        : guid_(guid), source_(source ? source : u""), description_(description ? description : u"") {}

    IUnknown* FindInterface(REFIID riid) override {
        return QnFindInterface(riid, {{IID_IErrorInfo, static_cast<IErrorInfo*>(this)}});
    }
    STDMETHODIMP GetGUID(GUID* guid) override {
        if (!guid) return E_INVALIDARG;
        *guid = guid_;
        return S_OK;
    }
    STDMETHODIMP GetSource(BSTR* source) override { return Give(source_, source); }
    STDMETHODIMP GetDescription(BSTR* description) override { return Give(description_, description); }
    STDMETHODIMP GetHelpFile(BSTR* helpFile) override {
        if (!helpFile) return E_INVALIDARG;
        *helpFile = nullptr;
        return S_OK;
    }
    STDMETHODIMP GetHelpContext(DWORD* helpContext) override {
        if (!helpContext) return E_INVALIDARG;
        *helpContext = 0;
        return S_OK;
    }

private:
    ~ErrorInfoObject() = default;

    static HRESULT Give(const std::u16string& text, BSTR* out) {
        if (!out) return E_INVALIDARG;
        *out = QnBstrFromWide(text);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

    GUID guid_;
    std::u16string source_;
    std::u16string description_;
};

QnComPtr<IErrorInfo>& ThreadErrorInfo() {
    thread_local QnComPtr<IErrorInfo> info;
    return info;
}

} // namespace

HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info) {
    if (reserved != 0) return E_INVALIDARG;
    ThreadErrorInfo() = QnComPtr<IErrorInfo>(info);
    return S_OK;
}

HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info) {
    if (!info) return E_INVALIDARG;
    *info = nullptr;
    if (reserved != 0) return E_INVALIDARG;
    *info = ThreadErrorInfo().Detach();
    return *info ? S_OK : S_FALSE;
}

HRESULT QnCreateErrorInfo(REFGUID guid, LPCOLESTR source, LPCOLESTR description, IErrorInfo** info) {
    if (!info) return E_INVALIDARG;
    *info = new (std::nothrow) ErrorInfoObject(guid, source, description);
    return *info ? S_OK : E_OUTOFMEMORY;
}

HRESULT QnSetErrorInfo(REFGUID guid, LPCOLESTR source, LPCOLESTR description) {
    QnComPtr<IErrorInfo> info;
    HRESULT hr = QnCreateErrorInfo(guid, source, description, info.Receive());
    if (FAILED(hr)) return hr;
    return SetErrorInfo(0, info.Get());
}
