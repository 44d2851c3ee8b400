// Code bound to objects: method entry, native atom callers, scope
// descriptions, method environments with checked calls, and vtable linking.
#include "ovmplus/MethodEnv.h"

#include <alloca.h>
#include <cstdio>
#include <cstring>

#include "ovmplus/AtomHashtable.h"
#include "ovmplus/ClassClosure.h"
#include "ovmplus/Debugger.h"
#include "ovmplus/DomainContext.h"
#include "ovmplus/Exception.h"
#include "ovmplus/Multiname.h"
#include "ovmplus/Namespace.h"
#include "ovmplus/NativeTables.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/Toplevel.h"
#include "ovmplus/Traits.h"
#include "ovmplus/VMString.h"
#include "ovmplus/VTable.h"

namespace ovmplus {

// ---- MethodInfo ----

MethodInfo::MethodInfo() : m_impl(reinterpret_cast<void*>(&verifyEnter)) {}

// Without an executor nothing can verify the method, so this throws VerifyError 1001 naming the
// method, or the empty string when it has no name.
void MethodInfo::verify(Toplevel* toplevel)
{
    OvmCore* core = m_pool->core();
    if (!core->executor)
        throwVerifyError(core, toplevel, 1001, m_name ? m_name.get() : core->kEmptyString);
    core->executor->verify(this, toplevel);
}

// Prints the name followed by "()", with "?" standing in for a missing name.
String* MethodInfo::format(OvmCore* core) const
{
    return core->concatStrings(m_name ? m_name.get() : core->newString("?"), core->newString("()"));
}

// Estimate in bytes: a compiled method with 2 parameters and 100 bytes of code counts 16 + 60 +
// 140 = 216, and a native one with 2 parameters counts 76.
uint32_t MethodInfo::memorySize() const
{
    return paramCount * 8 + 60 + (isNative() ? 0 : codeLength + 40);
}

// True only when the declared return type is the core Number type; MethodEnv::create and
// invokeChecked use this to choose the double entry and callN.
bool MethodInfo::returnsDouble() const
{
    return m_returnType && m_returnType == m_pool->core()->coreTypes.number;
}

// The receiver's type lives in slot 0 of the parameter types; with no parameter type array the
// call does nothing.
void MethodInfo::setReceiverType(Traits* t)
{
    if (m_paramTypes)
        KVgc::GC::getGC(this)->writeBarrier(m_paramTypes, &m_paramTypes[0], t);
}

namespace {
// Runs verify for the method of `env` and installs the final entry.
void verifyAndInstall(MethodEnv* env)
{
    MethodInfo* m = env->method();
    m->verify(env->toplevel());
    // The VERIFIED flag is set before the environment's entry is replaced with the one the method
    // holds after verification.
    m->flags |= MethodInfo::VERIFIED;
    env->setCodeEntry(m->codeEntry());
}
} // namespace

// Every MethodInfo starts with this as its entry. The first call verifies the method, installs its
// entry on the environment and forwards the same arguments through it; verifyEnterN does the same
// for methods returning a double.
uintptr_t verifyEnter(MethodEnv* env, int32_t argc, uint32_t* ap)
{
    verifyAndInstall(env);
    return env->call32(argc, ap);
}

double verifyEnterN(MethodEnv* env, int32_t argc, uint32_t* ap)
{
    verifyAndInstall(env);
    return env->callN(argc, ap);
}

// ---- native methods ----

NativeMethodInfo* NativeMethodInfo::create(KVgc::GC* gc, const NativeMethodRecord& record)
{
    // Each record kind adds its own flags: typed-extra records gain NATIVE_EXTRA, atom records
    // gain NEED_REST, and the other two keep the record's flags. An unknown kind yields nullptr
    // without allocating.
    uint32_t flags;
    switch (record.kind) {
    case kNativeTyped:
        flags = record.flags;
        break;
    case kNativeTypedExtra:
        flags = record.flags | NATIVE_EXTRA;
        break;
    case kNativeAtoms:
        flags = record.flags | NEED_REST;
        break;
    case kNativeAtomsExtra:
        flags = record.flags;
        break;
    default:
        return nullptr;
    }
    auto* m = new (gc) NativeMethodInfo;
    if (!m)
        return nullptr;
    // The record's own flags say whether the compiler must store the code
    // context first (0x80000 with 0x400000); every native has no body.
    m->flags = flags | NATIVE | ABSTRACT;
    m->methodId = record.methodIndex;
    m->m_kind = record.kind;
    m->m_handler = record.handler;
    m->m_extra = record.extra;
    return m;
}

void NativeMethodInfo::verify(Toplevel* toplevel)
{
    // Natives need no verification: the entry is the portable adapter for
    // the record's kind and the return shape.
    resolveSignature(toplevel);
    bool atoms = m_kind == kNativeAtoms || m_kind == kNativeAtomsExtra;
    // Four adapters result from the atom or typed kind crossed with a double or 32-bit result; for
    // example, a typed native returning Number gets typedCallerN.
    if (returnsDouble())
        m_impl = atoms ? reinterpret_cast<void*>(&atomCallerN) : reinterpret_cast<void*>(&typedCallerN);
    else
        m_impl = atoms ? reinterpret_cast<void*>(&atomCaller) : reinterpret_cast<void*>(&typedCaller);
}

// Natives count no code, so 3 parameters give 3 * 8 + 60 = 84 bytes.
uint32_t NativeMethodInfo::memorySize() const
{
    return paramCount * 8 + 60;
}

namespace {
// Argument areas up to this size live on the native stack, larger ones in
// collector memory (the stack is scanned, so they stay alive for the call).
constexpr uint32_t kStackArgBytes = 1024;

// Never returns null, because a failed allocation throws error 1000.
void* heapArgs(OvmCore* core, uint32_t bytes)
{
    void* p = core->gc()->alloc(bytes);
    if (!p)
        core->throwErrorV(nullptr, 1000);
    return p;
}

// Writes the native form of an argument of type `t` at `p` (two words for
// Number, one otherwise) and returns the position after it. Types other
// than the machine types, String and Namespace are checked by coercion.
uint32_t* unboxArg(OvmCore* c, Toplevel* top, const CoreTypes& types, Traits* t, Atom a, uint32_t* p)
{
    // Without a declared type the atom word is passed as it is. Object maps undefined to null, and
    // any other type is coerced and has its low three tag bits cleared, leaving the pointer. For
    // example, an int parameter given the atom for 5 writes the word 5.
    if (!t) {
        *p++ = uint32_t(a);
    } else if (t == types.number) {
        double d = c->number(a);
        // memcpy writes the double without requiring p to be more than word aligned.
        std::memcpy(p, &d, 8);
        p += 2;
    } else if (t == types.intType || t == types.uintType) {
        *p++ = uint32_t(c->integer(a));
    } else if (t == types.boolean) {
        *p++ = uint32_t(c->boolean(a));
    } else if (t == types.object) {
        *p++ = uint32_t(a == undefinedAtom ? nullObjectAtom : a);
    } else {
        *p++ = uint32_t(top ? top->coerce(a, t) & ~Atom(7) : a & ~Atom(7));
    }
    return p;
}

// ---- calling a handler with argument words ----
//
// The adapter calls a handler of any declared prototype through a function
// type with a fixed number of 32-bit word parameters. This relies on the
// i386 cdecl convention: arguments go on the stack right to left, one
// 4-byte slot each (a uint8_t also takes a whole slot, a double two slots,
// low word first), and the caller removes them. A handler called with more
// words than it declares reads its own and never sees the rest. Results
// come back in eax (32-bit values and pointers; only al is defined for a
// uint8_t result) or on the x87 stack (double). Generated native thunks of
// the compiler pass exactly the same words.
constexpr uint32_t kMaxArgWords = 32;

#if defined(__i386__)
// Picks the smallest of the 4, 8, 16 and 32-word prototypes that holds n words. The surplus words
// are still read from w, so w must have kMaxArgWords entries. For example, n = 6 calls the 8-word
// form with w[6] and w[7] as padding.
template <typename R>
R callWords(NativeHandler h, const uint32_t* w, uint32_t n)
{
    using W = uint32_t;
    if (n <= 4)
        return reinterpret_cast<R (*)(W, W, W, W)>(h)(w[0], w[1], w[2], w[3]);
    if (n <= 8)
        return reinterpret_cast<R (*)(W, W, W, W, W, W, W, W)>(h)(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
    if (n <= 16)
        return reinterpret_cast<R (*)(W, W, W, W, W, W, W, W, W, W, W, W, W, W, W, W)>(h)(
            w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11], w[12], w[13], w[14], w[15]);
    return reinterpret_cast<R (*)(W, W, W, W, W, W, W, W, W, W, W, W, W, W, W, W, W, W, W, W, W, W, W, W, W, W, W, W,
                                  W, W, W, W)>(h)(
        w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11], w[12], w[13], w[14], w[15], w[16],
        w[17], w[18], w[19], w[20], w[21], w[22], w[23], w[24], w[25], w[26], w[27], w[28], w[29], w[30], w[31]);
}
#else
// Other targets have no word-slot convention to rely on: natives run only
// through compiled thunks there.
template <typename R>
R callWords(NativeHandler, const uint32_t*, uint32_t)
{
    // Returns a value-initialized R; callHandler throws before reaching this on these targets.
    return R();
}
#endif
} // namespace

