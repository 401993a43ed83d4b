// Connection points: cookies, sinks that leave or throw during an event, the references held,
// and the enumerators.
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/ComModule.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ConnectionPoint.h"

namespace {

// {6A1D0F3E-2B4C-4D5E-8F60-718293A4B5C6}
constexpr IID DIID_TestEvents = {
    0x6A1D0F3E, 0x2B4C, 0x4D5E, {0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0xC6}};
constexpr IID IID_Unused = {0x6A1D0F3E, 0x2B4C, 0x4D5E, {0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0xC7}};

// An object with two outgoing interfaces; the second takes one connection only.
class Source : public IConnectionPointContainer {
public:
    Source() {
        events = &points_.Add(DIID_TestEvents);
        single = &points_.Add(IID_IDispatch, 1);
    }
    void* QueryLocal(REFIID riid) {
        return riid == IID_IConnectionPointContainer ? static_cast<IConnectionPointContainer*>(this)
                                                     : nullptr;
    }
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override {
        return points_.EnumConnectionPoints(points);
    }
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
        return points_.FindConnectionPoint(iid, point);
    }
    QnConnectionPoint* events = nullptr;
    QnConnectionPoint* single = nullptr;

private:
    QnConnectionPoints points_{this};
};

QnComPtr<IConnectionPointContainer> NewSource() {
    QnComPtr<IConnectionPointContainer> source;
    EXPECT_EQ(QnComObject<Source>::CreateInstance(nullptr, nullptr, IID_IConnectionPointContainer,
                                                  reinterpret_cast<void**>(source.Receive())),
              S_OK);
    return source;
}

Source* Of(const QnComPtr<IConnectionPointContainer>& c) {
    return static_cast<Source*>(c.Get());
}

// A dispatch sink that counts its events; it may disconnect itself or throw when called.
class Sink final : public IDispatch {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        *object = nullptr;
        if (riid != IID_IUnknown && riid != IID_IDispatch && riid != DIID_TestEvents) return E_NOINTERFACE;
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                        UINT*) override {
        calls.push_back(member);
        if (leaveFrom) leaveFrom->Unadvise(cookie);
        if (throws) throw std::runtime_error("sink fails");
        return S_OK;
    }
    ULONG refs = 1;
    std::vector<DISPID> calls;
    IConnectionPoint* leaveFrom = nullptr;
    DWORD cookie = 0;
    bool throws = false;
};

// Answers IUnknown only.
class Deaf final : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        *object = riid == IID_IUnknown ? this : nullptr;
        if (!*object) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    ULONG refs = 1;
};

TEST(ConnectionPoint, AdviseAndUnadviseByCookie) {
    Sink a, b, c;
    Deaf deaf;
    {
        QnComPtr<IConnectionPointContainer> source = NewSource();
        QnComPtr<IConnectionPoint> point;
        EXPECT_EQ(source->FindConnectionPoint(IID_Unused, point.Receive()), CONNECT_E_NOCONNECTION);
        ASSERT_EQ(source->FindConnectionPoint(DIID_TestEvents, point.Receive()), S_OK);
        IID iid{};
        EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
        EXPECT_EQ(iid, DIID_TestEvents);
        QnComPtr<IConnectionPointContainer> back;
        ASSERT_EQ(point->GetConnectionPointContainer(back.Receive()), S_OK);
        EXPECT_EQ(back.Get(), source.Get());

        DWORD cookie = 99;
        EXPECT_EQ(point->Advise(&deaf, &cookie), CONNECT_E_CANNOTCONNECT);
        EXPECT_EQ(cookie, 0u);
        EXPECT_EQ(deaf.refs, 1u);
        EXPECT_EQ(point->Advise(nullptr, &cookie), E_POINTER);

        DWORD ca = 0, cb = 0, cc = 0;
        ASSERT_EQ(point->Advise(&a, &ca), S_OK);
        ASSERT_EQ(point->Advise(&b, &cb), S_OK);
        EXPECT_NE(ca, 0u);
        EXPECT_NE(ca, cb);
        EXPECT_EQ(a.refs, 2u); // the point holds the sink
        EXPECT_EQ(point->Unadvise(ca + cb + 100), CONNECT_E_NOCONNECTION);
        EXPECT_EQ(point->Unadvise(ca), S_OK);
        EXPECT_EQ(a.refs, 1u);
        EXPECT_EQ(point->Unadvise(ca), CONNECT_E_NOCONNECTION);
        // A cookie is not handed out again.
        ASSERT_EQ(point->Advise(&c, &cc), S_OK);
        EXPECT_NE(cc, ca);
        EXPECT_NE(cc, cb);
        EXPECT_EQ(Of(source)->events->ConnectionCount(), 2u);

        // A point with a limit refuses one more.
        QnComPtr<IConnectionPoint> single;
        ASSERT_EQ(source->FindConnectionPoint(IID_IDispatch, single.Receive()), S_OK);
        ASSERT_EQ(single->Advise(&a, &cookie), S_OK);
        EXPECT_EQ(single->Advise(&b, &cookie), CONNECT_E_ADVISELIMIT);

        // A point that a client holds keeps its object alive.
        source.Release();
        back.Release();
        EXPECT_EQ(point->Unadvise(cb), S_OK);
    }
    // The object went with the last point, dropping every connection.
    EXPECT_EQ(a.refs, 1u);
    EXPECT_EQ(b.refs, 1u);
    EXPECT_EQ(c.refs, 1u);
}

