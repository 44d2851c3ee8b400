// The toplevel's generic operators and the run-time operations of method
// environments, over a sealed class A (method, accessors, slots), its
// subclass B and plain dynamic objects.
#include <cmath>

#include "ModelSupport.h"

using namespace ovmplus;
using namespace scriptc;

namespace {

// Fixture for every test below. It builds sealed class A with method m, a read-write accessor pair
// "both", a getter-only and a setter-only accessor, an int slot v and a constant c. It builds
// sealed class B, based on A, with one extra method, own. SetUp loads and runs the script, then
// keeps A's and B's vtables, an A instance, a plain dynamic Object, and the method environments of
// A's m and B's own.
class RuntimeOpsTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        // Every class, method and trait below is added to this one block, which load turns into
        // the pool the tests use.
        BlockBuilder b = coreBlock();
        uint32_t a = blocks::addClass(b, "A", b.publicName("Object"), kClassSealed);
        // Adds one method to the block and returns its index. The method has one parameter per
        // element of params: a named element gets that type's public name, and a null element
        // records 0 instead of a type name.
        auto m = [&](std::vector<const char*> params = {}) {
            scriptc::MethodInfo info;
            for (const char* p : params)
                info.paramTypes.push_back(p ? b.publicName(p) : 0);
            return blocks::method(b, false, info);
        };
        // The indices are kept so a test can give a method a body through
        // exec.bodies[method(index)].
        mMethod = m();
        mGetter = m();
        // Both setters take one parameter, so their bodies read the written value at args[1], with
        // the receiver at args[0].
        mSetter = m({nullptr});
        mGetOnly = m();
        mSetOnly = m({nullptr});
        mFree = m();
        // Taken by reference, so the pushes below change A's instance traits inside the block.
        auto& at = b.block().instances[a].traits;
        at.push_back(blocks::trait(b, "m", kTraitMethod, mMethod));
        // The getter and setter share the name "both" and form one property that can be read and
        // written.
        at.push_back(blocks::trait(b, "both", kTraitGetter, mGetter));
        at.push_back(blocks::trait(b, "both", kTraitSetter, mSetter));
        at.push_back(blocks::trait(b, "getOnly", kTraitGetter, mGetOnly));
        at.push_back(blocks::trait(b, "setOnly", kTraitSetter, mSetOnly));
        // The slot is typed int, so values written to v are coerced: "42" reads back as 42 and
        // 9.75 as 9.
        at.push_back(blocks::trait(b, "v", kTraitSlot, b.publicName("int")));
        // The constant has no initial value here; only the type's initialiser may write it, as the
        // initproperty test shows.
        at.push_back(blocks::trait(b, "c", kTraitConst));
        // B names A as its base, so newclass for B needs A's class closure as the base, not
        // Object's.
        uint32_t bc = blocks::addClass(b, "B", b.publicName("A"), kClassSealed);
        mOwn = m();
        b.block().instances[bc].traits.push_back(blocks::trait(b, "own", kTraitMethod, mOwn));
        classA = a;
        classB = bc;
        ScriptInfo s;
        s.init = blocks::method(b);
        // Only A becomes a script definition, which is why finding the name "A" yields the
        // script's global object.
        s.traits.push_back(blocks::trait(b, "A", kTraitClass, a));
        b.addScript(s);
        pool = load(b);
        // A fatal assertion in SetUp skips the test body, so no test runs on a failed load.
        ASSERT_NE(pool, nullptr);
        run(pool);
        // top is read only after run has executed the script.
        top = held->top;
        ASSERT_NE(top, nullptr);
        vA = vtableFor(itraits(pool, classA));
        vB = vtableFor(itraits(pool, classB));
        // The result is not kept; later tests call objectClass again when they need the Object
        // class closure.
        objectClass();
        // This A instance has a null prototype. The instanceof test makes its own A instance that
        // delegates to A's prototype.
        instance = hold(ScriptObject::create(vA, nullptr));
        plain = hold(core->newObject(top->objectVTable(), top->objectPrototype()));
        // env belongs to A's method m. It is also the environment that makeClosure should record
        // when m is read as a value.
        env = vA->methodEnv(bindingId(vA->traits()->findBinding(core->internCString("m"), core->publicNamespace)));
        // envB belongs to B's own method. The super operations run through it and resolve names
        // against A.
        envB = vB->methodEnv(bindingId(vB->traits()->findBinding(core->internCString("own"), core->publicNamespace)));
        // The hook is static, so TearDown clears it; otherwise it would outlive this fixture.
        Toplevel::methodClosureMaker = &makeClosure;
    }
    void TearDown() override
    {
        Toplevel::methodClosureMaker = nullptr;
        ModelTest::TearDown();
    }

    // Turns a block method index into the loaded MethodInfo, which is the key exec.bodies uses.
    ovmplus::MethodInfo* method(uint32_t index) { return pool->getMethodInfo(index); }
    // Uses the binding id of a public name as the slot index that getSlotAtom expects.
    uint32_t slotOf(VTable* v, const char* name)
    {
        return bindingId(v->traits()->findBinding(core->internCString(name), core->publicNamespace));
    }

    // Stands in for the method-closure class: records what it binds.
    static Atom makeClosure(MethodEnv* e, Atom receiver)
    {
        // The recorded values sit in static members because the hook is a plain function pointer
        // and cannot capture the fixture.
        closureEnv = e;
        closureReceiver = receiver;
        // Returns the interned string "closure" so tests can tell a hook-made closure by comparing
        // atoms.
        return makeAtom(e->core()->internCString("closure"), kStringType);
    }
    // These are not reset between tests, so check them only right after an operation that calls
    // the hook.
    static inline MethodEnv* closureEnv = nullptr;
    static inline Atom closureReceiver = 0;

    // Block indices of the methods and classes, filled in by SetUp.
    uint32_t mMethod = 0, mGetter = 0, mSetter = 0, mSetOnly = 0, mFree = 0, mGetOnly = 0, mOwn = 0, classA = 0, classB = 0;
    ObcPool* pool = nullptr;
    Toplevel* top = nullptr;
    VTable* vA = nullptr;
    VTable* vB = nullptr;
    ScriptObject* instance = nullptr;
    ScriptObject* plain = nullptr;
    MethodEnv* env = nullptr;
    MethodEnv* envB = nullptr;
};

