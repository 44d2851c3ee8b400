// Types and methods as the reader creates them.
#include "ovmplus/Traits.h"

#include <cstdio>

#include "ovmplus/MethodInfo.h"
#include "ovmplus/Multiname.h"
#include "ovmplus/Namespace.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/VMString.h"

namespace ovmplus {

namespace {
// Creates and fills Traits, the type records the reader builds, and MethodInfo records. Each
// Traits has a binding table searched along the base chain and an open-addressed hash set of
// implemented types, sized once at creation. That set receives the base and everything in the
// base's set, and adding more types than the set has room for fails. An optional table of metadata
// positions is indexed by slot number, then by slot count plus method index. A MethodInfo can be
// bound to its declaring type only once.
uint32_t setCapacity(uint32_t n)
{
    // Adds a quarter plus one for headroom and rounds up to a power of two, capped at 2^24; for
    // example, n = 6 gives 8 and n = 7 gives 16.
    uint32_t want = n * 5 / 4 + 1;
    uint32_t c = 1;
    while (c < want && c < 0x1000000u)
        c <<= 1;
    return c;
}
} // namespace

Traits* Traits::create(OvmCore* core, Traits* base, uint32_t traitCount, uint32_t implementedCount,
                       uint32_t nativeSize)
{
    // The set is sized for the declared implemented types plus the base's own requested count plus
    // the base itself.
    uint32_t n = implementedCount + (base ? base->m_implRequested + 1 : 0);
    if (n > 0x100000 || traitCount > 0x1000000)
        return nullptr;
    uint32_t capacity = setCapacity(n);
    // The allocation adds capacity - 1 extra pointer slots for the implemented-type set beyond the
    // object.
    Traits* t = new (core->gc(), (capacity - 1) * sizeof(Traits*)) Traits;
    if (!t)
        return nullptr;
    t->m_core = core;
    t->m_implRequested = n;
    t->m_implCapacity = capacity;
    t->nativeSize = nativeSize;
    BindingTable* bindings = BindingTable::create(core->gc(), traitCount * 5 / 4 + 1);
    if (!bindings)
        return nullptr;
    t->m_bindings = bindings;
    if (base) {
        t->m_base = base;
        // A derived type's slots and methods are numbered after its base's, starting from the
        // base's counts.
        t->slotCount = base->slotCount;
        t->methodCount = base->methodCount;
        if (!t->addImplementedType(base))
            return nullptr;
    }
    return t;
}

void Traits::setPool(ObcPool* pool) { m_pool = pool; }
void Traits::setName(Namespace* ns, String* name)
{
    m_ns = ns;
    m_name = name;
}
void Traits::setProtectedNamespace(Namespace* ns) { m_protectedNs = ns; }
void Traits::setInit(MethodInfo* m) { m_init = m; }
void Traits::setItraits(Traits* t) { m_itraits = t; }

String* Traits::format() const
{
    if (!m_name) {
        char buf[32];
        // An unnamed type is labelled by its address.
        std::snprintf(buf, sizeof buf, "Traits@%x", unsigned(reinterpret_cast<uintptr_t>(this)));
        return m_core->newString(buf);
    }
    return Multiname::formatQName(m_core, m_ns, m_name);
}

Binding Traits::findBinding(String* name, Namespace* ns) const
{
    // The first table in the chain that has the name wins, so a derived type's binding hides its
    // base's.
    for (const Traits* t = this; t; t = t->m_base)
        if (Binding b = t->m_bindings->get(name, ns))
            return b;
    return BIND_NONE;
}

Binding Traits::findBinding(String* name, const NamespaceSet* set) const
{
    for (const Traits* t = this; t; t = t->m_base)
        if (Binding b = t->m_bindings->get(name, set))
            return b;
    return BIND_NONE;
}

AccessorPair* Traits::getAccessorPair(String* name, Namespace* ns) const
{
    // Only this type's own table is searched, not the base chain.
    Binding b = m_bindings->get(name, ns);
    return bindingKind(b) == BKIND_ACCESSOR ? bindingAccessor(b) : nullptr;
}

bool Traits::addOne(Traits* t)
{
    uint32_t mask = m_implCapacity - 1;
    // Capacity is a power of two, so the mask works. The start slot comes from the address bits
    // above the low 3, and the probe step grows 7, 8, 9 and so on.
    uint32_t i = uint32_t(reinterpret_cast<uintptr_t>(t) >> 3) & mask;
    uint32_t step = 7;
    for (uint32_t n = 0; n <= m_implCapacity; ++n) {
        Traits* e = m_implemented[i];
        // A type that is already present counts as success without being stored again.
        if (e == t)
            return true;
        if (!e) {
            KVgc::GC::getGC(this)->writeBarrier(this, &m_implemented[i], t);
            if (t->isInterface())
                m_flags |= kHasInterfaces;
            return true;
        }
        i = (i + step++) & mask;
    }
    // The growing-step probe need not reach every slot, so a linear scan is the fallback. False
    // means the set is full.
    for (i = 0; i < m_implCapacity; ++i) {
        if (m_implemented[i] == t)
            return true;
        if (!m_implemented[i]) {
            KVgc::GC::getGC(this)->writeBarrier(this, &m_implemented[i], t);
            if (t->isInterface())
                m_flags |= kHasInterfaces;
            return true;
        }
    }
    return false;
}

bool Traits::addImplementedType(Traits* t)
{
    if (!addOne(t))
        return false;
    // Copying t's whole set brings in every type t implements, as well as t itself.
    for (uint32_t i = 0; i < t->m_implCapacity; ++i)
        if (Traits* e = t->m_implemented[i])
            if (!addOne(e))
                return false;
    return true;
}

bool Traits::findImplementedType(const Traits* t) const
{
    uint32_t mask = m_implCapacity - 1;
    uint32_t i = uint32_t(reinterpret_cast<uintptr_t>(t) >> 3) & mask;
    uint32_t step = 7;
    // The probe sequence is the same as in addOne. Entries are never removed, so an empty slot on
    // the path means the type is absent.
    for (uint32_t n = 0; n <= m_implCapacity; ++n) {
        const Traits* e = m_implemented[i];
        if (e == t)
            return true;
        if (!e)
            return false;
        i = (i + step++) & mask;
    }
    for (i = 0; i < m_implCapacity; ++i)
        if (m_implemented[i] == t)
            return true;
    return false;
}

// ---- metadata positions ----

bool Traits::setMetadataPos(uint32_t index, uint32_t pos)
{
    // Slots come first, then methods, so index slotCount + dispId addresses a method.
    uint32_t n = slotCount + methodCount;
    if (index >= n)
        return false;
    if (!m_metadataPos) {
        // The table is allocated zeroed on first use, 4 bytes per entry.
        auto* table = static_cast<uint32_t*>(m_core->gc()->alloc(n * 4, KVgc::kZero));
        if (!table)
            return false;
        KVgc::GC::getGC(this)->writeBarrierFind(&m_metadataPos, table);
    }
    // A position of 0 reads as no metadata in the getters.
    m_metadataPos[index] = pos;
    return true;
}

uint32_t Traits::getSlotMetadataPos(uint32_t slot, ObcPool*& pool) const
{
    // The walk goes to the base only while the slot number is within that type's slots. Inherited
    // slots keep their numbers, so the same index works in the base.
    for (const Traits* t = this; t && slot < t->slotCount; t = t->m_base)
        if (t->m_metadataPos && t->m_metadataPos[slot]) {
            pool = t->m_pool;
            return t->m_metadataPos[slot];
        }
    pool = nullptr;
    return 0;
}

uint32_t Traits::getMethodMetadataPos(uint32_t dispId, ObcPool*& pool) const
{
    for (const Traits* t = this; t && dispId < t->methodCount; t = t->m_base)
        if (t->m_metadataPos && t->m_metadataPos[t->slotCount + dispId]) {
            pool = t->m_pool;
            return t->m_metadataPos[t->slotCount + dispId];
        }
    pool = nullptr;
    return 0;
}

// ---- MethodInfo ----

MethodInfo* MethodInfo::create(KVgc::GC* gc)
{
    return new (gc) MethodInfo;
}

bool MethodInfo::bind(Traits* type)
{
    // A method is bound only once; a second call changes nothing and returns false.
    if (m_declaringTraits)
        return false;
    m_declaringTraits = type;
    flags |= BOUND;
    // A method declared by a final type is itself marked final.
    if (type->isFinal())
        flags |= FINAL;
    return true;
}

void MethodInfo::setBodyOwner(const void* body)
{
    KVgc::GC::getGC(this)->writeBarrier(this, &m_bodyOwner, body);
}

void MethodInfo::setActivationTraits(Traits* t) { m_activationTraits = t; }
void MethodInfo::setPool(ObcPool* pool) { m_pool = pool; }
void MethodInfo::setName(String* name) { m_name = name; }

} // namespace ovmplus
