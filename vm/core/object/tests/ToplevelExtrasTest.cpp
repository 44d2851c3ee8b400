// The toplevel's name operations for XML code and its checked integer read,
// and the rest and arguments arrays of method environments.
#include "ModelSupport.h"

using namespace ovmplus;
using namespace scriptc;

namespace {

// SetUp loads one block in which A has r (rest and an optional parameter), g (arguments), and two
// slots named amb. It also swaps the array and closure makers for fakes, and TearDown restores all
// three static hooks.
class ToplevelExtrasTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        BlockBuilder b = coreBlock();
        blocks::addClass(b, "Namespace", b.publicName("Object"), kClassFinal | kClassSealed);
        uint32_t a = blocks::addClass(b, "A", b.publicName("Object"));
        // r takes an int and a Number, the Number being optional with a default of 0.5, and it
        // collects extra arguments as rest.
        withRest = blocks::typed(b, {"int", "Number"}, nullptr, kNeedRest | kHasOptional);
        b.block().methods[withRest].optionals.push_back(b.doubleValue(0.5));
        // g takes one int and needs an arguments array.
        withArguments = blocks::typed(b, {"int"}, nullptr, kNeedArguments);
        auto& at = b.block().instances[a].traits;
        at.push_back(blocks::trait(b, "r", kTraitMethod, withRest));
        at.push_back(blocks::trait(b, "g", kTraitMethod, withArguments));
        // One name in two namespaces.
        for (const char* uri : {"urn:one", "urn:two"}) {
            scriptc::Trait t = blocks::trait(b, "amb", kTraitSlot);
            t.name = b.qname(b.ns(kNsNamespace, uri), "amb");
            at.push_back(t);
        }
        ScriptInfo s;
        s.init = blocks::method(b);
        b.addScript(s);
        ObcPool* p = load(b);
        ASSERT_NE(p, nullptr);
        run(p);
        top = held->top;
        vA = vtableFor(itraits(p, a));
        instance = hold(ScriptObject::create(vA, nullptr));
        // qnameAccess is saved too, because XMLMultinamesFromNames replaces its read function.
        savedArrayMaker = Toplevel::arrayMaker;
        savedClosureMaker = Toplevel::methodClosureMaker;
        savedQName = Toplevel::qnameAccess;
        Toplevel::arrayMaker = &fakeArray;
        Toplevel::methodClosureMaker = &fakeClosure;
        // A dxns of 0 means no default namespace is set.
        core->dxns = 0;
    }
    void TearDown() override
    {
        Toplevel::arrayMaker = savedArrayMaker;
        Toplevel::methodClosureMaker = savedClosureMaker;
        Toplevel::qnameAccess = savedQName;
        ModelTest::TearDown();
    }

    // Arrays as plain objects with the values under "0", "1", … and "length".
    static Atom fakeArray(Toplevel* top, const Atom* values, uint32_t count)
    {
        OvmCore* c = top->core();
        ScriptObject* o = c->newObject(top->objectVTable(), nullptr);
        for (uint32_t i = 0; i < count; ++i)
            o->setStringProperty(c->internInt(int32_t(i)), values[i]);
        o->setStringProperty(c->klength, c->intToAtom(int32_t(count)));
        return o->toAtom();
    }
    // Method closures as plain objects that remember the receiver.
    static Atom fakeClosure(MethodEnv* env, Atom receiver)
    {
        OvmCore* c = env->core();
        ScriptObject* o = c->newObject(env->toplevel()->objectVTable(), nullptr);
        o->setStringProperty(c->internCString("receiver"), receiver);
        return o->toAtom();
    }
    // Reads the length first and then each index from 0 up to that length.
    std::vector<Atom> values(Atom array)
    {
        ScriptObject* o = atomObject(array);
        std::vector<Atom> out;
        int32_t n = core->integer(o->getStringProperty(core->klength));
        for (int32_t i = 0; i < n; ++i)
            out.push_back(o->getStringProperty(core->internInt(i)));
        return out;
    }
    MethodEnv* envOf(const char* n)
    {
        return vA->methodEnv(bindingId(vA->traits()->findBinding(core->internCString(n), core->publicNamespace)));
    }
    // Each call makes a new namespace object, so two calls with one URI give equal but different
    // objects.
    Namespace* ns(const char* uri) { return core->newNamespace(istr(uri)); }

    uint32_t withRest = 0, withArguments = 0;
    Toplevel* top = nullptr;
    VTable* vA = nullptr;
    ScriptObject* instance = nullptr;
    Toplevel::ArrayMaker savedArrayMaker = nullptr;
    Toplevel::MethodClosureMaker savedClosureMaker = nullptr;
    Toplevel::QNameAccess savedQName = {};
};