template <typename R>
R NativeMethodInfo::callHandler(MethodEnv* env, int32_t argc, uint32_t* ap) const
{
    OvmCore* c = env->core();
    // ArgumentError 1063 reports the method, the count of required parameters and the count given.
    if (!argcOk(argc))
        throwBuiltinError(c, env->toplevel(), kArgumentErrorClass, 1063, format(c),
                          c->internInt(int32_t(paramCount - optionalCount)), c->internInt(argc));
#if !defined(__i386__)
    // On every target but i386 the native is refused here, so the code below runs only on i386.
    throwVerifyError(c, env->toplevel(), 1001, format(c));
#endif
    // The buffer is zero-filled, so the padding words passed by a larger prototype in callWords
    // are defined.
    uint32_t words[kMaxArgWords] = {};
    uint32_t n = 0;
    // The receiver as the caller's area has it: an atom for Object and the
    // machine types, else the untagged pointer.
    words[n++] = ap[0];
    if (m_kind == kNativeTypedExtra || m_kind == kNativeAtomsExtra)
        words[n++] = uint32_t(m_extra);
    Atom* atoms = nullptr;
    if (m_kind == kNativeAtoms || m_kind == kNativeAtomsExtra) {
        // (receiver, [extra,] arguments boxed by their types, count)
        uint32_t bytes = sizeof(Atom) * (uint32_t(argc) + 1);
        // boxArgs writes the receiver at atoms[0] and the arguments after it; the handler gets the
        // pointer past the receiver, then the argument count.
        atoms = static_cast<Atom*>(bytes <= kStackArgBytes ? alloca(bytes) : heapArgs(c, bytes));
        boxArgs(argc, ap, atoms);
        words[n++] = uint32_t(reinterpret_cast<uintptr_t>(atoms + 1));
        words[n++] = uint32_t(argc);
    } else {
        // (receiver, [extra,] typed parameters, [rest atoms, rest count]):
        // the given arguments are in their native form already; omitted
        // optional ones take their defaults.
        if (n + 2 * paramCount + 2 > kMaxArgWords)
            throwVerifyError(c, env->toplevel(), 1001, format(c));
        const CoreTypes& types = c->coreTypes;
        const uint32_t* p = ap + 1;
        // Default values are indexed from the first optional parameter. With 3 parameters of which
        // 1 is optional, firstOptional is 2, and an omitted third argument takes defaultValue(0).
        uint32_t firstOptional = paramCount - optionalCount;
        for (uint32_t i = 1; i <= paramCount; ++i) {
            Traits* t = paramType(i);
            if (int32_t(i) <= argc) {
                words[n++] = *p++;
                if (t && t == types.number)
                    words[n++] = *p++;
            } else {
                // unboxArg returns the position after what it wrote; subtracting the buffer start
                // gives the new word count.
                n = uint32_t(unboxArg(c, env->toplevel(), types, t, defaultValue(i - firstOptional - 1), words + n) -
                             words);
            }
        }
        if (flags & NEED_REST) {
            // Extra arguments sit as atoms right after the typed area, whose byte size is argSize;
            // for example, argc 5 with 3 parameters passes 2 rest atoms.
            uint32_t restCount = uint32_t(argc) > paramCount ? uint32_t(argc) - paramCount : 0;
            words[n++] = uint32_t(reinterpret_cast<uintptr_t>(ap + argSize / 4));
            words[n++] = restCount;
        }
    }
    // sendEnter and sendExit bracket only the handler call, after all words are built.
    env->sendEnter(argc, ap);
    R r = callWords<R>(m_handler, words, n);
    env->sendExit();
    return r;
}

