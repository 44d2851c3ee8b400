// Registration of the VM library with a core: the built-in pool and domain,
// the natives bound from the generated tables, the marks of built-in code,
// and a toplevel made by starting the library's script.
#include "LibraryCoreTest.h"
#include "VmBuiltins.h"
#include "ovmplus/Domain.h"
#include "ovmplus/DomainContext.h"
#include "ovmplus/Exception.h"
#include "ovmplus/MethodEnv.h"
#include "ovmplus/MethodInfo.h"
#include "ovmplus/NativeTables.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/Toplevel.h"
#include "ovmplus/Traits.h"
#include "ovmplus/VTable.h"
#include "ovmplus/VmLibrary.h"

namespace {

using namespace ovmplus;

using Registration = LibraryCoreTest;

class RegistrationUnderCollections : public Registration, public ::testing::WithParamInterface<uint32_t> {};

// With a collection every few allocations as well: the prepared natives and
// the new pool stay reachable while the library is read.
TEST_P(RegistrationUnderCollections, TheLibraryBecomesTheBuiltinPoolWithItsNativesBound)
{
    ObcPool* pool = nullptr;
    gc->setStressInterval(GetParam());
    ASSERT_EQ(errorOf([&] { pool = registerVmBuiltins(core); }), 0) << lastError;
    gc->setStressInterval(0);
    gc->collect();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(core->builtinPool, pool);
    ASSERT_NE(core->builtinDomain, nullptr);
    EXPECT_EQ(core->builtinDomain->base(), nullptr);
    EXPECT_EQ(pool->domain(), core->builtinDomain);
    EXPECT_EQ(pool->classCount, VmBuiltins::kClassCount);
    EXPECT_EQ(pool->scriptCount, VmBuiltins::kScriptCount);

    // Every method and initialiser is the VM's own code.
    for (uint32_t i = 0; i < pool->methodCount; ++i)
        EXPECT_TRUE(pool->getMethodInfo(i)->flags & MethodInfo::BUILTIN) << "method " << i;
    for (uint32_t i = 0; i < pool->classCount; ++i)
        EXPECT_TRUE(pool->getClass(i)->flags & MethodInfo::BUILTIN) << "class " << i;
    for (uint32_t i = 0; i < pool->scriptCount; ++i)
        EXPECT_TRUE(pool->getScript(i)->flags & MethodInfo::BUILTIN) << "script " << i;

    // The methods of the tables' records are the prepared natives, and the
    // classes and scripts with records carry them.
    const BuiltinByteCodeDescriptor& d = VmBuiltins::kDescriptor;
    auto checkMethods = [&](const NativeMethodRecord* records) {
        for (const NativeMethodRecord* r = records; r->methodIndex != kNativeTableEnd; ++r) {
            auto* m = static_cast<NativeMethodInfo*>(pool->getMethodInfo(uint32_t(r->methodIndex)));
            ASSERT_TRUE(m->isNative()) << "method " << r->methodIndex;
            EXPECT_EQ(m->handler(), r->handler);
            EXPECT_EQ(m->kind(), r->kind);
        }
    };
    for (const NativeClassRecord* c = d.classes; c->classIndex != kNativeTableEnd; ++c) {
        EXPECT_EQ(pool->getClass(uint32_t(c->classIndex))->declaringTraits()->itraits()->nativeClass, c);
        checkMethods(c->methods);
    }
    for (const NativeScriptRecord* s = d.scripts; s->scriptIndex != kNativeTableEnd; ++s) {
        EXPECT_EQ(pool->getScript(uint32_t(s->scriptIndex))->declaringTraits()->nativeScript, s);
        checkMethods(s->methods);
    }
}

INSTANTIATE_TEST_SUITE_P(Stress, RegistrationUnderCollections, ::testing::Values(0u, 5u));

TEST_F(Registration, AToplevelIsTheGlobalObjectOfTheLibrarysScript)
{
    DomainContext* env = nullptr;
    Toplevel* top = nullptr;
    ASSERT_EQ(errorOf([&] { top = newVmEnvironment(core, env); }), 0);
    ASSERT_NE(top, nullptr);
    ASSERT_NE(env, nullptr);
    EXPECT_NE(core->builtinPool, nullptr) << "the library was registered on the way";
    EXPECT_EQ(env->domain(), core->builtinDomain);
    EXPECT_EQ(env->toplevel(), top);
    EXPECT_EQ(top->builtinClassCount(), VmBuiltins::kClassCount);
    Traits* t = top->traits();
    EXPECT_EQ(t, core->builtinPool->getScript(core->builtinPool->scriptCount - 1)->declaringTraits());
    EXPECT_GE(t->totalSize(), sizeof(Toplevel)) << "the script's globals live after the native part";
    EXPECT_EQ(top->vtable()->toplevel(), top);

    // The script record's creation function makes a toplevel too.
    ScriptObject* made = createToplevelGlobal(top->vtable());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<Toplevel*>(made)->builtinClassCount(), VmBuiltins::kClassCount);

    // A second environment has its own toplevel over the same pool.
    DomainContext* env2 = nullptr;
    Toplevel* top2 = newVmEnvironment(core, env2);
    EXPECT_NE(top2, top);
    EXPECT_EQ(top2->traits(), t);
}

} // namespace
