// The IDispatch side of a dual interface, answered from the interface's description in a type
// library: member names map to dispatch identifiers, and Invoke calls the interface's own vtable
// member through the description.
//
// QnTypeInfoDispatch<I, Library> takes the description from Library::TypeInfoOf(iid, info);
// QnDualDispatch<I, LibId, Major, Minor> takes it from the registered library. A property put
// must name its value DISPID_PROPERTYPUT (DISP_E_PARAMNOTOPTIONAL otherwise); a method may be
// called as a property get.
#pragma once

#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/TypeLib.h"

// The description of interface `iid` in the registered library LibId Major.Minor.
template <const GUID* LibId, WORD Major, WORD Minor> struct QnRegisteredTypeLib {
    static HRESULT TypeInfoOf(REFIID iid, ITypeInfo** info) {
        QnComPtr<ITypeLib> library;
        HRESULT hr = LoadRegTypeLib(*LibId, Major, Minor, 0, library.Receive());
        if (FAILED(hr)) return hr;
        return library->GetTypeInfoOfGuid(iid, info);
    }
};

template <class I, class Library> class QnTypeInfoDispatch : public I {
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
        return LoadTypeInfo(info);
    }
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
        QnComPtr<ITypeInfo> info;
        HRESULT hr = LoadTypeInfo(info.Receive());
        if (FAILED(hr)) return hr;
        return info->GetIDsOfNames(names, count, ids);
    }
    STDMETHODIMP Invoke(DISPID member, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argError) override {
        if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
        QnComPtr<ITypeInfo> info;
        HRESULT hr = LoadCallInfo(info.Receive());
        if (FAILED(hr)) return hr;
        // A call without arguments may come without DISPPARAMS; the description wants them.
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        // The value of a property put is named DISPID_PROPERTYPUT, and only it.
        if ((flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) &&
            (!params || params->cNamedArgs != 1 || !params->rgdispidNamedArgs ||
             params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT))
            return DISP_E_PARAMNOTOPTIONAL;
        // A method may be called as a property get, as Visual Basic does (not every system's
        // type information allows it by itself).
        if (flags & DISPATCH_PROPERTYGET) flags |= DISPATCH_METHOD;
        return info->Invoke(static_cast<I*>(this), member, flags, params ? params : &none, result, exception,
                            argError);
    }

protected:
    ~QnTypeInfoDispatch() = default;

private:
    // The description of I, found once and kept.
    HRESULT LoadTypeInfo(ITypeInfo** info) {
        if (!typeInfo_) {
            HRESULT hr = Library::TypeInfoOf(I::iid, typeInfo_.Receive());
            if (FAILED(hr)) return hr;
        }
        *info = typeInfo_.Copy();
        return S_OK;
    }

    // The interface side of the description, whose members are called through the vtable: for
    // a dual interface, the library may hand out the dispatch side, whose members would come
    // back to this object's Invoke.
    HRESULT LoadCallInfo(ITypeInfo** info) {
        if (!callInfo_) {
            QnComPtr<ITypeInfo> found;
            HRESULT hr = LoadTypeInfo(found.Receive());
            if (FAILED(hr)) return hr;
            TYPEATTR* attr = nullptr;
            if (FAILED(hr = found->GetTypeAttr(&attr))) return hr;
            const bool dispatchSide = attr->typekind == TKIND_DISPATCH && (attr->wTypeFlags & TYPEFLAG_FDUAL);
            found->ReleaseTypeAttr(attr);
            HREFTYPE ref = 0;
            if (!dispatchSide || FAILED(found->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref)) ||
                FAILED(found->GetRefTypeInfo(ref, callInfo_.Receive())))
                callInfo_ = found;
        }
        *info = callInfo_.Copy();
        return S_OK;
    }

    QnComPtr<ITypeInfo> typeInfo_;
    QnComPtr<ITypeInfo> callInfo_;
};

template <class I, const GUID* LibId, WORD Major, WORD Minor>
using QnDualDispatch = QnTypeInfoDispatch<I, QnRegisteredTypeLib<LibId, Major, Minor>>;
