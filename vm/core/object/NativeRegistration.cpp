// Registration of byte-code libraries with native tables: the VM's own
// library (the core's built-in pool and domain) and the host's libraries.
#include "ovmplus/Domain.h"
#include "ovmplus/DomainContext.h"
#include "ovmplus/MethodInfo.h"
#include "ovmplus/NativeTables.h"
#include "ovmplus/ObcParser.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/Toplevel.h"

namespace ovmplus {

void OvmCore::indexNativeTables(const NativeClassRecord* classTable, const NativeScriptRecord* scriptTable,
                                MethodInfo** methods, uint32_t methodCount, const NativeClassRecord** classes,
                                uint32_t classCount, const NativeScriptRecord** scripts, uint32_t scriptCount)
{
    // A method table's records go to their method index; a record whose
    // kind is not 1, 2, 4 or 5 leaves the entry as it is. Indices beyond the
    // arrays are ignored rather than written past their ends.
    auto indexMethods = [&](const NativeMethodRecord* records) {
        for (const NativeMethodRecord* r = records; r && r->methodIndex != kNativeTableEnd; ++r) {
            if (uint32_t(r->methodIndex) >= methodCount)
                continue;
            NativeMethodInfo* m = NativeMethodInfo::create(m_gc, *r);
            if (!m) {
                if (r->kind == kNativeTyped || r->kind == kNativeTypedExtra || r->kind == kNativeAtoms ||
                    r->kind == kNativeAtomsExtra)
                    throwErrorV(nullptr, 1000);
                continue;
            }
            m_gc->writeBarrier(methods, &methods[r->methodIndex], m);
        }
    };
    for (const NativeClassRecord* c = classTable; c && c->classIndex != kNativeTableEnd; ++c) {
        if (uint32_t(c->classIndex) < classCount)
            classes[c->classIndex] = c;
        indexMethods(c->methods);
    }
    for (const NativeScriptRecord* s = scriptTable; s && s->scriptIndex != kNativeTableEnd; ++s) {
        if (uint32_t(s->scriptIndex) < scriptCount)
            scripts[s->scriptIndex] = s;
        indexMethods(s->methods);
    }
}

namespace {
// The three by-index arrays of a library's tables, zeroed collector memory
// (errors unwind with longjmp, so nothing here owns C++ memory). The method
// array holds the new methods until the reader takes them; the records
// themselves are constant data.
struct IndexedNatives {
    IndexedNatives(OvmCore* core, const BuiltinByteCodeDescriptor& d)
    {
        KVgc::GC* gc = core->gc();
        uint32_t n = d.nativeMethodCount;
        auto* methods = static_cast<MethodInfo**>(gc->allocArray(n ? n : 1, sizeof(MethodInfo*)));
        auto* classes = static_cast<const NativeClassRecord**>(gc->allocArray(d.classCount + 1, sizeof(void*)));
        auto* scripts = static_cast<const NativeScriptRecord**>(gc->allocArray(d.scriptCount + 1, sizeof(void*)));
        if (!methods || !classes || !scripts)
            core->throwErrorV(nullptr, 1000);
        core->indexNativeTables(d.classes, d.scripts, methods, n, classes, d.classCount, scripts, d.scriptCount);
        view.methods = methods;
        view.methodCount = n;
        view.classes = classes;
        view.classCount = d.classCount;
        view.scripts = scripts;
        view.scriptCount = d.scriptCount;
    }
    ObcNatives view;
};
} // namespace

ObcPool* OvmCore::registerVmLibrary(const BuiltinByteCodeDescriptor& d)
{
    IndexedNatives natives(this, d);
    Domain* domain = Domain::create(this, nullptr);
    if (!domain)
        throwErrorV(nullptr, 1000);
    builtinDomain = domain;
    ObcPool* pool = parseObcBlock(d.block, d.blockLength, nullptr, domain, &natives.view, false);
    builtinPool = pool;
    // Everything the library runs counts as the VM's own code.
    for (uint32_t i = 0; i < pool->methodCount; ++i)
        if (MethodInfo* m = pool->getMethodInfo(i))
            m->flags |= MethodInfo::BUILTIN;
    for (uint32_t i = 0; i < pool->classCount; ++i)
        if (MethodInfo* m = pool->getClass(i))
            m->flags |= MethodInfo::BUILTIN;
    for (uint32_t i = 0; i < pool->scriptCount; ++i)
        if (MethodInfo* m = pool->getScript(i))
            m->flags |= MethodInfo::BUILTIN;
    return pool;
}

ObcPool* OvmCore::registerHostLibrary(const BuiltinByteCodeDescriptor& d, DomainContext* domainEnv,
                                      Toplevel*& toplevel, uintptr_t codeContext)
{
    IndexedNatives natives(this, d);
    Domain* domain = domainEnv ? domainEnv->domain() : builtinDomain;
    ObcPool* pool = parseObcBlock(d.block, d.blockLength, toplevel, domain, &natives.view, false);
    executeObcPool(pool, domainEnv, toplevel, codeContext);
    return pool;
}

Toplevel* OvmCore::newVmToplevel(DomainContext*& domainEnv)
{
    if (!builtinPool)
        throwErrorV(nullptr, 1047);
    DomainContext* env = DomainContext::create(this, builtinDomain, nullptr);
    if (!env)
        throwErrorV(nullptr, 1000);
    Toplevel* toplevel = nullptr;
    executeObcPool(builtinPool, env, toplevel, 0);
    domainEnv = env;
    return toplevel;
}

} // namespace ovmplus
