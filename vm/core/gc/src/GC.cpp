/*
 * Implements a mark-and-sweep collector over pages taken from a PageHeap. Small objects come from
 * per-size-class allocators in three families (pointer-holding, reference-counted, plain), and
 * larger ones from a single large allocator. A page map with two bits per block records whether a
 * block holds small items, starts a large object or continues one, so a conservative scan can test
 * any word for an exact object start. Marking queues pointer-holding objects on a growable mark
 * stack and falls back to rescanning queued objects when the stack cannot grow. It runs either all
 * at once in collect or in timed slices from startIncrementalMark to finishIncrementalMark, with
 * write barriers covering stores made in between. Sweeping runs callbacks, finalizers,
 * weak-reference purging and then each allocator's sweep; roots and callbacks are intrusive doubly
 * linked lists, and roots are guarded by a spin lock.
 */
#include "kvgc/GC.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "GCAlloc.h"
#include "Poison.h"
#include "kvgc/RCObject.h"
#include "kvgc/SizeClassMalloc.h"
#include "platform/clock.h"

namespace KVgc {

void* systemNew(size_t size) { return std::malloc(size); }
void systemDelete(void* p) { std::free(p); }

// Classes ascend; the first 16 are the multiples of 8 up to 128, so a rounded size of 128 or less
// maps straight to class size/8−1, and only larger sizes need sizeClassIndex_.
const uint16_t GC::kSizeClasses[kNumSizeClasses] = {
    8,   16,  24,  32,  40,  48,  56,  64,  72,  80,  88,  96,  104, 112,
    120, 128, 144, 160, 168, 176, 184, 192, 200, 216, 224, 240, 256, 280,
    296, 328, 352, 392, 432, 488, 560, 656, 784, 984, 1312, 1968};

bool GC::s_incremental = true;
bool GC::s_stats = false;
// A block count, compared with numBlocks_ and the heap's committed blocks before any automatic
// collection is started.
uint32_t GC::s_minHeapSize = 256;

namespace {

// The first index of allocs_; alloc picks the family from the allocation flags.
enum Family { kPointerFamily = 0, kRCFamily = 1, kPlainFamily = 2 };

SizeClassMalloc* mallocInstance() {
  SizeClassMalloc* m = SizeClassMalloc::instance();
  return m ? m : SizeClassMalloc::createInstance();
}

// A decimal value sets stressInterval_; an unset or unparsable variable gives 0, which leaves
// stress collections off.
uint32_t stressFromEnvironment() {
  const char* v = std::getenv("TESSARY_GC_STRESS");
  if (!v) return 0;
  return uint32_t(std::strtoul(v, nullptr, 10));
}

} // namespace

// Splits raw into whole seconds and a remainder so the multiply by kTicksPerSecond stays small:
// raw 2,500,000 at freq 1,000,000 gives 2 seconds of ticks plus 500,000 × kTicksPerSecond /
// 1,000,000, half a second more.
uint64_t GC::ticks() {
  uint64_t raw = platform::performanceCounter();
  uint64_t freq = platform::performanceFrequency();
  return raw / freq * kTicksPerSecond + raw % freq * kTicksPerSecond / freq;
}

// ---------------------------------------------------------------------------
// Construction

GC::GC(PageHeap* heap) : heap_(heap), zct_(this) {
  startTicks_ = ticks();
  sliceTicks_ = kTicksPerSecond * kIncrementalSliceMs / 1000;
  for (auto& p : bitPools_) p = nullptr;
  // Sizes 136..1968 map to the smallest class that holds them.
  int cls = 16;
  // Entry i covers rounded size i×8; cls only moves forward because sizes rise. For size 288, cls
  // passes 280 (class 27) and stops at 296 (class 28); size 0 maps to class 0.
  for (uint32_t i = 0; i < sizeof sizeClassIndex_; ++i) {
    uint32_t size = i * 8;
    while (cls < kNumSizeClasses - 1 && kSizeClasses[cls] < size) ++cls;
    sizeClassIndex_[i] = uint8_t(size <= 128 ? (size ? size / 8 - 1 : 0) : cls);
  }
  // Pointer and RC families get allocators that hold pointers; only the RC family is marked as
  // reference-counted.
  for (int f = 0; f < 3; ++f)
    for (int i = 0; i < kNumSizeClasses; ++i)
      allocs_[f][i] = new GCAlloc(this, kSizeClasses[i], i, f != kPlainFamily, f == kRCFamily);
  largeAlloc_ = new GCLargeAlloc(this);
  markStackCapacity_ = 512;
  markStack_ = static_cast<MarkItem*>(mallocInstance()->alloc(markStackCapacity_ * sizeof(MarkItem)));
  // A failed allocation leaves capacity 0, so the first pushMark tries again with 512.
  if (!markStack_) markStackCapacity_ = 0;
  // The page map starts as one zeroed block; ensurePageMap replaces it as the address range grows.
  pageMap_ = static_cast<uint8_t*>(heap_->alloc(1, true, true));
  pageMapBlocks_ = pageMap_ ? 1 : 0;
  stressInterval_ = stressFromEnvironment();
}

GC::~GC() {
  // With collecting_ set, any free made by finalizers during the forced sweep only defuses the
  // object, and allocation marks what it returns.
  destroying_ = true;
  collecting_ = true;
  marking_ = false;
  markStackCount_ = 0;
  clearMarks();
  sweep(true);
  for (auto& family : allocs_)
    for (GCAlloc*& a : family) {
      delete a;
      a = nullptr;
    }
  delete largeAlloc_;
  largeAlloc_ = nullptr;
  // Bit pages are chained through their first word (see getBits), so the list is walked by reading
  // that word before freeing.
  while (bitPagesList_) {
    char* next = *reinterpret_cast<char**>(bitPagesList_);
    heap_->free(bitPagesList_);
    bitPagesList_ = next;
  }
  if (pageMap_) heap_->free(pageMap_);
  if (markStack_) mallocInstance()->free(markStack_);
  // Roots and callbacks that outlive the collector no longer refer to it.
  while (roots_) roots_->detach();
  while (callbacks_) callbacks_->unlink();
  collecting_ = false;
}

// ---------------------------------------------------------------------------
// Bits and queries

uint32_t GC::getBits(const void* object) {
  // Large objects keep the same four flag bits in the low nibble of their header's flags.
  if (isLarge(object)) return GCLargeAlloc::headerOf(object)->flags & 0xF;
  GCBlock* b = GCAlloc::blockOf(object);
  uint32_t index = b->alloc->itemIndex(b, object);
  // Four bits per item, eight items per word: item 10 reads word 1 at shift 8.
  return (b->bits[index >> 3] >> ((index & 7) * 4)) & 0xF;
}

void GC::setBits(const void* object, uint32_t set, uint32_t clear) {
  if (isLarge(object)) {
    GCLargeBlock* h = GCLargeAlloc::headerOf(object);
    h->flags = (h->flags & ~clear) | set;
    return;
  }
  GCBlock* b = GCAlloc::blockOf(object);
  uint32_t index = b->alloc->itemIndex(b, object);
  uint32_t shift = (index & 7) * 4;
  // set and clear are given unshifted and apply only within this item's nibble; clear is applied
  // before set.
  b->bits[index >> 3] = (b->bits[index >> 3] & ~(clear << shift)) | (set << shift);
}

size_t GC::size(const void* object) {
  if (isLarge(object)) return GCLargeAlloc::headerOf(object)->size;
  return GCAlloc::blockOf(object)->size;
}

// Page types follow setPageType: 1 is a small-item block, 3 the first block of a large object, 2 a
// continuation block; type 0 and continuation blocks never count as object starts.
bool GC::isObjectStart(const void* address) const {
  int type = pageType(address);
  uintptr_t a = reinterpret_cast<uintptr_t>(address);
  if (type == 1) {
    GCBlock* b = GCAlloc::blockOf(address);
    if (static_cast<const char*>(address) < b->items) return false;
    // True only when the address is the exact start of the item its index falls in, not an
    // interior pointer.
    return b->items + b->alloc->itemIndex(b, address) * b->size == address;
  }
  // A large object starts right after its header at the start of its first block, so only that one
  // offset qualifies.
  return type == 3 && (a & (kBlockSize - 1)) == sizeof(GCLargeBlock);
}

bool GC::isRCObjectStart(const void* address) const {
  int type = pageType(address);
  if (type == 1) {
    GCBlock* b = GCAlloc::blockOf(address);
    if (!b->alloc->isRC_ || static_cast<const char*>(address) < b->items) return false;
    return b->items + b->alloc->itemIndex(b, address) * b->size == address;
  }
  return type == 3 && (reinterpret_cast<uintptr_t>(address) & (kBlockSize - 1)) == sizeof(GCLargeBlock) &&
         (GCLargeAlloc::headerOf(address)->flags & kLargeRC);
}

bool GC::isUnmarked(const void* pointer) const {
  return isObjectStart(pointer) && !(getBits(pointer) & (kMark | kQueued));
}

// Unlike isObjectStart, this accepts interior pointers and rounds them down to the containing
// item; it returns null for free pages and small-block headers.
void* GC::findObjectStart(const void* address) const {
  int type = pageType(address);
  uintptr_t a = reinterpret_cast<uintptr_t>(address);
  uintptr_t page = a & ~uintptr_t(kBlockSize - 1);
  if (type == 1) {
    GCBlock* b = GCAlloc::blockOf(address);
    if (static_cast<const char*>(address) < b->items) return nullptr;
    uint32_t index = uint32_t(static_cast<const char*>(address) - b->items) / b->size;
    return b->items + index * b->size;
  }
  if (type == 2) {
    // Walks back over continuation pages to the type-3 page that holds the header.
    do page -= kBlockSize;
    while (pageType(reinterpret_cast<void*>(page)) == 2);
    type = pageType(reinterpret_cast<void*>(page));
  }
  if (type == 3) return reinterpret_cast<char*>(page) + sizeof(GCLargeBlock);
  return nullptr;
}

size_t GC::bytesInUse() const {
  size_t total = largeAlloc_->bytesInUse();
  for (auto& family : allocs_)
    for (GCAlloc* a : family) total += a->bytesInUse();
  return total;
}

// ---------------------------------------------------------------------------
// Allocation

void* GC::alloc(size_t size, uint32_t flags) {
  // Sizes up to 0xFFFFFFF8 still round to a multiple of 8 within 32 bits; larger ones would wrap.
  if (size >= 0xFFFFFFF9u) return nullptr;
  if (__builtin_expect(stressInterval_ != 0, 0)) stressCollect();
  void* item;
  // For example 13 rounds to 16 and uses class 1; 136 uses sizeClassIndex_[17], class 16 (144
  // bytes).
  uint32_t rounded = (uint32_t(size) + 7) & ~7u;
  if (rounded <= kLargestSmall) {
    int cls = rounded <= 128 ? (rounded ? int(rounded / 8) - 1 : 0) : sizeClassIndex_[rounded / 8];
    // The RC flag wins over the pointer flags, and kFinalize alone still selects the pointer
    // family.
    int family = (flags & kRCObject) ? kRCFamily : (flags & (kContainsPointers | kFinalize)) ? kPointerFamily : kPlainFamily;
    item = allocs_[family][cls]->alloc(flags);
  } else {
    item = largeAlloc_->alloc(size, flags);
  }
  // Objects made while a collection runs are marked at once, so the sweep in progress treats them
  // as live.
  if (item && collecting_) setBits(item, kMark, 0);
  return item;
}

void* GC::allocArray(size_t count, size_t elementSize, uint32_t flags) {
  // The 64-bit product cannot wrap; the bound keeps the size under alloc's own limit.
  uint64_t total = uint64_t(count) * elementSize;
  if (total >= 0xFFFFFFF1u) return nullptr;
  return alloc(size_t(total), flags);
}

void GC::stressCollect() {
  if (++stressCounter_ >= stressInterval_) {
    stressCounter_ = 0;
    // Skipped while a collection or a ZCT reap is running, so a stress collection never nests
    // inside one.
    if (!collecting_ && !zct_.reaping()) collect();
  }
}

void GC::free(const void* object) {
  if (!object) return;
  // A queued object still has its address on the mark stack, so its memory is not released while
  // marking can still scan it.
  if (collecting_ || (marking_ && isQueued(object))) {
    // The sweep decides; here the object is only defused.
    setBits(object, 0, kFinal);
    if (hasWeakRef(object)) clearWeakRef(object);
    return;
  }
  void* p = const_cast<void*>(object);
  if (isLarge(object)) largeAlloc_->free(p);
  else GCAlloc::blockOf(object)->alloc->free(p);
}

void GC::setFinalizable(const void* object) {
  setBits(object, kFinal, 0);
  // The allocator's hasSpecialItems_ flag is set as well; large objects keep the flag in their
  // header only.
  if (!isLarge(object)) GCAlloc::blockOf(object)->alloc->hasSpecialItems_ = true;
}

void* GC::allocBlock(uint32_t count, int type, bool zero) {
  uint64_t now = ticks();
  uint32_t committed = heap_->committedBlocks();
  // Heap growth since the previous call starts a collection, but only above the minimum heap size
  // and not too soon after the last sweep.
  if (!marking_ && !collecting_ && lastCommittedCheck_ > s_minHeapSize &&
      now - lastSweepTicks_ > kMinTicksSinceSweep && committed > lastCommittedCheck_) {
    if (s_incremental) startIncrementalMark();
    else collect();
  }
  void* block;
  if (s_incremental) {
    if (!collecting_) {
      if (marking_) {
        if (now - lastMarkTicks_ > sliceTicks_) incrementalMark(sliceMs_);
      } else if (numBlocks_ > s_minHeapSize && allocsSinceSweep_ >= numBlocks_ / 4 &&
                 now - lastSweepTicks_ > kMinTicksSinceSweep) {
        startIncrementalMark();
      }
    }
    block = heap_->alloc(count, false, zero);
    // When the heap cannot supply the block during marking, the mark is finished (which sweeps)
    // and the request is retried once.
    if (!block && marking_ && !collecting_) {
      finishIncrementalMark();
      block = heap_->alloc(count, false, zero);
    }
  } else {
    block = heap_->alloc(count, false, zero);
    if (!block && heap_->committedBlocks() >= s_minHeapSize && allocsSinceSweep_ >= numBlocks_ / 4) {
      collect();
      block = heap_->alloc(count, false, zero);
    }
  }
  if (!block) {
    // The heap grows by the request plus a quarter of the blocks in use, capped at 4096 for small
    // requests: count 1 with numBlocks_ 40000 gives 10001, cut to 4096.
    uint32_t grow = count + numBlocks_ / 4;
    if (count < 4096 && grow > 4096) grow = 4096;
    if (heap_->expandHeap(grow)) block = heap_->alloc(count, false, zero);
  }
  if (block) {
    uintptr_t start = reinterpret_cast<uintptr_t>(block);
    // The page map must cover the new blocks before their types are recorded; if it cannot grow,
    // the block is returned and null is reported.
    if (!ensurePageMap(start, start + uintptr_t(count) * kBlockSize)) {
      heap_->free(block);
      block = nullptr;
    } else {
      allocsSinceSweep_ += count;
      numBlocks_ += count;
      setPageType(block, count, type);
      static_cast<PageHeader*>(block)->gc = this;
    }
  }
  // Updated on every call, so the growth test above compares against the committed size seen at
  // the previous block request.
  lastCommittedCheck_ = heap_->committedBlocks();
  return block;
}

void GC::freeBlock(void* block, uint32_t count) {
  setPageType(block, count, 0);
  heap_->free(block);
  numBlocks_ -= count;
  // Clamped at zero; during a collection the count is left alone because the sweep resets it.
  if (!collecting_) allocsSinceSweep_ -= count < allocsSinceSweep_ ? count : allocsSinceSweep_;
}

// The map holds one byte for each 0x4000 bytes of [memStart_, memEnd_), and the start is aligned
// down to 0x4000 so byte boundaries line up with entries.
bool GC::ensurePageMap(uintptr_t start, uintptr_t end) {
  uintptr_t newStart, newEnd;
  if (memStart_ == memEnd_) {
    newStart = start & ~uintptr_t(0x3FFF);
    newEnd = end;
  } else {
    if (start >= memStart_ && end <= memEnd_) return true;
    newStart = start < memStart_ ? (start & ~uintptr_t(0x3FFF)) : memStart_;
    newEnd = end > memEnd_ ? end : memEnd_;
  }
  uint32_t neededBytes = uint32_t((newEnd - newStart + 0x3FFF) >> 14);
  // The map is kept in place only when the start does not move (old entries keep their offsets)
  // and the new size fits its blocks.
  if (pageMap_ && (newStart == memStart_ || memStart_ == memEnd_) && neededBytes <= pageMapBlocks_ * kBlockSize) {
    memStart_ = newStart;
    memEnd_ = newEnd;
    return true;
  }
  uint32_t blocks = (neededBytes + kBlockSize - 1) / kBlockSize;
  auto* map = static_cast<uint8_t*>(heap_->alloc(blocks, true, true));
  if (!map) return false;
  if (pageMap_) {
    if (memEnd_ != memStart_) {
      // Old entries shift by the number of bytes the start moved down: start moving from 0x100000
      // to 0xF8000 gives offset 2.
      uint32_t offset = uint32_t((memStart_ - newStart) >> 14);
      std::memcpy(map + offset, pageMap_, size_t((memEnd_ - memStart_ + 0x3FFF) >> 14));
    }
    heap_->free(pageMap_);
  }
  pageMap_ = map;
  pageMapBlocks_ = blocks;
  memStart_ = newStart;
  memEnd_ = newEnd;
  return true;
}

void GC::setPageType(const void* address, uint32_t count, int type) {
  uintptr_t off = (reinterpret_cast<uintptr_t>(address) - memStart_) >> kBlockShift;
  for (uint32_t i = 0; i < count; ++i, ++off) {
    // Only the first block of a large object gets type 3; the rest get 2, which findObjectStart
    // walks back over.
    int t = (type == 3 && i > 0) ? 2 : type;
    uint8_t& byte = pageMap_[off >> 2];
    uint32_t shift = (off & 3) * 2;
    byte = uint8_t((byte & ~(3u << shift)) | (uint32_t(t) << shift));
  }
}

// Mark-bit areas come first from the per-class free pool, linked through their first word (cleared
// before reuse), and otherwise are cut from the current bit page.
uint32_t* GC::getBits(uint32_t size, int sizeClass) {
  if (uint32_t* bits = bitPools_[sizeClass]) {
    bitPools_[sizeClass] = *reinterpret_cast<uint32_t**>(bits);
    bits[0] = 0;
    return bits;
  }
  if (!bitPage_ || uint32_t(bitPageEnd_ - bitPage_) < size) {
    // Give the rest of the page to a pool whose areas it can hold.
    if (bitPage_) {
      uint32_t rest = uint32_t(bitPageEnd_ - bitPage_);
      // The leftover is given to the first plain-family allocator that keeps its bits outside its
      // blocks and whose area fits, so it can be reused later.
      for (GCAlloc* a : allocs_[kPlainFamily]) {
        if (!a->bitsInBlock_ && a->bitsSize_ <= rest) {
          freeBits(reinterpret_cast<uint32_t*>(bitPage_), a->sizeClass_);
          break;
        }
      }
    }
    char* page = static_cast<char*>(heap_->alloc(1, true, true));
    if (!page) return nullptr;
    *reinterpret_cast<char**>(page) = bitPagesList_;
    bitPagesList_ = page;
    // The first pointer-sized word of each bit page links the page list freed by the destructor.
    bitPage_ = page + sizeof(void*);
    bitPageEnd_ = page + kBlockSize;
  }
  auto* bits = reinterpret_cast<uint32_t*>(bitPage_);
  bitPage_ += size;
  return bits;
}

void GC::freeBits(uint32_t* bits, int sizeClass) {
  // The area is sized by the plain-family allocator of that class and zeroed before its first word
  // becomes the pool link.
  std::memset(bits, 0, allocs_[kPlainFamily][sizeClass]->bitsSize_);
  *reinterpret_cast<uint32_t**>(bits) = bitPools_[sizeClass];
  bitPools_[sizeClass] = bits;
}

// ---------------------------------------------------------------------------
// Marking

bool GC::pushMark(const void* ptr, uint32_t size) {
  if (markStackCount_ == markStackCapacity_) {
    uint32_t newCapacity = markStackCapacity_ ? markStackCapacity_ * 2 : 512;
    // Capacity doubles up to markStackLimit_ (when set) or 1<<26 items; past that the push fails
    // and marks overflow.
    if ((markStackLimit_ && newCapacity > markStackLimit_) || newCapacity > (1u << 26)) {
      markStackOverflow_ = true;
      return false;
    }
    auto* grown = static_cast<MarkItem*>(mallocInstance()->alloc(newCapacity * sizeof(MarkItem)));
    if (!grown) {
      // The object keeps its queued bit; the drain finds it again.
      markStackOverflow_ = true;
      return false;
    }
    if (markStack_) {
      std::memcpy(grown, markStack_, markStackCount_ * sizeof(MarkItem));
      mallocInstance()->free(markStack_);
    }
    markStack_ = grown;
    markStackCapacity_ = newCapacity;
  }
  markStack_[markStackCount_++] = MarkItem{ptr, size};
  return true;
}

KVGC_NO_ASAN void GC::markRegion(const void* start, size_t size) {
  if (!start) return;
  // The region is itself an object when it comes from the mark stack; it becomes marked and loses
  // its queued bit.
  if (isObjectStart(start)) setBits(start, kMark, kQueued);
  bytesScanned_ += size;
  const uintptr_t* p = static_cast<const uintptr_t*>(start);
  const uintptr_t* end = p + size / sizeof(uintptr_t);
  const uintptr_t lo = memStart_, hi = memEnd_;
  const uintptr_t startBlock = reinterpret_cast<uintptr_t>(start) & ~uintptr_t(kBlockSize - 1);
  for (; p < end; ++p) {
    // Low three bits are masked, so tagged values still point at their object; words outside the
    // heap range are skipped.
    uintptr_t v = *p & ~uintptr_t(7);
    if (v < lo || v >= hi) continue;
    uintptr_t off = (v - lo) >> kBlockShift;
    int type = (pageMap_[off >> 2] >> ((off & 3) * 2)) & 3;
    if (type == 1) {
      GCBlock* b = reinterpret_cast<GCBlock*>(v & ~uintptr_t(kBlockSize - 1));
      char* item = reinterpret_cast<char*>(v);
      if (item < b->items) continue;
      GCAlloc* a = b->alloc;
      uint32_t index = a->itemIndex(b, item);
      // Interior pointers are ignored: only the exact start of an item is marked.
      if (b->items + index * a->itemSize_ != item) continue;
      uint32_t& word = b->bits[index >> 3];
      uint32_t shift = (index & 7) * 4;
      // Already marked or queued items are skipped, which also stops cycles.
      if (word & ((kMark | kQueued) << shift)) continue;
      if (a->containsPointers_) {
        // Items in the same block as the region being scanned are traced at once by recursion;
        // others get the queued bit and go on the stack, and if the push fails the queued bit lets
        // rescanQueued find them.
        if ((v & ~uintptr_t(kBlockSize - 1)) == startBlock) {
          markRegion(item, a->itemSize_);
        } else {
          word |= kQueued << shift;
          pushMark(item, a->itemSize_);
        }
      } else {
        word |= kMark << shift;
      }
    } else if (type == 3) {
      // A large object counts only when the word points just past its header.
      if ((v & (kBlockSize - 1)) != sizeof(GCLargeBlock)) continue;
      GCLargeBlock* h = reinterpret_cast<GCLargeBlock*>(v - sizeof(GCLargeBlock));
      if (h->flags & (kMark | kQueued)) continue;
      if (h->flags & kLargeContainsPointers) {
        h->flags |= kQueued;
        pushMark(h + 1, h->size);
      } else {
        h->flags |= kMark;
      }
    }
  }
}

// Repeats until the stack is empty with no overflow pending; after an overflow, rescanQueued
// clears the flag and lets the allocators process queued objects again.
void GC::drainMarkStack() {
  for (;;) {
    while (markStackCount_) {
      MarkItem m = markStack_[--markStackCount_];
      markRegion(m.ptr, m.size);
    }
    if (!markStackOverflow_) break;
    rescanQueued();
  }
}

void GC::rescanQueued() {
  markStackOverflow_ = false;
  for (auto& family : allocs_)
    for (GCAlloc* a : family) a->rescanQueued();
  largeAlloc_->rescanQueued();
}

void GC::markRoots() {
  platform::SpinLockGuard guard(rootsLock_);
  for (GCRoot* r = roots_; r; r = r->next_) markRegion(r->start_, r->size_);
}

KVGC_NO_ASAN void GC::markStackRange(const void* sp, void* self) {
  GC* gc = static_cast<GC*>(self);
  const char* high = static_cast<const char*>(platform::currentStackBounds().high);
  // Rounding down to 4 bytes lets the scan start at an aligned word below sp.
  const char* low = reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(sp) & ~uintptr_t(3));
  if (high > low) gc->markRegion(low, size_t(high - low));
}

