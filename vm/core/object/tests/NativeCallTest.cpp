// Native methods called through the portable adapter: each record kind gets
// exactly the words of its generated prototype (typed parameters, extra
// value, rest arguments, defaults of omitted optional parameters), results
// come back by the declared return type, and the native tables of a library
// are indexed by method, class and script index.
#include <cmath>

#include "ModelSupport.h"

using namespace ovmplus;
using namespace scriptc;

namespace {

// What the handlers saw on their last call.
struct Seen {
    // Each handler writes only the fields it receives, so a test reads the fields its own last
    // call set. typedAll is the one handler that overwrites every field at once.
    ScriptObject* self;
    int32_t extra;
    int32_t i;
    uint32_t u;
    double n;
    uint8_t b;
    String* s;
    Namespace* ns;
    ScriptObject* o;
    Atom x;
    // Holds no more than the first four rest atoms.
    Atom rest[4];
    // The full rest count, even when more than four atoms arrived and only four were copied.
    uint32_t restCount;
    // First argument atom of an atoms-style call, or 0 when the call had no arguments.
    Atom arg0;
    int32_t argc;
};
// One global record shared by every handler. SetUp clears it after loading and running, so a test
// never sees values left by setup or by an earlier test.
Seen seen;

// Prototypes as the native-table generator writes them for the methods below.
double typedAll(ScriptObject* self, int32_t i, uint32_t u, double n, uint8_t b, String* s, Namespace* ns,
                ScriptObject* o, Atom x, const Atom* rest, uint32_t restCount)
{
    // The aggregate assignment zeroes the fields this prototype has no value for (extra, arg0,
    // argc) and empties rest before the copy below.
    seen = Seen{self, 0, i, u, n, b, s, ns, o, x, {}, restCount, 0, 0};
    // Copying stops at four to stay inside rest, while restCount keeps the full count. The first
    // test passes two rest atoms.
    for (uint32_t k = 0; k < restCount && k < 4; ++k)
        seen.rest[k] = rest[k];
    // Doubling lets a result be told apart from its argument: 1.25 comes back as 2.5.
    return n * 2;
}

int32_t typedExtra(ScriptObject* self, int32_t extra, int32_t a, int32_t b)
{
    seen.self = self;
    seen.extra = extra;
    // With extra 7 from the record: a 2 with the default b 40 gives 7042, and a 2 with b 5 gives
    // 7007.
    return extra * 1000 + a + b;
}

// A Boolean result is only the low byte of eax: the adapter must not read
// the rest of the register.
uint8_t typedFlag(ScriptObject* self, String* s)
{
    seen.self = self;
    seen.s = s;
    // A null String gives 0. "long" and the default "dflt" have four characters and give 1, while
    // "ab" gives 0.
    return s && s->length() > 3 ? 1 : 0;
}

void typedVoid(ScriptObject* self, Atom x)
{
    seen.self = self;
    seen.x = x;
}

String* typedName(ScriptObject* self, double n)
{
    seen.n = n;
    // Records n so the 2.25 default can be checked, and returns a string interned through the
    // receiver's core.
    return self->core()->internCString("named");
}

double atomsExtra(ScriptObject* self, int32_t extra, const Atom* args, int32_t argc)
{
    seen.self = self;
    seen.extra = extra;
    // Reads args only when argc is positive, so a call with no arguments leaves arg0 at 0.
    seen.arg0 = argc > 0 ? args[0] : 0;
    seen.argc = argc;
    // With extra 3 and one argument the result is 3 + 1 + 0.5 = 4.5. The fraction keeps it a
    // Number.
    return extra + argc + 0.5;
}

int32_t staticTyped(ClassClosure* self, int32_t a)
{
    // The class object is stored in the ScriptObject field o, which ClassClosure converts to
    // implicitly.
    seen.o = self;
    // 41 gives 42.
    return a + 1;
}

// SetUp builds a block in which class A has native instance methods and one native static method.
// It indexes handwritten native records for them, loads and runs the block, and creates two
// instances of A. call() then invokes a method by its public name on the first instance.
class NativeCallTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        BlockBuilder b = coreBlock();
        // Gives the Namespace parameter type of all a class of that name in this block.
        blocks::addClass(b, "Namespace", b.publicName("Object"), kClassFinal | kClassSealed);
        uint32_t a = blocks::addClass(b, "A", b.publicName("Object"));
        // Every method built here carries kNative on top of the given flags. A nullptr entry in
        // params is an untyped parameter, which the handler receives as an Atom.
        auto native = [&](std::vector<const char*> params, const char* ret, uint8_t flags = 0) {
            return blocks::typed(b, params, ret, uint8_t(flags | kNative));
        };
        // Eight declared parameters, none optional, plus kNeedRest. A call with ten arguments
        // therefore leaves two rest atoms.
        all = native({"int", "uint", "Number", "Boolean", "String", "Namespace", "A", nullptr}, "Number", kNeedRest);
        extra = native({"int", "int"}, "int", kHasOptional);
        // The default belongs to the last parameter, so extra accepts one or two arguments.
        b.block().methods[extra].optionals.push_back(b.intValue(40));
        flag = native({"String"}, "Boolean", kHasOptional);
        b.block().methods[flag].optionals.push_back(b.stringValue("dflt"));
        voidm = native({nullptr}, "void");
        name = native({"Number"}, "String", kHasOptional);
        b.block().methods[name].optionals.push_back(b.doubleValue(2.25));
        // Declared with an int parameter but recorded below as kNativeAtomsExtra, so the handler
        // receives atoms already coerced to int.
        atoms = native({"int"}, "Number");
        statm = native({"int"}, "int");
        auto& at = b.block().instances[a].traits;
        // Six instance traits bind the methods by name. statm is bound on the class side instead,
        // below.
        for (auto [n, m] : {std::pair{"all", all}, {"extra", extra}, {"flag", flag}, {"voidm", voidm},
                            {"name", name}, {"atoms", atoms}})
            at.push_back(blocks::trait(b, n, kTraitMethod, m));
        b.block().classes[a].traits.push_back(blocks::trait(b, "stat", kTraitMethod, statm));
        classA = a;
        // The script's initialiser is an ordinary method, not a native.
        ScriptInfo s;
        s.init = blocks::method(b);
        b.addScript(s);

