/*
 * Tracks reference-counted objects in a zero count table of RCObject pointers kept in PageHeap
 * blocks; each object's composite_ word holds its count, its 20-bit slot index and the in-table,
 * pinned and sticky flags. Objects enter when constructed. add takes a slot from the chain of
 * freed slots, from behind the reap cursor, or at the top, growing the table by doubling; remove
 * gives the slot back. Once the top reaches threshold_, reap pins objects whose addresses appear
 * on the stack, then moves pinned entries to the front and destroys and frees the rest, calling
 * the GC's callbacks before, per object and after.
 */
#include <cstring>

#include "Poison.h"
#include "kvgc/RCObject.h"

namespace KVgc {

// ---------------------------------------------------------------------------
// RCObject

RCObject::RCObject() : composite_(1) { GC::getGC(this)->zct().add(this); }

// The stores a destructor makes into its own object are observed later (by
// late counting calls and by the allocator that reuses the memory), so they
// must not be dropped as stores to a dead object.
static inline void keepStores(void* p) { __asm__ volatile("" : : "r"(p) : "memory"); }

RCObject::~RCObject() {
  // composite_ is left 0, and pinRange skips objects whose word is 0.
  if (composite_ & kInZCT) GC::getGC(this)->zct().remove(this);
  composite_ = 0;
  keepStores(this);
}

RCFinalizedObject::~RCFinalizedObject() {
  // Everything after the count word, up to the full allocated size, so the
  // memory goes back to its allocator zeroed.
  char* p = reinterpret_cast<char*>(this);
  // GC::size gives the full allocated size, which includes any extra bytes requested.
  size_t full = GC::size(this);
  if (full > sizeof(RCObject)) std::memset(p + sizeof(RCObject), 0, full - sizeof(RCObject));
  keepStores(p);
}

void* RCFinalizedObject::operator new(size_t size, GC* gc, size_t extra) noexcept {
  // If size + extra wraps around, the allocation is refused with null.
  if (size + extra < size) return nullptr;
  return gc->alloc(size + extra, kZero | kContainsPointers | kFinalize | kRCObject);
}
void RCFinalizedObject::operator delete(void* p, GC* gc, size_t) noexcept { gc->free(p); }
void RCFinalizedObject::operator delete(void* p) noexcept {
  if (p) GC::getGC(p)->free(p);
}

void releaseAtoms(uintptr_t* atoms, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    uintptr_t a = atoms[i];
    uintptr_t tag = a & 7;
    // Words tagged 1 to 3 in their low three bits that also carry an address are dropped as
    // references. Every word is cleared, whatever its tag.
    if (tag >= 1 && tag <= 3 && a > 7) reinterpret_cast<RCObject*>(a & ~uintptr_t(7))->decRef();
    atoms[i] = 0;
  }
}

// ---------------------------------------------------------------------------
// ZeroCountTable

ZeroCountTable::ZeroCountTable(GC* gc)
    : gc_(gc),
      capacityBlocks_(1),
      freeList_(nullptr),
      cursor_(nullptr),
      compactIndex_(0),
      count_(0),
      threshold_(kThresholdIncrement),
      reaping_(false) {
  // One zeroed block to start with. If it fails, capacity is 0, grow cannot double it, and add
  // marks every object sticky.
  table_ = static_cast<RCObject**>(gc_->heap()->alloc(capacityBlocks_, true, true));
  if (!table_) capacityBlocks_ = 0;
  top_ = table_;
  cursor_ = table_;
}

ZeroCountTable::~ZeroCountTable() {
  if (table_) gc_->heap()->free(table_);
}

bool ZeroCountTable::grow() {
  uint32_t newBlocks = capacityBlocks_ * 2;
  // Slot indexes have 20 bits in the count word.
  if (newBlocks == 0 || newBlocks * kSlotsPerBlock > (1u << 20)) return false;
  if (failGrowths_ > 0) {
    --failGrowths_;
    return false;
  }
  auto* grown = static_cast<RCObject**>(gc_->heap()->alloc(newBlocks, true, true));
  if (!grown) return false;
  std::memcpy(grown, table_, size_t(top_ - table_) * sizeof(RCObject*));
  // Free slots hold the address of the next free slot, so every link in the chain is moved into
  // the new table along with top_ and cursor_.
  auto rebase = [&](RCObject** p) { return p ? grown + (p - table_) : nullptr; };
  // Free slots link to one another by address.
  freeList_ = rebase(freeList_);
  for (RCObject** s = freeList_; s; s = reinterpret_cast<RCObject**>(*s)) {
    if (*s) *s = reinterpret_cast<RCObject*>(rebase(reinterpret_cast<RCObject**>(*s)));
  }
  top_ = rebase(top_);
  cursor_ = rebase(cursor_);
  gc_->heap()->free(table_);
  table_ = grown;
  capacityBlocks_ = newBlocks;
  return true;
}