void GC::markStack() {
  // Registers are spilled onto the stack first, so pointers held only in registers are scanned
  // too.
  platform::withSpilledRegisters(&GC::markStackRange, this);
  drainMarkStack();
}

void GC::clearMarks() {
  for (auto& family : allocs_)
    for (GCAlloc* a : family) a->clearMarks();
  largeAlloc_->clearMarks();
}

void GC::abandonIncrementalMark() {
  marking_ = false;
  markStackCount_ = 0;
  markStackDrained_ = false;
  markStackOverflow_ = false;
}

void GC::collect() {
  // No nesting: a running collection or ZCT reap makes this a no-op; the reap runs before marking
  // starts.
  if (collecting_ || zct_.reaping()) return;
  zct_.reap();
  // Any incremental mark in progress is dropped; clearMarks then discards its partial marks.
  if (marking_) abandonIncrementalMark();
  collecting_ = true;
  clearMarks();
  markStackCount_ = 0;
  markRoots();
  markStack();
  sweep(false);
  collecting_ = false;
  marking_ = false;
}

void GC::startIncrementalMark() {
  if (marking_ || collecting_) return;
  marking_ = true;
  markStackDrained_ = false;
  markStackCount_ = 0;
  clearMarks();
  markRoots();
  // The stack is queued now as well as rescanned at the end, so that what
  // only the stack holds is traced in slices rather than in the final pause.
  platform::withSpilledRegisters(&GC::markStackRange, this);
  incrementalMark(sliceMs_);
}

