/*
 * Tests the object model: class objects constructing and coercing, functions called as
 * constructors, the natives of class and function objects, formatting of unnamed class objects,
 * the dynamic-property operations on objects, and the toplevel's coercion and call operators.
 * SetUp builds a core block with class B, eight spare methods and a script, then loads and runs
 * it. Afterwards it binds B's initialiser to a fake body in exec.bodies, which is keyed by the
 * loaded MethodInfo. Test functions draw their methods from the spare pool, one per call. Failures
 * are checked by the error id that errorOf returns.
 */
#include <string>

#include "ModelSupport.h"
#include "ovmplus/AtomHashtable.h"

using namespace ovmplus;
using namespace scriptc;

namespace {

class ObjectModelTest : public ModelTest {
protected:
    // Everything up to load edits the block, because load reads it. The fake body is bound only
    // after run, because the MethodInfo key exists only in the loaded pool.
    void SetUp() override
    {
        ModelTest::SetUp();
        BlockBuilder b = coreBlock();
        classB = blocks::addClass(b, "B", b.publicName("Object"));
        // B's instance initialiser takes one untyped argument.
        uint32_t iinit = b.block().instances[classB].iinit;
        b.block().methods[iinit].paramTypes = {0};
        for (auto& body : b.block().bodies)
            if (body.method == iinit)
                body.localCount = 2;
        classSealed = blocks::addClass(b, "Sealed", b.publicName("Object"), kClassSealed);
        // Eight methods are reserved before loading, so function() can later take them from the
        // pool without adding to it.
        for (uint32_t& m : fns)
            m = blocks::method(b);
        ScriptInfo s;
        s.init = blocks::method(b);
        b.addScript(s);
        ObcPool* p = load(b);
        ASSERT_NE(p, nullptr);
        run(p);
        ASSERT_NE(held->top, nullptr);
        objectClass();
        iinitB = p->getMethodInfo(iinit);
        // args[0] is the receiver, which is the new instance when constructing, and args[1] is the
        // first argument. So construct(B, {5}) leaves x equal to 5.
        exec.bodies[iinitB] = [this](MethodEnv*, Atom* args, int) {
            atomObject(args[0])->setStringProperty(core->internCString("x"), args[1]);
            return undefinedAtom;
        };
    }

    // A function object whose body is `body`; each call takes a fresh method.
    ClassClosure* function(FakeExecutor::Body body)
    {
        // nextFn advances on each call, so two functions in one test never share a method and
        // never overwrite each other's body.
        ovmplus::MethodInfo* m = held->pools[0]->getMethodInfo(fns[nextFn++]);
        exec.bodies[m] = std::move(body);
        return functionObject(m);
    }
    ScriptObject* plainObject()
    {
        return hold(core->newObject(held->top->objectVTable(), held->top->objectPrototype()));
    }
    Atom construct(ScriptObject* c, std::vector<Atom> args)
    {
        // Slot 0 holds the receiver and argc counts only the real arguments. For example,
        // construct(B, {5}) passes argc 1 with {undefined, 5}.
        args.insert(args.begin(), undefinedAtom);
        return c->construct(int(args.size()) - 1, args.data());
    }
    Atom call(ScriptObject* c, Atom receiver, std::vector<Atom> args)
    {
        // Same layout as construct, with the given receiver in slot 0.
        args.insert(args.begin(), receiver);
        return c->call(int(args.size()) - 1, args.data());
    }