TEST_F(RuntimeOpsTest, PropertiesAreReadAndWrittenThroughTheirBindings)
{
    // Holds the value the setter of "both" last received.
    Atom stored = undefinedAtom;
    // Each body gets the environment, the argument array with the receiver at args[0], and the
    // argument count.
    exec.bodies[method(mGetter)] = [&](MethodEnv*, Atom*, int) { return istr("got"); };
    exec.bodies[method(mGetOnly)] = [&](MethodEnv*, Atom*, int) { return istr("only"); };
    exec.bodies[method(mSetter)] = [&](MethodEnv*, Atom* args, int) {
        stored = args[1];
        return undefinedAtom;
    };
    Atom self = instance->toAtom();
    Multiname v = pub("v"), c = pub("c"), both = pub("both"), getOnly = pub("getOnly"), setOnly = pub("setOnly"),
              m = pub("m"), missing = pub("missing");

    // The string "42" is written through the int slot and stored as the int 42.
    top->setproperty(self, &v, istr("42"), vA);
    EXPECT_EQ(top->getproperty(self, &v, vA), core->intToAtom(42)) << "the value is coerced to the slot's int";
    // Writing "both" runs its setter, which receives "x" as args[1].
    top->setproperty(self, &both, istr("x"), vA);
    EXPECT_EQ(stored, istr("x"));
    EXPECT_EQ(top->getproperty(self, &both, vA), istr("got"));
    EXPECT_EQ(top->getproperty(self, &getOnly, vA), istr("only"));
    // Reading the method m goes through makeClosure, with A's instance as the receiver and m's
    // environment.
    EXPECT_EQ(top->getproperty(self, &m, vA), istr("closure"));
    EXPECT_EQ(closureReceiver, self) << "a method reads as a closure bound to the receiver";
    EXPECT_EQ(closureEnv, env);

    // Each case runs op under errorOf and expects that error id; errorOf gives 0 when nothing is
    // thrown.
    struct Case {
        const char* what;
        std::function<void()> op;
        int id;
    } cases[] = {
        {"write to a constant", [&] { top->setproperty(self, &c, core->intToAtom(1), vA); }, 1074},
        {"write to a getter-only accessor", [&] { top->setproperty(self, &getOnly, trueAtom, vA); }, 1074},
        {"read of a setter-only accessor", [&] { top->getproperty(self, &setOnly, vA); }, 1077},
        {"assignment to a method", [&] { top->setproperty(self, &m, trueAtom, vA); }, 1037},
        {"new property on a sealed object", [&] { top->setproperty(self, &missing, trueAtom, vA); }, 1056},
        {"missing property of a sealed object", [&] { top->getproperty(self, &missing, vA); }, 1069},
        {"read through null", [&] { top->getproperty(nullObjectAtom, &missing, nullptr); }, 1009},
        {"read through undefined", [&] { top->getproperty(undefinedAtom, &missing, nullptr); }, 1010},
        // This environment has no TypeError class: the type view of null
        // raises VerifyError 1107 instead.
        {"write through null", [&] { top->setproperty(nullObjectAtom, &missing, trueAtom, nullptr); }, 1107},
        {"write on a primitive", [&] { top->setproperty(core->intToAtom(3), &missing, trueAtom, nullptr); }, 1056},
        {"construct a method", [&] {
             // argv[0] is the receiver slot and the argument count is 0.
             Atom argv[1] = {self};
             top->constructprop(&m, 0, argv, vA);
         }, 1064},
        {"construct a slot value that is no class", [&] {
             Atom argv[1] = {self};
             top->constructprop(&v, 0, argv, vA);
         }, 1115},
    };
    // The description printed on failure tells which case went wrong.
    for (const Case& k : cases)
        EXPECT_EQ(errorOf(k.op), k.id) << k.what;
}

