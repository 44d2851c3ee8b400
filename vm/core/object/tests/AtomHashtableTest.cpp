/*
 * Exercises the atom-keyed table of key/value pairs. Each test builds a fresh table inside a
 * collector-allocated box that a root keeps reachable. The tests check the sizing rule and the
 * probe sequence, and how removals leave deleted markers that a later rebuild clears. They also
 * cover the per-key mark that hides a key from enumeration, agreement with a std::map over random
 * operations, reference counting of string values, and weak values and keys that lose their
 * targets after collection. Keys are mostly small integers tagged as int atoms, so their pair
 * positions can be worked out by hand.
 */
#include <map>

#include "CoreFixture.h"
#include "kvgc/RCObject.h"
#include "ovmplus/AtomHashtable.h"

using namespace ovmplus;

namespace {

// A table living in collector memory, as script objects hold theirs.
struct TableBox : public KVgc::GCFinalizedObject {
    // The table lives inside a collector object, so its storage sits where script objects keep
    // theirs.
    AtomHashtable table;
};

class AtomHashtableTest : public ObjectCoreTest {
protected:
    // Each call allocates a new box and roots the pointer to it. n is the requested pair count
    // passed to initialize. dontEnum turns on support for the per-key enumeration mark before any
    // key is added.
    AtomHashtable& newTable(uint32_t n, bool dontEnum = false)
    {
        box = new (gc) TableBox;
        root = new KVgc::GCRoot(gc, &box, sizeof(box));
        EXPECT_TRUE(box->table.initialize(gc, n));
        if (dontEnum)
            box->table.setDontEnumSupport();
        return box->table;
    }
    void TearDown() override
    {
        // The root is deleted before the base fixture deletes the collector it was registered
        // with.
        delete root;
        ObjectCoreTest::TearDown();
    }
    // Shifts the value left three bits and puts the int tag in the low bits. intKey(3) is 24
    // tagged, which the probe test expects to start at pair 3.
    static Atom intKey(int32_t v) { return Atom(v << 3) | kIntegerType; }

