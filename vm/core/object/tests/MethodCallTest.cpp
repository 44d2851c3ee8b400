/*
 * Tests how method environments call methods: argument coercion, rest and optional arguments,
 * argument-count checks, result conversion by return type, verification on first call, native
 * methods, function literals, and toplevel property calls. Setup builds a block holding the core
 * types and a class A whose traits bind each method under test. It loads the block with one native
 * method, runs its script to make the toplevel, then makes A's vtable and one instance. Each test
 * registers its method bodies with the fake executor as C++ lambdas; a body sees the boxed
 * arguments and returns an atom.
 */
#include <cmath>

#include "ModelSupport.h"

using namespace ovmplus;
using namespace scriptc;

// The executor's static entry points reach the fixture's executor through this pointer, which
// setup assigns.
FakeExecutor* FakeExecutor::current = nullptr;

namespace {

class MethodCallTest : public ModelTest {
protected:
    // Core types, a class A with the methods the tests call, and a script
    // whose entry makes the toplevel.
    void SetUp() override
    {
        ModelTest::SetUp();
        BlockBuilder b = coreBlock();
        uint32_t a = blocks::addClass(b, "A", b.publicName("Object"));
        auto typed = [&](std::vector<const char*> params, const char* ret, uint8_t flags = 0) {
            return blocks::typed(b, params, ret, flags);
        };
        // f takes four typed parameters plus rest arguments and declares no return type.
        f = typed({"int", "Number", "Object", "String"}, nullptr, kNeedRest);
        g = typed({"int"}, "int");
        h = typed({}, "Number");
        k = typed({"Boolean", "uint"}, "Boolean");
        literal = typed({nullptr, nullptr}, nullptr);
        optional = typed({"int", "int"}, "int", kHasOptional);
        // opt requires one int, and its second parameter defaults to 40, so a call passing only 2
        // gives 2 + 40 = 42.
        b.block().methods[optional].optionals.push_back(b.intValue(40));
        scriptc::MethodInfo nativeInfo;
        // The native's second parameter has no type, so its argument arrives as given.
        nativeInfo.paramTypes = {b.publicName("int"), 0};
        nativeInfo.returnType = b.publicName("int");
        nativeInfo.flags = kNative;
        nat = blocks::method(b, true, nativeInfo);
        auto& at = b.block().instances[a].traits;
        at.push_back(blocks::trait(b, "f", kTraitMethod, f));
        at.push_back(blocks::trait(b, "g", kTraitMethod, g));
        at.push_back(blocks::trait(b, "h", kTraitMethod, h));
        at.push_back(blocks::trait(b, "k", kTraitMethod, k));
        at.push_back(blocks::trait(b, "opt", kTraitMethod, optional));
        at.push_back(blocks::trait(b, "nat", kTraitMethod, nat));
        valueOf = typed({}, nullptr);
        getter = typed({}, nullptr);
        setter = typed({nullptr}, "void");
        target = typed({}, nullptr);
        at.push_back(blocks::trait(b, "valueOf", kTraitMethod, valueOf));
        at.push_back(blocks::trait(b, "fnGetter", kTraitGetter, getter));
        at.push_back(blocks::trait(b, "setOnly", kTraitSetter, setter));
        at.push_back(blocks::trait(b, "fnSlot", kTraitSlot));
        classA = a;
        ScriptInfo s;
        s.init = blocks::method(b);
        b.addScript(s);
        // The natives table is indexed by method index, so it needs nat + 1 entries with only the
        // native's entry set.
        std::vector<ovmplus::MethodInfo*> natives(nat + 1, nullptr);
        // The atom kind makes the handler receive the receiver and an array of atoms.
        NativeMethodRecord record{int32_t(nat), kNativeAtoms, reinterpret_cast<NativeHandler>(&nativeSum), 0, 0};
        natives[nat] = hold(NativeMethodInfo::create(gc, record));
        ObcPool* p = load(b, natives);
        ASSERT_NE(p, nullptr);
        run(p);
        // The vtables made below take their scope and environment from the toplevel that running
        // the script must have made.
        ASSERT_NE(held->top, nullptr);
        vA = vtableFor(itraits(p, classA));
        instance = hold(ScriptObject::create(vA, nullptr));
        // Clears verifications done during setup, so each test counts only its own.
        exec.verified.clear();
    }

