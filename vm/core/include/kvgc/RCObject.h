// Reference-counted collector objects. Only references stored in collector
// objects through the counting barriers (GC::writeBarrierRC, RCPtr) are
// counted; stack, register and root references are not. An object whose
// count falls to zero enters the collector's zero-count table, and a reap
// frees the table's objects that the stack does not reference. The count
// saturates: an object that reaches 254 references is left to the
// mark-and-sweep collector for good.
#pragma once
#include <cstdint>

#include "kvgc/GC.h"

namespace KVgc {

class RCObject : public GCFinalizedObject {
public:
  // Count word layout.
  static constexpr uint32_t kCountMask = 0xFF;       // reference count + 1
  static constexpr uint32_t kIndexShift = 8;
  static constexpr uint32_t kIndexMask = 0x0FFFFF00;  // slot in the zero-count table
  static constexpr uint32_t kKeptBit = 1u << 28;
  static constexpr uint32_t kPinned = 1u << 29;
  static constexpr uint32_t kSticky = 1u << 30;
  static constexpr uint32_t kInZCT = 1u << 31;

  RCObject();
  ~RCObject() override;

  void incRef() {
    uint32_t c = composite_;
    if (c == 0 || (c & kSticky)) return;
    ++c;
    if ((c & kCountMask) == kCountMask) {
      composite_ = c | kSticky;
      return;
    }
    composite_ = c;
    if (c & kInZCT) GC::getGC(this)->zct().remove(this);
  }
  void decRef() {
    uint32_t c = composite_;
    if (c == 0 || (c & kSticky) || (c & kCountMask) == 1) return;
    composite_ = c - 1;
    if ((c & kCountMask) == 2) GC::getGC(this)->zct().add(this);
  }

  // Counted references held by the heap.
  uint32_t refCount() const { return (composite_ & kCountMask) - 1; }
  uint32_t composite() const { return composite_; }
  bool isSticky() const { return (composite_ & kSticky) != 0; }
  bool inZCT() const { return (composite_ & kInZCT) != 0; }
  bool isPinned() const { return (composite_ & kPinned) != 0; }

  // Releases a reference held in a counted field: nothing for values of 7 or
  // less after removing the tag bits.
  static void decrementRef(const void* value) {
    uintptr_t v = reinterpret_cast<uintptr_t>(value) & ~uintptr_t(7);
    if (v > 7) reinterpret_cast<RCObject*>(v)->decRef();
  }
  static void incrementRef(const void* value) {
    uintptr_t v = reinterpret_cast<uintptr_t>(value) & ~uintptr_t(7);
    if (v > 7) reinterpret_cast<RCObject*>(v)->incRef();
  }

private:
  friend class ZeroCountTable;
  friend class GC;
  uint32_t composite_;
};
static_assert(sizeof(RCObject) == 8, "count word directly after the virtual-table pointer");

// A counted object whose memory is returned zeroed to its allocator.
class RCFinalizedObject : public RCObject {
public:
  RCFinalizedObject() = default;
  ~RCFinalizedObject() override;
  // Flags 15; null when size + extra overflows or the collector cannot allocate.
  static void* operator new(size_t size, GC* gc, size_t extra = 0) noexcept;
  static void operator delete(void* p, GC* gc, size_t extra) noexcept;
  static void operator delete(void* p) noexcept;
};

// Releases every counted element of an array of atoms (tags 1 to 3, values
// above 7) and sets each element to 0.
void releaseAtoms(uintptr_t* atoms, uint32_t count);

struct CountingStore {
  static void store(void** slot, void* old, void* value) {
    if (value == old) return;
    void* any = value ? value : old;
    if (any) GC::getGC(any)->writeBarrierRC(slot, value);
  }
};

// A counted member pointer of a collector object.
template <class T>
using RCPtr = BarrieredPtr<T, CountingStore>;

} // namespace KVgc
