// How the objects of this code base write IUnknown: QnObjectImpl<I...> keeps the reference
// count and answers QueryInterface from the object's table of interfaces.
//
//     class Thing final : public QnObjectImpl<IThing, IOther> {
//         IUnknown* FindInterface(REFIID riid) override {
//             return QnFindInterface(riid, {{IID_IThing, static_cast<IThing*>(this)},
//                                           {IID_IOther, static_cast<IOther*>(this)}});
//         }
//     };
//
// An object starts with one reference, which its creator owns (QnComPtr::Attach takes it over),
// and deletes itself when the last one goes. A class that derives from an implemented object extends its table by answering
// its own entries and then asking the base's FindInterface.
#pragma once

#include <atomic>
#include <initializer_list>
#include <utility>

#include "platform/com/Unknown.h"

// One row of an interface table: an interface identifier and the object's pointer for it.
struct QnInterfaceEntry {
    const IID& iid;
    IUnknown* pointer;
};

// The pointer that `table` holds for `riid`, or null. IID_IUnknown is answered with the first
// row's pointer (the object's identity), whatever the rows name.
inline IUnknown* QnFindInterface(REFIID riid, std::initializer_list<QnInterfaceEntry> table) {
    if (table.size() == 0) return nullptr;
    if (IsEqualIID(riid, IID_IUnknown)) return table.begin()->pointer;
    for (const QnInterfaceEntry& entry : table)
        if (IsEqualIID(riid, entry.iid)) return entry.pointer;
    return nullptr;
}

// QueryInterface's answer once the table has been asked: `found` handed out with a reference of
// its own, E_NOINTERFACE (and null) when the object lacks the interface, E_POINTER for no place.
inline HRESULT QnAnswerInterface(void** object, IUnknown* found) {
    if (!object) return E_POINTER;
    *object = found;
    if (!found) return E_NOINTERFACE;
    found->AddRef();
    return S_OK;
}

template <class First, class... Rest> class QnObjectImpl : public First, public Rest... {
public:
    // The arguments go to the first base (a class that needs them, such as an event sink).
    template <class... Args> explicit QnObjectImpl(Args&&... args) : First(std::forward<Args>(args)...) {}
    QnObjectImpl(const QnObjectImpl&) = delete;
    QnObjectImpl& operator=(const QnObjectImpl&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        return QnAnswerInterface(object, object ? FindInterface(riid) : nullptr);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    // At zero the object is deleted; the count is kept at one while the destructor runs, so that
    // a reference taken and dropped from inside it does not delete the object twice.
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --refs_;
        if (left == 0) {
            refs_ = 1;
            delete this;
        }
        return left;
    }

protected:
    virtual ~QnObjectImpl() = default;
    // The object's table of interfaces (see QnFindInterface); null for an interface it lacks.
    virtual IUnknown* FindInterface(REFIID riid) = 0;

private:
    std::atomic<ULONG> refs_{1};
};

// A part of another object (a type of its library, a connection point of its container): the
// references taken on the part are the owner's, which keeps the part alive; QueryInterface
// answers from the part's own table.
template <class... Interfaces> class QnPartImpl : public Interfaces... {
public:
    explicit QnPartImpl(IUnknown* owner) : owner_(owner) {}
    QnPartImpl(const QnPartImpl&) = delete;
    QnPartImpl& operator=(const QnPartImpl&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        return QnAnswerInterface(object, object ? FindInterface(riid) : nullptr);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return owner_->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return owner_->Release(); }

protected:
    ~QnPartImpl() = default;
    virtual IUnknown* FindInterface(REFIID riid) = 0;

private:
    IUnknown* owner_;
};
