// Verification on first call: the verified method runs in the interpreter
// behind a typed entry thunk. The engine keeps, per method, the exception
// table the verifier built and the error of a failed verification.
#include "ovmexec/ExecutionEngine.h"

#include "ovmexec/Interpreter.h"
#include "ovmexec/Verifier.h"
#include "ovmplus/Exception.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/OvmCore.h"

namespace ovmplus {

namespace {
// Shifts out the three low address bits and multiplies, so that nearby MethodInfo addresses land
// far apart once find or insert masks off the low bits.
uint32_t hashOf(const MethodInfo* m)
{
    return uint32_t(reinterpret_cast<uintptr_t>(m) >> 3) * 2654435761u;
}
} // namespace

// Makes this engine the core's executor, which the interpreter's enter reads to reach the
// remembered bindings. The two GC objects are given the addresses and sizes of the record and site
// table pointers.
ExecutionEngine::ExecutionEngine(OvmCore* core)
    : m_core(core), m_root(core->gc(), &m_records, sizeof(m_records)), m_siteRoot(core->gc(), &m_sites, sizeof(m_sites))
{
    core->executor = this;
}

ExecutionEngine::~ExecutionEngine()
{
    // Unhooks only if it is still the executor, so that a newer engine stays registered.
    if (m_core->executor == this)
        m_core->executor = nullptr;
    m_core->gc()->free(m_records);
    m_records = nullptr;
    m_sites = nullptr;
}

// Open addressing with linear probing over a power-of-two table: the probe stops at the method's
// record or at the first empty slot. Records are never removed and insert keeps a quarter of the
// slots empty, so each probe ends. A table with capacity 0 has no records.
const ExecutionEngine::Record* ExecutionEngine::find(const MethodInfo* method) const
{
    if (!m_capacity)
        return nullptr;
    uint32_t mask = m_capacity - 1;
    for (uint32_t i = hashOf(method) & mask;; i = (i + 1) & mask) {
        const Record& r = m_records[i];
        if (r.method == method)
            return &r;
        if (!r.method)
            return nullptr;
    }
}

ExecutionEngine::Record* ExecutionEngine::insert(MethodInfo* method)
{
    if (const Record* r = find(method))
        return const_cast<Record*>(r);
    KVgc::GC* gc = m_core->gc();
    // Grows before the table passes three quarters full. With 16 slots and 12 records, (12 + 1) *
    // 4 = 52 > 48, so the table doubles to 32. The first insert into an empty table allocates 16
    // slots.
    if ((m_count + 1) * 4 > m_capacity * 3) {
        uint32_t capacity = m_capacity ? m_capacity * 2 : 16;
        auto* grown = static_cast<Record*>(gc->allocArray(capacity, sizeof(Record)));
        if (!grown)
            throwVerifyError(m_core, nullptr, 1000);
        Record* old = m_records;
        uint32_t oldCapacity = m_capacity;
        gc->writeBarrierFind(&m_records, grown);
        m_capacity = capacity;
        // Each record is rehashed under the new mask, since its home slot depends on the capacity.
        for (uint32_t i = 0; i < oldCapacity; ++i)
            if (old[i].method) {
                uint32_t j = hashOf(old[i].method) & (capacity - 1);
                while (grown[j].method)
                    j = (j + 1) & (capacity - 1);
                grown[j] = old[i];
            }
        gc->free(old);
    }
    uint32_t mask = m_capacity - 1;
    uint32_t i = hashOf(method) & mask;
    while (m_records[i].method)
        i = (i + 1) & mask;
    gc->writeBarrier(m_records, &m_records[i].method, method);
    ++m_count;
    return &m_records[i];
}

void ExecutionEngine::setRecord(MethodInfo* method, ExceptionHandlerTable* exceptions, Exception* failure)
{
    // A method with no record and nothing to store gets no slot. An existing record is
    // overwritten, so passing two nulls clears it.
    if (!exceptions && !failure && !find(method))
        return;
    Record* r = insert(method);
    KVgc::GC* gc = m_core->gc();
    gc->writeBarrier(m_records, &r->exceptions, exceptions);
    gc->writeBarrier(m_records, &r->failure, failure);
}

void ExecutionEngine::rememberSite(ObcPool* pool, uint32_t index, Traits* type, Binding binding)
{
    KVgc::GC* gc = m_core->gc();
    // The site table is allocated on first use. If that fails the binding is simply not
    // remembered, and later accesses take the full lookup.
    if (!m_sites) {
        auto* sites = static_cast<Site*>(gc->allocArray(size_t(1) << kSiteBits, sizeof(Site)));
        if (!sites)
            return;
        gc->writeBarrierFind(&m_sites, sites);
    }
    // Whatever site held this slot before is replaced.
    Site& s = m_sites[siteSlot(pool, index, type)];
    gc->writeBarrier(m_sites, &s.pool, pool);
    gc->writeBarrier(m_sites, &s.type, type);
    s.index = index;
    s.binding = binding;
}

ExceptionHandlerTable* ExecutionEngine::exceptionTable(const MethodInfo* method) const
{
    const Record* r = find(method);
    return r ? r->exceptions : nullptr;
}

Exception* ExecutionEngine::verifyFailure(const MethodInfo* method) const
{
    const Record* r = find(method);
    return r ? r->failure : nullptr;
}

void ExecutionEngine::verify(MethodInfo* method, Toplevel* toplevel)
{
    // A method that failed before raises its stored error again and is not verified a second time.
    if (Exception* failed = verifyFailure(method))
        m_core->throwException(failed);

    OvmCore* core = m_core;
    // Errors raised while verifying carry the method in their stack trace.
    CallStackNode node;
    node.initialize(core, nullptr, method, nullptr, nullptr, 0, nullptr, nullptr);
    ExceptionHandlerTable* volatile exceptions = nullptr;
    TRY(core) {
        method->resolveSignature(toplevel);
        if (!method->hasBody())
            throwVerifyError(core, toplevel, 1001, method->name() ? method->name() : core->newString("?"));
        Verifier verifier(method, toplevel);
        verifier.verify();
        exceptions = verifier.exceptions();
        verifier.freeStates();
        // No code generator yet: every verified method runs in the
        // interpreter, behind the entry of its return shape.
        method->setCodeEntry(method->returnsDouble() ? reinterpret_cast<void*>(&interpEnterDouble)
                                                     : reinterpret_cast<void*>(&interpEnter32));
        // The atom entry hands over atoms with no native argument area, which enter needs to build
        // a rest or arguments array. Methods that need either therefore get only the native entry.
        if (!(method->flags & (MethodInfo::NEED_REST | MethodInfo::NEED_ARGUMENTS)))
            method->setAtomEntry(&interpEnterAtoms);
    }
    CATCH(Exception * e) {
        // The method stays failed: later calls raise the same error.
        setRecord(method, nullptr, e);
        core->throwException(e);
    }
    END_CATCH
    node.exit(core);
    // Success replaces any stored failure. The table is kept here even when empty, but the method
    // is given it only if it has handlers, and that is what makes enter take the handler path.
    setRecord(method, exceptions, nullptr);
    method->setHandlerTable(exceptions && exceptions->count ? exceptions : nullptr);
}

} // namespace ovmplus