TEST_F(RuntimeOpsTest, DynamicPropertiesAndPrimitivesGoThroughTheirObjectsAndPrototypes)
{
    Multiname x = pub("x"), shout = pub("shout"), missing = pub("missing");
    Atom o = plain->toAtom();
    // plain is dynamic, so x is created as a new property on the object itself.
    top->setproperty(o, &x, core->intToAtom(5), top->objectVTable());
    EXPECT_EQ(top->getproperty(o, &x, top->objectVTable()), core->intToAtom(5));
    EXPECT_TRUE(top->hasproperty(o, &x, top->objectVTable()));
    // A name that does not exist yet can still be set on a dynamic object.
    EXPECT_TRUE(top->canSetProperty(o, &missing, top->objectVTable()));
    // deleteproperty returns true for a dynamic property, and hasproperty then reports it gone.
    EXPECT_TRUE(top->deleteproperty(o, &x, top->objectVTable()));
    EXPECT_FALSE(top->hasproperty(o, &x, top->objectVTable()));

    // Fixed properties: always there, settable by kind, never deleted.
    Multiname v = pub("v"), c = pub("c"), m = pub("m"), getOnly = pub("getOnly");
    Atom self = instance->toAtom();
    // hasproperty finds fixed bindings such as the method m without any dynamic property.
    EXPECT_TRUE(top->hasproperty(self, &m, vA));
    EXPECT_FALSE(top->hasproperty(self, &missing, vA));
    EXPECT_TRUE(top->canSetProperty(self, &v, vA));
    EXPECT_FALSE(top->canSetProperty(self, &c, vA));
    EXPECT_FALSE(top->canSetProperty(self, &m, vA));
    EXPECT_FALSE(top->canSetProperty(self, &getOnly, vA));
    EXPECT_FALSE(top->canSetProperty(self, &missing, vA)) << "A is sealed";
    // Fixed slots cannot be deleted, so deleteproperty returns false for v.
    EXPECT_FALSE(top->deleteproperty(self, &v, vA));

    // A string primitive reads its class prototype's properties.
    ClassClosure* strings = classObject(held->pools[0], 5);
    // Gives the closure a prototype to hold the "shout" property.
    strings->createEmptyPrototype();
    strings->prototype()->setStringProperty(core->internCString("shout"), istr("loud"));
    top->stringClass = strings;
    // No vtable is passed; the primitive "abc" reads "shout" from the String prototype.
    EXPECT_EQ(top->getproperty(istr("abc"), &shout, nullptr), istr("loud"));
    EXPECT_TRUE(top->hasproperty(istr("abc"), &shout, nullptr));
    EXPECT_EQ(errorOf([&] { top->getproperty(istr("abc"), &missing, nullptr); }), 1069);
    // Repeats the failing read to inspect the thrown message, which must mention "String".
    TRY(core) { top->getproperty(istr("abc"), &missing, nullptr); }
    CATCH(Exception * e) { EXPECT_NE(utf8(core->string(e->atom)).find("String"), std::string::npos); }
    END_CATCH
}

TEST_F(RuntimeOpsTest, InstanceofFollowsThePrototypeChain)
{
    // Its prototype is the one that plain delegates to, so plain is an instance of Object.
    ClassClosure* objects = objectClass();
    ClassClosure* as = classObject(pool, classA);
    as->createEmptyPrototype();
    // Unlike the fixture's instance, this object delegates to A's prototype, which is what makes
    // it an instance of A.
    ScriptObject* a = hold(ScriptObject::create(vA, as->prototype()));
    struct Case {
        Atom value;
        ClassClosure* ctor;
        Atom expected;
    } cases[] = {
        {plain->toAtom(), objects, trueAtom},
        {plain->toAtom(), as, falseAtom},
        {a->toAtom(), as, trueAtom},
        {a->toAtom(), objects, trueAtom},
        {nullObjectAtom, objects, falseAtom},
    };
    for (const Case& k : cases)
        EXPECT_EQ(top->instanceof(k.value, k.ctor->toAtom()), k.expected);
    // undefined on the left throws, while null on the left only gives false.
    EXPECT_EQ(errorOf([&] { top->instanceof(undefinedAtom, objects->toAtom()); }), 1010);
    // The right side must be a class; an int and a plain object both fail with the same id.
    EXPECT_EQ(errorOf([&] { top->instanceof(plain->toAtom(), core->intToAtom(3)); }), 1040);
    EXPECT_EQ(errorOf([&] { top->instanceof(plain->toAtom(), plain->toAtom()); }), 1040);
}

