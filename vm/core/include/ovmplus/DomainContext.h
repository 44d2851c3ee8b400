// The run-time side of domains and blocks: which script environment
// defines each exported name, and the environments of one parsed block.
#pragma once
#include <cstdint>

#include "kvgc/GC.h"
#include "kvgc/RCObject.h"
#include "ovmplus/BindingTable.h"

namespace ovmplus {

class Domain;
class MethodEnv;
class Multiname;
class Namespace;
class ObcPool;
class OvmCore;
class String;
class Toplevel;

// A lookup that matched two different environments through a namespace set.
inline MethodEnv* const kAmbiguousEnv = reinterpret_cast<MethodEnv*>(intptr_t(-1));

class DomainContext : public KVgc::GCObject {
public:
    // Null when out of memory.
    static DomainContext* create(OvmCore* core, Domain* domain, DomainContext* base);

    Domain* domain() const { return m_domain; }
    DomainContext* base() const { return m_base; }
    BindingTable* scripts() const { return m_scripts; }
    // The base context first (recursively), then this one's exported scripts;
    // kAmbiguousEnv when a namespace set matches two environments in one table.
    MethodEnv* findScriptEnv(String* name, Namespace* ns) const;
    MethodEnv* findScriptEnv(const Multiname& name) const;
    // Adds unless the name is there; false when it was.
    bool addScript(String* name, Namespace* ns, MethodEnv* env);
    // The toplevel of this context or of the nearest base that has one.
    Toplevel* findToplevel() const;
    Toplevel* toplevel() const { return m_toplevel; }
    void setToplevel(Toplevel* t) { m_toplevel = t; }

private:
    DomainContext() = default;
    KVgc::WriteBarrierPtr<Domain> m_domain;
    KVgc::WriteBarrierPtr<DomainContext> m_base;
    KVgc::WriteBarrierPtr<BindingTable> m_scripts;
    KVgc::RCPtr<Toplevel> m_toplevel;
};

class ObcContext : public KVgc::GCObject {
public:
    // Null when out of memory.
    static ObcContext* create(OvmCore* core, ObcPool* pool, DomainContext* domainEnv, uintptr_t codeContext);

    ObcPool* pool() const { return m_pool; }
    DomainContext* domainEnv() const { return m_domainEnv; }
    uintptr_t codeContext() const { return m_codeContext; }
    BindingTable* privateScripts() const { return m_privateScripts; }

    // The domain context's answer, else the private scripts.
    MethodEnv* findScriptEnv(const Multiname& name) const;
    // A namespace with a prefix goes to the domain context, a private one to
    // the private scripts.
    MethodEnv* findScriptEnv(String* name, Namespace* ns) const;
    bool addPrivateScript(String* name, Namespace* ns, MethodEnv* env);

    // Method environments by the pool's method index.
    MethodEnv* methodEnv(uint32_t index) const;
    // False when one is registered for the index already.
    bool registerMethodEnv(uint32_t index, MethodEnv* env);

private:
    ObcContext() = default;
    KVgc::WriteBarrierPtr<ObcPool> m_pool;
    KVgc::WriteBarrierPtr<DomainContext> m_domainEnv;
    uintptr_t m_codeContext = 0;
    KVgc::WriteBarrierPtr<BindingTable> m_privateScripts;
    uint32_t m_methodCount = 0;
    MethodEnv** m_methods = nullptr;
};

} // namespace ovmplus
