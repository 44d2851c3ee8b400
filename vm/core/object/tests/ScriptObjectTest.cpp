/*
 * Checks how script objects store, find, hide, delete and list properties, using types built by
 * hand without slots. Dynamic objects keep their named and indexed values in a table placed after
 * the header, and a missing name reads as undefined. Sealed objects read missing names through
 * their delegate and raise errors on writes and on misses. The fixture builds the vtables, boxes
 * integers, and turns a thrown exception into its error id so each test can compare plain numbers.
 * Each test calls keepAlive at its end so its objects stay reachable until every check has run.
 */
#include <string>

#include "BlockSupport.h"
#include "ovmplus/AtomHashtable.h"
#include "ovmplus/Multiname.h"
#include "ovmplus/Namespace.h"
#include "ovmplus/ScriptObject.h"
#include "ovmplus/Traits.h"
#include "ovmplus/VTable.h"

using namespace ovmplus;

namespace {

// Every test makes its objects through vtableOf and checks failures through errorOf, so no test
// builds a pool or a block.
class ScriptObjectTest : public ReaderTest {
protected:
    // A resolved type without slots: dynamic ones get their table right
    // after the object header.
    VTable* vtableOf(bool dynamic, const char* name = nullptr)
    {
        Traits* t = Traits::create(core, nullptr, 0, 0, kPlainObjectSize);
        if (name)
            t->setName(core->publicNamespace, core->internCString(name));
        t->setFlag(Traits::kDynamic, dynamic);
        // A dynamic type's table starts at kPlainObjectSize, and -1 marks a sealed type that has
        // no table at all.
        t->dynamicTableOffset = dynamic ? int32_t(kPlainObjectSize) : -1;
        // The 16 extra bytes leave room for the dynamic table. If kPlainObjectSize were 24, the
        // position would be 40 for a dynamic type and 24 for a sealed one.
        t->traitsPos = kPlainObjectSize + (dynamic ? 16 : 0);
        // The type is marked resolved by hand, since it has no pool or base to be resolved from.
        t->setFlag(Traits::kResolved);
        return VTable::create(gc, t, nullptr, nullptr);
    }
    template <class F>
    int errorOf(F f)
    {
        // When f does not throw, 0 is returned, so a test compares with 0 for success. volatile
        // keeps the store made in the catch branch.
        volatile int id = 0;
        TRY(core) { f(); }
        // Only the error id of the thrown atom is kept, and the message is dropped.
        CATCH(Exception * e) { id = errorId(e->atom); }
        END_CATCH
        return id;
    }
    Atom intAtom(int32_t v) { return core->intToAtom(v); }
};

TEST_F(ScriptObjectTest, DynamicPropertiesIndicesAndDeletion)
{
    ScriptObject* o = ScriptObject::create(vtableOf(true), nullptr);
    ASSERT_NE(o, nullptr);
    // Hiding a name from enumeration depends on this support, which the checks further down use.
    EXPECT_TRUE(o->getTable()->dontEnumSupport());
    o->setStringProperty(core->internCString("a"), intAtom(1));
    EXPECT_EQ(o->getAtomProperty(istr("a")), intAtom(1));
    EXPECT_EQ(o->getAtomProperty(istr("missing")), undefinedAtom);

    o->setUintProperty(5, intAtom(55));
    // A freshly made string "5", not an interned one, finds the entry stored under index 5, so the
    // lookup goes by value and not by string identity.
    EXPECT_EQ(o->getAtomProperty(makeAtom(core->newString("5"), kStringType)), intAtom(55))
        << "the digit string and the index reach one entry";
    EXPECT_TRUE(o->hasUintProperty(5));
    // 0x10000000 is 2^28 = 268435456, and the read below reaches that entry through its decimal
    // string.
    o->setUintProperty(0x10000000, intAtom(7));
    EXPECT_EQ(o->getAtomProperty(istr("268435456")), intAtom(7)) << "2^28 is stored under its decimal string";

    EXPECT_TRUE(o->deleteAtomProperty(istr("a")));
    EXPECT_FALSE(o->hasAtomProperty(istr("a")));
    // Deleting "a" a second time, when it is already gone, still answers true on a dynamic object.
    EXPECT_TRUE(o->deleteAtomProperty(istr("a"))) << "deleting an absent property of a dynamic object";

    o->setStringProperty(core->internCString("hidden"), intAtom(2));
    o->setAtomPropertyIsEnumerable(istr("hidden"), false);
    EXPECT_FALSE(o->getAtomPropertyIsEnumerable(istr("hidden")));
    EXPECT_TRUE(o->hasAtomProperty(istr("hidden")));
    std::string seen;
    // nextNameIndex(0) starts the walk and a result of 0 ends it, and each index is fed back in to
    // get the next one. A name may be an int atom or a string, so both kinds are formatted.
    for (int i = o->nextNameIndex(0); i; i = o->nextNameIndex(i)) {
        Atom n = o->nextName(i);
        seen += (isIntAtom(n) ? std::to_string(atomInt(n)) : utf8(atomString(n))) + "=" +
                std::to_string(atomInt(o->nextValue(i))) + ";";
    }
    EXPECT_NE(seen.find("5=55;"), std::string::npos) << seen;
    EXPECT_NE(seen.find("268435456=7;"), std::string::npos) << seen;
    // The hidden name stays readable but is never visited, and the deleted "a" is gone from the
    // walk as well.
    EXPECT_EQ(seen.find("hidden"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("a="), std::string::npos) << seen;
    // An index past the end gives the null string name and an undefined value, not an error.
    EXPECT_EQ(o->nextName(1000), nullStringAtom);
    EXPECT_EQ(o->nextValue(1000), undefinedAtom);
    // keepAlive keeps o reachable up to this point, so the collector cannot take it back while the
    // checks above run.
    KVgc::keepAlive(o);
}

TEST_F(ScriptObjectTest, TableStorageMadeByTheFirstStore)
{
    // An object created without a capacity has a table without storage
    // until its first store: every other operation answers as for an empty
    // table, and the first store keeps the don't-enumerate support.
    ScriptObject* o = ScriptObject::create(vtableOf(true), nullptr);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->getAtomProperty(istr("x")), undefinedAtom);
    EXPECT_FALSE(o->hasAtomProperty(istr("x")));
    EXPECT_FALSE(o->hasUintProperty(3));
    EXPECT_FALSE(o->getAtomPropertyIsEnumerable(istr("x")));
    // Hiding a name the object does not have is accepted without an error.
    o->setAtomPropertyIsEnumerable(istr("x"), false);
    // Both deletes on the empty table answer true, as they do for a dynamic object.
    EXPECT_TRUE(o->deleteAtomProperty(istr("x")));
    EXPECT_TRUE(o->delUintProperty(3));
    EXPECT_EQ(o->nextNameIndex(0), 0);
    EXPECT_EQ(o->nextName(1), nullStringAtom);

    o->setStringProperty(core->internCString("first"), intAtom(1));
    // The name is hidden before the index store adds a second entry, so the check below shows the
    // hidden flag survives that store.
    o->setAtomPropertyIsEnumerable(istr("first"), false);
    o->setUintProperty(0, intAtom(2));
    EXPECT_EQ(o->getAtomProperty(istr("first")), intAtom(1));
    EXPECT_FALSE(o->getAtomPropertyIsEnumerable(istr("first")));
    // The walk yields exactly one index, the one for 0, and then 0 to end.
    int i = o->nextNameIndex(0);
    ASSERT_NE(i, 0);
    EXPECT_EQ(o->nextName(i), intAtom(0));
    EXPECT_EQ(o->nextNameIndex(i), 0) << "the hidden first property is not enumerated";
    KVgc::keepAlive(o);
}

TEST_F(ScriptObjectTest, SealedObjectsReadThroughTheirDelegates)
{
    ScriptObject* proto = ScriptObject::create(vtableOf(true), nullptr);
    proto->setStringProperty(core->internCString("p"), intAtom(3));
    // The sealed type has no dynamic table and is named "Sealed". proto is its delegate, and reads
    // fall back to proto.
    ScriptObject* sealed = ScriptObject::create(vtableOf(false, "Sealed"), proto);
    EXPECT_EQ(sealed->getAtomProperty(istr("p")), intAtom(3));
    // A name missing from both the object and its delegate throws 1069 instead of giving
    // undefined.
    EXPECT_EQ(errorOf([&] { sealed->getAtomProperty(istr("q")); }), 1069);
    // A sealed object refuses a new name with 1056, and it also refuses to hide a name that it
    // only reaches through its delegate.
    EXPECT_EQ(errorOf([&] { sealed->setAtomProperty(istr("q"), intAtom(1)); }), 1056);
    EXPECT_EQ(errorOf([&] { sealed->setAtomPropertyIsEnumerable(istr("p"), false); }), 1056);
    // delete on a sealed object answers false and throws nothing.
    EXPECT_FALSE(sealed->deleteAtomProperty(istr("p")));
    EXPECT_FALSE(sealed->hasAtomProperty(istr("p"))) << "has looks at the object's own table only";
    EXPECT_EQ(sealed->nextNameIndex(0), 0);
    EXPECT_EQ(proto->getAtomProperty(istr("p")), intAtom(3)) << "the failed delete changed nothing";

    // A dynamic object with the same delegate also reads p through proto, but hasAtomProperty
    // still sees only its own table.
    ScriptObject* dyn = ScriptObject::create(vtableOf(true), proto);
    EXPECT_EQ(dyn->getAtomProperty(istr("p")), intAtom(3));
    EXPECT_FALSE(dyn->hasAtomProperty(istr("p")));
    KVgc::keepAlive(sealed);
    KVgc::keepAlive(dyn);
}

TEST_F(ScriptObjectTest, MultinamesCallsAndFormatting)
{
    ScriptObject* o = ScriptObject::create(vtableOf(true), nullptr);
    Multiname pub(core->publicNamespace, core->internCString("x"), true);
    o->setMultinameProperty(&pub, intAtom(9));
    EXPECT_EQ(o->getMultinameProperty(&pub), intAtom(9));
    EXPECT_TRUE(o->hasMultinameProperty(&pub));
    // Dynamic properties are reached only through the public namespace. The same local name in
    // this package-internal namespace misses on get (1069), is refused on set (1056), and delete
    // answers false.
    Namespace* other = core->internNamespace(core->newNamespace(istr("other"), Namespace::NS_PackageInternal));
    Multiname hidden(other, core->internCString("x"), true);
    EXPECT_EQ(errorOf([&] { o->getMultinameProperty(&hidden); }), 1069);
    EXPECT_EQ(errorOf([&] { o->setMultinameProperty(&hidden, intAtom(1)); }), 1056);
    EXPECT_FALSE(o->deleteMultinameProperty(&hidden));
    EXPECT_TRUE(o->deleteMultinameProperty(&pub));

    // A plain object can be neither called nor constructed, and a descendants lookup on it is
    // refused. Each case raises its own error id.
    EXPECT_EQ(errorOf([&] { o->call(0, nullptr); }), 1006);
    EXPECT_EQ(errorOf([&] { o->construct(0, nullptr); }), 1007);
    EXPECT_EQ(errorOf([&] { o->getDescendants(&pub); }), 1016);
    EXPECT_FALSE(o->isMethodClosure());

    // For an unnamed type, format gives "{}@" followed by the atom value in hex. stoul parses from
    // index 3, right after that three-character prefix.
    std::string text = utf8(o->format(core));
    EXPECT_EQ(text.rfind("{}@", 0), 0u) << text;
    EXPECT_EQ(std::stoul(text.substr(3), nullptr, 16), unsigned(o->toAtom()));
    // A named type puts its name before the "@".
    ScriptObject* named = ScriptObject::create(vtableOf(false, "Point"), nullptr);
    EXPECT_EQ(utf8(named->format(core)).rfind("Point@", 0), 0u);
    KVgc::keepAlive(o);
    KVgc::keepAlive(named);
}

} // namespace