    TableBox* box = nullptr;
    KVgc::GCRoot* root = nullptr;
};

TEST_F(AtomHashtableTest, SizingAndGrowthBeforeTheSeventhKey)
{
    // A request for 5 pairs rounds to 8 pairs, which is 16 atom slots.
    AtomHashtable& t = newTable(5);
    EXPECT_EQ(t.capacity(), 16u);
    EXPECT_EQ(t.numPairs(), 8u);
    EXPECT_EQ(t.sizeCode(), 5);
    for (int i = 1; i <= 6; ++i)
        ASSERT_TRUE(t.add(intKey(i), intKey(i * 10)));
    EXPECT_EQ(t.capacity(), 16u) << "six keys fit without growth";
    // Growth is checked before inserting. With 6 keys present, 6 × 5 + 5 = 35 reaches twice the
    // 16-slot capacity, so the table doubles. With 5 keys, 30 stays below 32.
    ASSERT_TRUE(t.add(intKey(7), intKey(70)));
    EXPECT_EQ(t.capacity(), 32u) << "6 x 5 + 5 >= 32 doubles the table first";
    EXPECT_EQ(t.count(), 7u);
    for (int i = 1; i <= 7; ++i)
        EXPECT_EQ(t.get(intKey(i)), intKey(i * 10));
    EXPECT_EQ(t.get(intKey(8)), undefinedAtom);

    // Small requests still get two pairs.
    AtomHashtable& small = newTable(0);
    // Even a request of zero gets two pairs, four atom slots.
    EXPECT_EQ(small.capacity(), 4u);
}

TEST_F(AtomHashtableTest, ProbingStartsAtKeyOverEightAndStepsFromEight)
{
    // With 16 pairs, 3, 19 and 35 all start at pair 3. The first collision steps 8 pairs and the
    // next steps 9, giving pair 11 and then (3 + 8 + 9) & 15 = 4.
    AtomHashtable& t = newTable(16);  // 16 pairs
    Atom a = intKey(3);               // start pair 3
    Atom b = intKey(3 + 16);          // same start pair
    Atom c = intKey(3 + 32);
    t.add(a, intKey(1));
    t.add(b, intKey(2));
    t.add(c, intKey(3));
    EXPECT_EQ(t.find(a), 3u);
    EXPECT_EQ(t.find(b), (3u + 8) & 15);
    EXPECT_EQ(t.find(c), (3u + 8 + 9) & 15);
    // Deleted markers do not stop the probe.
    EXPECT_EQ(t.remove(b), intKey(2));
    // find reports a 0-based pair index, while keyAt takes the 1-based index that nextIndex uses,
    // hence the +1. The probe for the removed b passes its marker and c, and stops on an empty
    // pair.
    EXPECT_EQ(t.keyAt(t.find(b) + 1), AtomHashtable::kEmpty) << "b is gone; the probe ends on an empty pair";
    // c is still reached past the deleted marker left at b's pair.
    EXPECT_EQ(t.get(c), intKey(3));
    EXPECT_TRUE(t.hasDeletedItems());
}

TEST_F(AtomHashtableTest, RemoveThenAddAgainRebuildsAtTheSameCapacity)
{
    AtomHashtable& t = newTable(5);
    Atom k = istr("alpha");
    t.add(k, intKey(1));
    EXPECT_EQ(t.remove(k), intKey(1));
    // A second remove of the same key finds nothing and returns undefined.
    EXPECT_EQ(t.remove(k), undefinedAtom);
    EXPECT_EQ(t.count(), 1u) << "the count keeps the deleted marker";
    EXPECT_FALSE(t.contains(k));
    // Enumeration skips the deleted marker, so starting from 0 finds no live pair and returns 0.
    EXPECT_EQ(t.nextIndex(0), 0u);
    t.add(k, intKey(2));
    EXPECT_EQ(t.get(k), intKey(2));
    // The count becomes 2: the deleted marker still counts alongside the re-added key.
    EXPECT_EQ(t.count(), 2u);
    for (int i = 0; i < 4; ++i)
        t.add(intKey(100 + i), intKey(i));
    EXPECT_EQ(t.capacity(), 16u);
    // The count is 6 here, so the growth rule fires. Because the table holds a deleted marker, it
    // is rebuilt at 16 slots instead of doubling.
    t.add(intKey(200), intKey(0));  // count 6 before: rebuild due
    EXPECT_EQ(t.capacity(), 16u) << "a table with deleted markers is rebuilt at its own size";
    EXPECT_FALSE(t.hasDeletedItems());
    EXPECT_EQ(t.count(), 6u) << "five live pairs copied, then the new key";
    EXPECT_EQ(t.get(k), intKey(2));
}

TEST_F(AtomHashtableTest, DontEnumMarksAndEnumeration)
{
    AtomHashtable& t = newTable(8, true);
    Atom a = istr("a"), b = istr("b"), c = istr("c");
    t.add(a, intKey(1));
    t.add(b, intKey(2));
    t.add(c, intKey(3));
    // Passing false sets the mark and makes b non-enumerable. Passing true below clears it.
    t.setDontEnum(b, false);
    EXPECT_TRUE(t.isEnumerable(a));
    EXPECT_FALSE(t.isEnumerable(b));
    EXPECT_TRUE(t.contains(b)) << "the mark is ignored when comparing keys";
    EXPECT_EQ(t.get(b), intKey(2));
    // The mark is kept in the low bit of the stored key.
    EXPECT_EQ(t.keyAt(t.find(b) + 1), b | 1) << "keyAt gives the stored key with its mark";
    t.remove(c);

    std::map<Atom, Atom> seen;
    // Enumeration skips the marked b and the removed c, so only a is collected.
    for (uint32_t i = t.nextIndex(0); i; i = t.nextIndex(i))
        seen[t.keyAt(i)] = t.valueAt(i);
    EXPECT_EQ(seen, (std::map<Atom, Atom>{{a, intKey(1)}}));

    t.setDontEnum(b, true);
    EXPECT_TRUE(t.isEnumerable(b));
    EXPECT_EQ(t.keyAt(t.find(b) + 1), b);

    // Without the mode the mark has no effect.
    AtomHashtable& plain = newTable(4);
    // Without dontEnum support the same setDontEnum call has no visible effect.
    plain.add(a, intKey(1));
    plain.setDontEnum(a, false);
    EXPECT_TRUE(plain.isEnumerable(a));
}

TEST_F(AtomHashtableTest, AgreesWithAReferenceMapOverRandomOperations)
{
    // Starting at two pairs makes the run go through many doublings and rebuilds.
    AtomHashtable& t = newTable(2, true);
    std::map<Atom, Atom> ref;
    uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed keeps the 4000 steps repeatable. Dropping
    // the low 8 bits discards the short-period low bits.
    auto next = [&] { seed = seed * 1103515245u + 12345u; return seed >> 8; };
    for (int step = 0; step < 4000; ++step) {
        Atom key = intKey(int32_t(next() % 300));
        // Keys range over 300 values. Half the steps add, a quarter remove and a quarter look up,
        // so keys are removed and re-added often.
        switch (next() % 4) {
        case 0:
        case 1:
            ASSERT_TRUE(t.add(key, intKey(step)));
            ref[key] = intKey(step);
            break;
        case 2:
            EXPECT_EQ(t.remove(key), ref.count(key) ? ref[key] : undefinedAtom);
            ref.erase(key);
            break;
        default:
            EXPECT_EQ(t.get(key), ref.count(key) ? ref[key] : undefinedAtom);
        }
        // After every step, the count (deleted markers included) stays below the growth threshold:
        // count × 5 < 2 × capacity + 5.
        ASSERT_LT(t.count() * 5, t.capacity() * 2 + 5);
    }
    std::map<Atom, Atom> seen;
    for (uint32_t i = t.nextIndex(0); i; i = t.nextIndex(i))
        seen[t.keyAt(i)] = t.valueAt(i);
    EXPECT_EQ(seen, ref);
}

TEST_F(AtomHashtableTest, CountsReferencesOfStringValuesAndReleasesOnDestroy)
{
    AtomHashtable& t = newTable(4);
    String* s = core->newString("held");
    Atom v = makeAtom(s, kStringType);
    t.add(intKey(1), v);
    // Each stored string value adds one reference, and removing its pair drops one.
    EXPECT_EQ(s->refCount(), 1u);
    t.add(intKey(2), v);
    EXPECT_EQ(s->refCount(), 2u);
    t.remove(intKey(1));
    EXPECT_EQ(s->refCount(), 1u);
    for (int i = 10; i < 30; ++i)
        t.add(intKey(i), v);  // several rebuilds move the references
    // One remaining pair plus 20 new ones gives 21. Rebuilds move references without counting them
    // twice.
    EXPECT_EQ(s->refCount(), 21u);
    // destroy releases every value reference and frees the storage. After it, lookups give
    // undefined and add fails.
    t.destroy();
    EXPECT_EQ(s->refCount(), 0u);
    EXPECT_EQ(t.capacity(), 0u);
    EXPECT_EQ(t.get(intKey(2)), undefinedAtom);
    EXPECT_FALSE(t.add(intKey(2), v)) << "no storage after destroy";
    // Keeps s reachable up to here, so the refCount reads above are made on a live object.
    KVgc::keepAlive(s);
}

// Not inlined, so the pointer to the new string is made in a separate frame rather than in the
// test's own.
__attribute__((noinline)) Atom makeGarbageString(OvmCore* core)
{
    return makeAtom(core->newString("short-lived"), kStringType);
}

// Also not inlined: once this returns, the four strings stored under keys 1 to 4 are reachable
// through the table's weak references.
__attribute__((noinline)) void fillWeak(AtomHashtable& t, OvmCore* core)
{
    for (int i = 0; i < 4; ++i) {
        Atom dead = makeGarbageString(core);
        t.addWeakValue(Atom((i + 1) << 3) | kIntegerType, dead);
    }
}

TEST_F(AtomHashtableTest, WeakValuesAndKeysLoseCollectedTargets)
{
    AtomHashtable& t = newTable(4);
    Atom live = istr("kept");  // interned strings stay reachable from the core
    ASSERT_TRUE(t.addWeakValue(intKey(100), live));
    // A weak value is stored as a double-kind atom wrapping the weak reference. get returns that
    // atom, and getWeak unwraps it to the target.
    EXPECT_EQ(atomKind(t.get(intKey(100))), kDoubleType) << "stored as a weak reference";
    EXPECT_EQ(t.getWeak(intKey(100)), live);
    fillWeak(t, core);
    gc->collect();
    gc->collect();
    int gone = 0;
    for (int i = 1; i <= 4; ++i)
        gone += t.getWeak(intKey(i)) == undefinedAtom;
    // The check asks only that at least one of the four strings was collected.
    EXPECT_GT(gone, 0) << "at least the unreferenced strings were collected";
    EXPECT_EQ(t.getWeak(intKey(100)), live);

    AtomHashtable& keys = newTable(4);
    ASSERT_TRUE(keys.addWeakKey(makeGarbageString(core), intKey(1)));
    gc->collect();
    gc->collect();
    // Six adds push the four-slot table past its growth threshold, and the rebuild drops the key
    // whose weak target was collected.
    for (int i = 0; i < 6; ++i)
        keys.add(intKey(50 + i), intKey(i));  // growth drops the dead key
    int deadKeys = 0, liveKeys = 0;
    for (uint32_t i = keys.nextIndex(0); i; i = keys.nextIndex(i), ++liveKeys)
        deadKeys += atomKind(keys.keyAt(i)) == kDoubleType &&
                    !static_cast<KVgc::GCWeakRef*>(atomPtr(keys.keyAt(i)))->get();
    EXPECT_EQ(deadKeys, 0) << "enumeration never yields a collected weak key after growth";
    // At least the six integer keys remain.
    EXPECT_GE(liveKeys, 6);
}

} // namespace
