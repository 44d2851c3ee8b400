// The collector of the script virtual machine: a non-moving, conservative
// mark-and-sweep collector over 4 KB blocks of the page heap, with
// incremental marking kept correct by write barriers, lazy sweeping, weak
// references, finalisation, and reference counting with a zero-count table
// on top (kvgc/RCObject.h).
//
// KEEPING AN OBJECT ALIVE
// The collector finds live objects from its registered roots (GCRoot) and
// from the stack and registers of the thread that owns it. A word counts only
// when it holds the exact start address of an object (its low three bits are
// ignored, so tagged values count); a pointer into the middle of an object,
// or into the second page of a large one, keeps nothing alive. Native code
// that holds an object across anything that may allocate (every allocation
// may collect) must therefore keep the object's own start address in a local
// variable that is still used after that call; a pointer only to one of its
// fields, or an address computed back later, is not enough, and neither is a
// pointer stored in memory the collector does not scan (memory of the
// size-class malloc or of the process heap), unless that memory is registered
// as a GCRoot. KVgc::keepAlive(p) after the last allocation is a cheap way
// to make the compiler keep p until then.
//
// Stores of collector pointers into collector objects go through a write
// barrier (GC::writeBarrier, GC::writeBarrierFind, GC::writeBarrierRC or the
// member types WriteBarrierPtr and RCPtr); otherwise an incremental mark can
// miss the stored object.
//
// STRESS MODE
// With the environment variable TESSARY_GC_STRESS=N (or setStressInterval(N))
// the collector runs a full collection before every Nth allocation, which
// flushes out missing roots and barriers quickly.
#pragma once
#include <cstddef>
#include <cstdint>

#include "kvgc/PageHeap.h"
#include "platform/thread.h"

namespace KVgc {

class GC;
class GCAlloc;
class GCLargeAlloc;
class GCWeakRef;
class RCObject;

// Allocation flags.
constexpr uint32_t kZero = 1;              // the memory is returned zeroed
constexpr uint32_t kContainsPointers = 2;  // the object is scanned when marked
constexpr uint32_t kFinalize = 4;          // its virtual destructor runs when it dies
constexpr uint32_t kRCObject = 8;          // reference-counted

// Bookkeeping memory of the collector from the process heap.
void* systemNew(size_t size);
void systemDelete(void* p);

// Makes the compiler keep `p` (in a register or on the stack) up to here.
inline void keepAlive(const void* p) { __asm__ volatile("" : : "g"(p) : "memory"); }

// Every collector page that starts a block begins with the collector that owns it.
struct PageHeader {
  GC* gc;
};

// Header of a small-object block (48 bytes); the items fill the end of the block.
struct GCBlock {
  GC* gc;
  uint32_t size;       // item size
  GCAlloc* alloc;
  char* nextItem;      // next never-used item, null once filled to the end
  void* firstFree;     // freed items, linked through their first word
  GCBlock* next;       // all blocks of the allocator
  GCBlock* prev;
  GCBlock* prevFree;   // blocks with free items
  GCBlock* nextFree;
  uint32_t* bits;      // four bits per item: 1 marked, 2 queued, 4 finalise, 8 weak
  uint16_t numItems;   // items in use
  uint8_t needsSweep;
  uint8_t pad;
  char* items;         // first item
};
static_assert(sizeof(GCBlock) == 48, "small-object block header is 48 bytes");

// Header of a large object; the object starts 16 bytes into its first page.
struct GCLargeBlock {
  GC* gc;
  uint32_t size;       // blocks * 4096 - 16
  uint32_t flags;      // 1 marked, 2 queued, 4 finalise, 8 weak, 16 pointers, 32 counted
  GCLargeBlock* next;
};
static_assert(sizeof(GCLargeBlock) == 16, "large-object header is 16 bytes");

// Bits of an object.
constexpr uint32_t kMark = 1, kQueued = 2, kFinal = 4, kHasWeakRef = 8;
constexpr uint32_t kLargeContainsPointers = 16, kLargeRC = 32;

// Base of the collector's own bookkeeping objects (allocated from the process heap).
class GCAllocObject {
public:
  static void* operator new(size_t size) { return systemNew(size); }
  static void operator delete(void* p) { systemDelete(p); }
};

class GCAllocBase : public GCAllocObject {
public:
  virtual ~GCAllocBase() = default;
};

// Open-addressing table from pointer keys to pointer values (0 empty, 1 deleted).
class GCHashtable {
public:
  explicit GCHashtable(uint32_t capacity = 16);
  ~GCHashtable();
  GCHashtable(const GCHashtable&) = delete;
  GCHashtable& operator=(const GCHashtable&) = delete;

