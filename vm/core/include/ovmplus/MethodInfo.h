// One method of a byte-code block or of the native tables: its signature
// position, flags, body position and the type it is bound to.
#pragma once
#include <cstdint>

#include "kvgc/GC.h"
#include "kvgc/RCObject.h"
#include "ovmplus/Atom.h"

namespace ovmplus {

class ObcPool;
class OvmCore;
class String;
class Traits;
class Toplevel;
class MethodEnv;
class MethodInfo;
struct NativeMethodRecord;

// Code entries: the environment, the argument count and the native argument
// area (receiver first as one word, Number arguments as 8 bytes). Methods whose return
// type is Number return a double; all others a 32-bit word by return type.
using GprMethodProc = uintptr_t (*)(MethodEnv* env, int32_t argc, uint32_t* ap);
using FprMethodProc = double (*)(MethodEnv* env, int32_t argc, uint32_t* ap);
// An entry that takes the receiver and arguments as atoms already coerced
// to the parameter types (argc + 1 of them) and gives the result as
// MethodEnv::invokeChecked does.
using AtomMethodProc = Atom (*)(MethodEnv* env, int32_t argc, Atom* args);

// The first code entry of every method: runs MethodInfo::verify, marks the
// method verified, copies its code entry into the calling environment and
// completes the call through it. One form per return shape.
uintptr_t verifyEnter(MethodEnv* env, int32_t argc, uint32_t* ap);
double verifyEnterN(MethodEnv* env, int32_t argc, uint32_t* ap);

// The execution engine's part of method entry: verifies a byte-code method
// (or builds the thunk of a typed native) and installs its code entry. The
// engine sets it on the core (OvmCore::executor).
class MethodExecutor {
public:
    virtual ~MethodExecutor() = default;
    virtual void verify(MethodInfo* method, Toplevel* toplevel) = 0;
};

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
    MethodInfo();
    ~MethodInfo() override = default;

    // Run once before the first call (through verifyEnter): the execution
    // engine verifies a byte-code method and installs its code entry.
    virtual void verify(Toplevel* toplevel);
    // The name, or "?", followed by "()".
    virtual String* format(OvmCore* core) const;
    // Bytes the sampler counts for the method.
    virtual uint32_t memorySize() const;

    // ---- code entry ----
    void* codeEntry() const { return m_impl; }
    void setCodeEntry(void* entry) { m_impl = entry; }
    // The atom entry beside the code entry, set by the executor for methods
    // that read no typed argument area (no rest or arguments array); null
    // when there is none.
    AtomMethodProc atomEntry() const { return m_atomEntry; }
    void setAtomEntry(AtomMethodProc entry) { m_atomEntry = entry; }
    // The exception handler table the executor made when it verified the
    // method (null: none, or not verified by it).
    void* handlerTable() const { return m_handlerTable; }
    void setHandlerTable(void* table) { KVgc::GC::getGC(this)->writeBarrier(this, &m_handlerTable, table); }
    bool returnsDouble() const;
    bool isVerified() const { return (flags & VERIFIED) != 0; }

    // Sets the declaring and receiver type and marks the method bound (and
    // final for a final type). False when it was bound already.
    bool bind(Traits* type);
    bool isBound() const { return (flags & BOUND) != 0; }
    bool isNative() const { return (flags & NATIVE) != 0; }
    bool hasBody() const { return bodyPos != nullptr; }

    // Reads the return and parameter types and the optional defaults from
    // the signature (once). Errors: 1014, 1022, 1032, 1102.
    void resolveSignature(Toplevel* toplevel);
    bool isResolved() const { return (flags & RESOLVED) != 0; }
    // Whether `argc` arguments suit the method: at least the required ones,
    // and no more than the parameters unless it takes arguments, a rest
    // array or ignores extras.
    bool argcOk(int32_t argc) const;
    // Boxes native arguments (receiver first, laid out by the declared types,
    // Number as 8 bytes) into atoms; arguments beyond the parameters are
    // atoms already. The signature must be resolved.
    void boxArgs(int32_t argc, const uint32_t* args, Atom* out) const;
    // Whether the receiver word of a native argument area is an atom (no
    // receiver type, Object or a machine type, or a boxed receiver) rather
    // than the untagged pointer.
    bool receiverIsAtom() const;

