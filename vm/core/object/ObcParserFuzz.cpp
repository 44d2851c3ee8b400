// Fuzz target of the byte-code block reader: any input either reads into a
// pool or fails with a script error; nothing is read outside the input.
#include <cstdint>
#include <cstring>
#include <new>

#include "kvgc/GC.h"
#include "kvgc/SizeClassMalloc.h"
#include "ovmplus/Domain.h"
#include "ovmplus/Exception.h"
#include "ovmplus/ObcParser.h"
#include "ovmplus/OvmCore.h"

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
    TRY(core) { ovmplus::parseObcBlock(core, data, size, nullptr, domain); }
    CATCH(ovmplus::Exception * e) { (void)e; }
    END_CATCH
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
