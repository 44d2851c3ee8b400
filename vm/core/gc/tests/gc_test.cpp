#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "gc_support.h"
#include "kvgc/GC.h"
#include "kvgc/RCObject.h"

using KVgc::GC;
using KVgc::GCWeakRef;
using gctest::clobberStack;
using gctest::makeGC;
using gctest::Node;

namespace {

TEST(GCAlloc, SizesAndFlagsPickClassFamilyAndLargeObjects) {
  auto gc = makeGC();
  // Every size gets the smallest class that holds it, zeroed.
  for (uint32_t size = 1; size <= 1968; size += 7) {
    auto* p = static_cast<unsigned char*>(gc->alloc(size, KVgc::kZero));
    ASSERT_NE(p, nullptr);
    size_t got = GC::size(p);
    EXPECT_GE(got, size);
    for (uint16_t c : GC::kSizeClasses)
      if (c >= size) { EXPECT_EQ(got, c) << size; break; }
    for (uint32_t i = 0; i < size; ++i) ASSERT_EQ(p[i], 0);
  }
  void* last = gc->alloc(1968, 0);
  EXPECT_FALSE(GC::isLarge(last));
  EXPECT_EQ(GC::size(last), 1968u);
  void* large = gc->alloc(1969, 0);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(large) & 0xFFF, 0x010u);
  EXPECT_EQ(GC::size(large), 4096u - 16);
  EXPECT_EQ(GC::getGC(large), gc.get());
  EXPECT_EQ(GC::getGC(last), gc.get());
  // Finalisable objects carry their bit; others do not.
  void* fin = gc->alloc(40, KVgc::kZero | KVgc::kContainsPointers | KVgc::kFinalize);
  EXPECT_TRUE(GC::isFinalizable(fin));
  void* plain = gc->alloc(40, KVgc::kZero);
  EXPECT_FALSE(GC::isFinalizable(plain));
  gc->setFinalizable(plain);
  EXPECT_TRUE(GC::isFinalizable(plain));
  gc->free(plain);  // raw memory without a destructor: freed before teardown
  gc->free(fin);
  // Queries by address.
  EXPECT_TRUE(gc->isOnGCPage(static_cast<char*>(large) + 3000));
  EXPECT_EQ(gc->findObjectStart(static_cast<char*>(large) + 3000), large);
  EXPECT_EQ(gc->findObjectStart(static_cast<char*>(fin) + 12), fin);
  EXPECT_TRUE(gc->isObjectStart(fin));
  EXPECT_FALSE(gc->isObjectStart(static_cast<char*>(fin) + 8));
  int local;
  EXPECT_FALSE(gc->isOnGCPage(&local));
  EXPECT_EQ(gc->findObjectStart(&local), nullptr);
  // Impossible sizes.
  EXPECT_EQ(gc->alloc(0xFFFFFFF9u), nullptr);
  EXPECT_EQ(gc->allocArray(0x10000, 0x10000), nullptr);
  EXPECT_EQ(gc->allocArray(0xFFFFFFF1u, 1), nullptr);
  void* arr = gc->allocArray(10, 8);
  EXPECT_EQ(GC::size(arr), 80u);
  gc->free(nullptr);
}

TEST(GCAlloc, ItemIndexArithmeticIsExactForEveryClass) {
  auto gc = makeGC();
  for (uint16_t size : GC::kSizeClasses) {
    void* p = gc->alloc(size, 0);
    auto* b = reinterpret_cast<KVgc::GCBlock*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t(0xFFF));
    uint32_t n = (4096 - 48) / size;
    EXPECT_EQ(b->items, reinterpret_cast<char*>(b) + 4096 - n * size);
    // Every item start is recognised, every other offset is not.
    for (uint32_t i = 0; i < n; ++i) {
      char* item = b->items + i * size;
      ASSERT_EQ(gc->findObjectStart(item + size - 1), item) << size;
    }
  }
}

