// Arrays without a script environment: the dense vector, the element
// operations that move elements between it and the property table, the
// length and the index limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kvgc/GC.h"
#include "kvgc/SizeClassMalloc.h"
#include "ovmplus/ArrayObject.h"
#include "ovmplus/AtomHashtable.h"
#include "ovmplus/Exception.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/Traits.h"
#include "ovmplus/VMString.h"
#include "ovmplus/VTable.h"

using namespace ovmplus;

namespace {

// Each test gets a fresh allocator instance, GC and core. Teardown deletes the core before the GC
// it was built on.
class ArrayTest : public ::testing::Test {
public:
    void SetUp() override
    {
        KVgc::SizeClassMalloc::createInstance();
        gc = new KVgc::GC(KVgc::PageHeap::instance());
        core = new OvmCore(gc);
    }
    void TearDown() override
    {
        delete core;
        delete gc;
    }

    // A resolved array type: the native part, then the dynamic table.
    VTable* arrayVTable(bool dynamic = true)
    {
        // Traits with no base, sized for the native ArrayObject. A dynamic type puts its dynamic
        // table right after the native part and its slots 16 bytes later. A type that is not
        // dynamic has offset -1 and its slots right after the native part.
        Traits* t = Traits::create(core, nullptr, 0, 0, sizeof(ArrayObject));
        t->setFlag(Traits::kDynamic, dynamic);
        t->dynamicTableOffset = dynamic ? int32_t(sizeof(ArrayObject)) : -1;
        t->traitsPos = sizeof(ArrayObject) + (dynamic ? 16 : 0);
        // Marked resolved only after every layout field is set.
        t->setFlag(Traits::kResolved);
        return VTable::create(gc, t, nullptr, nullptr);
    }
    ArrayObject* newArray(uint32_t capacity = 0)
    {
        // EXPECT rather than ASSERT, so a failed creation still returns and the caller gets null.
        ArrayObject* a = ArrayObject::create(arrayVTable(), nullptr, capacity);
        EXPECT_NE(a, nullptr);
        return a;
    }
    Atom num(int32_t v) { return core->intToAtom(v); }
    Atom str(const char* s) { return makeAtom(core->newString(s), kStringType); }
    // Small indexes are keyed by int atoms in the table, as the checks with num(5) show.
    bool tableHas(ArrayObject* a, Atom key) { return a->getTable()->contains(key); }
    std::string text(Atom a)
    {
        String* s = core->string(a);
        UTF8String* u = s->toUTF8();
        return std::string(u->c_str(), u->length());
    }
    // "v0,v1,..." of the elements below the length ("-" for a missing one).
    std::string contents(ArrayObject* a)
    {
        std::string out;
        for (uint32_t i = 0; i < a->getLength(); ++i) {
            if (i)
                out += ",";
            // A hole shows as "-", which differs from a stored undefined value, which shows as
            // "undefined".
            out += a->hasUintProperty(i) ? text(a->getUintProperty(i)) : "-";
        }
        return out;
    }
    std::string contents(const AtomArray& v)
    {
        std::string out;
        for (uint32_t i = 0; i < v.count(); ++i)
            out += (i ? "," : "") + text(v.get(i));
        return out;
    }
    // Runs f under the core's TRY and returns the text of the thrown atom, or an empty string when
    // nothing is thrown.
    template <class F>
    std::string errorText(F f)
    {
        std::string message;
        TRY(core) { f(); }
        CATCH(Exception * e) { message = text(e->atom); }
        END_CATCH
        return message;
    }

