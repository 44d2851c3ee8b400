/*
 * Hands out memory in whole blocks of kBlockSize bytes, reserved from the system in regions and
 * described by one table of HeapBlock records, one per block plus a size-0 sentinel record closing
 * each run of table entries. Free runs sit on size-indexed doubly linked lists with sentinel
 * heads. allocBlock takes a run from them, splitting with splitTail and committing uncommitted
 * runs on demand, and expandHeapLocked adds committed memory when nothing fits. freeLocked merges
 * a freed run with committed free neighbours, and decommit returns surplus free runs to the system
 * after a delay, merging uncommitted neighbours. Each head record's sizePrevious gives the size of
 * the run before it, so neighbours can be found in both directions; lock_ guards all of this, and
 * the singleton has its own lock.
 */
#include "kvgc/PageHeap.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "Poison.h"
#include "platform/clock.h"
#include "platform/vmem.h"

namespace KVgc {

// Set only by createInstance and cleared only by destroyInstance, both under g_instanceLock.
PageHeap* PageHeap::s_instance = nullptr;

namespace {
platform::SpinLock g_instanceLock;
}

// malloc and placement new keep construction off the replaced global operator new, which leads
// back here through SizeClassMalloc::createInstance.
PageHeap* PageHeap::createInstance() {
  platform::SpinLockGuard guard(g_instanceLock);
  if (!s_instance) {
    void* mem = std::malloc(sizeof(PageHeap));
    if (!mem) return nullptr;
    s_instance = new (mem) PageHeap();
  }
  return s_instance;
}

void PageHeap::destroyInstance() {
  platform::SpinLockGuard guard(g_instanceLock);
  // Memory still handed out (the global operators' blocks among it) keeps
  // the heap alive: releasing it would pull the memory from under its users.
  if (s_instance && s_instance->allocatedBlocks() == 0) {
    s_instance->~PageHeap();
    std::free(s_instance);
    s_instance = nullptr;
  }
}

PageHeap::PageHeap() {
  // Each list head is a sentinel linked to itself, so an empty list has head->next == head and
  // insertion and removal need no null checks.
  for (HeapBlock& f : freelists_) {
    std::memset(&f, 0, sizeof f);
    f.prev = f.next = &f;
    f.committed = f.dirty = true;
  }
  systemPageSize();
  // decommit() waits this many performance-counter ticks between first seeing surplus free blocks
  // and acting on them.
  decommitDelay_ = platform::performanceFrequency();
  // expandHeapLocked expects lock_ held; this first expansion creates the first region and the
  // block table.
  platform::SpinLockGuard guard(lock_);
  expandHeapLocked(kInitialHeapSize);
}

PageHeap::~PageHeap() {
  // Regions are released newest first, each as its whole reservation. They are unpoisoned first so
  // the sanitizer keeps no stale poison over addresses the system may map again.
  HeapRegion* r = lastRegion_;
  while (r) {
    HeapRegion* prev = r->prev;
    unpoison(r->baseAddr, size_t(r->reserveTop - r->baseAddr));
    platform::releaseMemory(r->baseAddr, size_t(r->reserveTop - r->baseAddr));
    std::free(r);
    r = prev;
  }
  std::free(blocks_);
}

size_t PageHeap::systemPageSize() { return platform::systemPageSize(); }

bool PageHeap::contains(const void* address) const {
  for (HeapRegion* r = lastRegion_; r; r = r->prev)
    if (address >= r->baseAddr && address < r->reserveTop) return true;
  return false;
}

// blockId is the table index of the region's first block, so the record is blockId plus the block
// offset. Example: blockId 10 and an address 3 blocks and 5 bytes into the region gives index 13.
// Interior blocks of a run map to empty records, so callers compare baseAddr. Reserved space
// beyond the table gives null.
HeapBlock* PageHeap::addrToBlock(const void* address) const {
  for (HeapRegion* r = lastRegion_; r; r = r->prev) {
    if (address >= r->baseAddr && address < r->reserveTop) {
      uint32_t index = r->blockId + uint32_t((static_cast<const char*>(address) - r->baseAddr) >> kBlockShift);
      return index < blocksLen_ ? &blocks_[index] : nullptr;
    }
  }
  return nullptr;
}

// b must currently be on a list; its links are nulled afterwards.
void PageHeap::removeFromList(HeapBlock* b) {
  b->prev->next = b->next;
  b->next->prev = b->prev;
  b->prev = b->next = nullptr;
}

void PageHeap::addToFreeList(HeapBlock* b) {
  HeapBlock* list = &freelists_[freeListIndex(uint32_t(b->size))];
  HeapBlock* before = list;  // insert before this entry (the sentinel: at the tail)
  // Runs of 16 or more blocks are inserted before the first entry at least as large, which keeps
  // those entries in ascending size order. allocBlock's first fit among them is then also the
  // smallest fit. Smaller runs are appended at the tail.
  if (b->size >= 16) {
    for (HeapBlock* p = list->next; p != list; p = p->next) {
      if (p->size >= b->size) {
        before = p;
        break;
      }
    }
  }
  b->next = before;
  b->prev = before->prev;
  before->prev->next = b;
  before->prev = b;
}

// Splits a run (not on any list) after `keep` blocks; the tail goes on its free list.
void PageHeap::splitTail(HeapBlock* b, uint32_t keep) {
  int32_t total = b->size;
  // Example: a 10-block run split with keep 3 gives a tail record at b+3 with size 7 and
  // sizePrevious 3. The record at b+10 gets sizePrevious 7, and b becomes size 3. The tail
  // inherits the commit and dirty state.
  HeapBlock* tail = b + keep;
  tail->baseAddr = b->baseAddr + size_t(keep) * kBlockSize;
  tail->size = total - int32_t(keep);
  tail->sizePrevious = int32_t(keep);
  tail->committed = b->committed;
  tail->dirty = b->dirty;
  (b + total)->sizePrevious = tail->size;
  b->size = int32_t(keep);
  addToFreeList(tail);
}

bool PageHeap::commitRange(char* address, uint32_t blocks) {
  // While failRunCommits_ is positive, each call uses one up and reports failure without
  // committing anything.
  if (failRunCommits_ > 0) {
    --failRunCommits_;
    return false;
  }
  return platform::commitMemory(address, size_t(blocks) * kBlockSize);
}

bool PageHeap::decommitRange(char* address, uint32_t blocks) {
  return platform::decommitMemory(address, size_t(blocks) * kBlockSize);
}

// Scans the lists from freeListIndex(count) upward and returns the first committed run big enough.
// While scanning, it remembers the first uncommitted run that, joined with the free runs around
// it, exceeds count. zero goes in as the caller's request and stays true only if the run was
// dirty, so never-used committed memory is not cleared again.
HeapBlock* PageHeap::allocBlock(uint32_t count, bool& zero) {
  HeapBlock* candidate = nullptr;
  for (int i = freeListIndex(count); i < kNumFreeLists; ++i) {
    HeapBlock* list = &freelists_[i];
    for (HeapBlock* b = list->next; b != list; b = b->next) {
      if (b->size >= int32_t(count) && b->committed) {
        removeFromList(b);
        if (b->size > int32_t(count)) splitTail(b, count);
        zero = zero && b->dirty;
        return b;
      }
      if (!b->committed && !candidate) {
        // Could this run, with its free neighbours, make up the request?
        HeapBlock* start = b;
        int64_t total = b->size;
        // Walk back through free neighbours by sizePrevious, then forward by size. Sentinels have
        // size 0, so neither walk crosses an expansion boundary. start ends at the leftmost run of
        // the group.
        while (total <= count && start->sizePrevious > 0) {
          HeapBlock* before = start - start->sizePrevious;
          if (!before->onFreeList() || before->size <= 0) break;
          total += before->size;
          start = before;
        }
        HeapBlock* after = b + b->size;
        while (total <= count && after->onFreeList() && after->size > 0) {
          total += after->size;
          after += after->size;
        }
        if (total > count) candidate = start;
      }
    }
  }
  if (!candidate) return nullptr;

  HeapBlock* b = candidate;
  removeFromList(b);
  // The candidate alone is larger than needed. Only a chunk of at least kMinCommitChunk blocks,
  // capped at the run size, is committed; the rest is split back off with its old commit state. If
  // start was a committed neighbour, nothing is committed.
  if (b->size > int32_t(count)) {
    uint32_t chunk = count > kMinCommitChunk ? count : kMinCommitChunk;
    if (chunk > uint32_t(b->size)) chunk = uint32_t(b->size);
    if (b->size > int32_t(chunk)) splitTail(b, chunk);
    if (!b->committed) {
      if (!commitRange(b->baseAddr, chunk)) {
        // Nothing was changed but the split: the run stays uncommitted free memory.
        addToFreeList(b);
        return nullptr;
      }
      // numDecommitted_ counts uncommitted blocks in the table, so it drops by exactly the blocks
      // just committed.
      numDecommitted_ -= chunk;
      b->committed = true;
      b->dirty = false;
    }
    if (chunk > count) splitTail(b, count);
  } else {
    // The candidate is too small, so the following free runs are absorbed until count is reached.
    // Their merged records are zeroed so only run heads carry data, and their blocks are tallied
    // as committed or not to correct numDecommitted_ either way.
    uint32_t wasCommitted = b->committed ? uint32_t(b->size) : 0;
    uint32_t uncommitted = b->committed ? 0 : uint32_t(b->size);
    while (b->size < int32_t(count)) {
      HeapBlock* n = b + b->size;
      removeFromList(n);
      int32_t nsize = n->size;
      b->dirty = b->dirty || n->dirty;
      if (n->committed) wasCommitted += uint32_t(nsize);
      else uncommitted += uint32_t(nsize);
      std::memset(n, 0, sizeof *n);
      b->size += nsize;
    }
    (b + b->size)->sizePrevious = b->size;
    // The whole merged run is committed at once, including pieces that were already committed.
    if (!commitRange(b->baseAddr, uint32_t(b->size))) {
      // The merged run is left as one uncommitted free run: the committed
      // pieces in it are dropped too, so its state is uniform again.
      decommitRange(b->baseAddr, uint32_t(b->size));
      numDecommitted_ += wasCommitted;
      b->committed = false;
      b->dirty = false;
      addToFreeList(b);
      return nullptr;
    }
    numDecommitted_ -= uncommitted;
    b->committed = true;
    if (b->size > int32_t(count)) splitTail(b, count);
  }
  return b;
}

void* PageHeap::alloc(uint32_t count, bool expand, bool zero) {
  // The upper bound keeps count * kBlockSize at most 0x7FFFFFFF, so byte sizes fit the int32_t run
  // sizes.
  if (count == 0 || count > (0x7FFFFFFFu >> kBlockShift)) return nullptr;
  HeapBlock* b;
  {
    platform::SpinLockGuard guard(lock_);
    b = allocBlock(count, zero);
    if (!b) {
      if (!expand) return nullptr;
      if (!expandHeapLocked(count)) return nullptr;
      // expandHeapLocked has just added a committed free run of at least count blocks, so this
      // second search is expected to succeed.
      b = allocBlock(count, zero);
      if (!b) return nullptr;
    }
    b->dirty = true;  // handed out: its memory holds data from now on
    numAlloc_ += count;
  }
  // The run now belongs to the caller, so unpoisoning and clearing happen outside the lock.
  size_t bytes = size_t(count) * kBlockSize;
  unpoison(b->baseAddr, bytes);
  if (zero) std::memset(b->baseAddr, 0, bytes);
  return b->baseAddr;
}

void PageHeap::freeLocked(HeapBlock* b) {
  // Only committed free neighbours are merged; uncommitted ones stay separate, so each free run is
  // uniformly committed or not. A sentinel's size 0 stops merging across expansion boundaries.
  numAlloc_ -= uint32_t(b->size);
  if (b->sizePrevious > 0) {
    HeapBlock* before = b - b->sizePrevious;
    if (before->onFreeList() && before->committed && before->size > 0) {
      removeFromList(before);
      before->size += b->size;
      std::memset(b, 0, sizeof *b);
      b = before;
    }
  }
  HeapBlock* after = b + b->size;
  if (after->onFreeList() && after->committed && after->size > 0) {
    removeFromList(after);
    b->size += after->size;
    std::memset(after, 0, sizeof *after);
  }
  (b + b->size)->sizePrevious = b->size;
  b->dirty = true;
  addToFreeList(b);
}

void PageHeap::free(void* address) {
  if (!address) return;
  platform::SpinLockGuard guard(lock_);
  HeapBlock* b = addrToBlock(address);
  // Null, foreign, interior, sentinel and already-free addresses are ignored silently.
  if (!b || b->size <= 0 || b->onFreeList() || b->baseAddr != address) return;
  poison(address, size_t(b->size) * kBlockSize);
  freeLocked(b);
}

uint32_t PageHeap::size(const void* address) {
  platform::SpinLockGuard guard(lock_);
  HeapBlock* b = addrToBlock(address);
  // Gives the run length in blocks for the start of a run, else 0.
  return (b && b->baseAddr == address && b->size > 0) ? uint32_t(b->size) : 0;
}

bool PageHeap::expandHeap(uint32_t count) {
  platform::SpinLockGuard guard(lock_);
  return expandHeapLocked(count);
}

bool PageHeap::expandHeapLocked(uint32_t askSize) {
  if (askSize == 0) askSize = 1;
  if (askSize > (0x7FFFFFFFu >> kBlockShift)) return false;
  // The request is rounded up to a multiple of kMinHeapIncrement blocks.
  askSize = (askSize + kMinHeapIncrement - 1) / kMinHeapIncrement * kMinHeapIncrement;
  const size_t askBytes = size_t(askSize) * kBlockSize;

  char* newBlocksAt = nullptr;   // address of the first new block
  bool contiguous = false;       // the new blocks continue the last run of the table
  char* newReserve = nullptr;    // a new reservation to record as a region
  size_t newReserveBytes = 0;
  char* newCommitTop = nullptr;  // commit top of that new region

  // Three ways to grow: commit more of the last region's reserved tail; reserve new space at the
  // last region's reserveTop and use the old tail plus the new reservation as one stretch; or take
  // a fresh reservation anywhere, which starts a new run of table entries.
  HeapRegion* r = lastRegion_;
  if (r && size_t(r->reserveTop - r->commitTop) >= askBytes) {
    if (!platform::commitMemory(r->commitTop, askBytes)) return false;
    newBlocksAt = r->commitTop;
    r->commitTop += askBytes;
    contiguous = true;
  } else {
    if (r) {
      size_t unused = size_t(r->reserveTop - r->commitTop);
      size_t d = askBytes - unused;
      // d is the bytes still needed beyond the old region's unused tail. A default-size
      // reservation is tried first when the request is smaller than kDefaultReserve, then exactly
      // d bytes.
      size_t tries[2] = {askSize < kDefaultReserve ? size_t(kDefaultReserve) * kBlockSize : 0, d};
      for (size_t t : tries) {
        if (!t || t < d) continue;
        newReserve = static_cast<char*>(platform::reserveMemory(t, r->reserveTop));
        if (newReserve) {
          newReserveBytes = t;
          break;
        }
      }
      if (newReserve) {
        bool ok = unused == 0 || platform::commitMemory(r->commitTop, unused);
        bool ok2 = ok && platform::commitMemory(newReserve, d);
        if (!ok2) {
          if (ok && unused) platform::decommitMemory(r->commitTop, unused);
          platform::releaseMemory(newReserve, newReserveBytes);
          return false;
        }
        newBlocksAt = r->commitTop;
        r->commitTop = r->reserveTop;
        newCommitTop = newReserve + d;
        contiguous = true;
      }
    }
    if (!newReserve) {
      if (askSize < kDefaultReserve) {
        newReserveBytes = size_t(kDefaultReserve) * kBlockSize;
        newReserve = static_cast<char*>(platform::reserveMemory(newReserveBytes));
      }
      if (!newReserve) {
        newReserveBytes = askBytes;
        newReserve = static_cast<char*>(platform::reserveMemory(newReserveBytes));
      }
      if (!newReserve) return false;
      if (!platform::commitMemory(newReserve, askBytes)) {
        platform::releaseMemory(newReserve, newReserveBytes);
        return false;
      }
      newBlocksAt = newReserve;
      newCommitTop = newReserve + askBytes;
      contiguous = false;
    }
  }

  // Grow the block table. The contiguous case reuses the old sentinel record.
  uint32_t firstNew = contiguous ? blocksLen_ - 1 : blocksLen_;
  // A contiguous extension reuses the old sentinel record as the first new block; otherwise the
  // old sentinel stays and new records follow it. Example: blocksLen_ 17 (16 blocks plus
  // sentinel), askSize 8 and contiguous gives firstNew 16 and newLen 25.
  uint32_t newLen = firstNew + askSize + 1;
  // calloc leaves every new record zeroed, as non-head records must be.
  HeapBlock* table = static_cast<HeapBlock*>(std::calloc(newLen, sizeof(HeapBlock)));
  bool needRegion = newReserve != nullptr;
  HeapRegion* region = needRegion ? static_cast<HeapRegion*>(std::malloc(sizeof(HeapRegion))) : nullptr;
  if (!table || (needRegion && !region)) {
    std::free(table);
    std::free(region);
    if (needRegion) {
      // Undo: a contiguous extension also committed the old region's tail.
      if (contiguous) {
        r->commitTop = newBlocksAt;
        platform::decommitMemory(newBlocksAt, size_t(r->reserveTop - newBlocksAt));
      }
      platform::releaseMemory(newReserve, newReserveBytes);
    } else {
      platform::decommitMemory(newBlocksAt, askBytes);
      r->commitTop = newBlocksAt;
    }
    return false;
  }
  if (blocks_) {
    std::memcpy(table, blocks_, size_t(blocksLen_) * sizeof(HeapBlock));
    HeapBlock* oldBegin = blocks_;
    HeapBlock* oldEnd = blocks_ + blocksLen_;
    // Links into the old table are moved to the copy; links to the freelists_ heads lie outside
    // the old range and are left alone.
    auto rebase = [&](HeapBlock*& p) {
      if (p >= oldBegin && p < oldEnd) p = table + (p - oldBegin);
    };
    for (uint32_t i = 0; i < blocksLen_; ++i) {
      rebase(table[i].prev);
      rebase(table[i].next);
    }
    for (HeapBlock& f : freelists_) {
      rebase(f.prev);
      rebase(f.next);
    }
    std::free(blocks_);
  }
  // Read before the swap: in the contiguous case the old sentinel carries the size of the run that
  // precedes the new blocks.
  int32_t previousRun = contiguous ? table[firstNew].sizePrevious : 0;
  blocks_ = table;
  blocksLen_ = newLen;
  HeapBlock* b = &blocks_[firstNew];
  std::memset(b, 0, sizeof *b);
  b->baseAddr = newBlocksAt;
  b->size = int32_t(askSize);
  b->sizePrevious = previousRun;
  b->committed = true;
  b->dirty = false;
  blocks_[newLen - 1].sizePrevious = int32_t(askSize);
  addToFreeList(b);

  // blockId works out to firstNew plus the blocks of the old region's uncommitted tail taken over,
  // or firstNew itself when the reservation stands alone.
  if (needRegion) {
    region->prev = lastRegion_;
    region->baseAddr = newReserve;
    region->reserveTop = newReserve + newReserveBytes;
    region->commitTop = newCommitTop;
    // Index of the record of the region's first block.
    region->blockId = firstNew + uint32_t((newReserve - newBlocksAt) >> kBlockShift);
    lastRegion_ = region;
    poison(newReserve, newReserveBytes);
  }
  // All new memory is free, so it is poisoned until alloc unpoisons it.
  poison(newBlocksAt, askBytes);
  return true;
}

void PageHeap::decommit() {
  platform::SpinLockGuard guard(lock_);
  // The counts come from the table length, so sentinel records are included. excess equals free
  // minus a quarter of committed. Example: committed 1000 and free 400 give (1600 - 1000) * 25 /
  // 100 = 150.
  int64_t committed = int64_t(blocksLen_) - numDecommitted_;
  int64_t freeBlocks = committed - numAlloc_;
  int64_t excess = (4 * freeBlocks - committed) * 25 / 100;
  if (excess < 0) {
    decommitTimer_ = 0;
    return;
  }
  uint64_t now = platform::performanceCounter();
  // A surplus must last for decommitDelay_ ticks: the first call arms the timer and a later one
  // acts, while any call without surplus disarms it. Zero means unarmed, so a counter reading of 0
  // is stored as 1.
  if (decommitTimer_ == 0) {
    decommitTimer_ = now ? now : 1;
    return;
  }
  if (now - decommitTimer_ < decommitDelay_) return;
  decommitTimer_ = 0;
  if (excess < int64_t(kMinDecommit)) return;

  // Lists are walked from the largest down and each from its tail. Each taken run is trimmed to
  // excess blocks; the trimmed-off tail goes back as committed free memory. prevEntry is saved
  // before unlinking and moved on if a merge removes it.
  for (int i = kNumFreeLists - 1; i >= freeListIndex(kMinDecommit) && excess > 0; --i) {
    HeapBlock* list = &freelists_[i];
    HeapBlock* b = list->prev;
    while (b != list && excess > 0) {
      HeapBlock* prevEntry = b->prev;
      if (!b->committed || b->size == 0) {
        b = prevEntry;
        continue;
      }
      removeFromList(b);
      if (b->size > excess) splitTail(b, uint32_t(excess));
      if (decommitRange(b->baseAddr, uint32_t(b->size))) {
        excess -= b->size;
        b->committed = false;
        b->dirty = false;
        numDecommitted_ += uint32_t(b->size);
      }
      // On decommit failure the run goes back unchanged through addToFreeList and excess is not
      // reduced.
      if (!b->committed) {
        if (b->sizePrevious > 0) {
          HeapBlock* before = b - b->sizePrevious;
          if (before->onFreeList() && !before->committed && before->size > 0) {
            if (before == prevEntry) prevEntry = prevEntry->prev;
            removeFromList(before);
            before->size += b->size;
            std::memset(b, 0, sizeof *b);
            b = before;
          }
        }
        HeapBlock* after = b + b->size;
        if (after->onFreeList() && !after->committed && after->size > 0) {
          if (after == prevEntry) prevEntry = prevEntry->prev;
          removeFromList(after);
          b->size += after->size;
          std::memset(after, 0, sizeof *after);
        }
        (b + b->size)->sizePrevious = b->size;
        // Uncommitted runs go to the last list before the first uncommitted
        // run at least as large.
        HeapBlock* last = &freelists_[kNumFreeLists - 1];
        HeapBlock* before = last;
        // Uncommitted runs in the last list stay ordered by size among themselves.
        for (HeapBlock* p = last->next; p != last; p = p->next) {
          if (!p->committed && p->size >= b->size) {
            before = p;
            break;
          }
        }
        b->next = before;
        b->prev = before->prev;
        before->prev->next = b;
        before->prev = b;
      } else {
        addToFreeList(b);
      }
      b = prevEntry;
    }
  }
}

void* PageHeap::commitPages(void* address, size_t size) {
  // A size of 0 means one system page. The end of the committed range is returned, or null on
  // failure, and only codeCommittedBytes_ is updated, not the block table.
  if (size == 0) size = systemPageSize();
  if (!platform::commitMemory(address, size)) return nullptr;
  codeCommittedBytes_ += size;
  return static_cast<char*>(address) + size;
}

void* PageHeap::decommitPages(void* address, size_t size) {
  if (size == 0) size = systemPageSize();
  if (!platform::decommitMemory(address, size)) return nullptr;
  codeCommittedBytes_ -= size;
  return address;
}

bool PageHeap::protectPages(void* address, size_t size, bool executeOnly) {
  // executeOnly selects read-execute; otherwise the pages become read-write-execute.
  if (size == 0) size = systemPageSize();
  return platform::protectMemory(address, size,
                                 executeOnly ? platform::Protection::ReadExecute
                                             : platform::Protection::ReadWriteExecute);
}

bool PageHeap::setGuardPage(void* address) {
  // When guardPagesSupported_ is set, this commits one system page at the address.
  if (!guardPagesSupported_) return false;
  return platform::commitMemory(address, systemPageSize());
}

// Walks the table run by run. Each head's sizePrevious must match the previous run's size (0 after
// a sentinel), interior records must be empty, free runs must be properly linked, and used runs
// must be committed. The totals must match numAlloc_ and numDecommitted_.
bool PageHeap::verify() {
  platform::SpinLockGuard guard(lock_);
  uint32_t freeCommitted = 0, uncommitted = 0, used = 0;
  uint32_t i = 0;
  int32_t prevSize = 0;
  while (i < blocksLen_) {
    HeapBlock* b = &blocks_[i];
    if (b->size == 0) {  // sentinel: end of one expansion
      if (b->sizePrevious != prevSize) return false;
      prevSize = 0;
      ++i;
      continue;
    }
    if (b->sizePrevious != prevSize) return false;
    for (int32_t k = 1; k < b->size; ++k)
      if (b[k].size != 0 || b[k].prev || b[k].baseAddr) return false;
    if (b->onFreeList()) {
      if (b->committed) freeCommitted += uint32_t(b->size);
      else uncommitted += uint32_t(b->size);
      if (b->next->prev != b || b->prev->next != b) return false;
    } else {
      if (!b->committed) return false;
      used += uint32_t(b->size);
    }
    prevSize = b->size;
    i += uint32_t(b->size);
  }
  return used == numAlloc_ && uncommitted == numDecommitted_;
}

} // namespace KVgc
