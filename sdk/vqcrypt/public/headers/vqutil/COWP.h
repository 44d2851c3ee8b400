// Copy-on-write handle over a polymorphic implementation object.
#pragma once
#include <cstdint>

#include "vqutil/Mem.h"

namespace VQUtil {

// How a handle copies its implementation; an overload found by argument-
// dependent lookup replaces it for implementations copied another way.
template <class T>
T* cowpCopy(const T& impl) {
    return new T(impl);
}

template <class T>
class COWPImpl {
public:
    explicit COWPImpl(T* impl) : innards_(new Innards(impl)) { ++innards_->count; }
    COWPImpl(const COWPImpl& other) : innards_(share(other.innards_)) {}
    COWPImpl& operator=(const COWPImpl& other) {
        if (innards_ != other.innards_) {
            Innards* n = share(other.innards_);
            release();
            innards_ = n;
        }
        return *this;
    }
    ~COWPImpl() { release(); }

    const T& impl() const { return *innards_->impl; }
    // Gives this handle a private implementation before it is changed.
    T& implForWrite() {
        if (innards_->count > 1) {
            Innards* n = new Innards(cowpCopy(*innards_->impl));
            release();
            innards_ = n;
            ++n->count;
            n->shareable = false;
        }
        return *innards_->impl;
    }
    bool sharesWith(const COWPImpl& other) const { return innards_ == other.innards_; }
    void swapHandles(COWPImpl& other) noexcept { std::swap(innards_, other.innards_); }

private:
    struct Innards : CBase, CRefCount {
        explicit Innards(T* p) : impl(p) {}
        ~Innards() override { delete impl; }
        int32_t count = 0;
        bool shareable = true;
        T* impl;
    };
    static Innards* share(Innards* src) {
        Innards* n = src->shareable ? src : new Innards(cowpCopy(*src->impl));
        ++n->count;
        return n;
    }
    void release() noexcept {
        if (--innards_->count <= 0) delete innards_;
        innards_ = nullptr;
    }
    Innards* innards_;
};

}  // namespace VQUtil
