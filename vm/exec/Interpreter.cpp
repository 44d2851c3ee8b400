// The interpreter: runs a verified method body one instruction at a time on
// a frame of atoms that lives on the machine stack.
//
// The verifier has proven the body safe (stack depths, registers, constant
// indexes, branch targets), so nothing of that is checked here. The body
// header is checked once more against the remaining machine stack before
// the frame is allocated: the verifier accepts frames far larger than a
// thread's stack.
//
// Layout of the frame: locals, then the scope slots, then the operand
// stack. The dispatch loop keeps the instruction and stack pointers in
// registers; everything a catch needs (the running instruction, the scope
// depth, the with base) is kept in the Frame record in memory, because a
// throw leaves the loop through a long jump to the method's exception frame
// (methods with handlers only), and the loop is entered again at the
// handler.
#include "ovmexec/Interpreter.h"

#include <pthread.h>

#include <cmath>
#include <csetjmp>
#include <cstring>

#include "ovmexec/ExecutionEngine.h"
#include "ovmexec/Verifier.h"
#include "ovmplus/ClassClosure.h"
#include "ovmplus/CoreTypes.h"
#include "ovmplus/Debugger.h"
#include "ovmplus/Domain.h"
#include "ovmplus/DomainContext.h"
#include "ovmplus/Exception.h"
#include "ovmplus/MathUtils.h"
#include "ovmplus/MethodEnv.h"
#include "ovmplus/MethodInfo.h"
#include "ovmplus/Multiname.h"
#include "ovmplus/Namespace.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/ObjectModelHooks.h"
#include "ovmplus/Opcodes.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/ScriptObject.h"
#include "ovmplus/Toplevel.h"
#include "ovmplus/Traits.h"
#include "ovmplus/VMString.h"
#include "ovmplus/VTable.h"