    uint32_t classB = 0, classSealed = 0;
    uint32_t fns[8] = {};
    uint32_t nextFn = 0;
    ovmplus::MethodInfo* iinitB = nullptr;
};

TEST_F(ObjectModelTest, ClassObjectsConstructInstancesAndConvertWhenCalled)
{
    ClassClosure* B = classObject(held->pools[0], classB);
    Atom a = construct(B, {core->intToAtom(5)});
    ASSERT_TRUE(isObjectAtom(a));
    ScriptObject* o = atomObject(a);
    EXPECT_EQ(o->traits(), itraits(held->pools[0], classB));
    EXPECT_EQ(o->getStringProperty(core->internCString("x")), core->intToAtom(5)) << "the initialiser ran";
    EXPECT_EQ(B->prototype(), held->top->objectPrototype()) << "a class without prototype takes Object's";
    EXPECT_EQ(o->getDelegate(), held->top->objectPrototype());

    // Calling a class coerces its argument, so two arguments fail with error 1112.
    EXPECT_EQ(errorOf([&] { call(B, undefinedAtom, {a, a}); }), 1112) << "class coercion takes one argument";
    EXPECT_EQ(call(B, undefinedAtom, {a}), a);
    EXPECT_EQ(call(B, undefinedAtom, {nullObjectAtom}), nullObjectAtom);
    // An int is not an instance of B, so the coercion fails with 1034. A B instance and null pass
    // through unchanged.
    EXPECT_EQ(errorOf([&] { call(B, undefinedAtom, {core->intToAtom(5)}); }), 1034);
    EXPECT_EQ(errorOf([&] { construct(B, {}); }), 1063) << "the initialiser's argument count is checked";

    EXPECT_EQ(utf8(B->format(core)), "B$");
    EXPECT_EQ(B->get_length(), 1) << "a class reports its initialiser's parameter count";
}

TEST_F(ObjectModelTest, FunctionsUsedAsConstructorsGiveTheirObjectResultOrTheNewInstance)
{
    ScriptObject* made = plainObject();
    // The string is not an object, so construct discards it and returns the fresh instance.
    ClassClosure* givesString = function([&](MethodEnv*, Atom*, int) { return istr("text"); });
    ClassClosure* givesObject = function([&](MethodEnv*, Atom*, int) { return made->toAtom(); });
    std::vector<Atom> receivers;
    ClassClosure* records = function([&](MethodEnv*, Atom* args, int) {
        receivers.push_back(args[0]);
        return undefinedAtom;
    });

    Atom fromString = construct(givesString, {});
    ASSERT_TRUE(isObjectAtom(fromString)) << "a string result gives the new object";
    EXPECT_EQ(atomObject(fromString)->getDelegate(), held->top->objectPrototype());
    EXPECT_EQ(construct(givesObject, {}), made->toAtom());

    Atom instance = construct(records, {});
    ASSERT_EQ(receivers.size(), 1u);
    EXPECT_EQ(receivers[0], instance) << "the new instance is the receiver";
    call(records, nullObjectAtom, {});
    // The records body pushes args[0], so receivers[1] shows the null receiver replaced by the
    // global object.
    EXPECT_EQ(receivers[1], held->top->toAtom()) << "a null receiver becomes the global object";
    call(records, made->toAtom(), {});
    EXPECT_EQ(receivers[2], made->toAtom());
}

TEST_F(ObjectModelTest, NativesOfClassAndFunction)
{
    std::vector<Atom> seen;
    ClassClosure* f = function([&](MethodEnv*, Atom* args, int argc) {
        // The body records the receiver plus argc arguments, argc + 1 atoms in all, and returns
        // argc.
        seen.assign(args, args + argc + 1);
        return core->intToAtom(argc);
    });
    EXPECT_EQ(f->get_prototype(), undefinedAtom);
    // A non-object prototype is refused with 1049. Setting undefined afterwards clears the
    // prototype to nullptr.
    EXPECT_EQ(errorOf([&] { f->set_prototype(core->intToAtom(5)); }), 1049);
    ScriptObject* p = plainObject();
    f->set_prototype(p->toAtom());
    EXPECT_EQ(f->get_prototype(), p->toAtom());
    f->set_prototype(undefinedAtom);
    EXPECT_EQ(f->prototype(), nullptr);
    EXPECT_EQ(f->get_length(), 0);

    ScriptObject* receiver = plainObject();
    Atom args[] = {core->intToAtom(1), core->intToAtom(2)};
    EXPECT_EQ(f->call_this(receiver->toAtom(), args, 2), core->intToAtom(2));
    EXPECT_EQ(seen[0], receiver->toAtom());
    EXPECT_EQ(seen[2], core->intToAtom(2));

    // A null argument array applies with no arguments, so the body returns argc 0.
    EXPECT_EQ(f->apply(receiver->toAtom(), nullObjectAtom), core->intToAtom(0));
    EXPECT_EQ(errorOf([&] { f->apply(receiver->toAtom(), core->intToAtom(3)); }), 1116);
    EXPECT_EQ(errorOf([&] { f->apply(receiver->toAtom(), plainObject()->toAtom()); }), 1116)
        << "only Array instances";
    // The Array instance is given length 2 and elements 0 and 1. Applying it passes two arguments,
    // so seen is receiver, "a", "b".
    ScriptObject* array = hold(core->newObject(vtableFor(CoreTypes::of(core).array), nullptr));
    array->setStringProperty(core->klength, core->intToAtom(2));
    array->setUintProperty(0, istr("a"));
    array->setUintProperty(1, istr("b"));
    EXPECT_EQ(f->apply(receiver->toAtom(), array->toAtom()), core->intToAtom(2));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1], istr("a"));
    EXPECT_EQ(seen[2], istr("b"));
}