  const void* get(const void* key) const;
  // Adds or replaces; returns false when the table could not grow.
  bool put(const void* key, const void* value);
  const void* remove(const void* key);
  uint32_t count() const { return numValues_ - numDeleted_; }
  uint32_t capacity() const { return capacity_ / 2; }

  // Iteration over the raw slots: key at 2i, value at 2i + 1.
  uint32_t slotCount() const { return capacity_ / 2; }
  const void* keyAt(uint32_t i) const { return table_[2 * i]; }
  const void* valueAt(uint32_t i) const { return table_[2 * i + 1]; }
  static bool isLiveKey(const void* k) { return reinterpret_cast<uintptr_t>(k) > 1; }

private:
  int find(const void* key, const void** table, uint32_t capacity) const;
  bool grow();

  uint32_t capacity_;   // in words, two per entry
  uint32_t numValues_;  // entries inserted since the last rehash
  uint32_t numDeleted_;
  const void** table_;
};

// A native block registered as a root for its lifetime.
class GCRoot {
public:
  // Registers the root object's own allocation (its size-class item or whole
  // blocks of the size-class malloc) as the range.
  explicit GCRoot(GC* gc);
  // Registers an arbitrary range.
  GCRoot(GC* gc, const void* start, size_t size);
  static GCRoot* GCRootForRange(GC* gc, const void* start, size_t size);
  virtual ~GCRoot();
  GCRoot(const GCRoot&) = delete;
  GCRoot& operator=(const GCRoot&) = delete;

  // Replaces the range in place.
  void set(const void* start, size_t size);
  // Unlinks the root early and clears its collector and range.
  void detach();

  GC* gc() const { return gc_; }
  const void* start() const { return start_; }
  size_t size() const { return size_; }

private:
  friend class GC;
  GC* gc_;
  GCRoot* next_ = nullptr;
  GCRoot* prev_ = nullptr;
  const void* start_;
  size_t size_;
};
// The name other code uses for the range operations of a root.
using GCMemoryRange = GCRoot;

// Receives collector notifications; registered for its lifetime. Hooks run on
// all callbacks from the most recently registered to the oldest.
class GCCallback {
public:
  explicit GCCallback(GC* gc);
  virtual ~GCCallback();
  GCCallback(const GCCallback&) = delete;
  GCCallback& operator=(const GCCallback&) = delete;

  virtual void presweep() {}
  virtual void postsweep() {}
  virtual void lastmark() {}
  virtual void prereap(void* object) { (void)object; }
  virtual void prereap() {}
  virtual void postreap() {}

  // Unlinks the callback without destroying it.
  void unlink();
  GC* gc() const { return gc_; }

private:
  friend class GC;
  friend class ZeroCountTable;
  GC* gc_;
  GCCallback* next_ = nullptr;
  GCCallback* prev_ = nullptr;
};

// Plain collector object (flags 3): no header, no virtual operations.
class GCObject {
public:
  static void* operator new(size_t size, GC* gc, size_t extra = 0) noexcept;
  static void operator delete(void* p, GC* gc, size_t extra) noexcept;
  static void operator delete(void* p) noexcept;
  // The object's weak reference, made on first use (null when out of memory).
  GCWeakRef* getWeakRef() const;
};

// Collector object with a virtual destructor (flags 7) that runs when the
// object dies or is deleted.
class GCFinalizedObject : public GCObject {
public:
  virtual ~GCFinalizedObject() = default;
  static void* operator new(size_t size, GC* gc, size_t extra = 0) noexcept;
  static void operator delete(void* p, GC* gc, size_t extra) noexcept;
  static void operator delete(void* p) noexcept;
};

// A weak reference: reads the referent, or null once it has died.
class GCWeakRef : public GCObject {
public:
  void* get() const { return referent_; }
  template <class T>
  T* get() const { return static_cast<T*>(referent_); }

private:
  friend class GC;
  void* referent_;
  uint32_t pad_;
};

// Reference counts and the table of objects whose count is zero.
class ZeroCountTable {
public:
  static constexpr uint32_t kSlotsPerBlock = kBlockSize / 4;
  static constexpr uint32_t kThresholdIncrement = 512;