    // Prepares the method as a function body: resolves the signature, makes
    // its function type and binds it there (once).
    void makeFunction(Toplevel* toplevel);
    Traits* returnType() const { return m_returnType; }
    // The receiver type becomes `t` (functions take any object as receiver).
    void setReceiverType(Traits* t);
    // The signature of a body the VM writes itself: the receiver of type
    // `receiver`, no parameters, any result; the method counts as resolved.
    void setReceiverOnlySignature(Traits* receiver);
    // 0 is the receiver, i the i-th parameter; none means any.
    Traits* paramType(uint32_t i) const { return m_paramTypes ? m_paramTypes[i] : nullptr; }
    Atom defaultValue(uint32_t i) const { return m_defaults[i]; }
    uint32_t argSize = 0;
    // Keeps a body made in collector memory alive.
    void setBodyOwner(const void* body);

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
    // Block position of the return type; the body header (in the block, or
    // in collector memory for bodies made by the VM).
    uint32_t signaturePos = 0;
    const uint8_t* bodyPos = nullptr;
    uint32_t codeLength = 0;
    uint32_t localCount = 0;
    uint32_t scopeDepth = 0;

protected:
    void* m_impl;

private:
    KVgc::WriteBarrierPtr<Traits> m_declaringTraits;
    KVgc::WriteBarrierPtr<Traits> m_activationTraits;
    KVgc::WriteBarrierPtr<ObcPool> m_pool;
    KVgc::RCPtr<String> m_name;
    KVgc::WriteBarrierPtr<Traits> m_returnType;
    Traits** m_paramTypes = nullptr;
    Atom* m_defaults = nullptr;
    const void* m_bodyOwner = nullptr;
    AtomMethodProc m_atomEntry = nullptr;
    void* m_handlerTable = nullptr;
};

// A method whose code is a native handler of a native method record, called
// through a portable adapter that passes the handler exactly the words of its
// generated prototype:
//   kinds 1, 2: R handler(self, [int32_t extra,] typed parameters...,
//                         [const Atom* rest, uint32_t restCount])
//   kinds 4, 5: R handler(self, [int32_t extra,] const Atom* args, int32_t argc)
// `self` is the receiver word of the argument area (an atom for Object and
// the machine types, else the untagged pointer); typed parameters take their
// native form (int32_t, uint32_t, double, uint8_t for Boolean, String*,
// Namespace*, object pointers, Atom for untyped and Object), omitted optional
// ones their defaults; R is double for Number and else the same mapping
// (kinds 4 and 5 return an Atom for non-Number results).
class NativeMethodInfo : public MethodInfo {
public:
    // A method for a record (flags as the record kind gives them); null when
    // out of memory or for an unknown kind.
    static NativeMethodInfo* create(KVgc::GC* gc, const NativeMethodRecord& record);

    void verify(Toplevel* toplevel) override;
    uint32_t memorySize() const override;

    int32_t kind() const { return m_kind; }
    void (*handler() const)() { return m_handler; }
    int32_t extra() const { return m_extra; }

private:
    NativeMethodInfo() = default;
    static uintptr_t typedCaller(MethodEnv* env, int32_t argc, uint32_t* ap);
    static double typedCallerN(MethodEnv* env, int32_t argc, uint32_t* ap);
    static uintptr_t atomCaller(MethodEnv* env, int32_t argc, uint32_t* ap);
    static double atomCallerN(MethodEnv* env, int32_t argc, uint32_t* ap);
    // Checks the count (1063), builds the handler's words and calls it.
    template <typename R>
    R callHandler(MethodEnv* env, int32_t argc, uint32_t* ap) const;

    int32_t m_kind = 0;
    void (*m_handler)() = nullptr;
    int32_t m_extra = 0;
};

} // namespace ovmplus
