// The byte-code verifier. One linear pass over the code keeps one current
// frame state; a state is saved at every branch target and the current
// state is merged into it, so the pass stays linear in the body size.
// Block states are made only at branch targets and handler targets; the
// instructions between them are checked on the current state in place.
#include "ovmexec/Verifier.h"

#include <cstring>

#include "ovmplus/CoreTypes.h"
#include "ovmplus/Exception.h"
#include "ovmplus/MethodEnv.h"
#include "ovmplus/MethodInfo.h"
#include "ovmplus/Namespace.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/Opcodes.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/Traits.h"

namespace ovmplus {

namespace {

// Set while a failed verification is replayed with the trace on, so that
// the replay does not replay itself.
bool s_replaying = false;

// Starting capacity of the sorted pc-to-state map that getState grows. It doubles each time the
// map is full: 128, 256, 512 and so on.
constexpr int32_t kInitialStateCapacity = 128;
// Pool version whose handlers have no variable name (minor 15, major 46).
constexpr uint32_t kVersionWithoutHandlerNames = (46u << 16) | 15u;

// These opcodes never continue to the next instruction. verify uses this to set fallsThrough. An
// instruction that follows one of them is then checked only when a saved block state exists at its
// offset; otherwise it is handled as dead code.
bool endsBlock(uint8_t op)
{
    return op == OP_jump || op == OP_throw || op == OP_returnvoid || op == OP_returnvalue || op == OP_lookupswitch;
}

} // namespace

// One decoded instruction. What a and b hold depends on the opcode's operand shape; S8 operands
// are sign-extended into a. off holds the 24-bit branch offset for jumps and lookupswitch.
struct Verifier::Insn {
    uint8_t op;
    uint32_t a;
    uint32_t b;
    int32_t off;
    const uint8_t* table;  // lookupswitch: the first case offset
    // Points just past the last operand byte. verify advances to it, and apply derives the
    // following instruction's offset from it as the base for relative branches.
    const uint8_t* next;
};

// The handlers are stored inline after the header, and the struct already declares one. So count -
// 1 extra entries are added: a count of 3 allocates the header plus 2 more handlers, and a count
// of 0 still leaves room for one. A failed allocation returns null, and the caller reports 1107.
ExceptionHandlerTable* ExceptionHandlerTable::create(KVgc::GC* gc, int32_t count)
{
    size_t size = sizeof(ExceptionHandlerTable) + sizeof(ExceptionHandler) * (count > 0 ? count - 1 : 0);
    auto* t = static_cast<ExceptionHandlerTable*>(gc->alloc(size));
    if (t)
        t->count = count;
    return t;
}

// ---------------------------------------------------------------------------
// Construction: the body header

Verifier::Verifier(MethodInfo* method, Toplevel* toplevel, bool verbose)
    : m_method(method), m_toplevel(toplevel), m_pool(method->pool()), m_body(method->bodyPos)
{
    // m_types caches the core's built-in types, which the checks compare against by identity.
    m_core = m_pool->core();
    m_types = &CoreTypes::of(m_core);
    // The trace is on if any of three sources asks for it: the caller, the pool, or the method's
    // VERBOSE_VERIFY flag.
    m_verbose = verbose || m_pool->verbose() || (method->flags & MethodInfo::VERBOSE_VERIFY);
    // fail raises a verify error and does not come back to the caller, so the rest of the
    // constructor needs a body.
    if (!m_body)
        fail(1107);

    // Bodies normally lie in the pool's block; bodies the VM writes itself
    // lie in collector memory. Either way reads stay inside that memory.
    KVgc::GC* gc = m_core->gc();
    // A null limit means no bound is known. readBodyU30 then reads the header and exception table
    // without a range check, and only the code reads stay bounded by m_codeEnd.
    m_limit = nullptr;
    if (inPoolCode(m_body)) {
        m_limit = m_pool->block() + m_pool->blockLength();
    } else if (gc->isOnGCPage(m_body)) {
        // For a body in collector memory the limit is the end of the object that contains it,
        // taken from the object's start plus its allocated size.
        const void* start = gc->findObjectStart(m_body);
        if (start)
            m_limit = static_cast<const uint8_t*>(start) + KVgc::GC::size(start);
    }

    const uint8_t* p = m_body;
    // The body header is five numbers read in this order: max stack, local count, initial scope
    // depth, max scope depth, code length. Each is below 2^30, because readBodyU30 enforces that.
    auto header = [&]() -> int64_t { return int64_t(readBodyU30(p)); };
    int64_t ms = header();
    int64_t lc = header();
    int64_t is = header();
    int64_t mx = header();
    // The frame is laid out as locals [0, lc), scope slots [lc, base) and stack [base, size). For
    // example, ms=4, lc=3, is=1, mx=3 gives slots=2, base=5, size=9.
    int64_t slots = mx - is;
    int64_t base = lc + slots;
    int64_t size = base + ms;
    // Frames beyond this many slots cannot be allocated anyway.
    constexpr int64_t kMaxFrame = int64_t(1) << 24;
    // slots goes negative when the max scope depth is below the initial one. The sums use int64,
    // so values just under 2^30 cannot wrap before the 2^24 cap is applied.
    if (slots < 0 || base < 0 || size < 0 || size > kMaxFrame)
        fail(1107);
    int64_t len = header();
    m_codeStart = p;
    // The code must lie inside the known memory. The exception table is read starting at
    // m_codeEnd, right after the code.
    if (m_limit && len > m_limit - p)
        fail(1107);
    // These narrowings cannot lose bits. The nonnegative parts of a size of at most 2^24 are
    // themselves at most 2^24, and the other header values are below 2^30.
    maxStack = int32_t(ms);
    localCount = int32_t(lc);
    initScopeDepth = int32_t(is);
    maxScopeDepth = int32_t(mx);
    scopeSlots = int32_t(slots);
    stackBase = int32_t(base);
    frameSize = int32_t(size);
    codeLength = int32_t(len);
    m_codeEnd = m_codeStart + codeLength;

    // verify dereferences the declaring traits to find the outer scope, so a method without them
    // is rejected here.
    if (!method->declaringTraits())
        fail(1039);
}

// ---------------------------------------------------------------------------
// Failure

String* Verifier::num(int64_t v)
{
    // Error arguments are passed as interned strings. Values outside the int32 range are formatted
    // as doubles instead.
    if (v >= INT32_MIN && v <= INT32_MAX)
        return m_core->internInt(int32_t(v));
    return m_core->internDouble(double(v));
}

String* Verifier::typeName(Traits* t)
{
    // A null type is the untyped value, printed as "*".
    return t ? t->format() : m_core->newString("*");
}

String* Verifier::methodName(MethodInfo* m)
{
    return m && m->name() ? m->name() : m_core->newString("?");
}

// Unless a trace is already showing, the method is first verified again by a fresh verifier with
// the trace on. That verifier prints the states up to its own failure. Its exception is discarded,
// and the error thrown afterwards always carries this verifier's id and arguments. s_replaying
// stops the replay's own failure from starting another replay.
void Verifier::fail(int id, String* a1, String* a2, String* a3)
{
    // Show the trace of the method up to the failing instruction first,
    // unless this verifier already printed it.
    if (!m_verbose && !s_replaying) {
        // The flag is set before the replay is built, because the replay's constructor can fail
        // too.
        s_replaying = true;
        MethodInfo* method = m_method;
        Toplevel* toplevel = m_toplevel;
        TRY(m_core) {
            Verifier replay(method, toplevel, true);
            replay.verify();
            // This runs only when the replay finishes without throwing.
            replay.freeStates();
        }
        CATCH(Exception * e) { (void)e; }
        END_CATCH
        s_replaying = false;
    }
    throwVerifyError(m_core, m_toplevel, id, a1, a2, a3);
}

// ---------------------------------------------------------------------------
// Decoding

// A number of the body outside the code (header, exception table): inside
// the body's memory and below 2^30, else 1107.
uint32_t Verifier::readBodyU30(const uint8_t*& p)
{
    // Little-endian base-128 decoding: 7 bits per byte, a set high bit means another byte follows,
    // at most 5 bytes. For example, 0x81 0x01 gives 1 + (1 << 7) = 129. Each byte is checked
    // against the body limit before it is read.
    uint32_t r = 0;
    for (int i = 0; i < 5; ++i) {
        if (m_limit && p >= m_limit)
            fail(1107);
        uint8_t b = *p++;
        r |= uint32_t(b & 0x7F) << (7 * i);
        if (!(b & 0x80))
            break;
    }
    // Header and table numbers must fit in 30 bits. This keeps the later int32 and int64
    // arithmetic on them from overflowing.
    if (r >= 0x40000000u)
        fail(1107);
    return r;
}

uint8_t Verifier::readU8(const uint8_t*& p)
{
    // Operand bytes are bounded by the code end. An instruction whose operands run past it fails
    // with 1012.
    if (p >= m_codeEnd)
        fail(1012);
    return *p++;
}

// Same encoding as readBodyU30, but bounded by the code end. With check false the 30-bit limit is
// skipped; the Short and AbsJump shapes use this.
uint32_t Verifier::readU30(const uint8_t*& p, bool check)
{
    uint32_t r = 0;
    for (int i = 0; i < 5; ++i) {
        uint8_t b = readU8(p);
        r |= uint32_t(b & 0x7F) << (7 * i);
        if (!(b & 0x80))
            break;
    }
    if (check && r >= 0x40000000u)
        fail(1107);
    return r;
}

int32_t Verifier::readS24(const uint8_t*& p)
{
    // Reads three bytes little-endian, then sign-extends bit 23 by shifting left 8 and
    // arithmetically right 8. For example, FE FF FF gives 0xFFFFFE, which becomes -2.
    if (m_codeEnd - p < 3)
        fail(1012);
    int32_t v = int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16));
    p += 3;
    return (v << 8) >> 8;
}