struct Counted : KVgc::GCFinalizedObject {
  explicit Counted(int* counter) : counter(counter) {}
  ~Counted() override { ++*counter; }
  int* counter;
  Counted* other = nullptr;
};

// Makes objects referenced only from `slots` in the forms under test, and
// returns their weak references.
__attribute__((noinline)) void makeRooted(GC* gc, uintptr_t* slots, GCWeakRef** refs) {
  void* small = gc->alloc(32);       // 8 bytes in: an interior pointer
  void* tagged = gc->alloc(32);      // a tagged value: start + 5
  void* exact = gc->alloc(32);
  void* large = gc->alloc(3 * 4096);  // a pointer into its second page
  void* largeExact = gc->alloc(5000);
  slots[0] = reinterpret_cast<uintptr_t>(small) + 8;
  slots[1] = reinterpret_cast<uintptr_t>(tagged) + 5;
  slots[2] = reinterpret_cast<uintptr_t>(exact);
  slots[3] = reinterpret_cast<uintptr_t>(large) + 4096 + 64;
  slots[4] = reinterpret_cast<uintptr_t>(largeExact);
  void* objects[5] = {small, tagged, exact, large, largeExact};
  for (int i = 0; i < 5; ++i) refs[i] = gc->getWeakRef(objects[i]);
}

// Whether a weak reference's referent lives, without leaving its address in
// the caller's frame.
__attribute__((noinline)) bool isAlive(const GCWeakRef* ref) { return ref->get() != nullptr; }

TEST(GCRoots, RegisteredRangesKeepExactAndTaggedStartsOnly) {
  auto gc = makeGC();
  // Static, so that the stack holds no copy of the words under test.
  static uintptr_t slots[5];
  KVgc::GCRoot root(gc.get(), slots, sizeof slots);
  // The weak references themselves must stay alive: keep them in a root too.
  static GCWeakRef* refs[5];
  KVgc::GCRoot refRoot(gc.get(), refs, sizeof refs);
  makeRooted(gc.get(), slots, refs);
  clobberStack();
  gc->collect();
  EXPECT_FALSE(isAlive(refs[0])) << "interior pointer kept the object";
  EXPECT_TRUE(isAlive(refs[1])) << "tagged pointer did not keep the object";
  EXPECT_TRUE(isAlive(refs[2]));
  EXPECT_FALSE(isAlive(refs[3])) << "pointer into a continuation page kept the object";
  EXPECT_TRUE(isAlive(refs[4]));
  // Once the range is gone, so are the objects.
  root.detach();
  EXPECT_EQ(root.gc(), nullptr);
  clobberStack();
  gc->collect();
  EXPECT_FALSE(isAlive(refs[1]));
  EXPECT_FALSE(isAlive(refs[2]));
  EXPECT_FALSE(isAlive(refs[4]));
}

__attribute__((noinline)) GCWeakRef* makeGarbage(GC* gc, int* counter) {
  auto* c = new (gc) Counted(counter);
  return c->getWeakRef();
}

TEST(GCRoots, StackAndRegistersKeepObjectsAliveAcrossCollections) {
  auto gc = makeGC();
  int finalised = 0;
  GCWeakRef* refs[2];
  KVgc::GCRoot refRoot(gc.get(), refs, sizeof refs);
  Counted* live = new (gc.get()) Counted(&finalised);
  live->other = new (gc.get()) Counted(&finalised);
  refs[0] = live->getWeakRef();
  refs[1] = makeGarbage(gc.get(), &finalised);
  clobberStack();
  for (int i = 0; i < 3; ++i) gc->collect();
  EXPECT_EQ(refs[0]->get(), live);
  EXPECT_EQ(refs[1]->get(), nullptr);
  EXPECT_EQ(finalised, 1);
  EXPECT_EQ(live->other->counter, &finalised);  // the object it points to is intact
  KVgc::keepAlive(live);
}