namespace ovmplus {

namespace {

// The built-in class id of Error, which raises the stack-overflow error.
constexpr int kErrorClassId = 12;
// Machine stack kept free below interpreted frames for the native code
// they call (property operations, natives, the error constructors).
constexpr uintptr_t kStackReserve = 0x20000;
// Assumed size of a stack whose bounds the thread library cannot tell.
constexpr uintptr_t kFallbackStackSize = 0x80000;

// Overflow errors being made on this thread: while one is made, frames may
// use half of the reserve, so that the error's constructor can run.
thread_local int t_overflowDepth = 0;

// State of one interpreted call, kept on the stack in enter beside the alloca'd atom block. What a
// handler needs is read from here after a long jump, since run holds pc and sp only in locals.
struct Frame {
    MethodEnv* env;
    ExecutionEngine* engine;  // null when the core has none
    MethodInfo* info;
    OvmCore* core;
    ObcPool* pool;
    Toplevel* toplevel;
    ScopeChain* outer;
    // locals, scopes and stackBase point into one block: the locals first, then maxScope -
    // initScope scope slots, then the operand stack, whose empty state is stackBase - 1.
    Atom* locals;
    Atom* scopes;
    Atom* stackBase;
    int32_t localCount;
    // Number of scope slots in use. pushscope and pushwith raise it, popscope lowers it, and a
    // handler resets it to 0.
    int32_t scopeDepth;
    int32_t withBase;  // lowest scope slot holding a with object, -1 when none
    // Start of the code after the body header; handler ranges and traced offsets are measured from
    // here.
    const uint8_t* codeStart;
    const uint8_t* insn;  // the running instruction
    // Null unless the method has a non-empty handler table, in which case enter runs it under
    // runWithHandlers.
    ExceptionHandlerTable* handlers;
    Atom dxns;  // the frame's default XML namespace (methods that set it)
    bool setsDxns;
    CallStackNode node;
};

// Reads seven bits per byte, low group first; a byte's high bit says that more follow, up to five
// bytes. For example, 0x85 0x01 gives 5 | 1 << 7 = 133. Bits of the fifth byte beyond 32 are lost
// in the shift. Advances p past the bytes read.
inline uint32_t readU30(const uint8_t*& p)
{
    uint32_t r = *p++;
    if (r < 0x80)
        return r;
    r &= 0x7F;
    for (int shift = 7; shift < 35; shift += 7) {
        uint32_t b = *p++;
        r |= (b & 0x7F) << shift;
        if (b < 0x80)
            break;
    }
    return r;
}

// Signed 24-bit little-endian offset: the bytes go into the top three bytes of a word and the
// arithmetic shift brings the sign down, so FE FF FF gives -2.
inline int32_t readS24(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
}

inline int32_t toInt(OvmCore* core, Atom a)
{
    return isIntAtom(a) ? atomInt(a) : core->integer(a);
}

inline double toNumber(OvmCore* core, Atom a)
{
    return isIntAtom(a) ? double(atomInt(a)) : core->number(a);
}

// Values inside the inline integer range are tagged in place, so 5 becomes 5 << 3 with the integer
// tag; any other value goes through intToAtom.
inline Atom intAtom(OvmCore* core, int32_t v)
{
    if (v >= kAtomMinInt && v <= kAtomMaxInt)
        return Atom(uint32_t(v) << 3 | kIntegerType);
    return core->intToAtom(v);
}

inline Atom stringAtom(String* s)
{
    return makeAtom(s, kStringType);
}

inline Atom objectAtom(const void* o)
{
    // A null pointer becomes the null object atom, not an untagged zero.
    return o ? makeAtom(o, kObjectType) : nullObjectAtom;
}

// ---- the machine stack ----

[[noreturn]] void throwStackOverflow(MethodEnv* env)
{
    OvmCore* core = env->core();
    // A second overflow while the first error is being built raises the error directly, with no
    // toplevel and no error constructor, which ends the recursion.
    if (t_overflowDepth > 0)
        core->throwErrorV(nullptr, 1023);  // overflowed again while making the error
    // While the depth is raised, checkStack lets frames use half of the reserve, the room in which
    // the error's constructor runs.
    ++t_overflowDepth;
    Exception* volatile caught = nullptr;
    TRY(core) {
        // The embedding may raise its own error.
        core->stackOverflow();
        throwBuiltinError(core, env->toplevel(), kErrorClassId, 1023);
    }
    // The error is caught and raised again only after the depth is restored, so the relaxed limit
    // never outlives the construction.
    CATCH(Exception * e) { caught = e; }
    END_CATCH
    --t_overflowDepth;
    core->throwException(caught);
}

// Raises the stack-overflow error unless `bytes` more fit above the limit.
inline void checkStack(MethodEnv* env, uintptr_t bytes)
{
    // The stack grows down toward limit, so sp - limit is the room left. Testing sp < limit first
    // keeps that subtraction from wrapping. With sp 0x1000 above the limit, a 0x2000-byte frame
    // overflows.
    uintptr_t limit = interpreterStackLimit();
    if (t_overflowDepth > 0)
        limit -= kStackReserve / 2;
    uintptr_t sp = uintptr_t(__builtin_frame_address(0));
    if (sp < limit || sp - limit < bytes)
        throwStackOverflow(env);
}

// ---- type and name helpers ----

bool isOfType(MethodEnv* env, Atom a, Traits* type)
{
    // A null type accepts every value. Null and undefined match no type, and for any other value
    // astype gives the null atom when it is not of the type.
    if (!type)
        return true;
    return !isNullOrUndefined(a) && env->astype(a, type) != nullObjectAtom;
}

Traits* namedType(Frame& f, uint32_t index)
{
    Multiname name;
    f.pool->decodeMultiname(index, name);
    return f.pool->findNamedTraits(name, f.toplevel);
}

// Completes the runtime parts of `name` that lie under `argc` arguments at
// the top of the stack and moves the arguments down over them. Returns the
// receiver's slot; the arguments follow it.
Atom* completeUnderArgs(Frame& f, Multiname& name, Atom* sp, uint32_t argc)
{
    // With argc 2 and a runtime name the stack holds receiver, name, a1, a2. The name is popped
    // into `name`, the receiver slot is returned, and a1 and a2 move down one slot to follow it.
    // Without runtime parts nothing moves.
    Atom* args = sp - argc + 1;
    if (!(name.flags() & (Multiname::RTNAME | Multiname::RTNS)))
        return args - 1;
    Atom* receiver = initMultinameFromStack(f.env, name, args - 1, false);
    std::memmove(receiver + 1, args, argc * sizeof(Atom));
    return receiver;
}

// The vtable of an atom (Toplevel::toVTable, with objects inline).
inline VTable* vtableOf(Toplevel* top, Atom a)
{
    return isObjectAtom(a) ? atomObject(a)->vtable() : top->toVTable(a);
}

// Whether a runtime name goes straight to the object's index access.
inline bool isIndexAccess(Atom object, Atom index)
{
    // Only a non-negative integer index on an object takes the uint property path; anything else
    // goes through the helpers by name.
    return isIntAtom(index) && atomInt(index) >= 0 && isObjectAtom(object);
}

// initMultinameFromStack, inline for names without runtime parts.
inline Atom* withRuntimeParts(MethodEnv* env, Multiname& name, Atom* sp, bool isDelete)
{
    if (!(name.flags() & (Multiname::RTNAME | Multiname::RTNS)))
        return sp;
    return initMultinameFromStack(env, name, sp, isDelete);
}

inline bool rtnameOnly(const Multiname& name)
{
    return (name.flags() & (Multiname::RTNAME | Multiname::RTNS)) == Multiname::RTNAME;
}

// ---- verbose trace ----

void traceState(Frame& f, const uint8_t* pc, const Atom* sp)
{
    Console& out = f.core->console();
    out.print("                        stack:");
    for (const Atom* p = f.stackBase; p <= sp; ++p)
        out.print(" ").printAtom(f.core, *p);
    out.print("\n                        scope: ");
    for (int32_t i = 0; i < f.scopeDepth; ++i)
        out.printAtom(f.core, f.scopes[i]).print(" ");
    out.print("\n                         locals: ");
    for (int32_t i = 0; i < f.localCount; ++i)
        out.printAtom(f.core, f.locals[i]).print(" ");
    out.print("\n  ");
    CallStackNode* node = f.core->debugger ? f.core->callStack : nullptr;
    if (node && node->filename) {
        out.print("[").printString(node->filename).print(":").printInt(node->linenum).print("] ");
    }
    out.printInt(int32_t(pc - f.codeStart)).print(":").print(opcodeName(*pc)).print("\n");
}

void traceMethod(Frame& f, const char* what)
{
    f.core->console().print(what).printString(ObjectModel::methodName(f.core, f.info)).print("\n");
}

// ---- operations kept out of the dispatch loop ----

[[noreturn]] __attribute__((noinline)) void illegalOpcode(Frame& f, const uint8_t* pc)
{
    OvmCore* c = f.core;
    throwVerifyError(c, f.toplevel, 1011, ObjectModel::methodName(c, f.info), c->internInt(*pc),
                     c->internInt(int32_t(pc - f.codeStart)));
}

// ---- bindings remembered per instruction operand ----
//
// Reads, writes and calls of a name without runtime parts on an object go
// straight to a slot or method that the engine remembers for the block, the
// name's index and the object's type; the first access finds the binding
// through the toplevel and remembers slots and methods of resolved types.

// The remembered binding of `index` in the object's type (none: unknown).
inline Binding siteBinding(const Frame& f, uint32_t index, ScriptObject* o)
{
    // With no engine nothing is remembered, so each access takes the full lookup.
    return f.engine ? f.engine->siteBinding(f.pool, index, o->traits()) : BIND_NONE;
}

// Finds and remembers the binding of a name without runtime parts in the
// object's type; errors as the toplevel's lookup.
void rememberBinding(Frame& f, uint32_t index, const Multiname& name, ScriptObject* o)
{
    Traits* t = o->traits();
    // Raises the toplevel's errors before anything is remembered.
    Binding b = f.toplevel->getBinding(t, &name);
    int kind = bindingKind(b);
    // Only resolved types and var, const or method bindings are kept, the kinds that the fast
    // paths of the read, write, call and lookup operations use.
    if (f.engine && t->isResolved() && (kind == BKIND_VAR || kind == BKIND_CONST || kind == BKIND_METHOD))
        f.engine->rememberSite(f.pool, index, t, b);
}

inline bool hasRuntimeParts(const Multiname& name)
{
    return (name.flags() & (Multiname::RTNAME | Multiname::RTNS)) != 0;
}

// getproperty, or deleteproperty with `isDelete`: the result replaces the
// object.
__attribute__((noinline)) Atom* opReadProperty(Frame& f, uint32_t index, Atom* sp, bool isDelete)
{
    // Stack: the object on top, replaced by the result. The fast path needs an object receiver and
    // a remembered var or const slot.
    Binding known = BIND_NONE;
    if (!isDelete && isObjectAtom(*sp)) {
        ScriptObject* o = atomObject(*sp);
        known = siteBinding(f, index, o);
        if (bindingKind(known) == BKIND_VAR || bindingKind(known) == BKIND_CONST) {
            *sp = o->getSlotAtom(bindingId(known));
            return sp;
        }
    }
    Multiname name;
    f.pool->decodeMultiname(index, name);
    // A remembered binding of another kind stops it from being remembered again. A miss on a name
    // without runtime parts is remembered for the next run of this instruction.
    if (!known && !isDelete && !hasRuntimeParts(name) && isObjectAtom(*sp))
        rememberBinding(f, index, name, atomObject(*sp));
    // Name at runtime, namespace fixed: the key is on top with the object under it, and both are
    // replaced by the result.
    if (rtnameOnly(name)) {
        Atom key = *sp--;
        Atom object = *sp;
        if (isIndexAccess(object, key)) {
            ScriptObject* o = atomObject(object);
            uint32_t i = uint32_t(atomInt(key));
            *sp = !isDelete ? o->getUintProperty(i) : o->delUintProperty(i) ? trueAtom : falseAtom;
        } else {
            *sp = isDelete ? f.env->delpropertyHelper(object, &name, key)
                           : f.env->getpropertyHelper(object, &name, vtableOf(f.toplevel, object), key);
        }
        return sp;
    }
    // General form: runtime parts are popped from above the object, and the result then replaces
    // the object.
    sp = withRuntimeParts(f.env, name, sp, isDelete);
    *sp = isDelete ? f.env->delproperty(*sp, &name) : f.toplevel->getproperty(*sp, &name, vtableOf(f.toplevel, *sp));
    return sp;
}

__attribute__((noinline)) Atom* opSetProperty(Frame& f, uint32_t index, Atom* sp, bool init)
{
    // Stack: object, value. Only a remembered var slot is written directly, after the value is
    // coerced to the slot's type; a const binding goes through setproperty. initproperty neither
    // uses nor fills the cache.
    Binding known = BIND_NONE;
    if (!init && isObjectAtom(sp[-1])) {
        ScriptObject* o = atomObject(sp[-1]);
        known = siteBinding(f, index, o);
        if (bindingKind(known) == BKIND_VAR) {
            uint32_t slot = bindingId(known);
            o->setSlotAtom(slot, f.toplevel->coerce(sp[0], o->traits()->slotType(slot)));
            return sp - 2;
        }
    }
    Multiname name;
    f.pool->decodeMultiname(index, name);
    if (!known && !init && !hasRuntimeParts(name) && isObjectAtom(sp[-1]))
        rememberBinding(f, index, name, atomObject(sp[-1]));
    Atom value = *sp--;
    if (rtnameOnly(name)) {
        Atom key = sp[0];
        Atom object = sp[-1];
        // Drops key and object, leaving sp below the object; nothing is pushed.
        sp -= 2;
        if (!init && isIndexAccess(object, key))
            atomObject(object)->setUintProperty(uint32_t(atomInt(key)), value);
        else if (init)
            f.env->initpropertyHelper(object, &name, value, vtableOf(f.toplevel, object), key);
        else
            f.env->setpropertyHelper(object, &name, value, vtableOf(f.toplevel, object), key);
        return sp;
    }
    sp = withRuntimeParts(f.env, name, sp, false);
    Atom object = *sp--;
    if (init)
        f.env->initproperty(object, &name, value, vtableOf(f.toplevel, object));
    else
        f.toplevel->setproperty(object, &name, value, vtableOf(f.toplevel, object));
    return sp;
}

// callproperty, callproplex, callpropvoid, constructprop, callsuper and
// callsupervoid: the result replaces the receiver (the void forms drop it).
__attribute__((noinline)) Atom* opCallName(Frame& f, uint8_t op, uint32_t index, uint32_t argc, Atom* sp)
{
    // The receiver lies argc slots under the top. Only callproperty and callpropvoid use the
    // remembered bindings.
    bool plainCall = op == OP_callproperty || op == OP_callpropvoid;
    Binding known = BIND_NONE;
    if (plainCall && isObjectAtom(sp[-int32_t(argc)])) {
        Atom* base = sp - argc;
        ScriptObject* o = atomObject(*base);
        known = siteBinding(f, index, o);
        int kind = bindingKind(known);
        if (kind == BKIND_METHOD || kind == BKIND_VAR || kind == BKIND_CONST) {
            // A method, or the function a slot holds.
            Atom result = kind == BKIND_METHOD
                              ? o->vtable()->methodEnv(bindingId(known))->invokeChecked(int32_t(argc), base)
                              : f.toplevel->op_call(o->getSlotAtom(bindingId(known)), int32_t(argc), base);
            if (op == OP_callpropvoid)
                return base - 1;
            *base = result;
            return base;
        }
    }
    Multiname name;
    f.pool->decodeMultiname(index, name);
    if (!known && plainCall && !hasRuntimeParts(name) && isObjectAtom(sp[-int32_t(argc)]))
        rememberBinding(f, index, name, atomObject(sp[-int32_t(argc)]));
    // From here base is the receiver slot with the arguments after it, and any runtime name parts
    // have been removed.
    Atom* base = completeUnderArgs(f, name, sp, argc);
    Toplevel* top = f.toplevel;
    Atom receiver = base[0];
    Atom result;
    switch (op) {
    case OP_callproplex: {
        // The function is called with a null receiver, wherever it was found.
        VTable* vtable = vtableOf(top, receiver);
        Atom function = top->getproperty(receiver, &name, vtable);
        // The function is looked up on the receiver, but null takes the receiver's place in the
        // arguments.
        base[0] = nullObjectAtom;
        result = top->op_call(function, int(argc), base);
        break;
    }
    case OP_constructprop:
        result = top->constructprop(&name, int(argc), base, vtableOf(top, receiver));
        break;
    case OP_callsuper:
    case OP_callsupervoid:
        f.env->nullcheck(receiver);
        result = f.env->callsuper(&name, int(argc), base);
        break;
    default:
        result = top->callproperty(receiver, &name, int(argc), base, vtableOf(top, receiver));
        break;
    }
    if (op == OP_callpropvoid || op == OP_callsupervoid)
        return base - 1;
    *base = result;
    return base;
}

__attribute__((noinline)) Atom* opNameLookup(Frame& f, uint8_t op, uint32_t index, Atom* sp)
{
    // With no with-scope on the frame's scope stack, a name that the type of
    // the innermost scope binds is found there.
    bool lookup = op == OP_findproperty || op == OP_findpropstrict || op == OP_getlex;
    // Only the three lookup forms can take the fast path, and only while no with scope is pushed;
    // the other operations see undefined here and skip it.
    Atom innermost = lookup && f.withBase < 0 && f.scopeDepth > 0 ? f.scopes[f.scopeDepth - 1] : undefinedAtom;
    Binding known = BIND_NONE;
    if (isObjectAtom(innermost)) {
        ScriptObject* o = atomObject(innermost);
        known = siteBinding(f, index, o);
        int kind = bindingKind(known);
        // For findproperty and findpropstrict any remembered binding answers with the innermost
        // scope itself; getlex also needs a var or const slot to read.
        if (known && (op != OP_getlex || kind == BKIND_VAR || kind == BKIND_CONST)) {
            *++sp = op == OP_getlex ? o->getSlotAtom(bindingId(known)) : innermost;
            return sp;
        }
    }
    Multiname name;
    f.pool->decodeMultiname(index, name);
    switch (op) {
    case OP_finddef:
        *++sp = objectAtom(f.env->finddef(name));
        return sp;
    case OP_getsuper: {
        sp = withRuntimeParts(f.env, name, sp, false);
        *sp = f.env->getsuper(*sp, &name);
        return sp;
    }
    case OP_setsuper: {
        Atom value = *sp--;
        sp = withRuntimeParts(f.env, name, sp, false);
        f.env->setsuper(*sp, &name, value);
        // setsuper pops the value, any runtime parts and the object, and pushes nothing.
        return sp - 1;
    }
    case OP_getdescendants:
        sp = withRuntimeParts(f.env, name, sp, false);
        *sp = f.env->getdescendants(*sp, &name);
        return sp;
    default:
        break;
    }
    // findproperty, findpropstrict, getlex
    sp = withRuntimeParts(f.env, name, sp, false);
    // The last argument makes findpropstrict and getlex strict; findproperty is not.
    Atom object = f.env->findproperty(f.outer, f.scopes, f.scopeDepth, f.withBase, &name, op != OP_findproperty);
    // Remembered only when the innermost scope answered, so the fast path above gives the same
    // object on the next run.
    if (!known && object == innermost && isObjectAtom(object) && !hasRuntimeParts(name))
        rememberBinding(f, index, name, atomObject(object));
    if (op == OP_getlex)
        object = f.toplevel->getproperty(object, &name, vtableOf(f.toplevel, object));
    *++sp = object;
    return sp;
}

// call, construct, callstatic, constructsuper, callmethod.
__attribute__((noinline)) Atom* opCall(Frame& f, uint8_t op, uint32_t a, uint32_t argc, Atom* sp)
{
    Toplevel* top = f.toplevel;
    // args is the first argument. The slots below it hold the receiver and, for call, the
    // function.
    Atom* args = sp - argc + 1;
    switch (op) {
    // Stack: function, receiver, args. The result replaces the function slot.
    case OP_call: {
        Atom* function = args - 2;
        *function = top->op_call(*function, int(argc), args - 1);
        return function;
    }
    case OP_construct: {
        // Stack: constructor, args. The constructor slot serves as the receiver slot of the
        // argument array and then takes the new object.
        Atom* constructor = args - 1;
        *constructor = top->op_construct(*constructor, int(argc), constructor);
        return constructor;
    }
    case OP_callstatic: {
        Atom* receiver = args - 1;
        f.env->nullcheck(*receiver);
        // The operand is a method index in the obc environment. If there is no environment or no
        // method there, verify error 1107 is raised.
        ObcContext* obc = f.env->obcEnv();
        MethodEnv* callee = obc ? obc->methodEnv(a) : nullptr;
        if (!callee)
            throwVerifyError(f.core, top, 1107);
        *receiver = callee->invokeChecked(int(argc), receiver);
        return receiver;
    }
    case OP_constructsuper: {
        Atom* receiver = args - 1;
        f.env->nullcheck(*receiver);
        VTable* base = f.env->vtable()->base();
        // If the base class has no initializer nothing runs. The receiver is popped either way and
        // nothing is pushed.
        if (MethodEnv* init = base ? base->initEnv() : nullptr)
            init->invokeChecked(int(argc), receiver);
        return receiver - 1;
    }
    default: {  // callmethod: the dispatch id is the operand minus one
        Atom* receiver = args - 1;
        MethodEnv* callee = vtableOf(top, *receiver)->methodEnv(a - 1);
        if (!callee)
            throwVerifyError(f.core, top, 1107);
        *receiver = callee->invokeChecked(int(argc), receiver);
        return receiver;
    }
    }
}

__attribute__((noinline)) Atom* opTypeName(Frame& f, uint8_t op, uint32_t index, Atom* sp)
{
    // The type name is decoded and looked up on each run of the instruction; nothing is
    // remembered.
    Traits* type = namedType(f, index);
    switch (op) {
    case OP_coerce:
        *sp = f.toplevel->coerce(*sp, type);
        break;
    case OP_astype:
        *sp = f.env->astype(*sp, type);
        break;
    default:  // istype
        *sp = isOfType(f.env, *sp, type) ? trueAtom : falseAtom;
        break;
    }
    return sp;
}

__attribute__((noinline)) void setSlot(Frame& f, Atom object, uint32_t slot, Atom value)
{
    // slot is zero-based here, since the callers subtract one from the operand. The value is
    // coerced only when the slot is typed.
    f.env->nullcheck(object);
    ScriptObject* o = atomObject(object);
    Traits* type = o->traits()->slotType(slot);
    o->setSlotAtom(slot, type ? f.toplevel->coerce(value, type) : value);
}

Atom globalScope(const Frame& f)
{
    // The first entry of the outer scope chain when it has one; otherwise the frame's own first
    // scope slot.
    return f.outer && f.outer->size() > 0 ? f.outer->value(0) : f.scopes[0];
}

__attribute__((noinline)) Atom arithmetic(OvmCore* core, uint8_t op, Atom a, Atom b)
{
    // Slow path for operands that are not both integers: both sides go through number, and the
    // result is boxed as a double atom.
    switch (op) {
    case OP_subtract:
        return core->doubleToAtom(core->number(a) - core->number(b));
    case OP_multiply:
        return core->doubleToAtom(core->number(a) * core->number(b));
    case OP_divide:
        return core->doubleToAtom(core->number(a) / core->number(b));
    default:  // modulo
        return core->doubleToAtom(MathUtils::mod(core->number(a), core->number(b)));
    }
}

// The `less than` of two atoms: true, false or undefined (NaN involved).
inline Atom lessThan(OvmCore* core, Atom a, Atom b)
{
    // Two integer atoms are compared as words without calling the core. Because compare can give
    // undefined, callers test against trueAtom or falseAtom rather than negating a result.
    if (isIntAtom(a) && isIntAtom(b))
        return a < b ? trueAtom : falseAtom;
    return core->compare(a, b);
}

inline bool equalAtoms(OvmCore* core, Atom a, Atom b)
{
    // Two integer atoms are equal exactly when their words are.
    if (isIntAtom(a) && isIntAtom(b))
        return a == b;
    return core->eq(a, b) == trueAtom;
}

inline bool strictEqualAtoms(OvmCore* core, Atom a, Atom b)
{
    if (isIntAtom(a) && isIntAtom(b))
        return a == b;
    return core->stricteq(a, b) == trueAtom;
}

// ---- the dispatch loop ----

// Runs from `pc` with `sp` as the topmost stack entry until the method
// returns; gives the returned value (not yet coerced). `Traced` adds the
// verbose trace and the default XML namespace store before every
// instruction.
template <bool Traced>
Atom run(Frame& f, const uint8_t* pc, Atom* sp)
{
    // One dispatch table per instantiation, filled on the first call: each byte starts at
    // L_illegal, and each listed opcode gets its own label.
    static void* table[256];
    if (!table[0]) {
        for (void*& entry : table)
            entry = &&L_illegal;
#define OVM_INTERP_LABEL(value, name, shape, count, pops, popsPerArg, pushes, throws) table[value] = &&L_##name;
        OVM_OPCODES(OVM_INTERP_LABEL)
#undef OVM_INTERP_LABEL
    }

    OvmCore* const core = f.core;
    Atom* const locals = f.locals;
    MethodEnv* const env = f.env;

// Stores pc in f.insn before each dispatch, so findHandler sees the instruction that threw. In the
// traced loop the frame's namespace is stored into the core again before each instruction, undoing
// any change a callee made.
#define NEXT()                                \
    do {                                      \
        f.insn = pc;                          \
        if constexpr (Traced) {               \
            if (f.setsDxns)                   \
                core->dxns = f.dxns;          \
            if (f.pool->verbose())            \
                traceState(f, pc, sp);        \
        }                                     \
        goto* table[*pc];                     \
    } while (0)
#define U30(var)                              \
    const uint8_t* p_ = pc + 1;               \
    uint32_t var = readU30(p_);               \
    pc = p_
// Offsets count from the end of the four-byte branch: a jump at offset 100 with offset -10 goes to
// 94.
#define BRANCH_IF(cond)                       \
    do {                                      \
        int32_t off_ = readS24(pc + 1);       \
        pc += 4;                              \
        if (cond)                             \
            pc += off_;                       \
        NEXT();                               \
    } while (0)

// Pops both operands; a is the lower one and b the former top.
#define BRANCH_ON_PAIR(cond)                  \
    do {                                      \
        sp -= 2;                              \
        Atom a = sp[1];                       \
        Atom b = sp[2];                       \
        BRANCH_IF(cond);                      \
    } while (0)
// Both operands are converted to int32, and the result replaces the lower slot.
#define INT_BINARY(expr)                      \
    do {                                      \
        Atom b = *sp--;                       \
        int32_t x = toInt(core, *sp);         \
        int32_t y = toInt(core, b);           \
        *sp = intAtom(core, expr);            \
        pc += 1;                              \
        NEXT();                               \
    } while (0)
#define BOOLEAN_BINARY(cond)                  \
    do {                                      \
        Atom b = *sp--;                       \
        Atom a = *sp;                         \
        *sp = (cond) ? trueAtom : falseAtom;  \
        pc += 1;                              \
        NEXT();                               \
    } while (0)

    // Dispatches the first instruction; from here control moves between labels only through the
    // table.
    NEXT();

L_nop:
L_label:
L_timestamp:
L_coerce_a:
L_bkpt:
    pc += 1;
    NEXT();
L_debugline:
L_bkptline: {
    U30(line);
    // The line goes to the debugger only when one is attached.
    if (Debugger* d = core->debugger)
        d->debugLine(int32_t(line));
    NEXT();
}
L_debugfile: {
    U30(index);
    (void)index;
    NEXT();
}
L_debug: {
    // Skips the opcode, one byte, a U30, another byte and a second U30 without acting on them.
    const uint8_t* p = pc + 2;
    readU30(p);
    ++p;
    readU30(p);
    pc = p;
    NEXT();
}
L_throw:
    // throwAtom leaves the loop, so control never falls through into the next label.
    core->throwAtom(*sp);
L_getsuper:
L_setsuper:
L_getdescendants:
L_findpropstrict:
L_findproperty:
L_finddef:
L_getlex: {
    uint8_t op = *pc;
    U30(index);
    sp = opNameLookup(f, op, index, sp);
    NEXT();
}
L_dxns: {
    U30(index);
    // The namespace is kept in the frame; the traced loop copies it into the core.
    f.dxns = makeAtom(core->newNamespace(stringAtom(f.pool->getString(index))), kNamespaceType);
    NEXT();
}
L_dxnslate:
    f.dxns = makeAtom(core->newNamespace(stringAtom(core->intern(*sp))), kNamespaceType);
    --sp;
    pc += 1;
    NEXT();
L_kill: {
    U30(index);
    locals[index] = undefinedAtom;
    NEXT();
}
L_jump:
    BRANCH_IF(true);
L_iftrue: {
    Atom a = *sp--;
    // The true and false atoms are tested before boolean is called.
    BRANCH_IF(a == trueAtom || (a != falseAtom && core->boolean(a)));
}
L_iffalse: {
    Atom a = *sp--;
    BRANCH_IF(a == falseAtom || (a != trueAtom && !core->boolean(a)));
}
L_ifeq:
    BRANCH_ON_PAIR(equalAtoms(core, a, b));
L_ifne:
    BRANCH_ON_PAIR(!equalAtoms(core, a, b));
L_ifstricteq:
    BRANCH_ON_PAIR(strictEqualAtoms(core, a, b));
L_ifstrictne:
    BRANCH_ON_PAIR(!strictEqualAtoms(core, a, b));
L_iflt:
    BRANCH_ON_PAIR(lessThan(core, a, b) == trueAtom);
L_ifnlt:
    BRANCH_ON_PAIR(lessThan(core, a, b) != trueAtom);
L_ifle:
    BRANCH_ON_PAIR(lessThan(core, b, a) == falseAtom);
L_ifnle:
    BRANCH_ON_PAIR(lessThan(core, b, a) != falseAtom);
L_ifgt:
    BRANCH_ON_PAIR(lessThan(core, b, a) == trueAtom);
L_ifngt:
    BRANCH_ON_PAIR(lessThan(core, b, a) != trueAtom);
L_ifge:
    BRANCH_ON_PAIR(lessThan(core, a, b) == falseAtom);
L_ifnge:
    BRANCH_ON_PAIR(lessThan(core, a, b) != falseAtom);
L_lookupswitch: {
    // Offsets count from the start of the instruction. The default offset comes first, then the
    // case count and count + 1 case offsets. With count 2, index 2 reads the third case offset at
    // p + 6, and index 3 takes the default.
    const uint8_t* start = pc;
    const uint8_t* p = pc + 4;
    uint32_t cases = readU30(p);
    uint32_t index = isIntAtom(*sp) ? uint32_t(atomInt(*sp)) : OvmCore::integer_u(*sp);
    --sp;
    // A negative index converts to a large unsigned one: the default.
    int32_t off = index <= cases ? readS24(p + 3 * index) : readS24(pc + 1);
    pc = start + off;
    NEXT();
}
L_pushwith: {
    Atom a = *sp--;
    env->nullcheck(a);
    f.scopes[f.scopeDepth] = a;
    // withBase records only the lowest with slot; later with scopes above it leave it unchanged.
    if (f.withBase < 0)
        f.withBase = f.scopeDepth;
    ++f.scopeDepth;
    pc += 1;
    NEXT();
}
L_pushscope: {
    Atom a = *sp--;
    env->nullcheck(a);
    f.scopes[f.scopeDepth++] = a;
    pc += 1;
    NEXT();
}
L_popscope:
    --f.scopeDepth;
    // With withBase 2 and depth 3, the pop gives depth 2 and clears withBase, because the with
    // object is gone.
    if (f.withBase >= f.scopeDepth)
        f.withBase = -1;
    pc += 1;
    NEXT();
L_nextname: {
    Atom index = *sp--;
    *sp = env->nextname(*sp, toInt(core, index));
    pc += 1;
    NEXT();
}
L_nextvalue: {
    Atom index = *sp--;
    *sp = env->nextvalue(*sp, toInt(core, index));
    pc += 1;
    NEXT();
}
L_hasnext: {
    Atom index = *sp--;
    *sp = intAtom(core, env->hasnext(*sp, toInt(core, index)));
    pc += 1;
    NEXT();
}
L_hasnext2: {
    const uint8_t* p = pc + 1;
    uint32_t objectReg = readU30(p);
    uint32_t indexReg = readU30(p);
    pc = p;
    // Both registers are written back after hasnext2, the index as an integer atom, and true or
    // false is pushed.
    Atom object = locals[objectReg];
    int index = toInt(core, locals[indexReg]);
    bool more = env->hasnext2(object, index);
    locals[objectReg] = object;
    locals[indexReg] = intAtom(core, index);
    *++sp = more ? trueAtom : falseAtom;
    NEXT();
}
L_pushnull:
    *++sp = nullObjectAtom;
    pc += 1;
    NEXT();
L_pushundefined:
    *++sp = undefinedAtom;
    pc += 1;
    NEXT();
L_pushtrue:
    *++sp = trueAtom;
    pc += 1;
    NEXT();
L_pushfalse:
    *++sp = falseAtom;
    pc += 1;
    NEXT();
L_pushnan:
    *++sp = core->kNaN;
    pc += 1;
    NEXT();
L_pushbyte:
    *++sp = Atom(uint32_t(int32_t(int8_t(pc[1]))) << 3 | kIntegerType);
    pc += 2;
    NEXT();
L_pushshort: {
    U30(value);
    *++sp = Atom(uint32_t(int32_t(int16_t(uint16_t(value)))) << 3 | kIntegerType);
    NEXT();
}
L_pushstring: {
    U30(index);
    *++sp = stringAtom(f.pool->getString(index));
    NEXT();
}
L_pushnamespace: {
    U30(index);
    *++sp = makeAtom(f.pool->getNamespace(index), kNamespaceType);
    NEXT();
}
L_pushint: {
    U30(index);
    *++sp = intAtom(core, f.pool->getInt(index));
    NEXT();
}
L_pushuint: {
    U30(index);
    *++sp = core->uintToAtom(f.pool->getUInt(index));
    NEXT();
}
L_pushdouble: {
    U30(index);
    *++sp = f.pool->getDoubleAtom(index);
    NEXT();
}
L_pop:
    --sp;
    pc += 1;
    NEXT();
L_dup:
    sp[1] = sp[0];
    ++sp;
    pc += 1;
    NEXT();
L_swap: {
    Atom a = sp[0];
    sp[0] = sp[-1];
    sp[-1] = a;
    pc += 1;
    NEXT();
}
L_newfunction: {
    U30(index);
    // The closure captures the outer chain and the frame's scope slots.
    ClassClosure* fn = env->newfunction(f.pool->getMethodInfo(index), f.outer, f.scopes);
    *++sp = objectAtom(fn);
    NEXT();
}
L_call:
L_construct:
L_constructsuper: {
    uint8_t op = *pc;
    // These forms carry only an argument count, so the method operand passed on is 0.
    U30(argc);
    sp = opCall(f, op, 0, argc, sp);
    NEXT();
}
L_callmethod:
L_callstatic: {
    uint8_t op = *pc;
    const uint8_t* p = pc + 1;
    uint32_t a = readU30(p);
    uint32_t argc = readU30(p);
    pc = p;
    sp = opCall(f, op, a, argc, sp);
    NEXT();
}
L_callsuper:
L_callsupervoid:
L_callproperty:
L_callproplex:
L_callpropvoid:
L_constructprop: {
    uint8_t op = *pc;
    const uint8_t* p = pc + 1;
    uint32_t index = readU30(p);
    uint32_t argc = readU30(p);
    pc = p;
    sp = opCallName(f, op, index, argc, sp);
    NEXT();
}
L_returnvoid:
    // The value leaves run uncoerced; enter coerces it to the return type.
    return undefinedAtom;
L_returnvalue:
    return *sp;
L_newobject: {
    U30(count);
    Atom o = env->op_newobject(sp, int(count));
    // count name and value pairs, 2 * count atoms, are popped before the object is pushed.
    sp -= 2 * count;
    *++sp = o;
    NEXT();
}
L_newarray: {
    U30(count);
    Atom a = f.toplevel->newArray(sp - count + 1, count);
    sp -= count;
    *++sp = a;
    NEXT();
}
L_newactivation:
    *++sp = objectAtom(core->newActivation(env->activationVTable(), nullptr));
    pc += 1;
    NEXT();
L_newclass: {
    U30(index);
    // The base is coerced to Class; a null base gives a class with no base class.
    Atom base = f.toplevel->coerce(*sp, core->coreTypes.klass);
    auto* baseClass = isObjectAtom(base) ? static_cast<ClassClosure*>(atomObject(base)) : nullptr;
    *sp = objectAtom(env->newclass(f.pool->getClass(index), baseClass, f.outer, f.scopes));
    NEXT();
}
L_newcatch: {
    U30(index);
    *++sp = objectAtom(env->newcatch(f.handlers->handlers[index].scopeTraits));
    NEXT();
}
L_getproperty: {
    U30(index);
    sp = opReadProperty(f, index, sp, false);
    NEXT();
}
L_setproperty: {
    U30(index);
    sp = opSetProperty(f, index, sp, false);
    NEXT();
}
L_initproperty: {
    U30(index);
    sp = opSetProperty(f, index, sp, true);
    NEXT();
}
L_deleteproperty: {
    U30(index);
    sp = opReadProperty(f, index, sp, true);
    NEXT();
}
L_getlocal: {
    U30(index);
    *++sp = locals[index];
    NEXT();
}
L_setlocal: {
    U30(index);
    locals[index] = *sp--;
    NEXT();
}
L_getlocal0:
    *++sp = locals[0];
    pc += 1;
    NEXT();
L_getlocal1:
    *++sp = locals[1];
    pc += 1;
    NEXT();
L_getlocal2:
    *++sp = locals[2];
    pc += 1;
    NEXT();
L_getlocal3:
    *++sp = locals[3];
    pc += 1;
    NEXT();
L_setlocal0:
    locals[0] = *sp--;
    pc += 1;
    NEXT();
L_setlocal1:
    locals[1] = *sp--;
    pc += 1;
    NEXT();
L_setlocal2:
    locals[2] = *sp--;
    pc += 1;
    NEXT();
L_setlocal3:
    locals[3] = *sp--;
    pc += 1;
    NEXT();
L_getglobalscope:
    *++sp = globalScope(f);
    pc += 1;
    NEXT();
L_getscopeobject:
    *++sp = f.scopes[pc[1]];
    pc += 2;
    NEXT();
L_getslot: {
    U30(slot);
    // Slot operands are one-based; getslot checks the object for null first.
    env->nullcheck(*sp);
    *sp = atomObject(*sp)->getSlotAtom(slot - 1);
    NEXT();
}
L_setslot: {
    U30(slot);
    // Stack: object, value. Both are popped.
    sp -= 2;
    setSlot(f, sp[1], slot - 1, sp[2]);
    NEXT();
}
L_getglobalslot: {
    U30(slot);
    *++sp = atomObject(globalScope(f))->getSlotAtom(slot - 1);
    NEXT();
}
L_setglobalslot: {
    U30(slot);
    setSlot(f, globalScope(f), slot - 1, *sp--);
    NEXT();
}
L_convert_s:
    *sp = stringAtom(core->string(*sp));
    pc += 1;
    NEXT();
L_esc_xelem:
    *sp = stringAtom(core->EscapeElementValue(core->string(*sp), true));
    pc += 1;
    NEXT();
L_esc_xattr:
    *sp = stringAtom(core->EscapeAttributeValue(*sp));
    pc += 1;
    NEXT();
L_convert_i:
L_coerce_i:
    // Integer atoms already hold int values and are left alone.
    if (!isIntAtom(*sp))
        *sp = intAtom(core, core->integer(*sp));
    pc += 1;
    NEXT();
L_convert_u:
L_coerce_u:
    // A negative integer atom is not a valid uint, so it goes through toUInt32: -1 becomes
    // 4294967295, boxed by uintToAtom.
    if (!isIntAtom(*sp) || atomInt(*sp) < 0)
        *sp = core->uintToAtom(core->toUInt32(*sp));
    pc += 1;
    NEXT();
L_convert_d:
L_coerce_d:
    if (!isNumberAtom(*sp))
        *sp = core->numberAtom(*sp);
    pc += 1;
    NEXT();
L_convert_b:
L_coerce_b:
    *sp = core->booleanAtom(*sp);
    pc += 1;
    NEXT();
L_convert_o:
    // Only calls nullcheck; the value stays as it is.
    env->nullcheck(*sp);
    pc += 1;
    NEXT();
L_checkfilter:
    env->checkfilter(*sp);
    pc += 1;
    NEXT();
L_coerce:
L_astype:
L_istype: {
    uint8_t op = *pc;
    U30(index);
    sp = opTypeName(f, op, index, sp);
    NEXT();
}
L_coerce_s:
    *sp = isNullOrUndefined(*sp) ? nullStringAtom : stringAtom(core->string(*sp));
    pc += 1;
    NEXT();
L_coerce_o:
    // Only undefined changes, and it becomes null.
    if (*sp == undefinedAtom)
        *sp = nullObjectAtom;
    pc += 1;
    NEXT();
L_astypelate: {
    Atom type = *sp--;
    *sp = env->astype(*sp, env->toClassITraits(type));
    pc += 1;
    NEXT();
}
L_istypelate: {
    Atom type = *sp--;
    *sp = isOfType(env, *sp, env->toClassITraits(type)) ? trueAtom : falseAtom;
    pc += 1;
    NEXT();
}
L_instanceof: {
    Atom constructor = *sp--;
    *sp = f.toplevel->instanceof(*sp, constructor);
    pc += 1;
    NEXT();
}
L_in: {
    Atom object = *sp--;
    *sp = env->in(*sp, object);
    pc += 1;
    NEXT();
}
L_typeof:
    *sp = stringAtom(core->_typeof(*sp));
    pc += 1;
    NEXT();
L_not:
    *sp = (*sp == falseAtom || (*sp != trueAtom && !core->boolean(*sp))) ? trueAtom : falseAtom;
    pc += 1;
    NEXT();
L_negate:
    // Zero is excluded because its negation is -0, which only a double can hold.
    if (isIntAtom(*sp) && atomInt(*sp) != 0)
        *sp = intAtom(core, -atomInt(*sp));
    else
        *sp = core->doubleToAtom(-core->number(*sp));
    pc += 1;
    NEXT();
L_increment:
    // Adding 1 << 3 to the tagged word adds one to the integer. At the largest inline value the
    // double path takes over.
    if (isIntAtom(*sp) && atomInt(*sp) < kAtomMaxInt)
        *sp += 1 << 3;
    else
        *sp = core->doubleToAtom(core->number(*sp) + 1);
    pc += 1;
    NEXT();
L_decrement:
    if (isIntAtom(*sp) && atomInt(*sp) > kAtomMinInt)
        *sp -= 1 << 3;
    else
        *sp = core->doubleToAtom(core->number(*sp) - 1);
    pc += 1;
    NEXT();
L_inclocal: {
    U30(index);
    Atom a = locals[index];
    locals[index] = isIntAtom(a) && atomInt(a) < kAtomMaxInt ? a + (1 << 3) : core->doubleToAtom(core->number(a) + 1);
    NEXT();
}
L_declocal: {
    U30(index);
    Atom a = locals[index];
    locals[index] = isIntAtom(a) && atomInt(a) > kAtomMinInt ? a - (1 << 3) : core->doubleToAtom(core->number(a) - 1);
    NEXT();
}
L_increment_i:
    *sp = intAtom(core, int32_t(uint32_t(toInt(core, *sp)) + 1));
    pc += 1;
    NEXT();
L_decrement_i:
    *sp = intAtom(core, int32_t(uint32_t(toInt(core, *sp)) - 1));
    pc += 1;
    NEXT();
L_inclocal_i: {
    U30(index);
    locals[index] = intAtom(core, int32_t(uint32_t(toInt(core, locals[index])) + 1));
    NEXT();
}
L_declocal_i: {
    U30(index);
    locals[index] = intAtom(core, int32_t(uint32_t(toInt(core, locals[index])) - 1));
    NEXT();
}
L_negate_i:
    *sp = intAtom(core, int32_t(0u - uint32_t(toInt(core, *sp))));
    pc += 1;
    NEXT();
L_bitnot:
    *sp = intAtom(core, ~toInt(core, *sp));
    pc += 1;
    NEXT();
L_add: {
    Atom b = *sp--;
    Atom a = *sp;
    if (isIntAtom(a) && isIntAtom(b))
        *sp = intAtom(core, atomInt(a) + atomInt(b));  // 29-bit operands: no overflow
    else if (isNumberAtom(a) && isNumberAtom(b))
        *sp = core->doubleToAtom(toNumber(core, a) + toNumber(core, b));
    else
        *sp = f.toplevel->add2(a, b);
    pc += 1;
    NEXT();
}
L_subtract: {
    Atom b = *sp--;
    Atom a = *sp;
    if (isIntAtom(a) && isIntAtom(b))
        *sp = intAtom(core, atomInt(a) - atomInt(b));
    else
        *sp = arithmetic(core, OP_subtract, a, b);
    pc += 1;
    NEXT();
}
L_multiply: {
    Atom b = *sp--;
    Atom a = *sp;
    if (isIntAtom(a) && isIntAtom(b)) {
        // Exact in 64 bits; a zero product of a negative factor is -0.
        int64_t product = int64_t(atomInt(a)) * atomInt(b);
        // -3 times 0 gives a zero product with a negative factor, so it goes to the double path
        // and yields -0. Products outside the inline range go there too.
        if (product >= kAtomMinInt && product <= kAtomMaxInt && (product != 0 || (a >= 0 && b >= 0))) {
            *sp = Atom(uint32_t(int32_t(product)) << 3 | kIntegerType);
            pc += 1;
            NEXT();
        }
    }
    *sp = arithmetic(core, OP_multiply, a, b);
    pc += 1;
    NEXT();
}
L_divide:
L_modulo: {
    Atom b = *sp--;
    Atom a = *sp;
    uint8_t op = *pc;
    // Only a non-negative dividend and a positive divisor use C's %, where it gives the same
    // result. -4 % 2 must be -0, which the double path produces.
    if (op == OP_modulo && isIntAtom(a) && isIntAtom(b) && atomInt(a) >= 0 && atomInt(b) > 0)
        *sp = Atom(uint32_t(atomInt(a) % atomInt(b)) << 3 | kIntegerType);
    else
        *sp = arithmetic(core, op, a, b);
    pc += 1;
    NEXT();
}
L_lshift:
    // Shift counts use only their low five bits, so a shift by 33 shifts by 1.
    INT_BINARY(int32_t(uint32_t(x) << (y & 31)));
L_rshift:
    INT_BINARY(x >> (y & 31));
L_urshift: {
    Atom b = *sp--;
    *sp = core->uintToAtom(uint32_t(toInt(core, *sp)) >> (toInt(core, b) & 31));
    pc += 1;
    NEXT();
}
L_bitand:
    INT_BINARY(x & y);
L_bitor:
    INT_BINARY(x | y);
L_bitxor:
    INT_BINARY(x ^ y);
L_add_i:
    // The _i forms wrap in 32 bits.
    INT_BINARY(int32_t(uint32_t(x) + uint32_t(y)));
L_subtract_i:
    INT_BINARY(int32_t(uint32_t(x) - uint32_t(y)));
L_multiply_i:
    INT_BINARY(int32_t(uint32_t(x) * uint32_t(y)));
L_equals:
    BOOLEAN_BINARY(equalAtoms(core, a, b));
L_strictequals:
    BOOLEAN_BINARY(strictEqualAtoms(core, a, b));
L_lessthan:
    BOOLEAN_BINARY(lessThan(core, a, b) == trueAtom);
L_lessequals:
    // a <= b is tested as b < a being false, so an undefined comparison involving NaN gives false
    // here and in greaterequals.
    BOOLEAN_BINARY(lessThan(core, b, a) == falseAtom);
L_greaterthan:
    BOOLEAN_BINARY(lessThan(core, b, a) == trueAtom);
L_greaterequals:
    BOOLEAN_BINARY(lessThan(core, a, b) == falseAtom);
L_abs_jump: {
    const uint8_t* p = pc + 1;
    uint32_t address = readU30(p);
    pc = reinterpret_cast<const uint8_t*>(uintptr_t(address));
    f.codeStart = pc;
    NEXT();
}
L_callsuperid:
L_callinterface:
L_concat:
L_add_d:
L_verifypass:
L_alloc:
L_mark:
L_wb:
L_prologue:
L_sendenter:
L_doubletoatom:
L_sweep:
L_codegenop:
L_verifyop:
L_decode:
L_illegal:
    // Opcodes with no form in this interpreter raise the same verify error as unknown bytes,
    // naming the method, the opcode and its offset.
    illegalOpcode(f, pc);

#undef NEXT
#undef U30
#undef BRANCH_IF
#undef BRANCH_ON_PAIR
#undef INT_BINARY
#undef BOOLEAN_BINARY
}

// The handler of the running instruction for a thrown exception, or null.
const ExceptionHandler* findHandler(Frame& f, Exception* e)
{
    // Exceptions marked not catchable pass by every handler.
    if (e->flags & Exception::kNotCatchable)
        return nullptr;
    int32_t offset = int32_t(f.insn - f.codeStart);
    for (int32_t i = 0; i < f.handlers->count; ++i) {
        const ExceptionHandler& h = f.handlers->handlers[i];
        // A handler covers offsets in [from, to) of the running instruction. The first match in
        // table order wins, and a null type catches everything.
        if (offset >= h.from && offset < h.to && isOfType(f.env, e->atom, h.traits)) {
            if (f.pool->verbose()) {
                f.core->console()
                    .print("enter ")
                    .printString(ObjectModel::methodName(f.core, f.info))
                    .print(" catch ")
                    .printString(h.traits ? h.traits->format() : f.core->kAsterisk)
                    .print("\n");
            }
            return &h;
        }
    }
    return nullptr;
}

Atom runFrom(Frame& f, const uint8_t* pc, Atom* sp, bool traced)
{
    return traced ? run<true>(f, pc, sp) : run<false>(f, pc, sp);
}

// Runs a method that has handlers under its own exception frame: a caught
// exception continues at the handler with scope depth 0 and only the
// exception on the stack; any other goes on to the caller.
Atom runWithHandlers(Frame& f, bool traced)
{
    OvmCore* core = f.core;
    ExceptionFrame ef;
    ef.beginTry(core);
    // pc and sp are volatile because they change between setjmp and a later long jump back to it.
    const uint8_t* volatile pc = f.codeStart;
    Atom* volatile sp = f.stackBase - 1;
    for (;;) {
        // setjmp returns 0 when the frame is set up, and the thrown exception's pointer when a
        // throw jumps back.
        int thrown = setjmp(ef.jmpbuf);
        if (!thrown)
            break;
        ef.beginCatch();
        auto* e = reinterpret_cast<Exception*>(intptr_t(thrown));
        // A callee may have changed the core's namespace, so the frame's own is restored before
        // the handler's type test.
        if (f.setsDxns)
            core->dxns = f.dxns;
        const ExceptionHandler* h = findHandler(f, e);
        // With no handler, the exception goes on to the caller.
        if (!h)
            core->throwException(e);
        pc = f.codeStart + h->target;
        // The handler starts with an empty scope stack and only the exception on the operand
        // stack.
        f.scopeDepth = 0;
        f.withBase = -1;
        f.stackBase[0] = e->atom;
        sp = f.stackBase;
        // The try is entered again. The next setjmp returns 0 and breaks out of the loop to run
        // from the handler.
        ef.beginTry(core);
    }
    Atom result = runFrom(f, pc, sp, traced);
    ef.endTry();
    return result;
}

// Whether a result already has the representation of the declared type.
bool isOfMachineType(const CoreTypes& types, Traits* type, Atom a)
{
    // Only int, Number, Boolean and String results are recognized; any other declared type is
    // coerced.
    if (type == types.intType)
        return isIntAtom(a);
    if (type == types.number)
        return isNumberAtom(a);
    if (type == types.boolean)
        return atomKind(a) == kBooleanType;
    if (type == types.string)
        return atomKind(a) == kStringType;
    return false;
}

} // namespace

uintptr_t interpreterStackLimit()
{
    // Computed once per thread. The thread library gives the lowest address of the stack. If it
    // cannot, or gives an address that is not below the current frame, the stack is taken to end
    // kFallbackStackSize below the first caller's frame, so 0x7ff00000 gives 0x7fe80000. The
    // reserve is added on top of that base.
    static thread_local uintptr_t limit = 0;
    if (!limit) {
        uintptr_t here = uintptr_t(__builtin_frame_address(0));
        uintptr_t base = 0;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* address = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attr, &address, &size) == 0)
                base = uintptr_t(address);
            pthread_attr_destroy(&attr);
        }
        if (!base || base >= here)
            base = here > kFallbackStackSize ? here - kFallbackStackSize : 0;
        limit = base + kStackReserve;
    }
    return limit;
}

