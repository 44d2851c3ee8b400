/*
 * Tests how class traits are resolved and laid out: where slots go, which default values a slot
 * accepts, the slot initialiser code that resolving generates, function types made for function
 * traits, reading, writing and releasing slots, argument counting and boxing, override signature
 * checks and interface dispatch tables. Each test builds a block on top of coreBlock, serialises
 * it with writeBlock and parses it into the pool. It then resolves the traits through the resolve
 * helper, which turns any thrown error into its id. Tests that rebuild in a loop call
 * CoreTypes::forget first, so each case resolves against its own parsed core classes.
 */
#include <cstring>
#include <functional>

#include "BlockSupport.h"
#include "ovmplus/MethodInfo.h"
#include "ovmplus/Namespace.h"
#include "ovmplus/Traits.h"
#include "ovmplus/ScriptObject.h"
#include "ovmplus/VTable.h"

using namespace ovmplus;
using namespace scriptc;
using blocks::addClass;
using blocks::method;
using blocks::trait;

namespace {

// Fixture whose helpers build the shared core classes, find a class's instance traits and resolve
// traits without letting a thrown error end the test.
class LayoutTest : public ReaderTest {
protected:
    // A block whose first classes are the core types the layout needs.
    static BlockBuilder coreBlock()
    {
        BlockBuilder b = blocks::minimal();
        // Object is added with base 0, meaning no base, so the five primitives added after it can
        // name it as their base.
        addClass(b, "Object", 0);
        for (const char* n : {"int", "uint", "Number", "Boolean", "String"})
            addClass(b, n, b.publicName("Object"), kClassFinal | kClassSealed);
        return b;
    }
    // Object plus the five primitives added by coreBlock make six classes, which this constant
    // counts.
    static constexpr uint32_t kFirstUserClass = 6;

