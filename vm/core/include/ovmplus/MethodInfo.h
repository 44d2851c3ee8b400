// One method of a byte-code block or of the native tables: its signature
// position, flags, body position and the type it is bound to.
#pragma once
#include <cstdint>

#include "kvgc/GC.h"
#include "kvgc/RCObject.h"

namespace ovmplus {

class ObcPool;
class String;
class Traits;

class MethodInfo : public KVgc::GCFinalizedObject {
public:
    enum Flags : uint32_t {
        NEED_ARGUMENTS = 0x01,
        NEED_ACTIVATION = 0x02,
        NEED_REST = 0x04,
        HAS_OPTIONAL = 0x08,
        IGNORE_REST = 0x10,
        NATIVE = 0x20,
        SETS_DXNS = 0x40,
        HAS_PARAM_NAMES = 0x80,
        OVERRIDE = 0x10000,
        BUILTIN = 0x20000,
        BOXED_RECEIVER = 0x40000,
        NATIVE_RECORD = 0x80000,
        HAS_EXCEPTIONS = 0x100000,
        VERBOSE_VERIFY = 0x200000,
        NEEDS_DXNS = 0x400000,
        VERIFIED = 0x800000,
        VERIFY_PENDING = 0x1000000,
        FINAL = 0x2000000,
        BOUND = 0x4000000,
        ABSTRACT = 0x8000000,
        NATIVE_EXTRA = 0x10000000,
        RESOLVED = 0x20000000,
        INTERP_ONLY = 0x40000000,
    };

    // Null when out of memory.
    static MethodInfo* create(KVgc::GC* gc);
    ~MethodInfo() override = default;

    // Sets the declaring and receiver type and marks the method bound (and
    // final for a final type). False when it was bound already.
    bool bind(Traits* type);
    bool isBound() const { return (flags & BOUND) != 0; }
    bool isNative() const { return (flags & NATIVE) != 0; }
    bool hasBody() const { return bodyPos != 0; }

    Traits* declaringTraits() const { return m_declaringTraits; }
    Traits* activationTraits() const { return m_activationTraits; }
    void setActivationTraits(Traits* t);
    ObcPool* pool() const { return m_pool; }
    void setPool(ObcPool* pool);
    String* name() const { return m_name; }
    void setName(String* name);

    uint32_t flags = 0;
    int32_t methodId = -1;
    uint32_t paramCount = 0;
    uint32_t optionalCount = 0;
    // Block position of the return type; of the body header.
    uint32_t signaturePos = 0;
    uint32_t bodyPos = 0;
    uint32_t codeLength = 0;
    uint32_t localCount = 0;
    uint32_t scopeDepth = 0;

private:
    KVgc::WriteBarrierPtr<Traits> m_declaringTraits;
    KVgc::WriteBarrierPtr<Traits> m_activationTraits;
    KVgc::WriteBarrierPtr<ObcPool> m_pool;
    KVgc::RCPtr<String> m_name;
};

} // namespace ovmplus