TEST_F(ToplevelExtrasTest, RestArraysHoldTheArgumentsBeyondTheParameters)
{
    MethodEnv* env = envOf("r");
    Atom argv[] = {instance->toAtom(), core->intToAtom(1), core->doubleToAtom(2.5), istr("x"), trueAtom};
    uint32_t ap[8];
    // With argc 4, the receiver and four arguments are unboxed into ap. The int and the Number
    // fill the two parameters, so rest holds "x" and true.
    env->unboxCoerceArgs(4, argv, ap);
    std::vector<Atom> rest = values(env->createRestHelper(4, ap));
    ASSERT_EQ(rest.size(), 2u) << "after an int and a two-word Number";
    EXPECT_EQ(rest[0], istr("x"));
    EXPECT_EQ(rest[1], trueAtom);
    // With argc 1, only the int is given, so rest is empty.
    env->unboxCoerceArgs(1, argv, ap);
    EXPECT_TRUE(values(env->createRestHelper(1, ap)).empty()) << "fewer arguments than parameters";
}

TEST_F(ToplevelExtrasTest, ArgumentsArraysHoldEveryArgumentAndANonEnumerableCallee)
{
    MethodEnv* env = envOf("g");
    Atom argv[] = {instance->toAtom(), istr("7"), istr("extra")};
    uint32_t ap[4];
    // "7" is coerced to the declared int 7, and "extra", which lies beyond the parameters, is kept
    // as it is.
    env->unboxCoerceArgs(2, argv, ap);
    Atom arguments = env->createArgumentsHelper(2, ap);
    std::vector<Atom> got = values(arguments);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], core->intToAtom(7)) << "boxed by the declared type";
    EXPECT_EQ(got[1], istr("extra"));
    ScriptObject* o = atomObject(arguments);
    Atom callee = o->getStringProperty(core->kcallee);
    ASSERT_TRUE(isObjectAtom(callee));
    EXPECT_EQ(atomObject(callee)->getStringProperty(core->internCString("receiver")), instance->toAtom())
        << "a method's callee is a closure over the receiver";
    // callee is stored but hidden from enumeration.
    EXPECT_FALSE(o->getStringPropertyIsEnumerable(core->kcallee));

    // A function's callee is the function object itself.
    ClassClosure* fn = functionObject(held->pools[0]->getMethodInfo(withArguments));
    MethodEnv* fenv = fn->vtable()->callEnv();
    Atom fargs[] = {top->toAtom(), core->intToAtom(3)};
    fenv->unboxCoerceArgs(1, fargs, ap);
    EXPECT_EQ(atomObject(fenv->createArgumentsHelper(1, ap))->getStringProperty(core->kcallee), fn->toAtom());
}

TEST_F(ToplevelExtrasTest, ANameBoundInTwoNamespacesOfASetIsAmbiguous)
{
    // The two namespaces as the block gave them.
    std::vector<Namespace*> found;
    // The bindings are scanned for the two namespaces of amb, because the checks need the very
    // objects the block made.
    BindingTable* bt = vA->traits()->bindings();
    for (uint32_t i = bt->next(0); i; i = bt->next(i))
        if (bt->keyAt(i) == core->internCString("amb"))
            found.push_back(bt->nsAt(i));
    ASSERT_EQ(found.size(), 2u);
    NamespaceSet* both = NamespaceSet::create(gc, 2);
    both->set(0, found[0]);
    both->set(1, found[1]);
    NamespaceSet* one = NamespaceSet::create(gc, 2);
    one->set(0, found[0]);
    // In this set only found[0] matches amb, so the binding is a unique variable.
    one->set(1, ns("urn:three"));
    Multiname name(nullptr, core->internCString("amb"));
    name.setNsset(one);
    EXPECT_EQ(bindingKind(top->getBinding(vA->traits(), &name)), BKIND_VAR);
    name.setNsset(both);
    // With both namespaces in the set, getBinding throws 1008 and getproperty passes on the same
    // error.
    EXPECT_EQ(errorOf([&] { top->getBinding(vA->traits(), &name); }), 1008);
    EXPECT_EQ(errorOf([&] { top->getproperty(instance->toAtom(), &name, vA); }), 1008);
}

