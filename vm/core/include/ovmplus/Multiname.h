// Property names as lookups take them: a name with one namespace, a set of
// namespaces, or parts supplied by code at run time.
#pragma once
#include <cstdint>

#include "kvgc/GC.h"
#include "ovmplus/Atom.h"

namespace ovmplus {

class OvmCore;
class String;
class Namespace;

// A count followed by that many namespaces, in collector memory. The
// namespaces are held through counted references.
class NamespaceSet : public KVgc::GCObject {
public:
    // Null when out of memory; the entries start null.
    static NamespaceSet* create(KVgc::GC* gc, uint32_t count);
    void set(uint32_t i, Namespace* ns);
    Namespace* get(uint32_t i) const { return m_namespaces[i]; }
    uint32_t size() const { return m_count; }
    bool contains(const Namespace* ns) const;

private:
    uint32_t m_count;
    Namespace* m_namespaces[1];
};

class Multiname {
public:
    enum Flags : uint32_t {
        ATTR = 0x01,    // attribute name
        QNAME = 0x02,   // exactly one namespace
        RTNS = 0x04,    // namespace supplied by code
        RTNAME = 0x08,  // name supplied by code
        NSSET = 0x10,   // the namespace word is a namespace set
    };
    enum FormatMode { kFull = 0, kNameOnly = 1, kNamespacesOnly = 2 };

    Multiname() { initEmpty(); }
    Multiname(Namespace* ns, String* name, bool qualified = false)
        : m_flags(qualified ? uint32_t(QNAME) : 0u), m_name(name), m_ns(ns) {}
    void initEmpty() { m_flags = 0; m_name = nullptr; m_ns = nullptr; }

    uint32_t flags() const { return m_flags; }
    void setFlags(uint32_t f) { m_flags = f; }
    String* getName() const { return m_name; }
    void setName(String* name) { m_name = name; }
    Namespace* getNamespace() const { return (m_flags & NSSET) ? nullptr : static_cast<Namespace*>(m_ns); }
    void setNamespace(Namespace* ns) { m_ns = ns; m_flags &= ~uint32_t(NSSET); }
    NamespaceSet* getNsset() const { return (m_flags & NSSET) ? static_cast<NamespaceSet*>(m_ns) : nullptr; }
    void setNsset(NamespaceSet* set) { m_ns = set; m_flags |= NSSET; }

    bool isAttr() const { return (m_flags & ATTR) != 0; }
    bool isQName() const { return (m_flags & QNAME) != 0; }
    bool isRtns() const { return (m_flags & RTNS) != 0; }
    bool isRtname() const { return (m_flags & RTNAME) != 0; }
    bool isNsset() const { return (m_flags & NSSET) != 0; }
    uint32_t namespaceCount() const;
    Namespace* getNamespace(uint32_t i) const;
    bool isAnyNamespace() const { return !(m_flags & (RTNS | NSSET)) && !m_ns; }
    bool isAnyName() const { return !m_name && !(m_flags & RTNAME); }
    // Can be looked up in a binding table as it stands.
    bool isBinding() const { return !(m_flags & (ATTR | RTNS | RTNAME)) && m_name && m_ns; }
    bool containsNamespace(const Namespace* ns) const;
    // Pattern matching of the XML classes.
    bool matches(const Multiname* name) const;
    // Modes: 0 full, 1 name only, 2 namespaces only.
    String* format(OvmCore* core, int mode = kFull) const;
    // The name alone in the public namespace, else URI "::" name.
    static String* formatQName(OvmCore* core, Namespace* ns, String* name);

private:
    uint32_t m_flags;
    String* m_name;
    void* m_ns;
};

} // namespace ovmplus