  explicit ZeroCountTable(GC* gc);
  ~ZeroCountTable();
  ZeroCountTable(const ZeroCountTable&) = delete;
  ZeroCountTable& operator=(const ZeroCountTable&) = delete;

  void add(RCObject* object);
  void remove(RCObject* object);
  // Frees every counted object whose count is zero and that the stack does
  // not reference.
  void reap();

  bool reaping() const { return reaping_; }
  uint32_t count() const { return count_; }
  uint32_t capacity() const { return capacityBlocks_ * kSlotsPerBlock; }
  uint32_t threshold() const { return threshold_; }
  // Test hook: fail the next `n` growths of the slot array.
  void failNextGrowths(int n) { failGrowths_ = n; }

private:
  void pinStackObjects();
  static void pinRange(const void* sp, void* self);
  bool grow();

  GC* gc_;
  uint32_t capacityBlocks_;
  RCObject** table_;
  RCObject** top_;
  RCObject** freeList_;
  RCObject** cursor_;
  uint32_t compactIndex_;
  uint32_t count_;
  uint32_t threshold_;
  bool reaping_;
  int failGrowths_ = 0;
};

class GC {
public:
  static constexpr int kNumSizeClasses = 40;
  static constexpr uint32_t kLargestSmall = 1968;
  static const uint16_t kSizeClasses[kNumSizeClasses];
  static constexpr uint32_t kMarkItemsPerClockCheck = 100;
  static constexpr uint32_t kIncrementalSliceMs = 10;
  static constexpr uint64_t kMinTicksSinceSweep = 1515909;
  // The collector's clock: the monotonic counter expressed in ticks of
  // 3,579,545 Hz, so that the rate limit above is about 0.42 seconds.
  static constexpr uint64_t kTicksPerSecond = 3579545;
  static uint64_t ticks();

  explicit GC(PageHeap* heap);
  ~GC();
  GC(const GC&) = delete;
  GC& operator=(const GC&) = delete;

  // ---- allocation ----
  // Null on failure or for sizes of 2^32 - 7 and above.
  void* alloc(size_t size, uint32_t flags = kZero | kContainsPointers);
  // Null when count * elementSize overflows or is 2^32 - 15 or more.
  void* allocArray(size_t count, size_t elementSize, uint32_t flags = kZero | kContainsPointers);
  // Frees an object at once (only defused while collecting, or while it is
  // queued during an incremental mark). Null is ignored.
  void free(const void* object);
  void setFinalizable(const void* object);

  // ---- queries ----
  static GC* getGC(const void* object) {
    return reinterpret_cast<PageHeader*>(reinterpret_cast<uintptr_t>(object) & ~uintptr_t(kBlockSize - 1))->gc;
  }
  bool isOnGCPage(const void* address) const { return pageType(address) != 0; }
  // Start of the object containing `address`, or null off collector pages.
  void* findObjectStart(const void* address) const;
  // Exact start of a live object of this collector.
  bool isObjectStart(const void* address) const;
  bool isRCObjectStart(const void* address) const;
  static bool isMarked(const void* object) { return (getBits(object) & kMark) != 0; }
  static bool isQueued(const void* object) { return (getBits(object) & kQueued) != 0; }
  // True for the exact start of an object that is neither marked nor queued.
  bool isUnmarked(const void* pointer) const;
  static bool isFinalizable(const void* object) { return (getBits(object) & kFinal) != 0; }
  static bool hasWeakRef(const void* object) { return (getBits(object) & kHasWeakRef) != 0; }
  // Allocated size of an object (item size, or large size).
  static size_t size(const void* object);
  static bool isLarge(const void* object) {
    return (reinterpret_cast<uintptr_t>(object) & (kBlockSize - 1)) == sizeof(GCLargeBlock);
  }

  // ---- collection ----
  void collect();
  void startIncrementalMark();
  void incrementalMark(uint32_t milliseconds);
  void finishIncrementalMark();
  bool isMarking() const { return marking_; }
  bool isCollecting() const { return collecting_; }
  bool isDestroying() const { return destroying_; }

