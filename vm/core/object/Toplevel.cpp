// The global object of a script environment: its built-in class table and
// the operators on atoms that the object model calls.
#include "ovmplus/Toplevel.h"

#include <atomic>
#include <cstring>

#include "ovmplus/ClassClosure.h"
#include "ovmplus/DomainContext.h"
#include "ovmplus/MethodEnv.h"
#include "ovmplus/Multiname.h"
#include "ovmplus/Namespace.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/ObjectModelHooks.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/Traits.h"
#include "ovmplus/VMString.h"
#include "ovmplus/VTable.h"

namespace ovmplus {

namespace ObjectModel {
// Builds the global object of a script environment and answers the object model's questions about
// atoms. It keeps a table of built-in class closures indexed by class id, filled one id at a time
// on first request. It offers views of an atom's traits, prototype and vtable, and the call,
// construct and coerce operators. Binding lookups and script-environment lookups go through two
// remembered-lookup tables held by the toplevel. Script entries are checked against one global
// script epoch, which scriptsChanged advances. Creation goes through create. The destructor clears
// the cached class references, but during a collection it only clears those whose referent is
// marked.
ClassClosure* builtinErrorClass(Toplevel* toplevel, int classId)
{
    return toplevel ? toplevel->getBuiltinClass(classId) : nullptr;
}

// The core is unused; create takes the collector from the vtable's traits.
Toplevel* createToplevel(OvmCore* core, VTable* vtable)
{
    (void)core;
    return Toplevel::create(vtable);
}

size_t toplevelNativeSize(OvmCore* core)
{
    (void)core;
    return Toplevel::nativeSize();
}
} // namespace ObjectModel

uint32_t Toplevel::nativeSize()
{
    // This is only the C++ object; create adds whatever extra size the traits ask for.
    return sizeof(Toplevel);
}

Toplevel* Toplevel::create(VTable* vtable)
{
    Traits* t = vtable->traits();
    // For example, if totalSize is 40 bytes larger than sizeof(Toplevel), those 40 bytes are
    // passed as extra space after the object; a smaller totalSize adds nothing.
    uint32_t size = t->totalSize();
    if (size < sizeof(Toplevel))
        size = sizeof(Toplevel);
    auto* top = new (t->core()->gc(), size - sizeof(Toplevel)) Toplevel(vtable);
    if (top && top->m_builtinCount && !top->m_builtinClasses)
        return nullptr;
    return top;
}

Toplevel::Toplevel(VTable* vtable) : ScriptObject(vtable, nullptr, 8)
{
    OvmCore* c = core();
    // With no builtin pool there is no class table, and getBuiltinClass returns null for every id.
    uint32_t n = c->builtinPool ? c->builtinPool->classCount : 0;
    if (n) {
        // The count is set only after the table is stored, so a failed allocation leaves every id
        // out of range instead of indexing a missing table.
        void* table = c->gc()->allocArray(n, sizeof(ClassClosure*));
        if (table) {
            // The table is collector memory held by this object, so the store goes through the
            // barrier with this as container.
            c->gc()->writeBarrier(this, &m_builtinClasses, table);
            m_builtinCount = n;
        }
    }
}

Toplevel::~Toplevel()
{
    m_builtinClasses = nullptr;
    m_builtinCount = 0;
    // These are the eleven class references the toplevel caches.
    KVgc::RCPtr<ClassClosure>* refs[] = {&stringClass, &objectClass, &uintClass, &intClass, &numberClass,
                                         &namespaceClass, &methodClosureClass, &functionClass, &classClass,
                                         &booleanClass, &arrayClass};
    KVgc::GC* gc = KVgc::GC::getGC(this);
    for (auto* r : refs) {
        // During a collection only referents that live on are released.
        if (!gc->isCollecting() || (r->get() && KVgc::GC::isMarked(r->get())))
            r->clear();
    }
}

ScriptObject* Toplevel::objectPrototype() const
{
    return objectClass ? objectClass->prototype() : nullptr;
}

// ---- built-in classes ----

ClassClosure* Toplevel::getBuiltinClass(int classId)
{
    // For example, with a count of 10, ids -1 and 10 both give null.
    if (classId < 0 || uint32_t(classId) >= m_builtinCount)
        return nullptr;
    // A filled entry is returned directly; an empty one is resolved, and a failed resolve stores
    // nothing, so it is tried again on the next request.
    if (ClassClosure* c = m_builtinClasses[classId])
        return c;
    return resolveBuiltinClass(classId);
}

ClassClosure* Toplevel::resolveBuiltinClass(int classId)
{
    OvmCore* c = core();
    ObcPool* pool = c->builtinPool;
    // The id is checked against both the pool's class count and the table's count, because the two
    // are read at different times.
    if (!pool || classId < 0 || uint32_t(classId) >= pool->classCount || uint32_t(classId) >= m_builtinCount)
        return nullptr;
    MethodInfo* cinit = pool->getClass(uint32_t(classId));
    // The class's init method names its declaring traits, and their instance traits supply the
    // class name and namespace to search for.
    Traits* itraits = cinit && cinit->declaringTraits() ? cinit->declaringTraits()->itraits() : nullptr;
    ObcContext* obc = vtable()->obcEnv();
    if (!itraits || !obc)
        return nullptr;
    MethodEnv* env = obc->findScriptEnv(itraits->name(), itraits->ns());
    // An ambiguous result, meaning more than one script defines the name, is treated like not
    // found.
    if (!env || env == kAmbiguousEnv)
        return nullptr;
    ScriptObject* global = env->initScriptGlobal();
    Binding b = global->traits()->findBinding(itraits->name(), itraits->ns());
    // The class must sit in a const or var slot of the defining script's global.
    if (bindingKind(b) != BKIND_CONST && bindingKind(b) != BKIND_VAR)
        return nullptr;
    Atom a = global->getSlotAtom(bindingId(b));
    if (!isObjectAtom(a))
        return nullptr;
    // Any object found in that slot is taken to be the class closure.
    auto* cls = static_cast<ClassClosure*>(atomObject(a));
    // The container passed to the barrier is the table, since the entry lives in it.
    c->gc()->writeBarrier(m_builtinClasses, &m_builtinClasses[classId], cls);
    return cls;
}

// ---- type views ----

namespace {
[[noreturn]] void throwNullOrUndefined(Toplevel* top, Atom a)
{
    // The error code depends on whether the atom is undefined or null.
    throwBuiltinError(top->core(), top, kTypeErrorClass, a == undefinedAtom ? 1010 : 1009);
}
} // namespace

Traits* Toplevel::toTraits(Atom a)
{
    if (isNullOrUndefined(a)) {
        // Throwing the TypeError needs its class, so when that class cannot be resolved a verify
        // error is thrown instead.
        if (!getBuiltinClass(kTypeErrorClass))
            throwVerifyError(core(), this, 1107);
        throwNullOrUndefined(this, a);
    }
    const CoreTypes& types = core()->coreTypes;
    // Integer and double atoms both fall to the default case and map to the number type.
    switch (atomKind(a)) {
    case kObjectType:
        return atomObject(a)->traits();
    case kStringType:
        return types.string;
    case kNamespaceType:
        return types.namespaceType;
    case kBooleanType:
        return types.boolean;
    default:
        return types.number;
    }
}

// The class object of a primitive atom's type (null before it exists).
ClassClosure* Toplevel::primitiveClass(Atom a) const
{
    // Callers rule out null and undefined first; integer atoms also map to the Number class here.
    switch (atomKind(a)) {
    case kStringType:
        return stringClass;
    case kNamespaceType:
        return namespaceClass;
    case kBooleanType:
        return booleanClass;
    default:
        return numberClass;
    }
}

ScriptObject* Toplevel::toPrototype(Atom a)
{
    if (isNullOrUndefined(a))
        throwNullOrUndefined(this, a);
    // An object's prototype is its delegate.
    if (atomKind(a) == kObjectType)
        return atomObject(a)->getDelegate();
    ClassClosure* cls = primitiveClass(a);
    return cls ? cls->prototype() : nullptr;
}

VTable* Toplevel::toVTable(Atom a)
{
    if (isNullOrUndefined(a))
        throwNullOrUndefined(this, a);
    if (atomKind(a) == kObjectType)
        return atomObject(a)->vtable();
    ClassClosure* cls = primitiveClass(a);
    // For a primitive, this is the instance vtable of the primitive's class.
    return cls ? cls->ivtable() : nullptr;
}

// ---- operators ----

// ---- remembered lookups ----
//
// Two direct-mapped tables in collector memory, held by the toplevel: one
// entry per hash of the key, a new key replaces the old one. Entries hold
// their keys (the collector is conservative and the stores go through the
// barriers), so no key can die and come back at the same address while it
// is remembered.
//
// Binding lookups: (type, name, namespace or namespace set) -> binding,
// ambiguity excepted. Only resolved types are remembered: their binding
// tables and those of their bases are complete and never change again.
//
// Script lookups: (code context, name, namespace or namespace set) -> the
// defining script's environment, found ones only. They hold for one value
// of the script epoch, which every new script in any table advances.

namespace {

struct BindingCacheEntry {
    Traits* traits;
    String* name;
    Namespace* ns;
    NamespaceSet* nsset;
    Binding value;
};

struct ScriptCacheEntry {
    ObcContext* obc;
    String* name;
    Namespace* ns;
    NamespaceSet* nsset;
    MethodEnv* env;
    uint32_t epoch;
};

// The binding table has 1024 entries and the script table has 256.
constexpr uint32_t kBindingCacheBits = 10;
constexpr uint32_t kScriptCacheBits = 8;

std::atomic<uint32_t> g_scriptEpoch{1};

inline uint32_t cacheSlot(const void* owner, const String* name, const void* ns, uint32_t bits)
{
    // Each of the three addresses is multiplied by an odd constant and the results are xored
    // together. The mix is multiplied once more, and its top `bits` bits pick the slot, so with 10
    // bits the slot is in 0..1023.
    uint32_t h = uint32_t(reinterpret_cast<uintptr_t>(owner)) * 0x9E3779B1u;
    h ^= uint32_t(reinterpret_cast<uintptr_t>(name)) * 0x85EBCA77u;
    h ^= uint32_t(reinterpret_cast<uintptr_t>(ns)) * 0xC2B2AE3Du;
    h *= 0x9E3779B1u;
    return h >> (32 - bits);
}

template <typename Entry>
Entry* cacheTable(Toplevel* top, void*& field, uint32_t bits)
{
    // The table is made on first use. If allocation fails, the function returns null and the
    // caller simply remembers nothing.
    if (!field) {
        KVgc::GC* gc = KVgc::GC::getGC(top);
        void* table = gc->allocArray(size_t(1) << bits, sizeof(Entry));
        if (!table)
            return nullptr;
        gc->writeBarrier(top, &field, table);
    }
    return static_cast<Entry*>(field);
}

// Stores the key parts common to both tables.
template <typename Entry>
void storeKey(KVgc::GC* gc, Entry* table, Entry& e, String* name, const Multiname& mn)
{
    // Name and namespace go through the reference-counting barrier; the namespace set goes through
    // the plain one.
    gc->writeBarrierRC(table, &e.name, name);
    gc->writeBarrierRC(table, &e.ns, mn.getNamespace());
    gc->writeBarrier(table, &e.nsset, mn.getNsset());
}

} // namespace

Binding Toplevel::getBinding(Traits* traits, const Multiname* name)
{
    // Null traits and non-binding names, such as runtime-qualified ones, have no binding.
    if (!traits || !name->isBinding())
        return BIND_NONE;
    String* s = name->getName();
    Namespace* ns = name->getNamespace();
    NamespaceSet* set = name->getNsset();
    // When the multiname has a namespace set, the set stands in for the namespace in the hash. The
    // entry still compares both fields.
    uint32_t slot = cacheSlot(traits, s, set ? static_cast<void*>(set) : ns, kBindingCacheBits);
    auto* cache = static_cast<BindingCacheEntry*>(m_bindingCache);
    if (cache) {
        const BindingCacheEntry& e = cache[slot];
        // All four key fields must match. A different key that shares the slot misses here, and
        // after the search it replaces the old entry.
        if (e.traits == traits && e.name == s && e.ns == ns && e.nsset == set)
            return e.value;
    }
    Binding b = set ? traits->findBinding(s, set) : traits->findBinding(s, ns);
    // Ambiguity throws before anything is stored, so it is never remembered.
    if (b == BIND_AMBIGUOUS)
        throwBuiltinError(core(), this, kTypeErrorClass, 1008, name->format(core()));
    // Only resolved traits are stored. The table is created here if it does not exist yet.
    if (traits->isResolved() && (cache || (cache = cacheTable<BindingCacheEntry>(this, m_bindingCache,
                                                                                  kBindingCacheBits)))) {
        KVgc::GC* gc = KVgc::GC::getGC(cache);
        BindingCacheEntry& e = cache[slot];
        gc->writeBarrier(cache, &e.traits, traits);
        storeKey(gc, cache, e, s, *name);
        // Accessor bindings point to collector memory.
        gc->writeBarrier(cache, &e.value, reinterpret_cast<void*>(b));
    }
    return b;
}

MethodEnv* Toplevel::findScriptEnv(ObcContext* obc, const Multiname& name)
{
    // Non-binding names skip the table entirely.
    if (!name.isBinding())
        return obc->findScriptEnv(name);
    String* s = name.getName();
    Namespace* ns = name.getNamespace();
    NamespaceSet* set = name.getNsset();
    // The epoch is read before the search. If a script is added while the search runs, the stored
    // entry carries the old epoch and misses on its next use.
    uint32_t epoch = g_scriptEpoch.load(std::memory_order_relaxed);
    uint32_t slot = cacheSlot(obc, s, set ? static_cast<void*>(set) : ns, kScriptCacheBits);
    auto* cache = static_cast<ScriptCacheEntry*>(m_scriptCache);
    if (cache) {
        const ScriptCacheEntry& e = cache[slot];
        // An entry from an earlier epoch misses even if its key matches.
        if (e.obc == obc && e.epoch == epoch && e.name == s && e.ns == ns && e.nsset == set)
            return e.env;
    }
    MethodEnv* env = obc->findScriptEnv(name);
    // Not-found and ambiguous results are returned but never remembered.
    if (!env || env == kAmbiguousEnv)
        return env;
    if (cache || (cache = cacheTable<ScriptCacheEntry>(this, m_scriptCache, kScriptCacheBits))) {
        KVgc::GC* gc = KVgc::GC::getGC(cache);
        ScriptCacheEntry& e = cache[slot];
        gc->writeBarrier(cache, &e.obc, obc);
        storeKey(gc, cache, e, s, name);
        gc->writeBarrier(cache, &e.env, env);
        // The epoch is a plain integer, so it is stored without a barrier.
        e.epoch = epoch;
    }
    return env;
}

void Toplevel::scriptsChanged()
{
    // The epoch is global, so one increment invalidates the script entries of every toplevel.
    g_scriptEpoch.fetch_add(1, std::memory_order_relaxed);
}

Atom Toplevel::callproperty(Atom base, const Multiname* name, int argc, Atom* argv, VTable* vtable)
{
    // A null vtable gives null traits, hence no binding, and the call takes the dynamic path
    // below.
    Binding b = getBinding(vtable ? vtable->traits() : nullptr, name);
    switch (bindingKind(b)) {
    case BKIND_METHOD: {
        MethodEnv* env = vtable->methodEnv(bindingId(b));
        // argv[0] is the receiver slot, and argc counts the arguments after it.
        argv[0] = base;
        return env->invokeChecked(argc, argv);
    }
    case BKIND_VAR:
    case BKIND_CONST:
        argv[0] = base;
        // The slot holds a function value, which is called with base as the receiver.
        return op_call(atomObject(base)->getSlotAtom(bindingId(b)), argc, argv);
    case BKIND_ACCESSOR: {
        Binding getter = bindingAccessor(b)->getter;
        // A property with a setter but no getter cannot be read for the call, so this throws a
        // ReferenceError.
        if (!getter)
            throwBuiltinError(core(), this, kReferenceErrorClass, 1077, name->format(core()),
                              vtable->traits()->format());
        Atom receiver = base;
        // The getter runs with no arguments, and its result is the function that is then called.
        Atom f = vtable->methodEnv(bindingId(getter))->invokeChecked(0, &receiver);
        argv[0] = base;
        return op_call(f, argc, argv);
    }
    default:
        break;
    }
    // An unbound name on an object goes to the object's own dynamic call.
    if (isObjectAtom(base))
        return atomObject(base)->callProperty(name, argc, argv);
    // A primitive finds the function through its class's prototype. If that class does not exist
    // yet, the result is a ReferenceError.
    ScriptObject* proto = toPrototype(base);
    if (!proto)
        throwBuiltinError(core(), this, kReferenceErrorClass, 1069, name->format(core()),
                          toTraits(base) ? toTraits(base)->format() : core()->kAsterisk);
    Atom f = proto->getMultinameProperty(name);
    argv[0] = base;
    return op_call(f, argc, argv);
}

Atom Toplevel::op_call(Atom function, int argc, Atom* argv)
{
    // Any non-object callee throws a TypeError.
    if (isObjectAtom(function))
        return atomObject(function)->call(argc, argv);
    throwBuiltinError(core(), this, kTypeErrorClass, 1006, core()->internCString("value"));
}

Atom Toplevel::op_construct(Atom constructor, int argc, Atom* argv)
{
    if (isObjectAtom(constructor))
        return atomObject(constructor)->construct(argc, argv);
    throwBuiltinError(core(), this, kTypeErrorClass, 1007);
}

Atom Toplevel::coerce(Atom a, Traits* type)
{
    // A null type means untyped, so the value passes unchanged.
    if (!type)
        return a;
    OvmCore* c = core();
    const CoreTypes& types = c->coreTypes;
    if (type == types.boolean)
        return c->booleanAtom(a);
    if (type == types.number)
        return c->numberAtom(a);
    if (type == types.intType)
        return c->intAtom(a);
    if (type == types.uintType)
        return c->uintAtom(a);
    // Null and undefined become the null string atom; anything else is converted to a string.
    if (type == types.string)
        return isNullOrUndefined(a) ? nullStringAtom : makeAtom(c->string(a), kStringType);
    // Object keeps every value except undefined, which becomes null.
    if (type == types.object)
        return a == undefinedAtom ? nullObjectAtom : a;
    // For every other type, null and undefined become null, except that void gives undefined.
    if (isNullOrUndefined(a))
        return type == types.voidType ? undefinedAtom : nullObjectAtom;
    Traits* own;
    switch (atomKind(a)) {
    case kObjectType:
        own = atomObject(a)->traits();
        break;
    case kStringType:
        own = types.string;
        break;
    case kNamespaceType:
        own = types.namespaceType;
        break;
    case kBooleanType:
        own = types.boolean;
        break;
    // Unlike toTraits, integer atoms are typed int here for the subtype test.
    case kIntegerType:
        own = types.intType;
        break;
    default:
        own = types.number;
        break;
    }
    // If the value's type is not a subtype of the target, a TypeError reports both the value and
    // the type.
    if (!own || !own->isSubtypeOf(type))
        throwBuiltinError(c, this, kTypeErrorClass, 1034, c->format(a), type->format());
    return a;
}

void Toplevel::coerceobj(ScriptObject* object, Traits* type)
{
    // A null object or a null type always passes.
    if (object && type && !object->traits()->isSubtypeOf(type))
        throwBuiltinError(core(), this, kTypeErrorClass, 1034, core()->format(object->toAtom()), type->format());
}

} // namespace ovmplus
