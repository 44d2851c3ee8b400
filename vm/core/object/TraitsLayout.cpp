// Resolution of types: slot and method layout, method signatures, override
// checks and the interface method table.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ovmplus/Domain.h"
#include "ovmplus/MethodInfo.h"
#include "ovmplus/Multiname.h"
#include "ovmplus/Namespace.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/Opcodes.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/Traits.h"
#include "ovmplus/VMString.h"
#include "TrustedReader.h"

namespace ovmplus {

namespace {
// Number of buckets in the interface method table; a type with interfaces gets this many extra
// words after its method entries.
constexpr uint32_t kImtSize = 7;

bool isNumberAtomOf(Atom a) { return isNumberAtom(a); }
// The range test runs first, and && stops there when it fails, so the int64_t cast only sees
// values inside the range. Example: 3.5 lies in range, int64_t(3.5) is 3 and 3.0 != 3.5, so the
// result is false; 7.0 gives true.
bool isIntegral(double d, double lo, double hi) { return d >= lo && d <= hi && double(int64_t(d)) == d; }
} // namespace

// ---- method signatures ----

// The value a variable of the type holds before anything is stored in it.
static Atom typeDefault(OvmCore* core, const CoreTypes& types, Traits* t)
{
    // A null type is the untyped "*", whose unset value is undefined; int and uint start at zero,
    // Number at NaN, Boolean at false, and every other type at null.
    if (!t)
        return undefinedAtom;
    if (t == types.number)
        return core->kNaN;
    if (t == types.intType || t == types.uintType)
        return zeroIntAtom;
    if (t == types.boolean)
        return falseAtom;
    return nullObjectAtom;
}

// Whether a default value fits the declared type.
static bool defaultFits(const CoreTypes& types, Traits* t, Atom a)
{
    if (!t)
        return true;
    // Object accepts any value except undefined, null included.
    if (t == types.object)
        return a != undefinedAtom;
    if (t == types.number)
        return isNumberAtomOf(a);
    if (t == types.boolean)
        return atomKind(a) == kBooleanType;
    if (t == types.intType || t == types.uintType) {
        if (!isNumberAtomOf(a))
            return false;
        // An integer default may arrive as an int atom or as a double atom, so both are brought to
        // a double before the range test. Example: -1 for uint fails because the range starts at
        // 0, and 2147483648 fails for int but fits uint.
        double d = isIntAtom(a) ? double(atomInt(a)) : atomDouble(a);
        return t == types.intType ? isIntegral(d, -2147483648.0, 2147483647.0) : isIntegral(d, 0, 4294967295.0);
    }
    if (t == types.string)
        return atomKind(a) == kStringType || isNull(a);
    if (t == types.namespaceType)
        return atomKind(a) == kNamespaceType || isNull(a);
    // Any class type other than the ones above takes only null as a default.
    return isNull(a);
}

// Gives a method a signature with no parameters and only the receiver type at index 0, without
// reading signature bytes from the pool. argSize 4 is the single receiver word, and setting
// RESOLVED makes any later resolveSignature call return at once.
void MethodInfo::setReceiverOnlySignature(Traits* receiver)
{
    KVgc::GC* gc = KVgc::GC::getGC(this);
    auto** params = static_cast<Traits**>(gc->allocArray(1, sizeof(Traits*)));
    if (!params)
        throwVerifyError(pool()->core(), nullptr, 1107);
    // The array goes into the method before the receiver is written into it, and each store passes
    // through the collector's barrier.
    gc->writeBarrierFind(&m_paramTypes, params);
    gc->writeBarrier(params, &params[0], receiver);
    paramCount = 0;
    argSize = 4;
    flags |= RESOLVED;
}

// Reads the method's signature from the pool block at signaturePos: return type, then one type per
// parameter, a name index and a flags byte, then the optional defaults when HAS_OPTIONAL is set.
// Index 0 of the parameter array holds the receiver, which is the declaring type.
void MethodInfo::resolveSignature(Toplevel* toplevel)
{
    if (flags & RESOLVED)
        return;
    ObcPool* p = pool();
    OvmCore* core = p->core();
    KVgc::GC* gc = core->gc();
    const CoreTypes& types = core->coreTypes;
    const uint8_t* pc = p->block() + signaturePos;
    m_returnType = p->readTypeName(pc, toplevel, true);
    // paramCount + 1 entries, because entry 0 is the receiver and parameters sit at 1..paramCount.
    auto** params = static_cast<Traits**>(gc->allocArray(paramCount + 1, sizeof(Traits*)));
    if (!params)
        throwVerifyError(core, toplevel, 1107);
    gc->writeBarrierFind(&m_paramTypes, params);
    gc->writeBarrier(params, &params[0], declaringTraits());
    // argSize counts 4-byte words of the native argument area: 4 for the receiver, 8 for each
    // Number parameter and 4 for any other. Example: (Number, int) gives 4 + 8 + 4 = 16.
    uint32_t size = 4;
    for (uint32_t i = 1; i <= paramCount; ++i) {
        Traits* t = p->readTypeName(pc, toplevel, false);
        gc->writeBarrier(params, &params[i], t);
        size += (t && t == types.number) ? 8 : 4;
    }
    argSize = size;
    // The name and the flags byte are skipped only to move pc on to the optional-value list.
    readTrustedU30(pc);  // name
    ++pc;                // flags
    if (declaringTraits() && declaringTraits()->isInterface())
        flags |= ABSTRACT;
    if (flags & HAS_OPTIONAL) {
        uint32_t n = readTrustedU30(pc);
        // The defaults cover the last n parameters. At least one entry is allocated, so a zero
        // count never asks the collector for an empty block.
        auto* defaults = static_cast<Atom*>(gc->allocArray(n ? n : 1, sizeof(Atom)));
        if (!defaults)
            throwVerifyError(core, toplevel, 1107);
        gc->writeBarrierFind(&m_defaults, defaults);
        for (uint32_t j = 0; j < n; ++j) {
            uint32_t index = readTrustedU30(pc);
            int kind = *pc++;
            // Default j belongs to parameter paramCount - n + j + 1. Example: with 3 parameters
            // and 2 defaults, j = 0 maps to parameter 2 and j = 1 maps to parameter 3.
            Traits* t = params[paramCount - n + j + 1];
            // Index 0 stands for no value: the parameter takes its type's
            // default, as an omitted argument of that type would.
            Atom a = index ? p->getDefaultValue(toplevel, index, kind, t) : typeDefault(core, types, t);
            // A default that does not fit its parameter type is rejected with 1102, naming the
            // type, or "*" for an untyped parameter.
            if (!defaultFits(types, t, a))
                throwVerifyError(core, toplevel, 1102, t ? t->format() : core->kAsterisk);
            gc->writeBarrier(defaults, &defaults[j], reinterpret_cast<void*>(a));
        }
    }
    // The first-call entry takes the return shape of the method.
    if (m_impl == reinterpret_cast<void*>(&verifyEnter) && returnsDouble())
        m_impl = reinterpret_cast<void*>(&verifyEnterN);
    // The flag is set only after every read and check, so a throw above leaves the method
    // unresolved and a later call reads the signature again.
    flags |= RESOLVED;
}

// Gives a method its own function type, unless it is already bound. The type is final and dynamic,
// shares Function's slot and method table, and has this method as its initialiser. All its
// parameters may be left out when none of them, nor the return, carries a type and none has a
// default.
void MethodInfo::makeFunction(Toplevel* toplevel)
{
    if (isBound())
        return;
    OvmCore* core = pool()->core();
    const CoreTypes& types = core->coreTypes;
    Traits* fn = types.function;
    // Function must be laid out first, because its table and total size are copied below.
    if (fn)
        fn->resolve(toplevel);
    Traits* t = Traits::create(core, fn, 1, 1, fn ? fn->nativeSize : kPlainObjectSize);
    if (!t)
        throwVerifyError(core, toplevel, 1107);
    char buf[32];
    // The name is "Function-" followed by the method id, for example "Function-42". It fits easily
    // in 32 bytes.
    std::snprintf(buf, sizeof buf, "Function-%d", int(methodId));
    t->setName(core->publicNamespace, core->internCString(buf));
    t->setPool(pool());
    t->setFlag(Traits::kDynamic);
    t->setFlag(Traits::kFinal);
    t->setItraits(types.object);
    // The dynamic property table sits right after the native header, because a function type adds
    // no slots of its own.
    t->dynamicTableOffset = int32_t(t->nativeSize);
    if (fn) {
        // Same slots and methods as Function: its table serves both.
        KVgc::GC::getGC(t)->writeBarrierFind(&t->m_table, fn->m_table);
        // On a resolved type traitsPos holds the instance's total size (run stores it there), so
        // the new type gets the same size as Function.
        t->traitsPos = fn->totalSize();
    } else {
        // Without Function the size is the header plus the 16-byte dynamic property table, the
        // same room that run reserves for a dynamic type.
        t->traitsPos = t->nativeSize + 16;
    }
    t->setFlag(Traits::kResolved);
    bind(t);
    t->setInit(this);
    // The signature is read before the receiver is replaced, because resolveSignature stores the
    // declaring type at parameter 0.
    resolveSignature(toplevel);
    // A function takes any object as its receiver.
    setReceiverType(types.object);
    if (paramCount == 0) {
        // With no parameters, extra arguments are accepted and dropped.
        flags |= IGNORE_REST;
    } else if (!(flags & HAS_OPTIONAL) && !returnType()) {
        bool untyped = true;
        for (uint32_t i = 1; i <= paramCount; ++i)
            untyped &= paramType(i) == nullptr;
        // When every parameter is untyped, each one becomes optional with undefined as its default
        // and surplus arguments are ignored. Example: f(a, b) then accepts 0, 1, 2 or more
        // arguments.
        if (untyped) {
            KVgc::GC* gc = KVgc::GC::getGC(this);
            auto* defaults = static_cast<Atom*>(gc->allocArray(paramCount, sizeof(Atom)));
            if (!defaults)
                throwVerifyError(core, toplevel, 1107);
            for (uint32_t i = 0; i < paramCount; ++i)
                defaults[i] = undefinedAtom;
            gc->writeBarrierFind(&m_defaults, defaults);
            optionalCount = paramCount;
            flags |= IGNORE_REST;
        }
    }
}

// An argument count is accepted when it covers every required parameter and, when it goes past
// paramCount, only if the method gathers or ignores extra arguments. Example: with 3 parameters, 1
// of them optional, argc 1 fails, 2 and 3 pass, and 4 passes only with one of the three flags.
bool MethodInfo::argcOk(int32_t argc) const
{
    if (argc < int32_t(paramCount - optionalCount))
        return false;
    return argc <= int32_t(paramCount) || (flags & (NEED_ARGUMENTS | NEED_REST | IGNORE_REST));
}

// The receiver travels as a tagged atom when it is marked boxed, untyped or of a machine type;
// otherwise it is a plain pointer.
bool MethodInfo::receiverIsAtom() const
{
    Traits* t = paramType(0);
    return (flags & BOXED_RECEIVER) || !t || t->isMachineType();
}

// Turns the native argument words into atoms in out, which needs argc + 1 entries. Each
// parameter's declared type decides how its words are read, and a Number takes two words. Example:
// for (Number, int) the words [r, lo, hi, 5] become out[1] = the double built from lo and hi, and
// out[2] = the int atom 5.
void MethodInfo::boxArgs(int32_t argc, const uint32_t* args, Atom* out) const
{
    OvmCore* core = pool()->core();
    const CoreTypes& types = core->coreTypes;
    // The receiver is one word: an atom, or a pointer tagged by its type.
    if (receiverIsAtom()) {
        out[0] = Atom(args[0]);
    } else {
        Traits* t = paramType(0);
        // A pointer receiver is tagged by its declared type: String and Namespace get their own
        // tags, any other class gets the object tag.
        Atom tag = t == types.string ? kStringType : t == types.namespaceType ? kNamespaceType : kObjectType;
        out[0] = Atom(args[0]) | tag;
    }
    const uint32_t* p = args + 1;
    for (int32_t i = 1; i <= argc; ++i) {
        Traits* t = uint32_t(i) <= paramCount ? paramType(uint32_t(i)) : nullptr;
        uint32_t w = *p++;
        // Words past the declared parameters, and untyped or Object parameters, already are atoms
        // and are copied as they are.
        if (uint32_t(i) > paramCount || !t || t == types.object) {
            out[i] = Atom(w);
        } else if (t == types.number) {
            double d;
            // The two words of a double are copied in memory order into the 8 bytes of d.
            uint32_t both[2] = {w, *p++};
            std::memcpy(&d, both, 8);
            out[i] = core->doubleToAtom(d);
        } else if (t == types.intType) {
            out[i] = core->intToAtom(int32_t(w));
        } else if (t == types.uintType) {
            out[i] = core->uintToAtom(w);
        } else if (t == types.boolean) {
            out[i] = w ? trueAtom : falseAtom;
        } else if (t == types.string) {
            out[i] = Atom(w) | kStringType;
        } else if (t == types.namespaceType) {
            out[i] = Atom(w) | kNamespaceType;
        } else {
            out[i] = Atom(w) | kObjectType;
        }
    }
}

// ---- override checks ----

bool Traits::typesCompatible(const Traits* a, const Traits* b)
{
    // Equal types match. When both are null this returns here, so b is non-null on the next line
    // whenever a is null.
    if (a == b)
        return true;
    OvmCore* core = a ? a->core() : b->core();
    const CoreTypes& types = core->coreTypes;
    // Untyped, Object and void values are all held as atoms, so any two of them match each other.
    auto holdsAtoms = [&](const Traits* t) { return !t || t == types.object || t == types.voidType; };
    if (holdsAtoms(a) && holdsAtoms(b))
        return true;
    // Two class types that are not machine types both travel as pointers and match; machine types
    // match only themselves.
    return a && b && !a->isMachineType() && !b->isMachineType();
}

// Decides whether over may replace virt. Return types must be identical, parameter and optional
// counts equal, the override's receiver a compatible subtype, and every other parameter type
// identical. Messages give the reason when the pool is verbose.
bool Traits::checkOverride(Toplevel* toplevel, MethodInfo* virt, MethodInfo* over)
{
    // Both signatures are resolved first, because the checks below read their parameter arrays.
    virt->resolveSignature(toplevel);
    over->resolveSignature(toplevel);
    const CoreTypes& types = virt->pool()->core()->coreTypes;
    Console& out = virt->pool()->core()->console();
    bool verbose = virt->pool()->verbose();
    if (virt->returnType() != over->returnType()) {
        if (verbose)
            out.print("return types dont match\n");
        return false;
    }
    if (virt->paramCount != over->paramCount || virt->optionalCount != over->optionalCount) {
        if (verbose)
            out.print("param count mismatch\n");
        return false;
    }
    Traits* vr = virt->paramType(0);
    Traits* orc = over->paramType(0);
    bool subtype = orc && vr && orc->isSubtypeOf(vr);
    if (!subtype || !typesCompatible(orc, vr)) {
        // When the base method takes an Object receiver and the override a class receiver, the
        // override is accepted if it takes its receiver boxed as an atom.
        if (vr == types.object && orc && !orc->isMachineType())
            over->flags |= MethodInfo::BOXED_RECEIVER;
        else {
            if (verbose)
                out.print("param 0 incompatible\n");
            return false;
        }
    }
    for (uint32_t i = 1; i <= virt->paramCount; ++i)
        if (virt->paramType(i) != over->paramType(i)) {
            if (verbose)
                out.print("param ").printString(virt->pool()->core()->internInt(int32_t(i))).print(" incompatible\n");
            return false;
        }
    // A boxed receiver passes down the override chain, so callers of the base method and of the
    // override pass the receiver the same way.
    if (virt->flags & MethodInfo::BOXED_RECEIVER)
        over->flags |= MethodInfo::BOXED_RECEIVER;
    return true;
}

// ---- slot initialiser code ----

// A growing byte buffer in collector memory (a script error may unwind past
// it at any time): starts at 128 bytes, doubles below 16, grows by half
// above.
class ByteCodeBuffer {
public:
    explicit ByteCodeBuffer(KVgc::GC* gc) : m_gc(gc) {}
    void byte(uint8_t b)
    {
        // Growth runs only when the buffer is full, so the first byte allocates 128 bytes.
        if (m_size == m_capacity)
            grow();
        m_data[m_size++] = b;
    }
    void u30(uint32_t v)
    {
        // Writes 7 bits per byte, low bits first, with the high bit set on every byte except the
        // last. Example: 300 gives 0xAC then 0x02, and a 32-bit value takes at most 5 bytes.
        while (v >= 0x80) {
            byte(uint8_t(v | 0x80));
            v >>= 7;
        }
        byte(uint8_t(v));
    }
    void bytes(const uint8_t* p, uint32_t n)
    {
        for (uint32_t i = 0; i < n; ++i)
            byte(p[i]);
    }
    uint32_t size() const { return m_size; }
    const uint8_t* data() const { return m_data; }

private:
    void grow()
    {
        // Example: capacity goes 128, 192, 288, each step adding half.
        uint32_t cap = m_capacity == 0 ? 128 : m_capacity < 16 ? m_capacity * 2 : m_capacity + m_capacity / 2;
        // The fresh block is zero-filled; the old one is only dropped and left for the collector
        // to reclaim.
        auto* fresh = static_cast<uint8_t*>(m_gc->alloc(cap, KVgc::kZero));
        if (!fresh)
            throwVerifyError(static_cast<OvmCore*>(m_gc->getCore()), nullptr, 1107);
        if (m_size)
            std::memcpy(fresh, m_data, m_size);
        m_data = fresh;
        m_capacity = cap;
    }
    KVgc::GC* m_gc;
    uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
    uint32_t m_capacity = 0;
};

// Appends the code that stores a slot's default value, unless the slot's
// zero-filled memory already is that value (1102 when it does not fit).
static void buildSlotInitializer(ByteCodeBuffer& code, const CoreTypes& types, Traits* type, uint32_t slot,
                                 uint32_t valueIndex, int valueKind, Atom value, OvmCore* core, Toplevel* toplevel)
{
    // valueIndex 0 means the record has no default value, so value is not looked at.
    bool hasValue = valueIndex != 0;
    auto refuse = [&] { throwVerifyError(core, toplevel, 1102, type ? type->format() : core->kAsterisk); };
    // Each value kind maps to its push opcode, and the index operand is kept for the kinds that
    // read a pool constant; any other kind is pushed as a namespace.
    auto pushConstant = [&] {
        switch (valueKind) {
        case 0x01: code.byte(OP_pushstring); code.u30(valueIndex); break;
        case 0x03: code.byte(OP_pushint); code.u30(valueIndex); break;
        case 0x04: code.byte(OP_pushuint); code.u30(valueIndex); break;
        case 0x06: code.byte(OP_pushdouble); code.u30(valueIndex); break;
        case 0x0A: code.byte(OP_pushfalse); break;
        case 0x0B: code.byte(OP_pushtrue); break;
        case 0x0C: code.byte(OP_pushnull); break;
        default: code.byte(OP_pushnamespace); code.u30(valueIndex); break;
        }
    };
    // Every emitted store has the same shape: push the receiver, push the value, then setslot,
    // whose operand counts slots from 1, hence slot + 1.
    auto begin = [&] { code.byte(OP_getlocal0); };
    auto end = [&] {
        code.byte(OP_setslot);
        code.u30(slot + 1);
    };
    // An untyped slot always gets a store, of undefined when there is no default.
    if (!type) {
        begin();
        if (!hasValue)
            code.byte(OP_pushundefined);
        else
            pushConstant();
        end();
    } else if (type == types.object) {
        // Object slots refuse undefined and always get a store, of null when there is no default
        // or the default is null.
        if (hasValue && value == undefinedAtom)
            refuse();
        begin();
        if (!hasValue || valueKind == 0x0C)
            code.byte(OP_pushnull);
        else
            pushConstant();
        end();
    } else if (type == types.number) {
        if (hasValue && !isNumberAtom(value))
            refuse();
        double d = hasValue ? (isIntAtom(value) ? double(atomInt(value)) : atomDouble(value)) : 0;
        // Zero memory already reads as +0.0, so a zero default needs no store. A negative zero of
        // kind 0x06 is stored, and a slot with no default gets NaN.
        if (hasValue && d == 0 && !(valueKind == 0x06 && std::signbit(d)))
            return;
        begin();
        if (!hasValue)
            code.byte(OP_pushnan);
        else
            pushConstant();
        end();
    } else if (type == types.boolean) {
        if (hasValue && atomKind(value) != kBooleanType)
            refuse();
        // Zero memory reads as false, so only true needs a store.
        if (!hasValue || value == falseAtom)
            return;
        begin();
        code.byte(OP_pushtrue);
        end();
    } else if (type == types.intType || type == types.uintType) {
        if (hasValue && !defaultFits(types, type, value))
            refuse();
        // A missing default, or a zero int or uint constant, matches the zeroed slot and emits
        // nothing.
        if (!hasValue || ((valueKind == 0x03 || valueKind == 0x04) && value == zeroIntAtom))
            return;
        begin();
        pushConstant();
        end();
    } else if (type == types.string || type == types.namespaceType) {
        if (hasValue && !defaultFits(types, type, value))
            refuse();
        // Null, or no default, matches the zeroed slot for String and Namespace.
        if (!hasValue || isNull(value))
            return;
        begin();
        pushConstant();
        end();
    } else if (hasValue && !isNull(value)) {
        refuse();
    }
}

// ---- layout ----

class TraitsLayout {
public:
    // Lays out one type. run builds the table inside m_table: slotCount slot types, then slotCount
    // offsets, then methodCount method entries, then kImtSize interface-table words when the type
    // implements interfaces. Each entry is one 4-byte word.
    TraitsLayout(Traits* t, Toplevel* toplevel)
        : t(t), toplevel(toplevel), core(t->core()), gc(core->gc()), types(core->coreTypes) {}