TEST_F(RuntimeOpsTest, PlusAddsNumbersAndConcatenatesStrings)
{
    struct Case {
        Atom lhs, rhs;
        const char* expected;  // the result's string
        bool isString;
    } cases[] = {
        {core->intToAtom(1), core->intToAtom(2), "3", false},
        {istr("1"), core->intToAtom(2), "12", true},
        {core->intToAtom(2), istr("1"), "21", true},
        {core->doubleToAtom(1.5), trueAtom, "2.5", false},
        {nullObjectAtom, core->intToAtom(1), "1", false},
        {undefinedAtom, core->intToAtom(1), "NaN", false},
        {istr("a"), nullObjectAtom, "anull", true},
        {core->intToAtom(kAtomMaxInt), core->intToAtom(kAtomMaxInt), "536870910", false},
    };
    for (const Case& k : cases) {
        Atom r = top->add2(k.lhs, k.rhs);
        EXPECT_EQ(isStringAtom(r), k.isString) << k.expected;
        EXPECT_EQ(utf8(core->string(r)), k.expected);
    }
}

TEST_F(RuntimeOpsTest, ChecksAndTypeOperators)
{
    const CoreTypes& types = CoreTypes::of(core);
    // Without a TypeError class in the environment the null checks raise
    // VerifyError 1107.
    EXPECT_EQ(errorOf([&] { env->nullcheck(nullObjectAtom); }), 1107);
    EXPECT_EQ(errorOf([&] { env->nullcheck(undefinedAtom); }), 1107);
    // Zero is not treated as null: nullcheck passes and errorOf gives 0.
    EXPECT_EQ(errorOf([&] { env->nullcheck(zeroIntAtom); }), 0);
    EXPECT_EQ(errorOf([&] { env->npe(); }), 1009);

    ClassClosure* as = classObject(pool, classA);
    // A class closure yields its instance traits, the same traits as A's vtable.
    EXPECT_EQ(env->toClassITraits(as->toAtom()), vA->traits());
    EXPECT_EQ(errorOf([&] { env->toClassITraits(plain->toAtom()); }), 1041);
    EXPECT_EQ(errorOf([&] { env->toClassITraits(nullObjectAtom); }), 1107);

    Atom self = instance->toAtom();
    // astype gives back the value when it has the type or a base type, and null otherwise.
    EXPECT_EQ(env->astype(self, vA->traits()), self);
    EXPECT_EQ(env->astype(self, types.object), self);
    EXPECT_EQ(env->astype(plain->toAtom(), vA->traits()), nullObjectAtom);
    // The double 3.0 has an integral value, so it passes as int; 3.5 does not, and -1 is not a
    // uint.
    EXPECT_NE(env->astype(core->doubleToAtom(3.0), types.intType), nullObjectAtom) << "3.0 is an int";
    EXPECT_EQ(env->astype(core->doubleToAtom(3.5), types.intType), nullObjectAtom);
    EXPECT_EQ(env->astype(core->intToAtom(-1), types.uintType), nullObjectAtom);
    EXPECT_EQ(env->astype(istr("s"), types.string), istr("s"));
    // undefined does not pass even as Object and comes back as null.
    EXPECT_EQ(env->astype(undefinedAtom, types.object), nullObjectAtom);

    // coerceAtom2SO maps undefined to nullptr, but a non-A object or a primitive throws.
    EXPECT_EQ(env->coerceAtom2SO(undefinedAtom, vA->traits()), nullptr);
    EXPECT_EQ(env->coerceAtom2SO(self, vA->traits()), instance);
    ScriptObject* bInstance = hold(ScriptObject::create(vB, nullptr));
    // B's instance is accepted because B's base is A.
    EXPECT_EQ(env->coerceAtom2SO(bInstance->toAtom(), vA->traits()), bInstance) << "a subtype passes";
    EXPECT_EQ(errorOf([&] { env->coerceAtom2SO(plain->toAtom(), vA->traits()); }), 1034);
    EXPECT_EQ(errorOf([&] { env->coerceAtom2SO(core->intToAtom(5), vA->traits()); }), 1034);

    // internRtns accepts a namespace atom and rejects a string.
    EXPECT_EQ(env->internRtns(core->publicNamespace->atom()), core->publicNamespace);
    EXPECT_EQ(errorOf([&] { env->internRtns(istr("ns")); }), 1080);
}