uintptr_t NativeMethodInfo::typedCaller(MethodEnv* env, int32_t argc, uint32_t* ap)
{
    auto* self = static_cast<NativeMethodInfo*>(env->method());
    uint32_t r = self->callHandler<uint32_t>(env, argc, ap);
    Traits* t = self->returnType();
    const CoreTypes& types = env->core()->coreTypes;
    // A void native yields undefined whatever the handler left in the register, and for Boolean
    // only the low byte is tested.
    if (t && t == types.voidType)
        return uintptr_t(undefinedAtom);
    if (t && t == types.boolean)
        return (r & 0xFF) != 0;
    return r;
}

double NativeMethodInfo::typedCallerN(MethodEnv* env, int32_t argc, uint32_t* ap)
{
    auto* self = static_cast<NativeMethodInfo*>(env->method());
    // The handler's double passes through unchanged; atomCallerN does the same for atom natives.
    return self->callHandler<double>(env, argc, ap);
}

// The handler returns an atom. Untyped, Object and void results stay atoms; int, uint and Boolean
// are converted; any other type loses its tag bits, leaving a pointer.
uintptr_t NativeMethodInfo::atomCaller(MethodEnv* env, int32_t argc, uint32_t* ap)
{
    auto* self = static_cast<NativeMethodInfo*>(env->method());
    Atom r = Atom(self->callHandler<uint32_t>(env, argc, ap));
    // The 32-bit form of the declared return type.
    Traits* t = self->returnType();
    const CoreTypes& types = env->core()->coreTypes;
    if (!t || t == types.object || t == types.voidType)
        return uintptr_t(r);
    if (t == types.intType)
        return uintptr_t(env->core()->integer(r));
    if (t == types.uintType)
        return uintptr_t(env->core()->toUInt32(r));
    if (t == types.boolean)
        return uintptr_t(env->core()->boolean(r));
    return uintptr_t(r) & ~uintptr_t(7);
}