Atom* initMultinameFromStack(MethodEnv* env, Multiname& name, Atom* sp, bool isDelete)
{
    // The runtime name lies above the runtime namespace, so it is popped first. Clearing the flags
    // makes the name complete for the lookups that follow.
    if (name.isRtname()) {
        Atom index = *sp--;
        if (isDelete) {
            env->initMultinameLateForDelete(name, index);
        } else {
            name.setName(env->core()->intern(index));
            name.setFlags(name.flags() & ~uint32_t(Multiname::RTNAME));
        }
    }
    if (name.isRtns()) {
        name.setNamespace(env->internRtns(*sp--));
        // Setting the single namespace also drops the namespace-set flag.
        name.setFlags(name.flags() & ~uint32_t(Multiname::RTNS | Multiname::NSSET));
    }
    // Returns the slot under the popped parts, which holds the object.
    return sp;
}

namespace {

// Runs the method with the native argument area `ap`, or with `boxed`, the
// arguments as atoms already (then `ap` is null).
Atom enter(MethodEnv* env, int32_t argc, uint32_t* ap, Atom* boxed)
{
    MethodInfo* info = env->method();
    ObcPool* pool = info->pool();
    OvmCore* core = pool->core();

    // The body header (checked by the verifier, except against the stack).
    const uint8_t* p = info->bodyPos;
    // The header holds five U30s; p ends at the first instruction.
    uint32_t maxStack = readU30(p);
    uint32_t localCount = readU30(p);
    uint32_t initScope = readU30(p);
    uint32_t maxScope = readU30(p);
    readU30(p);  // code length
    uint32_t scopeSlots = maxScope - initScope;
    // Counted in 64 bits so large header values cannot wrap, then rounded up to 16 bytes. With
    // 8-byte atoms, 3 locals, 2 scope slots and a stack of 5 make 80 bytes.
    uint64_t words = uint64_t(localCount) + scopeSlots + maxStack;
    uintptr_t bytes = uintptr_t((words * sizeof(Atom) + 15) & ~uint64_t(15));
    // The Frame record is counted too, since it also lives on this stack.
    checkStack(env, bytes + sizeof(Frame));

    // The alignment argument is in bits, so 128 means 16 bytes; an empty frame still gets 16
    // bytes.
    auto* frame = static_cast<Atom*>(__builtin_alloca_with_align(bytes ? bytes : 16, 128));
    Frame f;
    f.env = env;
    f.engine = static_cast<ExecutionEngine*>(core->executor);
    f.info = info;
    f.core = core;
    f.pool = pool;
    f.toplevel = env->toplevel();
    f.outer = env->scope();
    f.locals = frame;
    f.scopes = frame + localCount;
    f.stackBase = f.scopes + scopeSlots;
    f.localCount = int32_t(localCount);
    f.scopeDepth = 0;
    f.withBase = -1;
    f.codeStart = p;
    f.insn = p;
    f.handlers = nullptr;
    f.setsDxns = (info->flags & MethodInfo::SETS_DXNS) != 0;
    f.dxns = 0;
    if (pool->verbose())
        traceMethod(f, "interp ");

    // Links the call-stack node (and tells an attached debugger).
    env->debugEnter(argc, ap ? ap : reinterpret_cast<uint32_t*>(boxed), nullptr, int32_t(localCount), &f.node,
                    nullptr, nullptr);

    uintptr_t savedContext = core->codeContext;
    Domain* domain = pool->domain();
    // The core's code context becomes this env when the pool's domain has a base or no context was
    // set, and it is restored after the run returns.
    if ((domain && domain->base()) || !savedContext)
        core->codeContext = reinterpret_cast<uintptr_t>(env);

    // The rest or arguments array, made from the native argument area.
    // (Atom arguments come only for methods without either.)
    Atom restOrArguments = undefinedAtom;
    // The rest or arguments array is built before boxArgs, which writes atoms over the native area
    // these helpers read.
    if (info->flags & MethodInfo::NEED_REST)
        restOrArguments = env->createRestHelper(argc, ap);
    else if (info->flags & MethodInfo::NEED_ARGUMENTS)
        restOrArguments = env->createArgumentsHelper(argc, ap);

    // Arguments: boxed in place by their declared types, then copied into
    // the locals; missing optional ones take their defaults.
    Atom* args = boxed;
    if (!args) {
        args = reinterpret_cast<Atom*>(ap);
        info->boxArgs(argc, ap, args);
    }
    uint32_t params = info->paramCount;
    uint32_t given = uint32_t(argc) < params ? uint32_t(argc) : params;
    // Slot 0 is the receiver, so the copy runs through index given. With 3 parameters, 1 of them
    // optional, and argc 1: slots 0 and 1 are copied, firstOptional is 3, slot 2 becomes undefined
    // and slot 3 takes defaultValue(0).
    for (uint32_t i = 0; i <= given; ++i)
        frame[i] = args[i];
    uint32_t firstOptional = params - info->optionalCount + 1;
    for (uint32_t i = given + 1; i <= params; ++i)
        frame[i] = info->optionalCount && i >= firstOptional ? info->defaultValue(i - firstOptional) : undefinedAtom;
    for (uint32_t i = params + 1; i < localCount; ++i)
        frame[i] = undefinedAtom;
    // The rest or arguments array takes the first local after the parameters.
    if (info->flags & (MethodInfo::NEED_REST | MethodInfo::NEED_ARGUMENTS))
        frame[params + 1] = restOrArguments;

    Atom savedDxns = core->dxns;
    if (f.setsDxns) {
        // The frame's namespace starts as the outer scope's default XML namespace, or else the
        // caller's.
        Namespace* ns = f.outer ? f.outer->defaultXmlNamespace() : nullptr;
        f.dxns = ns ? makeAtom(ns, kNamespaceType) : savedDxns;
        core->dxns = f.dxns;
    }
    // setsDxns forces the traced loop, which is the one that stores the frame's namespace.
    bool traced = pool->verbose() || f.setsDxns;

    // The table the verifier built (also for bodies the VM wrote itself,
    // which the reader never flagged); empty tables are not kept.
    f.handlers = static_cast<ExceptionHandlerTable*>(info->handlerTable());

    // Methods with handlers run under their own exception frame; others start directly with an
    // empty operand stack.
    Atom result = f.handlers ? runWithHandlers(f, traced) : runFrom(f, f.codeStart, f.stackBase - 1, traced);

    env->debugExit(&f.node);
    core->codeContext = savedContext;
    if (f.setsDxns)
        core->dxns = savedDxns;
    if (Traits* type = info->returnType()) {
        const CoreTypes& types = core->coreTypes;
        // void gives undefined. Results already in the machine form of int, Number, Boolean or
        // String skip coerce.
        if (type == types.voidType)
            result = undefinedAtom;
        else if (!isOfMachineType(types, type, result))
            result = f.toplevel->coerce(result, type);
    }
    if (pool->verbose())
        traceMethod(f, "exit ");
    return result;
}

} // namespace

Atom interpret(MethodEnv* env, int32_t argc, uint32_t* ap)
{
    // Native arguments: enter boxes them in place over ap.
    return enter(env, argc, ap, nullptr);
}

Atom interpretAtoms(MethodEnv* env, int32_t argc, Atom* args)
{
    // Atom arguments with no native area, the form the atom entry uses.
    return enter(env, argc, nullptr, args);
}

} // namespace ovmplus
