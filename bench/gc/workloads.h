// Workloads shared by the collector benchmarks and the demo: allocation
// throughput of the size-class malloc against the C library, and the classic
// binary-trees collector benchmark on our collector and on the Boehm
// collector.
#pragma once
#include <gc.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "kvgc/GC.h"
#include "kvgc/SizeClassMalloc.h"
#include "platform/clock.h"

namespace gcbench {

// ---- allocation throughput: a batch allocated, touched, then freed ----

constexpr int kBatch = 512;

inline void mallocBatch(size_t size, void** slots) {
  for (int i = 0; i < kBatch; ++i) {
    slots[i] = std::malloc(size);
    static_cast<char*>(slots[i])[0] = char(i);
  }
  for (int i = 0; i < kBatch; ++i) std::free(slots[i]);
}

inline void sizeClassBatch(KVgc::SizeClassMalloc* m, size_t size, void** slots) {
  for (int i = 0; i < kBatch; ++i) {
    slots[i] = m->alloc(size);
    static_cast<char*>(slots[i])[0] = char(i);
  }
  for (int i = 0; i < kBatch; ++i) m->free(slots[i]);
}

// ---- binary trees ----

struct Params {
  int stretchDepth;
  int longLivedDepth;
  int minDepth;
  int maxDepth;
  int arraySize;
};
// The classic sizes are 18/16/4/16 with 500,000 doubles; the run goes to 20.
constexpr Params kClassic{18, 16, 4, 20, 500000};
constexpr Params kSmall{14, 12, 4, 14, 100000};

inline int treeSize(int depth) { return (1 << (depth + 1)) - 1; }
inline int numIters(const Params& p, int depth) { return 2 * treeSize(p.stretchDepth) / treeSize(depth); }

// Our collector: nodes are plain collector objects, links stored through the barrier.
struct Node : KVgc::GCObject {
  Node* left = nullptr;
  Node* right = nullptr;
  int i = 0, j = 0;
};

inline void populate(KVgc::GC* gc, int depth, Node* node) {
  if (depth <= 0) return;
  --depth;
  Node* l = new (gc) Node();
  gc->writeBarrier(node, &node->left, l);
  Node* r = new (gc) Node();
  gc->writeBarrier(node, &node->right, r);
  populate(gc, depth, node->left);
  populate(gc, depth, node->right);
}

inline Node* makeTree(KVgc::GC* gc, int depth) {
  if (depth <= 0) return new (gc) Node();
  Node* l = makeTree(gc, depth - 1);
  Node* r = makeTree(gc, depth - 1);
  Node* n = new (gc) Node();
  n->left = l;   // a new object has no marked bit: no barrier work is due
  n->right = r;
  return n;
}

// Runs the whole benchmark; returns a checksum that the caller keeps.
inline uintptr_t runOurs(KVgc::GC* gc, const Params& p) {
  uintptr_t check = 0;
  check += reinterpret_cast<uintptr_t>(makeTree(gc, p.stretchDepth)) & 1;
  Node* longLived = new (gc) Node();
  populate(gc, p.longLivedDepth, longLived);
  auto* array = static_cast<double*>(gc->alloc(sizeof(double) * p.arraySize, KVgc::kZero));
  for (int i = 0; i < p.arraySize / 2; ++i) array[i] = 1.0 / (i + 1);
  for (int d = p.minDepth; d <= p.maxDepth; d += 2) {
    int iters = numIters(p, d);
    for (int i = 0; i < iters; ++i) {
      Node* t = new (gc) Node();
      populate(gc, d, t);
      check += reinterpret_cast<uintptr_t>(t) & 1;
      t = makeTree(gc, d);
      check += reinterpret_cast<uintptr_t>(t) & 1;
    }
  }
  check += (longLived->left != nullptr) + (array[1000] == 1.0 / 1001);
  KVgc::keepAlive(longLived);
  KVgc::keepAlive(array);
  return check;
}

// The Boehm collector.
struct BNode {
  BNode* left;
  BNode* right;
  int i, j;
};

inline BNode* bnew() { return static_cast<BNode*>(GC_MALLOC(sizeof(BNode))); }

inline void bpopulate(int depth, BNode* node) {
  if (depth <= 0) return;
  --depth;
  node->left = bnew();
  node->right = bnew();
  bpopulate(depth, node->left);
  bpopulate(depth, node->right);
}

inline BNode* bmakeTree(int depth) {
  if (depth <= 0) return bnew();
  BNode* l = bmakeTree(depth - 1);
  BNode* r = bmakeTree(depth - 1);
  BNode* n = bnew();
  n->left = l;
  n->right = r;
  return n;
}

inline uintptr_t runBoehm(const Params& p) {
  uintptr_t check = 0;
  check += reinterpret_cast<uintptr_t>(bmakeTree(p.stretchDepth)) & 1;
  BNode* longLived = bnew();
  bpopulate(p.longLivedDepth, longLived);
  auto* array = static_cast<double*>(GC_MALLOC_ATOMIC(sizeof(double) * p.arraySize));
  for (int i = 0; i < p.arraySize; ++i) array[i] = i < p.arraySize / 2 ? 1.0 / (i + 1) : 0.0;
  for (int d = p.minDepth; d <= p.maxDepth; d += 2) {
    int iters = numIters(p, d);
    for (int i = 0; i < iters; ++i) {
      BNode* t = bnew();
      bpopulate(d, t);
      check += reinterpret_cast<uintptr_t>(t) & 1;
      t = bmakeTree(d);
      check += reinterpret_cast<uintptr_t>(t) & 1;
    }
  }
  check += (longLived->left != nullptr) + (array[1000] == 1.0 / 1001);
  KVgc::keepAlive(longLived);
  KVgc::keepAlive(array);
  return check;
}

// A fresh collector for one run, over the process-wide page heap.
inline std::unique_ptr<KVgc::GC> makeCollector() {
  KVgc::SizeClassMalloc::createInstance();
  return std::make_unique<KVgc::GC>(KVgc::PageHeap::instance());
}

inline double seconds(uint64_t ticks) { return double(ticks) / double(platform::performanceFrequency()); }
inline double gcSeconds(uint64_t ticks) { return double(ticks) / double(KVgc::GC::kTicksPerSecond); }

} // namespace gcbench