    MethodEnv* envOf(const char* name)
    {
        // Looks up the public name in A's traits; the binding's id selects the method environment
        // in A's vtable.
        Binding bnd = vA->traits()->findBinding(core->internCString(name), core->publicNamespace);
        return vA->methodEnv(bindingId(bnd));
    }
    // Method indices refer to the first loaded pool.
    ovmplus::MethodInfo* method(uint32_t index) { return held->pools[0]->getMethodInfo(index); }

    // A kind-4 native: the receiver (of a class type: its pointer), then
    // the arguments after it.
    static Atom nativeSum(ScriptObject* receiver, const Atom* argv, int32_t argc)
    {
        lastReceiver = receiver;
        int32_t sum = 0;
        for (int32_t i = 0; i < argc; ++i)
            sum += isIntAtom(argv[i]) ? atomInt(argv[i]) : 100;
        return Atom(sum << 3) | kIntegerType;
    }
    static inline ScriptObject* lastReceiver = nullptr;

    uint32_t f, g, h, k, literal, optional, nat, valueOf, getter, setter, target, classA;
    VTable* vA = nullptr;
    ScriptObject* instance = nullptr;
};

TEST_F(MethodCallTest, ArgumentsAreCoercedToTheirDeclaredTypesAndRestArgumentsPassAsAtoms)
{
    std::vector<Atom> seen;
    exec.bodies[method(f)] = [&](MethodEnv*, Atom* args, int argc) {
        // The body sees argc + 1 atoms, receiver first.
        seen.assign(args, args + argc + 1);
        return undefinedAtom;
    };
    Atom extra = istr("extra");
    Atom argv[] = {instance->toAtom(), istr("7"), core->intToAtom(3), undefinedAtom, core->intToAtom(12), extra,
                   trueAtom};
    // An argc of 6 means four typed arguments followed by two rest arguments.
    envOf("f")->invokeChecked(6, argv);
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen[0], instance->toAtom());
    EXPECT_EQ(seen[1], core->intToAtom(7)) << "a string becomes an int";
    EXPECT_EQ(core->number(seen[2]), 3.0);
    EXPECT_EQ(seen[3], nullObjectAtom) << "undefined passed as Object arrives as null";
    EXPECT_EQ(utf8(core->string(seen[4])), "12");
    EXPECT_TRUE(isStringAtom(seen[4]));
    EXPECT_EQ(seen[5], extra) << "rest arguments are passed unchanged";
    EXPECT_EQ(seen[6], trueAtom);
    EXPECT_EQ(exec.verified.size(), 1u) << "the first call verified the method";
    // Four arguments, exactly the typed ones, with no rest.
    envOf("f")->invokeChecked(4, argv);
    EXPECT_EQ(exec.verified.size(), 1u) << "later calls go straight to the installed entry";
}

TEST_F(MethodCallTest, ResultsAreBoxedByTheReturnType)
{
    // The int parameter receives 21 from 21.7, and 2 × 21 = 42 is returned as an int.
    exec.bodies[method(g)] = [&](MethodEnv*, Atom* args, int) { return core->intToAtom(2 * core->integer(args[1])); };
    exec.bodies[method(h)] = [&](MethodEnv*, Atom*, int) { return core->doubleToAtom(1.5); };
    exec.bodies[method(k)] = [&](MethodEnv*, Atom* args, int) {
        // Returns true only when the Boolean argument is truthy and the uint argument converts to
        // 0xFFFFFFFF.
        return core->boolean(args[1]) && core->toUInt32(args[2]) == 0xFFFFFFFFu ? trueAtom : falseAtom;
    };
    Atom argv[] = {instance->toAtom(), core->doubleToAtom(21.7), core->intToAtom(-1)};
    EXPECT_EQ(envOf("g")->invokeChecked(1, argv), core->intToAtom(42)) << "21.7 arrives as the int 21";
    Atom d = envOf("h")->invokeChecked(0, argv);
    ASSERT_TRUE(isDoubleAtom(d));
    EXPECT_EQ(atomDouble(d), 1.5);
    Atom kv[] = {instance->toAtom(), istr("yes"), core->intToAtom(-1)};
    EXPECT_EQ(envOf("k")->invokeChecked(2, kv), trueAtom) << "a Boolean from a string, uint from -1";
}

