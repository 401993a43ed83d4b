// Connection points: an object offers outgoing interfaces (events) through
// IConnectionPointContainer; a client connects a sink to one with Advise and gets a cookie that
// Unadvise takes back.
//
// An object with events derives from IConnectionPointContainer, holds a QnConnectionPoints and
// forwards the container's two members to it. Each point is part of the object: its AddRef and
// Release go to the object, so a client that holds a point keeps the object alive.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/ObjectImpl.h"
#include "platform/com/Unknown.h"

#if defined(_WIN32)
#include <ocidl.h>
#include <olectl.h>
#endif

#if !defined(_WIN32)
inline constexpr IID IID_IConnectionPointContainer = {
    0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IEnumConnectionPoints = {
    0xB196B285, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IConnectionPoint = {
    0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IEnumConnections = {
    0xB196B287, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

struct IConnectionPoint;
struct IConnectionPointContainer;

struct CONNECTDATA {
    IUnknown* pUnk;
    DWORD dwCookie;
};
using LPCONNECTDATA = CONNECTDATA*;

struct IEnumConnections : IUnknown {
    STDMETHOD(Next)(ULONG count, LPCONNECTDATA items, ULONG* fetched) = 0;
    STDMETHOD(Skip)(ULONG count) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Clone)(IEnumConnections** copy) = 0;

protected:
    ~IEnumConnections() = default;
};

struct IEnumConnectionPoints : IUnknown {
    STDMETHOD(Next)(ULONG count, IConnectionPoint** items, ULONG* fetched) = 0;
    STDMETHOD(Skip)(ULONG count) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Clone)(IEnumConnectionPoints** copy) = 0;

protected:
    ~IEnumConnectionPoints() = default;
};

struct IConnectionPoint : IUnknown {
    STDMETHOD(GetConnectionInterface)(IID* iid) = 0;
    STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** container) = 0;
    STDMETHOD(Advise)(IUnknown* sink, DWORD* cookie) = 0;
    STDMETHOD(Unadvise)(DWORD cookie) = 0;
    STDMETHOD(EnumConnections)(IEnumConnections** connections) = 0;

protected:
    ~IConnectionPoint() = default;
};
using LPCONNECTIONPOINT = IConnectionPoint*;

struct IConnectionPointContainer : IUnknown {
    STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** points) = 0;
    STDMETHOD(FindConnectionPoint)(REFIID iid, IConnectionPoint** point) = 0;

protected:
    ~IConnectionPointContainer() = default;
};
using LPCONNECTIONPOINTCONTAINER = IConnectionPointContainer*;
#endif // !_WIN32

// One outgoing interface of an object and the sinks connected to it.
class QnConnectionPoint final : public QnPartImpl<IConnectionPoint> {
public:
    // `owner` is the object's container interface; it is not counted. `maxConnections` 0 means
    // no limit.
    QnConnectionPoint(IConnectionPointContainer* owner, REFIID iid, ULONG maxConnections = 0);
    ~QnConnectionPoint();
    QnConnectionPoint(const QnConnectionPoint&) = delete;
    QnConnectionPoint& operator=(const QnConnectionPoint&) = delete;

    STDMETHODIMP GetConnectionInterface(IID* iid) override;
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** container) override;
    // The sink is asked for the point's interface and that reference is kept:
    // CONNECT_E_CANNOTCONNECT when it does not answer, CONNECT_E_ADVISELIMIT when the point is
    // full. Cookies are never 0 and never handed out twice by one point.
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
    // CONNECT_E_NOCONNECTION for a cookie that is not connected.
    STDMETHODIMP Unadvise(DWORD cookie) override;
    // A snapshot of the connections, each with a reference for the caller.
    STDMETHODIMP EnumConnections(IEnumConnections** connections) override;

    const IID& Interface() const { return iid_; }
    size_t ConnectionCount() const { return connections_.size(); }
    // The connected sinks (as their point's interface) at the time of the call: a sink that
    // disconnects itself, or another, during an event does not disturb the walk.
    std::vector<QnComPtr<IUnknown>> Sinks() const;
    // Calls `call` for every sink of the snapshot; an exception escaping a sink is swallowed and
    // the walk goes on with the next sink.
    void ForEachSink(const std::function<void(IUnknown* sink)>& call) const;
    // Invoke(member, DISPATCH_METHOD) on every sink that is a dispatch interface. Returns the
    // number of sinks that answered with success.
    int FireDispatch(DISPID member, DISPPARAMS* params);
    // Drops every connection (the object is going).
    void UnadviseAll();

protected:
    IUnknown* FindInterface(REFIID riid) override {
        return QnFindInterface(riid, {{IID_IConnectionPoint, static_cast<IConnectionPoint*>(this)}});
    }

private:
    struct Connection {
        DWORD cookie;
        QnComPtr<IUnknown> sink;
    };
    IConnectionPointContainer* owner_;
    IID iid_;
    ULONG max_;
    DWORD nextCookie_ = 1;
    std::vector<Connection> connections_;
};

// The connection points of one object.
class QnConnectionPoints {
public:
    explicit QnConnectionPoints(IConnectionPointContainer* owner) : owner_(owner) {}
    QnConnectionPoints(const QnConnectionPoints&) = delete;
    QnConnectionPoints& operator=(const QnConnectionPoints&) = delete;

    // Adds a point for an outgoing interface; the point lives as long as this object.
    QnConnectionPoint& Add(REFIID iid, ULONG maxConnections = 0);
    // Null when the object has no point for `iid`.
    QnConnectionPoint* Find(REFIID iid) const;

    // The container's members. FindConnectionPoint: CONNECT_E_NOCONNECTION for an interface the
    // object does not offer; E_POINTER without an out pointer.
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) const;
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) const;

private:
    IConnectionPointContainer* owner_;
    std::vector<std::unique_ptr<QnConnectionPoint>> points_;
};
