/*
 * Keeps a growing array of pointers that lives in a collector heap when gc_ is set, or in plain
 * operator-new memory that the list frees itself. add grows the array through
 * ensureCapacityTraced, which copies the old entries into a new zeroed array, then stores each
 * pointer through the collector's write barrier when there is one.
 */
#include "playercore/growable_list.h"

#include <cstring>
#include <new>

GrowableList::~GrowableList() {
  if (!gc_) ::operator delete(items_);
}

bool GrowableList::ensureCapacityTraced(int32_t n) {
  // Refuses any size below the current count or above 0x0fffffff slots, so the array can also
  // shrink down to count_.
  if (n < count_ || n > 0x0fffffff) return false;
  void** fresh;
  if (gc_) {
    fresh = static_cast<void**>(gc_->alloc(static_cast<size_t>(n) * sizeof(void*), KVgc::kZero | KVgc::kContainsPointers));
  } else {
    fresh = static_cast<void**>(::operator new(static_cast<size_t>(n) * sizeof(void*), std::nothrow));
    if (fresh) std::memset(fresh, 0, static_cast<size_t>(n) * sizeof(void*));
  }
  if (!fresh && n > 0) return false;
  if (count_ > 0) std::memcpy(fresh, items_, static_cast<size_t>(count_) * sizeof(void*));
  void** old = items_;
  // A list that itself lives in the collector's heap stores its array
  // through the barrier, so an incremental mark sees the new array.
  if (gc_ && gc_->isOnGCPage(this)) gc_->writeBarrierFind(&items_, fresh);
  else items_ = fresh;
  capacity_ = n;
  if (!gc_) ::operator delete(old);
  return true;
}

int32_t GrowableList::add(void* p) {
  if (count_ == capacity_) {
    // An empty list starts at 128 slots, a list below 16 doubles, and anything larger grows by
    // half, so 16 becomes 24.
    int32_t grown = capacity_ == 0 ? 128 : capacity_ < 16 ? capacity_ * 2 : capacity_ * 3 / 2;
    if (!ensureCapacityTraced(grown)) return -1;
  }
  if (gc_) gc_->writeBarrier(items_, &items_[count_], p);
  else items_[count_] = p;
  return count_++;
}
