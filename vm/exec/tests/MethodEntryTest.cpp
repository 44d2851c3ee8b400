// First calls through a method environment: verification, the interpreter
// entry by return type, and later calls that go straight to it.
#include "VerifierSupport.h"
#include "ovmexec/Interpreter.h"
#include "ovmplus/MethodEnv.h"
#include "ovmplus/Traits.h"
#include "ovmplus/VTable.h"

using namespace ovmplus;

namespace {

// Fixture on top of the verifier one: it builds a callable environment for a script method and
// writes the text of a script method with an optional return type.
class MethodEntryTest : public VerifierTest {
protected:
    // An environment for the script method `name` (script type vtable, no
    // toplevel).
    MethodEnv* envFor(const char* name)
    {
        // When no method has this name, `method` has already reported a test failure, so returning
        // null is enough here.
        MethodInfo* m = method(name);
        if (!m)
            return nullptr;
        Traits* t = m->declaringTraits();
        // Gives the script type an empty scope chain through the GC write barrier; a script method
        // whose type has no declaring scope fails verification with 1101, as VerifierTest shows.
        gc->writeBarrier(t, &t->declaringScope, ScopeTypeChain::create(gc, nullptr, 0));
        // The vtable has no base and no toplevel, so only calls that need neither can go through
        // this environment.
        VTable* vt = VTable::create(gc, t, nullptr, nullptr);
        MethodEnv* env = nullptr;
        // Creation may throw; the error id is reported and the null environment is returned, which
        // the tests then assert against.
        TRY(core) { env = MethodEnv::create(m, vt); }
        CATCH(Exception * e) { ADD_FAILURE() << "no environment: " << errorId(e->atom); }
        END_CATCH
        return env;
    }
    // With `returns` null no `.returns` line is written, so the method is untyped; for example
    // ("i", "int", body) adds `.returns qname(package "", "int")` between `.name` and `.end`.
    static std::string scriptMethod(const char* name, const char* returns, const char* body)
    {
        std::string r = returns ? std::string("  .returns qname(package \"\", \"") + returns + "\")\n" : "";
        return std::string(".method ") + name + "\n  .name \"" + name + "\"\n" + r + ".end\n.body " + name +
               "\n" + body + ".end\n";
    }
};

// Calls five methods, one per return type, and checks the raw value each call form gives back.
TEST_F(MethodEntryTest, ResultsComeBackInTheNativeFormOfTheReturnType)
{
    std::string text = scriptTest("  returnvoid\n", "",
                                  "  .trait method qname(package \"\", \"n\") disp 0 method n\n"
                                  "  .trait method qname(package \"\", \"i\") disp 1 method i\n"
                                  "  .trait method qname(package \"\", \"b\") disp 2 method b\n"
                                  "  .trait method qname(package \"\", \"s\") disp 3 method s\n"
                                  "  .trait method qname(package \"\", \"a\") disp 4 method a\n") +
                       scriptMethod("n", "Number", "  pushdouble 2.5\n  returnvalue\n") +
                       scriptMethod("i", "int", "  pushbyte -7\n  returnvalue\n") +
                       scriptMethod("b", "Boolean", "  pushtrue\n  returnvalue\n") +
                       scriptMethod("s", "String", "  pushstring \"x\"\n  returnvalue\n") +
                       scriptMethod("a", nullptr, "  pushnull\n  returnvalue\n");
    // The trait lines give n, i, b, s and a the dispatch ids 0 to 4 on the script type; its
    // initialiser is the one-line "test".
    ASSERT_TRUE(load(text));
    // Lays out the script type so that its methods get their signatures.
    volatile int id = 0;
    // Any error while laying out the type is kept as its id, and the test stops unless that id is
    // 0.
    TRY(core) { method("n")->declaringTraits()->resolve(nullptr); }
    CATCH(Exception * e) { id = errorId(e->atom); }
    END_CATCH
    ASSERT_EQ(id, 0);
    // Zeroed words handed to every call below together with the count 0.
    uint32_t receiver[2] = {0, 0};

    MethodEnv* n = envFor("n");
    ASSERT_NE(n, nullptr);
    // The first call verifies the method and then runs it. Afterwards the method has the Number
    // entry and the VERIFIED flag, and the environment has been switched to the same entry.
    EXPECT_EQ(n->callN(0, receiver), 2.5);
    EXPECT_EQ(method("n")->codeEntry(), reinterpret_cast<void*>(&interpEnterDouble));
    EXPECT_TRUE(method("n")->flags & MethodInfo::VERIFIED);
    EXPECT_EQ(n->codeEntry(), reinterpret_cast<void*>(&interpEnterDouble)) << "the environment calls it directly";

    MethodEnv* i = envFor("i");
    // `call32` returns an unsigned word, so -7 comes back as 0xFFFFFFF9 and is cast back to
    // `int32_t` to compare.
    EXPECT_EQ(int32_t(i->call32(0, receiver)), -7);

    MethodEnv* b = envFor("b");
    EXPECT_EQ(b->call32(0, receiver), 1u);

    MethodEnv* s = envFor("s");
    String* x = core->internCString("x");
    // Compares with the interned "x" itself, so the String result is the bare pointer, not a
    // tagged atom.
    EXPECT_EQ(s->call32(0, receiver), reinterpret_cast<uintptr_t>(x)) << "the untagged pointer";

    MethodEnv* a = envFor("a");
    EXPECT_EQ(a->call32(0, receiver), uintptr_t(nullObjectAtom)) << "untyped results stay atoms";

    // A second call goes straight to the interpreter entry.
    EXPECT_EQ(int32_t(i->call32(0, receiver)), -7);
    // After the second call the environment still points at the int entry set up by the first.
    EXPECT_EQ(i->codeEntry(), reinterpret_cast<void*>(&interpEnter32));
}

TEST_F(MethodEntryTest, FirstCallOfABadMethodThrowsAndLeavesItUnverified)
{
    // The body pops an empty stack, the case the verifier error table lists as stack underflow
    // (1024).
    std::string text = scriptTest("  returnvoid\n", "", "  .trait method qname(package \"\", \"bad\") disp 0 method bad\n") +
                       scriptMethod("bad", nullptr, "  .maxstack 1\n  .localcount 1\n  .maxscope 0\n  pop\n  returnvoid\n");
    ASSERT_TRUE(load(text));
    MethodEnv* env = envFor("bad");
    ASSERT_NE(env, nullptr);
    uint32_t receiver = 0;
    // Two calls, and both must throw 1024: the failed first call does not let the second one run
    // the body.
    for (int call = 0; call < 2; ++call) {
        volatile int id = 0;
        TRY(core) { env->call32(0, &receiver); }
        CATCH(Exception * e) { id = errorId(e->atom); }
        END_CATCH
        EXPECT_EQ(id, 1024) << "call " << call;
    }
    // After a failed verification the VERIFIED flag stays clear.
    EXPECT_FALSE(method("bad")->flags & MethodInfo::VERIFIED);
}

} // namespace