TEST_F(ObjectModelTest, FormatOfUnnamedClassObjects)
{
    // The Traits has no name. Its dynamic table sits right after the fixed object size, and
    // traitsPos lies 16 bytes beyond that.
    Traits* t = Traits::create(core, nullptr, 0, 0, kPlainClassObjectSize);
    t->setFlag(Traits::kDynamic);
    t->dynamicTableOffset = int32_t(kPlainClassObjectSize);
    t->traitsPos = kPlainClassObjectSize + 16;
    t->setFlag(Traits::kResolved);
    ClassClosure* c = hold(ClassClosure::create(VTable::create(gc, t, nullptr, held->top)));
    std::string text = utf8(c->format(core));
    // With no name, format gives "CC{}@" and then the atom in hex. substr(5) skips that
    // five-character prefix before parsing.
    EXPECT_EQ(text.rfind("CC{}@", 0), 0u) << text;
    EXPECT_EQ(std::stoul(text.substr(5), nullptr, 16), unsigned(c->toAtom()));
}

// The 36 operations on a plain object and on an instance of a dynamic class.
TEST_F(ObjectModelTest, ObjectOperationsOnPlainObjectsAndDynamicClassInstances)
{
    ClassClosure* B = classObject(held->pools[0], classB);
    // One plain object and one B instance run the same checks. B's initialiser needs its single
    // argument here.
    ScriptObject* subjects[] = {plainObject(), atomObject(construct(B, {core->intToAtom(1)}))};
    ScriptObject* proto = held->top->objectPrototype();
    // Both subjects delegate to Object's prototype, so this property is readable through each of
    // them but is not their own.
    proto->setStringProperty(core->internCString("inherited"), core->intToAtom(9));
    for (ScriptObject* o : subjects) {
        SCOPED_TRACE(utf8(o->traits()->format()));
        Multiname name = pub("p");
        Atom key = istr("p");
        EXPECT_EQ(o->toAtom(), makeAtom(o, kObjectType));
        EXPECT_NE(o->getTable(), nullptr);
        // set, get, has by string, atom, multiname and index
        o->setStringProperty(core->internCString("p"), core->intToAtom(1));
        EXPECT_EQ(o->getAtomProperty(key), core->intToAtom(1));
        o->setAtomProperty(key, core->intToAtom(2));
        EXPECT_EQ(o->getStringProperty(core->internCString("p")), core->intToAtom(2));
        o->setMultinameProperty(&name, core->intToAtom(3));
        EXPECT_EQ(o->getMultinameProperty(&name), core->intToAtom(3));
        EXPECT_TRUE(o->hasMultinameProperty(&name));
        EXPECT_TRUE(o->hasStringProperty(core->internCString("p")));
        EXPECT_EQ(o->getAtomProperty(istr("inherited")), core->intToAtom(9)) << "read through the delegate";
        EXPECT_FALSE(o->hasAtomProperty(istr("inherited"))) << "has looks at the own table only";
        o->setUintProperty(3, istr("three"));
        EXPECT_EQ(o->getUintProperty(3), istr("three"));
        EXPECT_TRUE(o->hasUintProperty(3));
        Multiname attr = pub("p");
        // Adding the ATTR flag makes the name an attribute. Dynamic get refuses it with 1069, and
        // has and delete answer false.
        attr.setFlags(attr.flags() | Multiname::ATTR);
        EXPECT_EQ(errorOf([&] { o->getMultinameProperty(&attr); }), 1069) << "an attribute is no dynamic name";
        EXPECT_FALSE(o->hasMultinameProperty(&attr));
        // enumerable marks and enumeration
        EXPECT_TRUE(o->getStringPropertyIsEnumerable(core->internCString("p")));
        o->setStringPropertyIsEnumerable(core->internCString("p"), false);
        EXPECT_FALSE(o->getAtomPropertyIsEnumerable(key));
        std::vector<std::string> names;
        // nextNameIndex(0) starts the walk, and each index leads to the next one. A return of 0
        // ends it.
        for (int i = o->nextNameIndex(0); i; i = o->nextNameIndex(i)) {
            names.push_back(utf8(core->string(o->nextName(i))));
            EXPECT_NE(o->nextValue(i), undefinedAtom);
        }
        EXPECT_EQ(std::count(names.begin(), names.end(), "p"), 0) << "a don't-enumerate key is skipped";
        EXPECT_EQ(std::count(names.begin(), names.end(), "3"), 1);
        // The mark is restored before the deletes below.
        o->setAtomPropertyIsEnumerable(key, true);
        // delete
        EXPECT_TRUE(o->deleteMultinameProperty(&name));
        EXPECT_FALSE(o->hasAtomProperty(key));
        EXPECT_TRUE(o->delUintProperty(3));
        // Deleting a name that was never set still reports true.
        EXPECT_TRUE(o->deleteStringProperty(core->internCString("never")));
        EXPECT_FALSE(o->deleteMultinameProperty(&attr));
        // calls through properties
        ClassClosure* self = function([](MethodEnv*, Atom* args, int) { return args[0]; });
        o->setStringProperty(core->internCString("self"), self->toAtom());
        // argv[0] is the receiver slot. The self function returns args[0], and the result shows
        // that callProperty puts the object there.
        Atom argv[2] = {undefinedAtom, undefinedAtom};
        Multiname selfName = pub("self");
        EXPECT_EQ(o->callProperty(&selfName, 0, argv), o->toAtom()) << "the object is the receiver";
        o->setStringProperty(core->internCString("num"), core->intToAtom(4));
        Multiname numName = pub("num");
        // Calling a property that holds a number fails with 1006. Constructing from one fails with
        // 1007.
        EXPECT_EQ(errorOf([&] { o->callProperty(&numName, 0, argv); }), 1006);
        o->setStringProperty(core->internCString("Ctor"), B->toAtom());
        Multiname ctorName = pub("Ctor");
        // 8 is the argument for B's initialiser, which stores it as x on the made object.
        argv[1] = core->intToAtom(8);
        Atom made = o->constructProperty(&ctorName, 1, argv);
        EXPECT_EQ(atomObject(made)->getStringProperty(core->internCString("x")), core->intToAtom(8));
        EXPECT_EQ(errorOf([&] { o->constructProperty(&numName, 0, argv); }), 1007);
        // conversions
        ClassClosure* valueOf = function([&](MethodEnv*, Atom*, int) { return core->intToAtom(42); });
        ClassClosure* toString = function([&](MethodEnv*, Atom*, int) { return istr("text"); });
        o->setStringProperty(core->kvalueOf, valueOf->toAtom());
        o->setStringProperty(core->ktoString, toString->toAtom());
        EXPECT_EQ(o->defaultValue(), core->intToAtom(42));
        EXPECT_EQ(utf8(o->stringValue()), "text");
        EXPECT_EQ(utf8(core->string(o->toAtom())), "text") << "the core converts through the object";
        // valueOf now returns the object itself, which is not a primitive, so defaultValue falls
        // back to toString.
        o->setStringProperty(core->kvalueOf, self->toAtom());
        EXPECT_EQ(o->defaultValue(), istr("text")) << "valueOf gave an object: toString answers";
        o->setStringProperty(core->ktoString, self->toAtom());
        // Both conversions now return an object, so defaultValue and stringValue fail with 1050.
        EXPECT_EQ(errorOf([&] { o->defaultValue(); }), 1050);
        EXPECT_EQ(errorOf([&] { o->stringValue(); }), 1050);
        // the rest
        EXPECT_EQ(errorOf([&] { o->getDescendants(&name); }), 1016);
        EXPECT_EQ(errorOf([&] { o->call(0, argv); }), 1006);
        EXPECT_EQ(errorOf([&] { o->construct(0, argv); }), 1007);
        EXPECT_FALSE(o->isMethodClosure());
        ScriptObject* fresh = o->createInstance(held->top->objectVTable(), proto);
        EXPECT_EQ(fresh->getDelegate(), proto);
        EXPECT_EQ(utf8(o->format(core)).rfind(utf8(o->traits()->format()) + "@", 0), 0u);
        // i from 1 to 3 removes valueOf, toString and self, the three function-valued properties
        // added above. num and Ctor stay.
        for (int i = 1; i < 4; ++i)
            o->deleteStringProperty(core->internCString(i == 1 ? "valueOf" : i == 2 ? "toString" : "self"));
    }
}