TEST_F(ToplevelExtrasTest, CallingANonFunctionNamesValue)
{
    std::string message;
    Atom argv[1] = {undefinedAtom};
    // A Number is called with argc 0.
    TRY(core) { top->op_call(core->doubleToAtom(2.5), 0, argv); }
    CATCH(Exception * e) { message = utf8(core->string(e->atom)); }
    END_CATCH
    EXPECT_NE(message.find("1006"), std::string::npos) << message;
    EXPECT_NE(message.find("value is not a function."), std::string::npos) << message;
}

TEST_F(ToplevelExtrasTest, ReadU30RejectsValuesOfThirtyOneBitsAndMore)
{
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t value;  // 0xFFFFFFFF: error 1107
        size_t used;
    } cases[] = {
        {{0x05}, 5, 1},
        {{0xFF, 0x01}, 255, 2},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x03}, 0x3FFFFFFF, 5},
        {{0x80, 0x80, 0x80, 0x80, 0x04}, 0xFFFFFFFF, 0},  // 2^30
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 0xFFFFFFFF, 0},
    };
    // Each byte gives 7 bits, lowest first, and a set high bit means another byte follows. So
    // {0xFF, 0x01} is 0x7F + (1 << 7) = 255. A fifth byte of 0x03 tops out at 0x3FFFFFFF, while a
    // fifth byte of 0x04 makes 4 << 28 = 2^30, which is refused.
    for (const Case& c : cases) {
        const uint8_t* p = c.bytes.data();
        uint32_t v = 0;
        int id = errorOf([&] { v = top->readU30(p); });
        // A rejected case checks only the error id, and neither v nor p.
        if (c.value == 0xFFFFFFFF) {
            EXPECT_EQ(id, 1107) << c.bytes.size();
        } else {
            EXPECT_EQ(id, 0);
            EXPECT_EQ(v, c.value);
            // p must have moved past exactly the bytes that were read.
            EXPECT_EQ(size_t(p - c.bytes.data()), c.used);
        }
    }
}

TEST_F(ToplevelExtrasTest, DefaultNamespaceIsTheRunningCodesOrAnError)
{
    // With no call stack, both a dxns of 0 and nullNsAtom throw 1082.
    EXPECT_EQ(errorOf([&] { top->getDefaultNamespace(); }), 1082) << "no running code";
    core->dxns = nullNsAtom;
    EXPECT_EQ(errorOf([&] { top->getDefaultNamespace(); }), 1082);
    // Running code that set none has the one of its scope chain.
    CallStackNode node{};
    // The node's environment is r's, and code whose scope chain sets no default namespace gets
    // public.
    node.env = envOf("r");
    core->callStack = &node;
    EXPECT_EQ(top->getDefaultNamespace(), core->publicNamespace);
    Namespace* d = ns("urn:d");
    core->dxns = d->atom();
    EXPECT_EQ(top->getDefaultNamespace(), d) << "the namespace the running code set";
    // node is local, so the call stack must not keep pointing at it after the test.
    core->callStack = nullptr;
}

TEST_F(ToplevelExtrasTest, XMLMultinamesFromNames)
{
    struct Case {
        Atom name;
        bool attribute;
        const char* localName;  // null: any name
    } cases[] = {
        {istr("a"), false, "a"},
        {istr("@b"), true, "b"},
        {istr("*"), false, nullptr},
        {istr("@*"), true, nullptr},
        {core->intToAtom(12), false, "12"},
        {ns("urn:u")->atom(), false, "urn:u"},
    };
    // An "@" prefix makes an attribute and is stripped, "*" means any name, and an int becomes its
    // decimal string. A namespace atom gives its uri as the local name. The runtime flags are
    // always cleared and the namespace is public.
    for (const Case& c : cases) {
        Multiname m(nullptr, nullptr);
        m.setFlags(Multiname::RTNAME | Multiname::RTNS);
        top->toXMLMultiname(c.name, m);
        SCOPED_TRACE(utf8(core->string(c.name)));
        EXPECT_EQ(m.isAttr(), c.attribute);
        EXPECT_FALSE(m.isRtname() || m.isRtns() || m.isNsset());
        EXPECT_EQ(m.getNamespace(), core->publicNamespace);
        if (c.localName)
            EXPECT_EQ(m.getName(), core->internCString(c.localName));
        else
            EXPECT_EQ(m.getName(), nullptr);
    }
    Multiname m;
    // Both null and undefined throw 1010.
    EXPECT_EQ(errorOf([&] { top->toXMLMultiname(nullObjectAtom, m); }), 1010);
    EXPECT_EQ(errorOf([&] { top->toXMLMultiname(undefinedAtom, m); }), 1010);

    // A QName object gives its own parts.
    static ScriptObject* qname;
    qname = hold(core->newObject(top->objectVTable(), nullptr));
    static Namespace* qns;
    static OvmCore* qcore;
    qns = ns("urn:q");
    qcore = core;
    Toplevel::qnameAccess.read = [](Atom a, bool& attribute, Namespace*& n, String*& localName) {
        // For any other atom it answers false, so those atoms take the plain path.
        if (atomObject(a) != qname)
            return false;
        attribute = true;
        n = qns;
        localName = qcore->kAsterisk;
        return true;
    };
    top->toXMLMultiname(qname->toAtom(), m);
    EXPECT_TRUE(m.isAttr());
    EXPECT_EQ(m.getNamespace(), qns);
    EXPECT_EQ(m.getName(), nullptr) << "the local name \"*\" is any name";
    // The atom is already an attribute name, so toAttributeQName returns the same atom.
    EXPECT_EQ(top->toAttributeQName(qname->toAtom()), qname->toAtom()) << "already an attribute name";
}

