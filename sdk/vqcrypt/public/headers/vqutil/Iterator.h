// The SDK's polymorphic iterator interface and the value handle around it.
#pragma once
#include "vqutil/Errors.h"

namespace VQUtil {

template <class T>
class IIterator : public VirtualDestructor {
public:
    // The copy must be an independent object, since CIterator clones on every copy and deletes
    // each clone separately.
    virtual IIterator* clone() const = 0;
    virtual T& get() const = 0;
    virtual bool equals(const IIterator& other) const = 0;
    virtual IIterator& increment() = 0;
};

// Owns one iterator object; copies clone it.
template <class T>
class CIterator {
public:
    explicit CIterator(IIterator<T>* it = nullptr) : it_(it) {}
    CIterator(const CIterator& o) : it_(o.it_ ? o.it_->clone() : nullptr) {}
    // Cloning before deleting the old iterator leaves this handle unchanged if clone raises.
    CIterator& operator=(const CIterator& o) {
        if (this != &o) {
            IIterator<T>* c = o.it_ ? o.it_->clone() : nullptr;
            delete it_;
            it_ = c;
        }
        return *this;
    }
    ~CIterator() { delete it_; }
    // A handle made with no iterator must not be dereferenced, advanced or compared: these calls
    // go through it_ without a null check.
    T& operator*() const { return it_->get(); }
    T* operator->() const { return &it_->get(); }
    CIterator& operator++() {
        it_->increment();
        return *this;
    }
    bool operator==(const CIterator& o) const { return it_->equals(*o.it_); }
    bool operator!=(const CIterator& o) const { return !(*this == o); }

private:
    IIterator<T>* it_;
};

}  // namespace VQUtil