void GC::incrementalMark(uint32_t milliseconds) {
  if (!marking_) return;
  // With nothing left to trace and no overflow pending, the slice finishes the mark instead.
  if (markStackCount_ == 0 || markStackDrained_) {
    if (!markStackOverflow_) {
      finishIncrementalMark();
      return;
    }
  }
  uint64_t start = ticks();
  uint64_t deadline = start + uint64_t(milliseconds) * kTicksPerSecond / 1000;
  uint64_t now = start;
  for (;;) {
    if (markStackCount_ == 0) {
      if (!markStackOverflow_) {
        markStackDrained_ = true;
        break;
      }
      rescanQueued();
      continue;
    }
    // The clock is read once per batch of kMarkItemsPerClockCheck items, so a slice may run past
    // its deadline by up to one batch.
    for (uint32_t k = 0; k < kMarkItemsPerClockCheck && markStackCount_; ++k) {
      MarkItem m = markStack_[--markStackCount_];
      markRegion(m.ptr, m.size);
    }
    now = ticks();
    if (now >= deadline) break;
  }
  now = ticks();
  lastMarkTicks_ = now;
  ++markIncrements_;
  markTicks_ += now - start;
  if (now - start > longestSlice_) longestSlice_ = now - start;
}

void GC::finishIncrementalMark() {
  if (zct_.reaping() || !marking_) return;
  uint64_t start = ticks();
  markStackDrained_ = false;
  // Roots and the stack are scanned again, since they may have changed between slices.
  markRoots();
  markStack();
  collecting_ = true;
  sweep(false);
  collecting_ = false;
  marking_ = false;
  uint64_t now = ticks();
  markTicks_ += now - start;
  if (now - start > longestSlice_) longestSlice_ = now - start;
}

