// A host library registered from its descriptor: read into the host's
// domain with its natives bound and started, and its natives called through
// the prototypes the native-table generator wrote for them.
#include "LibraryCoreTest.h"
#include "ProbeLib.h"
#include "ProbeSupport.h"
#include "kvgc/GC.h"
#include "kvgc/SizeClassMalloc.h"
#include "ovmplus/ClassClosure.h"
#include "ovmplus/Domain.h"
#include "ovmplus/DomainContext.h"
#include "ovmplus/Exception.h"
#include "ovmplus/MethodEnv.h"
#include "ovmplus/Namespace.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/Toplevel.h"
#include "ovmplus/Traits.h"
#include "ovmplus/VMString.h"
#include "ovmplus/VTable.h"
#include "ovmplus/VmLibrary.h"

using namespace ovmplus;

namespace {
// What the handlers saw last.
struct Seen {
    ScriptObject* self = nullptr;
    ClassClosure* cls = nullptr;
    // extra and argc are set only by the natives that receive them (Probe_extra and Probe_atoms).
    int32_t i = 0, extra = 0, argc = 0;
    uint32_t u = 0;
    double n = 0;
    uint8_t b = 0;
    String* s = nullptr;
    Namespace* ns = nullptr;
    ScriptObject* o = nullptr;
    Atom x = 0, rest0 = 0, arg0 = 0;
    uint32_t restCount = 0;
};
// A single record the natives write into and the test reads after each call; SetUp resets it.
Seen seen;
// Not reset between tests; the test expects exactly one class object made by the time the instance
// and class exist.
int classesMade = 0;
} // namespace

namespace probe {
ClassClosure* createProbeClass(VTable* classVTable)
{
    // Counts each call, then makes the class closure from the given class vtable.
    ++classesMade;
    return ClassClosure::create(classVTable);
}

double ProbeLib::Natives::Probe_all(ScriptObject* self, int32_t i, uint32_t u, double n, uint8_t b, String* s,
                                    Namespace* ns, ScriptObject* o, Atom x, const Atom* rest, uint32_t restCount)
{
    seen.self = self;
    seen.i = i;
    seen.u = u;
    seen.n = n;
    seen.b = b;
    seen.s = s;
    seen.ns = ns;
    seen.o = o;
    seen.x = x;
    seen.restCount = restCount;
    // rest is read only when restCount is nonzero, so rest0 stays 0 otherwise.
    seen.rest0 = restCount ? rest[0] : 0;
    // The test passes i 3 and n 0.5 and expects 3.5.
    return n + i;
}

int32_t ProbeLib::Natives::Probe_extra(ScriptObject* self, int32_t extra, int32_t a, int32_t b)
{
    seen.self = self;
    seen.extra = extra;
    // Packs extra into the thousands and a + b into the rest, so one returned int shows both while
    // a + b stays below 1000.
    return extra * 1000 + a + b;
}

uint8_t ProbeLib::Natives::Probe_flag(ScriptObject*, String* s)
{
    seen.s = s;
    // True for more than three characters: the default text "dflt" gives true, "no" gives false.
    return s->length() > 3;
}

String* ProbeLib::Natives::Probe_name(ScriptObject* self, double n)
{
    seen.n = n;
    return self->core()->internCString("probe");
}

double ProbeLib::Natives::Probe_atoms(ScriptObject* self, int32_t extra, const Atom* args, int32_t argc)
{
    seen.self = self;
    seen.extra = extra;
    seen.argc = argc;
    // Only the first atom is recorded, and only when argc is nonzero; the fixed 0.25 lets the test
    // see a double result come back.
    seen.arg0 = argc ? args[0] : 0;
    return 0.25;
}

int32_t ProbeLib::Natives::Probe__stat(ClassClosure* self, int32_t a)
{
    // The static native receives the class closure as self; 21 doubles to 42.
    seen.cls = self;
    return a * 2;
}
} // namespace probe

namespace {

// Byte code does nothing: only the natives run.
class HostLibrary : public LibraryCoreTest {
protected:
    void SetUp() override
    {
        LibraryCoreTest::SetUp();
        held = static_cast<Held*>(gc->alloc(sizeof(Held)));
        // The root spans the member held itself, so collections find the Held block through that
        // pointer.
        root = new KVgc::GCRoot(gc, &held, sizeof(held));
        // Cleared so values left by an earlier test cannot satisfy this test's expectations.
        seen = Seen{};
    }
    void TearDown() override
    {
        // The root is deleted first: its destructor detaches from the GC under the GC's lock, so
        // the GC must still exist.
        delete root;
        LibraryCoreTest::TearDown();
    }

    // Interned strings give equal atoms for equal text, which lets the test compare a seen atom
    // with a new str() of the same text.
    Atom str(const char* s) { return makeAtom(core->internCString(s), kStringType); }
    std::string text(String* s)
    {
        UTF8String* u = s ? s->toUTF8() : nullptr;
        // Null strings print as "<null>" so a failure message still shows something.
        return u ? std::string(u->c_str(), u->length()) : "<null>";
    }
    MethodEnv* envOf(VTable* v, const char* name)
    {
        // Looks up the public binding by name; a missing name is not checked.
        Binding b = v->traits()->findBinding(core->internCString(name), core->publicNamespace);
        return v->methodEnv(bindingId(b));
    }
    Atom call(const char* name, std::vector<Atom> args)
    {
        // The instance goes first as the receiver; the count passed excludes it.
        args.insert(args.begin(), held->instance->toAtom());
        return envOf(held->instance->vtable(), name)->invokeChecked(int32_t(args.size() - 1), args.data());
    }

