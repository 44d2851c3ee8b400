// Equal-size item allocators over the page heap, and the size-class malloc
// behind the program's global operator new and operator delete.
#pragma once
#include <cstddef>
#include <cstdint>

#include "kvgc/PageHeap.h"

namespace KVgc {

class SizeClassAllocator;

// Header of a 4 KB block of a SizeClassAllocator; the items follow it. The
// header of any item is found by clearing the low 12 bits of its address.
struct SizeClassBlock {
  void* firstFree;        // freed items, linked through their first word
  char* nextItem;         // next never-used item; null once filled to the end
  SizeClassBlock* next;   // all blocks of the allocator
  SizeClassBlock* prev;
  uint16_t numAlloc;      // items in use
  uint16_t size;          // item size
  SizeClassBlock* prevFree;  // blocks that have free items
  SizeClassBlock* nextFree;
  SizeClassAllocator* allocator;
};
static_assert(sizeof(SizeClassBlock) == 32, "the items start 32 bytes into a block");

class SizeClassAllocator {
public:
  static constexpr uint32_t kHeaderSize = sizeof(SizeClassBlock);

  SizeClassAllocator(uint32_t itemSize, PageHeap* heap);
  ~SizeClassAllocator();  // frees all blocks
  SizeClassAllocator(const SizeClassAllocator&) = delete;
  SizeClassAllocator& operator=(const SizeClassAllocator&) = delete;

  // An item, or null when no block can be had. alloc and free take the
  // allocator's lock; the Unlocked forms are for a single-threaded owner.
  void* alloc();
  void free(void* item);
  void* allocUnlocked();
  void freeUnlocked(void* item);
  // Returns every block to the page heap (all items become invalid).
  void freeAllBlocks();
  // Returns one empty block (already off both lists) to the page heap.
  void freeBlock(SizeClassBlock* block);

  static SizeClassBlock* blockOf(const void* item) {
    return reinterpret_cast<SizeClassBlock*>(reinterpret_cast<uintptr_t>(item) & ~uintptr_t(kBlockSize - 1));
  }

  uint32_t itemSize() const { return itemSize_; }
  uint32_t itemsPerBlock() const { return itemsPerBlock_; }
  uint32_t maxAlloc() const { return maxAlloc_; }
  // Items in use times the item size, over all blocks.
  size_t allocatedBytes();

private:
  bool createChunk();
  void unlinkFree(SizeClassBlock* b);

  PageHeap* heap_;
  uint32_t itemsPerBlock_;
  uint32_t itemSize_;
  SizeClassBlock* firstBlock_ = nullptr;
  SizeClassBlock* lastBlock_ = nullptr;
  SizeClassBlock* firstFree_ = nullptr;
  uint32_t maxAlloc_ = 0;
  platform::SpinLock lock_;
};

// Returns an item to its block without taking the allocator's lock.
struct SizeClassItem {
  static void release(void* item) {
    if (item) SizeClassAllocator::blockOf(item)->allocator->freeUnlocked(item);
  }
};

class SizeClassMalloc {
public:
  static constexpr int kNumSizeClasses = 41;
  static constexpr uint32_t kLargestItem = 2032;
  static const uint16_t kSizeClasses[kNumSizeClasses];

  // The process-wide instance, made on first use (the page heap with it) so
  // that the global allocation operators work during static initialisation.
  static SizeClassMalloc* createInstance();
  // Destroys the process-wide instance, but only once nothing allocated from
  // it is still in use (else it stays for the rest of the process).
  static void destroyInstance();
  static SizeClassMalloc* instance() { return s_instance; }

  explicit SizeClassMalloc(PageHeap* heap);
  ~SizeClassMalloc();
  SizeClassMalloc(const SizeClassMalloc&) = delete;
  SizeClassMalloc& operator=(const SizeClassMalloc&) = delete;

  // At least `size` bytes, not zeroed; null for sizes of 2^32 - 3 and above or
  // when memory runs out. Up to 2032 bytes from a size class, else whole blocks.
  void* alloc(size_t size);
  // Null is ignored.
  void free(void* p);
  // The allocator for a size already rounded up to a multiple of 4 (<= 2032).
  SizeClassAllocator* findAllocator(size_t size) const { return allocators_[allocatorIndex(size)]; }
  static int allocatorIndex(size_t size);
  // Bytes in use in the size classes.
  size_t allocatedBytes();
  PageHeap* heap() const { return heap_; }

private:
  PageHeap* heap_;
  SizeClassAllocator* allocators_[kNumSizeClasses];

  static SizeClassMalloc* s_instance;
};

} // namespace KVgc