TEST(GCFinalize, DestructorsRunOnceWhetherCollectedDeletedOrAtTeardown) {
  int finalised = 0;
  {
    auto gc = makeGC();
    Counted* keep = new (gc.get()) Counted(&finalised);
    makeGarbage(gc.get(), &finalised);
    clobberStack();
    gc->collect();
    EXPECT_EQ(finalised, 1);
    gc->collect();
    EXPECT_EQ(finalised, 1);
    Counted* del = new (gc.get()) Counted(&finalised);
    delete del;
    EXPECT_EQ(finalised, 2);
    KVgc::keepAlive(keep);
  }
  EXPECT_EQ(finalised, 3);  // the collector's teardown finalises the rest
}

struct Allocating : KVgc::GCFinalizedObject {
  explicit Allocating(void** slot) : slot(slot) {}
  // Allocates while the sweep runs and roots the new object.
  ~Allocating() override { *slot = GC::getGC(this)->alloc(24); }
  void** slot;
};

__attribute__((noinline)) void makeAllocating(GC* gc, void** slot) { new (gc) Allocating(slot); }

TEST(GCFinalize, ObjectAllocatedDuringASweepSurvivesIt) {
  auto gc = makeGC();
  void* slot[1] = {nullptr};
  KVgc::GCRoot root(gc.get(), slot, sizeof slot);
  makeAllocating(gc.get(), slot);
  clobberStack();
  gc->collect();
  ASSERT_NE(slot[0], nullptr);
  EXPECT_TRUE(GC::isMarked(slot[0]));
  GCWeakRef* ref = gc->getWeakRef(slot[0]);
  KVgc::GCRoot refRoot(gc.get(), &ref, sizeof ref);
  gc->collect();
  EXPECT_EQ(ref->get(), slot[0]);
}

__attribute__((noinline)) void makeWeakPair(GC* gc, GCWeakRef** dead, void** kept) {
  void* doomed = gc->alloc(16);
  *dead = gc->getWeakRef(doomed);
  EXPECT_EQ(gc->getWeakRef(doomed), *dead);  // one weak reference per object
  *kept = gc->alloc(16);
  gc->getWeakRef(*kept);  // this weak reference is dropped at once
}

TEST(GCWeakRefs, ClearedWhenTheReferentDiesAndDroppedWhenUnreachable) {
  auto gc = makeGC();
  struct { GCWeakRef* dead; void* kept; } roots{};
  KVgc::GCRoot root(gc.get(), &roots, sizeof roots);
  makeWeakPair(gc.get(), &roots.dead, &roots.kept);
  EXPECT_TRUE(GC::hasWeakRef(roots.kept));
  clobberStack();
  gc->collect();
  EXPECT_EQ(roots.dead->get(), nullptr);
  // The unreachable weak reference of the kept object left the table.
  EXPECT_FALSE(GC::hasWeakRef(roots.kept));
  GCWeakRef* fresh = gc->getWeakRef(roots.kept);
  EXPECT_EQ(fresh->get(), roots.kept);
  gc->clearWeakRef(roots.kept);
  EXPECT_EQ(fresh->get(), nullptr);
}

