/*
 * Tests the 32-bit-word growable lists in three storage forms: plain heap storage, storage traced
 * by the collector, and reference-counted entries. The collector test builds the list inside a
 * rooted collector object while an incremental mark is running, then checks which weak references
 * survive a full collection. The counted test follows each entry's count through add, set,
 * removeAt and destroyReleasing.
 */
#include "ovmplus/GrowableList.h"

#include <gtest/gtest.h>

#include "gc_support.h"

using gctest::clobberStack;
using gctest::makeGC;
using gctest::Node;
using ovmplus::GCGrowableList;
using ovmplus::GrowableList;
using ovmplus::RCGrowableList;

namespace {

TEST(GrowableList, GrowthSetAndRemoveFollowTheirRules) {
  struct Case { uint32_t capacity; uint32_t grown; };
  // Expected capacity after one add past a full list: 0 gives 128, below 16 doubles (8 gives 16,
  // 15 gives 30), and from 16 up grows by half (16 gives 24, 100 gives 150).
  const Case cases[] = {{0, 128}, {8, 16}, {15, 30}, {16, 24}, {100, 150}};
  for (const Case& c : cases) {
    GrowableList list;
    ASSERT_TRUE(list.initialize(nullptr, c.capacity));
    for (uint32_t i = 0; i < c.capacity; ++i) ASSERT_EQ(list.add(i + 1), int32_t(i));
    EXPECT_EQ(list.add(99), int32_t(c.capacity));
    EXPECT_EQ(list.capacity(), c.grown) << c.capacity;
    for (uint32_t i = 0; i < c.capacity; ++i) ASSERT_EQ(list[i], i + 1);
  }
  GrowableList sparse(nullptr, 10);
  // Setting index 9 on an empty list lengthens it to 10, with the skipped slots read as zero.
  sparse.set(9, 7);
  EXPECT_EQ(sparse.length(), 10u);
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(sparse[i], 0u);
  GrowableList three(nullptr, 4);
  three.add(10);
  three.add(11);
  three.add(12);
  EXPECT_EQ(three.removeAt(0), 10u);
  EXPECT_EQ(three.length(), 2u);
  EXPECT_EQ(three[0], 11u);
  EXPECT_EQ(three[1], 12u);
  // The slot vacated by removeAt is expected to be zeroed, not left holding 12.
  EXPECT_EQ(three.data()[2], 0u);
  EXPECT_FALSE(three.ensureCapacity(1u << 30));
  three.freeStorage();
  EXPECT_EQ(three.data(), nullptr);
}

__attribute__((noinline)) void fillTraced(KVgc::GC* gc, GCGrowableList& list, KVgc::GCWeakRef** refs) {
  for (uint32_t i = 0; i < 300; ++i) {
    Node* n = new (gc) Node();
    n->id = i;
    // The entry is the node's address held as a 32-bit word.
    list.add(reinterpret_cast<uint32_t>(n));
    if (i < 3) refs[i] = n->getWeakRef();
  }
  // Drops node 1, so entries become ids 0, 2, 3, …, 299.
  list.removeAt(1);  // no longer referenced by the list
}

__attribute__((noinline)) bool isAlive(const KVgc::GCWeakRef* ref) { return ref->get() != nullptr; }

TEST(GrowableList, CollectorStorageKeepsItsEntriesAlive) {
  auto gc = makeGC();
  // The list lives in a collector object that a root holds.
  struct Owner : KVgc::GCObject {
    GCGrowableList list;
  };
  // Static, so the stack holds no copy of these words.
  static Owner* owner[1];
  static KVgc::GCWeakRef* refs[3];
  KVgc::GCRoot root(gc.get(), owner, sizeof owner);
  KVgc::GCRoot refRoot(gc.get(), refs, sizeof refs);
  owner[0] = new (gc.get()) Owner();
  owner[0]->list.initialize(gc.get(), 0);
  gc->setMarkSliceMs(0);
  // Started before filling, so the list's growth and stores happen while marking.
  gc->startIncrementalMark();  // growth while marking goes through the barriers
  fillTraced(gc.get(), owner[0]->list, refs);
  while (gc->isMarking()) gc->incrementalMark(0);
  clobberStack();
  // The full collection clears the incremental cycle's floating garbage, so node 1 is gone.
  gc->collect();
  EXPECT_TRUE(isAlive(refs[0]));
  EXPECT_FALSE(isAlive(refs[1]));
  EXPECT_TRUE(isAlive(refs[2]));
  GCGrowableList& list = owner[0]->list;
  ASSERT_EQ(list.length(), 299u);
  EXPECT_TRUE(gc->isOnGCPage(list.data()));
  // Index 0 keeps id 0; index i from 1 holds id i + 1 after the removal.
  for (uint32_t i = 0; i < 299; ++i)
    ASSERT_EQ(reinterpret_cast<Node*>(list[i])->id, i < 1 ? i : i + 1);
}

struct Counted : KVgc::RCFinalizedObject {};

TEST(GrowableList, CountedEntriesAreCountedAndReleased) {
  auto gc = makeGC();
  static RCGrowableList* lists[1];
  RCGrowableList list(gc.get(), 4);
  Counted* a = new (gc.get()) Counted();
  Counted* b = new (gc.get()) Counted();
  list.add(reinterpret_cast<uint32_t>(a));
  list.add(reinterpret_cast<uint32_t>(a));
  list.add(reinterpret_cast<uint32_t>(b));
  EXPECT_EQ(a->refCount(), 2u);
  EXPECT_FALSE(b->inZCT());
  // Replacing a with b at index 1 drops a's count from 2 to 1 and raises b's from 1 to 2.
  list.set(1, reinterpret_cast<uint32_t>(b));
  EXPECT_EQ(a->refCount(), 1u);
  EXPECT_EQ(b->refCount(), 2u);
  list.removeAt(0);
  EXPECT_EQ(a->refCount(), 0u);
  EXPECT_TRUE(a->inZCT());
  list.destroyReleasing();
  EXPECT_EQ(b->refCount(), 0u);
  EXPECT_TRUE(b->inZCT());
  EXPECT_EQ(list.data(), nullptr);
  // Without a collector the storage is ordinary heap memory, counts still kept.
  RCGrowableList heapList(nullptr, 2);
  heapList.add(reinterpret_cast<uint32_t>(b));
  EXPECT_EQ(b->refCount(), 1u);
  heapList.destroyReleasing();
  EXPECT_EQ(b->refCount(), 0u);
  (void)lists;
  KVgc::keepAlive(a);
  KVgc::keepAlive(b);
}

} // namespace