    struct Held {
        Toplevel* top;
        DomainContext* env;
        ObcPool* pool;
        ScriptObject* instance;
        ScriptObject* other;
        ClassClosure* cls;
    };
    Held* held = nullptr;
    KVgc::GCRoot* root = nullptr;
};

TEST_F(HostLibrary, ItsNativesTakeTheGeneratedPrototypes)
{
    // volatile so the value written in the CATCH block is read reliably after END_CATCH.
    volatile bool failed = false;
    TRY(core)
    {
        held->top = newVmEnvironment(core, held->env);
        Domain* hostDomain = Domain::create(core, core->builtinDomain);
        DomainContext* hostEnv = DomainContext::create(core, hostDomain, held->env);
        Toplevel* top = held->top;
        // The library is read into the host domain with the given toplevel, and the pool it built
        // is returned.
        held->pool = core->registerHostLibrary(probe::ProbeLib::kDescriptor, hostEnv, top);
        // (No ASSERT inside TRY: its return would skip the frame's end.)
        EXPECT_EQ(top, held->top) << "the library runs with the given toplevel";
        EXPECT_EQ(held->pool->domain(), hostDomain);
        EXPECT_NE(hostDomain->getNamedTraits(core->internCString("Probe"), core->publicNamespace), nullptr);

        // An instance and the class object, made as running code makes them.
        Traits* ct = held->pool->getClass(probe::ProbeLib::kClass_Probe)->declaringTraits();
        VTable* iv = VTable::create(gc, ct->itraits(), top->objectVTable(), top->vtable()->scope(),
                                    top->vtable()->obcEnv(), top);
        // Each vtable is linked before use, and the class vtable then gets the instance vtable.
        iv->link();
        VTable* cv = VTable::create(gc, ct, top->classVTable(), top->vtable()->scope(), top->vtable()->obcEnv(), top);
        cv->link();
        cv->setIvtable(iv);
        held->instance = ScriptObject::create(iv, nullptr);
        held->other = ScriptObject::create(iv, nullptr);
        held->cls = ct->nativeClass->create(cv);
    }
    CATCH(Exception * e)
    {
        failed = true;
        ADD_FAILURE() << text(core->string(e->atom));
    }
    END_CATCH
    ASSERT_FALSE(failed);
    EXPECT_EQ(classesMade, 1);

    Atom ns = makeAtom(core->publicNamespace, kNamespaceType);
    // Arguments are converted to the declared types: "3" becomes i 3, -2 becomes u 0xFFFFFFFE,
    // true becomes b 1, int 5 becomes the string "5", and the trailing "rest" lands in the rest
    // array.
    Atom r = call("all", {str("3"), core->intToAtom(-2), core->doubleToAtom(0.5), trueAtom, core->intToAtom(5), ns,
                          held->other->toAtom(), str("x"), str("rest")});
    ASSERT_TRUE(isDoubleAtom(r));
    EXPECT_EQ(atomDouble(r), 3.5);
    EXPECT_EQ(seen.self, held->instance);
    EXPECT_EQ(seen.i, 3);
    EXPECT_EQ(seen.u, 0xFFFFFFFEu);
    EXPECT_EQ(seen.n, 0.5);
    EXPECT_EQ(seen.b, 1);
    EXPECT_EQ(text(seen.s), "5");
    EXPECT_EQ(seen.ns, core->publicNamespace);
    EXPECT_EQ(seen.o, held->other);
    EXPECT_EQ(seen.x, str("x"));
    EXPECT_EQ(seen.restCount, 1u);
    EXPECT_EQ(seen.rest0, str("rest"));

    EXPECT_EQ(call("extra", {core->intToAtom(2)}), core->intToAtom(7042));
    // With no argument the native receives the default string "dflt".
    EXPECT_EQ(call("flag", {}), trueAtom);
    EXPECT_EQ(text(seen.s), "dflt");
    EXPECT_EQ(call("flag", {str("no")}), falseAtom);
    Atom name = call("name", {});
    EXPECT_EQ(text(core->string(name)), "probe");
    EXPECT_EQ(seen.n, 2.25);
    // The string "9" reaches the native as the int atom 9, with extra 3.
    EXPECT_EQ(atomDouble(call("atoms", {str("9")})), 0.25);
    EXPECT_EQ(seen.extra, 3);
    EXPECT_EQ(seen.arg0, core->intToAtom(9));
    // The class closure is the receiver and argc counts only the one argument.
    Atom sargs[] = {held->cls->toAtom(), core->intToAtom(21)};
    EXPECT_EQ(envOf(held->cls->vtable(), "stat")->invokeChecked(1, sargs), core->intToAtom(42));
    EXPECT_EQ(seen.cls, held->cls);
}

} // namespace