        // The records as a library's tables carry them.
        methodRecords = {
            {int32_t(all), kNativeTyped, reinterpret_cast<NativeHandler>(&typedAll), 0, 0},
            {int32_t(extra), kNativeTypedExtra, reinterpret_cast<NativeHandler>(&typedExtra), 7, 0},
            {int32_t(flag), kNativeTyped, reinterpret_cast<NativeHandler>(&typedFlag), 0, 0},
            {int32_t(voidm), kNativeTyped, reinterpret_cast<NativeHandler>(&typedVoid), 0, 0},
            {int32_t(name), kNativeTyped, reinterpret_cast<NativeHandler>(&typedName), 0, 0},
            {int32_t(atoms), kNativeAtomsExtra, reinterpret_cast<NativeHandler>(&atomsExtra), 3, 0},
            {int32_t(statm), kNativeTyped, reinterpret_cast<NativeHandler>(&staticTyped), 0, 0},
            {kNativeTableEnd, 0, nullptr, 0, 0},
        };
        // One entry for each method index up to statm, the highest index any native record names.
        uint32_t count = statm + 1;
        auto** methods = static_cast<ovmplus::MethodInfo**>(gc->allocArray(count, sizeof(void*)));
        hold(methods);
        // The record ties class index a to the method records and gives the object sizes for the
        // class object and its instances.
        NativeClassRecord classRecord{int32_t(a), nullptr, methodRecords.data(), kPlainClassObjectSize,
                                      kPlainObjectSize};
        NativeClassRecord classTable[] = {classRecord, {kNativeTableEnd, nullptr, nullptr, 0, 0}};
        const NativeClassRecord* classes[16] = {};
        // Fills methods with a description for each native record, placed by method index. This
        // block has no script table.
        core->indexNativeTables(classTable, nullptr, methods, count, classes, 16, nullptr, 0);
        // The reader receives the prepared descriptions. The parser's 1046 case shows that a
        // native method without one is rejected.
        ObcPool* p = load(b, std::vector<ovmplus::MethodInfo*>(methods, methods + count));
        ASSERT_NE(p, nullptr);
        run(p);
        ASSERT_NE(held->top, nullptr);
        vA = vtableFor(itraits(p, classA));
        // The second instance serves as the A-typed argument of all.
        instance = hold(ScriptObject::create(vA, nullptr));
        other = hold(ScriptObject::create(vA, nullptr));
        // Cleared after loading and running, so each test reads only what its own calls record.
        seen = Seen{};
    }

    MethodEnv* envOf(VTable* v, const char* n)
    {
        Binding bnd = v->traits()->findBinding(core->internCString(n), core->publicNamespace);
        return v->methodEnv(bindingId(bnd));
    }
    // Prepends the instance as the receiver at args[0]. The argc passed on excludes it.
    Atom call(const char* n, std::vector<Atom> args)
    {
        args.insert(args.begin(), instance->toAtom());
        // invokeChecked compares the argument count with the declared parameters. A mismatch
        // surfaces in these tests as error 1063.
        return envOf(vA, n)->invokeChecked(int32_t(args.size() - 1), args.data());
    }

    // Kept as a member because the class record holds methodRecords.data(). The fourth column is
    // the extra value that the Extra kinds pass to their handlers (7 and 3).
    std::vector<NativeMethodRecord> methodRecords;
    uint32_t all, extra, flag, voidm, name, atoms, statm, classA;
    VTable* vA = nullptr;
    ScriptObject* instance = nullptr;
    ScriptObject* other = nullptr;
};