    KVgc::GC* gc = nullptr;
    OvmCore* core = nullptr;
};

TEST_F(ArrayTest, WritesBeyondTheDenseRunGoToTheTableAndDrainBack)
{
    ArrayObject* a = newArray();
    for (int i = 0; i < 3; ++i)
        a->setUintProperty(uint32_t(i), num(i * 10));
    EXPECT_EQ(a->getDenseLength(), 3u);
    EXPECT_EQ(a->getLength(), 3u);

    // Index 5 lies past the dense end at 3, so it goes to the table. The length becomes index + 1
    // = 6, and index 4 is a hole that reads undefined although hasUintProperty is false.
    a->setUintProperty(5, num(50));
    EXPECT_EQ(a->getDenseLength(), 3u);
    EXPECT_EQ(a->getLength(), 6u);
    EXPECT_TRUE(tableHas(a, num(5)));
    EXPECT_FALSE(a->hasUintProperty(4));
    EXPECT_EQ(a->getUintProperty(4), undefinedAtom);
    EXPECT_EQ(contents(a), "0,10,20,-,-,50");

    // Writing index 3 extends the dense run to 4. Index 5 can only be drained once index 4 exists,
    // which makes the run unbroken.
    a->setUintProperty(3, num(30));
    EXPECT_EQ(a->getDenseLength(), 4u) << "element 5 waits for element 4";
    a->setUintProperty(4, num(40));
    EXPECT_EQ(a->getDenseLength(), 6u) << "element 5 is drained into the dense vector";
    EXPECT_FALSE(tableHas(a, num(5)));
    EXPECT_TRUE(a->isSimpleDense());
    EXPECT_EQ(contents(a), "0,10,20,30,40,50");

    // A sparse array filled from the top down turns dense at the end.
    ArrayObject* b = newArray();
    // Indexes 5 down to 1 land in the table. The final write at index 0 is at the dense end and
    // drains all of them.
    for (uint32_t i = 6; i > 0; --i)
        b->setUintProperty(i - 1, num(int32_t(i - 1)));
    EXPECT_EQ(b->getDenseLength(), 6u);
    EXPECT_EQ(contents(b), "0,1,2,3,4,5");
    // keepAlive keeps the arrays reachable up to here, so a collection during the test cannot
    // reclaim them.
    KVgc::keepAlive(a);
    KVgc::keepAlive(b);
}

TEST_F(ArrayTest, DeletingInTheMiddleTurnsTheRestSparse)
{
    ArrayObject* a = newArray();
    for (int i = 0; i < 5; ++i)
        a->setUintProperty(uint32_t(i), num(i));
    // Deleting index 1 of five cuts the dense run to 1 and moves elements 2 to 4 to the table. The
    // length stays 5.
    EXPECT_TRUE(a->delUintProperty(1));
    EXPECT_EQ(a->getDenseLength(), 1u);
    EXPECT_EQ(a->getLength(), 5u);
    EXPECT_FALSE(a->hasUintProperty(1));
    EXPECT_EQ(a->getUintProperty(1), undefinedAtom);
    EXPECT_EQ(contents(a), "0,-,2,3,4");

    // Refilling the hole brings the moved elements back.
    a->setUintProperty(1, num(11));
    EXPECT_EQ(a->getDenseLength(), 5u);
    EXPECT_EQ(contents(a), "0,11,2,3,4");

    // Deleting the last dense element pops it; the length stays.
    EXPECT_TRUE(a->delUintProperty(4));
    EXPECT_EQ(a->getDenseLength(), 4u);
    EXPECT_EQ(a->getLength(), 5u);
    EXPECT_EQ(contents(a), "0,11,2,3,-");

    // A write at the dense end replaces what the table held for that index.
    a->delUintProperty(2);
    EXPECT_EQ(contents(a), "0,11,-,3,-");
    // When index 2 was deleted, index 3 was moved to the table. Index 3 is now rewritten and
    // deleted at the dense end, and the check after it makes sure the older table copy does not
    // reappear.
    a->setUintProperty(2, num(22));
    a->delUintProperty(3);
    EXPECT_EQ(contents(a), "0,11,22,-,-");
    a->setUintProperty(3, num(33));
    EXPECT_TRUE(a->delUintProperty(3));
    EXPECT_FALSE(a->hasUintProperty(3)) << "no stale copy left in the table";

    // Deleting by name: an index string reaches the element.
    EXPECT_TRUE(a->deleteAtomProperty(str("0")));
    // The string "0" reaches element 0 of the dense vector.
    EXPECT_FALSE(a->hasUintProperty(0));
    KVgc::keepAlive(a);
}

TEST_F(ArrayTest, LengthCutsAndExtends)
{
    ArrayObject* a = newArray();
    for (int i = 0; i < 5; ++i)
        a->setUintProperty(uint32_t(i), num(i));
    a->setUintProperty(8, num(8));
    // Cutting to 2 drops dense elements 2 to 4 and also table element 8.
    a->setLength(2);
    EXPECT_EQ(a->getLength(), 2u);
    EXPECT_EQ(contents(a), "0,1");
    EXPECT_FALSE(tableHas(a, num(8)));

    // Extending only adds holes; nothing earlier comes back.
    a->setLength(10);
    EXPECT_EQ(a->getLength(), 10u);
    for (uint32_t i = 2; i < 10; ++i)
        EXPECT_FALSE(a->hasUintProperty(i)) << i;
    // Writing after the cut does not bring back the removed elements.
    a->setUintProperty(2, num(2));
    EXPECT_EQ(contents(a), "0,1,2,-,-,-,-,-,-,-");

    // Through the name "length": ToUint32 of the value.
    a->setAtomProperty(str("length"), num(3));
    EXPECT_EQ(a->getLength(), 3u);
    // The value 2^32 + 2 is taken modulo 2^32, which gives length 2.
    a->setAtomProperty(str("length"), core->doubleToAtom(4294967296.0 + 2));
    EXPECT_EQ(a->getLength(), 2u);

    // A huge length costs nothing, and cutting it back visits only the
    // table's elements.
    ArrayObject* b = newArray();
    b->setUintProperty(0, num(0));
    b->setUintProperty(4000000000u, num(1));
    // b has a dense length of 1 and a single table element at 4000000000, so both the extension
    // and the cut work on the table alone.
    b->setLength(0xFFFFFFFFu);
    EXPECT_EQ(b->getDenseLength(), 1u);
    b->setLength(1);
    EXPECT_EQ(b->getLength(), 1u);
    EXPECT_FALSE(b->hasUintProperty(4000000000u));
    EXPECT_EQ(b->getUintProperty(0), num(0));
    KVgc::keepAlive(a);
    KVgc::keepAlive(b);
}

TEST_F(ArrayTest, IndexLimitsAndNames)
{
    struct Case {
        Atom name;
        bool isIndex;
        uint32_t index;
    };
    // Only canonical decimal text is an index: leading zeros, a sign and exponent form are all
    // rejected. 4294967294 (2^32 - 2) is the largest index. A double counts only when it is whole
    // and in range, like 3.0e9, which lies above the int range.
    const Case cases[] = {
        {num(0), true, 0},
        {num(-1), false, 0},
        {str("7"), true, 7},
        {str("07"), false, 0},
        {str("-1"), false, 0},
        {str("4294967294"), true, 0xFFFFFFFEu},
        {str("4294967295"), false, 0},
        {str("1e3"), false, 0},
        {core->doubleToAtom(3.0e9), true, 3000000000u},
        {core->doubleToAtom(2.5), false, 0},
        {core->doubleToAtom(-0.5), false, 0},
        {str("length"), false, 0},
    };
    for (const Case& c : cases) {
        uint32_t index = 0;
        EXPECT_EQ(ArrayObject::atomIndex(c.name, index), c.isIndex) << text(c.name);
        if (c.isIndex) {
            EXPECT_EQ(index, c.index) << text(c.name);
        }
    }

    ArrayObject* a = newArray();
    // The largest index makes the length 2^32 - 1 and is keyed by the interned string
    // "4294967294".
    a->setUintProperty(0xFFFFFFFEu, num(1));
    EXPECT_EQ(a->getLength(), 0xFFFFFFFFu) << "the largest index gives the largest length";
    EXPECT_TRUE(tableHas(a, makeAtom(core->internCString("4294967294"), kStringType)));
    EXPECT_EQ(a->getAtomProperty(str("4294967294")), num(1));

    // 2^32 - 1 is a plain property: the length stays.
    a->setUintProperty(0xFFFFFFFFu, num(2));
    // 4294967295 is not an index, so writing it leaves the length as it was.
    EXPECT_EQ(a->getLength(), 0xFFFFFFFFu);
    EXPECT_EQ(a->getAtomProperty(str("4294967295")), num(2));

    // Indexes from 2^28 on are keyed by their decimal string.
    a->setUintProperty(0x10000000u, num(3));
    // 0x10000000 is 2^28 = 268435456, the first index keyed by its string.
    EXPECT_TRUE(tableHas(a, makeAtom(core->internCString("268435456"), kStringType)));
    EXPECT_EQ(a->getUintProperty(0x10000000u), num(3));

    // The length read through its name is a positive number above 2^31.
    Atom length = a->getAtomProperty(str("length"));
    // Read as a Number, the length is 4294967295, which does not fit an int.
    EXPECT_EQ(core->number(length), 4294967295.0);

    // Negative int indexes are the properties of their decimal names.
    a->setIntProperty(-3, num(4));
    // A negative index is stored as the plain property "-3" and does not change the length.
    EXPECT_EQ(a->getAtomProperty(str("-3")), num(4));
    EXPECT_EQ(a->getIntProperty(-3), num(4));
    EXPECT_EQ(a->getLength(), 0xFFFFFFFFu);
    KVgc::keepAlive(a);
}

TEST_F(ArrayTest, EnumerationVisitsDenseThenTableElements)
{
    ArrayObject* a = newArray();
    a->setUintProperty(0, str("a"));
    a->setUintProperty(1, str("b"));
    a->setUintProperty(9, str("j"));
    a->setAtomProperty(str("name"), str("n"));
    std::vector<std::string> seen;
    // Index 0 starts the walk and a returned 0 ends it. The dense elements come first in order;
    // the table order is not fixed, so only the entries from position 2 on are sorted.
    for (int i = a->nextNameIndex(0); i; i = a->nextNameIndex(i))
        seen.push_back(text(a->nextName(i)) + "=" + text(a->nextValue(i)));
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0], "0=a");
    EXPECT_EQ(seen[1], "1=b");
    std::sort(seen.begin() + 2, seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"0=a", "1=b", "9=j", "name=n"}));
    EXPECT_TRUE(a->getAtomPropertyIsEnumerable(num(1)));
    // An array's format starts with "[]@".
    EXPECT_EQ(text(makeAtom(a->format(core), kStringType)).substr(0, 3), "[]@");
    KVgc::keepAlive(a);
}