// ---------------------------------------------------------------------------
// Sweeping

void GC::finalize() {
  for (auto& family : allocs_)
    for (GCAlloc* a : family) a->finalize();
  largeAlloc_->finalize();
}

void GC::purgeWeakRefs() {
  // An entry is dropped when its GCWeakRef object is unmarked, and the key loses its kHasWeakRef
  // bit.
  for (uint32_t i = 0; i < weakRefs_.slotCount(); ++i) {
    const void* key = weakRefs_.keyAt(i);
    if (!GCHashtable::isLiveKey(key)) continue;
    const void* ref = weakRefs_.valueAt(i);
    if (!isMarked(ref)) {
      weakRefs_.remove(key);
      setBits(key, 0, kHasWeakRef);
    }
  }
}

void GC::sweep(bool force) {
  ++sweeps_;
  for (GCCallback* c = callbacks_; c; c = c->next_) c->presweep();
  finalize();
  // Marks pushed after marking ended are traced before the allocators sweep; a forced sweep skips
  // this.
  if (!force) drainMarkStack();
  purgeWeakRefs();
  for (auto& family : allocs_)
    for (GCAlloc* a : family) a->sweepAll(force);
  largeAlloc_->sweep();
  for (GCCallback* c = callbacks_; c; c = c->next_) c->postsweep();
  marking_ = false;
  allocsSinceSweep_ = 0;
  lastSweepTicks_ = ticks();
}