  // ---- write barriers ----
  void writeBarrier(const void* container, const void* address, const void* value) {
    if (marking_) writeBarrierTest(container, value);
    *static_cast<const void**>(const_cast<void*>(address)) = value;
  }
  void writeBarrierFind(const void* address, const void* value) {
    if (marking_) writeBarrierFindTest(address, value);
    *static_cast<const void**>(const_cast<void*>(address)) = value;
  }
  void WriteBarrierTrap(const void* container, const void* value) {
    if (marking_ && value && isMarked(container) && isUnmarked(value)) writeBarrierMark(container, value);
  }
  void writeBarrierMark(const void* container, const void* value);
  // A counted store: marking test, release of the old value, store, retain
  // of the new value (values under 8 are not pointers; tag bits are ignored).
  void writeBarrierRC(const void* container, const void* address, const void* value);
  // The same with the container found from the field's address.
  void writeBarrierRC(const void* address, const void* value);

  // ---- roots, callbacks, weak references ----
  GCWeakRef* getWeakRef(const void* object);
  void clearWeakRef(const void* object);

  // ---- zero-count table ----
  ZeroCountTable& zct() { return zct_; }
  // While on, no object enters the zero-count table during a collection.
  void setNoZCTAddsWhileCollecting(bool on) { noZCTWhileCollecting_ = on; }
  bool noZCTAddsWhileCollecting() const { return noZCTWhileCollecting_; }

  // ---- settings and state ----
  static void setIncremental(bool on) { s_incremental = on; }
  static bool incremental() { return s_incremental; }
  // The statistics switch ("GCStats"): stored for the embedder, read by
  // nothing here (the counters below are always kept).
  static void setStatsEnabled(bool on) { s_stats = on; }
  static bool statsEnabled() { return s_stats; }
  static void setMinHeapSize(uint32_t blocks) { s_minHeapSize = blocks; }
  static uint32_t minHeapSize() { return s_minHeapSize; }
  // Collect before every Nth allocation (0: off).
  void setStressInterval(uint32_t n) { stressInterval_ = n; stressCounter_ = 0; }
  // The virtual machine's core object, reachable from any collector object.
  void setCore(void* core) { core_ = core; }
  void* getCore() const { return core_; }
  PageHeap* heap() const { return heap_; }
  uint32_t blocksHeld() const { return numBlocks_; }
  uint32_t blocksAllocatedSinceSweep() const { return allocsSinceSweep_; }
  // Statistics, read by nothing in the collector (times in ticks()).
  uint32_t sweeps() const { return sweeps_; }
  uint32_t markIncrements() const { return markIncrements_; }
  uint64_t markTicks() const { return markTicks_; }
  uint64_t longestSliceTicks() const { return longestSlice_; }
  size_t bytesScanned() const { return bytesScanned_; }
  // Bytes in use in small and large objects.
  size_t bytesInUse() const;
  // Test hook: cap on the mark stack's capacity in entries (0: none).
  void setMarkStackLimit(uint32_t entries) { markStackLimit_ = entries; }
  // Test hook: the time budget of allocation-driven and starting mark slices
  // (10 ms normally; 0 makes every slice scan one batch of 100 items).
  void setMarkSliceMs(uint32_t ms) { sliceMs_ = ms; }
  // Test hook: pretend the last sweep was long enough ago.
  void forgetLastSweepTime() { lastSweepTicks_ = 0; }

  // Item bits of an object (small or large).
  static uint32_t getBits(const void* object);

private:
  friend class GCAlloc;
  friend class GCLargeAlloc;
  friend class GCRoot;
  friend class GCCallback;
  friend class ZeroCountTable;
  friend class RCObject;

  struct MarkItem {
    const void* ptr;
    uint32_t size;
  };

  static void setBits(const void* object, uint32_t set, uint32_t clear);
  int pageType(const void* address) const {
    uintptr_t a = reinterpret_cast<uintptr_t>(address);
    if (a < memStart_ || a >= memEnd_) return 0;
    uintptr_t off = (a - memStart_) >> kBlockShift;
    return (pageMap_[off >> 2] >> ((off & 3) * 2)) & 3;
  }
  void setPageType(const void* address, uint32_t count, int type);
  bool ensurePageMap(uintptr_t start, uintptr_t end);