TEST_F(ArrayTest, PushPopAndUnshiftOnDenseAndSparseArrays)
{
    const Atom values[] = {num(1), num(2), num(3)};
    ArrayObject* a = newArray();
    // push returns the new length, 3. unshift of two values puts 1, 2 in front, which gives length
    // 5.
    EXPECT_EQ(a->push(values, 3), 3u);
    EXPECT_EQ(a->unshift(values, 2), 5u);
    EXPECT_EQ(contents(a), "1,2,1,2,3");
    EXPECT_EQ(a->pop(), num(3));
    EXPECT_EQ(a->getLength(), 4u);

    ArrayObject* s = newArray();
    s->setUintProperty(2, num(9));
    // s has length 3, with holes at 0 and 1. push writes indexes 3 and 4, which gives length 5.
    EXPECT_EQ(s->push(values, 2), 5u);
    EXPECT_EQ(contents(s), "-,-,9,1,2");
    // unshift moves every element up by one. The holes move as stored undefined values, so they
    // print as "undefined" rather than "-".
    EXPECT_EQ(s->unshift(values + 2, 1), 6u);
    EXPECT_EQ(contents(s), "3,undefined,undefined,9,1,2") << "holes move as undefined values";
    EXPECT_EQ(s->pop(), num(2));
    EXPECT_EQ(s->getLength(), 5u);

    ArrayObject* e = newArray();
    // pop on an empty array gives undefined and leaves the length at 0.
    EXPECT_EQ(e->pop(), undefinedAtom);
    EXPECT_EQ(e->getLength(), 0u);
    EXPECT_EQ(e->unshift(values, 0), 0u);

    // Moving elements up past the largest index is refused.
    ArrayObject* big = newArray();
    big->setUintProperty(0xFFFFFFFEu, num(1));
    // Moving index 2^32 - 2 up by one would pass the largest index, so error 1005 is raised and
    // the length is unchanged.
    EXPECT_NE(errorText([&] { big->unshift(values, 1); }).find("1005"), std::string::npos);
    EXPECT_EQ(big->getLength(), 0xFFFFFFFFu);
    // So is pushing past it, before anything is written; pushing up to it,
    // or nothing, is fine.
    EXPECT_NE(errorText([&] { big->push(values, 1); }).find("1005"), std::string::npos);
    EXPECT_EQ(big->push(values, 0), 0xFFFFFFFFu);
    // The refused push left nothing at 4294967295.
    EXPECT_FALSE(big->hasAtomProperty(makeAtom(core->internCString("4294967295"), kStringType)));
    ArrayObject* top = newArray();
    // From length 2^32 - 3, two pushes fill the last two indexes and reach the largest length
    // exactly.
    top->setLength(0xFFFFFFFDu);
    EXPECT_EQ(top->push(values, 2), 0xFFFFFFFFu);
    EXPECT_EQ(top->getUintProperty(0xFFFFFFFEu), num(2));
    KVgc::keepAlive(top);
    KVgc::keepAlive(a);
    KVgc::keepAlive(s);
    KVgc::keepAlive(e);
    KVgc::keepAlive(big);
}

