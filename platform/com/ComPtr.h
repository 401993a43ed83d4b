// A smart pointer that holds one counted reference to a COM interface (the CComPtr role).
#pragma once

#include <utility>

#include "platform/com/Unknown.h"

template <class T> class QnComPtr {
public:
    QnComPtr() = default;
    // Adds a reference to `object`.
    QnComPtr(T* object) : object_(object) {
        if (object_) object_->AddRef();
    }
    QnComPtr(const QnComPtr& other) : QnComPtr(other.object_) {}
    QnComPtr(QnComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    QnComPtr& operator=(QnComPtr other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~QnComPtr() { Release(); }

    T* Get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

    // Drops the reference held, if any.
    void Release() {
        if (T* object = std::exchange(object_, nullptr)) object->Release();
    }
    // Takes over the caller's reference (none is added).
    void Attach(T* object) {
        T* old = std::exchange(object_, object);
        if (old) old->Release();
    }
    // Hands the reference held to the caller.
    T* Detach() { return std::exchange(object_, nullptr); }
    // Empties the pointer and gives its slot to a call that hands out a reference.
    T** Receive() {
        Release();
        return &object_;
    }
    // Asks `object` for `iid`; the pointer is empty when it does not answer.
    HRESULT QueryFrom(IUnknown* object, REFIID iid) {
        Release();
        if (!object) return E_POINTER;
        return object->QueryInterface(iid, reinterpret_cast<void**>(&object_));
    }
    // A new reference for an out parameter.
    T* Copy() const {
        if (object_) object_->AddRef();
        return object_;
    }

private:
    T* object_ = nullptr;
};