TEST_F(NativeCallTest, TypedParametersArriveInTheirNativeFormsWithRestArguments)
{
    Atom ns = makeAtom(core->publicNamespace, kNamespaceType);
    // Each argument is coerced by its declared type: "-5" to int -5, -1 to uint 0xFFFFFFFF, the
    // non-empty "x" to Boolean true, and 12 to the String "12". Undefined fills the untyped
    // parameter, and the last two atoms become rest arguments.
    Atom r = call("all", {istr("-5"), core->intToAtom(-1), core->doubleToAtom(1.25), istr("x"), core->intToAtom(12),
                          ns, other->toAtom(), undefinedAtom, istr("r1"), core->intToAtom(9)});
    ASSERT_TRUE(isDoubleAtom(r));
    EXPECT_EQ(atomDouble(r), 2.5) << "a Number result comes back on the x87 stack";
    EXPECT_EQ(seen.self, instance) << "the receiver of a class type is its object pointer";
    EXPECT_EQ(seen.i, -5);
    EXPECT_EQ(seen.u, 0xFFFFFFFFu);
    EXPECT_EQ(seen.n, 1.25);
    EXPECT_EQ(seen.b, 1);
    EXPECT_EQ(utf8(seen.s), "12");
    EXPECT_EQ(seen.ns, core->publicNamespace);
    EXPECT_EQ(seen.o, other);
    EXPECT_EQ(seen.x, undefinedAtom) << "an untyped parameter is the atom itself";
    ASSERT_EQ(seen.restCount, 2u);
    EXPECT_EQ(seen.rest[0], istr("r1"));
    EXPECT_EQ(seen.rest[1], core->intToAtom(9));

    // Exactly eight arguments, so restCount is 0. false, a null String and a null A reach the
    // handler as 0 and null pointers.
    call("all", {core->intToAtom(1), core->intToAtom(2), core->intToAtom(3), falseAtom, nullStringAtom, ns,
                 nullObjectAtom, trueAtom});
    EXPECT_EQ(seen.restCount, 0u);
    EXPECT_EQ(seen.b, 0);
    EXPECT_EQ(seen.s, nullptr) << "null as String is a null pointer";
    EXPECT_EQ(seen.o, nullptr);
    EXPECT_EQ(seen.x, trueAtom);
    // Two arguments are fewer than the eight declared parameters, none of which is optional.
    EXPECT_EQ(errorOf([&] { call("all", {istr("other"), other->toAtom()}); }), 1063);
}

