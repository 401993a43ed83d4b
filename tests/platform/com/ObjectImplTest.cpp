// The object kit: reference counts, interface tables, and parts counted by their owners.
#include <gtest/gtest.h>

#include "platform/com/ComPtr.h"
#include "platform/com/ObjectImpl.h"

namespace {

struct IFirst : IUnknown {
    STDMETHOD_(int, First)() = 0;

protected:
    ~IFirst() = default;
};
struct ISecond : IUnknown {
    STDMETHOD_(int, Second)() = 0;

protected:
    ~ISecond() = default;
};
struct IPart : IUnknown {
    STDMETHOD_(int, Value)() = 0;

protected:
    ~IPart() = default;
};
constexpr IID IID_IFirst = {0x5A1E0001, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x01}};
constexpr IID IID_ISecond = {0x5A1E0002, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x02}};
constexpr IID IID_IPart = {0x5A1E0003, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x03}};
constexpr IID IID_INeither = {0x5A1E0004, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x04}};

class Piece final : public QnPartImpl<IPart> {
public:
    explicit Piece(IUnknown* owner) : QnPartImpl(owner) {}
    STDMETHODIMP_(int) Value() override { return 3; }

protected:
    IUnknown* FindInterface(REFIID riid) override {
        return QnFindInterface(riid, {{IID_IPart, static_cast<IPart*>(this)}});
    }
};

// Two interfaces and a part; counts its destructions in `*deaths`. `reenter` makes the
// destructor take and drop a reference to itself, as a release of a member that calls back does.
class Thing final : public QnObjectImpl<IFirst, ISecond> {
public:
    Thing(int* deaths, bool reenter) : deaths_(deaths), reenter_(reenter) {}
    STDMETHODIMP_(int) First() override { return 1; }
    STDMETHODIMP_(int) Second() override { return 2; }
    IPart* GetPart() { return &part_; }

protected:
    IUnknown* FindInterface(REFIID riid) override {
        return QnFindInterface(riid, {{IID_IFirst, static_cast<IFirst*>(this)},
                                      {IID_ISecond, static_cast<ISecond*>(this)}});
    }

private:
    ~Thing() override {
        if (reenter_) {
            AddRef();
            Release();
        }
        ++*deaths_;
    }

    int* deaths_;
    bool reenter_;
    Piece part_{static_cast<IFirst*>(this)};
};

ULONG Refs(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

TEST(ObjectImpl, QueryInterfaceAnswersFromTheTableWithOneIdentity) {
    int deaths = 0;
    auto* thing = new Thing(&deaths, false);
    EXPECT_EQ(Refs(static_cast<IFirst*>(thing)), 1u) << "the creator's reference";

    IUnknown* viaFirst = nullptr;
    IUnknown* viaSecond = nullptr;
    ASSERT_EQ(static_cast<IFirst*>(thing)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaFirst)),
              S_OK);
    ASSERT_EQ(static_cast<ISecond*>(thing)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaSecond)),
              S_OK);
    EXPECT_EQ(viaFirst, viaSecond) << "IUnknown is the same from every interface";
    EXPECT_EQ(viaFirst, static_cast<IUnknown*>(static_cast<IFirst*>(thing)));

    ISecond* second = nullptr;
    ASSERT_EQ(viaFirst->QueryInterface(IID_ISecond, reinterpret_cast<void**>(&second)), S_OK);
    EXPECT_EQ(second, static_cast<ISecond*>(thing));
    EXPECT_EQ(second->Second(), 2);
    EXPECT_EQ(Refs(viaFirst), 4u) << "each answer added a reference";

    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(viaFirst->QueryInterface(IID_INeither, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(viaFirst->QueryInterface(IID_IFirst, nullptr), E_POINTER);
    EXPECT_EQ(Refs(viaFirst), 4u) << "refusals add nothing";

    second->Release();
    viaSecond->Release();
    viaFirst->Release();
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(static_cast<IFirst*>(thing)->Release(), 0u);
    EXPECT_EQ(deaths, 1);
}

TEST(ObjectImpl, TheLastReleaseDeletesOnceEvenWhenTheDestructorCallsBack) {
    int deaths = 0;
    auto* thing = new Thing(&deaths, true);
    static_cast<IFirst*>(thing)->AddRef();
    EXPECT_EQ(static_cast<IFirst*>(thing)->Release(), 1u);
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(static_cast<IFirst*>(thing)->Release(), 0u);
    EXPECT_EQ(deaths, 1);
}

TEST(ObjectImpl, APartCountsOnItsOwnerAndAnswersItsOwnTable) {
    int deaths = 0;
    QnComPtr<IFirst> thing;
    thing.Attach(new Thing(&deaths, false));
    IPart* part = static_cast<Thing*>(thing.Get())->GetPart();

    EXPECT_EQ(part->AddRef(), 2u) << "the owner's count";
    QnComPtr<IPart> again;
    ASSERT_EQ(part->QueryInterface(IID_IPart, reinterpret_cast<void**>(again.Receive())), S_OK);
    EXPECT_EQ(again.Get(), part);
    EXPECT_EQ(Refs(thing.Get()), 3u);
    void* first = nullptr;
    EXPECT_EQ(part->QueryInterface(IID_IFirst, &first), E_NOINTERFACE) << "the owner's interfaces are not the part's";
    again.Release();
    EXPECT_EQ(part->Release(), 1u);
    thing.Release();
    EXPECT_EQ(deaths, 1) << "the part's references kept nothing alive";
}

} // namespace