    // Goes from the class to its declaring traits and on to the traits of its instances, which is
    // where the slot layout lives.
    Traits* itraits(uint32_t classIndex) { return pool->getClass(classIndex)->declaringTraits()->itraits(); }
    // 0 when the type resolves, else the error id.
    int resolve(Traits* t)
    {
        // Volatile so that the store made in the CATCH branch is not lost when control leaves the
        // TRY block through the exception macros.
        volatile int id = 0;
        // No toplevel is passed; these tests only need layout and checking, not a scope to run
        // code in.
        TRY(core) { t->resolve(nullptr); }
        CATCH(Exception * e) { id = errorId(e->atom); }
        END_CATCH
        return id;
    }
    scriptc::Trait slot(BlockBuilder& b, const char* name, const char* type, ValueRef value = {})
    {
        scriptc::Trait t = trait(b, name, kTraitSlot);
        // A null type leaves the type index at 0, which declares an untyped slot; the tests label
        // it "*".
        t.index = type ? b.publicName(type) : 0;
        t.value = value;
        return t;
    }
};

TEST_F(LayoutTest, NumberSlotsAlignToEightAndIntsFillTheHole)
{
    BlockBuilder b = coreBlock();
    uint32_t a = addClass(b, "A", b.publicName("Object"));
    auto& at = b.block().instances[a].traits;
    // Declared order is int, Number, int, so the second int can only land before the Number if
    // layout fills alignment holes.
    at.push_back(slot(b, "i1", "int"));
    at.push_back(slot(b, "d", "Number"));
    at.push_back(slot(b, "i2", "int"));
    uint32_t c = addClass(b, "C", b.publicName("A"));
    b.block().instances[c].traits.push_back(slot(b, "s", "String"));
    std::vector<uint8_t> bytes = writeBlock(b.block());
    ASSERT_EQ(parse(bytes), 0);
    Traits* ta = itraits(a);
    ASSERT_EQ(resolve(ta), 0);
    // The class adds no native fields, so slots start right after the plain object header, at
    // offset 16.
    EXPECT_EQ(ta->nativeSize, kPlainObjectSize);
    // Trace: i1 takes 16..20, d must be 8-aligned so it skips 20 and takes 24..32, and i2 fills
    // the 4-byte hole at 20.
    EXPECT_EQ(ta->slotOffset(0), 16u);
    EXPECT_EQ(ta->slotOffset(1), 24u);
    EXPECT_EQ(ta->slotOffset(2), 20u);
    EXPECT_EQ(ta->slotType(1), CoreTypes::of(core).number);
    // The dynamic property table follows the last slot byte at 32, and the whole object ends at
    // 48.
    EXPECT_EQ(ta->dynamicTableOffset, 32);
    EXPECT_EQ(ta->totalSize(), 48u);

    Traits* tc = itraits(c);
    ASSERT_EQ(resolve(tc), 0);
    EXPECT_EQ(tc->slotOffset(1), 24u) << "inherited offsets stay";
    // The subclass keeps the base's layout and starts its own slots where the base object ends: 16
    // + 48 - 16 = 48.
    EXPECT_EQ(tc->slotOffset(3), 16u + 48u - 16u) << "after the base's whole object";
    EXPECT_EQ(tc->dynamicTableOffset, 32) << "the base's table is inherited";
}

TEST_F(LayoutTest, SlotDefaultsMustFitTheirType)
{
    struct Case {
        const char* type;
        std::function<ValueRef(BlockBuilder&)> value;
        int id;
    } cases[] = {
        {"uint", [](BlockBuilder& b) { return b.uintValue(7); }, 0},
        {"uint", [](BlockBuilder& b) { return b.intValue(-1); }, 1102},
        {"int", [](BlockBuilder& b) { return b.doubleValue(1.5); }, 1102},
        {"int", [](BlockBuilder& b) { return b.doubleValue(-3); }, 0},
        {"Boolean", [](BlockBuilder&) { return BlockBuilder::falseValue(); }, 0},
        {"Boolean", [](BlockBuilder& b) { return b.intValue(1); }, 1102},
        {"String", [](BlockBuilder&) { return BlockBuilder::nullValue(); }, 0},
        {"A", [](BlockBuilder& b) { return b.stringValue("x"); }, 1102},
        {"A", [](BlockBuilder&) { return BlockBuilder::nullValue(); }, 0},
        {nullptr, [](BlockBuilder& b) { return b.stringValue("x"); }, 0},
    };
    for (const Case& c : cases) {
        // Each case parses a new block into the same core, so cached core types from the previous
        // case are dropped first.
        CoreTypes::forget(core);
        BlockBuilder b = coreBlock();
        uint32_t a = addClass(b, "A", b.publicName("Object"));
        // The default has to be built with this case's builder, because value references index
        // into that block's constant pools.
        b.block().instances[a].traits.push_back(slot(b, "v", c.type, c.value(b)));
        std::vector<uint8_t> bytes = writeBlock(b.block());
        ASSERT_EQ(parse(bytes), 0);
        EXPECT_EQ(resolve(itraits(a)), c.id) << (c.type ? c.type : "*");
    }
}

// The instance initialiser stores the defaults that zero memory does not
// already hold, then jumps to its own code unchanged.
TEST_F(LayoutTest, SlotInitialiserCodeRunsBeforeTheInitialisersOwnCode)
{
    BlockBuilder b = coreBlock();
    uint32_t a = addClass(b, "A", b.publicName("Object"));
    auto& at = b.block().instances[a].traits;
    ValueRef seven = b.uintValue(7);
    at.push_back(slot(b, "u", "uint", seven));
    at.push_back(slot(b, "f", "Boolean", BlockBuilder::falseValue()));
    at.push_back(slot(b, "z", "Number", b.intValue(0)));
    at.push_back(slot(b, "any", nullptr));
    at.push_back(slot(b, "t", "Boolean", BlockBuilder::trueValue()));
    at.push_back(slot(b, "n", "Number"));
    std::vector<uint8_t> bytes = writeBlock(b.block());
    ASSERT_EQ(parse(bytes), 0);
    Traits* ta = itraits(a);
    // Captured before resolving, since resolving installs a new body and the original is compared
    // with it below.
    const uint8_t* oldBody = ta->init()->bodyPos;
    ASSERT_EQ(resolve(ta), 0);
    const uint8_t* p = ta->init()->bodyPos;
    ASSERT_NE(p, oldBody);
    // Byte 0 of the body header is the max stack, which the stores below raise to 2.
    EXPECT_EQ(p[0], 2) << "max stack raised to 2";
    // Skips the rest of the four-byte header; the next byte is the code length, which fits in one
    // byte for this short code.
    p += 4;
    uint32_t length = *p++;
    std::vector<uint8_t> code(p, p + length);
    // In the original body the code follows the same four-byte header and one length byte, so it
    // starts at byte 5.
    const uint8_t own = oldBody[5];  // the original code: returnvoid
    ASSERT_EQ(own, 0x47);
    uintptr_t address = reinterpret_cast<uintptr_t>(oldBody + 5);
    // Only u, any, t and n get stores: f = false and z = 0 are already what zeroed memory holds.
    // Each store's last operand is the slot index plus one, so u (slot 0) is written as 1.
    std::vector<uint8_t> want = {0xD0, 0x2E, uint8_t(seven.index), 0x6D, 1,  // u = 7
                                 0xD0, 0x21, 0x6D, 4,                        // any = undefined
                                 0xD0, 0x26, 0x6D, 5,                        // t = true
                                 0xD0, 0x28, 0x6D, 6,                        // n = NaN
                                 0xEE};
    // The jump target is written seven bits at a time, low bits first, with the high bit set on
    // every byte but the last; for example 0x1234 becomes 0xB4, 0x24.
    for (uintptr_t v = address; ; v >>= 7) {
        want.push_back(uint8_t(v >= 0x80 ? (v & 0x7F) | 0x80 : v));
        if (v < 0x80)
            break;
    }
    // After the target comes the length of the original code, one byte for returnvoid.
    want.push_back(1);  // the original code's length
    EXPECT_EQ(code, want);
    // The method's recorded code length must match the new code, not the old.
    EXPECT_EQ(ta->init()->codeLength, length);
}

TEST_F(LayoutTest, FunctionTraitsGetFunctionTypes)
{
    BlockBuilder b = coreBlock();
    addClass(b, "Function", b.publicName("Object"));
    // Names script slots 0 to 6 as Object, C1 to C5 and Function, pointing at classes 0 to 6, so
    // Function is the class added right after coreBlock's six.
    for (uint32_t i = 0; i < 7; ++i)
        b.block().scripts[0].traits.push_back(
            trait(b, i == 0 ? "Object" : i == 6 ? "Function" : "C" + std::to_string(i), kTraitClass, i));
    std::vector<uint8_t> first = writeBlock(b.block());
    ASSERT_EQ(parse(first), 0);

    // A second block with no core classes of its own, relying on Function from the block parsed
    // above.
    BlockBuilder f = blocks::minimal();
    scriptc::MethodInfo two;
    two.paramTypes = {0, 0};
    uint32_t untyped = method(f, false, two);
    scriptc::MethodInfo typed;
    typed.paramTypes = {f.publicName("int")};
    uint32_t intParam = method(f, false, typed);
    uint32_t none = method(f);
    f.block().scripts[0].traits.push_back(trait(f, "u", kTraitFunction, untyped));
    f.block().scripts[0].traits.push_back(trait(f, "t", kTraitFunction, intParam));
    f.block().scripts[0].traits.push_back(trait(f, "n", kTraitFunction, none));
    std::vector<uint8_t> bytes = writeBlock(f.block());
    ASSERT_EQ(parse(bytes), 0);
    ovmplus::MethodInfo* mu = pool->getMethodInfo(untyped);
    ovmplus::MethodInfo* mt = pool->getMethodInfo(intParam);
    ovmplus::MethodInfo* mn = pool->getMethodInfo(none);
    Traits* ft = mu->declaringTraits();
    ASSERT_NE(ft, nullptr);
    // Each function trait gets its own synthesised type, named after the method index.
    EXPECT_EQ(utf8(ft->name()), "Function-" + std::to_string(untyped));
    EXPECT_EQ(ft->base(), CoreTypes::of(core).function);
    EXPECT_TRUE(ft->isDynamic() && ft->isFinal() && ft->isResolved());
    // Both untyped parameters become optional with undefined defaults, and extra arguments are
    // ignored; an int-typed parameter stays required and does not get this.
    EXPECT_EQ(mu->optionalCount, 2u) << "untyped parameters become optional";
    EXPECT_EQ(mu->defaultValue(1), undefinedAtom);
    EXPECT_TRUE(mu->flags & ovmplus::MethodInfo::IGNORE_REST);
    EXPECT_EQ(mt->optionalCount, 0u);
    EXPECT_FALSE(mt->flags & ovmplus::MethodInfo::IGNORE_REST);
    // A method with no parameters is also marked to ignore extra arguments.
    EXPECT_TRUE(mn->flags & ovmplus::MethodInfo::IGNORE_REST);

    Traits* script = pool->getScript(0)->declaringTraits();
    ASSERT_EQ(resolve(script), 0);
    // The script slot holding the function is typed with the synthesised function type.
    EXPECT_EQ(script->slotType(0), ft);
}

// Slots of every type read and written through atoms, and released when the
// object is destroyed.
TEST_F(LayoutTest, SlotAtomsByTypeAndReleaseOnDestruction)
{
    BlockBuilder b = coreBlock();
    addClass(b, "Namespace", b.publicName("Object"), kClassFinal | kClassSealed);
    uint32_t a = addClass(b, "A", b.publicName("Object"));
    const char* types[] = {"int", "uint", "Number", "Boolean", "String", "Namespace", nullptr, "Object", "A"};
    for (int i = 0; i < 9; ++i)
        b.block().instances[a].traits.push_back(slot(b, ("s" + std::to_string(i)).c_str(), types[i]));
    std::vector<uint8_t> bytes = writeBlock(b.block());
    ASSERT_EQ(parse(bytes), 0);
    Traits* ta = itraits(a);
    ASSERT_EQ(resolve(ta), 0);
    // The object is created from a new vtable on the resolved traits; resolving first fixes the
    // slot offsets it uses.
    ScriptObject* o = ScriptObject::create(VTable::create(gc, ta, nullptr, nullptr), nullptr);
    ASSERT_NE(o, nullptr);
    String* text = core->newString("held");
    Atom textAtom = makeAtom(text, kStringType);
    Atom ns = makeAtom(core->publicNamespace, kNamespaceType);
    // The uint and the Number do not fit an integer atom and are boxed, so those slots are
    // compared by value, not by atom word.
    Atom values[] = {core->intToAtom(-7), core->uintToAtom(4000000000u), core->doubleToAtom(2.5), trueAtom,
                     textAtom, ns, textAtom, textAtom, o->toAtom()};
    for (uint32_t i = 0; i < 9; ++i)
        o->setSlotAtom(i, values[i]);
    for (uint32_t i = 0; i < 9; ++i) {
        Atom got = o->getSlotAtom(i);
        if (isNumberAtom(values[i]))
            EXPECT_EQ(core->number(got), core->number(values[i])) << i;
        else
            EXPECT_EQ(got, values[i]) << i;
    }
    // Three slots hold text: String (slot 4), untyped (slot 6) and Object (slot 7); slots typed as
    // Namespace, A and the numbers do not hold it.
    EXPECT_EQ(text->refCount(), 3u) << "String, untyped and Object slots count their reference";
    // Destroying the instance releases each counted reference and clears the slots, which the loop
    // below checks per slot type.
    ta->destroyInstance(o);
    EXPECT_EQ(text->refCount(), 0u);
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_TRUE(o->getSlotAtom(i) == 0 || isNull(o->getSlotAtom(i)) || o->getSlotAtom(i) == falseAtom ||
                    core->number(o->getSlotAtom(i)) == 0)
            << i;
    // Keeps o and text reachable until after the checks, since both are used again after their
    // last ordinary use.
    KVgc::keepAlive(o);
    KVgc::keepAlive(text);
}

TEST_F(LayoutTest, ArgumentCountsAndBoxingByDeclaredType)
{
    BlockBuilder b = coreBlock();
    uint32_t a = addClass(b, "A", b.publicName("Object"));
    scriptc::MethodInfo sig;
    // Five parameters with two optional defaults leaves three required: int, Number and Boolean.
    sig.paramTypes = {b.publicName("int"), b.publicName("Number"), b.publicName("Boolean"), b.publicName("String"), 0};
    sig.flags = kHasOptional;
    sig.optionals = {BlockBuilder::nullValue(), BlockBuilder::nullValue()};
    uint32_t m = method(b, false, sig);
    b.block().instances[a].traits.push_back(trait(b, "f", kTraitMethod, m));
    scriptc::MethodInfo rest;
    rest.paramTypes = {0};
    rest.flags = kNeedRest;
    uint32_t r = method(b, false, rest);
    b.block().instances[a].traits.push_back(trait(b, "g", kTraitMethod, r));
    std::vector<uint8_t> bytes = writeBlock(b.block());
    ASSERT_EQ(parse(bytes), 0);
    ASSERT_EQ(resolve(itraits(a)), 0);
    ovmplus::MethodInfo* f = pool->getMethodInfo(m);
    ovmplus::MethodInfo* g = pool->getMethodInfo(r);
    // argcOk takes the argument count without the receiver.
    EXPECT_FALSE(f->argcOk(2)) << "one fewer than the three required";
    EXPECT_TRUE(f->argcOk(3));
    EXPECT_TRUE(f->argcOk(5));
    // Six is one past the five parameters, and f neither needs rest nor ignores extra arguments.
    EXPECT_FALSE(f->argcOk(6)) << "extras need arguments, rest or ignore-extras";
    // g needs rest, so any count is accepted.
    EXPECT_TRUE(g->argcOk(9));
    // The receiver (4) plus int 4, Number 8, Boolean 4, String 4 and the untyped atom 4 makes 28
    // bytes.
    EXPECT_EQ(f->argSize, 4u + 4 + 8 + 4 + 4 + 4);

    String* s = core->internCString("str");
    double d = 1.25;
    uint32_t dw[2];
    std::memcpy(dw, &d, 8);
    // Laid out as the receiver, -3, the two words of 1.25, boolean 1, the String pointer, an atom
    // for the untyped parameter and one extra atom.
    const uint32_t args[] = {1u, uint32_t(-3), dw[0], dw[1], 1,
                             uint32_t(reinterpret_cast<uintptr_t>(s)), uint32_t(trueAtom), uint32_t(zeroIntAtom)};
    Atom out[7];
    // With 6 arguments, out gets the receiver plus six boxed values, 7 entries in all; out[0] is
    // not checked.
    f->boxArgs(6, args, out);
    EXPECT_EQ(out[1], core->intToAtom(-3));
    EXPECT_EQ(core->number(out[2]), 1.25);
    EXPECT_EQ(out[3], trueAtom);
    EXPECT_EQ(out[4], makeAtom(s, kStringType));
    EXPECT_EQ(out[5], trueAtom) << "untyped parameters are atoms";
    EXPECT_EQ(out[6], zeroIntAtom) << "arguments beyond the parameters are atoms";
}

TEST_F(LayoutTest, OverridesMustKeepTheSignature)
{
    struct Case {
        const char* what;
        std::function<scriptc::MethodInfo(BlockBuilder&)> over;
        int id;
    } cases[] = {
        {"same signature", [](BlockBuilder& b) { scriptc::MethodInfo m; m.paramTypes = {b.publicName("int")}; return m; }, 0},
        {"extra optional parameter",
         [](BlockBuilder& b) {
             scriptc::MethodInfo m;
             m.paramTypes = {b.publicName("int"), 0};
             m.flags = kHasOptional;
             m.optionals = {BlockBuilder::nullValue()};
             return m;
         },
         1053},
        {"other parameter type",
         [](BlockBuilder& b) { scriptc::MethodInfo m; m.paramTypes = {b.publicName("String")}; return m; }, 1053},
        {"other return type",
         [](BlockBuilder& b) {
             scriptc::MethodInfo m;
             m.paramTypes = {b.publicName("int")};
             m.returnType = b.publicName("int");
             return m;
         },
         1053},
    };
    for (const Case& c : cases) {
        CoreTypes::forget(core);
        BlockBuilder b = coreBlock();
        uint32_t a = addClass(b, "A", b.publicName("Object"));
        scriptc::MethodInfo virt;
        virt.paramTypes = {b.publicName("int")};
        b.block().instances[a].traits.push_back(trait(b, "f", kTraitMethod, method(b, false, virt)));
        uint32_t d = addClass(b, "D", b.publicName("A"));
        // D overrides A's f, whose only parameter is an int and whose return type is untyped.
        b.block().instances[d].traits.push_back(trait(b, "f", kTraitMethod, method(b, false, c.over(b)), 0, kAttrOverride));
        std::vector<uint8_t> bytes = writeBlock(b.block());
        ASSERT_EQ(parse(bytes), 0) << c.what;
        // Any difference in parameter count, a parameter type or the return type fails with the
        // same error, even an added optional parameter.
        EXPECT_EQ(resolve(itraits(d)), c.id) << c.what;
    }
}

TEST_F(LayoutTest, InterfacesThroughPublicMethodsAndSharedBuckets)
{
    BlockBuilder b = coreBlock();
    uint32_t ins = b.ns(kNsNamespace, "I");
    uint32_t i = addClass(b, "I", 0, kClassInterface);
    // The dispatch table has seven buckets, so by the pigeonhole rule at least two of the nine
    // methods share one.
    const int kMethods = 9;  // more than 7 buckets: two must share one
    for (int k = 0; k < kMethods; ++k) {
        scriptc::Trait t = trait(b, "m" + std::to_string(k), kTraitMethod, method(b, true));
        t.name = b.qname(ins, "m" + std::to_string(k));
        b.block().instances[i].traits.push_back(t);
    }
    uint32_t a = addClass(b, "A", b.publicName("Object"));
    b.block().instances[a].interfaces.push_back(b.publicName("I"));
    for (int k = 0; k < kMethods; ++k)
        b.block().instances[a].traits.push_back(trait(b, "m" + std::to_string(k), kTraitMethod, method(b)));
    std::vector<uint8_t> bytes = writeBlock(b.block());
    ASSERT_EQ(parse(bytes), 0);
    Traits* ta = itraits(a);
    Traits* ti = itraits(i);
    ASSERT_EQ(resolve(ta), 0);
    Namespace* ns = pool->getNamespace(ins);
    int stubs = 0;
    for (int k = 0; k < kMethods; ++k) {
        String* name = core->internCString(("m" + std::to_string(k)).c_str());
        Binding alias = ta->bindings()->get(name, ns);
        Binding pub = ta->bindings()->get(name, core->publicNamespace);
        // The binding found under the interface's namespace must be the very same binding as the
        // public one.
        EXPECT_EQ(alias, pub) << "public method entered under the interface's name";
        ovmplus::MethodInfo* im = ti->methodAt(bindingId(ti->bindings()->get(name, ns)));
        // The bucket is chosen by the interface method's address shifted right by three, modulo
        // the seven buckets.
        Binding entry = ta->imt(uint32_t(reinterpret_cast<uintptr_t>(im) >> 3) % 7);
        if (bindingKind(entry) == BKIND_ITRAMP) {
            // A shared bucket holds a tagged pointer to a stub. After the low three tag bits are
            // cleared, word 0 is the entry count and each entry is a pair of method address and
            // binding id.
            auto* stub = reinterpret_cast<uint32_t*>(entry & ~Binding(7));
            bool found = false;
            for (uint32_t s = 0; s < stub[0]; ++s)
                found |= stub[1 + 2 * s] == reinterpret_cast<uintptr_t>(im) && stub[2 + 2 * s] == bindingId(pub);
            EXPECT_TRUE(found) << k;
            ++stubs;
        } else {
            EXPECT_EQ(entry, pub) << k;
        }
    }
    // Every method in a shared bucket is counted, so a collision gives at least two.
    EXPECT_GE(stubs, 2) << "nine methods in seven buckets share at least one";
}

} // namespace
