// Event sinks for one event of one command-bar control, written as plain IDispatch objects: the
// event's name answers GetIDsOfNames, its dispatch identifier reaches OnInvoke.
#pragma once

#include <set>

#include "platform/com/ComPtr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Dispatch.h"
#include "platform/com/ObjectImpl.h"

namespace Office {

class CCommandBarsEventHandler : public QnObjectImpl<IDispatch> {
public:
    CCommandBarsEventHandler() = default;
    CCommandBarsEventHandler(const CCommandBarsEventHandler&) = delete;
    CCommandBarsEventHandler& operator=(const CCommandBarsEventHandler&) = delete;

    // No type information: 0 and E_FAIL.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    // The one name of the event, compared exactly.
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
    // The event's dispatch identifier runs OnInvoke; its arguments are not read.
    STDMETHODIMP Invoke(DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params,
                        VARIANT* result, EXCEPINFO* exception, UINT* argError) override;

    // Connects to the event interface's connection point of `control` (which is kept).
    virtual HRESULT Advise(IUnknown* control);
    // Disconnects, when connected, and lets the control go.
    virtual HRESULT Unadvise();

    virtual void OnInvoke() = 0;
    virtual const char16_t* GetEventName() const = 0;
    virtual DISPID GetEventDispId() const = 0;
    virtual const IID& GetEventIID() const = 0;

protected:
    ~CCommandBarsEventHandler() override;
    // The event interface's identifier, IUnknown and IDispatch answer with this object.
    IUnknown* FindInterface(REFIID riid) override;

private:
    QnComPtr<IUnknown> control_;
    QnComPtr<IConnectionPoint> point_;
    DWORD cookie_ = 0;
};

// The Click event of a command-bar button.
class CCommandBarsEventHandlerButton : public CCommandBarsEventHandler {
public:
    const char16_t* GetEventName() const override { return u"Click"; }
    DISPID GetEventDispId() const override { return 1; }
    const IID& GetEventIID() const override;
};

// An ordered set of counted handler references.
template <class Handler> class CCommandBarsEventContainerT {
public:
    struct Less {
        bool operator()(const QnComPtr<Handler>& a, const QnComPtr<Handler>& b) const {
            return a.Get() < b.Get();
        }
    };
    using Set = std::set<QnComPtr<Handler>, Less>;

    // An equal entry is taken out first, so the set holds the new reference.
    void Insert(Handler* handler) {
        QnComPtr<Handler> entry(handler);
        handlers_.erase(entry);
        handlers_.insert(std::move(entry));
    }
    void Clear() { handlers_.clear(); }
    Set& Handlers() { return handlers_; }
    size_t Size() const { return handlers_.size(); }

private:
    Set handlers_;
};

} // namespace Office
