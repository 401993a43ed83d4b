// Dispatch event sinks described by a registered type library (the role of ATL's
// IDispEventImpl): a sink implements IDispatch for one dispinterface of a library, maps dispatch
// ids to member functions of the derived class, and calls them with the event's arguments
// converted to the types the library declares.
//
//   class ExplorerSink : public QnDispEventSink<ExplorerSink> {
//   public:
//       ExplorerSink() : QnDispEventSink(LIBID_Outlook, DIID_ExplorerEvents) {
//           SinkEntry(0xF003, &ExplorerSink::OnBeforeFolderSwitch);
//       }
//       HRESULT OnBeforeFolderSwitch(IDispatch* folder, VARIANT_BOOL* cancel);
//   };
//   sink.DispEventAdvise(explorer);   ...   sink.DispEventUnadvise();
//
// Handlers take, in the order the event declares its parameters: IDispatch*, IUnknown*, BSTR,
// LONG (also for enumerations, or the enumeration type itself), SHORT / VARIANT_BOOL, double,
// VARIANT (or const VARIANT&), and pointers for by-reference parameters: VARIANT_BOOL*, LONG*,
// BSTR*, IDispatch**, VARIANT*. They return HRESULT or nothing. A handler whose parameters do not
// match the event's declaration is answered DISP_E_TYPEMISMATCH; an event without a handler is
// accepted and ignored (S_OK).
//
// The sink is part of its owner: AddRef and Release count nothing, and the owner must keep the
// sink alive while it is connected (the destructor disconnects it).
#pragma once

#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Dispatch.h"
#include "platform/com/TypeLib.h"

// The part of a sink that does not depend on the handlers' class.
class QnDispEventSinkBase : public IDispatch {
public:
    // Major version 0xFFFF: the highest version registered (the minor version is then ignored).
    static constexpr WORD kHighestVersion = 0xFFFF;

    QnDispEventSinkBase(REFGUID libid, REFIID events, WORD major, WORD minor);
    virtual ~QnDispEventSinkBase();
    QnDispEventSinkBase(const QnDispEventSinkBase&) = delete;
    QnDispEventSinkBase& operator=(const QnDispEventSinkBase&) = delete;

    // Reads the event interface's description from the registered library (the error of
    // LoadRegTypeLib when it is not registered, TYPE_E_ELEMENTNOTFOUND when the library does not
    // describe the interface), then connects to the source's connection point for it and keeps
    // the cookie. E_UNEXPECTED when already connected.
    HRESULT DispEventAdvise(IUnknown* source);
    // S_FALSE when not connected.
    HRESULT DispEventUnadvise();
    bool IsAdvised() const { return cookie_ != 0; }
    DWORD Cookie() const { return cookie_; }
    const IID& EventInterface() const { return events_; }
    // The description used, loaded at the first advise (or the first event).
    HRESULT EventTypeInfo(ITypeInfo** info);

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params,
                        VARIANT* result, EXCEPINFO* exception, UINT* argError) override;

protected:
    // Calls the handler of `member` with the converted arguments (declared order); `found` false
    // when there is none.
    virtual HRESULT CallHandler(DISPID member, VARIANT* args, UINT count, bool& found) = 0;
    virtual bool HasHandler(DISPID member) const = 0;

private:
    HRESULT LoadTypeInfo();

    GUID libid_;
    IID events_;
    WORD major_, minor_;
    QnComPtr<ITypeInfo> info_;
    QnComPtr<IConnectionPoint> point_;
    DWORD cookie_ = 0;
};