double NativeMethodInfo::atomCallerN(MethodEnv* env, int32_t argc, uint32_t* ap)
{
    auto* self = static_cast<NativeMethodInfo*>(env->method());
    return self->callHandler<double>(env, argc, ap);
}

// ---- scope descriptions ----

ScopeTypeChain* ScopeTypeChain::create(KVgc::GC* gc, const ScopeTypeChain* outer, uint32_t extra)
{
    // The capacity covers the outer chain plus extra new scopes and is capped at 0x100000, above
    // which nullptr is returned. Outer entries are copied first, so they keep their indices and
    // new scopes follow them.
    uint32_t outerSize = outer ? outer->m_size : 0;
    uint32_t capacity = outerSize + extra;
    if (capacity > 0x100000)
        return nullptr;
    auto* chain = new (gc, (capacity ? capacity - 1 : 0) * sizeof(uintptr_t)) ScopeTypeChain;
    if (!chain)
        return nullptr;
    chain->m_size = 0;
    chain->m_capacity = capacity;
    for (uint32_t i = 0; i < outerSize; ++i)
        chain->add(outer->type(i), outer->isWith(i));
    return chain;
}

// Adding to a full chain is silently ignored. The type pointer is stored first and bit 0 then
// marks a with-scope, so entries rely on Traits pointers having that bit clear.
void ScopeTypeChain::add(Traits* t, bool isWith)
{
    if (m_size >= m_capacity)
        return;
    KVgc::GC::getGC(this)->writeBarrier(this, &m_entries[m_size], t);
    m_entries[m_size++] |= isWith ? 1 : 0;
}

// Value slots follow the type chain's capacity. Outer values are copied into the same indices up
// to the smaller of the outer size and that capacity, and the rest are left as allocated.
ScopeChain* ScopeChain::create(KVgc::GC* gc, ScopeTypeChain* types, const ScopeChain* outer, Namespace* dxns)
{
    uint32_t n = types->capacity();
    auto* chain = new (gc, (n ? n - 1 : 0) * sizeof(Atom)) ScopeChain;
    if (!chain)
        return nullptr;
    chain->m_types = types;
    chain->m_dxns = dxns;
    if (outer)
        for (uint32_t i = 0; i < outer->size() && i < n; ++i)
            chain->setValue(i, outer->value(i));
    return chain;
}

// i must be below the type chain's capacity.
void ScopeChain::setValue(uint32_t i, Atom value)
{
    atomWriteBarrier(KVgc::GC::getGC(this), this, &m_values[i], value);
}

// ---- MethodEnv ----

MethodEnv* MethodEnv::create(MethodInfo* method, VTable* vtable)
{
    Traits* type = vtable->traits();
    OvmCore* core = type->core();
    Toplevel* toplevel = vtable->toplevel();
    if (method->declaringTraits() != type) {
        core->console().print("ERROR ").printString(method->name() ? method->name() : core->knull).print(" ")
            .printString(method->declaringTraits() ? method->declaringTraits()->format() : core->knull)
            .print(" ").printString(type->format()).print("\n");
        throwVerifyError(core, toplevel, 1107);
    }
    method->resolveSignature(toplevel);
    auto* env = new (core->gc()) MethodEnv;
    if (!env)
        throwVerifyError(core, toplevel, 1000);
    env->m_vtable = vtable;
    env->m_method = method;
    env->m_impl = method->returnsDouble() ? reinterpret_cast<void*>(&delegateInvokeN)
                                          : reinterpret_cast<void*>(&delegateInvoke);
    // An activation vtable is made and linked only when the method needs an activation and has
    // activation traits.
    if ((method->flags & MethodInfo::NEED_ACTIVATION) && method->activationTraits()) {
        VTable* act = VTable::create(core->gc(), method->activationTraits(), nullptr, vtable->scope(),
                                     vtable->obcEnv(), toplevel);
        if (!act)
            throwVerifyError(core, toplevel, 1000);
        act->link();
        env->setActivationVTable(act);
    }
    // Registration with the code context happens only for a method of that context's pool with a
    // non-negative id. A refused registration is reported only in verbose mode.
    if (ObcContext* obc = vtable->obcEnv())
        if (method->methodId >= 0 && method->pool() == obc->pool() && !obc->registerMethodEnv(uint32_t(method->methodId), env) &&
            method->pool() && method->pool()->verbose())
            core->console().print("WARNING: tried to re-register global MethodEnv for ")
                .printString(method->format(core)).print("\n");
    return env;
}

