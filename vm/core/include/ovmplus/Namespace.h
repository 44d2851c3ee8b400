// Namespace values: a prefix atom and a word holding the URI string with the
// namespace kind in its low bits.
#pragma once
#include <cstdint>

#include "kvgc/RCObject.h"
#include "ovmplus/Atom.h"

namespace ovmplus {

class String;
class OvmCore;

class Namespace : public KVgc::RCFinalizedObject {
public:
    // Kinds, kept in the low three bits of the URI word.
    enum Kind { NS_Public = 0, NS_Protected = 1, NS_PackageInternal = 2, NS_Private = 3, NS_Explicit = 4,
                NS_StaticProtected = 5 };

    // A new namespace (null when out of memory). The URI is an interned string.
    static Namespace* create(KVgc::GC* gc, Atom prefix, String* uri, int kind);
    ~Namespace() override;
    virtual Atom atom() const { return makeAtom(this, kNamespaceType); }

    Atom getPrefix() const { return m_prefix; }
    String* getURI() const { return reinterpret_cast<String*>(m_uri & ~uintptr_t(7)); }
    int getKind() const { return int(m_uri & 7); }
    // The URI string with the kind: two namespaces with equal words are the same name.
    uintptr_t uriWord() const { return m_uri; }
    // The prefix is an interned, non-empty string.
    bool hasNonEmptyPrefix() const;

    // Enumeration: index 1 is "uri" (the URI string), 2 "prefix" (the
    // prefix atom); the next index after 0 is 1, after 1 is 2, then 0.
    static int nextNameIndex(int index) { return index >= 0 && index < 2 ? index + 1 : 0; }
    Atom nextName(OvmCore* core, int index) const;
    Atom nextValue(int index) const;

private:
    Namespace() = default;
    Atom m_prefix = undefinedAtom;
    uintptr_t m_uri = 0;
};

} // namespace ovmplus