// How a handler's parameter of type P is taken from an argument already converted to the
// declared automation type.
template <class P> struct QnSinkArgument {
    static bool Get(VARIANT& v, P& out) {
        if constexpr (std::is_same_v<P, IDispatch*>) {
            if (v.vt != VT_DISPATCH) return false;
            out = v.pdispVal;
        } else if constexpr (std::is_same_v<P, IUnknown*>) {
            if (v.vt != VT_UNKNOWN && v.vt != VT_DISPATCH) return false;
            out = v.punkVal;
        } else if constexpr (std::is_same_v<P, BSTR>) {
            if (v.vt != VT_BSTR) return false;
            out = v.bstrVal;
        } else if constexpr (std::is_same_v<P, LONG> || std::is_enum_v<P>) {
            if (v.vt != VT_I4 && v.vt != VT_INT) return false;
            out = static_cast<P>(v.lVal);
        } else if constexpr (std::is_same_v<P, SHORT>) { // VARIANT_BOOL too
            if (v.vt != VT_BOOL && v.vt != VT_I2) return false;
            out = v.iVal;
        } else if constexpr (std::is_same_v<P, double>) {
            if (v.vt != VT_R8) return false;
            out = v.dblVal;
        } else if constexpr (std::is_same_v<P, VARIANT>) {
            out = v; // a view of the caller's value
        } else if constexpr (std::is_same_v<P, VARIANT*>) {
            if (v.vt != (VT_BYREF | VT_VARIANT)) return false;
            out = v.pvarVal;
        } else if constexpr (std::is_same_v<P, SHORT*>) {
            if (v.vt != (VT_BYREF | VT_BOOL) && v.vt != (VT_BYREF | VT_I2)) return false;
            out = static_cast<SHORT*>(v.byref);
        } else if constexpr (std::is_same_v<P, LONG*>) {
            if (v.vt != (VT_BYREF | VT_I4)) return false;
            out = v.plVal;
        } else if constexpr (std::is_same_v<P, BSTR*>) {
            if (v.vt != (VT_BYREF | VT_BSTR)) return false;
            out = v.pbstrVal;
        } else if constexpr (std::is_same_v<P, IDispatch**>) {
            if (v.vt != (VT_BYREF | VT_DISPATCH)) return false;
            out = v.ppdispVal;
        } else {
            static_assert(!sizeof(P), "this parameter type is not taken by event handlers");
        }
        return true;
    }
};

template <class T> class QnDispEventSink : public QnDispEventSinkBase {
public:
    QnDispEventSink(REFGUID libid, REFIID events, WORD major = kHighestVersion, WORD minor = 0)
        : QnDispEventSinkBase(libid, events, major, minor) {}

    // Maps an event to a member function of T; a later entry for the same id replaces it.
    template <class R, class... A> void SinkEntry(DISPID member, R (T::*handler)(A...)) {
        auto call = [handler](T* self, VARIANT* args, UINT count) -> HRESULT {
            if (count != sizeof...(A)) return DISP_E_BADPARAMCOUNT;
            return Call(self, handler, args, std::index_sequence_for<A...>{});
        };
        for (auto& e : entries_) {
            if (e.first == member) {
                e.second = call;
                return;
            }
        }
        entries_.emplace_back(member, call);
    }

protected:
    HRESULT CallHandler(DISPID member, VARIANT* args, UINT count, bool& found) override {
        for (auto& e : entries_) {
            if (e.first != member) continue;
            found = true;
            return e.second(static_cast<T*>(this), args, count);
        }
        found = false;
        return S_OK;
    }
    bool HasHandler(DISPID member) const override {
        for (const auto& e : entries_)
            if (e.first == member) return true;
        return false;
    }

private:
    template <class R, class... A, size_t... I>
    static HRESULT Call(T* self, R (T::*handler)(A...), VARIANT* args, std::index_sequence<I...>) {
        std::tuple<std::remove_cvref_t<A>...> values{};
        const bool ok = (QnSinkArgument<std::remove_cvref_t<A>>::Get(args[I], std::get<I>(values)) && ...);
        if (!ok) return DISP_E_TYPEMISMATCH;
        if constexpr (std::is_void_v<R>) {
            (self->*handler)(std::get<I>(values)...);
            return S_OK;
        } else {
            return (self->*handler)(std::get<I>(values)...);
        }
    }

    std::vector<std::pair<DISPID, std::function<HRESULT(T*, VARIANT*, UINT)>>> entries_;
};