TEST_F(NativeCallTest, ExtraValuesDefaultsAndArgumentCounts)
{
    struct Case {
        std::vector<Atom> args;
        int32_t result;  // -1: error 1063
    } cases[] = {
        {{core->intToAtom(2)}, 7042},                      // the default 40
        {{core->intToAtom(2), core->intToAtom(5)}, 7007},
        {{}, -1},
        {{core->intToAtom(1), core->intToAtom(2), core->intToAtom(3)}, -1},
    };
    // Zero arguments and three arguments both fall outside the one-or-two range. The other cases
    // give 7000 plus the sum of a and b.
    for (const Case& c : cases) {
        if (c.result < 0) {
            EXPECT_EQ(errorOf([&] { call("extra", c.args); }), 1063) << c.args.size() << " arguments";
        } else {
            EXPECT_EQ(call("extra", c.args), core->intToAtom(c.result)) << c.args.size() << " arguments";
            EXPECT_EQ(seen.extra, 7);
        }
    }
    // The same count check when the entry is called directly, as compiled
    // and interpreted callers do.
    MethodEnv* env = envOf(vA, "extra");
    call("extra", {core->intToAtom(1)});
    // Word 0 is the receiver and the rest are int arguments. The count passed to call32 excludes
    // the receiver.
    uint32_t ap[4] = {uint32_t(reinterpret_cast<uintptr_t>(instance)), 1, 2, 3};
    EXPECT_EQ(errorOf([&] { env->call32(3, ap); }), 1063);
    // With count 2 only 1 and 2 are read: 7000 + 1 + 2 = 7003.
    EXPECT_EQ(env->call32(2, ap), 7003u);
}

TEST_F(NativeCallTest, ResultsByReturnType)
{
    EXPECT_EQ(call("flag", {istr("long")}), trueAtom);
    EXPECT_EQ(call("flag", {istr("ab")}), falseAtom);
    EXPECT_EQ(call("flag", {}), trueAtom) << "the default \"dflt\" is passed";
    EXPECT_EQ(utf8(seen.s), "dflt");

    EXPECT_EQ(call("voidm", {istr("v")}), undefinedAtom) << "void gives undefined";
    EXPECT_EQ(seen.x, istr("v"));

    Atom s = call("name", {});
    ASSERT_TRUE(isStringAtom(s));
    EXPECT_EQ(utf8(atomString(s)), "named");
    EXPECT_EQ(seen.n, 2.25) << "a Number default takes two words";

    // The string "7" is coerced to int by the declared type and then boxed, so arg0 is the int
    // atom 7.
    Atom d = call("atoms", {istr("7")});
    ASSERT_TRUE(isDoubleAtom(d));
    EXPECT_EQ(atomDouble(d), 3 + 1 + 0.5);
    EXPECT_EQ(seen.self, instance);
    EXPECT_EQ(seen.extra, 3);
    EXPECT_EQ(seen.argc, 1);
    EXPECT_EQ(seen.arg0, core->intToAtom(7)) << "kind 5 gets the arguments boxed by their types";
}

TEST_F(NativeCallTest, StaticNativesGetTheClassObject)
{
    // The class closure of A from the first loaded pool. Its vtable holds the static binding stat.
    ClassClosure* cls = classObject(held->pools[0], classA);
    VTable* cv = cls->vtable();
    // argv[0] is the class object acting as receiver, and argc 1 counts only 41.
    Atom argv[] = {cls->toAtom(), core->intToAtom(41)};
    EXPECT_EQ(envOf(cv, "stat")->invokeChecked(1, argv), core->intToAtom(42));
    EXPECT_EQ(seen.o, cls);
}

// Only its address is stored in records and compared with handler(). No test calls it.
int32_t dummyHandler(Atom)
{
    return 0;
}