TEST_F(RuntimeOpsTest, InAndLateIndexAccess)
{
    Atom self = instance->toAtom();
    // in finds the public method m from the type alone.
    EXPECT_EQ(env->in(istr("m"), self), trueAtom) << "a public method of the type, with no dynamic property";
    EXPECT_EQ(env->in(istr("nothing"), self), falseAtom);
    plain->setStringProperty(core->internCString("7"), trueAtom);
    // The int 7 is turned into the name "7" before the lookup.
    EXPECT_EQ(env->in(core->intToAtom(7), plain->toAtom()), trueAtom) << "the name is converted to a string";
    // The property is put on the Object prototype, so plain only reaches it through its delegate.
    objectClass()->prototype()->setStringProperty(core->internCString("inherited"), trueAtom);
    EXPECT_EQ(env->in(istr("inherited"), plain->toAtom()), trueAtom) << "delegates are asked";

    Atom o = plain->toAtom();
    // Non-negative indices and the signed and unsigned forms use the same keys, so
    // getpropertylate_u(o, 3) reads what setpropertylate_i wrote.
    env->setpropertylate_i(o, 3, istr("three"));
    // A negative int index is stored under its decimal string, "-2".
    env->setpropertylate_i(o, -2, istr("minus two"));
    // The largest uint is stored under "4294967295".
    env->setpropertylate_u(o, 0xFFFFFFFFu, istr("max"));
    EXPECT_EQ(env->getpropertylate_u(o, 3), istr("three"));
    EXPECT_EQ(plain->getStringProperty(core->internCString("-2")), istr("minus two")) << "negative ints by string";
    EXPECT_EQ(env->getpropertylate_i(o, -2), istr("minus two"));
    EXPECT_EQ(plain->getStringProperty(core->internCString("4294967295")), istr("max"));
    // Writing an index on a string primitive fails, and so does reading a missing index of an int.
    EXPECT_EQ(errorOf([&] { env->setpropertylate_i(istr("s"), 0, trueAtom); }), 1056);
    EXPECT_EQ(errorOf([&] { env->getpropertylate_i(core->intToAtom(1), 0); }), 1069);
    // An index read through null fails.
    EXPECT_EQ(errorOf([&] { env->getpropertylate_u(nullObjectAtom, 0); }), 1009);
}

TEST_F(RuntimeOpsTest, InitpropertyWritesConstantsOnlyFromTheTypesInitialiser)
{
    Atom self = instance->toAtom();
    Multiname c = pub("c"), v = pub("v"), x = pub("x");
    // m's environment is not A's initialiser, so initializing the constant c through it fails.
    EXPECT_EQ(errorOf([&] { env->initproperty(self, &c, istr("k"), vA); }), 1074);
    // An environment for A's instance initialiser on A's vtable is the one that may write c.
    MethodEnv* init = MethodEnv::create(vA->traits()->init(), vA);
    init->initproperty(self, &c, istr("k"), vA);
    EXPECT_EQ(instance->getSlotAtom(slotOf(vA, "c")), istr("k"));
    env->initproperty(self, &v, core->doubleToAtom(9.75), vA);
    // initproperty coerces through the int slot as well: 9.75 is stored as 9.
    EXPECT_EQ(instance->getSlotAtom(slotOf(vA, "v")), core->intToAtom(9));
    env->initproperty(plain->toAtom(), &x, trueAtom, top->objectVTable());
    EXPECT_EQ(plain->getStringProperty(core->internCString("x")), trueAtom);
    // initproperty on the primitive 0 fails with the same id as a new property on a sealed object.
    EXPECT_EQ(errorOf([&] { env->initproperty(zeroIntAtom, &x, trueAtom, nullptr); }), 1056);
}

TEST_F(RuntimeOpsTest, SuperAccessUsesTheBaseTypesBindings)
{
    ScriptObject* bInstance = hold(ScriptObject::create(vB, nullptr));
    Atom self = bInstance->toAtom();
    Atom stored = undefinedAtom;
    // m's body returns args[0], so the call result shows which receiver the base method got.
    exec.bodies[method(mMethod)] = [&](MethodEnv*, Atom* args, int) { return args[0]; };
    exec.bodies[method(mGetter)] = [&](MethodEnv*, Atom*, int) { return istr("got"); };
    exec.bodies[method(mSetter)] = [&](MethodEnv*, Atom* args, int) {
        stored = args[1];
        return undefinedAtom;
    };
    Multiname m = pub("m"), v = pub("v"), c = pub("c"), both = pub("both"), setOnly = pub("setOnly"),
              getOnly = pub("getOnly"), own = pub("own");
    Atom argv[1] = {self};
    EXPECT_EQ(envB->callsuper(&m, 0, argv), self) << "the base method runs with the receiver";
    EXPECT_EQ(envB->getsuper(self, &m), istr("closure"));
    // The closure from getsuper is bound to A's environment for m, not to envB.
    EXPECT_EQ(closureEnv, vA->methodEnv(bindingId(vA->traits()->findBinding(core->internCString("m"),
                                                                             core->publicNamespace))));
    // The super write goes through A's int slot: "12" becomes 12.
    envB->setsuper(self, &v, istr("12"));
    EXPECT_EQ(envB->getsuper(self, &v), core->intToAtom(12));
    envB->setsuper(self, &both, trueAtom);
    EXPECT_EQ(stored, trueAtom);
    EXPECT_EQ(envB->getsuper(self, &both), istr("got"));

    struct Case {
        const char* what;
        std::function<void()> op;
        int id;
    } cases[] = {
        {"super read of a setter-only accessor", [&] { envB->getsuper(self, &setOnly); }, 1077},
        {"super read of a name only B has", [&] { envB->getsuper(self, &own); }, 1069},
        {"super write to a method", [&] { envB->setsuper(self, &m, trueAtom); }, 1037},
        {"super write to a constant", [&] { envB->setsuper(self, &c, trueAtom); }, 1074},
        {"super write to a getter-only accessor", [&] { envB->setsuper(self, &getOnly, trueAtom); }, 1074},
        {"super write to a missing name", [&] { envB->setsuper(self, &own, trueAtom); }, 1056},
        {"super call of a missing method", [&] { envB->callsuper(&own, 0, argv); }, 1070},
        {"super call of a setter-only accessor", [&] { envB->callsuper(&setOnly, 0, argv); }, 1077},
        {"super read on null (no TypeError class here)", [&] { envB->getsuper(nullObjectAtom, &m); }, 1107},
    };
    for (const Case& k : cases)
        EXPECT_EQ(errorOf(k.op), k.id) << k.what;
}