TEST(GCIncremental, BarrierMarksNewObjectsStoredIntoMarkedContainersOnly) {
  auto gc = makeGC();
  struct { Node* marked; Node* unmarked; } roots{};
  KVgc::GCRoot root(gc.get(), &roots, sizeof roots);
  roots.marked = new (gc.get()) Node();
  roots.unmarked = new (gc.get()) Node();
  gc->setMarkSliceMs(0);
  gc->startIncrementalMark();
  ASSERT_TRUE(gc->isMarking());
  ASSERT_TRUE(GC::isMarked(roots.marked));
  Node* fresh1 = new (gc.get()) Node();
  Node* fresh2 = new (gc.get()) Node();
  EXPECT_TRUE(gc->isUnmarked(fresh1));
  gc->writeBarrier(roots.marked, &roots.marked->next[0], fresh1);
  EXPECT_FALSE(gc->isUnmarked(fresh1));
  Node* container = new (gc.get()) Node();  // new objects are unmarked while marking
  gc->writeBarrier(container, &container->next[0], fresh2);
  EXPECT_TRUE(gc->isUnmarked(fresh2));
  // The member pointer type finds its container from the field's address.
  struct Linked : KVgc::GCObject {
    uint32_t pad;
    KVgc::WriteBarrierPtr<Node> link;
  };
  Linked* markedLinked = new (gc.get()) Linked();
  gc->writeBarrier(roots.marked, &roots.marked->next[1], markedLinked);  // marks it (no pointers yet)
  gc->incrementalMark(0);
  ASSERT_TRUE(gc->isMarking());
  ASSERT_TRUE(GC::isMarked(markedLinked));
  Node* fresh3 = new (gc.get()) Node();
  markedLinked->link = fresh3;
  EXPECT_FALSE(gc->isUnmarked(fresh3));
  EXPECT_EQ(markedLinked->link.get(), fresh3);
  markedLinked->link = nullptr;
  EXPECT_EQ(markedLinked->link.get(), nullptr);
  gc->finishIncrementalMark();
  EXPECT_FALSE(gc->isMarking());
  KVgc::keepAlive(container);
}

TEST(GCIncremental, ExplicitFreeOfAQueuedObjectOnlyDefusesIt) {
  auto gc = makeGC();
  int finalised = 0;
  // More roots than one slice scans: the first ones pushed stay queued.
  Counted* roots[300];
  KVgc::GCRoot root(gc.get(), roots, sizeof roots);
  for (auto& r : roots) r = new (gc.get()) Counted(&finalised);
  GCWeakRef* ref = roots[0]->getWeakRef();
  KVgc::GCRoot refRoot(gc.get(), &ref, sizeof ref);
  gc->setMarkSliceMs(0);
  gc->startIncrementalMark();
  ASSERT_TRUE(GC::isQueued(roots[0]));
  Counted* victim = roots[0];
  gc->free(victim);
  EXPECT_FALSE(GC::isFinalizable(victim));
  EXPECT_EQ(ref->get(), nullptr);
  roots[0] = nullptr;
  gc->finishIncrementalMark();
  EXPECT_EQ(finalised, 0);  // defused: its destructor never runs
}

// A mark stack that cannot grow must not lose queued objects.
TEST(GCMarking, MarkStackGrowthFailureStillMarksEverything) {
  auto gc = makeGC();
  const int kCount = 3000;
  std::vector<Node*> nodes(kCount);
  std::vector<GCWeakRef*> refs(kCount);
  KVgc::GCRoot root(gc.get(), nodes.data(), kCount * sizeof(Node*));
  KVgc::GCRoot refRoot(gc.get(), refs.data(), kCount * sizeof(GCWeakRef*));
  for (int i = 0; i < kCount; ++i) {
    nodes[i] = new (gc.get()) Node();
    nodes[i]->id = uint32_t(i);
    // Each node holds a chain of two more, only reachable through it.
    Node* a = new (gc.get()) Node();
    a->next[0] = new (gc.get()) Node();
    nodes[i]->next[1] = a;
    refs[i] = a->next[0]->getWeakRef();
  }
  gc->setMarkStackLimit(512);
  gc->collect();
  for (int i = 0; i < kCount; ++i) ASSERT_NE(refs[i]->get(), nullptr) << i;
  gc->startIncrementalMark();
  while (gc->isMarking()) gc->incrementalMark(0);
  for (int i = 0; i < kCount; ++i) ASSERT_NE(refs[i]->get(), nullptr) << i;
}

// The incremental collector against a simple reference marker: a random
// mutator changes a graph between mark slices, storing through the barrier.
struct Graph {
  static constexpr int kRoots = 16;
  Node* roots[kRoots] = {};
  std::vector<GCWeakRef*> refs;  // weak reference of every node ever made, by id
};

