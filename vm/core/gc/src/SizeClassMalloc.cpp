/*
 * Serves small requests from one allocator per size class, each carving single PageHeap blocks
 * into equal items after a kHeaderSize header; larger requests become whole-block PageHeap runs.
 * free tells the two apart by alignment, since item addresses always lie past the header and so
 * never on a block boundary. Each allocator keeps all its blocks on one list and those with free
 * room on a second, reuses freed items through a link word stored in the item, and serialises with
 * its own spin lock. The singleton and its allocators are built with malloc and placement new,
 * keeping them off the global operators they back.
 */
#include "kvgc/SizeClassMalloc.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "Poison.h"

namespace KVgc {

// ---------------------------------------------------------------------------
// SizeClassAllocator

SizeClassAllocator::SizeClassAllocator(uint32_t itemSize, PageHeap* heap)
    : heap_(heap),
      itemsPerBlock_((kBlockSize - kHeaderSize) / itemSize),
      itemSize_(itemSize) {}

SizeClassAllocator::~SizeClassAllocator() { freeAllBlocks(); }

bool SizeClassAllocator::createChunk() {
  // One block with no zeroing; only the header is cleared. Items are handed out from nextItem
  // upward until freed ones can be reused.
  auto* b = static_cast<SizeClassBlock*>(heap_->alloc(1, true, false));
  if (!b) return false;
  std::memset(b, 0, sizeof *b);
  b->size = uint16_t(itemSize_);
  b->allocator = this;
  b->nextItem = reinterpret_cast<char*>(b) + kHeaderSize;
  // Items are only addressable while in use. Sizes that are not a multiple of
  // the sanitizer's 8-byte granule share granules between items: skip those.
  if (itemSize_ % 8 == 0) poison(b->nextItem, kBlockSize - kHeaderSize);
  // The new block goes on the end of the all-blocks list and the head of the blocks-with-room
  // list, so the next allocation uses it.
  b->prev = lastBlock_;
  if (lastBlock_) lastBlock_->next = b;
  else firstBlock_ = b;
  lastBlock_ = b;
  b->nextFree = firstFree_;
  if (firstFree_) firstFree_->prevFree = b;
  firstFree_ = b;
  maxAlloc_ += itemsPerBlock_;
  return true;
}

void SizeClassAllocator::unlinkFree(SizeClassBlock* b) {
  if (b->prevFree) b->prevFree->nextFree = b->nextFree;
  else if (firstFree_ == b) firstFree_ = b->nextFree;
  if (b->nextFree) b->nextFree->prevFree = b->prevFree;
  b->prevFree = b->nextFree = nullptr;
}

void* SizeClassAllocator::allocUnlocked() {
  if (!firstFree_ && !createChunk()) return nullptr;
  SizeClassBlock* b = firstFree_;
  ++b->numAlloc;
  void* item;
  // Freed items are reused before untouched space. The link is read only after unpoisoning the
  // item.
  if (b->firstFree) {
    item = b->firstFree;
    unpoison(item, itemSize_);
    b->firstFree = *static_cast<void**>(item);
  } else {
    item = b->nextItem;
    unpoison(item, itemSize_);
    b->nextItem += itemSize_;
  }
  // A full block leaves the list of blocks with room. A failed eager createChunk here is ignored;
  // the next call retries it.
  if (b->numAlloc == itemsPerBlock_) {
    b->nextItem = nullptr;
    unlinkFree(b);
    // Have the next block ready so that the next allocation does not wait.
    if (!firstFree_) createChunk();
  }
  return item;
}

void* SizeClassAllocator::alloc() {
  platform::SpinLockGuard guard(lock_);
  return allocUnlocked();
}

void SizeClassAllocator::freeUnlocked(void* item) {
  SizeClassBlock* b = blockOf(item);
  // A plain store: freeing an item twice writes into poisoned memory, which
  // the sanitizer reports.
  *static_cast<void**>(item) = b->firstFree;
  if (itemSize_ % 8 == 0) poison(item, itemSize_);
  b->firstFree = item;
  // The count is checked before the decrement: a block that was full gets room again and rejoins
  // the list of blocks with room at its head.
  if (b->numAlloc == itemsPerBlock_) {
    b->prevFree = nullptr;
    b->nextFree = firstFree_;
    if (firstFree_) firstFree_->prevFree = b;
    firstFree_ = b;
  }
  // An empty block leaves both lists and goes back to PageHeap, so freeing the last item returns
  // its memory.
  if (--b->numAlloc == 0) {
    unlinkFree(b);
    if (b->prev) b->prev->next = b->next;
    else firstBlock_ = b->next;
    if (b->next) b->next->prev = b->prev;
    else lastBlock_ = b->prev;
    freeBlock(b);
  }
}

void SizeClassAllocator::free(void* item) {
  platform::SpinLockGuard guard(lock_);
  freeUnlocked(item);
}

void SizeClassAllocator::freeBlock(SizeClassBlock* b) {
  maxAlloc_ -= itemsPerBlock_;
  heap_->free(b);
}

void SizeClassAllocator::freeAllBlocks() {
  SizeClassBlock* b = firstBlock_;
  while (b) {
    SizeClassBlock* next = b->next;
    freeBlock(b);
    b = next;
  }
  firstBlock_ = lastBlock_ = firstFree_ = nullptr;
  maxAlloc_ = 0;
}

size_t SizeClassAllocator::allocatedBytes() {
  platform::SpinLockGuard guard(lock_);
  size_t total = 0;
  for (SizeClassBlock* b = firstBlock_; b; b = b->next) total += size_t(b->numAlloc) * itemSize_;
  return total;
}

// ---------------------------------------------------------------------------
// SizeClassMalloc

const uint16_t SizeClassMalloc::kSizeClasses[kNumSizeClasses] = {
    4,   8,   16,  24,  32,  40,  48,  56,  64,  72,  80,  88,  96,  104,
    112, 120, 128, 144, 160, 176, 184, 192, 200, 208, 224, 232, 248, 264,
    288, 312, 336, 368, 400, 448, 504, 576, 672, 808, 1016, 1352, 2032};

namespace {
// Allocator numbers for sizes above 128, indexed by 4064 / size.
const uint8_t kLargeSizeIndex[32] = {40, 40, 40, 39, 38, 37, 36, 35, 34, 33, 32,
                                     31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21,
                                     20, 19, 19, 18, 18, 18, 17, 17, 17, 16};
platform::SpinLock g_mallocInstanceLock;
} // namespace

SizeClassMalloc* SizeClassMalloc::s_instance = nullptr;

SizeClassMalloc* SizeClassMalloc::createInstance() {
  // The first read is unlocked. Later calls return at once, and the lock only settles a race
  // between first creators.
  if (SizeClassMalloc* m = s_instance) return m;
  platform::SpinLockGuard guard(g_mallocInstanceLock);
  if (!s_instance) {
    PageHeap* heap = PageHeap::createInstance();
    if (!heap) return nullptr;
    void* mem = std::malloc(sizeof(SizeClassMalloc));
    if (!mem) return nullptr;
    s_instance = new (mem) SizeClassMalloc(heap);
  }
  return s_instance;
}

void SizeClassMalloc::destroyInstance() {
  platform::SpinLockGuard guard(g_mallocInstanceLock);
  // allocatedBytes counts class items only, not whole-block allocations, so only items keep the
  // instance alive here.
  if (s_instance && s_instance->allocatedBytes() == 0) {
    s_instance->~SizeClassMalloc();
    std::free(s_instance);
    s_instance = nullptr;
  }
}

SizeClassMalloc::SizeClassMalloc(PageHeap* heap) : heap_(heap) {
  for (int i = 0; i < kNumSizeClasses; ++i) {
    void* mem = std::malloc(sizeof(SizeClassAllocator));
    allocators_[i] = mem ? new (mem) SizeClassAllocator(kSizeClasses[i], heap) : nullptr;
  }
}

SizeClassMalloc::~SizeClassMalloc() {
  for (SizeClassAllocator*& a : allocators_) {
    if (a) {
      a->~SizeClassAllocator();
      std::free(a);
      a = nullptr;
    }
  }
}

int SizeClassMalloc::allocatorIndex(size_t size) {
  // Up to 128 bytes every class is a multiple of 8 at index size / 8, with 4 bytes at index 0.
  // Example: 20 gives (20 + 7) / 8 = 3, the 24-byte class. Larger sizes are rounded to 8 and
  // looked up in the table by 4064 / size.
  if (size <= 4) return 0;
  if (size <= 128) return int((size + 7) / 8);
  size = (size + 7) & ~size_t(7);
  return kLargeSizeIndex[4064 / size];
}

void* SizeClassMalloc::alloc(size_t size) {
  // The cap keeps the rounding to 4 from wrapping. Sizes past kLargestItem take the whole number
  // of blocks that covers them, rounding up.
  if (size >= 0xFFFFFFFDu) return nullptr;
  size = (size + 3) & ~size_t(3);
  if (size <= kLargestItem) return allocators_[allocatorIndex(size)]->alloc();
  uint32_t blocks = uint32_t(size >> kBlockShift) + ((size & (kBlockSize - 1)) ? 1 : 0);
  return heap_->alloc(blocks, true, false);
}

void SizeClassMalloc::free(void* p) {
  if (!p) return;
  if (reinterpret_cast<uintptr_t>(p) & (kBlockSize - 1)) {
    SizeClassAllocator::blockOf(p)->allocator->free(p);
  } else {
    heap_->free(p);
  }
}

// Sums items in use per class.
size_t SizeClassMalloc::allocatedBytes() {
  size_t total = 0;
  for (SizeClassAllocator* a : allocators_)
    if (a) total += a->allocatedBytes();
  return total;
}

} // namespace KVgc