// Replaces this environment's entry with the method's current code entry and calls through it. For
// a method not yet verified that entry is verifyEnter, so the first call goes delegateInvoke,
// verifyEnter, verification, then the verified code.
uintptr_t MethodEnv::delegateInvoke(MethodEnv* env, int32_t argc, uint32_t* ap)
{
    env->m_impl = env->m_method->codeEntry();
    return env->call32(argc, ap);
}

double MethodEnv::delegateInvokeN(MethodEnv* env, int32_t argc, uint32_t* ap)
{
    env->m_impl = env->m_method->codeEntry();
    return env->callN(argc, ap);
}


void MethodEnv::setGlobalObject(ScriptObject* o) { m_global = o; }

// The low three bits of m_activationOrMCTable are a tag: 0 is the activation vtable alone, 1 the
// method closure table alone, and 2 a two-word pair holding both. Any other tag reads as absent.
VTable* MethodEnv::activationVTable() const
{
    switch (m_activationOrMCTable & 7) {
    case 0:
        return reinterpret_cast<VTable*>(m_activationOrMCTable);
    case 2:
        return reinterpret_cast<VTable**>(m_activationOrMCTable & ~uintptr_t(7))[0];
    default:
        return nullptr;
    }
}

void* MethodEnv::methodClosureTable() const
{
    switch (m_activationOrMCTable & 7) {
    case 1:
        return reinterpret_cast<void*>(m_activationOrMCTable & ~uintptr_t(7));
    case 2:
        return reinterpret_cast<void**>(m_activationOrMCTable & ~uintptr_t(7))[1];
    default:
        return nullptr;
    }
}

namespace {
// Stores the tagged word: one pointer alone, or a pair of both.
uintptr_t tagPair(KVgc::GC* gc, VTable* activation, void* table)
{
    if (!table)
        return reinterpret_cast<uintptr_t>(activation);
    if (!activation)
        return reinterpret_cast<uintptr_t>(table) | 1;
    auto** pair = static_cast<void**>(gc->alloc(2 * sizeof(void*)));
    if (!pair)
        return 0;
    gc->writeBarrier(pair, &pair[0], activation);
    gc->writeBarrier(pair, &pair[1], table);
    return reinterpret_cast<uintptr_t>(pair) | 2;
}
} // namespace

// Rebuilds the tagged word from the new vtable and the current closure table, so setting one never
// drops the other; setMethodClosureTable mirrors this.
void MethodEnv::setActivationVTable(VTable* v)
{
    KVgc::GC* gc = KVgc::GC::getGC(this);
    uintptr_t word = tagPair(gc, v, methodClosureTable());
    gc->writeBarrier(this, &m_activationOrMCTable, reinterpret_cast<void*>(word));
}

void MethodEnv::setMethodClosureTable(void* table)
{
    KVgc::GC* gc = KVgc::GC::getGC(this);
    uintptr_t word = tagPair(gc, activationVTable(), table);
    gc->writeBarrier(this, &m_activationOrMCTable, reinterpret_cast<void*>(word));
}

// Bytes of the native argument area: the method's argSize plus 4 per argument beyond its
// parameters. For example, argSize 12, 2 parameters and argc 4 give 12 + 8 = 20.
uint32_t MethodEnv::argSize(int32_t argc) const
{
    uint32_t n = m_method->paramCount;
    uint32_t extra = uint32_t(argc) > n ? uint32_t(argc) - n : 0;
    return m_method->argSize + 4 * extra;
}

// ap must hold argSize(argc) bytes. Declared parameters are written in native form by unboxArg,
// Number taking two words. Arguments beyond paramCount are stored as raw atom words, forming the
// rest area that createRestHelper reads.
void MethodEnv::unboxCoerceArgs(int32_t argc, Atom* argv, uint32_t* ap)
{
    MethodInfo* m = m_method;
    OvmCore* c = core();
    Toplevel* top = toplevel();
    const CoreTypes& types = c->coreTypes;
    // The receiver was chosen by the caller's binding: one word, an atom
    // for Object and the machine types, else the untagged pointer.
    ap[0] = uint32_t(m->receiverIsAtom() ? argv[0] : argv[0] & ~Atom(7));
    uint32_t* p = ap + 1;
    for (int32_t i = 1; i <= argc; ++i) {
        if (uint32_t(i) > m->paramCount)
            *p++ = uint32_t(argv[i]);
        else
            p = unboxArg(c, top, types, m->paramType(uint32_t(i)), argv[i], p);
    }
}