    void run();

private:
    Traits** slotTypes() const { return reinterpret_cast<Traits**>(t->m_table); }
    uint32_t* offsets() const { return t->m_table + t->slotCount; }
    MethodInfo** methods() const { return reinterpret_cast<MethodInfo**>(t->m_table + 2 * t->slotCount); }
    void setSlot(uint32_t slot, Traits* type, uint32_t offset)
    {
        gc->writeBarrier(t->m_table, &slotTypes()[slot], type);
        offsets()[slot] = offset;
    }
    // A method id past methodCount fails with 1107; a new id that already holds a method fails
    // with 1073.
    void placeMethod(uint32_t id, MethodInfo* m, bool isNew);
    uint32_t placeSlot(Traits* type);
    bool buildImt();
    void attachInitializer(ByteCodeBuffer& code);
    [[noreturn]] void fail(int id, String* a1 = nullptr, String* a2 = nullptr)
    {
        throwVerifyError(core, toplevel, id, a1, a2);
    }

    Traits* t;
    Toplevel* toplevel;
    OvmCore* core;
    KVgc::GC* gc;
    const CoreTypes& types;
    // nextOffset is the next free byte offset in the instance, and hole is a 4-byte gap left by
    // aligning a Number, with 0 meaning no gap.
    uint32_t nextOffset = 0;
    uint32_t hole = 0;
    // One flag per slot, set once a trait record or the base type gives the slot a type.
    bool* defined = nullptr;
};

void TraitsLayout::placeMethod(uint32_t id, MethodInfo* m, bool isNew)
{
    if (id >= t->methodCount)
        fail(1107);
    // Ids below the base's method count are overrides and may replace the inherited entry; only a
    // new id is refused when taken.
    if (isNew && methods()[id])
        fail(1073, m->name(), core->internInt(int32_t(id)));
    gc->writeBarrier(t->m_table, &methods()[id], m);
}

// Example: nextOffset 20 and a Number: the gap at 20 is kept, the Number takes 24 and nextOffset
// becomes 32; the next 4-byte slot then takes 20. A 4-byte slot always fills the gap first, so at
// most one gap is open at a time.
uint32_t TraitsLayout::placeSlot(Traits* type)
{
    if (type && type == types.number) {
        if (nextOffset % 8) {
            hole = nextOffset;
            nextOffset += 4;
        }
        uint32_t at = nextOffset;
        nextOffset += 8;
        return at;
    }
    if (hole) {
        uint32_t at = hole;
        hole = 0;
        return at;
    }
    uint32_t at = nextOffset;
    nextOffset += 4;
    return at;
}

// Steps run in a fixed order: copy the base's slots and methods, read this type's trait records to
// place slots and methods and collect slot initialiser code, type the slots no record defined,
// place the dynamic table, resolve signatures, check overrides and build the interface table. Only
// after these does it attach the initialiser code and mark the type resolved.
void TraitsLayout::run()
{
    Traits* base = t->base();
    ObcPool* pool = t->pool();
    // Every instance is at least a script object (the reader leaves the
    // native size of activation types open): slots follow its header.
    if (t->nativeSize < kPlainObjectSize)
        t->nativeSize = kPlainObjectSize;
    // Interfaces themselves get no interface table; only concrete types that implement some do.
    uint32_t imtWords = (t->hasInterfaces() && !t->isInterface()) ? kImtSize : 0;
    uint32_t words = 2 * t->slotCount + t->methodCount + imtWords;
    // At least one word is allocated, so a type with no slots and no methods still gets a table.
    auto* table = static_cast<uint32_t*>(gc->allocArray(words ? words : 1, 4));
    if (!table)
        fail(1107);
    gc->writeBarrierFind(&t->m_table, table);
    if (base) {
        // A bigger native header in this type moves every inherited slot by the difference.
        // Example: base header 16, own header 24, so a base slot at 16 moves to 24.
        int32_t shift = int32_t(t->nativeSize) - int32_t(base->nativeSize);
        for (uint32_t i = 0; i < base->slotCount; ++i)
            setSlot(i, base->slotType(i), uint32_t(int32_t(base->slotOffset(i)) + shift));
        for (uint32_t i = 0; i < base->methodCount; ++i)
            gc->writeBarrier(table, &methods()[i], base->methodAt(i));
    }

    // Slot offsets.
    nextOffset = t->nativeSize;
    if (base && base->base())
        nextOffset = t->nativeSize + base->totalSize() - base->nativeSize;
    uint32_t baseSlots = base ? base->slotCount : 0;
    uint32_t baseMethods = base ? base->methodCount : 0;
    bool honourIds = true;
    // Slot ids from the records are used only when no base from another pool has slots; otherwise
    // slots are numbered in record order after the base's.
    for (Traits* b = base; b; b = b->base())
        if (b->pool() != pool && b->slotCount > 0)
            honourIds = false;
    // One extra entry keeps the allocation non-empty when there are no slots.
    defined = static_cast<bool*>(gc->alloc(t->slotCount + 1, KVgc::kZero));
    if (!defined)
        fail(1107);
    for (uint32_t i = 0; i < baseSlots; ++i)
        defined[i] = true;

    ByteCodeBuffer code(gc);
    const uint8_t* pc = pool->block() + t->traitsPos;
    uint32_t count = readTrustedU30(pc);
    uint32_t nextSlot = baseSlots;
    for (uint32_t k = 0; k < count; ++k) {
        Multiname name;
        pool->decodeMultiname(readTrustedU30(pc), name);
        uint8_t kindByte = *pc++;
        // The low 4 bits of the kind byte give the trait kind and the high 4 bits its attributes.
        int kind = kindByte & 0x0F;
        int attrs = kindByte >> 4;
        constexpr uint32_t kNoIndex = ~0u;
        uint32_t recordIndex = kNoIndex;
        switch (kind) {
        case 1:
        case 2:
        case 3: {
            // The dispatch id in the record is skipped; the id comes from the type's binding for
            // the name.
            readTrustedU30(pc);
            MethodInfo* m = pool->getMethodInfo(readTrustedU30(pc));
            Binding b = t->bindings()->get(name.getName(), name.getNamespace());
            // Getters and setters share one binding, an accessor pair, so the kind picks its half.
            if (kind != 1 && bindingKind(b) == BKIND_ACCESSOR) {
                AccessorPair* pair = bindingAccessor(b);
                b = kind == 2 ? pair->getter : pair->setter;
            }
            uint32_t id = bindingId(b);
            placeMethod(id, m, id >= baseMethods);
            // Metadata for a method is recorded after all the slots, at slotCount + id.
            recordIndex = t->slotCount + id;
            break;
        }
        default: {
            uint32_t id = readTrustedU30(pc);
            // A record id of 0, or ids not honoured, takes the next free slot number.
            uint32_t slot = (honourIds && id) ? id - 1 : nextSlot++;
            Traits* type = nullptr;
            if (kind == 4) {
                type = pool->getClass(readTrustedU30(pc))->declaringTraits();
            } else if (kind == 5) {
                type = pool->getMethodInfo(readTrustedU30(pc))->declaringTraits();
            } else {
                type = pool->readTypeName(pc, toplevel, false);
                uint32_t valueIndex = readTrustedU30(pc);
                int valueKind = 0;
                Atom value = undefinedAtom;
                if (valueIndex) {
                    valueKind = *pc++;
                    value = pool->getDefaultValue(toplevel, valueIndex, valueKind, type);
                }
                // Only plain variable records carry a default value and may emit initialiser code;
                // class and function slots start null.
                buildSlotInitializer(code, types, type, slot, valueIndex, valueKind, value, core, toplevel);
            }
            setSlot(slot, type, placeSlot(type));
            defined[slot] = true;
            recordIndex = slot;
            break;
        }
        }
        // When the metadata attribute is set, its position in the block is recorded and its list
        // of indices is skipped.
        if (attrs & 0x4) {
            uint32_t at = uint32_t(pc - pool->block());
            if (recordIndex != kNoIndex && !t->setMetadataPos(recordIndex, at))
                fail(1107);
            uint32_t n = readTrustedU30(pc);
            for (uint32_t j = 0; j < n; ++j)
                readTrustedU30(pc);
        }
    }
    for (uint32_t i = baseSlots; i < t->slotCount; ++i)
        if (!defined[i]) {
            if (pool->verbose())
                core->console().print("WARNING: slot ").printString(core->internInt(int32_t(i)))
                    .print(" on ").printString(t->format()).print(" not defined by compiler.  Using *\n");
            // A slot no record defined becomes untyped and still gets its room in the instance.
            setSlot(i, nullptr, placeSlot(nullptr));
        }
    gc->free(defined);
    defined = nullptr;

    // Dynamic property table.
    if (base && base->base() && base->dynamicTableOffset >= 0) {
        // A base that has a dynamic table passes it on, moved by the header difference; otherwise
        // a dynamic type adds a 16-byte table after its slots.
        t->dynamicTableOffset = base->dynamicTableOffset + int32_t(t->nativeSize) - int32_t(base->nativeSize);
    } else if (t->isDynamic()) {
        t->dynamicTableOffset = int32_t(nextOffset);
        nextOffset += 16;
    }
    // The total size is taken before any later step so that it matches the offsets handed out
    // above.
    uint32_t total = nextOffset;

    // Signatures, then overrides.
    bool ok = true;
    // Every signature is read before overrides are compared, so checkOverride finds parameter
    // arrays in place.
    for (uint32_t i = 0; i < t->methodCount; ++i)
        if (MethodInfo* m = methods()[i])
            m->resolveSignature(toplevel);
    for (uint32_t i = 0; i < baseMethods; ++i) {
        MethodInfo* mine = methods()[i];
        MethodInfo* theirs = base->methodAt(i);
        // Only entries that differ from the base's are overrides; inherited ones are left as they
        // are.
        if (mine != theirs && theirs && mine && !Traits::checkOverride(toplevel, theirs, mine))
            ok = false;
    }
    if (ok && imtWords)
        ok = buildImt();
    // Any failed override or interface check ends in 1053, naming the type twice.
    if (!ok)
        fail(1053, t->format(), t->format());
    if (code.size())
        attachInitializer(code);
    // From here traitsPos holds the instance's total size, not the block position of the trait
    // records.
    t->traitsPos = total;
    t->setFlag(Traits::kResolved);
}

// Gives the type's initialiser the slot initialiser code. An existing body
// is not split: the new code stores the defaults first and then jumps, as
// one whole instruction, to the initialiser's own code unchanged.
void TraitsLayout::attachInitializer(ByteCodeBuffer& code)
{
    ByteCodeBuffer body(gc);
    MethodInfo* init = t->init();
    if (init) {
        if (!init->bodyPos)
            fail(1107);
        const uint8_t* p = init->bodyPos;
        // A method body starts with max stack, local count, initial and maximum scope depth, then
        // the code length.
        uint32_t maxStack = readTrustedU30(p);
        uint32_t locals = readTrustedU30(p);
        uint32_t initScope = readTrustedU30(p);
        uint32_t maxScope = readTrustedU30(p);
        uint32_t length = readTrustedU30(p);
        // The injected code holds the receiver and a value on the stack, so max stack is raised to
        // at least 2.
        body.u30(maxStack < 2 ? 2 : maxStack);
        body.u30(locals);
        body.u30(initScope);
        body.u30(maxScope);
        ByteCodeBuffer jump(gc);
        jump.byte(OP_abs_jump);
        // The jump's operands are the address of the original code and its length.
        jump.u30(uint32_t(reinterpret_cast<uintptr_t>(p)));
        jump.u30(length);
        body.u30(code.size() + jump.size());
        body.bytes(code.data(), code.size());
        body.bytes(jump.data(), jump.size());
        // The u30(0) that follows the code is an empty exception list.
        body.u30(0);
        init->codeLength = code.size() + jump.size();
    } else {
        init = MethodInfo::create(gc);
        if (!init)
            fail(1107);
        init->setPool(t->pool());
        init->bind(t);
        // A fresh initialiser takes only the receiver, has one local and returns after storing the
        // defaults.
        init->setReceiverOnlySignature(t);
        init->setName(core->concatStrings(t->format(), core->newString("$init")));
        t->setInit(init);
        body.u30(2);
        body.u30(1);
        body.u30(1);
        body.u30(1);
        body.u30(code.size() + 1);
        body.bytes(code.data(), code.size());
        body.byte(OP_returnvoid);
        body.u30(0);
        init->localCount = 1;
        init->codeLength = code.size() + 1;
        init->scopeDepth = 0;
    }
    body.u30(0);  // no activation traits
    // The finished body is copied into a block of exactly its size, and bodyPos then points at the
    // copy.
    auto* copy = static_cast<uint8_t*>(gc->alloc(body.size(), KVgc::kZero));
    if (!copy)
        fail(1107);
    std::memcpy(copy, body.data(), body.size());
    init->bodyPos = copy;
    // The body lives in collector memory now: the method keeps it alive.
    init->setBodyOwner(copy);
}

// The interface method table: the methods of every implemented interface,
// in 7 buckets by the identity of the interface method.
bool TraitsLayout::buildImt()
{
    struct Entry {
        MethodInfo* method;
        uint32_t id;
    };
    uint32_t bucketCount[kImtSize] = {};
    Binding single[kImtSize] = {};
    MethodInfo* firstMethod[kImtSize] = {};
    // Pending list of all entries, for buckets with several.
    uint32_t capacity = 16, used = 0;
    auto* list = static_cast<Entry*>(gc->alloc(capacity * sizeof(Entry), KVgc::kZero | KVgc::kContainsPointers));
    if (!list)
        fail(1107);
    auto add = [&](MethodInfo* imethod, uint32_t id) {
        // The bucket comes from the method's address without its low 3 bits, taken modulo 7.
        // Example: an address of 0x1000 gives 512, and 512 % 7 is 1.
        uint32_t bucket = uint32_t(reinterpret_cast<uintptr_t>(imethod) >> 3) % kImtSize;
        for (uint32_t i = 0; i < used; ++i)
            if (list[i].method == imethod)
                return;  // the same interface method reached through two interfaces
        // The list doubles when full. The old block is left to the collector, and fail throws,
        // which leaves this function.
        if (used == capacity) {
            auto* bigger = static_cast<Entry*>(gc->alloc(capacity * 2 * sizeof(Entry),
                                                         KVgc::kZero | KVgc::kContainsPointers));
            if (!bigger)
                fail(1107);
            std::memcpy(bigger, list, used * sizeof(Entry));
            list = bigger;
            capacity *= 2;
        }
        list[used++] = Entry{imethod, id};
        // The first method in a bucket is kept as a direct binding, which is what a bucket with a
        // single method stores.
        if (bucketCount[bucket]++ == 0) {
            single[bucket] = makeBinding(id, BKIND_METHOD);
            firstMethod[bucket] = imethod;
        }
    };
    Namespace* pub = core->publicNamespace;
    // Finds the implementing binding; a public one is entered as an alias
    // under the interface's name.
    auto implementing = [&](String* name, Namespace* ns, int wantKind) -> Binding {
        Binding b = t->findBinding(name, ns);
        if (bindingKind(b) == wantKind)
            return b;
        // An implementation in the public namespace also satisfies the interface name and is added
        // as a binding under it, so later lookups find it directly.
        b = t->findBinding(name, pub);
        if (bindingKind(b) == wantKind) {
            t->bindings()->add(name, ns, b);
            return b;
        }
        return BIND_NONE;
    };
    bool ok = true;
    for (uint32_t s = 0; s < t->implementedCapacity(); ++s) {
        Traits* iface = t->m_implemented[s];
        if (!iface || !iface->isInterface())
            continue;
        BindingTable* bt = iface->bindings();
        for (uint32_t i = bt->next(0); i; i = bt->next(i)) {
            String* name = bt->keyAt(i);
            Namespace* ns = bt->nsAt(i);
            Binding ib = bt->valueAt(i);
            if (bindingKind(ib) == BKIND_METHOD) {
                Binding impl = implementing(name, ns, BKIND_METHOD);
                MethodInfo* imethod = iface->methodAt(bindingId(ib));
                if (!impl) {
                    if (t->pool()->verbose())
                        core->console().print("method not implemented ").printString(imethod->name()).print("\n");
                    ok = false;
                    continue;
                }
                MethodInfo* m = methods()[bindingId(impl)];
                // Each implementing method must pass the same override check as a subclass method,
                // against the interface method.
                if (m != imethod && !Traits::checkOverride(toplevel, imethod, m))
                    ok = false;
                add(imethod, bindingId(impl));
            } else if (bindingKind(ib) == BKIND_ACCESSOR) {
                Binding impl = implementing(name, ns, BKIND_ACCESSOR);
                if (!impl) {
                    if (t->pool()->verbose())
                        core->console().print("accessor not implemented\n");
                    ok = false;
                    continue;
                }
                AccessorPair* want = bindingAccessor(ib);
                AccessorPair* have = bindingAccessor(impl);
                AccessorPair* pubPair = nullptr;
                Binding pb = t->findBinding(name, pub);
                if (bindingKind(pb) == BKIND_ACCESSOR)
                    pubPair = bindingAccessor(pb);
                for (int half = 0; half < 2; ++half) {
                    Binding w = half ? want->setter : want->getter;
                    if (!w)
                        continue;
                    Binding h = half ? have->setter : have->getter;
                    // A missing getter or setter half may come from the public accessor pair with
                    // the same name.
                    if (!h && pubPair)
                        h = half ? pubPair->setter : pubPair->getter;
                    if (!h) {
                        ok = false;
                        continue;
                    }
                    MethodInfo* imethod = iface->methodAt(bindingId(w));
                    MethodInfo* m = methods()[bindingId(h)];
                    if (m != imethod && !Traits::checkOverride(toplevel, imethod, m))
                        ok = false;
                    add(imethod, bindingId(h));
                }
            }
        }
    }
    // On any failure the table is left unfilled and run reports the error.
    if (!ok)
        return false;
    uint32_t* imt = t->m_table + 2 * t->slotCount + t->methodCount;
    for (uint32_t b = 0; b < kImtSize; ++b) {
        if (bucketCount[b] == 0)
            continue;
        if (bucketCount[b] == 1) {
            imt[b] = single[b];
            continue;
        }
        // Several methods share the bucket: a dispatch stub, here a list
        // {count, (interface method, dispatch id)...} that the call path
        // searches by the interface method.
        auto* stub = static_cast<uint32_t*>(gc->alloc((1 + 2 * bucketCount[b]) * 4,
                                                      KVgc::kZero | KVgc::kContainsPointers));
        if (!stub)
            fail(1107);
        uint32_t n = 0;
        for (uint32_t i = 0; i < used; ++i)
            if (uint32_t(reinterpret_cast<uintptr_t>(list[i].method) >> 3) % kImtSize == b) {
                gc->writeBarrier(stub, &stub[1 + 2 * n], list[i].method);
                stub[2 + 2 * n] = list[i].id;
                ++n;
            }
        stub[0] = n;
        // The stub's address is tagged with BKIND_ITRAMP so the table word marks a list, not a
        // single binding.
        gc->writeBarrier(t->m_table, &imt[b], reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(stub) | BKIND_ITRAMP));
    }
    (void)firstMethod;
    return true;
}