// ---------------------------------------------------------------------------
// Write barriers

void GC::writeBarrierMark(const void* container, const void* value) {
  (void)container;
  // Pointer-holding values are queued and pushed so their contents get traced; plain values only
  // need the mark bit.
  bool pointers = isLarge(value) ? (GCLargeAlloc::headerOf(value)->flags & kLargeContainsPointers) != 0
                                 : GCAlloc::blockOf(value)->alloc->containsPointers_;
  if (pointers) {
    setBits(value, kQueued, 0);
    pushMark(value, uint32_t(size(value)));
  } else {
    setBits(value, kMark, 0);
  }
}

void GC::writeBarrierTest(const void* container, const void* value) {
  const void* v = reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(value) & ~uintptr_t(7));
  // Masks tag bits and skips values of 7 or less; the barrier acts only when a marked container
  // gains an unmarked value, which tracing would otherwise miss.
  if (reinterpret_cast<uintptr_t>(v) > 7 && isObjectStart(container) && isMarked(container) && isUnmarked(v))
    writeBarrierMark(container, v);
}

void GC::writeBarrierFindTest(const void* address, const void* value) {
  const void* v = reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(value) & ~uintptr_t(7));
  if (reinterpret_cast<uintptr_t>(v) <= 7) return;
  // The container is found from the slot's address, which may be an interior pointer.
  const void* container = findObjectStart(address);
  if (container && isMarked(container) && isUnmarked(v)) writeBarrierMark(container, v);
}