// Inverse of the native form: int and uint are boxed as numbers, Boolean is true for any nonzero
// word, and String, Namespace and other types get the matching pointer tag. Untyped, Object and
// void words are already atoms.
Atom MethodEnv::boxResult(uintptr_t r) const
{
    Traits* t = m_method->returnType();
    OvmCore* c = core();
    const CoreTypes& types = c->coreTypes;
    if (!t || t == types.object || t == types.voidType)
        return Atom(r);
    if (t == types.intType)
        return c->intToAtom(int32_t(r));
    if (t == types.uintType)
        return c->uintToAtom(uint32_t(r));
    if (t == types.boolean)
        return r ? trueAtom : falseAtom;
    if (t == types.string)
        return Atom(r) | kStringType;
    if (t == types.namespaceType)
        return Atom(r) | kNamespaceType;
    return Atom(r) | kObjectType;
}

// Coerces to the atom form an atom entry expects, writing to out and leaving argv untouched. The
// receiver stays an atom or is retagged with the tag of parameter 0's type. For uint, a
// non-negative int atom is kept and anything else is converted through integer, so -1 becomes
// 4294967295.
void MethodEnv::coerceArgs(int32_t argc, const Atom* argv, Atom* out) const
{
    MethodInfo* m = m_method;
    OvmCore* c = core();
    Toplevel* top = toplevel();
    const CoreTypes& types = c->coreTypes;
    auto pointerTag = [&](Traits* t) -> Atom {
        return t == types.string ? kStringType : t == types.namespaceType ? kNamespaceType : kObjectType;
    };
    out[0] = m->receiverIsAtom() ? argv[0] : (argv[0] & ~Atom(7)) | pointerTag(m->paramType(0));
    for (int32_t i = 1; i <= argc; ++i) {
        Atom a = argv[i];
        Traits* t = uint32_t(i) <= m->paramCount ? m->paramType(uint32_t(i)) : nullptr;
        if (!t) {
            out[i] = a;
        } else if (t == types.intType || t == types.number) {
            // An integer atom is the canonical form of its value for both.
            out[i] = isIntAtom(a) ? a
                     : t == types.number ? c->doubleToAtom(c->number(a))
                                         : c->intToAtom(c->integer(a));
        } else if (t == types.uintType) {
            out[i] = isIntAtom(a) && atomInt(a) >= 0 ? a : c->uintToAtom(uint32_t(c->integer(a)));
        } else if (t == types.boolean) {
            out[i] = c->boolean(a) ? trueAtom : falseAtom;
        } else if (t == types.object) {
            out[i] = a == undefinedAtom ? nullObjectAtom : a;
        } else {
            out[i] = ((top ? top->coerce(a, t) : a) & ~Atom(7)) | pointerTag(t);
        }
    }
}

// Checks the argument count and resolves the signature if needed, then calls by one of two paths;
// argv[0] is the receiver.
Atom MethodEnv::invokeChecked(int32_t argc, Atom* argv)
{
    MethodInfo* m = m_method;
    if (!m->argcOk(argc)) {
        OvmCore* c = core();
        throwBuiltinError(c, toplevel(), kArgumentErrorClass, 1063, m->format(c),
                          c->internInt(int32_t(m->paramCount - m->optionalCount)), c->internInt(argc));
    }
    if (!m->isResolved())
        m->resolveSignature(toplevel());
    // A method whose entry takes atoms skips the native argument area, when
    // this environment runs the method's own code.
    AtomMethodProc atomEntry = m->atomEntry();
    if (atomEntry && (m_impl == m->codeEntry() || m_impl == reinterpret_cast<void*>(&delegateInvoke) ||
                      m_impl == reinterpret_cast<void*>(&delegateInvokeN))) {
        uint32_t bytes = sizeof(Atom) * (uint32_t(argc) + 1);
        auto* args = static_cast<Atom*>(bytes <= kStackArgBytes ? alloca(bytes) : heapArgs(core(), bytes));
        coerceArgs(argc, argv, args);
        return atomEntry(this, argc, args);
    }
    // An environment whose entry is neither the method's code entry nor a delegate goes through
    // the native area; callN or call32 is chosen by return shape, and the result is boxed.
    OvmCore* c = core();
    uint32_t bytes = argSize(argc);
    auto* ap = static_cast<uint32_t*>(bytes <= kStackArgBytes ? alloca(bytes) : heapArgs(c, bytes));
    unboxCoerceArgs(argc, argv, ap);
    if (m->returnsDouble())
        return c->doubleToAtom(callN(argc, ap));
    return boxResult(call32(argc, ap));
}

// For example, 2 parameters and argc 5 give an array of the 3 atoms after the typed area.
Atom MethodEnv::createRestHelper(int32_t argc, uint32_t* ap)
{
    MethodInfo* m = m_method;
    uint32_t count = uint32_t(argc) > m->paramCount ? uint32_t(argc) - m->paramCount : 0;
    // Arguments beyond the parameters are atoms after the typed area.
    const auto* rest = reinterpret_cast<const Atom*>(ap + m->argSize / 4);
    return toplevel()->newArray(rest, count);
}