void Verifier::decode(const uint8_t* pc, Insn& insn)
{
    // The opcode byte itself is read without a bounds check. Both callers loop only while pc is
    // below the end, so pc is always inside the code.
    insn = Insn{};
    insn.op = *pc;
    const uint8_t* p = pc + 1;
    switch (opcodeInfo(insn.op).shape) {
    case OperandShape::None:
    case OperandShape::Illegal:
        break;
    case OperandShape::U8:
        insn.a = readU8(p);
        break;
    case OperandShape::S8:
        // The byte is sign-extended first and then stored unsigned, so 0xFF becomes 0xFFFFFFFF.
        insn.a = uint32_t(int32_t(int8_t(readU8(p))));
        break;
    case OperandShape::S24:
        insn.off = readS24(p);
        break;
    case OperandShape::Short:
        insn.a = readU30(p, false);
        break;
    case OperandShape::Local:
    case OperandShape::String:
    case OperandShape::Int:
    case OperandShape::UInt:
    case OperandShape::Double:
    case OperandShape::Namespace:
    case OperandShape::Multiname:
    case OperandShape::Argc:
    case OperandShape::Method:
    case OperandShape::Class:
    case OperandShape::Slot:
    case OperandShape::Exception:
    case OperandShape::Line:
        insn.a = readU30(p);
        break;
    case OperandShape::LocalPair:
    case OperandShape::MultinameArgc:
    case OperandShape::MethodArgc:
    case OperandShape::DispArgc:
        insn.a = readU30(p);
        insn.b = readU30(p);
        break;
    case OperandShape::Switch: {
        insn.off = readS24(p);
        insn.a = readU30(p);
        // table points at the default offset's successor, the first case. apply later reads count
        // + 1 three-byte offsets starting there.
        insn.table = p;
        // The case table (count + 1 offsets) must lie inside the code.
        if ((int64_t(insn.a) + 1) * 3 > m_codeEnd - p)
            fail(1012);
        p += (size_t(insn.a) + 1) * 3;
        break;
    }
    // Four operands are consumed, but only the first u30 is kept in a; the two single bytes and
    // the last u30 are skipped.
    case OperandShape::Debug:
        readU8(p);
        insn.a = readU30(p);
        readU8(p);
        readU30(p);
        break;
    case OperandShape::AbsJump:
        // The first operand is a full 32-bit address, so the 30-bit check is off. The second
        // operand is the code length at that address.
        insn.a = readU30(p, false);
        insn.b = readU30(p);
        break;
    }
    insn.next = p;
}

// Half-open range test against the pool's block. A pool with no block holds no code.
bool Verifier::inPoolCode(const uint8_t* p) const
{
    const uint8_t* block = m_pool->block();
    return block && p >= block && p < block + m_pool->blockLength();
}

// ---------------------------------------------------------------------------
// Exception table

void Verifier::parseExceptionTable(const uint8_t* at)
{
    // The table is cleared first so that a body with no handlers leaves slotType's catch-scope
    // search off.
    m_exceptions = nullptr;
    const uint8_t* p = at;
    auto u30 = [&]() { return readBodyU30(p); };
    uint32_t count = u30();
    if (count == 0)
        return;
    // Every handler takes at least four bytes.
    if (m_limit && int64_t(count) * 4 > m_limit - p)
        fail(1107);
    KVgc::GC* gc = m_core->gc();
    ExceptionHandlerTable* table = ExceptionHandlerTable::create(gc, int32_t(count));
    if (!table)
        fail(1107);
    m_exceptions = table;
    const CoreTypes& types = *m_types;
    // For the version without names, nameIndex stays 0 and every handler's scope is Object.
    bool names = m_pool->version() != kVersionWithoutHandlerNames;
    for (uint32_t i = 0; i < count; ++i) {
        ExceptionHandler& h = table->handlers[i];
        uint32_t from = u30();
        uint32_t to = u30();
        uint32_t target = u30();
        uint32_t typeIndex = u30();
        uint32_t nameIndex = names ? u30() : 0;
        // A type index of 0 means the handler catches anything; its type is then null, the untyped
        // value.
        Traits* type = typeIndex ? readTypeOperand(typeIndex) : nullptr;
        // The range and target must be ordered and inside the code. For example, from=4, to=10,
        // target=12 with codeLength 20 passes, while target=25 fails with 1054.
        if (!(from <= to && to <= target && target <= uint32_t(codeLength)))
            fail(1054);
        h.from = int32_t(from);
        h.to = int32_t(to);
        h.target = int32_t(target);
        // The table lives in collector memory, so type pointers are stored through the write
        // barrier.
        gc->writeBarrier(table, &h.traits, type);

        // Without a variable name, the handler's scope type is plain Object.
        Traits* scope = types.object;
        Multiname varName;
        if (nameIndex) {
            readMultiname(nameIndex, varName);
            // The catch scope: a type with one slot named by the variable,
            // of the handler's type.
            // Its one slot is described by the handler (see slotType).
            Traits* t = Traits::createSlotScope(
                m_core, varName.getNamespace() ? varName.getNamespace() : m_core->publicNamespace,
                varName.getName() ? varName.getName() : m_core->kEmptyString, type);
            if (!t)
                fail(1107);
            scope = t;
        }
        // newcatch pushes this type, and slotType recognises it by identity.
        gc->writeBarrier(table, &h.scopeTraits, scope);

        // Marking the target as a loop header keeps its state in the map after the block is
        // entered. It also clears the non-null flags at the first merge, because a handler can be
        // reached from many points in its range.
        getState(h.target)->loopHeader = true;
        if (m_verbose) {
            m_core->console()
                .print("            exception[")
                .printInt(int32_t(i))
                .print("] from=")
                .printInt(h.from)
                .print(" to=")
                .printInt(h.to)
                .print(" target=")
                .printInt(h.target)
                .print(" type=")
                .printString(typeName(type))
                .print(" name=");
            // varName is filled only when a name index was read, so it is formatted only in that
            // case.
            if (nameIndex)
                m_core->console().printString(varName.format(m_core));
            else
                m_core->console().print("(none)");
            m_core->console().print("\n");
        }
    }
}

// ---------------------------------------------------------------------------
// Block states

FrameState* Verifier::newState()
{
    // Values are stored inline after the header, and the struct declares one, hence frameSize - 1
    // extra entries. A withBase of -1 means no with scope is on the scope chain.
    size_t size = sizeof(FrameState) + sizeof(FrameValue) * size_t(frameSize > 0 ? frameSize - 1 : 0);
    auto* s = static_cast<FrameState*>(m_core->gc()->alloc(size));
    if (!s)
        fail(1107);
    s->frameSize = frameSize;
    s->withBase = -1;
    return s;
}

// pc and loopHeader are copied too, so callers that copy into a saved state restore those fields
// afterwards. memcpy bypasses the per-field barrier, so while the collector is marking each copied
// type is reported through WriteBarrierTrap.
void Verifier::copyState(FrameState* to, const FrameState* from)
{
    to->pc = from->pc;
    to->scopeDepth = from->scopeDepth;
    to->stackDepth = from->stackDepth;
    to->withBase = from->withBase;
    to->initialized = from->initialized;
    to->loopHeader = from->loopHeader;
    to->insideTry = from->insideTry;
    std::memcpy(to->values, from->values, sizeof(FrameValue) * size_t(frameSize));
    KVgc::GC* gc = m_core->gc();
    if (gc->isMarking())
        for (int32_t i = 0; i < frameSize; ++i)
            gc->WriteBarrierTrap(to, to->values[i].traits);
}