void GC::writeBarrierRC(const void* container, const void* address, const void* value) {
  // The barrier check runs only while marking; the old value's count is dropped before the store,
  // and the new value's count is raised after.
  if (marking_ && container) writeBarrierTest(container, value);
  const void** slot = static_cast<const void**>(const_cast<void*>(address));
  RCObject::decrementRef(*slot);
  *slot = value;
  RCObject::incrementRef(value);
}

void GC::writeBarrierRC(const void* address, const void* value) {
  if (marking_) writeBarrierFindTest(address, value);
  const void** slot = static_cast<const void**>(const_cast<void*>(address));
  RCObject::decrementRef(*slot);
  *slot = value;
  RCObject::incrementRef(value);
}

// ---------------------------------------------------------------------------
// Weak references

GCWeakRef* GC::getWeakRef(const void* object) {
  // One weak reference per object: a second request returns the one in the table.
  if (hasWeakRef(object)) return static_cast<GCWeakRef*>(const_cast<void*>(weakRefs_.get(object)));
  auto* ref = static_cast<GCWeakRef*>(alloc(sizeof(GCWeakRef), kZero));
  if (!ref) return nullptr;
  ref->referent_ = const_cast<void*>(object);
  // If the table cannot hold the entry, the new reference is freed and null is returned.
  if (!weakRefs_.put(object, ref)) {
    free(ref);
    return nullptr;
  }
  setBits(object, kHasWeakRef, 0);
  if (!isLarge(object)) GCAlloc::blockOf(object)->alloc->hasSpecialItems_ = true;
  return ref;
}