// Boxes every argument and builds an array of argc elements, leaving out the receiver, with a
// non-enumerable callee property.
Atom MethodEnv::createArgumentsHelper(int32_t argc, uint32_t* ap)
{
    OvmCore* c = core();
    Toplevel* top = toplevel();
    uint32_t bytes = sizeof(Atom) * (uint32_t(argc) + 1);
    auto* atoms = static_cast<Atom*>(bytes <= kStackArgBytes ? alloca(bytes) : heapArgs(c, bytes));
    m_method->boxArgs(argc, ap, atoms);
    Atom array = top->newArray(atoms + 1, uint32_t(argc));
    Atom callee;
    // A function's environment is the call environment of the function
    // object it records; a script's records its global object instead.
    ScriptObject* fn = m_global;
    if (fn && fn->vtable()->callEnv() == this)
        callee = fn->toAtom();
    else
        callee = top->methodClosure(this, atoms[0]);
    // The callee property is set only when the created array is an object atom.
    if (isObjectAtom(array)) {
        ScriptObject* o = atomObject(array);
        o->setStringProperty(c->kcallee, callee);
        o->setStringPropertyIsEnumerable(c->kcallee, false);
    }
    return array;
}

// Creates the global once and caches it in m_global. The vtable is linked first, and a native
// script's create hook, when present, builds the object in place of a plain object with Object's
// prototype.
ScriptObject* MethodEnv::createScriptGlobal()
{
    if (m_global)
        return m_global;
    VTable* v = m_vtable;
    v->link();
    Traits* t = v->traits();
    ScriptObject* global;
    if (t->nativeScript && t->nativeScript->create) {
        global = t->nativeScript->create(v);
    } else {
        Toplevel* top = toplevel();
        global = core()->newObject(v, top ? top->objectPrototype() : nullptr);
    }
    if (!global)
        throwVerifyError(core(), toplevel(), 1000);
    m_global = global;
    return global;
}

// createScriptGlobal stores m_global before the script's initializer runs. A lookup that reaches
// this script during its own initialization therefore gets the global back without running the
// initializer again.
ScriptObject* MethodEnv::initScriptGlobal()
{
    if (m_global)
        return m_global;
    ScriptObject* global = createScriptGlobal();
    Atom receiver = global->toAtom();
    invokeChecked(0, &receiver);
    return global;
}

// Looks the name up through the toplevel when there is one, else through the code context; no
// context means no match. An ambiguous name throws ReferenceError 1008 and an unknown one 1065. A
// found script is initialized before its global is returned.
ScriptObject* MethodEnv::finddef(const Multiname& name)
{
    ObcContext* obc = obcEnv();
    Toplevel* top = toplevel();
    MethodEnv* env = !obc ? nullptr : top ? top->findScriptEnv(obc, name) : obc->findScriptEnv(name);
    if (env == kAmbiguousEnv)
        throwBuiltinError(core(), toplevel(), kReferenceErrorClass, 1008, name.format(core()));
    if (!env)
        throwBuiltinError(core(), toplevel(), kReferenceErrorClass, 1065, name.format(core()));
    return env->initScriptGlobal();
}

void MethodEnv::interrupt()
{
    core()->interrupt();
}

// Only the first environment to call this becomes the core's code context; later calls keep it.
void MethodEnv::setCodeContext()
{
    OvmCore* c = core();
    if (!c->codeContext)
        c->codeContext = reinterpret_cast<uintptr_t>(this);
}

// The sampler hook of the profiler attaches here; without one there is
// nothing to tell.

void MethodEnv::debugEnter(int32_t argc, uint32_t* ap, void* frameTypes, int32_t localCount, CallStackNode* node,
                           Atom* framep, const int32_t* codePosition)
{
    // Locals after the receiver and parameters, from index paramCount + 1 up to localCount, are
    // set to undefined before the call stack node records the frame and the debugger is told.
    sendEnter(argc, ap);
    for (int32_t i = int32_t(m_method->paramCount) + 1; framep && i < localCount; ++i)
        framep[i] = undefinedAtom;
    if (node)
        node->initialize(core(), this, m_method, framep, frameTypes, argc, ap, codePosition);
    if (Debugger* d = core()->debugger)
        d->debugMethod(this);
}

// After node->exit, the pending line of the node now on top of the call stack is reset to -1 even
// with no debugger attached, and it is reported only if it was positive.
void MethodEnv::debugExit(CallStackNode* node)
{
    sendExit();
    if (!node)
        return;
    OvmCore* c = core();
    node->exit(c);
    CallStackNode* caller = c->callStack;
    if (caller && caller->linenum > 0) {
        int32_t line = caller->linenum;
        caller->linenum = -1;
        if (Debugger* d = c->debugger)
            d->debugLine(line);
    }
}

// ---- VTable ----