TEST_F(NativeCallTest, TablesAreIndexedByMethodClassAndScriptIndex)
{
    NativeHandler h = reinterpret_cast<NativeHandler>(&dummyHandler);
    using MI = ovmplus::MethodInfo;
    // The unknown kinds 3 and 6 leave no method. The second record for method 3 replaces the
    // first, and method 99 falls outside the six-entry array.
    const NativeMethodRecord classMethods[] = {
        {1, kNativeTyped, h, 0, kNativeFlagNeedsRest},
        {2, 3, h, 0, 0},                             // no such kind
        {3, kNativeAtoms, h, 0, 0},
        {3, kNativeAtomsExtra, h, 9, 0},             // the later record wins
        {4, 6, h, 0, 0},                             // no such kind
        {99, kNativeTyped, h, 0, 0},                 // beyond the array: ignored
        {kNativeTableEnd, 0, nullptr, 0, 0},
    };
    const NativeMethodRecord scriptMethods[] = {
        {5, kNativeTypedExtra, h, 2, kNativeFlagsCompilerContext},
        {kNativeTableEnd, 0, nullptr, 0, 0},
    };
    // classes[2] ends at the later record, whose method table is null. Methods 1 and 3 from the
    // earlier record are still indexed, as the cases below show.
    const NativeClassRecord classTable[] = {
        {2, nullptr, classMethods, 16, 8},
        {0, nullptr, nullptr, 12, 4},
        {2, nullptr, nullptr, 20, 1},                // the later record for class 2 wins
        {40, nullptr, nullptr, 0, 0},                // beyond the array: ignored
        {kNativeTableEnd, nullptr, nullptr, 0, 0},
    };
    // Script index 1 brings method 5, whose record carries the compiler-context flags and extra 2.
    const NativeScriptRecord scriptTable[] = {
        {1, nullptr, scriptMethods, 64},
        {kNativeTableEnd, nullptr, nullptr, 0},
    };
    auto** methods = static_cast<ovmplus::MethodInfo**>(gc->allocArray(6, sizeof(void*)));
    const NativeClassRecord* classes[3] = {};
    const NativeScriptRecord* scripts[2] = {};
    // Six method slots, three class slots and two script slots.
    core->indexNativeTables(classTable, scriptTable, methods, 6, classes, 3, scripts, 2);

    EXPECT_EQ(classes[0], &classTable[1]);
    EXPECT_EQ(classes[1], nullptr);
    EXPECT_EQ(classes[2], &classTable[2]);
    EXPECT_EQ(scripts[0], nullptr);
    EXPECT_EQ(scripts[1], &scriptTable[0]);

    struct Case {
        uint32_t index;
        int32_t kind;  // 0: no method
        int32_t extra;
        uint32_t flags;
    } cases[] = {
        {0, 0, 0, 0},
        {1, kNativeTyped, 0, kNativeFlagNeedsRest},
        {2, 0, 0, 0},
        {3, kNativeAtomsExtra, 9, 0},
        {4, 0, 0, 0},
        {5, kNativeTypedExtra, 2, kNativeFlagsCompilerContext | MI::NATIVE_EXTRA},
    };
    for (const Case& c : cases) {
        auto* m = static_cast<NativeMethodInfo*>(methods[c.index]);
        if (!c.kind) {
            EXPECT_EQ(m, nullptr) << c.index;
            continue;
        }
        ASSERT_NE(m, nullptr) << c.index;
        EXPECT_EQ(m->kind(), c.kind) << c.index;
        EXPECT_EQ(m->extra(), c.extra) << c.index;
        EXPECT_EQ(m->handler(), h) << c.index;
        // The method id is the array index the method was stored at.
        EXPECT_EQ(m->methodId, int32_t(c.index));
        // NATIVE and ABSTRACT are masked out, so only the record's flags are compared, plus
        // NATIVE_EXTRA, which a TypedExtra record adds.
        EXPECT_EQ(m->flags & ~(MI::NATIVE | MI::ABSTRACT), c.flags) << c.index;
    }
}

} // namespace
