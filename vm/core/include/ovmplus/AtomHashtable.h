// Open-addressing table from atom keys to atom values: the dynamic properties
// of script objects and the VM's other atom-keyed maps.
//
// Keys are compared as whole words, so string keys must be interned. In
// don't-enumerate mode bit 0 of a stored key marks it as not enumerable and
// is ignored when keys are compared; keys are then interned strings or
// integers only. A removed pair keeps the undefined atom (4) as key and value
// until the next rebuild, so probing runs past it.
#pragma once
#include <cstdint>

#include "kvgc/GC.h"
#include "ovmplus/Atom.h"

namespace ovmplus {

class String;

// Stores an atom into collector memory: the marking barrier, then the counted
// release of the old value and retain of the new one (object, string and
// namespace atoms are counted).
void atomWriteBarrier(KVgc::GC* gc, const void* container, Atom* address, Atom value);

class AtomHashtable {
public:
    enum Flags : uint8_t {
        kDontEnumSupport = 0x01,  // bit 0 of a key is the don't-enumerate mark
        kHasDeletedItems = 0x02,  // at least one pair holds the deleted marker
        kHasWeakKeys = 0x04,      // tag-7 keys are weak references
        kHasWeakValues = 0x08,    // tag-7 values are weak references
    };
    static constexpr Atom kEmpty = 0;
    static constexpr Atom kDeleted = undefinedAtom;

    AtomHashtable() = default;
    virtual ~AtomHashtable();
    AtomHashtable(const AtomHashtable&) = delete;
    AtomHashtable& operator=(const AtomHashtable&) = delete;

    // Storage for n entries: 2 x (smallest power of two >= max(n, 2)) words.
    // False when the collector could not allocate.
    bool initialize(KVgc::GC* gc, uint32_t n);
    // Frees the storage (releasing the counted keys and values) and zeroes
    // the table.
    void destroy();

    // Pair index holding the key, or of the empty pair where probing stopped.
    uint32_t find(Atom key) const;
    Atom get(Atom key) const;
    Atom get(String* key) const { return get(makeAtom(key, kStringType)); }
    bool contains(Atom key) const;
    // Inserts or replaces without growth.
    void put(Atom key, Atom value);
    // Grows or rebuilds first when too full, then puts. False when the
    // table has no storage or could not grow.
    bool add(Atom key, Atom value);
    // The old value, or undefined when absent.
    Atom remove(Atom key);
    Atom removeAt(uint32_t index);
    void setDontEnum(Atom key, bool enumerable);
    bool isEnumerable(Atom key) const;

    // Enumeration by 1-based pair index.
    uint32_t nextIndex(uint32_t index) const;
    Atom keyAt(uint32_t index) const { return m_atoms[2 * (index - 1)]; }
    Atom valueAt(uint32_t index) const { return m_atoms[2 * (index - 1) + 1]; }

    // Weak forms for dictionary objects: object, string and namespace keys
    // (values) are held through the collector's weak reference, tagged 7.
    bool addWeakKey(Atom key, Atom value);
    bool addWeakValue(Atom key, Atom value);
    // A weak value gives its live target's atom (object, string or
    // namespace); one whose target died is removed and gives undefined.
    Atom getWeak(Atom key);

    void setDontEnumSupport() { m_flags |= kDontEnumSupport; }
    bool dontEnumSupport() const { return (m_flags & kDontEnumSupport) != 0; }
    bool hasDeletedItems() const { return (m_flags & kHasDeletedItems) != 0; }
    uint8_t flags() const { return m_flags; }
    // Keys inserted since the last rebuild (live pairs and deleted markers).
    uint32_t count() const { return m_count; }
    // Storage length in words (two per pair).
    uint32_t capacity() const { return m_sizeCode ? 1u << (m_sizeCode - 1) : 0; }
    uint32_t numPairs() const { return capacity() / 2; }
    uint16_t sizeCode() const { return m_sizeCode; }
    Atom* atoms() const { return m_atoms; }

private:
    Atom keyMask() const { return (m_flags & kDontEnumSupport) ? ~Atom(1) : ~Atom(0); }
    void store(uint32_t word, Atom value);
    bool grow();
    bool rebuild(uint32_t newCapacity);
    void purgeDeadWeakEntries();
    bool isDeadWeak(Atom a) const;
    static Atom weakTargetAtom(void* target);

    uint32_t m_count = 0;
    uint16_t m_sizeCode = 0;
    uint8_t m_flags = 0;
    uint8_t m_pad = 0;
    Atom* m_atoms = nullptr;
};

static_assert(sizeof(void*) != 4 || sizeof(AtomHashtable) == 16, "four words inline in a script object");

} // namespace ovmplus
