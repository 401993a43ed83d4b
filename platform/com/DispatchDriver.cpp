#include "platform/com/DispatchDriver.h"

#include <algorithm>
#include <vector>

#include "platform/com/Bstr.h"
#include "platform/com/OleAuto.h"

LONG QnVariant::ToLong() const {
    VARIANT converted;
    VariantInit(&converted);
    const HRESULT hr = VariantChangeType(&converted, const_cast<VARIANT*>(&value_), 0, VT_I4);
    if (FAILED(hr)) QnComIssueError(hr);
    return converted.lVal;
}

std::string QnVariant::ToAnsi() const {
    if (value_.vt == VT_BSTR) return QnBstrToAnsi(value_.bstrVal);
    VARIANT converted;
    VariantInit(&converted);
    const HRESULT hr = VariantChangeType(&converted, const_cast<VARIANT*>(&value_), 0, VT_BSTR);
    if (FAILED(hr)) QnComIssueError(hr);
    std::string text = QnBstrToAnsi(converted.bstrVal);
    VariantClear(&converted);
    return text;
}

IDispatch* QnVariant::Dispatch() const {
    IDispatch* out = nullptr;
    if (value_.vt == VT_DISPATCH && value_.pdispVal) {
        out = value_.pdispVal;
        out->AddRef();
    } else if (value_.vt == VT_UNKNOWN && value_.punkVal) {
        value_.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&out));
    }
    return out;
}

IUnknown* QnVariant::Unknown() const {
    IUnknown* out = nullptr;
    if ((value_.vt == VT_UNKNOWN || value_.vt == VT_DISPATCH) && value_.punkVal) {
        out = value_.punkVal; // IDispatch derives from IUnknown: the same pointer
        out->AddRef();
    }
    return out;
}

HRESULT QnDispatchResolve(IDispatch* object, const OLECHAR* name, DISPID* id) {
    if (!object || !name || !id) return E_POINTER;
    *id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    return object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, id);
}

HRESULT QnDispatchTry(IDispatch* object, const OLECHAR* name, WORD flags, std::initializer_list<VARIANT> args,
                      VARIANT* result, QnComError* error) {
    DISPID id = DISPID_UNKNOWN;
    const HRESULT hr = QnDispatchResolve(object, name, &id);
    if (FAILED(hr)) {
        if (error) *error = QnComError(hr);
        return hr;
    }
    return QnDispatchTryId(object, id, flags, args, result, error);
}

HRESULT QnDispatchTryId(IDispatch* object, DISPID id, WORD flags, std::initializer_list<VARIANT> args,
                        VARIANT* result, QnComError* error) {
    if (!object) {
        if (error) *error = QnComError(E_POINTER);
        return E_POINTER;
    }
    // Invoke takes the arguments last first; they stay the caller's.
    std::vector<VARIANT> reversed(args.begin(), args.end());
    std::reverse(reversed.begin(), reversed.end());
    // A property put names its value as DISPID_PROPERTYPUT.
    DISPID named = DISPID_PROPERTYPUT;
    const bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), put ? &named : nullptr,
                      static_cast<UINT>(reversed.size()), put ? 1u : 0u};
    EXCEPINFO exception{};
    UINT argError = 0;
    if (result) VariantInit(result);
    HRESULT hr =
        object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &exception, &argError);
    if (hr == DISP_E_EXCEPTION) {
        if (exception.pfnDeferredFillIn) exception.pfnDeferredFillIn(&exception);
        // A server that gives only its own code (wCode) leaves scode zero.
        hr = exception.scode ? exception.scode : (exception.wCode ? E_FAIL : hr);
        if (error)
            *error =
                QnComError(hr, QnBstrToWide(exception.bstrDescription), QnBstrToWide(exception.bstrSource));
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrHelpFile);
    } else if (FAILED(hr) && error) {
        *error = QnComError(hr);
    }
    return hr;
}

namespace {

QnVariant InvokeOrRaise(IDispatch* object, const OLECHAR* name, WORD flags,
                        std::initializer_list<VARIANT> args) {
    QnVariant result;
    QnComError error(S_OK);
    if (FAILED(QnDispatchTry(object, name, flags, args, result.Receive(), &error))) throw error;
    return result;
}

} // namespace

QnVariant QnDispatchGet(IDispatch* object, const OLECHAR* name) {
    return InvokeOrRaise(object, name, DISPATCH_PROPERTYGET, {});
}

QnVariant QnDispatchCall(IDispatch* object, const OLECHAR* name, std::initializer_list<VARIANT> args) {
    return InvokeOrRaise(object, name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args);
}

QnComPtr<IDispatch> QnDispatchGetObject(IDispatch* object, const OLECHAR* name) {
    QnComPtr<IDispatch> out;
    out.Attach(QnDispatchGet(object, name).Dispatch());
    return out;
}

void QnDispatchPut(IDispatch* object, const OLECHAR* name, const VARIANT& value) {
    QnComError error(S_OK);
    if (FAILED(QnDispatchTry(object, name, DISPATCH_PROPERTYPUT, {value}, nullptr, &error))) throw error;
}