TEST_F(ArrayTest, AtomVectorOperations)
{
    // An empty vector has no storage, and pop and shift on it give undefined.
    AtomArray v;
    EXPECT_EQ(v.capacity(), 0u);
    EXPECT_EQ(v.pop(), undefinedAtom);
    EXPECT_EQ(v.shift(), undefinedAtom);
    ASSERT_TRUE(v.reserve(gc, 1));
    EXPECT_EQ(v.capacity(), 4u) << "a first block has at least four words";
    const Atom abc[] = {str("a"), str("b"), str("c")};
    ASSERT_TRUE(v.push(gc, abc, 3));
    ASSERT_TRUE(v.push(gc, str("d")));
    ASSERT_TRUE(v.push(gc, str("e")));
    EXPECT_GE(v.capacity(), 6u) << "growing to five words allocates five and a quarter";

    struct Step {
        const char* name;
        void (*apply)(ArrayTest*, AtomArray&);
        const char* expected;
    };
    // The steps run in order on the same vector, and each expected text follows from the one
    // before. For example, "splice shrinks" removes c and d at index 1 and inserts y, turning
    // "b,c,d,e" into "b,y,e".
    const Step steps[] = {
        {"insert", [](ArrayTest* t, AtomArray& x) { x.insert(t->gc, 1, t->str("x")); }, "a,x,b,c,d,e"},
        {"removeAt", [](ArrayTest*, AtomArray& x) { x.removeAt(0); }, "x,b,c,d,e"},
        {"shift", [](ArrayTest*, AtomArray& x) { x.shift(); }, "b,c,d,e"},
        {"splice shrinks",
         [](ArrayTest* t, AtomArray& x) {
             Atom y = t->str("y");
             x.splice(t->gc, 1, 2, &y, 1);
         },
         "b,y,e"},
        {"splice grows",
         [](ArrayTest* t, AtomArray& x) {
             Atom items[] = {t->str("p"), t->str("q"), t->str("r")};
             x.splice(t->gc, 1, 1, items, 3);
         },
         "b,p,q,r,e"},
        {"unshift",
         [](ArrayTest* t, AtomArray& x) {
             Atom items[] = {t->str("0"), t->str("1")};
             x.unshift(t->gc, items, 2);
         },
         "0,1,b,p,q,r,e"},
        {"reverse", [](ArrayTest*, AtomArray& x) { x.reverse(); }, "e,r,q,p,b,1,0"},
        {"truncate", [](ArrayTest*, AtomArray& x) { x.truncate(3); }, "e,r,q"},
        {"splice past the end", [](ArrayTest* t, AtomArray& x) { x.splice(t->gc, 9, 5, nullptr, 0); }, "e,r,q"},
    };
    // After every step the words between count and capacity are also checked to be zero.
    for (const Step& s : steps) {
        s.apply(this, v);
        EXPECT_EQ(contents(v), s.expected) << s.name;
        // Words past the count are always clear.
        for (uint32_t i = v.count(); i < v.capacity(); ++i)
            EXPECT_EQ(v.data()[i], Atom(0)) << s.name << " word " << i;
    }
    EXPECT_EQ(v.get(99), Atom(0)) << "reading past the count gives the null atom";
    // clear releases the storage, so the capacity drops back to 0.
    v.clear();
    EXPECT_EQ(v.capacity(), 0u);
    EXPECT_EQ(v.count(), 0u);
}

