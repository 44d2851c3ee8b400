/*
 * An open-addressed map from atom keys to atom values, stored as key/value word pairs in one
 * collector array whose size is a power of two. Counted references are added and dropped through
 * atomWriteBarrier on each store, while rebuild moves them without counting. Removal leaves
 * tombstones that grow clears by rebuilding. Keys may carry a don't-enumerate mark in bit 0, and
 * weak entries hold a collector weak reference tagged as a double in place of the key or value.
 */
#include "ovmplus/AtomHashtable.h"

#include <cassert>
#include <cstring>
#include <typeinfo>

#include "kvgc/RCObject.h"
#include "ovmplus/Namespace.h"
#include "ovmplus/VMString.h"

namespace ovmplus {

namespace {

// True for object, string and namespace kinds whose word is more than a bare tag, so a null
// pointer with a tag is never counted.
bool isCounted(Atom a)
{
    int tag = atomKind(a);
    return tag >= kObjectType && tag <= kNamespaceType && uintptr_t(a) > 7;
}

// Smallest power of two that is at least n, starting from 2 and capped at 2^30; for example, 5
// gives 8 and 0 gives 2.
uint32_t powerOfTwoAtLeast(uint32_t n)
{
    uint32_t p = 2;
    while (p < n && p < 0x40000000u)
        p <<= 1;
    return p;
}

} // namespace

// Counts the new referent before releasing the old one, so storing the word already in place
// cannot drop its count to zero in between.
void atomWriteBarrier(KVgc::GC* gc, const void* container, Atom* address, Atom value)
{
    Atom old = *address;
    if (isCounted(value))
        KVgc::RCObject::incrementRef(reinterpret_cast<void*>(value));
    gc->writeBarrier(container, address, reinterpret_cast<void*>(value));
    if (isCounted(old))
        KVgc::RCObject::decrementRef(reinterpret_cast<void*>(old));
}

AtomHashtable::~AtomHashtable()
{
    destroy();
}

// Pairs are a power of two and each pair takes two words, so n = 5 gives 8 pairs and 16 words.
bool AtomHashtable::initialize(KVgc::GC* gc, uint32_t n)
{
    uint32_t words = 2 * powerOfTwoAtLeast(n);
    auto* storage = static_cast<Atom*>(gc->allocArray(words, sizeof(Atom)));
    m_count = 0;
    m_flags = 0;
    if (!storage) {
        m_atoms = nullptr;
        m_sizeCode = 0;
        return false;
    }
    gc->writeBarrierFind(&m_atoms, storage);
    // Finds the smallest code with 1 << (code - 1) at least words: 16 words give code 5.
    uint16_t code = 1;
    while ((1u << (code - 1)) < words)
        ++code;
    m_sizeCode = code;
    return true;
}

// Releases every counted word, frees the storage and leaves the table empty with no flags, so a
// later initialize starts fresh.
void AtomHashtable::destroy()
{
    if (m_atoms) {
        KVgc::GC* gc = KVgc::GC::getGC(m_atoms);
        // Keys with the don't-enumerate mark carry bit 0: the counted
        // release must see the key's own tag. Inside a collection only the
        // referents that live are released: the others die with this table.
        bool collecting = gc->isCollecting();
        uint32_t words = capacity();
        for (uint32_t i = 0; i < words; ++i) {
            Atom a = m_atoms[i];
            if ((i & 1) == 0 && (m_flags & kDontEnumSupport))
                a &= ~Atom(1);
            if (isCounted(a) && (!collecting || KVgc::GC::isMarked(atomPtr(a))))
                KVgc::RCObject::decrementRef(reinterpret_cast<void*>(a));
            m_atoms[i] = 0;
        }
        gc->free(m_atoms);
    }
    m_atoms = nullptr;
    m_count = 0;
    m_sizeCode = 0;
    m_flags = 0;
}

// Returns the matching pair or the first empty pair on the probe path. A deleted pair is never
// returned, so put only reuses a pair once rebuild has cleared the tombstones.
uint32_t AtomHashtable::find(Atom key) const
{
    uint32_t pairs = numPairs();
    assert(pairs);
    uint32_t mask = pairs - 1;
    Atom km = keyMask();
    key &= km;
    // Probes start at the key's bits above the tag, and the step grows by one each time: 8, 9, 10
    // and so on.
    uint32_t i = (uint32_t(key) >> 3) & mask;
    uint32_t step = 8;
    for (uint32_t n = 0; n < pairs; ++n) {
        Atom k = m_atoms[2 * i];
        if (k == kEmpty || (k & km) == key)
            return i;
        i = (i + step++) & mask;
    }
    // The growing step does not visit every pair of every table size: finish
    // with a plain scan so that a crowded table still answers.
    for (i = 0; i < pairs; ++i) {
        Atom k = m_atoms[2 * i];
        if (k == kEmpty || (k & km) == key)
            return i;
    }
    return i - 1;  // unreachable at 80% fill: the table always has empty pairs
}

Atom AtomHashtable::get(Atom key) const
{
    if (!m_atoms)
        return undefinedAtom;
    uint32_t i = find(key);
    Atom k = m_atoms[2 * i];
    // find may stop on an empty pair, so the key is compared again to tell a miss from a hit.
    return (k != kEmpty && (k & keyMask()) == (key & keyMask())) ? m_atoms[2 * i + 1] : undefinedAtom;
}

bool AtomHashtable::contains(Atom key) const
{
    if (!m_atoms)
        return false;
    Atom k = m_atoms[2 * find(key)];
    return k != kEmpty && (k & keyMask()) == (key & keyMask());
}

void AtomHashtable::store(uint32_t word, Atom value)
{
    atomWriteBarrier(KVgc::GC::getGC(m_atoms), m_atoms, &m_atoms[word], value);
}

// Needs storage and a key that is neither marker, and it does not check the load. add is the entry
// point that grows the table.
void AtomHashtable::put(Atom key, Atom value)
{
    assert(key != kEmpty && key != kDeleted);
    uint32_t i = find(key);
    // Only a new key raises the count. An existing key keeps its pair, and with it its
    // don't-enumerate mark, and only its value is replaced.
    if (m_atoms[2 * i] == kEmpty) {
        ++m_count;
        store(2 * i, key);
    }
    store(2 * i + 1, value);
}

bool AtomHashtable::add(Atom key, Atom value)
{
    if (!m_atoms)
        return false;
    // Grows when (count + 1) * 5 >= 4 * pairs: with 8 pairs the table grows on the seventh insert,
    // so about a fifth of the pairs stay empty for find to stop on.
    if (m_count * 5 + 5 >= capacity() * 2 && !grow())
        return false;
    put(key, value);
    return true;
}

bool AtomHashtable::grow()
{
    if (m_flags & (kHasWeakKeys | kHasWeakValues))
        purgeDeadWeakEntries();
    // Tombstones still count in m_count, so when there are any the table is rebuilt at the same
    // size to reclaim them instead of doubling.
    uint32_t words = capacity();
    if (!(m_flags & kHasDeletedItems))
        words *= 2;
    return rebuild(words);
}

bool AtomHashtable::rebuild(uint32_t newCapacity)
{
    KVgc::GC* gc = KVgc::GC::getGC(m_atoms);
    auto* fresh = static_cast<Atom*>(gc->allocArray(newCapacity, sizeof(Atom)));
    if (!fresh)
        return false;
    Atom* old = m_atoms;
    uint32_t oldWords = capacity();
    // The references move from the old storage to the new one: copy the
    // words as they are, without counting, and free the old storage raw.
    gc->writeBarrierFind(&m_atoms, fresh);
    // The new storage and size code must be in place before find is called below, because find
    // probes m_atoms by its current size.
    uint16_t code = 1;
    while ((1u << (code - 1)) < newCapacity)
        ++code;
    m_sizeCode = code;
    // Counts only live pairs, so tombstones drop out of the count here.
    m_count = 0;
    for (uint32_t w = 0; w < oldWords; w += 2) {
        Atom k = old[w];
        if (k == kEmpty || k == kDeleted)
            continue;
        uint32_t i = find(k);
        gc->writeBarrier(fresh, &fresh[2 * i], reinterpret_cast<void*>(k));
        gc->writeBarrier(fresh, &fresh[2 * i + 1], reinterpret_cast<void*>(old[w + 1]));
        ++m_count;
    }
    // The old words are zeroed before the raw free because their references now belong to the new
    // storage.
    std::memset(old, 0, oldWords * sizeof(Atom));
    gc->free(old);
    m_flags &= uint8_t(~kHasDeletedItems);
    return true;
}

Atom AtomHashtable::remove(Atom key)
{
    if (!m_atoms)
        return undefinedAtom;
    uint32_t i = find(key);
    if (m_atoms[2 * i] == kEmpty)
        return undefinedAtom;
    // Pair indexes handed out and taken back are one-based, with 0 reserved for "none".
    return removeAt(i + 1);
}

Atom AtomHashtable::removeAt(uint32_t index)
{
    uint32_t i = index - 1;
    Atom k = m_atoms[2 * i];
    if (k == kEmpty || k == kDeleted)
        return undefinedAtom;
    Atom old = m_atoms[2 * i + 1];
    // Hold the value for the caller across the counted release.
    KVgc::keepAlive(reinterpret_cast<void*>(old));
    // Clears the mark so that the counted release in store sees the key's own tag.
    if (m_flags & kDontEnumSupport)
        m_atoms[2 * i] = k & ~Atom(1);
    store(2 * i, kDeleted);
    store(2 * i + 1, kDeleted);
    // m_count is not lowered, so the tombstone keeps counting toward the growth test until a
    // rebuild.
    m_flags |= kHasDeletedItems;
    return old;
}

void AtomHashtable::setDontEnum(Atom key, bool enumerable)
{
    if (!(m_flags & kDontEnumSupport) || !m_atoms)
        return;
    uint32_t i = find(key);
    Atom k = m_atoms[2 * i];
    if (k == kEmpty)
        return;
    // Same referent, only the mark bit changes: no barrier needed.
    m_atoms[2 * i] = enumerable ? (k & ~Atom(1)) : (k | 1);
}

bool AtomHashtable::isEnumerable(Atom key) const
{
    if (!m_atoms)
        return false;
    Atom k = m_atoms[2 * find(key)];
    if (k == kEmpty)
        return false;
    return !(m_flags & kDontEnumSupport) || (k & 1) == 0;
}

// Iteration cursor: start with 0, then pass back each result. The result is one plus the next
// live, enumerable pair, or 0 at the end; for example, if pair 0 is empty and pair 1 is live, 0
// gives 2.
uint32_t AtomHashtable::nextIndex(uint32_t index) const
{
    uint32_t pairs = numPairs();
    bool dontEnum = (m_flags & kDontEnumSupport) != 0;
    for (uint32_t i = index; i < pairs; ++i) {
        Atom k = m_atoms[2 * i];
        if (k == kEmpty || k == kDeleted)
            continue;
        if (dontEnum && (k & 1))
            continue;
        return i + 1;
    }
    return 0;
}

// ---- weak forms ----

namespace {

bool isWeakable(Atom a)
{
    return isObjectAtom(a) || isStringAtom(a) || isNamespaceAtom(a);
}

Atom weakRefAtom(Atom a)
{
    void* target = atomPtr(a);
    KVgc::GCWeakRef* ref = KVgc::GC::getGC(target)->getWeakRef(target);
    // The weak reference is tagged as a double, which is how the weak paths tell it from a direct
    // atom; 0 means no reference could be made.
    return ref ? makeAtom(ref, kDoubleType) : 0;
}

} // namespace

bool AtomHashtable::addWeakKey(Atom key, Atom value)
{
    // Only object, string and namespace keys become weak. Other keys are stored directly.
    if (isWeakable(key)) {
        key = weakRefAtom(key);
        if (!key)
            return false;
        m_flags |= kHasWeakKeys;
    }
    return add(key, value);
}

bool AtomHashtable::addWeakValue(Atom key, Atom value)
{
    if (isWeakable(value)) {
        value = weakRefAtom(value);
        if (!value)
            return false;
        m_flags |= kHasWeakValues;
    }
    return add(key, value);
}

Atom AtomHashtable::weakTargetAtom(void* target)
{
    // The weak reference keeps no tag: the target's class tells it.
    auto* object = static_cast<KVgc::GCFinalizedObject*>(target);
    // typeid matches only the exact class, so anything other than String or Namespace comes back
    // tagged as an object.
    if (typeid(*object) == typeid(String))
        return makeAtom(target, kStringType);
    if (typeid(*object) == typeid(Namespace))
        return makeAtom(target, kNamespaceType);
    return makeAtom(target, kObjectType);
}

Atom AtomHashtable::getWeak(Atom key)
{
    if (!m_atoms)
        return undefinedAtom;
    uint32_t i = find(key);
    if (m_atoms[2 * i] == kEmpty)
        return undefinedAtom;
    Atom v = m_atoms[2 * i + 1];
    if (!(m_flags & kHasWeakValues) || atomKind(v) != kDoubleType)
        return v;
    void* target = static_cast<KVgc::GCWeakRef*>(atomPtr(v))->get();
    // The target is gone: the pair becomes a tombstone and the lookup reads as absent.
    if (!target) {
        removeAt(i + 1);
        return undefinedAtom;
    }
    return weakTargetAtom(target);
}

// Any double-tagged word counts as a weak reference here.
bool AtomHashtable::isDeadWeak(Atom a) const
{
    return atomKind(a) == kDoubleType && !static_cast<KVgc::GCWeakRef*>(atomPtr(a))->get();
}

void AtomHashtable::purgeDeadWeakEntries()
{
    uint32_t pairs = numPairs();
    for (uint32_t i = 0; i < pairs; ++i) {
        Atom k = m_atoms[2 * i];
        if (k == kEmpty || k == kDeleted)
            continue;
        // Removes a pair when either its weak key or its weak value has lost its target, according
        // to which weak forms the flags say are present.
        bool dead = ((m_flags & kHasWeakKeys) && isDeadWeak(k)) ||
                    ((m_flags & kHasWeakValues) && isDeadWeak(m_atoms[2 * i + 1]));
        if (dead)
            removeAt(i + 1);
    }
}

} // namespace ovmplus