  void* allocBlock(uint32_t count, int pageType, bool zero);
  void freeBlock(void* block, uint32_t count);
  uint32_t* getBits(uint32_t size, int sizeClass);
  void freeBits(uint32_t* bits, int sizeClass);

  void writeBarrierTest(const void* container, const void* value);
  void writeBarrierFindTest(const void* address, const void* value);
  void retain(const void* value);
  void release(const void* value);

  void markRegion(const void* start, size_t size);
  bool pushMark(const void* ptr, uint32_t size);
  void drainMarkStack();
  void rescanQueued();
  void markRoots();
  void markStack();
  static void markStackRange(const void* sp, void* self);
  void clearMarks();
  void sweep(bool force);
  void finalize();
  void purgeWeakRefs();
  void abandonIncrementalMark();
  void stressCollect();

  bool noZCTWhileCollecting_ = false;
  uint64_t startTicks_;
  uint64_t markTicks_ = 0;
  uint32_t markIncrements_ = 0;
  uint32_t sweeps_ = 0;
  size_t bytesScanned_ = 0;
  uint64_t longestSlice_ = 0;
  bool markStackDrained_ = false;
  uint32_t* bitPools_[kNumSizeClasses];
  char* bitPage_ = nullptr;
  char* bitPageEnd_ = nullptr;
  char* bitPagesList_ = nullptr;  // all bit pages, linked through their last word
  GCHashtable weakRefs_;
  bool destroying_ = false;
  uint32_t lastCommittedCheck_ = 0;
  bool marking_ = false;
  MarkItem* markStack_ = nullptr;
  uint32_t markStackCount_ = 0;
  uint32_t markStackCapacity_ = 0;
  uint32_t markStackLimit_ = 0;
  bool markStackOverflow_ = false;
  uint64_t lastMarkTicks_ = 0;
  uint64_t lastSweepTicks_ = 0;
  uint64_t sliceTicks_;
  void* core_ = nullptr;
  uintptr_t memStart_ = 0;
  uintptr_t memEnd_ = 0;
  uint32_t numBlocks_ = 0;
  uint8_t* pageMap_ = nullptr;
  uint32_t pageMapBlocks_ = 0;
  GCAlloc* allocs_[3][kNumSizeClasses];  // pointer, counted, pointer-free families
  GCLargeAlloc* largeAlloc_;
  PageHeap* heap_;
  uint32_t allocsSinceSweep_ = 0;
  bool collecting_ = false;
  platform::SpinLock rootsLock_;
  GCRoot* roots_ = nullptr;
  GCCallback* callbacks_ = nullptr;
  ZeroCountTable zct_;
  uint32_t sliceMs_ = kIncrementalSliceMs;
  uint32_t stressInterval_ = 0;
  uint32_t stressCounter_ = 0;
  uint8_t sizeClassIndex_[247];

  static bool s_incremental;
  static bool s_stats;
  static uint32_t s_minHeapSize;
};

// Common part of the member pointer types: reads are plain, every store goes
// through Store::store(slot, old value, new value).
template <class T, class Store>
class BarrieredPtr {
public:
  BarrieredPtr() = default;
  // A member pointer's destructor only clears the pointer.
  ~BarrieredPtr() { ptr_ = nullptr; }
  BarrieredPtr(const BarrieredPtr&) = delete;
  BarrieredPtr& operator=(T* value) {
    set(value);
    return *this;
  }
  BarrieredPtr& operator=(const BarrieredPtr& other) {
    set(other.ptr_);
    return *this;
  }
  void set(T* value) { Store::store(reinterpret_cast<void**>(&ptr_), ptr_, value); }
  void clear() { set(nullptr); }
  T* get() const { return ptr_; }
  operator T*() const { return ptr_; }
  T* operator->() const { return ptr_; }

private:
  T* ptr_ = nullptr;
};

struct MarkingStore {
  static void store(void** slot, void* old, void* value) {
    (void)old;
    if (value) GC::getGC(value)->writeBarrierFind(slot, value);
    else *slot = nullptr;
  }
};

// A member pointer of a collector object whose stores run the write barrier.
// T must be a collector object type.
template <class T>
using WriteBarrierPtr = BarrieredPtr<T, MarkingStore>;

} // namespace KVgc
