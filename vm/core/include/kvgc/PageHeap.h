// The process-wide page heap: address space reserved in large regions,
// committed in runs of 4 KB blocks, handed out as runs of whole blocks, with
// size-sorted free lists, merging of neighbours and delayed decommit of
// memory that lies unused. The collector and the size-class malloc sit on it;
// its raw page operations serve the compiler's code memory.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/thread.h"

namespace KVgc {

constexpr uint32_t kBlockSize = 4096;
constexpr uint32_t kBlockShift = 12;

// One record per 4 KB block of every region. Only the first record of a run
// carries its size and free-list links; the others are all zero.
struct HeapBlock {
  char* baseAddr;
  int32_t size;          // blocks in the run starting here; 0 inside a run
  int32_t sizePrevious;  // blocks in the run that ends just before this one
  HeapBlock* prev;       // free-list links, both null while handed out
  HeapBlock* next;
  bool committed;
  bool dirty;            // handed out before: may hold old data

  bool onFreeList() const { return prev != nullptr; }
};

struct HeapRegion {
  HeapRegion* prev;
  char* baseAddr;
  char* reserveTop;
  char* commitTop;
  uint32_t blockId;
};

class PageHeap {
public:
  static constexpr int kNumFreeLists = 30;
  static constexpr uint32_t kMinHeapIncrement = 32;
  static constexpr uint32_t kDefaultReserve = 4096;
  static constexpr uint32_t kInitialHeapSize = 128;
  static constexpr uint32_t kMinDecommit = 32;
  static constexpr uint32_t kMinCommitChunk = 32;

  // The process-wide heap. createInstance() makes it when there is none and
  // returns it; the global allocation operators also make it on first use.
  static PageHeap* createInstance();
  // Destroys the process-wide heap, releasing all its memory, once nothing
  // is handed out from it any more; otherwise it stays for the process.
  static void destroyInstance();
  static PageHeap* instance() { return s_instance; }

  PageHeap();
  ~PageHeap();
  PageHeap(const PageHeap&) = delete;
  PageHeap& operator=(const PageHeap&) = delete;

  // A run of `count` blocks, 4096-aligned, or null. `expand` lets the heap
  // grow when no free run fits; `zero` asks for zeroed memory.
  void* alloc(uint32_t count, bool expand = true, bool zero = true);
  // Returns the run that starts at `address`; addresses outside every region
  // are ignored.
  void free(void* address);
  // Length in blocks of the run that starts at `address` (0 when unknown).
  uint32_t size(const void* address);
  // Grows the heap by at least `count` blocks; a failure leaves it unchanged.
  bool expandHeap(uint32_t count);
  // Gives committed free memory back to the system once more than a quarter
  // of committed memory has lain free for a second. Call periodically.
  void decommit();

  // Raw page operations for code memory. A size of 0 means one system page.
  void* commitPages(void* address, size_t size);
  void* decommitPages(void* address, size_t size);
  bool protectPages(void* address, size_t size, bool executeOnly);
  bool setGuardPage(void* address);
  static size_t systemPageSize();

  // Accounting.
  uint32_t committedBlocks() const { return blocksLen_ - numDecommitted_; }
  uint32_t decommittedBlocks() const { return numDecommitted_; }
  uint32_t allocatedBlocks() const { return numAlloc_; }
  uint32_t freeBlocks() const { return committedBlocks() - numAlloc_; }
  uint32_t tableLength() const { return blocksLen_; }
  size_t codeCommittedBytes() const { return codeCommittedBytes_; }
  // Whether `address` lies in memory the heap has reserved.
  bool contains(const void* address) const;

  // Free-list index of a run of n blocks.
  static int freeListIndex(uint32_t n) {
    if (n <= 16) return int(n) - 1;
    if (n < 128) return int((n - 16) / 8 + 15);
    return 29;
  }

  // Test hooks: the decommit delay in counter ticks, and a fault injector
  // that makes the next `n` commits of a run chosen from decommitted space fail.
  void setDecommitDelay(uint64_t ticks) { decommitDelay_ = ticks; }
  void failNextRunCommits(int n) { failRunCommits_ = n; }
  // Checks the block table and free lists; returns false on any inconsistency.
  bool verify();

private:
  HeapBlock* allocBlock(uint32_t count, bool& zero);
  HeapBlock* addrToBlock(const void* address) const;
  void addToFreeList(HeapBlock* b);
  static void removeFromList(HeapBlock* b);
  void splitTail(HeapBlock* b, uint32_t keep);
  bool commitRange(char* address, uint32_t blocks);
  bool decommitRange(char* address, uint32_t blocks);
  bool expandHeapLocked(uint32_t count);
  void freeLocked(HeapBlock* b);

  HeapRegion* lastRegion_ = nullptr;
  HeapBlock* blocks_ = nullptr;
  uint32_t blocksLen_ = 0;
  uint32_t numDecommitted_ = 0;
  HeapBlock freelists_[kNumFreeLists];
  uint32_t numAlloc_ = 0;
  uint64_t decommitTimer_ = 0;
  uint64_t decommitDelay_ = 0;
  platform::SpinLock lock_;
  size_t codeCommittedBytes_ = 0;
  bool guardPagesSupported_ = true;
  int failRunCommits_ = 0;

  static PageHeap* s_instance;
};

} // namespace KVgc