// Only the type and null flag change here. isWith and killed keep their old values, so callers
// reset those when they need to.
void Verifier::setType(FrameValue& v, Traits* t, bool notNull)
{
    m_core->gc()->writeBarrier(m_state, &v.traits, t);
    v.notNull = notNull;
}

// The position of pc in the sorted map: its entry, or where it belongs.
int32_t Verifier::statePosition(int32_t pc, bool& found) const
{
    // Binary search over entries sorted by pc. When pc is absent, lo ends at the index where it
    // would be inserted. For example, with pcs [0, 8, 20] and pc 12, lo ends at 2.
    int32_t lo = 0, hi = m_stateCount - 1;
    while (lo <= hi) {
        int32_t mid = (lo + hi) >> 1;
        int32_t at = m_states[mid].pc;
        if (at == pc) {
            found = true;
            return mid;
        }
        if (at < pc)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    found = false;
    return lo;
}

// A lookup that never inserts. verify uses it to decide whether an offset starts a block.
FrameState* Verifier::findState(int32_t pc)
{
    bool found;
    int32_t at = statePosition(pc, found);
    return found ? m_states[at].state : nullptr;
}

// Returns the state for pc, creating and inserting an empty one if needed. The map doubles when
// full; the old array is copied and freed.
FrameState* Verifier::getState(int32_t pc)
{
    bool found;
    int32_t lo = statePosition(pc, found);
    if (found)
        return m_states[lo].state;
    KVgc::GC* gc = m_core->gc();
    if (m_stateCount == m_stateCapacity) {
        int32_t capacity = m_stateCapacity ? m_stateCapacity * 2 : kInitialStateCapacity;
        auto* grown = static_cast<StateEntry*>(gc->allocArray(size_t(capacity), sizeof(StateEntry)));
        if (!grown)
            fail(1107);
        if (m_states) {
            std::memcpy(grown, m_states, sizeof(StateEntry) * size_t(m_stateCount));
            gc->free(m_states);
        }
        m_states = grown;
        m_stateCapacity = capacity;
    }
    FrameState* s = newState();
    s->pc = pc;
    // Entries from lo upward shift up by one to keep the map sorted. The new entry is then written
    // into the gap at lo.
    std::memmove(&m_states[lo + 1], &m_states[lo], sizeof(StateEntry) * size_t(m_stateCount - lo));
    m_states[lo].pc = pc;
    gc->writeBarrier(m_states, &m_states[lo].state, s);
    ++m_stateCount;
    // Every state ever created is counted here. verify requires this count to match the number of
    // blocks it entered, which catches branches to offsets that never start an instruction, and
    // backward branches to states that were already dropped.
    ++m_statesCreated;
    return s;
}

// Frees the state and closes the gap. The vacated last slot is nulled so the array holds no stale
// pointer. An absent pc is ignored.
void Verifier::removeState(int32_t pc)
{
    bool found;
    int32_t i = statePosition(pc, found);
    if (!found)
        return;
    m_core->gc()->free(m_states[i].state);
    std::memmove(&m_states[i], &m_states[i + 1], sizeof(StateEntry) * size_t(m_stateCount - i - 1));
    --m_stateCount;
    m_states[m_stateCount].state = nullptr;
}

// Releases every block state, the map and the working state, and resets the counts so that a later
// getState starts from an empty map.
void Verifier::freeStates()
{
    KVgc::GC* gc = m_core->gc();
    for (int32_t i = 0; i < m_stateCount; ++i)
        gc->free(m_states[i].state);
    gc->free(m_states);
    gc->free(m_state);
    m_states = nullptr;
    m_state = nullptr;
    m_stateCount = 0;
    m_stateCapacity = 0;
}

// A null type is the untyped value, so merging anything with it gives untyped. The null type
// merges with any non-machine type as that other type. Otherwise the result is the nearest shared
// ancestor in the two base chains. For example, B extends A and C extends A give A. With no shared
// ancestor the merge fails with 1068.
Traits* Verifier::findCommonBase(Traits* a, Traits* b)
{
    if (a == b)
        return a;
    if (!a || !b)
        return nullptr;
    Traits* nullType = m_types->nullType;
    if (a == nullType && !b->isMachineType())
        return b;
    if (b == nullType && !a->isMachineType())
        return a;
    // The first type of b's base chain that is also in a's; both are
    // assignable to it by construction.
    for (Traits* y = b; y; y = y->base())
        for (Traits* x = a; x; x = x->base())
            if (x == y)
                return x;
    fail(1068, typeName(a), typeName(b));
}

// The first arrival at a target copies the current state into it. Later arrivals must match its
// stack and scope depths, and their live values are merged slot by slot.
void Verifier::checkTarget(int32_t target)
{
    int32_t current = m_state->pc;
    FrameState* t = getState(target);
    if (!t->initialized) {
        // The flag is saved because copyState overwrites it with the current state's flag.
        bool header = t->loopHeader;
        copyState(t, m_state);
        t->pc = target;
        t->initialized = true;
        t->loopHeader = header;
        // At a loop header every local and stack value starts out possibly null, since later back
        // edges and throws may bring nulls.
        if (header) {
            for (int32_t i = 0; i < localCount; ++i)
                t->values[i].notNull = false;
            for (int32_t i = 0; i < t->stackDepth; ++i)
                t->values[stackBase + i].notNull = false;
        }
        return;
    }
    if (m_state->stackDepth != t->stackDepth)
        fail(1030, num(m_state->stackDepth), num(t->stackDepth));
    if (m_state->scopeDepth != t->scopeDepth)
        fail(1031, num(m_state->scopeDepth), num(t->scopeDepth));
    // A backward target has already been verified with its saved state, so that state must not
    // widen.
    bool backward = target < current;
    int32_t top = stackBase + t->stackDepth;
    int32_t scopeEnd = localCount + t->scopeDepth;
    KVgc::GC* gc = m_core->gc();
    for (int32_t i = 0; i < top; ++i) {
        // Scope slots above the target's scope depth are unused, so they are skipped.
        if (i >= scopeEnd && i < stackBase)
            continue;
        FrameValue& cv = m_state->values[i];
        FrameValue& tv = t->values[i];
        // Killed values are set only in handler states. Skipping them leaves the target's entry as
        // it is.
        if (cv.killed || tv.killed)
            continue;
        if (cv.isWith != tv.isWith)
            fail(1068, typeName(cv.traits), typeName(tv.traits));
        Traits* merged = findCommonBase(cv.traits, tv.traits);
        bool notNull = cv.notNull && tv.notNull;
        if (backward) {
            bool numeric = merged && merged->isNumeric();
            // On a back edge the merged type must equal the saved type, and the null flag must
            // agree unless the type is numeric. For example, a non-null String saved, merged with
            // a possibly-null String, fails with 1068.
            if (merged != tv.traits || (notNull != tv.notNull && !numeric))
                fail(1068, typeName(cv.traits), typeName(tv.traits));
        }
        gc->writeBarrier(t, &tv.traits, merged);
        tv.notNull = notNull;
    }
}

// ---------------------------------------------------------------------------
// Checks used by the rules

void Verifier::checkStack(int32_t pops, int32_t pushes)
{
    // Fails with 1024 on underflow and with 1023 when the resulting depth exceeds maxStack. The
    // int64 arithmetic keeps large push counts from wrapping.
    if (m_state->stackDepth < pops)
        fail(1024);
    if (int64_t(m_state->stackDepth) - pops + pushes > maxStack)
        fail(1023);
}

void Verifier::checkLocal(uint32_t i)
{
    // An unsigned compare, so an index at or above localCount fails with 1025.
    if (i >= uint32_t(localCount))
        fail(1025, num(i));
}

// push does no bound check of its own. apply calls checkStack with the opcode's push count before
// any rule pushes.
void Verifier::push(Traits* t, bool notNull)
{
    FrameValue& v = m_state->values[stackBase + m_state->stackDepth++];
    m_core->gc()->writeBarrier(m_state, &v.traits, t);
    v.notNull = notNull;
    v.isWith = false;
    v.killed = false;
}

// Numeric and Boolean values cannot hold null, so they are pushed as non-null. Every other type is
// pushed as possibly null.
void Verifier::pushType(Traits* t)
{
    const CoreTypes& types = *m_types;
    push(t, t && (t->isNumeric() || t == types.boolean));
}

void Verifier::coerceValue(FrameValue& v, Traits* t)
{
    // A converted value is never null when its type cannot hold null, and
    // stays non-null unless it becomes undefined.
    const CoreTypes& types = *m_types;
    // For example, a non-null String coerced to void becomes possibly null, while any value
    // coerced to Number becomes non-null.
    bool notNull = (t && (t->isNumeric() || t == types.boolean)) || (v.notNull && (!t || t != types.voidType));
    m_core->gc()->writeBarrier(m_state, &v.traits, t);
    v.notNull = notNull;
    v.killed = false;
}

// The check compares types by identity: a subtype of t does not pass.
void Verifier::checkExactType(int32_t fromTop, Traits* t)
{
    Traits* actual = stackAt(fromTop).traits;
    if (actual != t)
        fail(1058, typeName(actual), typeName(t));
}

void Verifier::checkConstIndex(uint32_t index, uint32_t count)
{
    // Constant indices must lie in 1 .. count-1, so index 0 is rejected too.
    if (index == 0 || index >= count)
        fail(1032, num(index), num(count));
}

uint32_t Verifier::checkStringIndex(uint32_t index)
{
    checkConstIndex(index, m_pool->stringCount);
    return index;
}

void Verifier::readMultiname(uint32_t index, Multiname& out)
{
    checkConstIndex(index, m_pool->multinameCount);
    m_pool->decodeMultiname(index, out);
}

// The number of extra stack values the name needs at run time: one for a runtime name and one for
// a runtime namespace.
int32_t Verifier::runtimeParts(const Multiname& name) const
{
    return (name.isRtname() ? 1 : 0) + (name.isRtns() ? 1 : 0);
}

// fromTop skips the values above the name parts, such as a value being set or call arguments. The
// runtime name sits nearer the top than the runtime namespace. Only a qualified runtime name must
// be exactly String.
void Verifier::checkPropertyName(const Multiname& name, int32_t fromTop)
{
    const CoreTypes& types = *m_types;
    int32_t at = fromTop;
    if (name.isRtname()) {
        if (name.isQName())
            checkExactType(at, types.string);
        ++at;
    }
    if (name.isRtns())
        checkExactType(at, types.namespaceType);
}

Traits* Verifier::readTypeOperand(uint32_t index)
{
    Multiname name;
    readMultiname(index, name);
    // The name must resolve to a type visible from this toplevel; otherwise the pass fails with
    // 1014 and the formatted name.
    Traits* t = m_pool->findNamedTraits(name, m_toplevel);
    if (!t)
        fail(1014, name.format(m_core));
    return t;
}

MethodInfo* Verifier::checkMethodIndex(uint32_t index)
{
    if (index >= m_pool->methodCount)
        fail(1027, num(index), num(m_pool->methodCount));
    // A valid index can still map to no method info, which is reported with the same 1027.
    MethodInfo* m = m_pool->getMethodInfo(index);
    if (!m)
        fail(1027, num(index), num(m_pool->methodCount));
    return m;
}

Traits* Verifier::resolved(Traits* t)
{
    // Types are resolved only on first use, before their slot counts or bindings are read.
    if (t && !t->isResolved())
        t->resolve(m_toplevel);
    return t;
}

// The type a read of binding b of t gives: a slot's type, a getter's
// return type; none (late bound) otherwise.
Traits* Verifier::readType(Traits* t, Binding b)
{
    // Slot and getter ids are bounds-checked against the type's own counts. Any other binding
    // kind, or an out-of-range id, reads as untyped.
    int kind = bindingKind(b);
    if ((kind == BKIND_VAR || kind == BKIND_CONST) && bindingId(b) < t->slotCount)
        return t->slotType(bindingId(b));
    if (kind == BKIND_ACCESSOR) {
        Binding g = bindingAccessor(b)->getter;
        if (g && bindingId(g) < t->methodCount)
            if (MethodInfo* m = t->methodAt(bindingId(g)))
                return m->returnType();
    }
    return nullptr;
}

Binding Verifier::lookupBinding(Traits* t, const Multiname& name)
{
    // Late-bound names, untyped objects and ambiguous bindings all give BIND_NONE, so the result
    // stays untyped instead of failing.
    if (!t || !name.isBinding())
        return BIND_NONE;
    resolved(t);
    Binding b = name.isNsset() ? t->findBinding(name.getName(), name.getNsset())
                               : t->findBinding(name.getName(), name.getNamespace());
    return b == BIND_AMBIGUOUS ? BIND_NONE : b;
}

// Slot ids are given by the block that declares the type: code of one block
// must not bind to the slots of a type from another block.
void Verifier::checkEarlySlotAccess(Traits* t)
{
    // The walk goes up the base chain. Any type that adds slots beyond its base's and belongs to a
    // different pool fails with 1051. Types without a pool are not checked.
    for (Traits* x = t; x; x = x->base()) {
        uint32_t baseSlots = x->base() ? x->base()->slotCount : 0;
        if (x->slotCount > baseSlots && x->pool() && x->pool() != m_pool)
            fail(1051, typeName(t));
    }
}

// Callers pass slot numbers already lowered by one, so slot 0 is the first slot and the error
// reports the one-based number. For example, getslot 2 on a catch scope reaches here as slot 1 and
// fails with 1026.
Traits* Verifier::slotType(Traits* t, uint32_t slot)
{
    // A catch scope type has one slot, of the handler's type.
    if (m_exceptions && t && t != m_types->object)
        for (int32_t i = 0; i < m_exceptions->count; ++i)
            if (m_exceptions->handlers[i].scopeTraits == t) {
                if (slot >= 1)
                    fail(1026, num(int64_t(slot) + 1), num(1), typeName(t));
                return m_exceptions->handlers[i].traits;
            }
    // An untyped object has no known slots, so any slot number fails.
    uint32_t count = t ? resolved(t)->slotCount : 0;
    if (slot >= count)
        fail(1026, num(int64_t(slot) + 1), num(count), typeName(t));
    return t->slotType(slot);
}

void Verifier::checkArgs(MethodInfo* callee, int32_t argc)
{
    if (!callee->isResolved())
        callee->resolveSignature(m_toplevel);
    // The error reports the required count, which is paramCount minus optionalCount.
    if (!callee->argcOk(argc))
        fail(1063, methodName(callee), num(int64_t(callee->paramCount) - callee->optionalCount), num(argc));
}

// The base of the declaring traits, resolved. super access in a type with no base fails with 1035.
Traits* Verifier::superBase()
{
    Traits* declaring = m_method->declaringTraits();
    Traits* base = declaring ? declaring->base() : nullptr;
    if (!base)
        fail(1035, methodName(m_method));
    return resolved(base);
}

// m_outer is set by verify from the declaring traits; before that, or without it, the outer chain
// is empty.
uint32_t Verifier::outerSize() const
{
    return m_outer ? m_outer->size() : 0;
}

Traits* Verifier::outerType(uint32_t i) const
{
    return m_outer->type(i);
}

bool Verifier::outerIsWith(uint32_t i) const
{
    return m_outer->isWith(i);
}

// The type of the scope object that holds the name: the local scope slots
// top down, then the outer chain top down (each stopping at a with scope),
// then the global definitions; Object when unknown.
Traits* Verifier::findScopeType(const Multiname& name)
{
    Traits* object = m_types->object;
    if (!name.isBinding())
        return object;
    // Local scope slots are searched from the top down. A with scope or an untyped scope stops the
    // search with Object, since the object that holds the name is then unknown.
    for (int32_t i = m_state->scopeDepth - 1; i >= 0; --i) {
        FrameValue& v = scopeAt(i);
        if (v.isWith || !v.traits)
            return object;
        if (lookupBinding(v.traits, name) != BIND_NONE)
            return v.traits;
    }
    for (int32_t i = int32_t(outerSize()) - 1; i >= 0; --i) {
        Traits* t = outerType(uint32_t(i));
        if (outerIsWith(uint32_t(i)) || !t)
            return object;
        if (lookupBinding(t, name) != BIND_NONE)
            return t;
    }
    // After the scope chains, a name defined by a script resolves to that script's global type.
    if (MethodInfo* script = m_pool->getNamedScript(name))
        if (script->declaringTraits())
            return script->declaringTraits();
    return object;
}

// The outermost entry of the outer chain is the global scope. Without an outer chain it is the
// method's first scope slot, and with neither the pass fails with 1019.
Traits* Verifier::globalScopeType()
{
    if (outerSize() > 0)
        return outerType(0);
    if (m_state->scopeDepth == 0)
        fail(1019, num(0));
    return scopeAt(0).traits;
}

// A chain for code created here: this method's chain, the scope slots in
// use and, for an instance type, the class itself.
ScopeTypeChain* Verifier::captureScope(bool withClass, Traits* classType)
{
    // The new chain is the outer chain plus the scope slots in use, and the class when withClass
    // is set. For example, a scope depth of 1 with withClass asks for 2 extra entries.
    uint32_t extra = uint32_t(m_state->scopeDepth) + (withClass ? 1 : 0);
    ScopeTypeChain* chain = ScopeTypeChain::create(m_core->gc(), m_outer, extra);
    if (!chain)
        fail(1107);
    for (int32_t i = 0; i < m_state->scopeDepth; ++i)
        chain->add(scopeAt(i).traits, scopeAt(i).isWith);
    if (withClass)
        chain->add(classType, false);
    return chain;
}

// ---------------------------------------------------------------------------
// The pass

void Verifier::verify()
{
    const CoreTypes& types = *m_types;
    KVgc::GC* gc = m_core->gc();
    OvmCore* core = m_core;
    if (m_verbose)
        core->console().print("verify ").printString(methodName(m_method)).print("\n");

    if (!m_method->isResolved())
        m_method->resolveSignature(m_toplevel);

    // m_state is the working state for the instruction being checked. It never goes into the map;
    // checkTarget copies it into branch targets.
    m_state = newState();
    m_state->initialized = true;
    uint32_t params = m_method->paramCount;
    uint32_t flags = m_method->flags;
    // The rest or arguments array goes in the local just after the parameters. checkLocal makes
    // sure the frame has it: with 2 parameters and NEED_REST, localCount must be at least 4.
    if (flags & MethodInfo::NEED_REST) {
        checkLocal(params + 1);
        setType(local(params + 1), types.array, true);
        if (m_verbose && (flags & MethodInfo::NEED_ARGUMENTS))
            core->console().print("WARNING, NEED_REST overrides NEED_ARGUMENTS when both are set\n");
    } else if (flags & MethodInfo::NEED_ARGUMENTS) {
        checkLocal(params + 1);
        setType(local(params + 1), types.array, true);
    } else {
        checkLocal(params);
    }
    // Local 0 is the receiver and is the only parameter known to be non-null. The others take
    // their declared types and may be null.
    for (uint32_t i = 0; i <= params; ++i)
        setType(local(i), m_method->paramType(i), i == 0);

    Traits* declaring = m_method->declaringTraits();
    // Only the init method of the declaring traits may be verified before a scope has been
    // captured for those traits; any other method fails with 1101.
    m_outer = static_cast<const ScopeTypeChain*>(declaring->declaringScope);
    if (!m_outer && declaring->init() != m_method)
        fail(1101, methodName(m_method));

    m_state->scopeDepth = 0;
    // The exception table starts right after the code. It must be parsed before the loop so that
    // handler targets are already marked.
    parseExceptionTable(m_codeEnd);

    const uint8_t* pc = m_codeStart;
    // True while control can reach the next instruction. It starts true, so the first instruction
    // is always verified.
    bool fallsThrough = true;
    blockCount = 0;
    Insn insn;
    while (pc < m_codeEnd) {
        int32_t off = int32_t(pc - m_codeStart);
        uint8_t op = *pc;
        const OpcodeInfo& info = opcodeInfo(op);
        // A negative operand count marks an illegal opcode, which fails with 1011 giving the
        // opcode and its offset.
        if (info.operandCount < 0)
            fail(1011, methodName(m_method), num(op), num(off));
        // A label is made a loop header before the saved-state check below. That way backward
        // branches to it find a kept state, and the label is entered as a block.
        if (op == OP_label)
            getState(off)->loopHeader = true;

        m_state->pc = off;
        if (FrameState* saved = m_stateCount ? findState(off) : nullptr) {
            // When falling into a saved target, or entering one no branch has reached yet, the
            // current state is merged first. After a block end, the saved state is used as it is.
            if (fallsThrough || !saved->initialized)
                checkTarget(off);
            if (m_verbose)
                core->console().print("B").printInt(blockCount).print(":\n");
            // The saved state becomes the working state. Its loopHeader flag is dropped on the
            // working copy only.
            copyState(m_state, saved);
            ++blockCount;
            m_state->loopHeader = false;
            // A state that is not a loop header is dropped once entered. A later branch back to
            // this offset creates a fresh state that is never entered, so the counts differ and
            // the pass ends with 1021.
            if (!saved->loopHeader)
                removeState(off);
        } else if (!fallsThrough) {
            // Dead code: decoded and its size checked, never verified.
            decode(pc, insn);
            if (m_verbose)
                printState(pc, true);
            pc = insn.next;
            continue;
        }
        // The pc is set again because copyState replaced it with the saved state's pc.
        m_state->pc = off;

        // Handlers whose range holds this instruction get the state as it
        // is before it, with only the exception on the stack.
        m_state->insideTry = false;
        if (m_exceptions) {
            for (int32_t i = 0; i < m_exceptions->count; ++i) {
                ExceptionHandler& h = m_exceptions->handlers[i];
                if (off < h.from || off > h.to)
                    continue;
                m_state->insideTry = true;
                // An instruction that cannot throw reaches a handler only at the start of its
                // range, which is where the handler's state gets seeded.
                if (!info.canThrow && off != h.from)
                    continue;
                // The handler starts with the exception on the stack.
                if (maxStack < 1)
                    fail(1023);
                // The working state is briefly reduced to an empty stack and scope, with an
                // untyped exception on it, and merged into the handler. It is then restored,
                // including the first stack value that the push overwrote.
                int32_t savedStack = m_state->stackDepth;
                int32_t savedScope = m_state->scopeDepth;
                FrameValue savedFirst = m_state->values[stackBase];
                m_state->stackDepth = 0;
                m_state->scopeDepth = 0;
                push(nullptr, false);
                checkTarget(h.target);
                m_state->stackDepth = savedStack;
                m_state->scopeDepth = savedScope;
                m_state->values[stackBase] = savedFirst;
                // At the start of a range, every kill inside the range marks its local as killed
                // and untyped in the handler's state. Merges then skip that local. The scan stops
                // at the first illegal opcode.
                if (off == h.from) {
                    FrameState* target = findState(h.target);
                    const uint8_t* scan = m_codeStart + h.from;
                    const uint8_t* end = m_codeStart + h.to;
                    Insn k;
                    while (scan < end) {
                        if (opcodeInfo(*scan).operandCount < 0)
                            break;
                        decode(scan, k);
                        if (k.op == OP_kill) {
                            checkLocal(k.a);
                            FrameValue& v = target->values[k.a];
                            gc->writeBarrier(target, &v.traits, nullptr);
                            v.notNull = false;
                            v.killed = true;
                        }
                        scan = k.next;
                    }
                }
            }
            // At a handler's target the exception on the stack is coerced to the handler's type;
            // for a catch-any handler that type is null.
            for (int32_t i = 0; i < m_exceptions->count; ++i) {
                ExceptionHandler& h = m_exceptions->handlers[i];
                if (h.target == off && m_state->stackDepth > 0)
                    coerceTop(h.traits);
            }
        }

        decode(pc, insn);
        if (m_verbose)
            printState(pc, false);

        // After the checks, all states created so far must have been entered (1021), the map is
        // emptied, and checking continues with the target code. The working state and the
        // created-state count carry over.
        if (op == OP_abs_jump) {
            // Only code the VM wrote itself may jump, and only into the
            // pool's code; the rest of the body is verified from there.
            const uint8_t* target = reinterpret_cast<const uint8_t*>(uintptr_t(insn.a));
            const uint8_t* block = m_pool->block();
            // The jumping body must lie outside the pool's code, and the target code, including
            // its length, must lie inside the pool's block.
            if (inPoolCode(m_codeStart) || !inPoolCode(target) ||
                int64_t(insn.b) > (block + m_pool->blockLength()) - target)
                fail(1011, methodName(m_method), num(op), num(off));
            if (m_statesCreated != blockCount)
                fail(1021);
            for (int32_t i = 0; i < m_stateCount; ++i)
                gc->free(m_states[i].state);
            m_stateCount = 0;
            m_codeStart = target;
            m_codeEnd = target + insn.b;
            codeLength = int32_t(insn.b);
            m_limit = block + m_pool->blockLength();
            // The exception table is the one that follows the target code, which replaces the
            // earlier table.
            parseExceptionTable(m_codeEnd);
            pc = m_codeStart;
            fallsThrough = true;
            continue;
        }

        apply(insn, off);
        fallsThrough = !endsBlock(op);
        pc = insn.next;
    }

    // The last reachable instruction must end its block; code must not run off the end (1020).
    if (fallsThrough)
        fail(1020);
    // Every created state must have been entered as a block, so no branch may target an offset
    // that is not an instruction start or was already passed.
    if (m_statesCreated && blockCount != m_statesCreated)
        fail(1021);
}

// ---------------------------------------------------------------------------
// Opcode rules

void Verifier::apply(const Insn& insn, int32_t pc)
{
    const CoreTypes& types = *m_types;
    KVgc::GC* gc = m_core->gc();
    const OpcodeInfo& info = opcodeInfo(insn.op);
    // next is the offset of the following instruction. Conditional branches and jump are relative
    // to it, while lookupswitch offsets are relative to the instruction's own offset.
    int32_t next = pc + int32_t(insn.next - (m_codeStart + pc));

    // Stack effect, with the argument count and the runtime name parts.
    int64_t argc = 0;
    switch (info.shape) {
    case OperandShape::Argc:
        argc = insn.a;
        break;
    case OperandShape::MultinameArgc:
    case OperandShape::MethodArgc:
    case OperandShape::DispArgc:
        argc = insn.b;
        break;
    default:
        break;
    }
    Multiname name;
    int32_t parts = 0;
    if (info.shape == OperandShape::Multiname || info.shape == OperandShape::MultinameArgc) {
        readMultiname(insn.a, name);
        parts = runtimeParts(name);
    }
    // For example, a call with a runtime name and namespace, 2 arguments, pops=1 and popsPerArg=1
    // needs 1 + 2 + 2 = 5 values. The sum uses int64 so that a huge argument count cannot wrap
    // before the check.
    int64_t pops = info.pops + info.popsPerArg * argc + parts;
    if (pops > m_state->stackDepth)
        fail(1024);
    checkStack(int32_t(pops), info.pushes);
    int32_t n = int32_t(argc);

    switch (insn.op) {
    case OP_nop:
    case OP_bkpt:
    case OP_label:
    case OP_debug:
    case OP_bkptline:
    case OP_timestamp:
    case OP_debugline:
        break;
    case OP_debugfile:
        checkStringIndex(insn.a);
        break;
    case OP_throw:
        pop();
        break;

    case OP_getsuper:
    case OP_setsuper: {
        // Attribute names are rejected for super access with 1078.
        if (name.isAttr())
            fail(1078, m_core->newString(info.name), name.format(m_core));
        // setsuper has the value to store above the name parts.
        int32_t valueParts = insn.op == OP_setsuper ? 1 : 0;
        checkPropertyName(name, valueParts);
        Traits* base = superBase();
        Traits* result = readType(base, lookupBinding(base, name));
        pop(int32_t(pops));
        if (insn.op == OP_getsuper)
            push(result, false);
        break;
    }

    case OP_dxns:
    case OP_dxnslate:
        // dxns and dxnslate are allowed only in methods flagged SETS_DXNS; any other method fails
        // with 1015.
        if (!(m_method->flags & MethodInfo::SETS_DXNS))
            fail(1015, methodName(m_method));
        if (insn.op == OP_dxns)
            checkStringIndex(insn.a);
        else
            pop();
        break;

    case OP_kill: {
        checkLocal(insn.a);
        FrameValue& v = local(insn.a);
        // The local becomes untyped and possibly null. The killed flag is used only in handler
        // states, so here it is cleared.
        setType(v, nullptr, false);
        v.isWith = false;
        v.killed = false;
        break;
    }

    case OP_ifnlt:
    case OP_ifnle:
    case OP_ifngt:
    case OP_ifnge:
    case OP_ifeq:
    case OP_ifne:
    case OP_iflt:
    case OP_ifle:
    case OP_ifgt:
    case OP_ifge:
    case OP_ifstricteq:
    case OP_ifstrictne:
        // Both operands are popped before the merge, so the target sees the stack without them.
        pop(2);
        branch(next + insn.off);
        break;
    case OP_jump:
        branch(next + insn.off);
        break;
    case OP_iftrue:
    case OP_iffalse:
        // The condition is converted to Boolean before it is popped and the state is merged into
        // the target.
        coerceTop(types.boolean);
        pop();
        branch(next + insn.off);
        break;
    case OP_lookupswitch: {
        // The index must be exactly int. The default target and then each of the count + 1 cases
        // are merged. For example, a switch at offset 10 with a case offset of -10 branches to 0.
        checkExactType(0, types.intType);
        pop();
        branch(pc + insn.off);
        const uint8_t* p = insn.table;
        for (uint32_t i = 0; i <= insn.a; ++i, p += 3) {
            int32_t v = int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16));
            branch(pc + ((v << 8) >> 8));
        }
        break;
    }

    case OP_pushwith:
    case OP_pushscope: {
        // The scope depth may not exceed scopeSlots, which is max scope depth minus initial scope
        // depth.
        if (m_state->scopeDepth + 1 > scopeSlots)
            fail(1017);
        FrameValue v = stackAt(0);
        pop();
        bool with = insn.op == OP_pushwith;
        FrameValue& s = scopeAt(m_state->scopeDepth);
        gc->writeBarrier(m_state, &s.traits, v.traits);
        s.notNull = true;
        s.isWith = with;
        s.killed = false;
        // withBase records the lowest with scope on the chain; later with scopes leave it
        // unchanged.
        if (with && m_state->withBase < 0)
            m_state->withBase = m_state->scopeDepth;
        ++m_state->scopeDepth;
        break;
    }
    case OP_popscope:
        if (m_state->scopeDepth == 0)
            fail(1018);
        --m_state->scopeDepth;
        // Once popping drops the depth to withBase, that with scope is gone. For example, withBase
        // 2 at depth 3 becomes -1 after one popscope.
        if (m_state->withBase >= m_state->scopeDepth)
            m_state->withBase = -1;
        break;

    case OP_nextname:
    case OP_nextvalue:
        // The index on top must be exactly int; the object below it is popped too, and the result
        // is untyped.
        checkExactType(0, types.intType);
        pop(2);
        push(nullptr, false);
        break;
    case OP_hasnext:
        checkExactType(0, types.intType);
        pop(2);
        pushType(types.intType);
        break;
    case OP_hasnext2: {
        checkLocal(insn.a);
        checkLocal(insn.b);
        // The object local and the index local must differ. The index must be exactly int, and the
        // object local becomes untyped afterwards.
        if (insn.a == insn.b)
            fail(1124);
        if (local(insn.b).traits != types.intType)
            fail(1058, typeName(local(insn.b).traits), typeName(types.intType));
        setType(local(insn.a), nullptr, false);
        push(types.boolean, false);
        break;
    }

    case OP_pushnull:
        // null is pushed with the null type, flagged as possibly null, so that it merges into any
        // non-machine type.
        push(types.nullType, false);
        break;
    case OP_pushundefined:
        push(types.voidType, false);
        break;
    case OP_pushbyte:
    case OP_pushshort:
        pushType(types.intType);
        break;
    case OP_pushint:
        checkConstIndex(insn.a, m_pool->intCount);
        pushType(types.intType);
        break;
    case OP_pushuint:
        checkConstIndex(insn.a, m_pool->uintCount);
        pushType(types.uintType);
        break;
    case OP_pushdouble:
        checkConstIndex(insn.a, m_pool->doubleCount);
        pushType(types.number);
        break;
    case OP_pushnan:
        pushType(types.number);
        break;
    case OP_pushtrue:
    case OP_pushfalse:
        pushType(types.boolean);
        break;
    case OP_pushstring:
        checkStringIndex(insn.a);
        // The string is non-null only when the pool actually holds a string at that index.
        push(types.string, m_pool->getString(insn.a) != nullptr);
        break;
    case OP_pushnamespace:
        checkConstIndex(insn.a, m_pool->namespaceCount);
        push(types.namespaceType, m_pool->getNamespace(insn.a) != nullptr);
        break;

    case OP_pop:
        pop();
        break;
    case OP_dup: {
        FrameValue v = stackAt(0);
        // The type and null flag are copied; push resets the with and killed flags.
        push(v.traits, v.notNull);
        break;
    }
    case OP_swap: {
        FrameValue a = stackAt(0);
        FrameValue b = stackAt(1);
        pop(2);
        push(a.traits, a.notNull);
        push(b.traits, b.notNull);
        break;
    }

    case OP_getlocal:
    case OP_getlocal0:
    case OP_getlocal1:
    case OP_getlocal2:
    case OP_getlocal3: {
        // The short forms carry the index in the opcode itself, counted from getlocal0.
        uint32_t i = insn.op == OP_getlocal ? insn.a : uint32_t(insn.op - OP_getlocal0);
        checkLocal(i);
        FrameValue v = local(i);
        push(v.traits, v.notNull);
        break;
    }
    case OP_setlocal:
    case OP_setlocal0:
    case OP_setlocal1:
    case OP_setlocal2:
    case OP_setlocal3: {
        uint32_t i = insn.op == OP_setlocal ? insn.a : uint32_t(insn.op - OP_setlocal0);
        checkLocal(i);
        FrameValue v = stackAt(0);
        pop();
        FrameValue& l = local(i);
        // The stored local takes the value's type and null flag, and loses any with or killed
        // mark.
        setType(l, v.traits, v.notNull);
        l.isWith = false;
        l.killed = false;
        break;
    }

    case OP_getglobalscope:
        push(globalScopeType(), true);
        break;
    case OP_getscopeobject: {
        // The index counts only this method's scope slots, not the outer chain.
        if (int32_t(insn.a) >= m_state->scopeDepth)
            fail(1019, num(insn.a));
        FrameValue v = scopeAt(int32_t(insn.a));
        push(v.traits, true);
        break;
    }
    case OP_getglobalslot: {
        Traits* global = globalScopeType();
        // Slot operands are one-based, so 0 always fails with 1026.
        if (insn.a == 0)
            fail(1026, num(0), num(global ? global->slotCount : 0), typeName(global));
        checkEarlySlotAccess(global);
        push(slotType(global, insn.a - 1), false);
        break;
    }
    case OP_setglobalslot: {
        // At least one scope is needed to name a global object, either outer or local; otherwise
        // the pass fails with 1114.
        if (outerSize() == 0 && m_state->scopeDepth == 0)
            fail(1114);
        Traits* global = outerSize() > 0 ? outerType(0) : scopeAt(0).traits;
        checkEarlySlotAccess(global);
        if (insn.a == 0)
            fail(1026, num(0), num(global ? global->slotCount : 0), typeName(global));
        coerceTop(slotType(global, insn.a - 1));
        pop();
        break;
    }
    case OP_getslot: {
        // The receiver on top decides the slot type. The result is pushed as possibly null.
        Traits* t = stackAt(0).traits;
        checkEarlySlotAccess(t);
        if (insn.a == 0)
            fail(1026, num(0), num(t ? t->slotCount : 0), typeName(t));
        Traits* st = slotType(t, insn.a - 1);
        pop();
        push(st, false);
        break;
    }
    case OP_setslot: {
        Traits* t = stackAt(1).traits;
        // The slot-origin check runs only when the current code lies in the pool's block.
        if (inPoolCode(m_codeStart))
            checkEarlySlotAccess(t);
        if (insn.a == 0)
            fail(1026, num(0), num(t ? t->slotCount : 0), typeName(t));
        coerceTop(slotType(t, insn.a - 1));
        pop(2);
        break;
    }

    case OP_getproperty: {
        checkPropertyName(name, 0);
        // The receiver sits below the runtime name parts. The result is typed only when the name
        // binds early to a slot or a getter.
        Traits* t = stackAt(parts).traits;
        Traits* result = readType(t, lookupBinding(t, name));
        pop(int32_t(pops));
        pushType(result);
        break;
    }
    case OP_setproperty:
    case OP_initproperty:
        // The value lies above the name parts. No type is checked for it.
        checkPropertyName(name, 1);
        pop(int32_t(pops));
        break;
    case OP_deleteproperty:
        checkPropertyName(name, 0);
        pop(int32_t(pops));
        push(types.boolean, false);
        break;
    case OP_getdescendants:
        pop(int32_t(pops));
        push(nullptr, false);
        break;

    case OP_findpropstrict:
    case OP_findproperty: {
        // A lookup needs some scope, local or outer; with none the pass fails with 1013.
        if (m_state->scopeDepth == 0 && outerSize() == 0)
            fail(1013);
        pop(parts);
        push(findScopeType(name), true);
        break;
    }
    case OP_finddef: {
        // finddef takes only plain, non-attribute binding names with no runtime parts.
        if (name.isAttr() || parts || !name.isBinding())
            fail(1078, m_core->newString(info.name), name.format(m_core));
        MethodInfo* script = m_pool->getNamedScript(name);
        Traits* t = script && script->declaringTraits() ? script->declaringTraits() : types.object;
        push(t, true);
        break;
    }
    case OP_getlex: {
        if (m_state->scopeDepth == 0 && outerSize() == 0)
            fail(1013);
        // getlex cannot have runtime name parts, since it pops nothing for them.
        if (parts)
            fail(1078, m_core->newString(info.name), name.format(m_core));
        Traits* holder = findScopeType(name);
        pushType(readType(holder, lookupBinding(holder, name)));
        break;
    }

    case OP_newobject: {
        // The stack holds n name/value pairs with the last value on top. For n=2, i=0 checks depth
        // 3, the first name, and i=1 checks depth 1, the second name; each must be exactly String.
        for (int32_t i = 0; i < n; ++i)
            checkExactType(2 * (n - 1 - i) + 1, types.string);
        pop(2 * n);
        push(types.object, true);
        break;
    }
    case OP_newarray:
        pop(n);
        push(types.array, true);
        break;
    case OP_newactivation:
        // Only methods flagged NEED_ACTIVATION may create their activation; others fail with 1113.
        if (!(m_method->flags & MethodInfo::NEED_ACTIVATION))
            fail(1113);
        push(m_method->activationTraits(), true);
        break;
    case OP_newcatch:
        // The operand is a handler index, and the catch scope built for that handler is pushed.
        if (!m_exceptions || insn.a >= uint32_t(m_exceptions->count))
            fail(1113);
        push(m_exceptions->handlers[insn.a].scopeTraits, true);
        break;
    case OP_newfunction: {
        // The function's traits must be a Function subtype when Function is known. Its scope is
        // captured here, so verifying the new function later sees the types in scope at this
        // point.
        MethodInfo* f = checkMethodIndex(insn.a);
        f->makeFunction(m_toplevel);
        Traits* ft = f->declaringTraits();
        if (!ft || (types.function && !ft->isSubtypeOf(types.function)))
            fail(1108);
        gc->writeBarrier(ft, &ft->declaringScope, captureScope(false, nullptr));
        push(ft, true);
        break;
    }
    case OP_newclass: {
        if (insn.a >= m_pool->classCount)
            fail(1060, num(insn.a), num(m_pool->classCount));
        MethodInfo* cinit = m_pool->getClass(insn.a);
        Traits* ctraits = cinit ? cinit->declaringTraits() : nullptr;
        Traits* itraits = ctraits ? ctraits->itraits() : nullptr;
        if (!ctraits || !itraits)
            fail(1107);
        // When the instance type has a base, the top scope must be that base's class. An untyped
        // top scope is accepted.
        if (Traits* base = itraits->base()) {
            // The scope must end with the base class.
            Traits* top = nullptr;
            bool any = false;
            if (m_state->scopeDepth > 0)
                top = scopeAt(m_state->scopeDepth - 1).traits;
            else if (outerSize() > 0)
                top = outerType(outerSize() - 1);
            else
                fail(1107);
            any = top == nullptr;
            if (!any && top->itraits() != base)
                fail(1107);
        }
        // The class gets the current scope, and its instances get the same scope plus the class.
        gc->writeBarrier(ctraits, &ctraits->declaringScope, captureScope(false, nullptr));
        gc->writeBarrier(itraits, &itraits->declaringScope, captureScope(true, ctraits));
        // The base class value on top is replaced by the new class.
        pop();
        push(ctraits, true);
        break;
    }

    case OP_call:
        pop(n + 2);
        push(nullptr, false);
        break;
    case OP_construct: {
        // Constructing a known class gives its instance type, which is non-null. An untyped callee
        // gives an untyped, possibly-null result.
        Traits* t = stackAt(n).traits;
        Traits* inst = t ? t->itraits() : nullptr;
        pop(n + 1);
        push(inst, inst != nullptr);
        break;
    }
    case OP_callmethod:
        // No callmethod passes: index 0 fails with 1072, an untyped receiver with 1107, and any
        // other with 1051.
        if (insn.a == 0)
            fail(1072);
        if (!stackAt(n).traits)
            fail(1107);
        fail(1051, typeName(stackAt(n).traits));
    case OP_callstatic: {
        MethodInfo* m = checkMethodIndex(insn.a);
        // The target must already be bound to a type; otherwise the pass fails with 1109.
        if (!m->isBound())
            fail(1109, methodName(m), methodName(m_method));
        checkArgs(m, n);
        pop(n + 1);
        pushType(m->returnType());
        break;
    }
    case OP_callsuper:
    case OP_callsupervoid: {
        if (name.isAttr())
            fail(1078, m_core->newString(info.name), name.format(m_core));
        checkPropertyName(name, n);
        Traits* base = superBase();
        Binding b = lookupBinding(base, name);
        Traits* result = nullptr;
        // The result is typed only when the name binds to a method of the base type; its argument
        // count is then checked.
        if (bindingKind(b) == BKIND_METHOD && bindingId(b) < base->methodCount) {
            if (MethodInfo* m = base->methodAt(bindingId(b))) {
                checkArgs(m, n);
                result = m->returnType();
            }
        }
        pop(int32_t(pops));
        if (insn.op == OP_callsuper)
            pushType(result);
        break;
    }
    case OP_callproperty:
    case OP_callproplex:
    case OP_callpropvoid: {
        if (name.isAttr())
            fail(1078, m_core->newString(info.name), name.format(m_core));
        checkPropertyName(name, n);
        Traits* t = stackAt(n + parts).traits;
        Binding b = lookupBinding(t, name);
        Traits* result = nullptr;
        // Unlike callsuper, a wrong argument count for the bound method leaves the result untyped
        // instead of failing.
        if (bindingKind(b) == BKIND_METHOD && bindingId(b) < t->methodCount) {
            MethodInfo* m = t->methodAt(bindingId(b));
            if (m) {
                if (!m->isResolved())
                    m->resolveSignature(m_toplevel);
                if (m->argcOk(n))
                    result = m->returnType();
            }
        }
        pop(int32_t(pops));
        if (insn.op != OP_callpropvoid)
            pushType(result);
        break;
    }
    case OP_constructsuper: {
        Traits* base = superBase();
        // When the base has an initializer, the argument count must suit it.
        if (MethodInfo* init = base->init())
            checkArgs(init, n);
        pop(n + 1);
        break;
    }
    case OP_constructprop: {
        checkPropertyName(name, n);
        Traits* t = stackAt(n + parts).traits;
        Binding b = lookupBinding(t, name);
        Traits* inst = nullptr;
        int kind = bindingKind(b);
        // The class held in the slot decides the instance type; otherwise the result is untyped.
        if ((kind == BKIND_VAR || kind == BKIND_CONST) && bindingId(b) < t->slotCount)
            if (Traits* st = t->slotType(bindingId(b)))
                inst = st->itraits();
        pop(int32_t(pops));
        push(inst, inst != nullptr);
        break;
    }

    case OP_returnvoid:
        break;
    case OP_returnvalue:
        // The returned value is converted to the declared return type before it leaves the stack.
        coerceTop(m_method->returnType());
        pop();
        break;

    case OP_convert_s:
    case OP_esc_xelem:
    case OP_esc_xattr:
        pop();
        // These always produce a non-null String.
        push(types.string, true);
        break;
    case OP_convert_i:
    case OP_coerce_i:
        coerceTop(types.intType);
        break;
    case OP_convert_u:
    case OP_coerce_u:
        coerceTop(types.uintType);
        break;
    case OP_convert_d:
    case OP_coerce_d:
        coerceTop(types.number);
        break;
    case OP_convert_b:
    case OP_coerce_b:
        coerceTop(types.boolean);
        break;
    case OP_coerce_s:
        coerceTop(types.string);
        break;
    case OP_coerce_o:
        coerceTop(types.object);
        break;
    case OP_coerce_a:
        coerceTop(nullptr);
        break;
    case OP_convert_o:
    case OP_checkfilter:
        break;
    case OP_coerce:
        coerceTop(readTypeOperand(insn.a));
        break;
    case OP_astype: {
        Traits* t = readTypeOperand(insn.a);
        // When the value is already exactly t, nothing changes. Otherwise the result may be null,
        // and machine types widen to Object.
        if (stackAt(0).traits != t) {
            Traits* result = t->isMachineType() ? types.object : t;
            pop();
            push(result, false);
        }
        break;
    }
    case OP_astypelate: {
        Traits* c = stackAt(0).traits;
        // The class on top gives the instance type; machine types widen to Object, and the result
        // may be null.
        Traits* inst = c ? c->itraits() : nullptr;
        if (inst && inst->isMachineType())
            inst = types.object;
        pop(2);
        push(inst, false);
        break;
    }
    case OP_istype:
        readTypeOperand(insn.a);
        pop();
        pushType(types.boolean);
        break;
    case OP_istypelate:
    case OP_instanceof:
    case OP_in:
    case OP_equals:
    case OP_strictequals:
    case OP_lessthan:
    case OP_lessequals:
    case OP_greaterthan:
    case OP_greaterequals:
        pop(2);
        pushType(types.boolean);
        break;
    case OP_negate:
    case OP_increment:
    case OP_decrement:
        pop();
        pushType(types.number);
        break;
    case OP_inclocal:
    case OP_declocal:
        checkLocal(insn.a);
        // The local is converted in place to Number; the stack is unchanged.
        coerceValue(local(insn.a), types.number);
        break;
    case OP_increment_i:
    case OP_decrement_i:
    case OP_negate_i:
    case OP_bitnot:
        pop();
        pushType(types.intType);
        break;
    case OP_inclocal_i:
    case OP_declocal_i:
        checkLocal(insn.a);
        // The local is converted in place to int.
        coerceValue(local(insn.a), types.intType);
        break;
    case OP_not:
        pop();
        push(types.boolean, false);
        break;
    case OP_typeof:
        pop();
        push(types.string, true);
        break;
    case OP_add: {
        FrameValue a = stackAt(1);
        FrameValue b = stackAt(0);
        pop(2);
        // Only a non-null String operand makes the result String. Two numeric operands give
        // Number, and anything else gives non-null Object. For example, int plus a non-null String
        // gives String.
        bool aString = a.notNull && a.traits && a.traits == types.string;
        bool bString = b.notNull && b.traits && b.traits == types.string;
        if (aString || bString)
            push(types.string, true);
        else if (a.traits && b.traits && a.traits->isNumeric() && b.traits->isNumeric())
            pushType(types.number);
        else
            push(types.object, true);
        break;
    }
    case OP_subtract:
    case OP_multiply:
    case OP_divide:
    case OP_modulo:
        pop(2);
        pushType(types.number);
        break;
    case OP_lshift:
    case OP_rshift:
    case OP_bitand:
    case OP_bitor:
    case OP_bitxor:
    case OP_add_i:
    case OP_subtract_i:
    case OP_multiply_i:
        pop(2);
        pushType(types.intType);
        break;
    case OP_urshift:
        pop(2);
        pushType(types.uintType);
        break;
    default:
        // Every legal opcode has a rule above.
        fail(1011, methodName(m_method), num(insn.op), num(pc));
    }
}