TEST_F(ArrayTest, ElementsSurviveCollections)
{
    // The GC's stress interval is set so that collections run while elements move between the
    // table and the dense vector.
    gc->setStressInterval(5);
    ArrayObject* a = newArray();
    // The even indexes leave holes, so every one but index 0 goes to the table. The odd indexes
    // are then written from 399 down, and the final write at index 1 drains all 400 into the dense
    // vector.
    for (int i = 0; i < 200; ++i) {
        std::string s = "s" + std::to_string(i);
        a->setUintProperty(uint32_t(i * 2), str(s.c_str()));
    }
    for (int i = 199; i >= 0; --i) {
        std::string s = "t" + std::to_string(i);
        a->setUintProperty(uint32_t(i * 2 + 1), str(s.c_str()));
    }
    gc->collect();
    EXPECT_EQ(a->getDenseLength(), 400u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(text(a->getUintProperty(uint32_t(i * 2))), "s" + std::to_string(i));
        EXPECT_EQ(text(a->getUintProperty(uint32_t(i * 2 + 1))), "t" + std::to_string(i));
    }
    // Emptying the array and then resetting the stress interval to 0 leaves no stress mode for
    // later code.
    a->setLength(0);
    gc->setStressInterval(0);
    KVgc::keepAlive(a);
}

TEST_F(ArrayTest, ArrayTypeThatIsNotDynamicHasPlainObjectElements)
{
    // For a type that is not dynamic, the length setter does nothing, an element write throws, and
    // the dense vector stays empty.
    ArrayObject* a = ArrayObject::create(arrayVTable(false), nullptr, 0);
    ASSERT_NE(a, nullptr);
    a->setLength(5);
    EXPECT_EQ(a->getLength(), 0u) << "the length setter does nothing";
    EXPECT_FALSE(errorText([&] { a->setUintProperty(0, num(1)); }).empty());
    EXPECT_EQ(a->getDenseLength(), 0u);
    KVgc::keepAlive(a);
}

} // namespace
