// Name-to-binding tables and the binding word.
//
// A binding word's low three bits tell its kind; the rest is a dispatch id
// or slot number (shifted left by three) or a pointer.
#pragma once
#include <cstdint>

#include "kvgc/GC.h"

namespace ovmplus {

class String;
class Namespace;
class NamespaceSet;
class Multiname;

typedef uintptr_t Binding;

enum BindingKind {
    BKIND_NONE = 0,
    BKIND_METHOD = 1,
    BKIND_VAR = 2,
    BKIND_CONST = 3,
    BKIND_ACCESSOR = 4,
    BKIND_ITRAMP = 5,
};
constexpr Binding BIND_NONE = 0;
constexpr Binding BIND_AMBIGUOUS = Binding(-1);

inline int bindingKind(Binding b) { return int(b & 7); }
inline uint32_t bindingId(Binding b) { return uint32_t(b >> 3); }
inline Binding makeBinding(uint32_t id, BindingKind kind) { return (Binding(id) << 3) | kind; }

// The two halves of an accessor: getter and setter method bindings (0 when
// absent). Collector memory, eight-byte aligned, so a pointer carries tag 4.
struct AccessorPair {
    Binding getter;
    Binding setter;
    static AccessorPair* create(KVgc::GC* gc);
};
inline AccessorPair* bindingAccessor(Binding b) { return reinterpret_cast<AccessorPair*>(b & ~Binding(7)); }
inline Binding makeAccessorBinding(AccessorPair* pair) { return reinterpret_cast<Binding>(pair) | BKIND_ACCESSOR; }

// Open addressing over entries {name, namespace, value}; the names are
// interned strings, compared by identity like the namespaces.
class BindingTable : public KVgc::GCObject {
public:
    // Null when out of memory. Capacity: the smallest power of two not below
    // the size, at least 2.
    static BindingTable* create(KVgc::GC* gc, uint32_t size);

    // Adds or replaces. False when the table could not grow.
    bool add(String* name, Namespace* ns, Binding value);
    Binding get(String* name, Namespace* ns) const;
    // BIND_AMBIGUOUS when two entries of the set hold different values.
    Binding get(String* name, const NamespaceSet* set) const;
    Binding get(const Multiname& name) const;
    // First entry of the name in any namespace (linear).
    Binding getName(String* name, Namespace** nsOut = nullptr) const;

    // Iteration by 1-based index; 0 ends.
    uint32_t next(uint32_t index) const;
    String* keyAt(uint32_t index) const { return m_entries[index - 1].name; }
    Namespace* nsAt(uint32_t index) const { return m_entries[index - 1].ns; }
    Binding valueAt(uint32_t index) const { return m_entries[index - 1].value; }

    uint32_t count() const { return m_count; }
    uint32_t capacity() const { return m_capacity; }

private:
    struct Entry {
        String* name;
        Namespace* ns;
        Binding value;
    };
    uint32_t find(String* name, const Namespace* ns, const Entry* entries, uint32_t capacity) const;
    bool grow();

    uint32_t m_count;
    uint32_t m_capacity;
    Entry* m_entries;
};

} // namespace ovmplus