// ---------------------------------------------------------------------------
// Verbose trace

void Verifier::printValue(const FrameValue& v)
{
    Console& out = m_core->console();
    const CoreTypes& types = *m_types;
    out.printString(typeName(v.traits));
    Traits* t = v.traits;
    // A trailing "?" marks a value that may be null. It is left off for types that cannot hold
    // null and for the null type itself.
    if (!v.notNull && !(t && (t->isNumeric() || t == types.boolean || t == types.nullType)))
        out.print("?");
}

void Verifier::printState(const uint8_t* pc, bool dead)
{
    Console& out = m_core->console();
    out.print("                        stack:");
    for (int32_t i = 0; i < m_state->stackDepth; ++i) {
        out.print(" ");
        printValue(m_state->values[stackBase + i]);
    }
    out.print("\n                        scope: ");
    if (outerSize() > 0) {
        out.print("[");
        for (uint32_t i = 0; i < outerSize(); ++i) {
            if (i)
                out.print(" ");
            out.printString(typeName(outerType(i)));
        }
        out.print("] ");
    }
    for (int32_t i = 0; i < m_state->scopeDepth; ++i) {
        printValue(scopeAt(i));
        out.print(" ");
    }
    out.print("\n                         locals: ");
    for (int32_t i = 0; i < localCount; ++i) {
        printValue(local(uint32_t(i)));
        out.print(" ");
    }
    // Dead instructions are marked with "- " and the others are indented; the offset is relative
    // to the current code start.
    out.print("\n").print(dead ? "- " : "  ").printInt(int32_t(pc - m_codeStart)).print(":").print(
        opcodeName(*pc));
    out.print("\n");
}

} // namespace ovmplus
