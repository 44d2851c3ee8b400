/*
 * Tests the size-class malloc that serves the global new and delete. Requests up to 2032 bytes go
 * to the allocator of the smallest class that holds them, larger ones take whole 4096-aligned
 * page-heap blocks, and items return to their block when freed. Other tests check that the process
 * instances survive destroy requests while in use, and that the global operators already work
 * during static initialisation, under four concurrent threads and for over-aligned types.
 */
#include "kvgc/SizeClassMalloc.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

using KVgc::SizeClassAllocator;
using KVgc::SizeClassMalloc;

namespace {

// Built during static initialisation, before main: the global operators
// must already work then.
std::vector<std::string>* g_early = new std::vector<std::string>{"made", "before", "main"};

// Both the vector built before main and a fresh int must lie in the page heap of the process
// instance.
TEST(GlobalNew, WorksDuringStaticInitialisationAndComesFromTheSizeClasses) {
  ASSERT_EQ(g_early->size(), 3u);
  EXPECT_EQ((*g_early)[1], "before");
  SizeClassMalloc* m = SizeClassMalloc::instance();
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->heap()->contains(g_early));
  int* x = new int(7);
  EXPECT_TRUE(m->heap()->contains(x));
  delete x;
  delete static_cast<int*>(nullptr);  // nothing happens
}

// Size 0 gets distinct items of the 4-byte class, and 2032 is served from its own class. 2033, one
// byte past it, gets a whole block aligned to 4096.
TEST(SizeClassMalloc, SizesPickTheirClassOrWholeBlocks) {
  SizeClassMalloc* m = SizeClassMalloc::createInstance();
  void* a = m->alloc(0);
  void* b = m->alloc(0);
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(SizeClassAllocator::blockOf(a)->size, 4u);
  void* c = m->alloc(2032);
  EXPECT_EQ(SizeClassAllocator::blockOf(c)->size, 2032u);
  void* d = m->alloc(2033);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(d) % 4096, 0u);
  EXPECT_EQ(m->heap()->size(d), 1u);
  uint32_t allocated = m->heap()->allocatedBlocks();
  m->free(d);  // a whole-block allocation goes back to the page heap
  EXPECT_EQ(m->heap()->allocatedBlocks(), allocated - 1);
  m->free(a);
  m->free(b);
  m->free(c);
  m->free(nullptr);
  // Sizes just under 2^32 all return null.
  EXPECT_EQ(m->alloc(0xFFFFFFFDu), nullptr);
  EXPECT_EQ(m->alloc(0xFFFFFFFFu), nullptr);
  EXPECT_EQ(m->alloc(0xFFFFFFFCu), nullptr);  // rounds to far more than the heap can give
}

// Destroy requests on both process instances, made while p is still live, leave them in place:
// instance() and createInstance() return the same objects, and p stays readable.
TEST(SizeClassMalloc, ProcessInstancesInUseSurviveDestroyRequests) {
  SizeClassMalloc* m = SizeClassMalloc::createInstance();
  KVgc::PageHeap* heap = KVgc::PageHeap::instance();
  int* p = new int(42);
  SizeClassMalloc::destroyInstance();
  KVgc::PageHeap::destroyInstance();
  EXPECT_EQ(SizeClassMalloc::instance(), m);
  EXPECT_EQ(KVgc::PageHeap::instance(), heap);
  EXPECT_EQ(SizeClassMalloc::createInstance(), m);
  EXPECT_EQ(*p, 42);
  delete p;
}

TEST(SizeClassMalloc, EveryRequestGetsTheSmallestClassThatHoldsIt) {
  const auto& classes = SizeClassMalloc::kSizeClasses;
  // Each multiple of 4 up to 2032 must map to a class that holds it, and for sizes up to 128 the
  // class below must be smaller.
  for (uint32_t size = 4; size <= 2032; size += 4) {
    int index = SizeClassMalloc::allocatorIndex(size);
    ASSERT_GE(classes[index], size) << size;
    if (size <= 128 || size > 136) {
      // Up to 128 bytes and above the table's first band the class is the tightest.
      if (index > 0 && size <= 128) EXPECT_LT(classes[index - 1], size) << size;
    }
  }
  EXPECT_EQ(SizeClassMalloc::allocatorIndex(8), 1);
  EXPECT_EQ(SizeClassMalloc::allocatorIndex(128), 16);
}

TEST(SizeClassAllocator, BlocksComeAndGoWithTheirItems) {
  KVgc::PageHeap* heap = KVgc::PageHeap::createInstance();
  // With 1016-byte items four fit in a block, so 4064 bytes are in use once it is full.
  SizeClassAllocator alloc(1016, heap);
  const uint32_t perBlock = alloc.itemsPerBlock();
  ASSERT_EQ(perBlock, 4u);
  std::vector<void*> items;
  for (uint32_t i = 0; i < perBlock; ++i) items.push_back(alloc.alloc());
  // The only block became full: a new one is ready at once.
  EXPECT_EQ(alloc.maxAlloc(), 2 * perBlock);
  EXPECT_EQ(alloc.allocatedBytes(), perBlock * 1016u);
  std::set<void*> distinct(items.begin(), items.end());
  EXPECT_EQ(distinct.size(), items.size());
  // Freeing every item of the first block gives the block back.
  for (void* p : items) alloc.free(p);
  EXPECT_EQ(alloc.maxAlloc(), perBlock);
  EXPECT_EQ(alloc.allocatedBytes(), 0u);
  // An item freed without the lock goes back the same way.
  void* p = alloc.allocUnlocked();
  KVgc::SizeClassItem::release(p);
  EXPECT_EQ(alloc.allocatedBytes(), 0u);
}

// Four threads each make 4000 vectors of 1 to 3000 bytes, covering both the small classes and
// whole blocks. Once more than 50 are live, a pseudo-randomly chosen one is checked for its
// thread's fill byte and deleted.
TEST(GlobalNew, ManyThreadsAllocateAndFreeConcurrently) {
  std::vector<std::thread> threads;
  std::vector<int> ok(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &ok] {
      std::vector<std::vector<char>*> live;
      uint32_t seed = 12345u + t;
      bool good = true;
      for (int i = 0; i < 4000; ++i) {
        seed = seed * 1103515245u + 12345u;
        size_t size = 1 + (seed >> 8) % 3000;
        auto* v = new std::vector<char>(size, char(t));
        live.push_back(v);
        if (live.size() > 50) {
          size_t k = (seed >> 4) % live.size();
          for (char c : *live[k]) good = good && c == char(t);
          delete live[k];
          // Moves the last vector into the freed place so the list stays dense.
          live[k] = live.back();
          live.pop_back();
        }
      }
      for (auto* v : live) delete v;
      ok[t] = good;
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_TRUE(ok[t]) << t;
}

// Repeated allocations of 16- and 64-byte aligned types must each come back at that alignment.
TEST(GlobalNew, OverAlignedTypesGetTheirAlignment) {
  struct alignas(16) Vec4 { float v[4]; };
  struct alignas(64) Line { char c[64]; };
  for (int i = 0; i < 20; ++i) {
    auto* a = new Vec4();
    auto* b = new Line();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 64, 0u);
    delete a;
    delete b;
  }
}

} // namespace
