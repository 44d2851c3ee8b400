// The byte-code verifier: one linear pass over a method body that proves
// the body safe to run without run-time checks of stack depth, register
// numbers, constant indexes and branch targets, and computes the static
// type of every local, scope slot and stack slot at every instruction.
//
// The body is untrusted: every index, branch target, depth and exception
// range is checked before it is used. Failures are thrown as VerifyError
// (built-in class 21) through the toplevel.
#pragma once
#include <cstdint>

#include "kvgc/GC.h"
#include "ovmplus/Atom.h"
#include "ovmplus/BindingTable.h"
#include "ovmplus/Multiname.h"

namespace ovmplus {

class MethodInfo;
class ObcPool;
struct CoreTypes;
class OvmCore;
class ScopeTypeChain;
class String;
class Toplevel;
class Traits;

// One handler of a method's exception table. Offsets are code offsets.
struct ExceptionHandler {
    int32_t from;
    int32_t to;
    int32_t target;
    Traits* traits;       // the caught type; none catches everything
    Traits* scopeTraits;  // the type of the catch scope object
};

// A method's exception table (collector memory).
class ExceptionHandlerTable : public KVgc::GCObject {
public:
    // Null when out of memory.
    static ExceptionHandlerTable* create(KVgc::GC* gc, int32_t count);
    int32_t count;
    ExceptionHandler handlers[1];
};

// The verifier's view of one frame slot.
struct FrameValue {
    Traits* traits;  // none: any type
    bool notNull;
    bool isWith;     // a scope slot pushed by pushwith
    bool killed;     // a register killed inside a handler's range (handler states only)
};

// The frame at one code offset: locals, then the scope slots, then the
// operand stack (collector memory).
class FrameState : public KVgc::GCObject {
public:
    int32_t pc;
    int32_t scopeDepth;
    int32_t stackDepth;
    int32_t withBase;   // lowest scope slot holding a with object, -1 when none
    bool initialized;
    bool loopHeader;    // may be the target of a backward branch
    bool insideTry;
    int32_t frameSize;
    FrameValue values[1];
};

class Verifier {
public:
    // Reads and checks the body header (1107) and that the method has a
    // declaring type (1039). Allocates nothing.
    // Holds no C++ resources: a thrown error may skip it (states are
    // collector memory and go with the next collection).
    Verifier(MethodInfo* method, Toplevel* toplevel, bool verbose = false);
    Verifier(const Verifier&) = delete;
    Verifier& operator=(const Verifier&) = delete;

    // Runs the pass. On success the method's exception table is in
    // exceptions(); the caller chooses how the method runs.
    void verify();
    // Frees every block state still held (verify does it on success).
    void freeStates();

    ExceptionHandlerTable* exceptions() const { return m_exceptions; }

    // Body header.
    int32_t maxStack = 0;
    int32_t localCount = 0;
    int32_t initScopeDepth = 0;
    int32_t maxScopeDepth = 0;
    int32_t scopeSlots = 0;
    int32_t stackBase = 0;
    int32_t frameSize = 0;
    int32_t codeLength = 0;
    // Blocks reached in the last pass.
    int32_t blockCount = 0;

private:
    struct Insn;
    struct StateEntry {
        int32_t pc;
        FrameState* state;
    };

    // ---- failure ----
    [[noreturn]] void fail(int id, String* a1 = nullptr, String* a2 = nullptr, String* a3 = nullptr);
    String* num(int64_t v);
    String* typeName(Traits* t);
    String* methodName(MethodInfo* m);

    // ---- decoding ----
    uint32_t readU30(const uint8_t*& p, bool check = true);
    uint32_t readBodyU30(const uint8_t*& p);
    int32_t readS24(const uint8_t*& p);
    uint8_t readU8(const uint8_t*& p);
    void decode(const uint8_t* pc, Insn& insn);
    void parseExceptionTable(const uint8_t* at);

    // ---- states ----
    FrameState* newState();
    void copyState(FrameState* to, const FrameState* from);
    int32_t statePosition(int32_t pc, bool& found) const;
    FrameState* findState(int32_t pc);
    FrameState* getState(int32_t pc);
    void removeState(int32_t pc);
    void checkTarget(int32_t target);
    Traits* findCommonBase(Traits* a, Traits* b);
    void setType(FrameValue& v, Traits* t, bool notNull);

    // ---- rules ----
    void apply(const Insn& insn, int32_t pc);
    void checkStack(int32_t pops, int32_t pushes);
    void checkLocal(uint32_t i);
    FrameValue& local(uint32_t i) { return m_state->values[i]; }
    FrameValue& stackAt(int32_t fromTop) { return m_state->values[stackBase + m_state->stackDepth - 1 - fromTop]; }
    FrameValue& scopeAt(int32_t i) { return m_state->values[localCount + i]; }
    void push(Traits* t, bool notNull);
    void pushType(Traits* t);
    void pop(int32_t n = 1) { m_state->stackDepth -= n; }
    void coerceTop(Traits* t) { coerceValue(stackAt(0), t); }
    void coerceValue(FrameValue& v, Traits* t);
    void checkExactType(int32_t fromTop, Traits* t);
    void readMultiname(uint32_t index, Multiname& out);
    void checkPropertyName(const Multiname& name, int32_t fromTop);
    int32_t runtimeParts(const Multiname& name) const;
    uint32_t checkStringIndex(uint32_t index);
    void checkConstIndex(uint32_t index, uint32_t count);
    Traits* readTypeOperand(uint32_t index);
    MethodInfo* checkMethodIndex(uint32_t index);
    Traits* resolved(Traits* t);
    Binding lookupBinding(Traits* t, const Multiname& name);
    Traits* readType(Traits* t, Binding b);
    void checkEarlySlotAccess(Traits* t);
    // The type of slot `slot` (0-based) of t; 1026 when there is none.
    Traits* slotType(Traits* t, uint32_t slot);
    void checkArgs(MethodInfo* callee, int32_t argc);
    Traits* superBase();
    Traits* findScopeType(const Multiname& name);
    Traits* globalScopeType();
    uint32_t outerSize() const;
    Traits* outerType(uint32_t i) const;
    bool outerIsWith(uint32_t i) const;
    ScopeTypeChain* captureScope(bool withClass, Traits* classType);
    void branch(int32_t target) { checkTarget(target); }
    bool inPoolCode(const uint8_t* p) const;

    // ---- verbose trace ----
    void printValue(const FrameValue& v);
    void printState(const uint8_t* pc, bool dead);

    MethodInfo* m_method;
    Toplevel* m_toplevel;
    OvmCore* m_core;
    const CoreTypes* m_types;
    ObcPool* m_pool;
    bool m_verbose;
    const uint8_t* m_body;
    const uint8_t* m_limit;  // end of the readable body memory
    const uint8_t* m_codeStart = nullptr;
    const uint8_t* m_codeEnd = nullptr;
    const ScopeTypeChain* m_outer = nullptr;
    ExceptionHandlerTable* m_exceptions = nullptr;
    FrameState* m_state = nullptr;
    StateEntry* m_states = nullptr;  // sorted by pc
    int32_t m_stateCount = 0;
    int32_t m_stateCapacity = 0;
    int32_t m_statesCreated = 0;
};

} // namespace ovmplus
