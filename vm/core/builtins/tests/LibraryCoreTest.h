// A core whose byte code does nothing, for tests of what registering and
// starting libraries builds (not of what their code does).
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "kvgc/GC.h"
#include "kvgc/SizeClassMalloc.h"
#include "ovmplus/Exception.h"
#include "ovmplus/MethodEnv.h"
#include "ovmplus/MethodInfo.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/VMString.h"

// Every byte-code method runs as a method that returns undefined (or 0).
class NoOpExecutor : public ovmplus::MethodExecutor {
public:
    void verify(ovmplus::MethodInfo* m, ovmplus::Toplevel* toplevel) override
    {
        m->resolveSignature(toplevel);
        m->setCodeEntry(m->returnsDouble() ? reinterpret_cast<void*>(&nothingN) : reinterpret_cast<void*>(&nothing));
    }

private:
    static uintptr_t nothing(ovmplus::MethodEnv*, int32_t, uint32_t*) { return uintptr_t(ovmplus::undefinedAtom); }
    static double nothingN(ovmplus::MethodEnv*, int32_t, uint32_t*) { return 0; }
};

class LibraryCoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KVgc::SizeClassMalloc::createInstance();
        gc = new KVgc::GC(KVgc::PageHeap::instance());
        core = new ovmplus::OvmCore(gc);
        core->executor = &executor;
    }
    void TearDown() override
    {
        core->executor = nullptr;
        delete core;
        delete gc;
    }

    // 0 when f returns normally, else nonzero (a thrown error, whose text
    // is kept in lastError).
    template <class F>
    int errorOf(F f)
    {
        volatile int id = 0;
        TRY(core) { f(); }
        CATCH(ovmplus::Exception * e)
        {
            id = -1;
            ovmplus::UTF8String* u = core->string(e->atom)->toUTF8();
            lastError.assign(u->c_str(), size_t(u->length()));
        }
        END_CATCH
        return id;
    }

    std::string lastError;

    NoOpExecutor executor;
    KVgc::GC* gc = nullptr;
    ovmplus::OvmCore* core = nullptr;
};
