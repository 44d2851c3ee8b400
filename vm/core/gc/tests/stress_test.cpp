// Runs with TESSARY_GC_STRESS=7: the collector collects before every 7th
// allocation, so any object held without a root or a barrier is lost quickly.
#include <gtest/gtest.h>

#include <cstdlib>

#include "gc_support.h"
#include "kvgc/RCObject.h"
#include "ovmplus/GrowableList.h"

using gctest::makeGC;
using gctest::Node;

namespace {

struct Leaf : KVgc::RCFinalizedObject {
  uint32_t value = 0;
};

struct Tree : KVgc::GCObject {
  Tree* left = nullptr;
  Tree* right = nullptr;
  KVgc::RCPtr<Leaf> leaf;
  uint32_t depth = 0;
};

Tree* build(KVgc::GC* gc, uint32_t depth) {
  Tree* t = new (gc) Tree();
  t->depth = depth;
  Leaf* l = new (gc) Leaf();
  l->value = depth * 3;
  t->leaf = l;
  if (depth > 0) {
    // The subtrees are kept in locals while the next allocation runs, then
    // stored through the barrier.
    Tree* left = build(gc, depth - 1);
    Tree* right = build(gc, depth - 1);
    gc->writeBarrier(t, &t->left, left);
    gc->writeBarrier(t, &t->right, right);
  }
  return t;
}

uint32_t check(const Tree* t, uint32_t depth) {
  if (!t) return 0;
  EXPECT_EQ(t->depth, depth);
  EXPECT_EQ(t->leaf->value, depth * 3);
  if (depth == 0) return 1;
  return 1 + check(t->left, depth - 1) + check(t->right, depth - 1);
}

TEST(GCStressMode, EnvironmentSwitchesItOnAndStackHeldTreesSurvive) {
  const char* env = std::getenv("TESSARY_GC_STRESS");
  ASSERT_NE(env, nullptr) << "this program runs with TESSARY_GC_STRESS set";
  auto gc = makeGC();
  uint32_t sweeps = gc->sweeps();
  Tree* tree = build(gc.get(), 7);  // 255 nodes, 510 allocations
  EXPECT_GE(gc->sweeps() - sweeps, 60u);
  // More garbage, with the tree held only by this frame.
  for (int i = 0; i < 200; ++i) build(gc.get(), 2);
  EXPECT_EQ(check(tree, 7), 255u);
  gc->zct().reap();
  EXPECT_EQ(check(tree, 7), 255u);
  KVgc::keepAlive(tree);
}

TEST(GCStressMode, ListsGrowingUnderStressKeepTheirEntries) {
  auto gc = makeGC();
  ovmplus::GCGrowableList list(gc.get(), 0);
  for (uint32_t i = 0; i < 600; ++i) {
    Node* n = new (gc.get()) Node();
    n->id = i;
    list.add(reinterpret_cast<uint32_t>(n));
  }
  for (uint32_t i = 0; i < 600; ++i) ASSERT_EQ(reinterpret_cast<Node*>(list[i])->id, i);
}

} // namespace