__attribute__((noinline)) void mutate(GC* gc, Graph& g, std::mt19937& rng, int steps) {
  auto pickReachable = [&]() -> Node* {
    Node* n = g.roots[rng() % Graph::kRoots];
    for (int hops = rng() % 4; n && hops > 0; --hops) {
      Node* m = n->next[rng() % 3];
      if (!m) break;
      n = m;
    }
    return n;
  };
  for (int s = 0; s < steps; ++s) {
    int op = int(rng() % 10);
    Node* target = pickReachable();
    if (op < 5) {
      Node* n = new (gc) Node();
      n->id = uint32_t(g.refs.size());
      g.refs.push_back(gc->getWeakRef(n));
      if (target) gc->writeBarrier(target, &target->next[rng() % 3], n);
      else g.roots[rng() % Graph::kRoots] = n;
    } else if (op < 8 && target) {
      gc->writeBarrier(target, &target->next[rng() % 3], pickReachable());
    } else if (target) {
      gc->writeBarrier(target, &target->next[rng() % 3], nullptr);
    } else {
      g.roots[rng() % Graph::kRoots] = nullptr;
    }
  }
}

__attribute__((noinline)) std::set<uint32_t> reachable(const Graph& g) {
  std::set<uint32_t> seen;
  std::vector<const Node*> work;
  for (Node* r : g.roots)
    if (r) work.push_back(r);
  while (!work.empty()) {
    const Node* n = work.back();
    work.pop_back();
    if (!seen.insert(n->id).second) continue;
    for (Node* m : n->next)
      if (m) work.push_back(m);
  }
  return seen;
}

__attribute__((noinline)) std::set<uint32_t> alive(const Graph& g) {
  std::set<uint32_t> ids;
  for (size_t i = 0; i < g.refs.size(); ++i)
    if (g.refs[i]->get()) ids.insert(uint32_t(i));
  return ids;
}

// The collector belongs to the thread that runs it. A fresh thread has no
// stale frames above the test (left there by earlier tests, whose objects
// may have had the same addresses), so every survivor must be reachable.
__attribute__((noinline)) void runMutatorCycles() {
  auto gc = makeGC();
  Graph g;
  // The root covers the whole capacity: zero it, so no stale words from
  // earlier users of that memory look like pointers.
  g.refs.assign(20000, nullptr);
  g.refs.clear();
  KVgc::GCRoot root(gc.get(), g.roots, sizeof g.roots);
  KVgc::GCRoot refRoot(gc.get(), g.refs.data(), g.refs.capacity() * sizeof(GCWeakRef*));
  // The generator's state is 624 random words: kept off the stack, where
  // any of them could pass for a node's address.
  auto rngOwner = std::make_unique<std::mt19937>(20260101);
  std::mt19937& rng = *rngOwner;
  gc->setMarkSliceMs(0);
  for (int cycle = 0; cycle < 6; ++cycle) {
    mutate(gc.get(), g, rng, 400);
    gc->startIncrementalMark();
    while (gc->isMarking()) {
      mutate(gc.get(), g, rng, 25);
      gc->incrementalMark(0);
    }
    clobberStack();
    // Safety: everything reachable survived, with its fields intact.
    std::set<uint32_t> expect = reachable(g);
    std::set<uint32_t> got = alive(g);
    for (uint32_t id : expect) ASSERT_TRUE(got.count(id)) << "reachable node " << id << " was collected";
    // Floating garbage of the incremental cycle goes with the next full one.
    clobberStack();
    gc->collect();
    got = alive(g);
    EXPECT_EQ(got, expect) << "cycle " << cycle;
  }
  ASSERT_LE(g.refs.size(), g.refs.capacity());
}

TEST(GCIncremental, RandomMutatorSurvivorsMatchAReferenceMarker) {
  std::thread runner(runMutatorCycles);
  runner.join();
}

