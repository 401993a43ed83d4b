// Private to platform/outlook: only its own sources and tests include this file.
// Helpers shared by the stand-in objects of this library.
#pragma once

#include <memory>
#include <vector>

#include "platform/com/ConnectionPoint.h"
#include "platform/com/Dispatch.h"
#include "platform/com/DualDispatch.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/ObjectImpl.h"
#include "platform/outlook/QnOfficeTypeLibs.h"
#include "platform/outlook/QnOutlookExtras.h"

namespace qnobjmodel {

// The source that Outlook's errors name, and Office's (command bars, ribbon).
inline constexpr const OLECHAR* kErrorSource = OLESTR("Microsoft Outlook");
inline constexpr const OLECHAR* kOfficeErrorSource = OLESTR("Microsoft Office");

// The descriptions the stand-ins answer IDispatch from: Outlook's and Office's type libraries,
// carried by this library (QnOfficeTypeLibs.h).
struct StandInTypeLibs {
    static HRESULT TypeInfoOf(REFIID iid, ITypeInfo** info) { return QnOfficeTypeInfo(iid, info); }
};

// An object that answers the dual interface `I` (IDispatch from I's description, failures
// of I's members leaving error information), and the further interfaces `More`, which the
// object's class adds to its table of interfaces.
template <class I, class... More>
class DispatchObject : public QnObjectImpl<QnTypeInfoDispatch<I, StandInTypeLibs>, ISupportErrorInfo, More...> {
public:
    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID riid) override {
        return riid == I::iid || SupportsErrorInfo(riid) ? S_OK : S_FALSE;
    }

protected:
    IUnknown* FindInterface(REFIID riid) override {
        return QnFindInterface(riid, {{IID_IDispatch, static_cast<I*>(this)},
                                      {I::iid, static_cast<I*>(this)},
                                      {IID_ISupportErrorInfo, static_cast<ISupportErrorInfo*>(this)}});
    }
    // Further interfaces whose failures leave error information.
    virtual bool SupportsErrorInfo(REFIID) { return false; }
};

// An object with events: the dual interface `I` and IConnectionPointContainer, whose points are
// part of the object.
template <class I, class... More>
class EventObject : public DispatchObject<I, IConnectionPointContainer, More...> {
public:
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override {
        return points_.EnumConnectionPoints(points);
    }
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
        return points_.FindConnectionPoint(iid, point);
    }

protected:
    explicit EventObject(REFIID events) : events_(points_.Add(events)) {}
    IUnknown* FindInterface(REFIID riid) override {
        if (riid == IID_IConnectionPointContainer) return static_cast<IConnectionPointContainer*>(this);
        return DispatchObject<I, IConnectionPointContainer, More...>::FindInterface(riid);
    }
    // Invoke(member) on every connected sink, the object kept alive meanwhile; the number of
    // sinks that answered.
    int Fire(DISPID member, std::initializer_list<VARIANT> argsLastFirst = {}) {
        QnComPtr<IUnknown> keep(static_cast<I*>(this));
        std::vector<VARIANT> args(argsLastFirst);
        DISPPARAMS params{args.empty() ? nullptr : args.data(), nullptr, static_cast<UINT>(args.size()), 0};
        return events_.FireDispatch(member, &params);
    }
    void DropConnections() { events_.UnadviseAll(); }
    size_t Connections() const { return events_.ConnectionCount(); }

private:
    QnConnectionPoints points_{this};
    QnConnectionPoint& events_;
};

// What all the objects of one application share: the failures they are told to give, and
// whether the application has ended.
struct AppState {
    QnOutlookFaults faults;
    bool ended = false;
};
using AppStatePtr = std::shared_ptr<AppState>;

// A failure told by `fault`: leaves error information for `iid` and returns its result.
HRESULT Fail(REFIID iid, const OLECHAR* source, const QnOutlookFault& fault, const OLECHAR* fallback);
// A failure of a member: leaves error information for `iid` and returns `hr`.
HRESULT Fail(REFIID iid, const OLECHAR* source, HRESULT hr, const OLECHAR* description);

// The integer an index or a number holds (also by reference to a variant).
bool IntegerOf(const VARIANT& value, long long& out);
// An argument that the caller left out (VT_ERROR with DISP_E_PARAMNOTFOUND) or left empty.
bool IsMissing(const VARIANT& value);
// The value, looking through a reference to a variant.
const VARIANT& Deref(const VARIANT& value);
// Conversions of arguments; DISP_E_TYPEMISMATCH when the value is of another kind.
HRESULT ToBool(const VARIANT& value, bool* out);
HRESULT ToInt(const VARIANT& value, int* out);

// The command bars of a new Explorer (CommandBars.cpp), and their end with the application:
// every button's sinks are dropped and the bars let go of their controls.
HRESULT CreateExplorerBars(const AppStatePtr& state, const QnExplorerBars& which,
                           Office::_CommandBars** bars);
void ShutdownBars(Office::_CommandBars* bars);
// The event connections held by the bars' controls.
size_t BarsConnections(Office::_CommandBars* bars);

} // namespace qnobjmodel
