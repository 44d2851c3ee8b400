// A plain owning handle over one implementation object.
#pragma once
#include <utility>

#include "vqutil/Errors.h"

namespace VQUtil {

template <class T>
class PImpl {
public:
    explicit PImpl(T* impl) : impl_(impl) {}
    PImpl(const PImpl&) = delete;
    PImpl& operator=(const PImpl&) = delete;
    ~PImpl() { delete impl_; }

    const T& impl() const { return *impl_; }
    T& impl() { return *impl_; }
    void swapImpl(PImpl& other) noexcept { std::swap(impl_, other.impl_); }

private:
    T* impl_;
};

}  // namespace VQUtil