void GC::clearWeakRef(const void* object) {
  auto* ref = static_cast<GCWeakRef*>(const_cast<void*>(weakRefs_.remove(object)));
  if (ref) ref->referent_ = nullptr;
  setBits(object, 0, kHasWeakRef);
}

GCWeakRef* GCObject::getWeakRef() const { return GC::getGC(this)->getWeakRef(this); }

// ---------------------------------------------------------------------------
// Object allocation operators

void* GCObject::operator new(size_t size, GC* gc, size_t extra) noexcept {
  // Rejects a size + extra sum that wraps around.
  if (size + extra < size) return nullptr;
  return gc->alloc(size + extra, kZero | kContainsPointers);
}
void GCObject::operator delete(void* p, GC* gc, size_t) noexcept { gc->free(p); }
void GCObject::operator delete(void* p) noexcept {
  if (p) GC::getGC(p)->free(p);
}

void* GCFinalizedObject::operator new(size_t size, GC* gc, size_t extra) noexcept {
  if (size + extra < size) return nullptr;
  return gc->alloc(size + extra, kZero | kContainsPointers | kFinalize);
}
void GCFinalizedObject::operator delete(void* p, GC* gc, size_t) noexcept { gc->free(p); }
void GCFinalizedObject::operator delete(void* p) noexcept {
  if (p) GC::getGC(p)->free(p);
}

