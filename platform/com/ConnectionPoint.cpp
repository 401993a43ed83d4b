// Connection points, their containers and the enumerators of both.
#include "platform/com/ConnectionPoint.h"

#include "platform/com/ObjBase.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace {

void Hold(IConnectionPoint* point) {
    point->AddRef();
}
void Hold(CONNECTDATA& data) {
    data.pUnk->AddRef();
}
void Drop(IConnectionPoint* point) {
    point->Release();
}
void Drop(CONNECTDATA& data) {
    data.pUnk->Release();
}

// A snapshot of items, each holding one reference, shared by an enumerator and its clones.
template <class Item> struct Snapshot {
    std::vector<Item> items;
    ~Snapshot() {
        for (Item& item : items)
            Drop(item);
    }
};

template <class Enum, class Item, const IID& kIid> class Enumerator final : public QnObjectImpl<Enum> {
public:
    Enumerator(std::shared_ptr<Snapshot<Item>> snapshot, size_t position)
        : snapshot_(std::move(snapshot)), position_(position) {}

    IUnknown* FindInterface(REFIID riid) override {
        return QnFindInterface(riid, {{kIid, static_cast<Enum*>(this)}});
    }
    STDMETHODIMP Next(ULONG count, Item* items, ULONG* fetched) override {
        if (!items) return E_POINTER;
        if (count != 1 && !fetched) return E_INVALIDARG;
        ULONG n = 0;
        const auto& all = snapshot_->items;
        while (n < count && position_ < all.size()) {
            items[n] = all[position_++];
            Hold(items[n]);
            ++n;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        size_t left = snapshot_->items.size() - position_;
        position_ += std::min<size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override {
        position_ = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(Enum** copy) override {
        if (!copy) return E_POINTER;
        *copy = new (std::nothrow) Enumerator(snapshot_, position_);
        return *copy ? S_OK : E_OUTOFMEMORY;
    }

private:
    ~Enumerator() = default;
    std::shared_ptr<Snapshot<Item>> snapshot_;
    size_t position_;
};

using ConnectionsEnumerator = Enumerator<IEnumConnections, CONNECTDATA, IID_IEnumConnections>;
using PointsEnumerator = Enumerator<IEnumConnectionPoints, IConnectionPoint*, IID_IEnumConnectionPoints>;

} // namespace

// ---- a point ----------------------------------------------------------------------------------------

QnConnectionPoint::QnConnectionPoint(IConnectionPointContainer* owner, REFIID iid, ULONG maxConnections)
    : QnPartImpl(owner), owner_(owner), iid_(iid), max_(maxConnections) {}

QnConnectionPoint::~QnConnectionPoint() {
    UnadviseAll();
}

STDMETHODIMP QnConnectionPoint::GetConnectionInterface(IID* iid) {
    if (!iid) return E_POINTER;
    *iid = iid_;
    return S_OK;
}

STDMETHODIMP QnConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
    if (!container) return E_POINTER;
    owner_->AddRef();
    *container = owner_;
    return S_OK;
}

STDMETHODIMP QnConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    if (!sink) return E_POINTER;
    if (max_ && connections_.size() >= max_) return CONNECT_E_ADVISELIMIT;
    QnComPtr<IUnknown> asked;
    HRESULT hr;
    try {
        hr = sink->QueryInterface(iid_, reinterpret_cast<void**>(asked.Receive()));
    } catch (...) {
        QnReportComFault("an event sink's QueryInterface", sink, true);
        hr = E_UNEXPECTED;
    }
    if (FAILED(hr) || !asked) return CONNECT_E_CANNOTCONNECT;
    if (nextCookie_ == 0) ++nextCookie_; // after 2^32 connections
    DWORD given = nextCookie_++;
    connections_.push_back(Connection{given, std::move(asked)});
    *cookie = given;
    return S_OK;
}

STDMETHODIMP QnConnectionPoint::Unadvise(DWORD cookie) {
    auto it = std::find_if(connections_.begin(), connections_.end(),
                           [cookie](const Connection& c) { return c.cookie == cookie; });
    if (it == connections_.end()) return CONNECT_E_NOCONNECTION;
    QnComPtr<IUnknown> sink = std::move(it->sink); // released after the list is whole again
    connections_.erase(it);
    return S_OK;
}

STDMETHODIMP QnConnectionPoint::EnumConnections(IEnumConnections** connections) {
    if (!connections) return E_POINTER;
    *connections = nullptr;
    auto snapshot = std::make_shared<Snapshot<CONNECTDATA>>();
    for (const Connection& c : connections_) {
        CONNECTDATA data{c.sink.Get(), c.cookie};
        Hold(data);
        snapshot->items.push_back(data);
    }
    *connections = new (std::nothrow) ConnectionsEnumerator(std::move(snapshot), 0);
    return *connections ? S_OK : E_OUTOFMEMORY;
}

std::vector<QnComPtr<IUnknown>> QnConnectionPoint::Sinks() const {
    std::vector<QnComPtr<IUnknown>> sinks;
    sinks.reserve(connections_.size());
    for (const Connection& c : connections_)
        sinks.push_back(c.sink);
    return sinks;
}

void QnConnectionPoint::ForEachSink(const std::function<void(IUnknown* sink)>& call) const {
    for (const QnComPtr<IUnknown>& sink : Sinks()) {
        try {
            call(sink.Get());
        } catch (...) {
            QnReportComFault("an event sink", sink.Get(), true);
        }
    }
}

int QnConnectionPoint::FireDispatch(DISPID member, DISPPARAMS* params) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    int answered = 0;
    ForEachSink([&](IUnknown* sink) {
        QnComPtr<IDispatch> dispatch;
        if (FAILED(dispatch.QueryFrom(sink, IID_IDispatch)) || !dispatch) return;
        if (SUCCEEDED(dispatch->Invoke(member, GUID_NULL, 0, DISPATCH_METHOD, params ? params : &none,
                                       nullptr, nullptr, nullptr)))
            ++answered;
    });
    return answered;
}

void QnConnectionPoint::UnadviseAll() {
    std::vector<Connection> connections;
    connections.swap(connections_);
}

// ---- the points of an object ----------------------------------------------------------------------

QnConnectionPoint& QnConnectionPoints::Add(REFIID iid, ULONG maxConnections) {
    points_.push_back(std::make_unique<QnConnectionPoint>(owner_, iid, maxConnections));
    return *points_.back();
}

QnConnectionPoint* QnConnectionPoints::Find(REFIID iid) const {
    for (const auto& point : points_)
        if (point->Interface() == iid) return point.get();
    return nullptr;
}

HRESULT QnConnectionPoints::FindConnectionPoint(REFIID iid, IConnectionPoint** point) const {
    if (!point) return E_POINTER;
    *point = nullptr;
    QnConnectionPoint* found = Find(iid);
    if (!found) return CONNECT_E_NOCONNECTION;
    found->AddRef();
    *point = found;
    return S_OK;
}

HRESULT QnConnectionPoints::EnumConnectionPoints(IEnumConnectionPoints** points) const {
    if (!points) return E_POINTER;
    *points = nullptr;
    auto snapshot = std::make_shared<Snapshot<IConnectionPoint*>>();
    for (const auto& point : points_) {
        IConnectionPoint* p = point.get();
        Hold(p);
        snapshot->items.push_back(p);
    }
    *points = new (std::nothrow) PointsEnumerator(std::move(snapshot), 0);
    return *points ? S_OK : E_OUTOFMEMORY;
}
