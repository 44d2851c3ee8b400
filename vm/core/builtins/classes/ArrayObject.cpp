// Arrays: the dense atom vector and the element operations that keep an
// array's contiguous elements in it and the others in the property table.
#include "ovmplus/ArrayObject.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "ArraySort.h"
#include "ovmplus/AtomHashtable.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/Traits.h"
#include "ovmplus/VMString.h"
#include "ovmplus/VTable.h"

namespace ovmplus {

namespace {

bool isCounted(Atom a)
{
    int tag = atomKind(a);
    // Only object through namespace kinds are counted; a value of 7 or less has no pointer part
    // above the three tag bits, so tagged nulls are skipped.
    return tag >= kObjectType && tag <= kNamespaceType && uintptr_t(a) > 7;
}

} // namespace

// ---------------------------------------------------------------------------
// AtomArray

bool AtomArray::reserve(KVgc::GC* gc, uint32_t n)
{
    uint32_t cap = capacity();
    if (n <= cap)
        return true;
    // A first allocation is exactly n words and later growth adds a quarter: n = 100 on an
    // existing block gives 125, and a first n = 2 gives the minimum 4.
    uint64_t words = m_atoms ? uint64_t(n) + n / 4 : n;
    if (words < 4)
        words = 4;
    // Past this word limit the request fails with false instead of allocating.
    if (words > 0x3FFFFFFCu)
        return false;
    auto* fresh = static_cast<Atom*>(gc->allocArray(size_t(words), sizeof(Atom)));
    if (!fresh)
        return false;
    Atom* old = m_atoms;
    if (old) {
        // The atoms move without changing their counts.
        std::memcpy(fresh, old, m_count * sizeof(Atom));
        // The old block is cleared so it no longer holds the atoms that the fresh block now holds.
        std::memset(old, 0, m_count * sizeof(Atom));
    }
    // The new pointer is stored through the write barrier before the old block is freed.
    gc->writeBarrierFind(&m_atoms, fresh);
    // The capacity comes from the block's real size, which may exceed the words requested.
    m_capacity = uint32_t(KVgc::GC::size(fresh) / sizeof(Atom));
    if (old)
        gc->free(old);
    return true;
}

bool AtomArray::resize(KVgc::GC* gc, uint32_t n)
{
    // Never shrinks: asking for n at or below the count does nothing.
    if (n <= m_count)
        return true;
    // Words above the count are always clear.
    if (!reserve(gc, n))
        return false;
    m_count = n;
    return true;
}

void AtomArray::set(uint32_t i, Atom value)
{
    // An index at or beyond the count does nothing.
    if (i < m_count)
        atomWriteBarrier(KVgc::GC::getGC(m_atoms), m_atoms, &m_atoms[i], value);
}

bool AtomArray::push(KVgc::GC* gc, Atom value)
{
    // Growth happens only when the vector is full; a count already at the 32-bit maximum fails.
    if (m_count == m_capacity && (m_count == 0xFFFFFFFFu || !reserve(gc, m_count + 1)))
        return false;
    atomWriteBarrier(gc, m_atoms, &m_atoms[m_count], value);
    ++m_count;
    return true;
}

bool AtomArray::push(KVgc::GC* gc, const Atom* values, uint32_t n)
{
    if (n == 0)
        return true;
    // The sum is checked in 64 bits before any reservation.
    if (uint64_t(m_count) + n > 0xFFFFFFFFu || !reserve(gc, m_count + n))
        return false;
    for (uint32_t i = 0; i < n; ++i)
        atomWriteBarrier(gc, m_atoms, &m_atoms[m_count + i], values[i]);
    m_count += n;
    return true;
}

Atom AtomArray::pop()
{
    if (m_count == 0)
        return undefinedAtom;
    Atom a = m_atoms[m_count - 1];
    // The slot is cleared through release before the count drops.
    release(m_count - 1, m_count);
    --m_count;
    return a;
}

Atom AtomArray::shift()
{
    if (m_count == 0)
        return undefinedAtom;
    Atom a = m_atoms[0];
    removeAt(0);
    return a;
}

void AtomArray::move(uint32_t from, int64_t delta)
{
    uint32_t n = m_count - from;
    // A raw move with no barriers and no count changes; delta may be negative, and callers clear
    // the words left behind.
    std::memmove(&m_atoms[int64_t(from) + delta], &m_atoms[from], n * sizeof(Atom));
}

bool AtomArray::insert(KVgc::GC* gc, uint32_t at, Atom value)
{
    return splice(gc, at, 0, &value, 1);
}

void AtomArray::removeAt(uint32_t at)
{
    if (at < m_count)
        splice(nullptr, at, 1, nullptr, 0);
}

bool AtomArray::splice(KVgc::GC* gc, uint32_t start, uint32_t deleteCount, const Atom* values, uint32_t n)
{
    // Out-of-range arguments are clamped: count 5 with start 7 becomes start 5 and deleteCount 0.
    if (start > m_count)
        start = m_count;
    if (deleteCount > m_count - start)
        deleteCount = m_count - start;
    uint64_t newCount = uint64_t(m_count) - deleteCount + n;
    if (newCount > 0xFFFFFFFFu)
        return false;
    // Only growth reserves, so shrinking or same-size calls never touch gc; that is why removeAt
    // can pass nullptr.
    if (n > deleteCount && !reserve(gc, uint32_t(newCount)))
        return false;
    // Removed atoms are released before the move, so no slot keeps a second reference to an atom
    // that moved.
    release(start, start + deleteCount);
    uint32_t tail = start + deleteCount;
    int64_t delta = int64_t(n) - int64_t(deleteCount);
    if (delta != 0 && tail < m_count) {
        move(tail, delta);
        // Count 6, start 1, delete 3, one value: delta -2, atoms 4 and 5 move to 2 and 3, and
        // words 4 and 5 are cleared.
        if (delta < 0) {
            // Words vacated at the top hold moved atoms: clear them raw.
            std::memset(&m_atoms[newCount], 0, size_t(-delta) * sizeof(Atom));
        } else {
            // Count 5, start 1, delete 1, three values: delta 2, atoms 2 to 4 move to 4 to 6, and
            // words 1 to 3 are cleared so the barrier writes below see empty words.
            std::memset(&m_atoms[start], 0, size_t(n) * sizeof(Atom));
        }
    }
    m_count = uint32_t(newCount);
    if (n) {
        // The collector is taken from the block because the gc argument may be null.
        KVgc::GC* g = KVgc::GC::getGC(m_atoms);
        for (uint32_t i = 0; i < n; ++i)
            atomWriteBarrier(g, m_atoms, &m_atoms[start + i], values[i]);
    }
    return true;
}

bool AtomArray::unshift(KVgc::GC* gc, const Atom* values, uint32_t n)
{
    return splice(gc, 0, 0, values, n);
}

void AtomArray::reverse()
{
    if (m_count < 2)
        return;
    for (uint32_t i = 0, j = m_count - 1; i < j; ++i, --j) {
        Atom t = m_atoms[i];
        m_atoms[i] = m_atoms[j];
        m_atoms[j] = t;
    }
    // Every atom stays in the same block: a block already scanned by an
    // incremental mark saw them all, so no barrier is needed.
}

void AtomArray::truncate(uint32_t n)
{
    // Never grows the vector.
    if (n >= m_count)
        return;
    release(n, m_count);
    m_count = n;
}

void AtomArray::release(uint32_t from, uint32_t to)
{
    if (from >= to)
        return;
    KVgc::GC* gc = KVgc::GC::getGC(m_atoms);
    bool collecting = gc->isCollecting();
    for (uint32_t i = from; i < to; ++i) {
        Atom a = m_atoms[i];
        // The slot is cleared raw before its referent is released.
        m_atoms[i] = 0;
        // Inside a collection only the referents that live are released:
        // the others die with this vector.
        if (isCounted(a) && (!collecting || KVgc::GC::isMarked(atomPtr(a))))
            KVgc::RCObject::decrementRef(reinterpret_cast<void*>(a));
    }
}

void AtomArray::clear()
{
    // A vector with no block has nothing to release or free.
    if (!m_atoms)
        return;
    release(0, m_count);
    m_count = 0;
    Atom* block = m_atoms;
    KVgc::GC* gc = KVgc::GC::getGC(block);
    // The pointer and capacity are reset before the block is freed.
    m_atoms = nullptr;
    m_capacity = 0;
    gc->free(block);
}

// ---------------------------------------------------------------------------
// ArrayObject

ArrayObject* ArrayObject::create(VTable* vtable, ScriptObject* prototype, uint32_t capacity)
{
    Traits* t = vtable->traits();
    uint32_t size = t->totalSize();
    if (size < sizeof(ArrayObject))
        size = sizeof(ArrayObject);
    auto* a = new (t->core()->gc(), size - sizeof(ArrayObject)) ArrayObject(vtable, prototype, capacity);
    // The vector is reserved only after construction; a failed reservation returns null, and
    // callers turn that into error 1000.
    if (a && capacity && !a->m_dense.reserve(t->core()->gc(), capacity))
        return nullptr;
    return a;
}

ArrayObject::ArrayObject(VTable* vtable, ScriptObject* prototype, uint32_t capacity)
    : ScriptObject(vtable, prototype, 0)
{
    (void)capacity;
}

ArrayObject::~ArrayObject()
{
    m_dense.clear();
    m_lowHTentry = 0;
    m_length = 0;
}

void ArrayObject::outOfMemory() const
{
    core()->throwErrorV(nullptr, 1000);
}

// Examples: integer -1 is no index, double 3.0 gives 3, 3.5 is no index, and anything above
// kMaxIndex is rejected.
bool ArrayObject::atomIndex(Atom name, uint32_t& index)
{
    switch (atomKind(name)) {
    case kIntegerType: {
        int32_t v = atomInt(name);
        if (v < 0)
            return false;
        index = uint32_t(v);
        return true;
    }
    case kStringType: {
        if (isNull(name))
            return false;
        String* s = atomString(name);
        if (s->isInterned()) {
            int32_t i = s->arrayIndex();
            if (i >= 0) {
                index = uint32_t(i);
                return true;
            }
            // Interning caches every index below 2^28; larger ones have at
            // least nine digits. Shorter names ("length", method names) are
            // no index.
            if (s->length() < 9)
                return false;
        }
        uint32_t v;
        if (!OvmCore::parseArrayIndex(s, v) || v > kMaxIndex)
            return false;
        index = v;
        return true;
    }
    case kDoubleType: {
        double d = atomDouble(name);
        if (!(d >= 0 && d <= double(kMaxIndex)) || d != std::floor(d))
            return false;
        index = uint32_t(d);
        return true;
    }
    default:
        return false;
    }
}

Atom ArrayObject::keyOf(uint32_t index) const
{
    // Small indices become integer atoms (the value shifted past three tag bits); larger ones
    // become the interned string of the number, and atomIndex maps both forms back.
    if (index < kIntKeyLimit)
        return Atom(index << 3) | kIntegerType;
    return makeAtom(core()->internDouble(double(index)), kStringType);
}

bool ArrayObject::isLengthName(Atom name) const
{
    if (!isStringAtom(name))
        return false;
    String* s = atomString(name);
    String* length = core()->klength;
    // Interned strings match by pointer; an uninterned one is compared by content.
    return s == length || (!s->isInterned() && String::equals(s, length));
}

void ArrayObject::tableStore(Atom key, Atom value)
{
    if (!tableAdd(key, value))
        outOfMemory();
}

// ---- by atom name ----

Atom ArrayObject::getAtomProperty(Atom name) const
{
    // When dynamicArray() is false, every name goes straight to the ScriptObject lookup.
    if (dynamicArray()) {
        uint32_t i;
        if (atomIndex(name, i))
            return getUintProperty(i);
        if (isLengthName(name))
            return core()->uintToAtom(m_length);
    }
    return ScriptObject::getAtomProperty(name);
}

void ArrayObject::setAtomProperty(Atom name, Atom value)
{
    if (dynamicArray()) {
        uint32_t i;
        if (atomIndex(name, i))
            return setUintProperty(i, value);
        if (isLengthName(name))
            return setLength(core()->toUInt32(value));
    }
    ScriptObject::setAtomProperty(name, value);
}

bool ArrayObject::deleteAtomProperty(Atom name)
{
    // With an empty vector the ScriptObject delete handles the table, and drain later notices keys
    // gone from it.
    if (dynamicArray() && !m_dense.empty()) {
        uint32_t i;
        if (atomIndex(name, i))
            return delUintProperty(i);
    }
    return ScriptObject::deleteAtomProperty(name);
}

bool ArrayObject::hasAtomProperty(Atom name) const
{
    if (dynamicArray()) {
        uint32_t i;
        if (atomIndex(name, i) && i < m_dense.count())
            return true;
    }
    return ScriptObject::hasAtomProperty(name);
}

bool ArrayObject::getAtomPropertyIsEnumerable(Atom name) const
{
    if (dynamicArray()) {
        uint32_t i;
        if (atomIndex(name, i) && i < m_dense.count())
            return true;
    }
    return ScriptObject::getAtomPropertyIsEnumerable(name);
}

// ---- by index ----

Atom ArrayObject::getUintProperty(uint32_t index) const
{
    if (!dynamicArray())
        return ScriptObject::getUintProperty(index);
    // Indices inside the vector are read directly; the rest are looked up in the table under
    // keyOf(index).
    if (index < m_dense.count())
        return m_dense.get(index);
    return ScriptObject::getAtomProperty(keyOf(index));
}

void ArrayObject::setUintProperty(uint32_t index, Atom value)
{
    if (!dynamicArray())
        return ScriptObject::setUintProperty(index, value);
    if (index > kMaxIndex) {
        // 2^32 - 1 is no array index: a plain property that leaves the
        // length alone.
        return ScriptObject::setAtomProperty(keyOf(index), value);
    }
    uint32_t n = m_dense.count();
    if (index < n) {
        m_dense.set(index, value);
        return;
    }
    KVgc::GC* gc = core()->gc();
    if (index == n) {
        // 0 means no element is recorded in the table; index 0 can never be there, since writing
        // it to an empty vector takes this append path.
        if (m_lowHTentry != 0 && m_lowHTentry <= index) {
            // The table may hold this element: the dense copy replaces it.
            getTable()->remove(keyOf(index));
            m_lowHTentry = scanLowest();
        }
        if (!m_dense.push(gc, value))
            outOfMemory();
        // The first element of an empty array sets length 1 and has nothing to drain.
        if (n == 0 && m_length == 0) {
            m_length = 1;
            return;
        }
        if (m_length < m_dense.count())
            m_length = m_dense.count();
        // After the append, elements waiting in the table right above the vector move into it.
        if (m_lowHTentry != 0)
            drain();
        return;
    }
    // Dense count 3, length 3, writing index 10: the length becomes 11, m_lowHTentry 10, and the
    // value goes into the table.
    if (index >= m_length)
        m_length = index + 1;
    if (m_lowHTentry == 0 || m_lowHTentry > index)
        m_lowHTentry = index;
    tableStore(keyOf(index), value);
}

bool ArrayObject::delUintProperty(uint32_t index)
{
    if (!dynamicArray())
        return ScriptObject::delUintProperty(index);
    uint32_t n = m_dense.count();
    if (index < n) {
        // Popping the last dense element leaves m_length unchanged.
        if (index + 1 == n) {
            m_dense.pop();
            return true;
        }
        // The elements after the hole go to the table: the array turns
        // sparse from here on.
        for (uint32_t i = index + 1; i < n; ++i)
            tableStore(keyOf(i), m_dense.get(i));
        m_dense.truncate(index);
        if (m_lowHTentry == 0 || m_lowHTentry > index + 1)
            m_lowHTentry = index + 1;
        return true;
    }
    // m_lowHTentry is left as it is; drain and scanLowest look up the real lowest key when needed.
    return ScriptObject::deleteAtomProperty(keyOf(index));
}

bool ArrayObject::hasUintProperty(uint32_t index) const
{
    if (!dynamicArray())
        return ScriptObject::hasUintProperty(index);
    if (index < m_dense.count())
        return true;
    return ScriptObject::hasAtomProperty(keyOf(index));
}

Atom ArrayObject::getIntProperty(int32_t index) const
{
    if (index >= 0)
        return getUintProperty(uint32_t(index));
    // A negative index is no element: it becomes an interned string name.
    return getAtomProperty(makeAtom(core()->internInt(index), kStringType));
}

void ArrayObject::setIntProperty(int32_t index, Atom value)
{
    if (index >= 0)
        return setUintProperty(uint32_t(index), value);
    setAtomProperty(makeAtom(core()->internInt(index), kStringType), value);
}

// ---- draining the table into the dense vector ----

uint32_t ArrayObject::scanLowest() const
{
    AtomHashtable* table = getTable();
    uint32_t lowest = 0;
    bool found = false;
    for (uint32_t i = table->nextIndex(0); i; i = table->nextIndex(i)) {
        // The key's low bit is masked off before it is read as an index.
        Atom k = table->keyAt(i) & ~Atom(1);
        uint32_t index;
        if (!atomIndex(k, index))
            continue;
        if (!found || index < lowest) {
            lowest = index;
            found = true;
        }
    }
    return found ? lowest : 0;
}

void ArrayObject::drain()
{
    AtomHashtable* table = getTable();
    KVgc::GC* gc = core()->gc();
    bool moved = false;
    // Dense 3 with table keys 3, 4 and 7 and length 8: 3 and 4 move in, 5 is absent so scanLowest
    // finds 7, and the loop stops since 7 is not 5.
    while (m_lowHTentry != 0 && m_lowHTentry == m_dense.count()) {
        Atom key = keyOf(m_lowHTentry);
        if (!table->contains(key)) {
            // The element was deleted since: look for the real lowest.
            m_lowHTentry = scanLowest();
            continue;
        }
        Atom value = table->get(key);
        if (!m_dense.push(gc, value))
            outOfMemory();
        table->remove(key);
        moved = true;
        uint32_t next = m_lowHTentry + 1;
        // Reaching the length or the last index ends the drain.
        if (next == m_length || next > kMaxIndex)
            m_lowHTentry = 0;
        else if (table->contains(keyOf(next)))
            m_lowHTentry = next;
        else
            m_lowHTentry = scanLowest();
    }
    if (moved && m_dense.count() == m_length) {
        // Nothing of the elements is left in the table: when the table holds
        // nothing else either, it starts again small.
        bool empty = table->nextIndex(0) == 0;
        if (empty) {
            table->destroy();
            // The table restarts with 8 entries; failure is reported as out of memory.
            if (!table->initialize(gc, 8))
                outOfMemory();
            table->setDontEnumSupport();
        }
    }
}

// ---- length ----

void ArrayObject::setLength(uint32_t length)
{
    if (!dynamicArray())
        return;
    // Growing only records the new length; shrinking also removes the elements at or above it.
    if (length < m_length) {
        uint32_t n = m_dense.count();
        if (length < n) {
            m_dense.truncate(length);
            n = length;
        }
        uint32_t from = length > n ? length : n;
        AtomHashtable* table = getTable();
        // The cheaper walk is taken: length 1,000,000 cut to 0 with 3 table pairs walks the table
        // instead of a million indices.
        if (uint64_t(m_length) - from > table->numPairs()) {
            // A long sparse range: visit the table's element keys rather
            // than every index in it.
            for (uint32_t i = table->nextIndex(0); i; i = table->nextIndex(i)) {
                Atom k = table->keyAt(i) & ~Atom(1);
                uint32_t index;
                if (atomIndex(k, index) && index >= from && index < m_length)
                    table->removeAt(i);
            }
        } else {
            for (uint32_t i = from; i < m_length; ++i)
                ScriptObject::deleteAtomProperty(keyOf(i));
        }
        // A recorded lowest table element that is now past the end is forgotten.
        if (m_lowHTentry >= length)
            m_lowHTentry = 0;
    }
    m_length = length;
}

// ---- enumeration ----

int ArrayObject::nextNameIndex(int index)
{
    if (!dynamicArray())
        return ScriptObject::nextNameIndex(index);
    // Enumeration index i + 1 stands for dense element i; table indices follow, shifted up by the
    // vector's count.
    if (index < 0)
        return 0;
    uint32_t n = m_dense.count();
    if (uint32_t(index) < n)
        return index + 1;
    int next = ScriptObject::nextNameIndex(int(uint32_t(index) - n));
    // With 3 dense elements, index 3 asks the table for index 0 and adds 3 to its answer; 0 from
    // the table ends it.
    return next ? next + int(n) : 0;
}

Atom ArrayObject::nextName(int index)
{
    uint32_t n = m_dense.count();
    if (!dynamicArray() || index < 1)
        return ScriptObject::nextName(index);
    // Dense names are returned as numbers, not strings.
    if (uint32_t(index) <= n)
        return core()->uintToAtom(uint32_t(index) - 1);
    return ScriptObject::nextName(int(uint32_t(index) - n));
}

Atom ArrayObject::nextValue(int index)
{
    uint32_t n = m_dense.count();
    if (!dynamicArray() || index < 1)
        return ScriptObject::nextValue(index);
    if (uint32_t(index) <= n)
        return m_dense.get(uint32_t(index) - 1);
    return ScriptObject::nextValue(int(uint32_t(index) - n));
}

String* ArrayObject::format(OvmCore* c) const
{
    char buf[24];
    // The identity part is the object's address in hex.
    std::snprintf(buf, sizeof buf, "[]@%x", unsigned(reinterpret_cast<uintptr_t>(this)));
    return c->newString(buf);
}

// ---- natives of arrays ----

uint32_t ArrayObject::push(const Atom* values, uint32_t count)
{
    // The length never passes 2^32 - 1; nothing is written when it would.
    uint64_t total = uint64_t(m_length) + count;
    if (total > kMaxIndex + uint64_t(1))
        throwBuiltinError(core(), toplevel(), ArrayOps::kRangeErrorClass, 1005, core()->doubleToString(double(total)));
    // With no table elements the values go straight into the vector; otherwise each write at
    // m_length takes the table path and raises m_length by one.
    if (m_dense.count() == m_length) {
        if (!m_dense.push(core()->gc(), values, count))
            outOfMemory();
        m_length += count;
    } else {
        for (uint32_t i = 0; i < count; ++i)
            setUintProperty(m_length, values[i]);
    }
    return m_length;
}

Atom ArrayObject::pop()
{
    // With everything dense, the length drops together with the vector; otherwise the last element
    // is read and setLength removes it.
    if (m_dense.count() == m_length) {
        if (m_length == 0)
            return undefinedAtom;
        --m_length;
        return m_dense.pop();
    }
    if (m_length == 0)
        return undefinedAtom;
    Atom a = getUintProperty(m_length - 1);
    setLength(m_length - 1);
    return a;
}

uint32_t ArrayObject::unshift(const Atom* values, uint32_t count)
{
    if (count == 0)
        return m_length;
    if (m_dense.count() == m_length) {
        // Passing the length limit on this dense path is reported through outOfMemory.
        if (uint64_t(m_length) + count > kMaxIndex + uint64_t(1) || !m_dense.unshift(core()->gc(), values, count))
            outOfMemory();
        m_length += count;
        return m_length;
    }
    uint64_t total = uint64_t(m_length) + count;
    if (total > kMaxIndex + uint64_t(1))
        throwBuiltinError(core(), toplevel(), ArrayOps::kRangeErrorClass, 1005, core()->doubleToString(double(total)));
    // Length 3, count 2: elements move 2 to 4, 1 to 3 and 0 to 2 from the top down, then indices 0
    // and 1 take the new values.
    for (uint32_t k = m_length; k > 0; --k)
        setUintProperty(k - 1 + count, getUintProperty(k - 1));
    for (uint32_t i = 0; i < count; ++i)
        setUintProperty(i, values[i]);
    setLength(uint32_t(total));
    return m_length;
}

void ArrayObject::appendDense(const Atom* values, uint32_t count)
{
    // The length is raised only when the vector has grown past it; newarray relies on this on a
    // fresh array.
    if (!m_dense.push(core()->gc(), values, count))
        outOfMemory();
    if (m_length < m_dense.count())
        m_length = m_dense.count();
}

} // namespace ovmplus
