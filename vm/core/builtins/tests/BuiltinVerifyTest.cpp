// Every method of the VM library passes the verifier: the library is read
// as a core's first pool, and each method is verified as soon as the code
// that creates its class or closure has been (which gives it its scope).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VmBuiltins.h"
#include "kvgc/GC.h"
#include "kvgc/SizeClassMalloc.h"
#include "ovmexec/ExecutionEngine.h"
#include "ovmexec/Interpreter.h"
#include "ovmplus/CoreTypes.h"
#include "ovmplus/Domain.h"
#include "ovmplus/Exception.h"
#include "ovmplus/MethodEnv.h"
#include "ovmplus/MethodInfo.h"
#include "VerifyEveryMethod.h"
#include "ovmplus/ObcParser.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/Traits.h"
#include "ovmplus/VMString.h"

namespace {

using namespace ovmplus;

class BuiltinLibraryVerify : public ::testing::Test {
protected:
    void SetUp() override
    {
        KVgc::SizeClassMalloc::createInstance();
        gc = new KVgc::GC(KVgc::PageHeap::instance());
        core = new OvmCore(gc);
        engine = new ExecutionEngine(core);
        domain = Domain::create(core, nullptr);
        root = new KVgc::GCRoot(gc, &domain, sizeof(domain) + sizeof(pool));
    }
    void TearDown() override
    {
        delete root;
        delete engine;
        delete core;
        delete gc;
    }

    static std::string text(Atom a)
    {
        String* s = isStringAtom(a) ? atomString(a) : nullptr;
        UTF8String* u = s ? s->toUTF8() : nullptr;
        return u ? std::string(u->c_str(), u->length()) : "<not a string>";
    }
    static std::string text(String* s) { return s ? text(makeAtom(s, kStringType)) : "<unnamed>"; }

    // The error text of verifying the method, empty when it verifies.
    std::string verify(MethodInfo* m)
    {
        std::string failure;
        TRY(core) { engine->verify(m, nullptr); }
        CATCH(Exception * e) { failure = text(e->atom); }
        END_CATCH
        return failure;
    }

    KVgc::GC* gc = nullptr;
    OvmCore* core = nullptr;
    ExecutionEngine* engine = nullptr;
    Domain* domain = nullptr;
    ObcPool* pool = nullptr;
    KVgc::GCRoot* root = nullptr;
};

// Disabled until the VM reads a default-value entry with index 0 as "no
// value" (the parameter type's default), as the compiler writes it for the
// library's `= undefined` defaults: the VM's reader still refuses such
// entries with 1107 when it resolves a signature.
TEST_F(BuiltinLibraryVerify, EveryMethodVerifies)
{
    std::string failure;
    // Read with its native tables, as the core registers it.
    TRY(core) { pool = core->registerVmLibrary(VmBuiltins::kDescriptor); }
    CATCH(Exception * e) { failure = text(e->atom); }
    END_CATCH
    ASSERT_TRUE(failure.empty()) << failure;
    ASSERT_NE(pool, nullptr);

    std::vector<uint32_t> unreached;
    uint32_t verified = verifyEveryMethod(
        gc, pool,
        [&](MethodInfo* m, uint32_t i) { EXPECT_EQ(verify(m), "") << "method " << i << " " << text(m->name()); },
        unreached);
    for (uint32_t i : unreached)
        ADD_FAILURE() << "never reached: method " << i << " " << text(pool->getMethodInfo(i)->name());
    EXPECT_GT(verified, 300u);
}

}  // namespace
