// Namespace sets, multinames, binding tables, accessor pairs and domains.
#include <cstring>

#include "ovmplus/BindingTable.h"
#include "ovmplus/Domain.h"
#include "ovmplus/Multiname.h"
#include "ovmplus/Namespace.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/Traits.h"
#include "ovmplus/VMString.h"

namespace ovmplus {

// ---- Namespace ----

bool Namespace::hasNonEmptyPrefix() const
{
    // True only for an interned string prefix of nonzero length.
    return isStringAtom(m_prefix) && atomString(m_prefix)->isInterned() && atomString(m_prefix)->length() > 0;
}

Atom Namespace::nextName(OvmCore* core, int index) const
{
    // Enumeration indexes 1 and 2 name the URI and the prefix, matching nextNameIndex's sequence.
    switch (index) {
    case 1:
        return makeAtom(core->kuri, kStringType);
    case 2:
        return makeAtom(core->kprefix, kStringType);
    default:
        return undefinedAtom;
    }
}

Atom Namespace::nextValue(int index) const
{
    switch (index) {
    case 1:
        // A namespace without a URI yields the null string.
        return getURI() ? makeAtom(getURI(), kStringType) : nullStringAtom;
    case 2:
        return m_prefix;
    default:
        return undefinedAtom;
    }
}

// ---- NamespaceSet ----

NamespaceSet* NamespaceSet::create(KVgc::GC* gc, uint32_t count)
{
    // Counts above 0x3FFFFFF are rejected before the allocation size is computed.
    if (count > 0x3FFFFFF)
        return nullptr;
    // The struct already holds one namespace slot, so only count - 1 extra slots are added; a zero
    // count allocates just the header.
    void* mem = gc->alloc(sizeof(NamespaceSet) + (count ? count - 1 : 0) * sizeof(Namespace*));
    if (!mem)
        return nullptr;
    auto* set = static_cast<NamespaceSet*>(mem);
    set->m_count = count;
    return set;
}

void NamespaceSet::set(uint32_t i, Namespace* ns)
{
    // Stores go through the reference-counting write barrier, not a plain assignment.
    KVgc::GC::getGC(this)->writeBarrierRC(this, &m_namespaces[i], ns);
}

bool NamespaceSet::contains(const Namespace* ns) const
{
    for (uint32_t i = 0; i < m_count; ++i)
        if (m_namespaces[i] == ns)
            return true;
    return false;
}

// ---- Multiname ----

uint32_t Multiname::namespaceCount() const
{
    // A single-namespace name counts as one namespace.
    return isNsset() ? getNsset()->size() : 1;
}

Namespace* Multiname::getNamespace(uint32_t i) const
{
    return isNsset() ? getNsset()->get(i) : static_cast<Namespace*>(m_ns);
}

bool Multiname::containsNamespace(const Namespace* ns) const
{
    // Namespaces are compared by pointer, not by URI.
    return isNsset() ? getNsset()->contains(ns) : m_ns == ns;
}

bool Multiname::matches(const Multiname* name) const
{
    // Attribute and non-attribute names never match each other.
    if (name && isAttr() != name->isAttr())
        return false;
    // A pattern with no name that is neither runtime-named nor qualified matches everything.
    if (!m_name && !isRtname() && !isQName())
        return true;
    if (m_name) {
        // Names compare by pointer, so both must be interned strings.
        if (!name || name->getName() != m_name)
            return false;
    }
    if (isAnyNamespace())
        return true;
    if (!name)
        return false;
    // Only the first namespace of the other name is compared, against each of this name's
    // namespaces, by URI pointer and kind.
    Namespace* first = name->getNamespace(0);
    if (!first)
        return false;
    for (uint32_t i = 0, n = namespaceCount(); i < n; ++i) {
        Namespace* ns = getNamespace(i);
        if (ns && ns->getURI() == first->getURI() && ns->getKind() == first->getKind())
            return true;
    }
    return false;
}

String* Multiname::formatQName(OvmCore* core, Namespace* ns, String* name)
{
    // An empty or missing URI leaves just the name; otherwise "uri::name".
    if (!ns || ns->getURI() == nullptr || ns->getURI()->length() == 0)
        return name;
    return core->concatStrings(core->concatStrings(ns->getURI(), core->newString("::")), name);
}

String* Multiname::format(OvmCore* core, int mode) const
{
    // The name part is "*" for any name, "[]" for a runtime name, else the stored name.
    String* namePart = isAnyName() ? core->kAsterisk : isRtname() ? core->newString("[]") : m_name;
    String* attr = isAttr() ? core->newString("@") : core->kEmptyString;
    if (isAnyNamespace())
        return core->concatStrings(attr, core->concatStrings(core->newString("*::"), namePart));
    if (isRtns())
        return core->concatStrings(attr, core->concatStrings(core->newString("[]::"), namePart));
    // A single namespace formats as a qualified name; for example, URI "a" with attribute x gives
    // "a::@x".
    if (!isNsset() && namespaceCount() == 1 && m_ns) {
        // "@" stands right before the name part.
        return formatQName(core, getNamespace(), core->concatStrings(attr, namePart));
    }
    if (mode == kNameOnly)
        return core->concatStrings(attr, namePart);
    String* list = core->kEmptyString;
    for (uint32_t i = 0, n = namespaceCount(); i < n; ++i) {
        Namespace* ns = getNamespace(i);
        if (i)
            list = core->concatStrings(list, core->newString(","));
        // Namespaces with an empty URI are shown as "public"; for example, "{a,public}::x".
        String* uri = ns && ns->getURI() && ns->getURI()->length() ? ns->getURI() : core->newString("public");
        list = core->concatStrings(list, uri);
    }
    if (mode == kNamespacesOnly)
        return list;
    String* braces = core->concatStrings(core->concatStrings(core->newString("{"), list), core->newString("}::"));
    return core->concatStrings(attr, core->concatStrings(braces, namePart));
}

// ---- AccessorPair ----

AccessorPair* AccessorPair::create(KVgc::GC* gc)
{
    // Zeroed memory leaves both accessor halves empty.
    return static_cast<AccessorPair*>(gc->alloc(sizeof(AccessorPair), KVgc::kZero));
}

// ---- BindingTable ----

namespace {
uint32_t tableCapacity(uint32_t size)
{
    // Gives the smallest power of two at least size, never below 2 and capped at 0x10000000. For
    // example, 5 gives 8. find's mask needs the power of two.
    uint32_t c = 2;
    while (c < size && c < 0x10000000u)
        c <<= 1;
    return c;
}
} // namespace

BindingTable* BindingTable::create(KVgc::GC* gc, uint32_t size)
{
    uint32_t capacity = tableCapacity(size);
    auto* t = static_cast<BindingTable*>(gc->alloc(sizeof(BindingTable)));
    if (!t)
        return nullptr;
    void* entries = gc->allocArray(capacity, sizeof(Entry));
    if (!entries)
        return nullptr;
    t->m_count = 0;
    t->m_capacity = capacity;
    gc->writeBarrier(t, &t->m_entries, entries);
    return t;
}

uint32_t BindingTable::find(String* name, const Namespace* ns, const Entry* entries, uint32_t capacity) const
{
    uint32_t mask = capacity - 1;
    // The start slot is taken from the name pointer's bits above its low three.
    uint32_t i = ((reinterpret_cast<uintptr_t>(name) >> 3) & 0x0FFFFFFF) & mask;
    // Probe steps grow by one each time: offsets of 7, 8, 9 and so on from the previous slot.
    uint32_t step = 7;
    for (uint32_t n = 0; n < capacity; ++n) {
        const Entry& e = entries[i];
        // Stops at the first empty entry or the exact name and namespace pair, so the result
        // serves both lookup and insertion.
        if (!e.name || (e.name == name && e.ns == ns))
            return i;
        i = (i + step++) & mask;
    }
    // A crowded table whose probe sequence misses its free entries.
    for (i = 0; i < capacity; ++i)
        if (!entries[i].name || (entries[i].name == name && entries[i].ns == ns))
            return i;
    // Returning capacity means the table is full and holds no match.
    return capacity;
}

bool BindingTable::grow()
{
    KVgc::GC* gc = KVgc::GC::getGC(this);
    uint32_t capacity = m_capacity * 2;
    auto* fresh = static_cast<Entry*>(gc->allocArray(capacity, sizeof(Entry)));
    if (!fresh)
        return false;
    for (uint32_t i = 0; i < m_capacity; ++i) {
        Entry& e = m_entries[i];
        if (!e.name)
            continue;
        // Entries are re-placed by their probe sequence in the larger table.
        uint32_t j = find(e.name, e.ns, fresh, capacity);
        gc->writeBarrierRC(fresh, &fresh[j].name, e.name);
        gc->writeBarrierRC(fresh, &fresh[j].ns, e.ns);
        gc->writeBarrier(fresh, &fresh[j].value, reinterpret_cast<void*>(e.value));
    }
    Entry* old = m_entries;
    gc->writeBarrier(this, &m_entries, fresh);
    // Clears the old array's references through the barrier, so their counts drop.
    for (uint32_t i = 0; i < m_capacity; ++i) {
        gc->writeBarrierRC(old, &old[i].name, nullptr);
        gc->writeBarrierRC(old, &old[i].ns, nullptr);
    }
    m_capacity = capacity;
    return true;
}

bool BindingTable::add(String* name, Namespace* ns, Binding value)
{
    // Grows when (count + 1) * 5 >= capacity * 4. For example, at capacity 8 a count of 6 grows
    // (35 >= 32) and a count of 5 does not (30 < 32).
    if ((m_count * 5 + 5) >= m_capacity * 4 && !grow())
        return false;
    KVgc::GC* gc = KVgc::GC::getGC(this);
    uint32_t i = find(name, ns, m_entries, m_capacity);
    if (i >= m_capacity)
        return false;
    Entry& e = m_entries[i];
    // A new pair is counted. For an existing pair, only the value below is replaced.
    if (!e.name) {
        ++m_count;
        gc->writeBarrierRC(m_entries, &e.name, name);
        gc->writeBarrierRC(m_entries, &e.ns, ns);
    }
    // Values are tagged words: accessor pairs are collector memory.
    gc->writeBarrier(m_entries, &e.value, reinterpret_cast<void*>(value));
    return true;
}

Binding BindingTable::get(String* name, Namespace* ns) const
{
    uint32_t i = find(name, ns, m_entries, m_capacity);
    // An empty entry at the found slot means the pair is absent.
    return i < m_capacity && m_entries[i].name ? m_entries[i].value : BIND_NONE;
}

Binding BindingTable::get(String* name, const NamespaceSet* set) const
{
    Binding found = BIND_NONE;
    for (uint32_t k = 0; k < set->size(); ++k) {
        Binding b = get(name, set->get(k));
        // Namespaces that hold no binding are skipped.
        if (!b)
            continue;
        // The same binding found through several namespaces is one match. Different bindings make
        // the result ambiguous.
        if (found && found != b)
            return BIND_AMBIGUOUS;
        found = b;
    }
    return found;
}

Binding BindingTable::get(const Multiname& name) const
{
    if (name.isNsset())
        return get(name.getName(), name.getNsset());
    return get(name.getName(), name.getNamespace());
}

Binding BindingTable::getName(String* name, Namespace** nsOut) const
{
    // Scans every slot and ignores namespaces; the first name in slot order wins.
    for (uint32_t i = 0; i < m_capacity; ++i)
        if (m_entries[i].name == name) {
            if (nsOut)
                *nsOut = m_entries[i].ns;
            return m_entries[i].value;
        }
    return BIND_NONE;
}

uint32_t BindingTable::next(uint32_t index) const
{
    // Returns the found slot plus one, or 0 at the end. Passing that result back resumes after the
    // slot, so next(0) starts the walk.
    for (uint32_t i = index; i < m_capacity; ++i)
        if (m_entries[i].name)
            return i + 1;
    return 0;
}

// ---- Domain ----

Domain* Domain::create(OvmCore* core, Domain* base)
{
    KVgc::GC* gc = core->gc();
    auto* d = new (gc) Domain;
    if (!d)
        return nullptr;
    d->m_core = core;
    d->m_base = base;
    d->m_namedTraits = BindingTable::create(gc, 8);
    d->m_namedScripts = BindingTable::create(gc, 8);
    // Any failed allocation fails the whole domain.
    if (!d->m_namedTraits || !d->m_namedScripts)
        return nullptr;
    return d;
}

Traits* Domain::getNamedTraits(String* name, Namespace* ns) const
{
    // Base domains are searched first, so their definitions shadow this domain's.
    if (m_base)
        if (Traits* t = m_base->getNamedTraits(name, ns))
            return t;
    return reinterpret_cast<Traits*>(m_namedTraits->get(name, ns));
}

Traits* Domain::getNamedTraits(const Multiname& name) const
{
    // The name's namespaces are tried in order, and the first hit wins.
    for (uint32_t i = 0, n = name.namespaceCount(); i < n; ++i)
        if (Traits* t = getNamedTraits(name.getName(), name.getNamespace(i)))
            return t;
    return nullptr;
}

MethodInfo* Domain::getNamedScript(String* name, Namespace* ns) const
{
    if (m_base)
        if (MethodInfo* m = m_base->getNamedScript(name, ns))
            return m;
    return reinterpret_cast<MethodInfo*>(m_namedScripts->get(name, ns));
}

MethodInfo* Domain::getNamedScript(const Multiname& name) const
{
    for (uint32_t i = 0, n = name.namespaceCount(); i < n; ++i)
        if (MethodInfo* m = getNamedScript(name.getName(), name.getNamespace(i)))
            return m;
    return nullptr;
}

bool Domain::addNamedTraits(String* name, Namespace* ns, Traits* t)
{
    // Adding a pair that is already present replaces its value.
    return m_namedTraits->add(name, ns, reinterpret_cast<Binding>(t));
}

bool Domain::addNamedScript(String* name, Namespace* ns, MethodInfo* init)
{
    return m_namedScripts->add(name, ns, reinterpret_cast<Binding>(init));
}

} // namespace ovmplus
