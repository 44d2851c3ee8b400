/*
 * Two allocators for the collector: GCAlloc hands out fixed-size items from one-block pages, and
 * GCLargeAlloc gives each big object its own run of blocks behind a GCLargeBlock header. Each
 * small item has a nibble of flags (mark, queued, finalisable, weak-ref) in a bitmap that lives
 * either after the block header or in memory obtained from the GC. Each block also keeps its own
 * free list plus a bump pointer, and blocks with room sit on a doubly linked free-block list. A
 * collection runs finalize while marks are still set, then sweepAll or sweep, then clearMarks
 * before the next marking; small-block sweeps can be deferred with needsSweep and done later by
 * alloc or clearMarks.
 */
#include "GCAlloc.h"

#include <cstring>

#include "Poison.h"
#include "kvgc/RCObject.h"

namespace KVgc {

namespace {

// Eight nibbles pack into a word, so item 11 is nibble 3 of word 1, bits 12 to 15.
inline uint32_t nibble(const uint32_t* bits, uint32_t index) {
  return (bits[index >> 3] >> ((index & 7) * 4)) & 0xF;
}
// Clears the bits in clear, then ORs in set; clear 0xF with set 0 wipes every flag of the item.
inline void setNibble(uint32_t* bits, uint32_t index, uint32_t set, uint32_t clear) {
  uint32_t shift = (index & 7) * 4;
  bits[index >> 3] = (bits[index >> 3] & ~(clear << shift)) | (set << shift);
}

} // namespace

// ---------------------------------------------------------------------------
// GCAlloc

GCAlloc::GCAlloc(GC* gc, uint32_t itemSize, int sizeClass, bool containsPointers, bool isRC)
    : gc_(gc),
      itemsPerBlock_((kBlockSize - sizeof(GCBlock)) / itemSize),
      itemSize_(itemSize),
      sizeClass_(sizeClass),
      containsPointers_(containsPointers),
      isRC_(isRC) {
  // Bitmap bytes at half a byte per item, rounded up to whole words: 100 items give 50 + 3 = 53,
  // masked down to 52.
  bitsSize_ = ((itemsPerBlock_ + 1) / 2 + 3) & ~3u;
  uint32_t leftover = kBlockSize - sizeof(GCBlock) - itemsPerBlock_ * itemSize_;
  // Items sit at the end of the block, so the gap between header and first item holds the bitmap
  // when it is large enough; otherwise each block gets bits from the GC and must give them back.
  bitsInBlock_ = leftover >= bitsSize_;
  // index = offset * multiple >> shift, with the largest shift for which the
  // multiple stays under 8192.
  uint32_t shift = 0;
  while (((1u << (shift + 1)) / itemSize + 1) < 8192) ++shift;
  shift_ = uint16_t(shift);
  // For itemSize 16 the loop stops at shift 16, since 2^17 / 16 + 1 = 8193, giving multiple 4097;
  // offset 32 then yields 32 * 4097 >> 16 = 2.
  multiple_ = uint16_t((1u << shift) / itemSize + 1);
}

// Releases every block, and its bitmap too when that lives outside the block.
GCAlloc::~GCAlloc() {
  GCBlock* b = firstBlock_;
  while (b) {
    GCBlock* next = b->next;
    if (!bitsInBlock_) gc_->freeBits(b->bits, sizeClass_);
    gc_->freeBlock(b, 1);
    b = next;
  }
}

// The bitmap is obtained first so that a failed page allocation can hand it back; on either
// failure this returns false and leaves the lists and counters untouched.
bool GCAlloc::createBlock() {
  uint32_t* bits = nullptr;
  if (!bitsInBlock_) {
    bits = gc_->getBits(bitsSize_, sizeClass_);
    if (!bits) return false;
  }
  auto* b = static_cast<GCBlock*>(gc_->allocBlock(1, 1, true));
  if (!b) {
    if (bits) gc_->freeBits(bits, sizeClass_);
    return false;
  }
  b->gc = gc_;
  b->size = itemSize_;
  b->alloc = this;
  b->items = reinterpret_cast<char*>(b) + kBlockSize - itemsPerBlock_ * itemSize_;
  b->nextItem = b->items;
  b->bits = bitsInBlock_ ? reinterpret_cast<uint32_t*>(b + 1) : bits;
  poison(b->items, itemsPerBlock_ * itemSize_);
  // The block is appended to the block list and pushed to the head of the free-block list, so the
  // next alloc uses it.
  b->prev = lastBlock_;
  if (lastBlock_) lastBlock_->next = b;
  else firstBlock_ = b;
  lastBlock_ = b;
  pushFreeHead(b);
  capacity_ += itemsPerBlock_;
  ++numBlocks_;
  return true;
}

void GCAlloc::unlinkFree(GCBlock* b) {
  if (b->prevFree) b->prevFree->nextFree = b->nextFree;
  else if (firstFree_ == b) firstFree_ = b->nextFree;
  if (b->nextFree) b->nextFree->prevFree = b->prevFree;
  // The links are nulled because sweepBlock tests prevFree and the list head to tell whether a
  // block is on the list.
  b->prevFree = b->nextFree = nullptr;
}

void GCAlloc::pushFreeHead(GCBlock* b) {
  b->prevFree = nullptr;
  b->nextFree = firstFree_;
  if (firstFree_) firstFree_->prevFree = b;
  firstFree_ = b;
}

// Always takes from the head of the free-block list, creating a page when the list is empty;
// returns null only when that fails.
void* GCAlloc::alloc(uint32_t flags) {
  GCBlock* b;
  for (;;) {
    if (!firstFree_ && !createBlock()) return nullptr;
    b = firstFree_;
    // A head block whose sweep was deferred is swept first; a true result means the block was
    // reset or released, so the head is read again.
    if (b->needsSweep && sweepBlock(b)) continue;
    break;
  }
  void* item;
  // Freed slots on the block's own list are reused before the bump pointer advances; the link word
  // is nulled after popping.
  if (b->firstFree) {
    item = b->firstFree;
    unpoison(item, itemSize_);
    b->firstFree = *static_cast<void**>(item);
    *static_cast<void**>(item) = nullptr;
  } else {
    item = b->nextItem;
    unpoison(item, itemSize_);
    b->nextItem += itemSize_;
    // A null nextItem means the bump region is used up.
    if (b->nextItem >= reinterpret_cast<char*>(b) + kBlockSize) b->nextItem = nullptr;
  }
  if (flags & kFinalize) {
    hasSpecialItems_ = true;
    // The whole nibble is rewritten, so no flag from an earlier occupant of the slot survives.
    setNibble(b->bits, itemIndex(b, item), kFinal, 0xF);
  } else {
    setNibble(b->bits, itemIndex(b, item), 0, 0xF);
  }
  ++b->numItems;
  // A block with no free slot and no bump room leaves the free-block list; free or sweepBlock
  // pushes it back.
  if (!b->firstFree && !b->nextItem) unlinkFree(b);
  return item;
}

void GCAlloc::freeItemToBlock(GCBlock* b, void* item, uint32_t index) {
  --b->numItems;
  setNibble(b->bits, index, 0, 0xF);
  // Non-RC items are zeroed before their first word is reused as the free-list link.
  if (!isRC_) std::memset(item, 0, itemSize_);
  *static_cast<void**>(item) = b->firstFree;
  b->firstFree = item;
  poison(item, itemSize_);
}

void GCAlloc::freeWholeBlock(GCBlock* b) {
  unlinkFree(b);
  if (b->prev) b->prev->next = b->next;
  else firstBlock_ = b->next;
  if (b->next) b->next->prev = b->prev;
  else lastBlock_ = b->prev;
  if (!bitsInBlock_) gc_->freeBits(b->bits, sizeClass_);
  capacity_ -= itemsPerBlock_;
  --numBlocks_;
  gc_->freeBlock(b, 1);
}

// blockOf finds the header by masking the address down to the block boundary. wasFull is taken
// before freeing because a full block is off the free-block list and must be pushed back. An
// emptied block is released unless it is the only block on that list.
void GCAlloc::free(void* item) {
  GCBlock* b = blockOf(item);
  uint32_t index = itemIndex(b, item);
  // Checked before freeItemToBlock, which wipes the nibble holding kHasWeakRef.
  if (nibble(b->bits, index) & kHasWeakRef) gc_->clearWeakRef(item);
  bool wasFull = !b->firstFree && !b->nextItem;
  freeItemToBlock(b, item, index);
  if (wasFull) pushFreeHead(b);
  if (b->numItems == 0 && !(firstFree_ == b && !b->nextFree)) freeWholeBlock(b);
}

// Dead items are allocated ones whose mark bit is clear. Returns true only when every allocated
// item was dead, after which the block has been reset or released.
bool GCAlloc::sweepBlock(GCBlock* b) {
  bool wasFull = !b->firstFree && !b->nextItem;
  // Items already free count as marked, so they are not freed twice.
  for (void* p = b->firstFree; p; p = readLink(p)) setNibble(b->bits, itemIndex(b, p), kMark, 0);
  // Only items below nextItem were ever handed out: nextItem 160 bytes past items with itemSize 16
  // gives used = 10.
  char* end = b->nextItem ? b->nextItem : reinterpret_cast<char*>(b) + kBlockSize;
  const uint32_t used = uint32_t(end - b->items) / itemSize_;
  const uint32_t words = (used + 7) / 8;
  // Unmarked items among the used ones, a bit per item at the mark position.
  auto deadBits = [&](uint32_t w) {
    // With used 10, word 1 keeps 0x11111111 >> 24 = 0x11, the mark positions of items 8 and 9.
    uint32_t valid = (w + 1) * 8 <= used ? 0x11111111u : (0x11111111u >> (4 * ((w + 1) * 8 - used)));
    return ~b->bits[w] & valid;
  };
  uint32_t dead = 0;
  for (uint32_t w = 0; w < words; ++w) dead += uint32_t(__builtin_popcount(deadBits(w)));
  b->needsSweep = 0;
  if (dead == 0) {
    // With no dead items, a full block stays off the free-block list.
    if (wasFull) return false;
  } else if (dead == b->numItems) {
    // Nothing in the block lives: it starts over as never used.
    b->numItems = 0;
    b->firstFree = nullptr;
    b->nextItem = b->items;
    for (uint32_t w = 0; w < words; ++w) b->bits[w] = 0;
    // A block that shares the free-block list with others is kept and zeroed by hand; one that is
    // off the list or alone on it is released.
    bool onList = firstFree_ == b || b->prevFree;
    if (onList && (firstFree_ != b || b->nextFree)) {
      unpoison(b->items, used * itemSize_);
      std::memset(b->items, 0, used * itemSize_);
      poison(b->items, used * itemSize_);
      return true;
    }
    freeWholeBlock(b);  // the page heap zeroes it when it is handed out again
    return true;
  } else {
    for (uint32_t w = 0; w < words; ++w) {
      uint32_t d = deadBits(w);
      if (!d) continue;
      // d * 0xF widens each dead bit to its whole nibble, clearing all four flags of each dead
      // item.
      b->bits[w] &= ~(d * 0xF);
      for (uint32_t i = w * 8; d; ++i, d >>= 4) {
        if (!(d & 1)) continue;
        char* item = b->items + i * itemSize_;
        if (!isRC_) {
          // Small items are zeroed one 32-bit word at a time and larger ones with memset; RC items
          // are left as they are.
          if (itemSize_ <= 64) {
            for (uint32_t k = 0; k < itemSize_ / 4; ++k) reinterpret_cast<uint32_t*>(item)[k] = 0;
          } else {
            std::memset(item, 0, itemSize_);
          }
        }
        *reinterpret_cast<void**>(item) = b->firstFree;
        b->firstFree = item;
        poison(item, itemSize_);
      }
    }
    b->numItems = uint16_t(b->numItems - dead);
  }
  // A formerly full block that gained free slots rejoins the free-block list.
  if (wasFull && b->firstFree) pushFreeHead(b);
  return false;
}

// Runs before sweeping, because a sweep wipes the nibbles that carry the finalisable and weak-ref
// flags of dead items.
void GCAlloc::finalize() {
  if (!hasSpecialItems_) return;
  const uint32_t words = (itemsPerBlock_ + 7) / 8;
  for (GCBlock* b = firstBlock_; b; b = b->next) {
    for (uint32_t w = 0; w < words; ++w) {
      uint32_t word = b->bits[w];
      // Any item that is unmarked and finalisable or weakly referenced?
      if (!(((word >> 2) | (word >> 3)) & ~word & 0x11111111u)) continue;
      for (uint32_t i = w * 8; i < w * 8 + 8 && i < itemsPerBlock_; ++i) {
        uint32_t bits = nibble(b->bits, i);
        if (bits & kMark) continue;
        void* item = b->items + i * itemSize_;
        if (bits & kFinal) {
          // kFinal is cleared before the destructor runs, so a later pass cannot run it again.
          setNibble(b->bits, i, 0, kFinal);
          static_cast<GCFinalizedObject*>(item)->~GCFinalizedObject();
        }
        if (nibble(b->bits, i) & kHasWeakRef) gc_->clearWeakRef(item);
      }
    }
  }
}

// Deferred sweeps are done first, because clearing marks would make every item look dead. A block
// swept empty (sweepBlock true) is skipped, having been released or zeroed, and next is read early
// because the sweep may release b.
void GCAlloc::clearMarks() {
  const uint32_t words = (itemsPerBlock_ + 7) / 8;
  GCBlock* b = firstBlock_;
  while (b) {
    GCBlock* next = b->next;
    if (!b->needsSweep || !sweepBlock(b)) {
      // Keeps the two high bits of each nibble, the ones finalize tests, and clears the two low
      // ones, including the mark.
      for (uint32_t w = 0; w < words; ++w) b->bits[w] &= 0xCCCCCCCCu;
    }
    b = next;
  }
}

// Without force, only full blocks are swept now, because alloc does deferred sweeps only on blocks
// it reaches through the free-block list; other blocks are flagged for later.
void GCAlloc::sweepAll(bool force) {
  GCBlock* b = firstBlock_;
  while (b) {
    GCBlock* next = b->next;
    if (force || (!b->firstFree && !b->nextItem)) sweepBlock(b);
    else b->needsSweep = 1;
    b = next;
  }
}

void GCAlloc::rescanQueued() {
  // Queued items get their contents marked through markRegion; allocators whose items hold no
  // pointers skip the scan.
  if (!containsPointers_) return;
  for (GCBlock* b = firstBlock_; b; b = b->next) {
    for (uint32_t i = 0; i < itemsPerBlock_; ++i) {
      if (nibble(b->bits, i) & kQueued) {
        setNibble(b->bits, i, 0, kQueued);
        gc_->markRegion(b->items + i * itemSize_, itemSize_);
      }
    }
  }
}

size_t GCAlloc::bytesInUse() const {
  size_t total = 0;
  for (GCBlock* b = firstBlock_; b; b = b->next) total += size_t(b->numItems) * itemSize_;
  return total;
}

// ---------------------------------------------------------------------------
// GCLargeAlloc

GCLargeAlloc::~GCLargeAlloc() {
  GCLargeBlock* b = first_;
  while (b) {
    GCLargeBlock* next = b->next;
    // alloc stored size as blocks * kBlockSize minus the header, so this recovers the exact block
    // count.
    gc_->freeBlock(b, (b->size + sizeof(GCLargeBlock)) >> kBlockShift);
    b = next;
  }
}

void* GCLargeAlloc::alloc(size_t size, uint32_t flags) {
  // Adding kBlockSize - 1 rounds header plus object up to whole blocks; a request of exactly
  // kBlockSize minus the header takes one block.
  uint64_t total = uint64_t(size) + sizeof(GCLargeBlock) + kBlockSize - 1;
  if (total > 0x7FFFFFFFu) return nullptr;
  uint32_t blocks = uint32_t(total >> kBlockShift);
  auto* b = static_cast<GCLargeBlock*>(gc_->allocBlock(blocks, 3, (flags & kZero) != 0));
  if (!b) return nullptr;
  b->gc = gc_;
  // Records the rounded usable space, not the request, so rescans and bytesInUse cover the whole
  // run.
  b->size = blocks * kBlockSize - sizeof(GCLargeBlock);
  // Finalisable and RC objects are also flagged as containing pointers.
  b->flags = ((flags & kFinalize) ? kFinal : 0) |
             ((flags & (kContainsPointers | kFinalize | kRCObject)) ? kLargeContainsPointers : 0) |
             ((flags & kRCObject) ? kLargeRC : 0);
  b->next = first_;
  first_ = b;
  // The object starts right after its header, which is what headerOf relies on.
  return b + 1;
}

void GCLargeAlloc::free(void* object) {
  GCLargeBlock* b = headerOf(object);
  if (b->flags & kHasWeakRef) gc_->clearWeakRef(object);
  // Unlinking walks the singly linked list, so its cost grows with the number of large objects.
  for (GCLargeBlock** p = &first_; *p; p = &(*p)->next) {
    if (*p == b) {
      *p = b->next;
      break;
    }
  }
  gc_->freeBlock(b, (b->size + sizeof(GCLargeBlock)) >> kBlockShift);
}

void GCLargeAlloc::finalize() {
  for (GCLargeBlock* b = first_; b; b = b->next) {
    if (b->flags & kMark) continue;
    if (b->flags & kFinal) {
      b->flags &= ~kFinal;
      reinterpret_cast<GCFinalizedObject*>(b + 1)->~GCFinalizedObject();
    }
    if (b->flags & kHasWeakRef) gc_->clearWeakRef(b + 1);
  }
}

void GCLargeAlloc::clearMarks() {
  for (GCLargeBlock* b = first_; b; b = b->next) b->flags &= ~(kMark | kQueued);
}

void GCLargeAlloc::sweep() {
  GCLargeBlock** p = &first_;
  while (*p) {
    GCLargeBlock* b = *p;
    // Unmarked objects are unlinked and released; p advances only past survivors so that the list
    // stays linked.
    if (!(b->flags & kMark)) {
      *p = b->next;
      gc_->freeBlock(b, (b->size + sizeof(GCLargeBlock)) >> kBlockShift);
    } else {
      p = &b->next;
    }
  }
}

void GCLargeAlloc::rescanQueued() {
  for (GCLargeBlock* b = first_; b; b = b->next) {
    if (b->flags & kQueued) {
      b->flags &= ~kQueued;
      gc_->markRegion(b + 1, b->size);
    }
  }
}

size_t GCLargeAlloc::bytesInUse() const {
  size_t total = 0;
  for (GCLargeBlock* b = first_; b; b = b->next) total += b->size;
  return total;
}

} // namespace KVgc