VTable* VTable::create(KVgc::GC* gc, Traits* traits, VTable* base, ScopeChain* scope, ObcContext* obcEnv,
                       Toplevel* toplevel)
{
    // Method counts above 0x1000000 return nullptr; the method slots are filled later by link.
    uint32_t n = traits->methodCount;
    if (n > 0x1000000)
        return nullptr;
    auto* v = new (gc, (n ? n - 1 : 0) * sizeof(MethodEnv*)) VTable;
    if (!v)
        return nullptr;
    v->m_traits = traits;
    v->m_base = base;
    v->m_scope = scope;
    v->m_obcEnv = obcEnv;
    v->m_toplevel = toplevel;
    v->m_methodCount = n;
    return v;
}

// id must be below the vtable's method count.
void VTable::setMethod(uint32_t id, MethodEnv* env)
{
    KVgc::GC::getGC(this)->writeBarrier(this, &m_methods[id], env);
}

void VTable::link()
{
    if (m_linked)
        return;
    Traits* t = m_traits;
    Toplevel* top = m_toplevel;
    OvmCore* core = t->core();
    t->resolve(top);
    if (t->init() && !m_init)
        m_init = MethodEnv::create(t->init(), this);
    VTable* base = m_base;
    Traits* baseType = base ? base->traits() : nullptr;
    // Only slots within both the traits' and the vtable's method counts are filled.
    uint32_t n = t->methodCount < m_methodCount ? t->methodCount : m_methodCount;
    for (uint32_t i = 0; i < n; ++i) {
        MethodInfo* m = t->methodAt(i);
        // A slot whose MethodInfo matches the base traits at the same index shares the base's
        // environment instead of getting a new one. Empty slots are reported only in verbose mode.
        if (base && baseType && i < baseType->methodCount && m == baseType->methodAt(i) && i < base->m_methodCount) {
            setMethod(i, base->m_methods[i]);
        } else if (m) {
            setMethod(i, MethodEnv::create(m, this));
        } else if (t->pool() && t->pool()->verbose()) {
            core->console().print("WARNING: empty disp_id ").printString(core->internInt(int32_t(i)))
                .print(" on ").printString(t->format()).print("\n");
        }
    }
    if (base && (baseType->flags2() & Traits::kHostMark))
        t->setFlag2(Traits::kHostMark);
    // Only interface table buckets bound to a single method are filled here; other bindings are
    // searched at lookup by interfaceEnv.
    if (t->hasInterfaces() && !t->isInterface()) {
        for (uint32_t i = 0; i < kImtSize; ++i) {
            Binding b = t->imt(i);
            if (bindingKind(b) == BKIND_METHOD)
                KVgc::GC::getGC(this)->writeBarrier(this, &m_imt[i], methodEnv(bindingId(b)));
        }
    }
    // m_linked is set only at the end, so a throw from resolution or environment creation leaves
    // the vtable unlinked and link may run again.
    m_linked = true;
}

// Only a resolved, non-interface type with interfaces has an interface table; anything else
// returns nullptr.
MethodEnv* VTable::interfaceEnv(MethodInfo* interfaceMethod) const
{
    Traits* t = m_traits;
    if (!t->hasInterfaces() || t->isInterface() || !t->isResolved())
        return nullptr;
    uint32_t bucket = imtBucket(interfaceMethod);
    Binding b = t->imt(bucket);
    if (bindingKind(b) == BKIND_METHOD) {
        // One method in the bucket: it is the implementation only when the
        // type implements the interface method at all.
        MethodEnv* env = m_imt[bucket];
        Traits* iface = interfaceMethod->declaringTraits();
        return iface && t->isSubtypeOf(iface) ? env : nullptr;
    }
    if (bindingKind(b) == BKIND_ITRAMP) {
        // The untagged binding points at a count followed by pairs of a MethodInfo pointer and a
        // disp id, searched in order. For example, list[0] = 2 holds pairs at list[1..2] and
        // list[3..4].
        const auto* list = reinterpret_cast<const uint32_t*>(b & ~Binding(7));
        for (uint32_t i = 0; i < list[0]; ++i)
            if (reinterpret_cast<MethodInfo*>(uintptr_t(list[1 + 2 * i])) == interfaceMethod)
                return methodEnv(list[2 + 2 * i]);
    }
    return nullptr;
}

// Counts 68 bytes plus 3 per binding slot and 4 per method, so 10 binding slots and 4 methods give
// 114. Each method's size is then added once: environments shared with the base at the same slot
// are left to the base's size, which is added recursively.
uint32_t VTable::memorySize() const
{
    uint32_t size = 68 + 3 * m_traits->bindings()->capacity() + 4 * m_traits->methodCount;
    VTable* base = m_base;
    for (uint32_t i = 0; i < m_methodCount; ++i) {
        MethodEnv* env = m_methods[i];
        if (env && !(base && i < base->m_methodCount && base->m_methods[i] == env))
            size += env->method()->memorySize();
    }
    return size + (base ? base->memorySize() : 0);
}

} // namespace ovmplus
