// A name space of definitions: the types and script names that blocks read
// into it define, searched after those of its base domain.
#pragma once
#include "kvgc/GC.h"
#include "ovmplus/BindingTable.h"

namespace ovmplus {

class OvmCore;
class Traits;
class MethodInfo;
class Multiname;

class Domain : public KVgc::GCObject {
public:
    // Null when out of memory.
    static Domain* create(OvmCore* core, Domain* base);

    Domain* base() const { return m_base; }
    // The base domain first (recursively), then this one.
    Traits* getNamedTraits(String* name, Namespace* ns) const;
    Traits* getNamedTraits(const Multiname& name) const;
    MethodInfo* getNamedScript(String* name, Namespace* ns) const;
    MethodInfo* getNamedScript(const Multiname& name) const;
    bool addNamedTraits(String* name, Namespace* ns, Traits* t);
    bool addNamedScript(String* name, Namespace* ns, MethodInfo* init);
    BindingTable* namedTraits() const { return m_namedTraits; }
    BindingTable* namedScripts() const { return m_namedScripts; }

private:
    Domain() = default;
    OvmCore* m_core;
    KVgc::WriteBarrierPtr<Domain> m_base;
    KVgc::WriteBarrierPtr<BindingTable> m_namedTraits;
    KVgc::WriteBarrierPtr<BindingTable> m_namedScripts;
};

} // namespace ovmplus
