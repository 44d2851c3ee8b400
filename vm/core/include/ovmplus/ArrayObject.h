// The script Array: a dynamic object whose elements from index 0 up live in
// a dense vector of atoms while they are contiguous, and otherwise in the
// object's dynamic-property table like any other property.
#pragma once
#include <cstdint>

#include "kvgc/GC.h"
#include "ovmplus/ScriptObject.h"

namespace ovmplus {

// A growable vector of atoms in one collector block: the dense elements of
// arrays and the value vectors of the sort. Stores go through the atom
// write barrier; removed atoms are released and their words cleared.
// Operations that allocate return false when memory runs out (or a count
// would leave 32 bits) and leave the vector as it was.
class AtomArray {
public:
    AtomArray() = default;
    AtomArray(const AtomArray&) = delete;
    AtomArray& operator=(const AtomArray&) = delete;
    ~AtomArray() { clear(); }

    uint32_t count() const { return m_count; }
    bool empty() const { return m_count == 0; }
    // Words of the block (0 without one).
    uint32_t capacity() const { return m_capacity; }
    const Atom* data() const { return m_atoms; }

    // Room for n atoms: a first block of max(n, 4) words, a larger one of
    // n + n/4 words.
    bool reserve(KVgc::GC* gc, uint32_t n);
    // Grows the count to n (not below it); the new entries hold the null atom.
    bool resize(KVgc::GC* gc, uint32_t n);
    // The null atom beyond the count.
    Atom get(uint32_t i) const { return i < m_count ? m_atoms[i] : Atom(0); }
    // Only below the count.
    void set(uint32_t i, Atom value);
    bool push(KVgc::GC* gc, Atom value);
    bool push(KVgc::GC* gc, const Atom* values, uint32_t n);
    // Undefined when empty.
    Atom pop();
    // Removes the first atom, moving the rest down (undefined when empty).
    Atom shift();
    bool insert(KVgc::GC* gc, uint32_t at, Atom value);
    void removeAt(uint32_t at);
    // Replaces `deleteCount` atoms from `start` by `n` values.
    bool splice(KVgc::GC* gc, uint32_t start, uint32_t deleteCount, const Atom* values, uint32_t n);
    bool unshift(KVgc::GC* gc, const Atom* values, uint32_t n);
    void reverse();
    // Releases the atoms from n on (no effect for n >= count).
    void truncate(uint32_t n);
    // Releases all atoms and frees the block.
    void clear();

private:
    // Releases the atoms in [from, to) and clears their words.
    void release(uint32_t from, uint32_t to);
    // Moves atoms [from, count) by `delta` places (the caller made room).
    void move(uint32_t from, int64_t delta);

    uint32_t m_count = 0;
    Atom* m_atoms = nullptr;
    uint32_t m_capacity = 0;
};

class ArrayObject : public ScriptObject {
public:
    // Element indexes below this are table keys as integers, larger ones as
    // the interned string of their decimal form.
    static constexpr uint32_t kIntKeyLimit = 0x10000000;
    // The largest array index (2^32 - 2).
    static constexpr uint32_t kMaxIndex = 0xFFFFFFFEu;

    // A new empty array of the vtable's type with a dense vector of that
    // capacity; null when out of memory.
    static ArrayObject* create(VTable* vtable, ScriptObject* prototype, uint32_t capacity);
    ArrayObject(VTable* vtable, ScriptObject* prototype, uint32_t capacity);
    ~ArrayObject() override;

    Atom getAtomProperty(Atom name) const override;
    void setAtomProperty(Atom name, Atom value) override;
    bool deleteAtomProperty(Atom name) override;
    bool hasAtomProperty(Atom name) const override;
    bool getAtomPropertyIsEnumerable(Atom name) const override;
    Atom getUintProperty(uint32_t index) const override;
    void setUintProperty(uint32_t index, Atom value) override;
    bool delUintProperty(uint32_t index) override;
    bool hasUintProperty(uint32_t index) const override;
    Atom nextName(int index) override;
    Atom nextValue(int index) override;
    int nextNameIndex(int index) override;
    // "[]@" and the address in hexadecimal.
    String* format(OvmCore* core) const override;

    // Entry points of compiled code: negative indexes name the property of
    // their decimal string.
    Atom getIntProperty(int32_t index) const;
    void setIntProperty(int32_t index, Atom value);

    uint32_t getLength() const { return m_length; }
    // Cuts or extends the array (no effect for a type that is not dynamic).
    void setLength(uint32_t length);
    uint32_t getDenseLength() const { return m_dense.count(); }
    // Every element lives in the dense vector.
    bool isSimpleDense() const { return m_dense.count() == m_length; }
    AtomArray& dense() { return m_dense; }
    const AtomArray& dense() const { return m_dense; }

    // ---- natives of arrays ----
    uint32_t push(const Atom* values, uint32_t count);
    Atom pop();
    uint32_t unshift(const Atom* values, uint32_t count);
    // Stores a dense run as the whole content of an empty array (the
    // natives that build their result in one go).
    void appendDense(const Atom* values, uint32_t count);
    // The length grows or shrinks together with the dense vector (callers
    // that edited a simple dense array's vector directly).
    void setDenseLength() { m_length = m_dense.count(); }

    // An array index named by an atom: a non-negative int, a string in
    // canonical index form, or an integral double, up to 2^32 - 2.
    static bool atomIndex(Atom name, uint32_t& index);

private:
    // Inline: every element operation asks first.
    bool dynamicArray() const { return traits()->isDynamic(); }
    // The table key of an element index.
    Atom keyOf(uint32_t index) const;
    bool isLengthName(Atom name) const;
    // Moves table elements that continue the dense vector into it.
    void drain();
    // The smallest element index among the table's keys, 0 when none.
    uint32_t scanLowest() const;
    void tableStore(Atom key, Atom value);
    [[noreturn]] void outOfMemory() const;

    AtomArray m_dense;
    uint32_t m_lowHTentry = 0;
    uint32_t m_length = 0;
};

} // namespace ovmplus
