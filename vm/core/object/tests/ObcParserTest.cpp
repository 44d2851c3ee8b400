/*
 * Drives BlockBuilder-made blocks through the block reader and checks what comes out: each
 * malformed block must give its own error id, and valid blocks must yield the expected types,
 * bindings, names and namespaces. Each case starts from blocks::minimal, edits the builder or the
 * WriteOptions (truncation, forced counts), serializes with writeBlock, and calls parse. parse
 * returns the error id or 0 and leaves the parsed pool and the domain in the fixture for
 * inspection. Types read from one block stay in CoreTypes and the domain and limit what later
 * blocks may do, so tests that parse several blocks depend on their order.
 */
#include <functional>

#include "BlockSupport.h"
#include "ovmplus/MethodInfo.h"
#include "ovmplus/Namespace.h"
#include "ovmplus/Traits.h"

using namespace ovmplus;
using namespace scriptc;
using blocks::addClass;
using blocks::method;
using blocks::trait;

namespace {

// One row of the malformation table. An id of 0 marks a block that must parse.
struct MalformedCase {
    int id;
    const char* what;
    std::function<void(BlockBuilder&, WriteOptions&)> make;
    bool natives = false;  // read with a native table holding method 0 only
};

// One malformed block per error id of the reader, with the edges that share
// an id (and one well-formed neighbour of the override rule).
TEST_F(ReaderTest, ReportsEachMalformationWithItsErrorId)
{
    const MalformedCase cases[] = {
        {1107, "block of exactly four bytes", [](BlockBuilder&, WriteOptions& w) { w.truncateTo = 4; }},
        {1107, "block cut inside the method section", [](BlockBuilder&, WriteOptions& w) { w.truncateTo = 12; }},
        {1107, "count beyond the bytes left", [](BlockBuilder&, WriteOptions& w) { w.count[WriteOptions::kStrings] = 1000; }},
        {1107, "string ending at the last byte",
         [](BlockBuilder& b, WriteOptions& w) {
             // Starting from an empty builder leaves only this one string. The fixed offset
             // therefore depends on that layout alone and cuts the block where the case name says.
             b = BlockBuilder();
             b.string("abc");
             w.truncateTo = 4 + 3 + 1 + 1 + 3;
         }},
        {1107, "local count below the parameters",
         [](BlockBuilder& b, WriteOptions&) {
             // A two-parameter method gets a copy of the minimal block's first body, whose local
             // count is below two.
             scriptc::MethodInfo m;
             m.paramTypes = {0, 0};
             uint32_t i = b.addMethod(m);
             MethodBody body = b.block().bodies[0];
             body.method = i;
             b.addBody(body);
         }},
        {1107, "more optional values than parameters",
         [](BlockBuilder& b, WriteOptions&) {
             // One optional value for a method that has no parameters.
             scriptc::MethodInfo m;
             m.flags = kHasOptional;
             m.optionals = {BlockBuilder::nullValue()};
             b.addMethod(m);
         }},
        {1107, "two slots of one name",
         [](BlockBuilder& b, WriteOptions&) {
             // Duplicate slot names inside one type give 1107, not the override id 1053.
             uint32_t a = addClass(b, "A", 0);
             b.block().instances[a].traits.push_back(trait(b, "s", kTraitSlot));
             b.block().instances[a].traits.push_back(trait(b, "s", kTraitSlot));
         }},
        {1042, "wrong minor version", [](BlockBuilder& b, WriteOptions&) { b.block().minor = 15; }},
        {1032, "namespace name beyond the strings",
         [](BlockBuilder& b, WriteOptions&) { b.appendNamespace({kNsPackage, 9}); }},
        {1032, "qualified name with a namespace beyond the table",
         [](BlockBuilder& b, WriteOptions&) { b.appendMultiname({kMnQName, 5, 0, 0}); }},
        {1032, "multiname with namespace set 0",
         [](BlockBuilder& b, WriteOptions&) { b.appendMultiname({kMnMultiname, 0, 0, 0}); }},
        {1032, "exception variable beyond the multinames",
         [](BlockBuilder& b, WriteOptions&) {
             ExceptionInfo e;
             // Exception variable name index 40 lies beyond the minimal block's multinames.
             e.varName = 40;
             b.block().bodies[0].exceptions.push_back(e);
         }},
        {1033, "unknown namespace kind", [](BlockBuilder& b, WriteOptions&) { b.appendNamespace({0x03, 0}); }},
        {1033, "unknown multiname kind", [](BlockBuilder& b, WriteOptions&) { b.appendMultiname({0x42, 0, 0, 0}); }},
        {1033, "class named by a runtime name",
         [](BlockBuilder& b, WriteOptions&) {
             uint32_t a = addClass(b, "A", 0);
             // A runtime-qualified name cannot name a class.
             b.block().instances[a].name = b.appendMultiname({kMnRTQNameL, 0, 0, 0});
         }},
        {1080, "namespace set naming entry 0", [](BlockBuilder& b, WriteOptions&) { b.appendNsSet({0}); }},
        {1027, "script initialiser beyond the methods",
         [](BlockBuilder& b, WriteOptions&) { b.block().scripts[0].init = 7; }},
        {1046, "native method without a prepared description",
         [](BlockBuilder& b, WriteOptions&) {
             // With natives set, only method 0 has a prepared description. This new method comes
             // after it and has none.
             scriptc::MethodInfo m;
             m.flags = kNative;
             b.addMethod(m);
         },
         true},
        {1079, "native method in loaded code",
         [](BlockBuilder& b, WriteOptions&) {
             // The same native method read without a native table gives 1079 instead.
             scriptc::MethodInfo m;
             m.flags = kNative;
             b.addMethod(m);
         }},
        {1043, "empty code", [](BlockBuilder& b, WriteOptions&) { b.block().bodies[0].code.clear(); }},
        {1045, "trait kind 7",
         [](BlockBuilder& b, WriteOptions&) { b.block().scripts[0].traits.push_back(trait(b, "x", 7)); }},
        {1053, "override with nothing to override",
         [](BlockBuilder& b, WriteOptions&) {
             uint32_t a = addClass(b, "A", 0);
             b.block().instances[a].traits.push_back(trait(b, "f", kTraitMethod, method(b), 0, kAttrOverride));
         }},
        {1053, "redefinition without override",
         [](BlockBuilder& b, WriteOptions&) {
             uint32_t a = addClass(b, "A", 0);
             b.block().instances[a].traits.push_back(trait(b, "f", kTraitMethod, method(b)));
             uint32_t c = addClass(b, "B", b.publicName("A"));
             b.block().instances[c].traits.push_back(trait(b, "f", kTraitMethod, method(b)));
         }},
        {1053, "slot id 3 below a base with four slots",
         [](BlockBuilder& b, WriteOptions&) {
             // The base's slots take ids 1 to 4, so id 3 in B collides with an inherited slot.
             uint32_t a = addClass(b, "A", 0);
             for (int i = 1; i <= 4; ++i)
                 b.block().instances[a].traits.push_back(trait(b, "s" + std::to_string(i), kTraitSlot, 0, i));
             uint32_t c = addClass(b, "B", b.publicName("A"));
             b.block().instances[c].traits.push_back(trait(b, "t", kTraitSlot, 0, 3));
         }},
        {1057, "interface with a slot",
         [](BlockBuilder& b, WriteOptions&) {
             uint32_t c = addClass(b, "I", 0, kClassInterface);
             b.block().instances[c].traits.push_back(trait(b, "x", kTraitSlot));
         }},
        {1059, "class trait naming a class not yet read",
         [](BlockBuilder& b, WriteOptions&) {
             // Class A's static trait names class 1, which the reader has not reached while
             // reading class 0.
             uint32_t a = addClass(b, "A", 0);
             addClass(b, "B", 0);
             b.block().classes[a].traits.push_back(trait(b, "b", kTraitClass, 1));
         }},
        {1060, "class trait beyond the class count",
         [](BlockBuilder& b, WriteOptions&) { b.block().scripts[0].traits.push_back(trait(b, "c", kTraitClass, 3)); }},
        {1067, "body for a native method",
         [](BlockBuilder& b, WriteOptions&) { b.block().methods[0].flags = kNative; }, true},
        {1071, "one initialiser for two classes",
         [](BlockBuilder& b, WriteOptions&) {
             addClass(b, "A", 0);
             uint32_t c = addClass(b, "B", 0);
             // B's instance initialiser is the same method as class 0's.
             b.block().instances[c].iinit = b.block().instances[0].iinit;
         }},
        {1103, "base class is final",
         [](BlockBuilder& b, WriteOptions&) {
             addClass(b, "A", 0, kClassFinal);
             addClass(b, "B", b.publicName("A"));
         }},
        {1110, "base class is an interface",
         [](BlockBuilder& b, WriteOptions&) {
             addClass(b, "I", 0, kClassInterface);
             addClass(b, "B", b.publicName("I"));
         }},
        {1111, "implementing a class",
         [](BlockBuilder& b, WriteOptions&) {
             addClass(b, "A", 0);
             uint32_t c = addClass(b, "B", 0);
             b.block().instances[c].interfaces.push_back(b.publicName("A"));
         }},
        {1121, "two bodies for one method",
         [](BlockBuilder& b, WriteOptions&) { b.addBody(b.block().bodies[0]); }},
        {1122, "body for an interface's initialiser",
         [](BlockBuilder& b, WriteOptions&) {
             uint32_t c = addClass(b, "I", 0, kClassInterface);
             MethodBody body = b.block().bodies[0];
             body.method = b.block().instances[c].iinit;
             b.addBody(body);
         }},
        {1014, "base class not found",
         [](BlockBuilder& b, WriteOptions&) { addClass(b, "B", b.publicName("Nowhere")); }},
        {1107, "code ending at the block's last byte",
         [](BlockBuilder& b, WriteOptions& w) { w.truncateTo = writeBlock(b.block()).size() - 2; }},
        {1107, "double running past the end",
         [](BlockBuilder& b, WriteOptions& w) {
             // As above, only the one double remains, so the cut lands inside its bytes.
             b = BlockBuilder();
             b.doubleConst(1.5);
             w.truncateTo = 4 + 3 + 7;
         }},
        {1107, "class whose qualified name has no name",
         [](BlockBuilder& b, WriteOptions&) {
             uint32_t a = addClass(b, "A", 0);
             // The qualified name has a namespace but string 0 as its name.
             b.block().instances[a].name = b.appendMultiname({kMnQName, b.ns(kNsPackage, ""), 0, 0});
         }},
        {1107, "one method bound by two traits",
         [](BlockBuilder& b, WriteOptions&) {
             uint32_t a = addClass(b, "A", 0);
             // A method index may be bound by only one trait.
             uint32_t m = method(b);
             b.block().instances[a].traits.push_back(trait(b, "f", kTraitMethod, m));
             b.block().instances[a].traits.push_back(trait(b, "g", kTraitMethod, m));
         }},
        {1107, "getter named like a method of the same type",
         [](BlockBuilder& b, WriteOptions&) {
             // A method and a getter share one name in one type.
             uint32_t a = addClass(b, "A", 0);
             b.block().instances[a].traits.push_back(trait(b, "f", kTraitMethod, method(b)));
             b.block().instances[a].traits.push_back(trait(b, "f", kTraitGetter, method(b)));
         }},
        {1032, "metadata named by string 0", [](BlockBuilder& b, WriteOptions&) { b.addMetadata({0, {}}); }},
        {1032, "trait metadata beyond the metadata table",
         [](BlockBuilder& b, WriteOptions&) {
             scriptc::Trait t = trait(b, "f", kTraitFunction, method(b), 0, kAttrMetadata);
             // No metadata was added, so index 0 lies beyond the empty table.
             t.metadata = {0};
             b.block().scripts[0].traits.push_back(t);
         }},
        {1032, "return type beyond the multinames",
         [](BlockBuilder& b, WriteOptions&) { b.block().methods[0].returnType = 99; }},
        {1032, "class named by multiname 0",
         [](BlockBuilder& b, WriteOptions&) { b.block().instances[addClass(b, "A", 0)].name = 0; }},
        {1032, "multiname with a namespace set beyond the table",
         [](BlockBuilder& b, WriteOptions&) { b.appendMultiname({kMnMultiname, 0, 0, 5}); }},
        {1027, "method trait beyond the methods",
         [](BlockBuilder& b, WriteOptions&) { b.block().scripts[0].traits.push_back(trait(b, "f", kTraitMethod, 50)); }},
        {1071, "class initialiser reused as script initialiser",
         [](BlockBuilder& b, WriteOptions&) { b.block().scripts[0].init = b.block().classes[addClass(b, "A", 0)].cinit; }},
        {1053, "getter over a base getter without override",
         [](BlockBuilder& b, WriteOptions&) {
             uint32_t a = addClass(b, "A", 0);
             b.block().instances[a].traits.push_back(trait(b, "g", kTraitGetter, method(b)));
             uint32_t c = addClass(b, "B", b.publicName("A"));
             b.block().instances[c].traits.push_back(trait(b, "g", kTraitGetter, method(b)));
         }},
        {0, "setter beside an inherited getter is new and needs no override",
         [](BlockBuilder& b, WriteOptions&) {
             // A setter under the name of an inherited getter adds the missing half, so it needs
             // no override attribute. The expected id is 0.
             uint32_t a = addClass(b, "A", 0);
             b.block().instances[a].traits.push_back(trait(b, "g", kTraitGetter, method(b)));
             uint32_t c = addClass(b, "B", b.publicName("A"));
             b.block().instances[c].traits.push_back(trait(b, "g", kTraitSetter, method(b)));
         }},
        {1110, "interface with a base class",
         [](BlockBuilder& b, WriteOptions&) {
             addClass(b, "A", 0);
             addClass(b, "I", b.publicName("A"), kClassInterface);
         }},
    };
    // The prepared native of method 0.
    ovmplus::MethodInfo* prepared = ovmplus::MethodInfo::create(gc);
    ovmplus::MethodInfo* const table[1] = {prepared};
    ObcNatives natives;
    natives.methods = table;
    natives.methodCount = 1;
    for (const MalformedCase& c : cases) {
        BlockBuilder b = blocks::minimal();
        WriteOptions w;
        c.make(b, w);
        // The options truncate or miscount the written bytes after the block is laid out.
        std::vector<uint8_t> bytes = writeBlock(b.block(), w);
        // Passing natives only where a case asks for it keeps the 1046 and 1067 cases apart from
        // 1079.
        EXPECT_EQ(parse(bytes, c.natives ? &natives : nullptr), c.id) << c.what;
    }
    // Keeps prepared alive until every parse that may use it has run.
    KVgc::keepAlive(prepared);
}

// Errors that need types of an earlier block: void and Function.
TEST_F(ReaderTest, TypesOfTheFirstBlockBoundLaterBlocks)
{
    // The first block defines Object, Class and Function and binds them in its script. Reading it
    // fills CoreTypes, including a void type that the block does not declare.
    BlockBuilder first = blocks::minimal();
    addClass(first, "Object", 0);
    addClass(first, "Class", first.publicName("Object"));
    addClass(first, "Function", first.publicName("Object"));
    for (uint32_t i = 0; i < 3; ++i)
        first.block().scripts[0].traits.push_back(
            trait(first, i == 0 ? "Object" : i == 1 ? "Class" : "Function", kTraitClass, i));
    std::vector<uint8_t> firstBytes = writeBlock(first.block());
    ASSERT_EQ(parse(firstBytes), 0);
    CoreTypes& types = CoreTypes::of(core);
    ASSERT_NE(types.function, nullptr);
    ASSERT_NE(types.voidType, nullptr);
    EXPECT_TRUE(types.object->flags2() & Traits::kObjectType);
    EXPECT_TRUE(types.klass->flags2() & Traits::kBuiltin);

    BlockBuilder fn = blocks::minimal();
    addClass(fn, "F", fn.publicName("Function"));
    std::vector<uint8_t> fnBytes = writeBlock(fn.block());
    // Later blocks may not extend Function. The third argument of parse lifts that rule.
    EXPECT_EQ(parse(fnBytes), 1103) << "Function is not extended by loaded code";
    EXPECT_EQ(parse(fnBytes, nullptr, true), 0) << "unless the caller allows it";

    BlockBuilder cls = blocks::minimal();
    addClass(cls, "C", cls.publicName("Class"));
    std::vector<uint8_t> clsBytes = writeBlock(cls.block());
    // Class still gives 1103 even with that rule lifted.
    EXPECT_EQ(parse(clsBytes, nullptr, true), 1103);

    BlockBuilder v = blocks::minimal();
    addClass(v, "V", v.publicName("void"));
    std::vector<uint8_t> vBytes = writeBlock(v.block());
    // void cannot serve as a base class and gives 1022.
    EXPECT_EQ(parse(vBytes), 1022);
}

// Version and encoding edges.
TEST_F(ReaderTest, VersionAndEncodingEdges)
{
    std::vector<uint8_t> ok = writeBlock(blocks::minimal().block());
    // Byte 0 holds the minor version and byte 2 the major: 0x2E is 46. Lowering byte 0 to 0x0F
    // gives the minor_version=15 in the message below.
    ASSERT_EQ(ok[0], 0x10);
    ASSERT_EQ(ok[2], 0x2E);
    EXPECT_EQ(parse(ok), 0);
    std::vector<uint8_t> old = ok;
    old[0] = 0x0F;
    volatile int id = 0;
    // parseObcBlock is called directly to read the exception's message text, which parse does not
    // return.
    TRY(core) { parseObcBlock(core, old.data(), uint32_t(old.size()), nullptr, domain); }
    CATCH(Exception * e) { EXPECT_EQ(utf8(atomString(e->atom)), "Error #1042: Not an OBC file.  major_version=46 minor_version=15."); id = 1; }
    END_CATCH
    EXPECT_EQ(id, 1);

    // Five-byte U30 of 2^30: fine as an int constant, not as a count.
    BlockBuilder ints = blocks::minimal();
    // 2^30 needs five 7-bit groups in the variable-length encoding.
    ints.block().ints.push_back(0x40000000);
    std::vector<uint8_t> intBytes = writeBlock(ints.block());
    ASSERT_EQ(parse(intBytes), 0);
    // The constant is read back through pool index 1.
    EXPECT_EQ(pool->getInt(1), 0x40000000);
    // The header, then a count encoded as 0x80 0x80 0x80 0x80 0x04, which is 4 << 28 = 2^30 and
    // too large for a count.
    std::vector<uint8_t> big = {0x10, 0x00, 0x2E, 0x00, 0x80, 0x80, 0x80, 0x80, 0x04};
    EXPECT_EQ(parse(big), 1107);
    // Shorter than the four header bytes.
    std::vector<uint8_t> three = {0x10, 0x00, 0x2E};
    EXPECT_EQ(parse(three), 1107);
}

// A valid block with classes, an interface, accessors, slots, function and
// class traits and metadata.
TEST_F(ReaderTest, ReadsTypesBindingsAndScriptNames)
{
    BlockBuilder b = blocks::minimal();
    // Classes are indexed by order of addition: Object 0, I 1, A 2, B 3. The class traits below
    // match this order.
    uint32_t objectIdx = addClass(b, "Object", 0);
    (void)objectIdx;
    uint32_t iface = addClass(b, "I", 0, kClassInterface);
    b.block().instances[iface].traits.push_back(trait(b, "run", kTraitMethod, method(b, true)));
    uint32_t a = addClass(b, "A", b.publicName("Object"));
    auto& at = b.block().instances[a].traits;
    scriptc::Trait x = trait(b, "x", kTraitSlot);
    x.index = b.publicName("int");
    at.push_back(x);
    scriptc::Trait y = trait(b, "y", kTraitConst);
    y.value = b.stringValue("s");
    at.push_back(y);
    at.push_back(trait(b, "foo", kTraitMethod, method(b)));
    at.push_back(trait(b, "bar", kTraitGetter, method(b)));
    at.push_back(trait(b, "bar", kTraitSetter, method(b)));
    uint32_t md = b.addMetadata({b.string("NeedsDxns"), {}});
    scriptc::Trait run = trait(b, "run", kTraitMethod, method(b), 0, kAttrMetadata);
    run.metadata = {md};
    at.push_back(run);
    b.block().instances[a].interfaces.push_back(b.publicName("I"));
    uint32_t bcls = addClass(b, "B", b.publicName("A"));
    // B's foo carries dispatch id 7 in the file, yet it ends up with A's binding.
    b.block().instances[bcls].traits.push_back(trait(b, "foo", kTraitMethod, method(b), 7, kAttrOverride));
    // B overrides only the getter of bar. The setter is inherited.
    b.block().instances[bcls].traits.push_back(trait(b, "bar", kTraitGetter, method(b), 0, kAttrOverride));
    auto& st = b.block().scripts[0].traits;
    for (uint32_t i = 0; i < 4; ++i)
        st.push_back(trait(b, i == 0 ? "Object" : i == 1 ? "I" : i == 2 ? "A" : "B", kTraitClass, i));
    st.push_back(trait(b, "f", kTraitFunction, method(b)));
    std::vector<uint8_t> bytes = writeBlock(b.block());
    ASSERT_EQ(parse(bytes), 0);

    ASSERT_EQ(pool->classCount, 4u);
    Traits* ta = pool->getClass(2)->declaringTraits()->itraits();
    Traits* tb = pool->getClass(3)->declaringTraits()->itraits();
    Traits* ti = pool->getClass(1)->declaringTraits()->itraits();
    EXPECT_EQ(utf8(ta->format()), "A");
    EXPECT_EQ(utf8(pool->getClass(2)->name()), "A$cinit");
    EXPECT_EQ(utf8(ta->init()->name()), "A$iinit");
    EXPECT_TRUE(ti->isInterface());
    EXPECT_TRUE(ta->findImplementedType(ti));
    EXPECT_TRUE(ta->hasInterfaces());
    EXPECT_TRUE(tb->isSubtypeOf(ti)) << "implemented types are inherited";
    // A's slots are x and the const y. B adds none.
    EXPECT_EQ(ta->slotCount, 2u);
    EXPECT_EQ(tb->slotCount, 2u);

    Namespace* pub = core->publicNamespace;
    String* foo = core->internCString("foo");
    Binding fa = ta->findBinding(foo, pub);
    Binding fb = tb->findBinding(foo, pub);
    EXPECT_EQ(bindingKind(fa), BKIND_METHOD);
    EXPECT_EQ(fb, fa) << "an override takes the overridden dispatch id, not the one in the file";
    Binding bar = ta->findBinding(core->internCString("bar"), pub);
    ASSERT_EQ(bindingKind(bar), BKIND_ACCESSOR);
    AccessorPair* pa = bindingAccessor(bar);
    EXPECT_EQ(bindingKind(pa->getter), BKIND_METHOD);
    EXPECT_EQ(bindingKind(pa->setter), BKIND_METHOD);
    EXPECT_NE(pa->getter, pa->setter);
    AccessorPair* pb = tb->getAccessorPair(core->internCString("bar"), pub);
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(pb->getter, pa->getter);
    EXPECT_EQ(pb->setter, pa->setter) << "the inherited half is copied";
    // A's methods are foo, the two halves of bar, and run. B's overrides reuse A's ids, so B also
    // has four.
    EXPECT_EQ(ta->methodCount, 4u);
    EXPECT_EQ(tb->methodCount, 4u);
    EXPECT_EQ(bindingKind(ta->findBinding(core->internCString("y"), pub)), BKIND_CONST);

    ovmplus::MethodInfo* runMethod = nullptr;
    // Finds A's run by its formatted name to check that the NeedsDxns metadata set its flag.
    for (uint32_t i = 0; i < pool->methodCount; ++i)
        if (utf8(pool->getMethodInfo(i)->name()) == "A/run")
            runMethod = pool->getMethodInfo(i);
    ASSERT_NE(runMethod, nullptr);
    EXPECT_TRUE(runMethod->flags & ovmplus::MethodInfo::NEEDS_DXNS);

    // Script names and class types entered in the domain.
    String* nameA = core->internCString("A");
    EXPECT_EQ(domain->getNamedTraits(nameA, pub), ta);
    // Script 0's initialiser is what the domain records for the script-level function f.
    ovmplus::MethodInfo* init = pool->getScript(0);
    EXPECT_EQ(domain->getNamedScript(core->internCString("f"), pub), init);
    EXPECT_EQ(utf8(init->name()), "global$init");
    EXPECT_TRUE(init->flags & ovmplus::MethodInfo::INTERP_ONLY);
    EXPECT_TRUE(init->declaringTraits()->isDynamic());
}

TEST_F(ReaderTest, NamespacesAndMultinames)
{
    BlockBuilder b = blocks::minimal();
    // A package namespace with string index 0 reads as the URI "undefined".
    uint32_t undefinedNs = b.nsByName(kNsPackage, 0);
    uint32_t priv1 = b.appendNamespace({kNsPrivate, b.string("p")});
    uint32_t priv2 = b.appendNamespace({kNsPrivate, b.string("p")});
    uint32_t in1 = b.appendNamespace({kNsPackageInternal, b.string("q")});
    uint32_t in2 = b.appendNamespace({kNsPackageInternal, b.string("q")});
    // Namespace index 0 in a qualified name means any namespace, formatted as "*".
    uint32_t anyNs = b.appendMultiname({kMnQName, 0, b.string("n"), 0});
    uint32_t set = b.nsset({in1, priv1});
    // The A kind marks an attribute name, formatted with a leading "@". The set lists q, then p.
    uint32_t multi = b.appendMultiname({kMnMultinameA, 0, b.string("m"), set});
    std::vector<uint8_t> bytes = writeBlock(b.block());
    ASSERT_EQ(parse(bytes), 0);

    EXPECT_EQ(utf8(pool->getNamespace(undefinedNs)->getURI()), "undefined");
    EXPECT_NE(pool->getNamespace(priv1), pool->getNamespace(priv2)) << "private namespaces are never shared";
    EXPECT_EQ(pool->getNamespace(in1), pool->getNamespace(in2)) << "other kinds are interned";
    Multiname mn;
    pool->decodeMultiname(anyNs, mn);
    EXPECT_TRUE(mn.isAnyNamespace());
    EXPECT_EQ(utf8(mn.format(core)), "*::n");
    pool->decodeMultiname(multi, mn);
    EXPECT_TRUE(mn.isAttr());
    EXPECT_EQ(mn.namespaceCount(), 2u);
    EXPECT_EQ(utf8(mn.format(core)), "@{q,p}::m");
    EXPECT_EQ(utf8(mn.format(core, Multiname::kNamespacesOnly)), "q,p");
    // Interning makes in2 the same namespace as in1, which the set holds, while priv2 stays
    // distinct from priv1.
    EXPECT_TRUE(mn.containsNamespace(pool->getNamespace(in2)));
    EXPECT_FALSE(mn.containsNamespace(pool->getNamespace(priv2)));

    // Default values by kind.
    EXPECT_EQ(pool->getDefaultValue(nullptr, 0, 0x0A, nullptr), falseAtom);
    // Kinds 0x0A and 0x0C need no table entry.
    EXPECT_EQ(pool->getDefaultValue(nullptr, 0, 0x0C, nullptr), nullObjectAtom);
    volatile int id = 0;
    // Kind 0x06 reads the double table, which this block leaves empty, so index 0 fails.
    TRY(core) { pool->getDefaultValue(nullptr, 0, 0x06, nullptr); }
    CATCH(Exception * e) { id = errorId(e->atom); }
    END_CATCH
    EXPECT_EQ(id, 1032) << "kind 6 index 0 with an empty double table";
}

} // namespace