TEST_F(ObjectModelTest, ToplevelCoercionAndCallOperators)
{
    Toplevel* top = held->top;
    ClassClosure* B = classObject(held->pools[0], classB);
    // B's initialiser must receive one argument, here 0.
    Atom b = construct(B, {core->intToAtom(0)});
    Traits* tb = itraits(held->pools[0], classB);
    const CoreTypes& types = CoreTypes::of(core);
    struct Case {
        Atom value;
        Traits* type;
        Atom expected;  // 0: error 1034 expected
    } cases[] = {
        {undefinedAtom, types.object, nullObjectAtom},
        {nullObjectAtom, types.string, nullStringAtom},
        {undefinedAtom, types.voidType, undefinedAtom},
        {undefinedAtom, tb, nullObjectAtom},
        {undefinedAtom, nullptr, undefinedAtom},
        {b, tb, b},
        {core->intToAtom(5), tb, 0},
        {istr("3"), types.intType, core->intToAtom(3)},
        {core->doubleToAtom(1.5), types.boolean, trueAtom},
    };
    // got stays 0 when coerce throws, and errorOf then returns the error id that is checked for
    // 1034.
    for (const Case& c : cases) {
        Atom got = 0;
        int id = errorOf([&] { got = top->coerce(c.value, c.type); });
        if (c.expected)
            EXPECT_EQ(got, c.expected) << utf8(core->format(c.value));
        else
            EXPECT_EQ(id, 1034) << utf8(core->format(c.value));
    }
    Atom argv[1] = {undefinedAtom};
    // op_call on a non-function fails with 1006. op_construct on a string fails with 1007.
    EXPECT_EQ(errorOf([&] { top->op_call(core->intToAtom(5), 0, argv); }), 1006);
    EXPECT_EQ(errorOf([&] { top->op_construct(istr("s"), 0, argv); }), 1007);
    EXPECT_EQ(errorOf([&] { top->toPrototype(undefinedAtom); }), 1010);
    EXPECT_EQ(errorOf([&] { top->toVTable(nullObjectAtom); }), 1009);
    EXPECT_EQ(errorOf([&] { top->toTraits(nullObjectAtom); }), 1107) << "without a TypeError class";
    // A string atom maps to the String traits and an int atom maps to the Number traits.
    EXPECT_EQ(top->toTraits(istr("s")), types.string);
    EXPECT_EQ(top->toTraits(core->intToAtom(1)), types.number);
}

} // namespace
