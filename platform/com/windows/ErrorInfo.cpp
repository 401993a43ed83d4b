// Windows bodies of the error-information helpers declared in platform/com/ErrorInfo.h, over the
// system's CreateErrorInfo.
#include "platform/com/ErrorInfo.h"

HRESULT QnCreateErrorInfo(REFGUID guid, LPCOLESTR source, LPCOLESTR description, IErrorInfo** info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    ICreateErrorInfo* create = nullptr;
    HRESULT hr = CreateErrorInfo(&create);
    if (FAILED(hr)) return hr;
    create->SetGUID(guid);
    create->SetSource(const_cast<LPOLESTR>(source));
    create->SetDescription(const_cast<LPOLESTR>(description));
    hr = create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(info));
    create->Release();
    return hr;
}

HRESULT QnSetErrorInfo(REFGUID guid, LPCOLESTR source, LPCOLESTR description) {
    IErrorInfo* info = nullptr;
    HRESULT hr = QnCreateErrorInfo(guid, source, description, &info);
    if (FAILED(hr)) return hr;
    hr = SetErrorInfo(0, info);
    info->Release();
    return hr;
}
