// Owning wrappers of MAPI objects and MAPI memory. They never throw: every operation returns the
// MAPI result code (E_FAIL when the wrapper is empty) and the caller raises its own error.
#pragma once

#include <utility>

#include "engine/QnSBinary.h"
#include "mapi/QnMAPIModule.h"
#include "platform/mapi/MAPIDefs.h"

// Holds one counted reference to a MAPI interface, or none (empty). Copies add a reference;
// destruction and replacement release the old one.
template <class T, class I> class QnMAPIContainerT {
public:
    using Interface = I;

    QnMAPIContainerT() = default;
    // Adds a reference to `object`.
    explicit QnMAPIContainerT(I* object) : object_(object) {
        if (object_) object_->AddRef();
    }
    QnMAPIContainerT(const QnMAPIContainerT& other) : QnMAPIContainerT(other.object_) {}
    QnMAPIContainerT(QnMAPIContainerT&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    QnMAPIContainerT& operator=(const QnMAPIContainerT& other) {
        if (other.object_) other.object_->AddRef();
        Attach(other.object_);
        return *this;
    }
    QnMAPIContainerT& operator=(QnMAPIContainerT&& other) noexcept {
        if (this != &other) Attach(std::exchange(other.object_, nullptr));
        return *this;
    }
    ~QnMAPIContainerT() { Reset(); }

    I* Get() const { return object_; }
    I* operator->() const { return object_; }
    bool IsEmpty() const { return object_ == nullptr; }
    explicit operator bool() const { return object_ != nullptr; }

    // Releases the reference held, if any.
    void Reset() {
        if (I* object = std::exchange(object_, nullptr)) object->Release();
    }
    // Takes over the caller's reference to `object` (no reference is added).
    void Attach(I* object) {
        I* old = std::exchange(object_, object);
        if (old) old->Release();
    }
    // Hands the reference held to the caller.
    I* Detach() { return std::exchange(object_, nullptr); }
    // Empties the wrapper and gives the slot for a call that hands out a reference.
    I** Receive() {
        Reset();
        return &object_;
    }
    // Asks `object` for `iid` and holds the answer; empty when it does not answer.
    HRESULT QueryFrom(IUnknown* object, REFIID iid) {
        Reset();
        if (!object) return E_FAIL;
        void* answer = nullptr;
        HRESULT hr = object->QueryInterface(iid, &answer);
        if (SUCCEEDED(hr)) object_ = static_cast<I*>(answer);
        return hr;
    }

private:
    I* object_ = nullptr;
};

// Owns one property value handed out by MAPI (one buffer) and releases it through QnMAPIModule.
class QnSPropValue {
public:
    QnSPropValue() = default;
    explicit QnSPropValue(LPSPropValue value) : value_(value) {}
    QnSPropValue(const QnSPropValue&) = delete;
    QnSPropValue& operator=(const QnSPropValue&) = delete;
    QnSPropValue(QnSPropValue&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
    QnSPropValue& operator=(QnSPropValue&& other) noexcept {
        if (this != &other) {
            Free();
            value_ = std::exchange(other.value_, nullptr);
        }
        return *this;
    }
    ~QnSPropValue() { Free(); }

    LPSPropValue Get() const { return value_; }
    LPSPropValue operator->() const { return value_; }
    bool IsEmpty() const { return value_ == nullptr; }
    void Free() {
        if (LPSPropValue value = std::exchange(value_, nullptr)) QnMAPIModule::Instance().FreeBuffer(value);
    }
    LPSPropValue Detach() { return std::exchange(value_, nullptr); }
    LPSPropValue* Receive() {
        Free();
        return &value_;
    }

private:
    LPSPropValue value_ = nullptr;
};

// Owns one row set handed out by a table and releases it through QnMAPIModule.
class QnSRowSet {
public:
    QnSRowSet() = default;
    explicit QnSRowSet(LPSRowSet rows) : rows_(rows) {}
    QnSRowSet(const QnSRowSet&) = delete;
    QnSRowSet& operator=(const QnSRowSet&) = delete;
    QnSRowSet(QnSRowSet&& other) noexcept : rows_(std::exchange(other.rows_, nullptr)) {}
    QnSRowSet& operator=(QnSRowSet&& other) noexcept {
        if (this != &other) {
            Free();
            rows_ = std::exchange(other.rows_, nullptr);
        }
        return *this;
    }
    ~QnSRowSet() { Free(); }

    LPSRowSet Get() const { return rows_; }
    LPSRowSet operator->() const { return rows_; }
    bool IsEmpty() const { return rows_ == nullptr; }
    // Rows held; 0 when empty.
    ULONG Count() const { return rows_ ? rows_->cRows : 0; }
    SRow& operator[](ULONG index) const { return rows_->aRow[index]; }
    void Free() {
        if (LPSRowSet rows = std::exchange(rows_, nullptr)) QnMAPIModule::Instance().FreeRows(rows);
    }
    LPSRowSet Detach() { return std::exchange(rows_, nullptr); }
    LPSRowSet* Receive() {
        Free();
        return &rows_;
    }

private:
    LPSRowSet rows_ = nullptr;
};

// Base of the wrappers of objects that carry properties. `T` provides Get().
template <class T> class QnIMAPIPropT {
public:
    virtual ~QnIMAPIPropT() = default;

    // One property through QnMAPIModule::GetOneProp; E_FAIL when the wrapper is empty.
    HRESULT GetOneProp(ULONG tag, QnSPropValue& value) const {
        value.Free();
        LPMAPIPROP object = static_cast<const T*>(this)->Get();
        if (!object) return E_FAIL;
        return QnMAPIModule::Instance().GetOneProp(object, tag, value.Receive());
    }
};

class QnIMsgStore;
class QnIMAPIFolder;

class QnIMAPISession : public QnMAPIContainerT<QnIMAPISession, IMAPISession> {
public:
    using QnMAPIContainerT::QnMAPIContainerT;

    // Opens the entry (no interface asked) and keeps its IMsgStore in `store`, which is empty
    // when the object does not answer. Returns the OpenEntry code; E_FAIL when empty.
    HRESULT OpenMsgStore(const QnSBinary& entryId, QnIMsgStore& store, ULONG flags) const;
};

class QnIMsgStore : public QnIMAPIPropT<QnIMsgStore>, public QnMAPIContainerT<QnIMsgStore, IMsgStore> {
public:
    using QnMAPIContainerT::QnMAPIContainerT;

    // As QnIMAPISession::OpenMsgStore, for a folder of this store.
    HRESULT OpenFolder(const QnSBinary& entryId, QnIMAPIFolder& folder, ULONG flags) const;
};

class QnIMAPIFolder : public QnIMAPIPropT<QnIMAPIFolder>,
                      public QnMAPIContainerT<QnIMAPIFolder, IMAPIFolder> {
public:
    using QnMAPIContainerT::QnMAPIContainerT;

    // A value of any type but PT_ERROR gives its 32-bit value and S_OK; a failure of the read is
    // returned as it is; a missing value (PT_ERROR) gives E_FAIL and leaves `out` alone.
    HRESULT GetLongProp(ULONG tag, LONG& out) const;
};

class QnIMessage : public QnIMAPIPropT<QnIMessage>, public QnMAPIContainerT<QnIMessage, IMessage> {
public:
    QnIMessage() = default;
    // Asks `object` for IID_IMessage; the message stays empty when it does not answer.
    explicit QnIMessage(IUnknown* object) { QueryFrom(object, IID_IMessage); }

    // Only a PT_BOOLEAN value counts: `out` is whether it is not zero. Other values give
    // E_FAIL; a failure of the read is returned as it is.
    HRESULT GetBoolProp(ULONG tag, bool& out) const;
};