namespace {

// Names a block's scripts define: the first definition in a domain wins,
// private names stay with the pool, and a child domain sees its base's types.
TEST_F(ReaderTest, ScriptNamesAndTypesAcrossBlocksAndDomains)
{
    // Builds a block whose script defines one function fn, either public or in a fresh private
    // namespace named "hidden".
    auto scriptWith = [](const char* fn, bool privateNs) {
        BlockBuilder b = blocks::minimal();
        scriptc::Trait t = trait(b, fn, kTraitFunction, method(b));
        if (privateNs)
            t.name = b.qname(b.appendNamespace({kNsPrivate, b.string("hidden")}), fn);
        b.block().scripts[0].traits.push_back(t);
        return writeBlock(b.block());
    };
    std::vector<uint8_t> one = scriptWith("f", false);
    std::vector<uint8_t> two = scriptWith("f", false);
    ASSERT_EQ(parse(one), 0);
    ovmplus::MethodInfo* first = pool->getScript(0);
    ASSERT_EQ(parse(two), 0);
    // The second block's f does not replace the first one in the domain.
    EXPECT_EQ(domain->getNamedScript(core->internCString("f"), core->publicNamespace), first);

    uint32_t before = domain->namedScripts()->count();
    std::vector<uint8_t> hidden = scriptWith("g", true);
    ASSERT_EQ(parse(hidden), 0);
    // The private g is kept in the pool's own private script table instead.
    EXPECT_EQ(domain->namedScripts()->count(), before) << "private names never reach the domain";
    Namespace* ns = nullptr;
    EXPECT_NE(pool->privateScripts()->getName(core->internCString("g"), &ns), 0u);
    // The namespace found for g has a null prefix.
    EXPECT_TRUE(isNull(ns->getPrefix()));

    // A type of the base domain shadows one of the same name in the child.
    BlockBuilder baseBlock = blocks::minimal();
    addClass(baseBlock, "T", 0);
    baseBlock.block().scripts[0].traits.push_back(trait(baseBlock, "T", kTraitClass, 0));
    std::vector<uint8_t> baseBytes = writeBlock(baseBlock.block());
    ASSERT_EQ(parse(baseBytes), 0);
    Traits* baseT = domain->getNamedTraits(core->internCString("T"), core->publicNamespace);
    ASSERT_NE(baseT, nullptr);
    Domain* parent = domain;
    // Replacing the fixture's domain with a child makes the next parse load into the child.
    domain = Domain::create(core, parent);
    std::vector<uint8_t> childBytes = writeBlock(baseBlock.block());
    ASSERT_EQ(parse(childBytes), 0);
    // Parsing the same block into the child still resolves T to the base domain's type.
    EXPECT_EQ(domain->getNamedTraits(core->internCString("T"), core->publicNamespace), baseT);
    // Keeps parent alive to the end now that the fixture's domain points at the child.
    KVgc::keepAlive(parent);
}

} // namespace
