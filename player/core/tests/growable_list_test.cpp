/*
 * Tests GrowableList's capacity growth on the default heap, and its use with collector storage,
 * where Cells reachable only through a rooted list must survive a collection.
 */
#include "playercore/growable_list.h"

#include <gtest/gtest.h>

#include <memory>

#include "kvgc/SizeClassMalloc.h"

namespace {

TEST(GrowableList, GrowthRuleOnTheHeap) {
  GrowableList list;
  int marker[200];
  // The first add allocates 128 slots at once, and add returns the index the entry landed at.
  EXPECT_EQ(list.add(&marker[0]), 0);
  EXPECT_EQ(list.capacity(), 128);
  // Adds 1 to 127 fill the 128 slots, so the add at index 128 overflows them and forces the first
  // growth.
  for (int i = 1; i < 129; ++i) EXPECT_EQ(list.add(&marker[i]), i);
  EXPECT_EQ(list.capacity(), 192);  // grows by half from 16 on
  EXPECT_EQ(list.at(128), &marker[128]);
  EXPECT_EQ(list.at(5), &marker[5]);

  GrowableList small;
  ASSERT_TRUE(small.ensureCapacityTraced(4));
  for (int i = 0; i < 5; ++i) small.add(&marker[i]);
  EXPECT_EQ(small.capacity(), 8);  // below 16 it doubles
  EXPECT_FALSE(small.ensureCapacityTraced(2));  // would drop entries
}

struct Cell : KVgc::GCObject {
  int value;
};

TEST(GrowableList, CollectorStorageKeepsEntriesAlive) {
  KVgc::SizeClassMalloc::createInstance();
  auto gc = std::make_unique<KVgc::GC>(KVgc::PageHeap::instance());
  {
    // The list object is registered as a root, so its storage and entries survive.
    auto* list = new GrowableList(gc.get());
    KVgc::GCRoot root(gc.get(), list, sizeof *list);
    for (int i = 0; i < 300; ++i) {
      auto* c = new (gc.get()) Cell;
      c->value = i;
      list->add(c);
    }
    gc->collect();
    int sum = 0;
    // The sum 0 + 1 + ... + 299 only matches if every Cell kept its value across collect.
    for (int i = 0; i < list->count(); ++i) sum += static_cast<Cell*>(list->at(i))->value;
    EXPECT_EQ(sum, 299 * 300 / 2);
    EXPECT_EQ(list->capacity(), 432);  // 128, 192, 288, 432
    // Detaching before delete keeps the root from pointing at the freed list object when gc is
    // reset below.
    root.detach();
    delete list;
  }
  gc.reset();
}

}  // namespace