TEST_F(MethodCallTest, ArgumentCountsAreChecked)
{
    // Each case passes that many of argv's three ints after the receiver. A wrong count is
    // expected to throw id 1063, and an allowed one to return normally.
    Atom argv[] = {instance->toAtom(), core->intToAtom(1), core->intToAtom(2), core->intToAtom(3)};
    struct Case {
        const char* name;
        int argc;
        int id;
    } cases[] = {
        {"g", 0, 1063}, {"g", 1, 0}, {"g", 2, 1063},  // one too few, exact, one too many
        {"f", 3, 1063},                              // rest does not lower the required count
        {"opt", 0, 1063}, {"opt", 1, 0}, {"opt", 2, 0}, {"opt", 3, 1063},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf([&] { envOf(c.name)->invokeChecked(c.argc, argv); }), c.id)
            << c.name << " with " << c.argc;
    }
    // Five arguments for f: the four required ones plus one rest argument.
    EXPECT_EQ(errorOf([&] {
                  Atom four[] = {instance->toAtom(), argv[1], argv[2], undefinedAtom, istr("s"), argv[3]};
                  envOf("f")->invokeChecked(5, four);
              }),
              0)
        << "a method that takes rest arguments accepts extras";
}

TEST_F(MethodCallTest, WithoutAnExecutionEngineByteCodeMethodsDoNotRunAndTryAgainLater)
{
    exec.bodies[method(g)] = [&](MethodEnv*, Atom* args, int) { return args[1]; };
    Atom argv[] = {instance->toAtom(), core->intToAtom(4)};
    // With no executor set, the first call cannot verify g and throws 1001, leaving the method
    // unverified.
    core->executor = nullptr;
    EXPECT_EQ(errorOf([&] { envOf("g")->invokeChecked(1, argv); }), 1001);
    EXPECT_FALSE(method(g)->isVerified());
    core->executor = &exec;
    EXPECT_EQ(envOf("g")->invokeChecked(1, argv), core->intToAtom(4)) << "the next call verifies";
}

TEST_F(MethodCallTest, MissingOptionalArgumentsTakeTheirDefaults)
{
    exec.bodies[method(optional)] = [&](MethodEnv*, Atom* args, int) {
        return core->intToAtom(core->integer(args[1]) + core->integer(args[2]));
    };
    Atom argv[] = {instance->toAtom(), core->intToAtom(2), core->intToAtom(5)};
    // Passing 1 leaves the second parameter missing, so it takes 40: 2 + 40 = 42. Passing 2 gives
    // 2 + 5 = 7.
    EXPECT_EQ(envOf("opt")->invokeChecked(1, argv), core->intToAtom(42));
    EXPECT_EQ(envOf("opt")->invokeChecked(2, argv), core->intToAtom(7));
}

TEST_F(MethodCallTest, FunctionLiteralsTakeMissingArgumentsAsUndefinedAndIgnoreExtras)
{
    ClassClosure* fn = functionObject(method(literal));
    // Making the function turns both untyped parameters into optional ones, which is also why its
    // length is 2.
    EXPECT_EQ(method(literal)->optionalCount, 2u);
    std::vector<Atom> seen;
    exec.bodies[method(literal)] = [&](MethodEnv*, Atom* args, int argc) {
        // Copies at least the two declared parameters plus the receiver, so seen has 3 entries
        // when argc is 0.
        seen.assign(args, args + (argc > 2 ? argc : 2) + 1);
        return core->intToAtom(argc);
    };
    // Only the first element is given; the language value-initialises the other five until they
    // are filled below.
    Atom argv[6] = {undefinedAtom};
    EXPECT_EQ(fn->call(0, argv), core->intToAtom(0));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], held->top->toAtom()) << "an undefined receiver becomes the global object";
    EXPECT_EQ(seen[1], undefinedAtom);
    EXPECT_EQ(seen[2], undefinedAtom);
    for (int i = 1; i < 6; ++i)
        argv[i] = core->intToAtom(i);
    argv[0] = undefinedAtom;
    EXPECT_EQ(fn->call(5, argv), core->intToAtom(5)) << "three extra arguments are ignored";
    EXPECT_EQ(fn->get_length(), 2);
}