TEST_F(RuntimeOpsTest, DeleteRemovesOnlyDynamicProperties)
{
    Multiname x = pub("x"), v = pub("v"), m = pub("m");
    plain->setStringProperty(core->internCString("x"), trueAtom);
    // delproperty gives trueAtom for a dynamic property and removes it.
    EXPECT_EQ(env->delproperty(plain->toAtom(), &x), trueAtom);
    EXPECT_FALSE(plain->hasStringProperty(core->internCString("x")));
    // A fixed slot and a method both refuse deletion with the same id.
    EXPECT_EQ(errorOf([&] { env->delproperty(instance->toAtom(), &v); }), 1120);
    EXPECT_EQ(errorOf([&] { env->delproperty(instance->toAtom(), &m); }), 1120);
    EXPECT_EQ(errorOf([&] { env->delproperty(nullObjectAtom, &x); }), 1107) << "no TypeError class here";
}

TEST_F(RuntimeOpsTest, FindpropertySearchesScopesThenDefinitionsThenTheGlobal)
{
    // plain serves as scopes[0], the global that a non-strict search falls back to.
    Atom global = plain->toAtom();
    ScriptObject* withObject = hold(core->newObject(top->objectVTable(), top->objectPrototype()));
    withObject->setStringProperty(core->internCString("w"), trueAtom);
    // Three scopes: the global, the A instance, and withObject, which alone holds w.
    Atom scopes[] = {global, instance->toAtom(), withObject->toAtom()};
    Multiname m = pub("m"), w = pub("w"), nowhere = pub("nowhere"), a = pub("A");
    EXPECT_EQ(env->findproperty(nullptr, scopes, 3, 2, &w, false), withObject->toAtom()) << "with-scope property";
    // m is found as a fixed binding of A's instance.
    EXPECT_EQ(env->findproperty(nullptr, scopes, 3, 2, &m, false), instance->toAtom()) << "bound in a local scope";
    // Without withObject among the scopes, w is found nowhere, and the global is returned.
    EXPECT_EQ(env->findproperty(nullptr, scopes, 2, -1, &w, false), global) << "not found: the global object";
    // The strict form throws for a name no scope or definition has.
    EXPECT_EQ(errorOf([&] { env->findproperty(nullptr, scopes, 2, -1, &nowhere, true); }), 1065);
    // Once the global holds "nowhere", the strict search finds it there.
    plain->setStringProperty(core->internCString("nowhere"), trueAtom);
    EXPECT_EQ(env->findproperty(nullptr, scopes, 2, -1, &nowhere, true), global) << "the global has it";
    Multiname attr = pub("m");
    attr.setFlags(attr.flags() | Multiname::ATTR);
    // With the attribute flag set, m is not found: the non-strict search returns undefined, not
    // the global.
    EXPECT_EQ(env->findproperty(nullptr, scopes, 3, -1, &attr, false), undefinedAtom);
    EXPECT_EQ(errorOf([&] { env->findproperty(nullptr, scopes, 3, -1, &attr, true); }), 1065);
    Atom def = undefinedAtom;
    // Only the global scope is searched, yet "A" resolves through the script's definitions without
    // throwing.
    EXPECT_EQ(errorOf([&] { def = env->findproperty(nullptr, scopes, 1, -1, &a, true); }), 0);
    EXPECT_EQ(def, top->toAtom()) << "a defined class name finds its script's global object";
    EXPECT_EQ(env->finddefNs(core->publicNamespace, core->internCString("A")), top);
    EXPECT_EQ(errorOf([&] { env->finddefNs(core->publicNamespace, core->internCString("nowhere")); }), 1065);

    // The outer chain: its innermost entries first, the outermost is the global.
    ScopeTypeChain* types = ScopeTypeChain::create(gc, nullptr, 2);
    types->add(plain->traits(), false);
    types->add(vA->traits(), false);
    ScopeChain* outer = ScopeChain::create(gc, types, nullptr, core->publicNamespace);
    // Index 0 holds the global and index 1 the A instance.
    outer->setValue(0, global);
    outer->setValue(1, instance->toAtom());
    // m is found on the A instance at index 1, and w, found nowhere, falls back to the global at
    // index 0.
    EXPECT_EQ(env->findproperty(outer, scopes, 0, -1, &m, false), instance->toAtom());
    EXPECT_EQ(env->findproperty(outer, scopes, 0, -1, &w, false), global);
}

