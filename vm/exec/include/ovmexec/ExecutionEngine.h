// The execution engine of a core: verifies byte-code methods on their first
// call and installs the code entry they run through from then on.
#pragma once
#include <cstdint>

#include "kvgc/GC.h"
#include "ovmplus/MethodInfo.h"

namespace ovmplus {

class Exception;
class ExceptionHandlerTable;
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

private:
    struct Record {
        MethodInfo* method;
        ExceptionHandlerTable* exceptions;
        Exception* failure;
    };
    const Record* find(const MethodInfo* method) const;
    Record* insert(MethodInfo* method);
    void setRecord(MethodInfo* method, ExceptionHandlerTable* exceptions, Exception* failure);

    OvmCore* m_core;
    // Open-addressed records by method, in collector memory held by m_root.
    Record* m_records = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
    KVgc::GCRoot m_root;
};

} // namespace ovmplus
