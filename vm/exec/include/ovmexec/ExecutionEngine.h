// The execution engine of a core: verifies byte-code methods on their first
// call and installs the code entry they run through from then on.
#pragma once
#include <cstdint>

#include "kvgc/GC.h"
#include "ovmplus/BindingTable.h"
#include "ovmplus/MethodInfo.h"

namespace ovmplus {

class Exception;
class ExceptionHandlerTable;
class ObcPool;
class Traits;
class OvmCore;
class Toplevel;

class ExecutionEngine : public MethodExecutor {
public:
    // Installs the engine as the core's executor; the destructor removes it.
    explicit ExecutionEngine(OvmCore* core);
    ~ExecutionEngine() override;
    ExecutionEngine(const ExecutionEngine&) = delete;
    ExecutionEngine& operator=(const ExecutionEngine&) = delete;

    // Verifies a byte-code method and installs its interpreter entry. A
    // method that failed once fails again with the same error, without
    // being verified again. Errors: 1001 for a method without a body, and
    // the verifier's.
    void verify(MethodInfo* method, Toplevel* toplevel) override;

    // The exception table of a verified method; null when it has none.
    ExceptionHandlerTable* exceptionTable(const MethodInfo* method) const;
    // The error a method's verification failed with, or null.
    Exception* verifyFailure(const MethodInfo* method) const;

    // Bindings that property instructions found: the binding of the pool's
    // multiname `index` (one without runtime parts) in a resolved type.
    // Entries hold their pool and type, so a key never names another block
    // or type; a type's bindings never change once it is resolved.
    Binding siteBinding(const ObcPool* pool, uint32_t index, const Traits* type) const
    {
        if (!m_sites)
            return BIND_NONE;
        const Site& s = m_sites[siteSlot(pool, index, type)];
        return s.pool == pool && s.index == index && s.type == type ? s.binding : BIND_NONE;
    }
    void rememberSite(ObcPool* pool, uint32_t index, Traits* type, Binding binding);

private:
    struct Record {
        MethodInfo* method;
        ExceptionHandlerTable* exceptions;
        Exception* failure;
    };
    struct Site {
        ObcPool* pool;
        Traits* type;
        uint32_t index;
        Binding binding;
    };
    static constexpr uint32_t kSiteBits = 10;
    static uint32_t siteSlot(const ObcPool* pool, uint32_t index, const Traits* type)
    {
        uint32_t h = uint32_t(reinterpret_cast<uintptr_t>(pool)) * 0x9E3779B1u;
        h ^= index * 0x85EBCA77u;
        h ^= uint32_t(reinterpret_cast<uintptr_t>(type)) * 0xC2B2AE3Du;
        return (h * 0x9E3779B1u) >> (32 - kSiteBits);
    }
    const Record* find(const MethodInfo* method) const;
    Record* insert(MethodInfo* method);
    void setRecord(MethodInfo* method, ExceptionHandlerTable* exceptions, Exception* failure);

    OvmCore* m_core;
    // Open-addressed records by method, in collector memory held by m_root.
    Record* m_records = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
    KVgc::GCRoot m_root;
    // The site table (1 << kSiteBits entries, collector memory), made on
    // first use and held by m_siteRoot.
    Site* m_sites = nullptr;
    KVgc::GCRoot m_siteRoot;
};

} // namespace ovmplus
