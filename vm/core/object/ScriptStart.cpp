// Domain and block environments, and starting a block's scripts.
#include <cstring>

#include "ovmplus/ClassClosure.h"
#include "ovmplus/Debugger.h"
#include "ovmplus/Domain.h"
#include "ovmplus/DomainContext.h"
#include "ovmplus/MethodEnv.h"
#include "ovmplus/Multiname.h"
#include "ovmplus/Namespace.h"
#include "ovmplus/ObcParser.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/Toplevel.h"
#include "ovmplus/Traits.h"
#include "ovmplus/VMString.h"
#include "ovmplus/VTable.h"

namespace ovmplus {

namespace {
// BIND_AMBIGUOUS maps to kAmbiguousEnv. Any other binding is the env pointer that addScript and
// addPrivateScript stored, and a zero binding becomes nullptr.
MethodEnv* envOf(Binding b)
{
    return b == BIND_AMBIGUOUS ? kAmbiguousEnv : reinterpret_cast<MethodEnv*>(b);
}

bool isPrivate(const Namespace* ns)
{
    // A null namespace, or one with a null prefix, counts as private.
    return !ns || isNull(ns->getPrefix());
}
} // namespace

// ---- DomainContext ----

DomainContext* DomainContext::create(OvmCore* core, Domain* domain, DomainContext* base)
{
    // Returns null if either the context or its 8-entry script table can't be allocated.
    KVgc::GC* gc = core->gc();
    auto* d = new (gc) DomainContext;
    if (!d)
        return nullptr;
    d->m_domain = domain;
    d->m_base = base;
    d->m_scripts = BindingTable::create(gc, 8);
    return d->m_scripts ? d : nullptr;
}

MethodEnv* DomainContext::findScriptEnv(String* name, Namespace* ns) const
{
    // Base contexts are searched first, so a name bound in a base wins over the same name bound
    // here.
    if (m_base)
        if (MethodEnv* env = m_base->findScriptEnv(name, ns))
            return env;
    return envOf(m_scripts->get(name, ns));
}

MethodEnv* DomainContext::findScriptEnv(const Multiname& name) const
{
    if (m_base)
        if (MethodEnv* env = m_base->findScriptEnv(name))
            return env;
    // A multiname without a literal name, such as a runtime name, is only looked for in base
    // contexts.
    if (!name.getName())
        return nullptr;
    return envOf(m_scripts->get(name));
}

bool DomainContext::addScript(String* name, Namespace* ns, MethodEnv* env)
{
    // The first script to bind a name keeps it, and a second add returns false without changing
    // anything.
    if (m_scripts->get(name, ns))
        return false;
    // Toplevel is told of the change before the add. This also happens when the add then fails.
    Toplevel::scriptsChanged();
    return m_scripts->add(name, ns, reinterpret_cast<Binding>(env));
}

Toplevel* DomainContext::findToplevel() const
{
    // Walks from this context through its bases and returns the first toplevel set.
    for (const DomainContext* d = this; d; d = d->m_base)
        if (d->m_toplevel)
            return d->m_toplevel;
    return nullptr;
}

// ---- ObcContext ----

ObcContext* ObcContext::create(OvmCore* core, ObcPool* pool, DomainContext* domainEnv, uintptr_t codeContext)
{
    KVgc::GC* gc = core->gc();
    auto* c = new (gc) ObcContext;
    if (!c)
        return nullptr;
    c->m_pool = pool;
    c->m_domainEnv = domainEnv;
    c->m_codeContext = codeContext;
    c->m_privateScripts = BindingTable::create(gc, 8);
    if (!c->m_privateScripts)
        return nullptr;
    // At least one element is allocated even for a pool with no methods. m_methodCount stays 0, so
    // methodEnv then returns null for every index.
    uint32_t n = pool->methodCount;
    void* methods = gc->allocArray(n ? n : 1, sizeof(MethodEnv*));
    if (!methods)
        return nullptr;
    gc->writeBarrier(c, &c->m_methods, methods);
    c->m_methodCount = n;
    return c;
}

MethodEnv* ObcContext::findScriptEnv(const Multiname& name) const
{
    // Domain bindings are checked before the block's private table.
    if (MethodEnv* env = m_domainEnv ? m_domainEnv->findScriptEnv(name) : nullptr)
        return env;
    if (!name.getName())
        return nullptr;
    return envOf(m_privateScripts->get(name));
}

MethodEnv* ObcContext::findScriptEnv(String* name, Namespace* ns) const
{
    // Private namespaces are looked up only in this block's own table, never in the domain chain.
    if (isPrivate(ns))
        return envOf(m_privateScripts->get(name, ns));
    return m_domainEnv ? m_domainEnv->findScriptEnv(name, ns) : nullptr;
}

bool ObcContext::addPrivateScript(String* name, Namespace* ns, MethodEnv* env)
{
    if (m_privateScripts->get(name, ns))
        return false;
    Toplevel::scriptsChanged();
    return m_privateScripts->add(name, ns, reinterpret_cast<Binding>(env));
}

MethodEnv* ObcContext::methodEnv(uint32_t index) const
{
    return index < m_methodCount ? m_methods[index] : nullptr;
}

bool ObcContext::registerMethodEnv(uint32_t index, MethodEnv* env)
{
    // Each index can be set once. Out-of-range or already-filled indexes return false.
    if (index >= m_methodCount || m_methods[index])
        return false;
    KVgc::GC::getGC(this)->writeBarrier(m_methods, &m_methods[index], env);
    return true;
}

// ---- the core's factories and script start ----

ScriptObject* OvmCore::newObject(VTable* vtable, ScriptObject* prototype)
{
    // Capacity 8 makes table storage at once, unlike a zero capacity, which leaves it to the first
    // store.
    return ScriptObject::create(vtable, prototype, 8);
}

ScriptObject* OvmCore::newActivation(VTable* vtable, ScriptObject* prototype)
{
    ScriptObject* o = newObject(vtable, prototype);
    if (o)
        if (MethodEnv* init = vtable->initEnv()) {
            Atom receiver = o->toAtom();
            init->invokeChecked(0, &receiver);
        }
    return o;
}

ObcPool* OvmCore::parseObcBlock(const uint8_t* block, uint32_t length, Toplevel* toplevel, Domain* domain,
                                const ObcNatives* natives, bool allowFunctionSubclass)
{
    ObcPool* pool = ovmplus::parseObcBlock(this, block, length, toplevel, domain, natives, allowFunctionSubclass);
    if (debugger)
        debugger->processObc(pool, block, length);
    return pool;
}

namespace {
// Enters the names a script type binds: private names in the block's own
// table, others in the domain context (the first script keeps a name).
void exportScriptNames(OvmCore* core, ObcContext* obc, DomainContext* domainEnv, MethodEnv* env)
{
    // Walks the type's bindings with next() until it returns 0. In verbose mode only names newly
    // added to the domain are printed.
    BindingTable* bt = env->vtable()->traits()->bindings();
    bool verbose = obc->pool()->verbose();
    for (uint32_t i = bt->next(0); i; i = bt->next(i)) {
        String* name = bt->keyAt(i);
        Namespace* ns = bt->nsAt(i);
        if (isPrivate(ns)) {
            obc->addPrivateScript(name, ns, env);
        } else if (domainEnv->addScript(name, ns, env) && verbose) {
            core->console().print("exporting ").printString(ns->getURI() ? ns->getURI() : core->kEmptyString)
                .print("::").printString(name).print("\n");
        }
    }
}
} // namespace

// The last script in the pool is the entry. All scripts share one scope, taken from the entry's
// declaring scope or made empty. Without a toplevel, the object vtable, the entry vtable and a new
// Toplevel are created and wired together. The entry's names are exported before the other
// scripts' names, so the entry keeps any name it shares with them. Only envs are built here, and
// no script is run.
MethodEnv* OvmCore::initScripts(ObcPool* pool, DomainContext* domainEnv, Toplevel*& toplevel, uintptr_t codeContext)
{
    KVgc::GC* gc = m_gc;
    // A pool with no scripts fails verification with 1047.
    if (pool->scriptCount == 0)
        throwVerifyError(this, toplevel, 1047);
    if (!domainEnv)
        domainEnv = DomainContext::create(this, builtinDomain, nullptr);
    ObcContext* obc = domainEnv ? ObcContext::create(this, pool, domainEnv, codeContext) : nullptr;
    if (!obc)
        throwErrorV(nullptr, 1000);

    MethodInfo* entry = pool->getScript(pool->scriptCount - 1);
    Traits* entryType = entry->declaringTraits();
    auto* declared = static_cast<ScopeTypeChain*>(entryType->declaringScope);
    ScopeTypeChain* types = declared ? declared : ScopeTypeChain::create(gc, nullptr, 0);
    ScopeChain* scope = types ? ScopeChain::create(gc, types, nullptr, publicNamespace) : nullptr;
    if (!scope)
        throwErrorV(nullptr, 1000);

    VTable* objectVTable = nullptr;
    if (toplevel) {
        objectVTable = toplevel->objectVTable();
    } else {
        if (Traits* object = coreTypes.object) {
            objectVTable = VTable::create(gc, object, nullptr, scope, obc, nullptr);
            if (!objectVTable)
                throwErrorV(nullptr, 1000);
            objectVTable->link();
        }
        // The entry type's native size is set before it is resolved, because createToplevel builds
        // the toplevel from this entry vtable.
        if (!entryType->isResolved())
            entryType->nativeSize = uint32_t(toplevelNativeSize());
    }

    VTable* entryVTable = VTable::create(gc, entryType, objectVTable, scope, obc, toplevel);
    if (!entryVTable)
        throwErrorV(nullptr, 1000);
    MethodEnv* entryEnv = MethodEnv::create(entry, entryVTable);
    entryVTable->setInitEnv(entryEnv);

    // With no toplevel, a new one is made and set on the entry env, both vtables, the domain
    // context and the class vtable. The function type is then resolved against it.
    if (!toplevel) {
        entryVTable->link();
        Toplevel* top = createToplevel(entryVTable);
        if (!top)
            throwErrorV(nullptr, 1000);
        toplevel = top;
        entryEnv->setGlobalObject(top);
        entryVTable->setToplevel(top);
        if (objectVTable)
            objectVTable->setToplevel(top);
        domainEnv->setToplevel(top);
        top->setObjectVTable(objectVTable);
        if (coreTypes.klass) {
            VTable* classVTable = VTable::create(gc, coreTypes.klass, objectVTable, scope, obc, top);
            if (!classVTable)
                throwErrorV(nullptr, 1000);
            classVTable->link();
            top->setClassVTable(classVTable);
        }
        if (coreTypes.function)
            coreTypes.function->resolve(top);
    }
    exportScriptNames(this, obc, domainEnv, entryEnv);

    // The condition i + 1 < scriptCount stops before the entry. Example: with 3 scripts, scripts 0
    // and 1 get envs here and script 2 is the entry built above.
    for (uint32_t i = 0; i + 1 < pool->scriptCount; ++i) {
        MethodInfo* init = pool->getScript(i);
        VTable* v = VTable::create(gc, init->declaringTraits(), objectVTable, scope, obc, toplevel);
        if (!v)
            throwErrorV(nullptr, 1000);
        MethodEnv* env = MethodEnv::create(init, v);
        v->setInitEnv(env);
        exportScriptNames(this, obc, domainEnv, env);
    }
    return entryEnv;
}

Atom OvmCore::executeObcPool(ObcPool* pool, DomainContext* domainEnv, Toplevel*& toplevel, uintptr_t codeContext)
{
    // toplevel is in and out. If one was passed in, a fresh global is made for the entry script.
    // Otherwise the global is the Toplevel just created by initScripts. The entry's init then runs
    // with that global as receiver.
    bool hadToplevel = toplevel != nullptr;
    MethodEnv* env = initScripts(pool, domainEnv, toplevel, codeContext);
    ScriptObject* global = hadToplevel ? env->createScriptGlobal() : env->globalObject();
    Atom receiver = global->toAtom();
    return env->invokeChecked(0, &receiver);
}

} // namespace ovmplus