TEST(ConnectionPoint, EventsReachEverySinkWhateverTheSinksDo) {
    Sink leaving, throwing, plain;
    QnComPtr<IConnectionPointContainer> source = NewSource();
    QnComPtr<IConnectionPoint> point;
    ASSERT_EQ(source->FindConnectionPoint(DIID_TestEvents, point.Receive()), S_OK);
    ASSERT_EQ(point->Advise(&leaving, &leaving.cookie), S_OK);
    ASSERT_EQ(point->Advise(&throwing, &throwing.cookie), S_OK);
    ASSERT_EQ(point->Advise(&plain, &plain.cookie), S_OK);
    leaving.leaveFrom = point.Get();
    throwing.throws = true;

    EXPECT_EQ(Of(source)->events->FireDispatch(0xF001, nullptr), 2); // the one that threw does not count
    EXPECT_EQ(leaving.calls, std::vector<DISPID>{0xF001});
    EXPECT_EQ(throwing.calls, std::vector<DISPID>{0xF001});
    EXPECT_EQ(plain.calls, std::vector<DISPID>{0xF001});
    EXPECT_EQ(leaving.refs, 1u); // gone after the event, without a dangling reference

    Of(source)->events->FireDispatch(0xF002, nullptr);
    EXPECT_EQ(leaving.calls.size(), 1u);
    EXPECT_EQ(plain.calls.size(), 2u);
}

TEST(ConnectionPoint, EnumeratorsHandOutReferences) {
    Sink a, b;
    QnComPtr<IConnectionPointContainer> source = NewSource();
    QnComPtr<IConnectionPoint> point;
    ASSERT_EQ(source->FindConnectionPoint(DIID_TestEvents, point.Receive()), S_OK);
    DWORD ca = 0, cb = 0;
    ASSERT_EQ(point->Advise(&a, &ca), S_OK);
    ASSERT_EQ(point->Advise(&b, &cb), S_OK);

    QnComPtr<IEnumConnections> connections;
    ASSERT_EQ(point->EnumConnections(connections.Receive()), S_OK);
    EXPECT_EQ(a.refs, 3u); // the point's and the snapshot's
    CONNECTDATA data[3] = {};
    ULONG fetched = 0;
    EXPECT_EQ(connections->Next(2, data, nullptr), E_INVALIDARG);
    EXPECT_EQ(connections->Next(3, data, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(data[0].dwCookie, ca);
    EXPECT_EQ(data[0].pUnk, static_cast<IUnknown*>(&a));
    EXPECT_EQ(data[1].dwCookie, cb);
    EXPECT_EQ(a.refs, 4u); // and the caller's
    data[0].pUnk->Release();
    data[1].pUnk->Release();

    QnComPtr<IEnumConnections> copy;
    EXPECT_EQ(connections->Reset(), S_OK);
    EXPECT_EQ(connections->Skip(1), S_OK);
    ASSERT_EQ(connections->Clone(copy.Receive()), S_OK);
    EXPECT_EQ(copy->Next(1, data, nullptr), S_OK);
    EXPECT_EQ(data[0].dwCookie, cb);
    data[0].pUnk->Release();
    EXPECT_EQ(copy->Skip(5), S_FALSE);
    connections.Release();
    copy.Release();
    EXPECT_EQ(a.refs, 2u);

    QnComPtr<IEnumConnectionPoints> points;
    ASSERT_EQ(source->EnumConnectionPoints(points.Receive()), S_OK);
    IConnectionPoint* found[2] = {};
    ASSERT_EQ(points->Next(2, found, &fetched), S_OK);
    IID iid{};
    found[1]->GetConnectionInterface(&iid);
    EXPECT_EQ(iid, IID_IDispatch);
    found[0]->Release();
    found[1]->Release();
}

} // namespace