// ---------------------------------------------------------------------------
// Roots and callbacks

namespace {
// The allocation of the size-class malloc that holds `p`: [p, end).
size_t rangeOfOwnAllocation(const void* p) {
  // Outside the size-class heap the result is 0, and the GCRoot constructor then falls back to
  // sizeof(GCRoot).
  SizeClassMalloc* m = SizeClassMalloc::instance();
  if (!m || !m->heap()->contains(p)) return 0;
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  if (a & (kBlockSize - 1)) {
    SizeClassBlock* b = SizeClassAllocator::blockOf(p);
    uintptr_t items = reinterpret_cast<uintptr_t>(b) + SizeClassAllocator::kHeaderSize;
    uintptr_t index = (a - items) / b->size;
    // A root inside a small allocation covers from this to the end of its item: item size 64 and a
    // root 16 bytes in give 48 bytes.
    return size_t(items + (index + 1) * b->size - a);
  }
  // A block-aligned address is taken as a whole-block allocation whose length comes from the heap.
  return size_t(m->heap()->size(p)) * kBlockSize;
}
} // namespace

GCRoot::GCRoot(GC* gc) : gc_(gc), start_(this), size_(rangeOfOwnAllocation(this)) {
  if (size_ == 0) size_ = sizeof(GCRoot);
  // New roots go at the head of the list under the lock that markRoots also takes.
  platform::SpinLockGuard guard(gc_->rootsLock_);
  next_ = gc_->roots_;
  if (next_) next_->prev_ = this;
  gc_->roots_ = this;
}

GCRoot::GCRoot(GC* gc, const void* start, size_t size) : gc_(gc), start_(start), size_(size) {
  platform::SpinLockGuard guard(gc_->rootsLock_);
  next_ = gc_->roots_;
  if (next_) next_->prev_ = this;
  gc_->roots_ = this;
}

GCRoot* GCRoot::GCRootForRange(GC* gc, const void* start, size_t size) { return new GCRoot(gc, start, size); }

GCRoot::~GCRoot() { detach(); }

// Updates take the lock so markRoots never scans a half-changed range; a detached root updates
// without it.
void GCRoot::set(const void* start, size_t size) {
  if (!gc_) {
    start_ = start;
    size_ = size;
    return;
  }
  platform::SpinLockGuard guard(gc_->rootsLock_);
  start_ = start;
  size_ = size;
}

void GCRoot::detach() {
  // Clearing gc_ makes repeated detaches and the later destructor no-ops, which the GC destructor
  // relies on when it detaches every root still listed.
  if (!gc_) return;
  {
    platform::SpinLockGuard guard(gc_->rootsLock_);
    if (prev_) prev_->next_ = next_;
    else gc_->roots_ = next_;
    if (next_) next_->prev_ = prev_;
  }
  next_ = prev_ = nullptr;
  gc_ = nullptr;
  start_ = nullptr;
  size_ = 0;
}

// Unlike roots, callbacks are linked without taking a lock.
GCCallback::GCCallback(GC* gc) : gc_(gc) {
  next_ = gc_->callbacks_;
  if (next_) next_->prev_ = this;
  gc_->callbacks_ = this;
}

GCCallback::~GCCallback() { unlink(); }

void GCCallback::unlink() {
  if (!gc_) return;
  if (prev_) prev_->next_ = next_;
  else if (gc_->callbacks_ == this) gc_->callbacks_ = next_;
  if (next_) next_->prev_ = prev_;
  next_ = prev_ = nullptr;
  gc_ = nullptr;
}

} // namespace KVgc
