// Objects that delete themselves when the last reference goes, and the pointer that holds one.
#pragma once

#include <atomic>
#include <utility>

// A plain count: the object lives on one thread.
struct SingleThreadedModel {
    using Counter = long;
    static long Increment(Counter& c) { return ++c; }
    static long Decrement(Counter& c) { return --c; }
};

// An atomic count.
struct FreeThreadedModel {
    using Counter = std::atomic<long>;
    static long Increment(Counter& c) { return ++c; }
    static long Decrement(Counter& c) { return --c; }
};

template <class ThreadModel> class CRefCountedT {
public:
    CRefCountedT() = default;
    CRefCountedT(const CRefCountedT&) : count_(0) {}
    CRefCountedT& operator=(const CRefCountedT&) { return *this; }

    long AddRef() const { return ThreadModel::Increment(count_); }
    long Release() const {
        long left = ThreadModel::Decrement(count_);
        if (left == 0) delete this;
        return left;
    }
    long RefCount() const { return count_; }

protected:
    virtual ~CRefCountedT() = default;

private:
    mutable typename ThreadModel::Counter count_{0};
};

// Holds one reference to a counted object (or none).
template <class T> class CRefCountPtr {
public:
    CRefCountPtr() = default;
    CRefCountPtr(T* p) : p_(p) {
        if (p_) p_->AddRef();
    }
    CRefCountPtr(const CRefCountPtr& o) : CRefCountPtr(o.p_) {}
    CRefCountPtr(CRefCountPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U> CRefCountPtr(const CRefCountPtr<U>& o) : CRefCountPtr(o.get()) {}
    ~CRefCountPtr() { reset(); }

    CRefCountPtr& operator=(CRefCountPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    void reset() {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};
