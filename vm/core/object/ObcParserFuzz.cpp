// Fuzz target of the byte-code block reader: any input either reads into a
// pool or fails with a script error; nothing is read outside the input. A
// pool that reads is also laid out and started (its types resolved, its
// scripts bound and the entry script called, which fails without an
// execution engine), so the layout sees every shape the reader accepts.
#include <cstdint>
#include <cstring>
#include <new>

#include "kvgc/GC.h"
#include "kvgc/SizeClassMalloc.h"
#include "ovmplus/Domain.h"
#include "ovmplus/Exception.h"
#include "ovmplus/MethodInfo.h"
#include "ovmplus/ObcParser.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/Toplevel.h"
#include "ovmplus/Traits.h"

namespace {

struct FuzzVm {
    KVgc::GC* gc;
    ovmplus::OvmCore* core;
    int runs = 0;
    FuzzVm()
    {
        KVgc::SizeClassMalloc::createInstance();
        gc = new KVgc::GC(KVgc::PageHeap::instance());
        core = new ovmplus::OvmCore(gc);
        core->setConsoleOutput(nullptr);
    }
};

FuzzVm& vm()
{
    static FuzzVm* instance = new FuzzVm();
    return *instance;
}

__attribute__((noinline)) void parseOnce(ovmplus::OvmCore* core, const uint8_t* data, uint32_t size)
{
    ovmplus::Domain* domain = ovmplus::Domain::create(core, nullptr);
    if (!domain)
        return;
    ovmplus::ObcPool* volatile pool = nullptr;
    TRY(core) { pool = ovmplus::parseObcBlock(core, data, size, nullptr, domain); }
    CATCH(ovmplus::Exception * e) { (void)e; }
    END_CATCH
    if (pool) {
        for (uint32_t i = 0; i < pool->classCount; ++i) {
            ovmplus::Traits* ctraits = pool->getClass(i)->declaringTraits();
            TRY(core) { ctraits->itraits()->resolve(nullptr); }
            CATCH(ovmplus::Exception * e) { (void)e; }
            END_CATCH
            TRY(core) { ctraits->resolve(nullptr); }
            CATCH(ovmplus::Exception * e) { (void)e; }
            END_CATCH
        }
        ovmplus::Toplevel* toplevel = nullptr;
        TRY(core) { core->executeObcPool(pool, nullptr, toplevel, 0); }
        CATCH(ovmplus::Exception * e) { (void)e; }
        END_CATCH
        KVgc::keepAlive(toplevel);
    }
    KVgc::keepAlive(pool);
    KVgc::keepAlive(domain);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzVm& v = vm();
    // An exact-size copy, so that a read past the input is a read past an
    // allocation.
    uint8_t* copy = static_cast<uint8_t*>(::operator new(size ? size : 1));
    if (size)
        std::memcpy(copy, data, size);
    parseOnce(v.core, copy, uint32_t(size));
    ::operator delete(copy);
    if (++v.runs % 256 == 0)
        v.gc->collect();
    return 0;
}