TEST(GCStress, HookCollectsEveryNthAllocationWithoutLosingRootedData) {
  auto gc = makeGC();
  gc->setStressInterval(3);
  Node* head[1] = {nullptr};
  KVgc::GCRoot root(gc.get(), head, sizeof head);
  uint32_t sweepsBefore = gc->sweeps();
  for (uint32_t i = 0; i < 300; ++i) {
    Node* n = new (gc.get()) Node();
    n->id = i;
    gc->writeBarrier(n, &n->next[0], head[0]);
    head[0] = n;
    gc->alloc(64, 0);  // garbage
  }
  EXPECT_GE(gc->sweeps() - sweepsBefore, 190u);
  uint32_t expect = 300;
  for (Node* n = head[0]; n; n = n->next[0]) ASSERT_EQ(n->id, --expect);
  EXPECT_EQ(expect, 0u);
  gc->setStressInterval(0);
}

struct RecordingCallback : KVgc::GCCallback {
  using GCCallback::GCCallback;
  void presweep() override { events.push_back('p'); }
  void postsweep() override { events.push_back('s'); }
  std::string events;
};

TEST(GCCallbacks, SweepHooksRunUntilUnlinked) {
  auto gc = makeGC();
  RecordingCallback cb(gc.get());
  gc->collect();
  EXPECT_EQ(cb.events, "ps");
  cb.unlink();
  gc->collect();
  EXPECT_EQ(cb.events, "ps");
}

TEST(GCCallbacks, RootsAndCallbacksMayOutliveTheCollector) {
  auto gc = makeGC();
  int range[4];
  auto* root = new KVgc::GCRoot(gc.get(), range, sizeof range);
  auto* cb = new RecordingCallback(gc.get());
  auto* own = new KVgc::GCRoot(gc.get());  // its own allocation is the range
  EXPECT_EQ(own->start(), own);
  EXPECT_GE(own->size(), sizeof(KVgc::GCRoot));
  gc.reset();
  EXPECT_EQ(root->gc(), nullptr);
  EXPECT_EQ(cb->gc(), nullptr);
  delete root;
  delete cb;
  delete own;
}

TEST(GCPolicy, WithIncrementalMarkingOffAllocationRunsFullCollections) {
  auto gc = makeGC();
  GC::setIncremental(false);
  Node* keep[1] = {nullptr};
  KVgc::GCRoot root(gc.get(), keep, sizeof keep);
  for (int i = 0; i < 200000; ++i) {
    Node* n = new (gc.get()) Node();
    if (i % 100 == 0) {
      gc->writeBarrier(n, &n->next[0], keep[0]);
      keep[0] = n;
    }
    if (i % 1000 == 0) gc->forgetLastSweepTime();
  }
  GC::setIncremental(true);
  EXPECT_GT(gc->sweeps(), 0u);
  EXPECT_EQ(gc->markIncrements(), 0u);
  EXPECT_FALSE(gc->isMarking());
  int count = 0;
  for (Node* n = keep[0]; n; n = n->next[0]) ++count;
  EXPECT_EQ(count, 2000);
}

TEST(GCPolicy, AllocationStartsIncrementalMarksAsTheHeapGrows) {
  auto gc = makeGC();
  Node* keep[1] = {nullptr};
  KVgc::GCRoot root(gc.get(), keep, sizeof keep);
  uint32_t sweeps = gc->sweeps();
  for (int i = 0; i < 200000; ++i) {
    Node* n = new (gc.get()) Node();
    if (i % 100 == 0) {
      gc->writeBarrier(n, &n->next[0], keep[0]);
      keep[0] = n;
    }
    if (i % 1000 == 0) gc->forgetLastSweepTime();
  }
  EXPECT_GT(gc->sweeps(), sweeps);
  EXPECT_GT(gc->markIncrements(), 0u);
  int count = 0;
  for (Node* n = keep[0]; n; n = n->next[0]) ++count;
  EXPECT_EQ(count, 2000);
}

} // namespace