TEST_F(MethodCallTest, NativeAtomMethodsGetTheReceiverAndBoxedArguments)
{
    MethodEnv* env = envOf("nat");
    EXPECT_TRUE(env->method()->flags & ovmplus::MethodInfo::NEED_REST) << "kind 4 takes any number of arguments";
    Atom argv[] = {instance->toAtom(), istr("5"), core->intToAtom(2), istr("x")};
    // "5" is coerced by the int parameter to 5, 2 passes through the untyped one, and the extra
    // "x" counts 100, giving 107.
    EXPECT_EQ(env->invokeChecked(3, argv), core->intToAtom(5 + 2 + 100))
        << "typed arguments arrive boxed by their types, extra ones as given";
    EXPECT_EQ(lastReceiver, instance);
    EXPECT_TRUE(env->method()->isVerified());
    EXPECT_TRUE(exec.verified.empty()) << "atom natives need no execution engine";

    // Flags by record kind: the record's own flags, plus the kind's marks.
    using MI = ovmplus::MethodInfo;
    struct Case {
        int32_t kind;
        uint32_t added;
    } kinds[] = {{kNativeTyped, 0}, {kNativeTypedExtra, MI::NATIVE_EXTRA}, {kNativeAtoms, MI::NEED_REST},
                 {kNativeAtomsExtra, 0}};
    // Each record kind must give the record's own flags, that kind's added flag, and the native
    // and abstract marks. The method id and extra come from the record's first and fourth fields.
    for (const Case& c : kinds) {
        NativeMethodRecord r{3, c.kind, nullptr, 9, kNativeFlagsCompilerContext};
        NativeMethodInfo* m = NativeMethodInfo::create(gc, r);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->flags, kNativeFlagsCompilerContext | c.added | MI::NATIVE | MI::ABSTRACT) << c.kind;
        EXPECT_EQ(m->extra(), 9);
        EXPECT_EQ(m->methodId, 3);
    }
    NativeMethodRecord record{0, 3, nullptr, 0, 0};
    // A kind value of 3 matches none of the four kinds in the table above, so create returns null.
    EXPECT_EQ(NativeMethodInfo::create(gc, record), nullptr) << "an unknown kind";
}

TEST_F(MethodCallTest, TheToplevelCallsThroughMethodSlotAndAccessorBindings)
{
    Toplevel* top = held->top;
    std::vector<Atom> receivers;
    ClassClosure* fn = functionObject(method(target));
    exec.bodies[method(target)] = [&](MethodEnv*, Atom* args, int) {
        receivers.push_back(args[0]);
        return istr("called");
    };
    exec.bodies[method(valueOf)] = [&](MethodEnv*, Atom*, int) { return core->intToAtom(7); };
    exec.bodies[method(getter)] = [&](MethodEnv*, Atom*, int) { return fn->toAtom(); };
    Binding slot = vA->traits()->findBinding(core->internCString("fnSlot"), core->publicNamespace);
    // Stores the function object in this instance's fnSlot slot.
    instance->setSlotAtom(bindingId(slot), fn->toAtom());

    // defaultValue calls A's valueOf method, whose body returns 7.
    EXPECT_EQ(instance->defaultValue(), core->intToAtom(7)) << "valueOf is a method of the class";
    Atom argv[1] = {undefinedAtom};
    Multiname viaSlot = pub("fnSlot"), viaGetter = pub("fnGetter"), setOnly = pub("setOnly");
    // Calling through the slot and through the getter both reach target, with the instance as its
    // receiver.
    EXPECT_EQ(top->callproperty(instance->toAtom(), &viaSlot, 0, argv, vA), istr("called"));
    EXPECT_EQ(top->callproperty(instance->toAtom(), &viaGetter, 0, argv, vA), istr("called"));
    EXPECT_EQ(receivers, (std::vector<Atom>{instance->toAtom(), instance->toAtom()}))
        << "the base is the receiver of the value called";
    // Calling a property that has only a setter throws 1077.
    EXPECT_EQ(errorOf([&] { top->callproperty(instance->toAtom(), &setOnly, 0, argv, vA); }), 1077);
    Multiname missing = pub("missing");
    EXPECT_EQ(errorOf([&] { top->callproperty(instance->toAtom(), &missing, 0, argv, vA); }), 1006)
        << "an undefined dynamic property is not a function";
}

} // namespace
