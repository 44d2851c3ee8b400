// The player's growable list of pointers. With an owning collector the
// entries live in traced collector memory and every store runs the write
// barrier; without one they live on the heap.
#pragma once

#include <cstdint>

#include "kvgc/GC.h"

class GrowableList {
 public:
  explicit GrowableList(KVgc::GC* gc = nullptr) : gc_(gc) {}
  ~GrowableList();
  GrowableList(const GrowableList&) = delete;
  GrowableList& operator=(const GrowableList&) = delete;

  // Appends the pointer and returns its index, or -1 when the list cannot
  // grow. Full lists grow first: capacity 0 becomes 128, a capacity below
  // 16 doubles, any other grows by half.
  int32_t add(void* p);
  // Reallocates to n entries and copies the entries over.
  bool ensureCapacityTraced(int32_t n);

  int32_t count() const { return count_; }
  int32_t capacity() const { return capacity_; }
  void* at(int32_t i) const { return items_[i]; }
  KVgc::GC* gc() const { return gc_; }

 private:
  int32_t count_ = 0;
  int32_t capacity_ = 0;
  void** items_ = nullptr;
  KVgc::GC* gc_;
};