TEST_F(RuntimeOpsTest, EnumerationContinuesThroughPrototypesAndEndsWithNull)
{
    ScriptObject* proto = hold(core->newObject(top->objectVTable(), nullptr));
    proto->setStringProperty(core->internCString("p"), core->intToAtom(1));
    // empty has no own properties, so everything enumerated comes from proto.
    ScriptObject* empty = hold(core->newObject(top->objectVTable(), proto));
    Atom o = empty->toAtom();
    int i = 0;
    std::vector<std::string> names;
    // hasnext2 changes o and i in place, moving from empty on to its delegate when one object runs
    // out.
    while (env->hasnext2(o, i)) {
        names.push_back(utf8(core->string(env->nextname(o, i))));
        EXPECT_EQ(env->nextvalue(o, i), core->intToAtom(1));
    }
    EXPECT_EQ(names, std::vector<std::string>{"p"});
    // After the last property, o becomes null and i becomes 0.
    EXPECT_EQ(o, nullObjectAtom);
    EXPECT_EQ(i, 0);
    Atom none = nullObjectAtom;
    int j = 5;
    // A null object or a negative index ends enumeration at once.
    EXPECT_FALSE(env->hasnext2(none, j));
    j = -1;
    EXPECT_FALSE(env->hasnext2(o, j));
    // Index 0 gives a null name and an undefined value.
    EXPECT_EQ(env->nextname(o, 0), nullStringAtom);
    EXPECT_EQ(env->nextvalue(o, 0), undefinedAtom);
    // hasnext looks only at the object given: 0 for empty, nonzero for proto.
    EXPECT_EQ(env->hasnext(empty->toAtom(), 0), 0);
    EXPECT_NE(env->hasnext(proto->toAtom(), 0), 0);
    // A namespace atom enumerates "uri" as its name at index 1.
    EXPECT_EQ(utf8(core->string(env->nextname(core->publicNamespace->atom(), 1))), "uri");
}

TEST_F(RuntimeOpsTest, ObjectLiteralsTakeTheirPairsFromTheStack)
{
    // stack[0] is not read. With two pairs ending at stack[4], the pairs come from stack[1..4]:
    // "a" with 1, and 2 with "two".
    Atom stack[] = {undefinedAtom, istr("a"), core->intToAtom(1), core->intToAtom(2), istr("two")};
    Atom o = env->op_newobject(&stack[4], 2);
    ASSERT_TRUE(isObjectAtom(o));
    ScriptObject* obj = atomObject(o);
    EXPECT_EQ(obj->getStringProperty(core->internCString("a")), core->intToAtom(1));
    EXPECT_EQ(obj->getStringProperty(core->internCString("2")), istr("two")) << "names become strings";
    // The literal's object delegates to the Object prototype.
    EXPECT_EQ(obj->getDelegate(), top->objectPrototype());
}

TEST_F(RuntimeOpsTest, NewclassMakesTheClassObjectAndRunsItsInitialiser)
{
    ovmplus::MethodInfo* cinit = pool->getClass(classA);
    Atom initReceiver = undefinedAtom;
    // The class initialiser's args[0] shows what it was called on.
    exec.bodies[cinit] = [&](MethodEnv*, Atom* args, int) {
        initReceiver = args[0];
        return undefinedAtom;
    };
    ClassClosure* objects = objectClass();
    // The base is Object's class closure, which matches A's base.
    ClassClosure* cls = env->newclass(cinit, objects, nullptr, nullptr);
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(initReceiver, cls->toAtom()) << "the initialiser runs on the class object";
    EXPECT_EQ(cls->ivtable()->traits(), vA->traits());
    ScriptObject* proto = cls->prototype();
    ASSERT_NE(proto, nullptr);
    EXPECT_EQ(proto->getDelegate(), objects->prototype());
    // The prototype's constructor property points back to the class and is not enumerable.
    EXPECT_EQ(proto->getStringProperty(core->kconstructor), cls->toAtom());
    EXPECT_FALSE(proto->getStringPropertyIsEnumerable(core->kconstructor));
    Atom argv[1] = {undefinedAtom};
    // The constructed value is an instance of both A's closure and Object's.
    Atom made = cls->construct(0, argv);
    EXPECT_EQ(top->instanceof(made, cls->toAtom()), trueAtom);
    EXPECT_EQ(top->instanceof(made, objects->toAtom()), trueAtom);

    ovmplus::MethodInfo* cinitB = pool->getClass(classB);
    // Passing Object as B's base fails, and so does passing no base.
    EXPECT_EQ(errorOf([&] { env->newclass(cinitB, objects, nullptr, nullptr); }), 1108) << "B's base is A";
    EXPECT_EQ(errorOf([&] { env->newclass(cinitB, nullptr, nullptr, nullptr); }), 1009) << "B needs a base";
    // With A's closure as base, B's prototype delegates to A's prototype.
    ClassClosure* bs = env->newclass(cinitB, cls, nullptr, nullptr);
    EXPECT_EQ(bs->prototype()->getDelegate(), proto) << "B's prototype continues with A's";
}

