// The pool of one block: constants, names, the per-core built-in types and
// the error path of the reader and the layout.
#include "ovmplus/ObcPool.h"

#include <cstring>
#include <new>

#include "ovmplus/Domain.h"
#include "ovmplus/MethodInfo.h"
#include "ovmplus/Namespace.h"
#include "ovmplus/ObjectModelHooks.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/Traits.h"
#include "ovmplus/VMString.h"
#include "TrustedReader.h"

namespace ovmplus {


// Without a toplevel there is no error class to look up, so the error is raised with a null class
// and only the message id and its arguments.
void throwBuiltinError(OvmCore* core, Toplevel* toplevel, int classId, int id, String* a1, String* a2, String* a3)
{
    ClassClosure* cls = toplevel ? ObjectModel::builtinErrorClass(toplevel, classId) : nullptr;
    core->throwErrorV(cls, id, a1, a2, a3);
}

// ---- CoreTypes ----

CoreTypes& CoreTypes::of(OvmCore* core)
{
    // Each core holds one CoreTypes, so every caller given the same core reads and writes the same
    // instance.
    return core->coreTypes;
}

void CoreTypes::forget(OvmCore* core)
{
    // Resets every cached type of the core to its value-initialized state.
    core->coreTypes = CoreTypes{};
}

// ---- ObcPool ----

ObcPool* ObcPool::create(OvmCore* core, const uint8_t* block, uint32_t length, bool allowNatives, bool verbose)
{
    KVgc::GC* gc = core->gc();
    // The pool is allocated on the collector's heap, so nothing here deletes it explicitly.
    auto* pool = new (gc) ObcPool;
    if (!pool)
        return nullptr;
    pool->m_core = core;
    pool->m_block = block;
    pool->m_length = length;
    pool->m_allowNatives = allowNatives;
    pool->m_verbose = verbose;
    pool->m_namedTraits = BindingTable::create(gc, 8);
    pool->m_privateScripts = BindingTable::create(gc, 8);
    // If either table or the pending list fails to set up, the caller gets nullptr and the partly
    // built pool is simply dropped.
    if (!pool->m_namedTraits || !pool->m_privateScripts || !pool->m_pending.initialize(gc, 0))
        return nullptr;
    return pool;
}

ObcPool::~ObcPool()
{
    m_pending.freeStorage();
    m_domain = nullptr;
    m_namedTraits = nullptr;
    m_privateScripts = nullptr;
}

void ObcPool::setDomain(Domain* d) { m_domain = d; }

// ---- verification queue ----

void ObcPool::queueForVerification(MethodInfo* m)
{
    // Skipping methods that are already verified or already queued means each method is queued at
    // most once and never verified twice.
    if (m->flags & (MethodInfo::VERIFIED | MethodInfo::VERIFY_PENDING))
        return;
    if (m_pending.add(uint32_t(reinterpret_cast<uintptr_t>(m))) < 0)
        throwVerifyError(m_core, nullptr, 1000);
    // The flag is set only after the add succeeded, so a failed add leaves the method unmarked.
    m->flags |= MethodInfo::VERIFY_PENDING;
}

void ObcPool::queueTypeForVerification(Traits* t)
{
    for (uint32_t i = 0; i < t->methodCount; ++i)
        if (MethodInfo* m = t->methodAt(i))
            queueForVerification(m);
}

void ObcPool::verifyPending(Toplevel* toplevel)
{
    // The length is re-read on every pass because verifying one method may queue more, and those
    // are verified in the same loop, last-queued first.
    while (uint32_t n = m_pending.length()) {
        auto* m = reinterpret_cast<MethodInfo*>(uintptr_t(m_pending.removeAt(n - 1)));
        // Pending is cleared before verify and VERIFIED is set only after it returns, so a method
        // whose verify throws is left unmarked and can be queued again.
        m->flags &= ~uint32_t(MethodInfo::VERIFY_PENDING);
        m->verify(toplevel);
        m->flags |= MethodInfo::VERIFIED;
    }
}


void ObcPool::decodeMultiname(uint32_t i, Multiname& out) const
{
    // The table holds each entry's byte offset into the block, which the reader has already
    // checked, so the values here are read without bounds checks.
    const uint8_t* p = m_block + m_multinames[i];
    uint8_t kind = *p++;
    bool attr = false;
    // Each attribute kind sets attr and falls through to its plain counterpart, so the two share
    // one decoder.
    switch (kind) {
    case 0x0D:
        attr = true;
        [[fallthrough]];
    case 0x07: {
        uint32_t ns = readTrustedU30(p);
        uint32_t name = readTrustedU30(p);
        out.setFlags(Multiname::QNAME | (attr ? uint32_t(Multiname::ATTR) : 0u));
        // Index 0 stands for no namespace or no name and decodes to null.
        out.setNamespace(ns ? m_namespaces[ns] : nullptr);
        out.setName(name ? m_strings[name] : nullptr);
        break;
    }
    case 0x0E:
        attr = true;
        [[fallthrough]];
    case 0x09: {
        uint32_t name = readTrustedU30(p);
        uint32_t set = readTrustedU30(p);
        out.setFlags(attr ? uint32_t(Multiname::ATTR) : 0u);
        out.setName(name ? m_strings[name] : nullptr);
        out.setNsset(m_nssets[set]);
        break;
    }
    case 0x10:
        attr = true;
        [[fallthrough]];
    case 0x0F: {
        uint32_t name = readTrustedU30(p);
        out.setFlags(Multiname::QNAME | Multiname::RTNS | (attr ? uint32_t(Multiname::ATTR) : 0u));
        out.setNamespace(nullptr);
        out.setName(name ? m_strings[name] : nullptr);
        break;
    }
    case 0x12:
        attr = true;
        [[fallthrough]];
    case 0x11:
        // Both namespace and name come at run time, so no operands follow the kind byte.
        out.setFlags(Multiname::QNAME | Multiname::RTNS | Multiname::RTNAME | (attr ? uint32_t(Multiname::ATTR) : 0u));
        out.setNamespace(nullptr);
        out.setName(nullptr);
        break;
    case 0x1C:
        attr = true;
        [[fallthrough]];
    case 0x1B: {
        uint32_t set = readTrustedU30(p);
        out.setFlags(Multiname::RTNAME | (attr ? uint32_t(Multiname::ATTR) : 0u));
        out.setName(nullptr);
        out.setNsset(m_nssets[set]);
        break;
    }
    default:
        // An unknown kind leaves out as it was.
        break;
    }
}

namespace {
String* num(OvmCore* core, uint32_t v)
{
    // Turns a count into an interned string for an error message, for example 5 becomes the string
    // of 5.0.
    return core->internDouble(double(v));
}

// A U30 read at a code position; code is bounded by the verifier.
uint32_t readCodeU30(const uint8_t*& pc) { return readTrustedU30(pc); }
} // namespace

void ObcPool::readQName(const uint8_t*& pc, Toplevel* toplevel, Multiname& out) const
{
    uint32_t i = readCodeU30(pc);
    // Index 0 is not a valid operand here; with multinameCount 4, an index of 4 fails with 1032
    // and the arguments 4 and 4.
    if (i == 0 || i >= multinameCount)
        throwVerifyError(m_core, toplevel, 1032, num(m_core, i), num(m_core, multinameCount));
    decodeMultiname(i, out);
    // Only a plain QName with both namespace and name known before run time is accepted.
    if (!out.isQName() || out.isRtns() || out.isRtname())
        throwVerifyError(m_core, toplevel, 1033, num(m_core, i));
}

Traits* ObcPool::readTypeName(const uint8_t*& pc, Toplevel* toplevel, bool allowVoid) const
{
    uint32_t i = readCodeU30(pc);
    // An index of 0 names no type and yields nullptr.
    if (i == 0)
        return nullptr;
    if (i >= multinameCount)
        throwVerifyError(m_core, toplevel, 1032, num(m_core, i), num(m_core, multinameCount));
    Multiname name;
    decodeMultiname(i, name);
    Traits* t = findNamedTraits(name, toplevel);
    if (!t) {
        String* text = name.format(m_core);
        // The message is printed to the console only when there is no toplevel.
        if (!toplevel)
            m_core->console().print("class not found: ").printString(text).print("\n");
        throwVerifyError(m_core, toplevel, 1014, text);
    }
    if (t == CoreTypes::of(m_core).voidType && !allowVoid)
        throwVerifyError(m_core, toplevel, 1022);
    return t;
}

Traits* ObcPool::getNamedTraits(String* name, Namespace* ns) const
{
    // The domain is searched first, so its entry wins over the pool's own entry for the same name.
    if (m_domain)
        if (Traits* t = m_domain->getNamedTraits(name, ns))
            return t;
    return reinterpret_cast<Traits*>(m_namedTraits->get(name, ns));
}

Traits* ObcPool::findNamedTraits(const Multiname& name, Toplevel* toplevel) const
{
    // Names with run-time parts cannot be looked up and yield nullptr.
    if (!name.isBinding())
        return nullptr;
    Traits* found = nullptr;
    for (uint32_t i = 0, n = name.namespaceCount(); i < n; ++i) {
        Traits* t = getNamedTraits(name.getName(), name.getNamespace(i));
        if (!t)
            continue;
        // The same traits found under two namespaces is accepted; two different traits raise
        // ReferenceError 1008.
        if (found && found != t)
            throwBuiltinError(m_core, toplevel, kReferenceErrorClass, 1008, name.format(m_core));
        found = t;
    }
    return found;
}

Traits* ObcPool::findNamedTraitsByName(String* name) const
{
    // Searches only this pool's table, by name alone, ignoring namespace and domain.
    return reinterpret_cast<Traits*>(m_namedTraits->getName(name));
}

bool ObcPool::addNamedTraits(String* name, Namespace* ns, Traits* t)
{
    // Returns whatever the table's add returns; the traits pointer is stored as a Binding.
    return m_namedTraits->add(name, ns, reinterpret_cast<Binding>(t));
}

bool ObcPool::addPrivateScriptName(String* name, Namespace* ns, MethodInfo* init)
{
    return m_privateScripts->add(name, ns, reinterpret_cast<Binding>(init));
}

MethodInfo* ObcPool::getNamedScript(const Multiname& name) const
{
    // Same order as getNamedTraits: domain first, then the pool's private scripts.
    if (m_domain)
        if (MethodInfo* m = m_domain->getNamedScript(name))
            return m;
    return reinterpret_cast<MethodInfo*>(m_privateScripts->get(name));
}

Atom ObcPool::getDefaultValue(Toplevel* toplevel, uint32_t index, int kind, Traits* type) const
{
    // Rejects an index at or past the given pool count with 1032.
    auto range = [&](uint32_t count) {
        if (index >= count)
            throwVerifyError(m_core, toplevel, 1032, num(m_core, index), num(m_core, count));
    };
    switch (kind) {
    case 0x01:
        range(stringCount);
        return makeAtom(m_strings[index], kStringType);
    case 0x03:
        range(intCount);
        return m_core->intToAtom(getInt(index));
    case 0x04:
        range(uintCount);
        return m_core->uintToAtom(getUInt(index));
    case 0x05:
    case 0x08:
    case 0x16:
    case 0x17:
    case 0x18:
    case 0x19:
    case 0x1A:
        range(namespaceCount);
        return makeAtom(m_namespaces[index], kNamespaceType);
    case 0x06:
        // With doubleCount 3, index 0 passes the range check and yields NaN, while index 3 fails
        // with 1032.
        range(doubleCount);
        // Entry 0 is reserved and holds no box.
        return index ? getDoubleAtom(index) : m_core->kNaN;
    case 0x0A:
        // The constant kinds 0x0A to 0x0C carry no pool entry, so their index is not checked.
        return falseAtom;
    case 0x0B:
        return trueAtom;
    case 0x0C:
        return nullObjectAtom;
    default:
        // An unknown kind reports the slot's type when one is given (1102), and otherwise raises
        // 1107.
        if (type)
            throwVerifyError(m_core, toplevel, 1102, type->format());
        throwVerifyError(m_core, toplevel, 1107);
    }
}

} // namespace ovmplus
