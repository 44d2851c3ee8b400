// Size-class and large-object allocators of the collector (private).
#pragma once
#include "kvgc/GC.h"

namespace KVgc {

class GCAlloc : public GCAllocBase {
public:
  GCAlloc(GC* gc, uint32_t itemSize, int sizeClass, bool containsPointers, bool isRC);
  ~GCAlloc() override;

  void* alloc(uint32_t flags);
  void free(void* item);
  // Sweeps one block; true when the block was freed or kept where it is.
  bool sweepBlock(GCBlock* b);
  void finalize();
  void clearMarks();
  void sweepAll(bool force);
  void rescanQueued();
  size_t bytesInUse() const;

  uint32_t itemIndex(const GCBlock* b, const void* item) const {
    return uint32_t(static_cast<const char*>(item) - b->items) * multiple_ >> shift_;
  }
  static GCBlock* blockOf(const void* item) {
    return reinterpret_cast<GCBlock*>(reinterpret_cast<uintptr_t>(item) & ~uintptr_t(kBlockSize - 1));
  }

  GC* gc_;
  GCBlock* firstBlock_ = nullptr;
  GCBlock* lastBlock_ = nullptr;
  GCBlock* firstFree_ = nullptr;
  uint32_t itemsPerBlock_;
  uint32_t itemSize_;
  uint32_t bitsSize_;
  int sizeClass_;
  bool bitsInBlock_;
  uint32_t capacity_ = 0;
  uint32_t numBlocks_ = 0;
  uint16_t multiple_;
  uint16_t shift_;
  bool containsPointers_;
  bool isRC_;
  // Some item was made finalisable or weakly referenced: the finalise pass
  // has work in this allocator.
  bool hasSpecialItems_ = false;

private:
  bool createBlock();
  void unlinkFree(GCBlock* b);
  void pushFreeHead(GCBlock* b);
  void freeWholeBlock(GCBlock* b);
  void freeItemToBlock(GCBlock* b, void* item, uint32_t index);
};

class GCLargeAlloc : public GCAllocBase {
public:
  explicit GCLargeAlloc(GC* gc) : gc_(gc) {}
  ~GCLargeAlloc() override;

  void* alloc(size_t size, uint32_t flags);
  void free(void* object);
  void finalize();
  void clearMarks();
  void sweep();
  void rescanQueued();
  size_t bytesInUse() const;

  static GCLargeBlock* headerOf(const void* object) {
    return reinterpret_cast<GCLargeBlock*>(const_cast<char*>(static_cast<const char*>(object)) - sizeof(GCLargeBlock));
  }

  GC* gc_;
  GCLargeBlock* first_ = nullptr;
};

} // namespace KVgc