void ZeroCountTable::add(RCObject* object) {
  // During a collection, objects are either not added at all or added only if marked.
  if (gc_->isCollecting()) {
    if (gc_->noZCTAddsWhileCollecting()) return;
    if (!GC::isMarked(object)) return;  // the sweep frees it
  }
  RCObject** slot;
  if (freeList_) {
    slot = freeList_;
    freeList_ = reinterpret_cast<RCObject**>(*slot);
  } else if (reaping_ && cursor_ > table_ + compactIndex_) {
    slot = --cursor_;
  } else {
    if (!table_ || (top_ == table_ + capacity() && !grow())) {
      // No room: the object is left to the collector for good.
      object->composite_ |= RCObject::kSticky;
      return;
    }
    slot = top_++;
  }
  *slot = object;
  uint32_t index = uint32_t(slot - table_);
  // The count bits and the top four flag bits are kept; the index is replaced.
  object->composite_ = (object->composite_ & (RCObject::kCountMask | 0xF0000000u)) |
                       (index << RCObject::kIndexShift) | RCObject::kInZCT;
  ++count_;
  if (!reaping_) {
    object->composite_ &= ~RCObject::kPinned;
    if (!gc_->isCollecting() && uint32_t(top_ - table_) >= threshold_) reap();
  }
  // Growing as soon as the table is full gives the next add room.
  if (table_ && top_ == table_ + capacity()) grow();
}

void ZeroCountTable::remove(RCObject* object) {
  uint32_t index = (object->composite_ & RCObject::kIndexMask) >> RCObject::kIndexShift;
  RCObject** slot = table_ + index;
  // During a reap the free-slot chain is dissolved and the walk skips null slots, so the slot is
  // only cleared.
  if (reaping_) {
    *slot = nullptr;
  } else {
    *slot = reinterpret_cast<RCObject*>(freeList_);
    freeList_ = slot;
  }
  object->composite_ &= ~(RCObject::kInZCT | RCObject::kIndexMask);
  --count_;
}

// Each stack word, with its low three bits masked, that is the start of an RCObject gets kPinned
// set in the word one pointer past that start, where this code reads composite_. Words at 0 belong
// to destroyed objects and are skipped.
KVGC_NO_ASAN void ZeroCountTable::pinRange(const void* sp, void* self) {
  auto* zct = static_cast<ZeroCountTable*>(self);
  GC* gc = zct->gc_;
  const uintptr_t* p = reinterpret_cast<const uintptr_t*>(reinterpret_cast<uintptr_t>(sp) & ~uintptr_t(3));
  const uintptr_t* end = static_cast<const uintptr_t*>(platform::currentStackBounds().high);
  for (; p < end; ++p) {
    uintptr_t v = *p & ~uintptr_t(7);
    if (!gc->isRCObjectStart(reinterpret_cast<void*>(v))) continue;
    uint32_t* composite = reinterpret_cast<uint32_t*>(v + sizeof(void*));
    if (*composite) *composite |= RCObject::kPinned;
  }
}

void ZeroCountTable::pinStackObjects() { platform::withSpilledRegisters(&ZeroCountTable::pinRange, this); }

void ZeroCountTable::reap() {
  // Not during a collection, not re-entered, not on an empty table.
  if (gc_->isCollecting() || reaping_ || count_ == 0) return;
  reaping_ = true;
  pinStackObjects();
  cursor_ = table_;
  compactIndex_ = 0;
  for (GCCallback* c = gc_->callbacks_; c; c = c->next_) c->prereap();
  // Slots of the free chain become null so the walk skips them; adds during the reap use the top
  // or the slots behind the cursor.
  while (freeList_) {
    RCObject** next = reinterpret_cast<RCObject**>(*freeList_);
    *freeList_ = nullptr;
    freeList_ = next;
  }
  while (cursor_ < top_) {
    RCObject** slot = cursor_++;
    RCObject* object = *slot;
    if (!object) continue;
    if (object->composite_ & RCObject::kPinned) {
      object->composite_ &= ~RCObject::kPinned;
      RCObject** dest = table_ + compactIndex_;
      if (dest != slot) {
        *dest = object;
        *slot = nullptr;
        object->composite_ = (object->composite_ & ~RCObject::kIndexMask) |
                             (compactIndex_ << RCObject::kIndexShift) | RCObject::kInZCT;
      }
      ++compactIndex_;
    } else {
      // Flags and index go before the destructor so ~RCObject does not try to take the object out
      // of the table again.
      object->composite_ &= ~(RCObject::kInZCT | RCObject::kIndexMask);
      *slot = nullptr;
      --count_;
      for (GCCallback* c = gc_->callbacks_; c; c = c->next_) c->prereap(object);
      // Runs the destructor without freeing; it may release other objects,
      // which land behind the cursor or at the top and are visited too.
      object->~RCObject();
      gc_->free(object);
    }
  }
  // Only pinned survivors remain. The next reap comes kThresholdIncrement adds later, capped at
  // capacity.
  top_ = table_ + compactIndex_;
  threshold_ = count_ + kThresholdIncrement;
  if (threshold_ > capacity()) threshold_ = capacity();
  cursor_ = table_;
  compactIndex_ = 0;
  for (GCCallback* c = gc_->callbacks_; c; c = c->next_) c->postreap();
  reaping_ = false;
}

} // namespace KVgc