TEST_F(ToplevelExtrasTest, QualifiedE4XNames)
{
    Namespace* d = ns("urn:d");
    Namespace* x = ns("urn:x");
    core->dxns = d->atom();
    NamespaceSet* withD = NamespaceSet::create(gc, 2);
    withD->set(0, x);
    withD->set(1, ns("urn:d"));  // equal to the default namespace, not the same object
    NamespaceSet* withoutD = NamespaceSet::create(gc, 1);
    withoutD->set(0, x);

    // qualify works on a copy of in and returns the output name.
    auto qualify = [&](Multiname in) {
        Multiname out;
        top->qualifyE4XMultiname(&in, &out);
        return out;
    };
    // Qualified names keep their namespace.
    Multiname q = qualify(Multiname(x, core->internCString("a"), true));
    EXPECT_TRUE(q.isQName());
    EXPECT_EQ(q.getNamespace(), x);
    // Any namespace stays any.
    Multiname any = qualify(Multiname(nullptr, core->internCString("a")));
    EXPECT_TRUE(any.isAnyNamespace());
    // A set holding the default namespace is kept as it is.
    Multiname in(nullptr, core->internCString("a"));
    in.setNsset(withD);
    Multiname kept = qualify(in);
    EXPECT_EQ(kept.getNsset(), withD);
    // The default namespace itself as the one namespace.
    Multiname one = qualify(Multiname(d, core->internCString("a")));
    EXPECT_EQ(one.getNamespace(), d);
    // Otherwise the default namespace is added after the others.
    in.setNsset(withoutD);
    Multiname added = qualify(in);
    ASSERT_TRUE(added.isNsset());
    // The added set keeps x first and puts d after it.
    ASSERT_EQ(added.getNsset()->size(), 2u);
    EXPECT_EQ(added.getNsset()->get(0), x);
    EXPECT_EQ(added.getNsset()->get(1), d);

    // Names: "*" is any name; "@" makes an attribute unless it is one.
    struct Case {
        const char* name;
        bool attributeIn;
        bool attribute;
        const char* localName;
    } names[] = {
        {"*", false, false, nullptr},
        {"@b", false, true, "b"},
        {"@*", false, true, nullptr},
        {"@b", true, true, "@b"},
        {"c", true, true, "c"},
    };
    // An "@b" that is already an attribute keeps "@b" as its local name, and "c" stays an
    // attribute.
    for (const Case& c : names) {
        Multiname n(x, core->internCString(c.name), true);
        if (c.attributeIn)
            n.setFlags(n.flags() | Multiname::ATTR);
        Multiname out = qualify(n);
        EXPECT_EQ(out.isAttr(), c.attribute) << c.name;
        EXPECT_EQ(out.getName(), c.localName ? core->internCString(c.localName) : nullptr) << c.name;
    }

    core->dxns = 0;
    // With no default namespace, qualifying a name throws 1082, the same error that
    // getDefaultNamespace throws.
    EXPECT_EQ(errorOf([&] { qualify(Multiname(x, core->internCString("a"))); }), 1082);
}

TEST_F(ToplevelExtrasTest, AttributeNamesAreNotMadeFromNumbersOrBooleans)
{
    // Each of these atoms, none of them a name, throws 1010.
    for (Atom a : {nullObjectAtom, undefinedAtom, core->intToAtom(1), core->doubleToAtom(1.5), trueAtom})
        EXPECT_EQ(errorOf([&] { top->toAttributeQName(a); }), 1010) << utf8(core->string(a));
}

} // namespace
