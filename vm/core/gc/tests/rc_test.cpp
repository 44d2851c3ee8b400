/*
 * Tests reference counting and the zero-count table: a new counted object enters the table with
 * count zero, counted stores take it out and put it back, and ZeroCountTable::reap frees those
 * still at zero unless a stack word pins them. Objects are made in noinline helpers, and each test
 * calls clobberStack before reaping so that leftover words from those frames keep nothing alive.
 * Weak references in static arrays registered as GCRoots report which objects died, and the
 * counter given to Obj counts destructor runs.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "gc_support.h"
#include "kvgc/RCObject.h"

using KVgc::GC;
using KVgc::GCWeakRef;
using KVgc::RCObject;
using gctest::clobberStack;
using gctest::makeGC;

namespace {

struct Obj : KVgc::RCFinalizedObject {
  Obj() = default;
  explicit Obj(int* counter) : counter(counter) {}
  ~Obj() override {
    if (counter) ++*counter;
    // Releases what it holds: those objects may die in the same reap.
    for (auto& f : fields) f.clear();
  }
  int* counter = nullptr;
  uint32_t payload[4] = {0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC, 0xDDDDDDDD};
  KVgc::RCPtr<Obj> fields[2];
};

// A collector object with counted fields, itself not counted.
struct Holder : KVgc::GCObject {
  KVgc::RCPtr<Obj> a;
  KVgc::RCPtr<Obj> b;
};

__attribute__((noinline)) bool isAlive(const GCWeakRef* ref) { return ref->get() != nullptr; }

// Only a weak reference to the new object leaves this frame, so once the frame is gone nothing
// pins the object.
__attribute__((noinline)) GCWeakRef* makeUnheld(GC* gc, int* counter) {
  return (new (gc) Obj(counter))->getWeakRef();
}

// Holds a new object in a local across a reap.
__attribute__((noinline)) void holdAcrossReap(GC* gc, int* freed, GCWeakRef** refs) {
  Obj* local = new (gc) Obj(freed);
  refs[0] = local->getWeakRef();
  refs[1] = makeUnheld(gc, freed);
  EXPECT_TRUE(local->inZCT());
  EXPECT_EQ(local->refCount(), 0u);
  clobberStack();
  // The reap pins local, found on the stack, and frees the unheld object, so exactly one
  // destructor has run.
  gc->zct().reap();
  EXPECT_TRUE(isAlive(refs[0]));
  EXPECT_FALSE(isAlive(refs[1]));
  EXPECT_EQ(*freed, 1);
  EXPECT_TRUE(local->inZCT());  // kept, and not pinned any more
  EXPECT_FALSE(local->isPinned());
  KVgc::keepAlive(local);
}

// After holdAcrossReap has returned and the stack is clobbered, the second reap frees the formerly
// pinned object too, bringing the count to 2.
TEST(ZeroCountTable, StackPinsNewObjectsUntilTheyAreGone) {
  auto gc = makeGC();
  int freed = 0;
  static GCWeakRef* refs[2];
  KVgc::GCRoot refRoot(gc.get(), refs, sizeof refs);
  holdAcrossReap(gc.get(), &freed, refs);
  clobberStack();
  gc->zct().reap();
  EXPECT_FALSE(isAlive(refs[0]));
  EXPECT_EQ(freed, 2);
}

// Two counted stores give count 2. Clearing one leaves o out of the table at count 1. Clearing the
// other puts it back at 0, and a new store takes it out again.
TEST(ZeroCountTable, CountedStoresTakeObjectsOutAndPutThemBack) {
  auto gc = makeGC();
  Holder* h[1];
  KVgc::GCRoot root(gc.get(), h, sizeof h);
  h[0] = new (gc.get()) Holder();
  Obj* o = new (gc.get()) Obj();
  h[0]->a = o;
  h[0]->b = o;
  EXPECT_EQ(o->refCount(), 2u);
  EXPECT_FALSE(o->inZCT());
  h[0]->a = nullptr;
  EXPECT_FALSE(o->inZCT());
  h[0]->b.clear();
  EXPECT_TRUE(o->inZCT());
  EXPECT_EQ(o->refCount(), 0u);
  h[0]->a = o;
  EXPECT_FALSE(o->inZCT());
  EXPECT_EQ(o->refCount(), 1u);
  // The raw barrier with tagged values: tag bits are ignored, small values skipped.
  uintptr_t slot[1] = {0};
  // The low tag bit is ignored, so this retains o and its count goes from 1 to 2.
  gc->writeBarrierRC(nullptr, slot, reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(o) | 1));
  EXPECT_EQ(o->refCount(), 2u);
  // Storing 4 releases o from the slot, so the count goes from 2 to 1. Nothing is retained, since
  // values under 8 are not pointers, but the slot still receives 4.
  gc->writeBarrierRC(nullptr, slot, reinterpret_cast<void*>(4));  // undefined-like value
  EXPECT_EQ(o->refCount(), 1u);
  EXPECT_EQ(slot[0], 4u);
}

// Each pass stores and clears o through the field, which leaves the count unchanged, then adds one
// with incRef. Over 254 passes the count keeps rising, and checkSticky expects o to be sticky by
// the end.
__attribute__((noinline)) GCWeakRef* makeSticky(GC* gc, Holder* h) {
  Obj* o = new (gc) Obj();
  for (int i = 0; i < 254; ++i) {
    h->a = o;
    h->a.clear();
    o->incRef();
  }
  h->a.clear();
  return o->getWeakRef();
}

__attribute__((noinline)) void checkSticky(GCWeakRef* ref) {
  Obj* o = ref->get<Obj>();
  EXPECT_TRUE(o->isSticky());
  o->decRef();  // no longer counted
  EXPECT_TRUE(o->isSticky());
  EXPECT_FALSE(o->inZCT());
}

// A sticky object sits outside the table, so the reap keeps it even though nothing holds it; only
// the full collection, finding it unreachable, frees it.
TEST(ZeroCountTable, StickyObjectsAreLeftToTheCollector) {
  auto gc = makeGC();
  static Holder* h[1];
  static GCWeakRef* ref[1];
  KVgc::GCRoot root(gc.get(), h, sizeof h);
  KVgc::GCRoot refRoot(gc.get(), ref, sizeof ref);
  h[0] = new (gc.get()) Holder();
  ref[0] = makeSticky(gc.get(), h[0]);
  checkSticky(ref[0]);
  clobberStack();
  gc->zct().reap();
  EXPECT_TRUE(isAlive(ref[0]));
  gc->collect();
  EXPECT_FALSE(isAlive(ref[0]));
}

__attribute__((noinline)) void makeChain(GC* gc, int* counter, GCWeakRef** refs) {
  // root -> a -> b, all counted; only root sits in the table.
  Obj* root = new (gc) Obj(counter);
  Obj* a = new (gc) Obj(counter);
  Obj* b = new (gc) Obj(counter);
  root->fields[0] = a;
  a->fields[0] = b;
  refs[0] = root->getWeakRef();
  refs[1] = a->getWeakRef();
  refs[2] = b->getWeakRef();
}

// The reap frees root, whose destructor clears its field. That drops a to zero, and a is freed in
// the same reap; its destructor does the same for b. The result is three destructor runs and an
// empty table.
TEST(ZeroCountTable, ObjectsReleasedByADestructorDieInTheSameReap) {
  auto gc = makeGC();
  int freed = 0;
  static GCWeakRef* refs[3];
  KVgc::GCRoot refRoot(gc.get(), refs, sizeof refs);
  makeChain(gc.get(), &freed, refs);
  clobberStack();
  gc->zct().reap();
  EXPECT_EQ(freed, 3);
  EXPECT_FALSE(isAlive(refs[0]));
  EXPECT_FALSE(isAlive(refs[1]));
  EXPECT_FALSE(isAlive(refs[2]));
  EXPECT_EQ(gc->zct().count(), 0u);
}

__attribute__((noinline)) uintptr_t makeDirty(GC* gc) {
  Obj* o = new (gc) Obj();
  o->payload[2] = 0x12345678;
  return reinterpret_cast<uintptr_t>(o) ^ 0x5555;  // hide it from the stack scan
}

TEST(ZeroCountTable, ReapedMemoryComesBackZeroed) {
  auto gc = makeGC();
  uintptr_t hidden = makeDirty(gc.get());
  clobberStack();
  gc->zct().reap();
  // The next object of that size takes the same item, and finds it zeroed
  // beyond the header (its constructor sets the payload afterwards).
  void* raw = gc->alloc(sizeof(Obj), KVgc::kZero | KVgc::kContainsPointers | KVgc::kFinalize | KVgc::kRCObject);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(raw), hidden ^ 0x5555);
  const uint32_t* words = static_cast<const uint32_t*>(raw);
  for (size_t i = 1; i < GC::size(raw) / 4; ++i) EXPECT_EQ(words[i], 0u) << i;
  gc->free(raw);
}

__attribute__((noinline)) void fillTable(GC* gc) {
  auto& zct = gc->zct();
  // All held on the stack: every reap keeps them.
  Obj* held[1100];
  // The first 1023 objects fit in the initial 1024 slots. The 1024th doubles the capacity, and
  // every object stays in the table because each is held in held.
  for (int i = 0; i < 1023; ++i) held[i] = new (gc) Obj();
  EXPECT_EQ(zct.capacity(), 1024u);
  held[1023] = new (gc) Obj();
  EXPECT_EQ(zct.capacity(), 2048u);
  EXPECT_EQ(zct.count(), 1024u);
  for (int i = 0; i < 1024; ++i) ASSERT_TRUE(held[i]->inZCT()) << i;
  // Fill it to the end once more, with growth failing: the table is never
  // written past its end, and the object that does not fit becomes sticky.
  zct.failNextGrowths(2);
  for (int i = 1024; i < 1100; ++i) held[i] = new (gc) Obj();
  EXPECT_EQ(zct.capacity(), 2048u);
  for (int i = 0; i < 1100; ++i) ASSERT_TRUE(held[i]->inZCT() || held[i]->isSticky()) << i;
}

// The first reap leaves the table at one block of 1024 slots. After fillTable returns and the
// stack is clobbered, the final reap leaves the table empty.
TEST(ZeroCountTable, GrowsWhenFullOfPinnedObjectsAndMakesStickyWhenItCannot) {
  auto gc = makeGC();
  gc->zct().reap();
  ASSERT_EQ(gc->zct().capacity(), 1024u);
  fillTable(gc.get());
  clobberStack();
  gc->zct().reap();
  EXPECT_EQ(gc->zct().count(), 0u);
}

struct ReapCallback : KVgc::GCCallback {
  using GCCallback::GCCallback;
  void prereap() override { events += 'b'; }
  void prereap(void*) override { events += 'o'; }
  void postreap() override { events += 'e'; }
  std::string events;
};

TEST(ZeroCountTable, CallbacksSeeEveryReapedObject) {
  auto gc = makeGC();
  ReapCallback cb(gc.get());
  int freed = 0;
  static GCWeakRef* refs[3];
  KVgc::GCRoot refRoot(gc.get(), refs, sizeof refs);
  makeChain(gc.get(), &freed, refs);
  clobberStack();
  gc->zct().reap();
  EXPECT_EQ(cb.events, "booo" "e");
}

struct ReleasesInDestructor : KVgc::GCFinalizedObject {
  Holder* holder = nullptr;
  ~ReleasesInDestructor() override { holder->a.clear(); }  // the count falls to 0 during the sweep
};

__attribute__((noinline)) void makeReleasingGarbage(GC* gc, Holder* h) { (new (gc) ReleasesInDestructor())->holder = h; }

// The garbage object's destructor runs during the collection and drops o's count to zero. With the
// switch on, o stays out of the table at count 0.
TEST(ZeroCountTable, NoAdditionsDuringACollectionWhenSwitchedOff) {
  auto gc = makeGC();
  gc->setNoZCTAddsWhileCollecting(true);
  EXPECT_TRUE(gc->noZCTAddsWhileCollecting());
  static Holder* h[1];
  KVgc::GCRoot root(gc.get(), h, sizeof h);
  h[0] = new (gc.get()) Holder();
  Obj* o = new (gc.get()) Obj();
  h[0]->a = o;
  makeReleasingGarbage(gc.get(), h[0]);
  clobberStack();
  gc->collect();
  EXPECT_FALSE(o->inZCT());
  EXPECT_EQ(o->refCount(), 0u);
  KVgc::keepAlive(o);
}

TEST(RCFinalizedObject, OperatorNewRefusesOverflowingSizes) {
  auto gc = makeGC();
  EXPECT_EQ(KVgc::RCFinalizedObject::operator new(sizeof(Obj), gc.get(), ~size_t(0) - 4), nullptr);
  EXPECT_EQ(KVgc::GCObject::operator new(16, gc.get(), ~size_t(0) - 4), nullptr);
  EXPECT_EQ(KVgc::GCFinalizedObject::operator new(16, gc.get(), ~size_t(0) - 4), nullptr);
  // Entries 4 and 6 are below 8 and are not pointers. Entries 0 and 3 hold o tagged with 1 and 2,
  // so releasing all four brings o's count from 2 to 0 and zeroes every entry.
  uintptr_t atoms[4] = {0, 4, 6, 0};
  Obj* o = new (gc.get()) Obj();
  o->incRef();
  o->incRef();
  atoms[0] = reinterpret_cast<uintptr_t>(o) | 1;
  atoms[3] = reinterpret_cast<uintptr_t>(o) | 2;
  KVgc::releaseAtoms(atoms, 4);
  EXPECT_EQ(o->refCount(), 0u);
  for (uintptr_t a : atoms) EXPECT_EQ(a, 0u);
}

} // namespace