TEST_F(RuntimeOpsTest, NewfunctionAndNewcatchMakeTheirObjects)
{
    objectClass();
    int calls = 0;
    exec.bodies[method(mFree)] = [&](MethodEnv*, Atom*, int) {
        ++calls;
        return istr("ran");
    };
    ClassClosure* f = env->newfunction(method(mFree), nullptr, nullptr);
    ASSERT_NE(f, nullptr);
    Atom argv[1] = {undefinedAtom};
    // Calling the function runs mFree's body exactly once.
    EXPECT_EQ(top->op_call(f->toAtom(), 0, argv), istr("ran"));
    EXPECT_EQ(calls, 1);
    // The function's call environment gives the function itself as its global object.
    EXPECT_EQ(f->callEnv()->globalObject(), f) << "the environment records its function object";
    EXPECT_EQ(f->prototype()->getStringProperty(core->kconstructor), f->toAtom());
    EXPECT_FALSE(f->prototype()->getStringPropertyIsEnumerable(core->kconstructor));
    // Each newfunction call returns a new function object.
    EXPECT_NE(env->newfunction(method(mFree), nullptr, nullptr), f) << "each evaluation makes a new function";

    // With null traits, newcatch makes a dynamic object that delegates to the Object prototype.
    ScriptObject* plainScope = env->newcatch(nullptr);
    EXPECT_EQ(plainScope->getDelegate(), top->objectPrototype());
    EXPECT_TRUE(plainScope->isDynamic());
    // With traits given, the catch scope uses those traits.
    ScriptObject* typed = env->newcatch(vA->traits());
    EXPECT_EQ(typed->traits(), vA->traits());
}

TEST_F(RuntimeOpsTest, RuntimeNamesGoToIndexFormsOrBecomeStrings)
{
    Atom o = plain->toAtom();
    Multiname rt;
    // Rebuilds rt on every call, so each helper gets a fresh public multiname marked as a runtime
    // name.
    auto name = [&] {
        rt = Multiname(core->publicNamespace, nullptr);
        rt.setFlags(Multiname::RTNAME);
        return &rt;
    };
    VTable* ov = top->objectVTable();
    struct Case {
        Atom key;
        const char* stored;  // the table name the value lands under
    } cases[] = {
        {core->intToAtom(2), "2"},
        {core->doubleToAtom(3.0), "3"},
        {core->doubleToAtom(-4.0), "-4"},
        {core->doubleToAtom(4294967295.0), "4294967295"},
        {core->doubleToAtom(3.5), "3.5"},
        {istr("k"), "k"},
        {trueAtom, "true"},
    };
    // Each case writes a different int, so a value left over from an earlier case cannot match.
    int n = 0;
    for (const Case& k : cases) {
        Atom v = core->intToAtom(++n);
        env->setpropertyHelper(o, name(), v, ov, k.key);
        EXPECT_EQ(plain->getStringProperty(core->internCString(k.stored)), v) << k.stored;
        EXPECT_EQ(env->getpropertyHelper(o, name(), ov, k.key), v) << k.stored;
        // Each key is deleted again, so the next case starts from an object without it.
        EXPECT_EQ(env->delpropertyHelper(o, name(), k.key), trueAtom) << k.stored;
        EXPECT_FALSE(plain->hasStringProperty(core->internCString(k.stored))) << k.stored;
    }
    env->initpropertyHelper(o, name(), trueAtom, ov, istr("fresh"));
    EXPECT_EQ(plain->getStringProperty(core->internCString("fresh")), trueAtom);
    // With the runtime name "c", the write still reaches A's constant and fails.
    EXPECT_EQ(errorOf([&] { env->setpropertyHelper(instance->toAtom(), name(), trueAtom, vA, istr("c")); }), 1074)
        << "a runtime name still finds the fixed binding";
    // getdescendants on an int fails, and so does checkfilter on a plain object.
    EXPECT_EQ(errorOf([&] { env->getdescendants(core->intToAtom(1), name()); }), 1016);
    EXPECT_EQ(errorOf([&] { env->checkfilter(o); }), 1123);
}

} // namespace