// Builds a finished one-slot type with no methods holding a value of slotType, bound under name in
// ns when both are given. It returns null when an allocation fails.
Traits* Traits::createSlotScope(OvmCore* core, Namespace* ns, String* name, Traits* slotType)
{
    Traits* t = Traits::create(core, nullptr, 1, 0, kPlainObjectSize);
    if (!t)
        return nullptr;
    KVgc::GC* gc = core->gc();
    // Slot types, then offsets: the same table shape the layout builds.
    auto* table = static_cast<uint32_t*>(gc->allocArray(2, 4));
    if (!table)
        return nullptr;
    gc->writeBarrierFind(&t->m_table, table);
    t->slotCount = 1;
    t->methodCount = 0;
    uint32_t offset = t->nativeSize;
    // A Number slot is moved to an 8-byte boundary. Example: header 20 puts the slot at 24.
    if (slotType && slotType == core->coreTypes.number && offset % 8)
        offset += 4;
    gc->writeBarrier(table, &table[0], slotType);
    table[1] = offset;
    t->setName(ns, name);
    if (name && ns)
        t->bindings()->add(name, ns, makeBinding(0, BKIND_VAR));
    // As for laid-out types, traitsPos holds the total size: slot offset plus 8 for Number or 4
    // otherwise.
    t->traitsPos = offset + (slotType && slotType == core->coreTypes.number ? 8 : 4);
    t->setFlag(kFinal);
    t->setFlag(kResolved);
    return t;
}

// Resolving is done once. Implemented interfaces are resolved first, because building the
// interface table reads their bindings and methods.
void Traits::resolve(Toplevel* toplevel)
{
    if (isResolved())
        return;
    for (uint32_t i = 0; i < m_implCapacity; ++i)
        if (Traits* t = m_implemented[i])
            t->resolve(toplevel);
    // A type with no pool has no trait records to read and is only marked resolved.
    if (!m_pool) {
        setFlag(kResolved);
        return;
    }
    TraitsLayout layout(this, toplevel);
    layout.run();
}

} // namespace ovmplus
