// A type joined to its method environments, the scope chain its code starts
// with, the environment of its block and the toplevel it belongs to.
#pragma once
#include <cstdint>

#include "kvgc/GC.h"

namespace ovmplus {

class Traits;
class Toplevel;
class MethodEnv;
class MethodInfo;
class ScopeChain;
class ObcContext;

class VTable : public KVgc::GCObject {
public:
    // Entries of the interface method table.
    static constexpr uint32_t kImtSize = 7;

    // A vtable with room for one environment per method of the type; null
    // when out of memory.
    static VTable* create(KVgc::GC* gc, Traits* traits, VTable* base, ScopeChain* scope, ObcContext* obcEnv,
                          Toplevel* toplevel);
    static VTable* create(KVgc::GC* gc, Traits* traits, VTable* base, Toplevel* toplevel)
    {
        return create(gc, traits, base, nullptr, nullptr, toplevel);
    }

    // Once: resolves the type and makes the method environments (sharing the
    // base vtable's for inherited methods) and the interface entries.
    void link();
    bool isLinked() const { return m_linked; }

    Traits* traits() const { return m_traits; }
    VTable* base() const { return m_base; }
    ScopeChain* scope() const { return m_scope; }
    ObcContext* obcEnv() const { return m_obcEnv; }
    Toplevel* toplevel() const { return m_toplevel; }
    void setToplevel(Toplevel* t) { m_toplevel = t; }
    // Class vtables: the vtable of their instances.
    VTable* ivtable() const { return m_ivtable; }
    void setIvtable(VTable* v) { m_ivtable = v; }
    // Function objects: the environment a call runs.
    MethodEnv* callEnv() const { return m_call; }
    void setCallEnv(MethodEnv* env) { m_call = env; }
    // The initialiser's environment (instance, class or script initialiser).
    MethodEnv* initEnv() const { return m_init; }
    void setInitEnv(MethodEnv* env) { m_init = env; }

    // Method environments by dispatch id (linked vtables).
    uint32_t methodCount() const { return m_methodCount; }
    MethodEnv* methodEnv(uint32_t dispId) const { return dispId < m_methodCount ? m_methods[dispId] : nullptr; }
    // Interface method table entry: the environment of a bucket with one
    // method, null for an empty bucket or one that holds several.
    MethodEnv* imtEnv(uint32_t i) const { return m_imt[i]; }
    // The environment that implements an interface method, found through
    // the interface method table; null when the type does not implement it.
    MethodEnv* interfaceEnv(MethodInfo* interfaceMethod) const;
    // The bucket of an interface method in the table.
    static uint32_t imtBucket(const MethodInfo* interfaceMethod)
    {
        return uint32_t(reinterpret_cast<uintptr_t>(interfaceMethod) >> 3) % kImtSize;
    }

    // Bytes the sampler counts for this vtable and its bases.
    uint32_t memorySize() const;

private:
    VTable() = default;
    void setMethod(uint32_t id, MethodEnv* env);

    KVgc::WriteBarrierPtr<Traits> m_traits;
    KVgc::WriteBarrierPtr<VTable> m_base;
    KVgc::WriteBarrierPtr<ScopeChain> m_scope;
    KVgc::WriteBarrierPtr<ObcContext> m_obcEnv;
    KVgc::WriteBarrierPtr<Toplevel> m_toplevel;
    KVgc::WriteBarrierPtr<VTable> m_ivtable;
    KVgc::WriteBarrierPtr<MethodEnv> m_call;
    KVgc::WriteBarrierPtr<MethodEnv> m_init;
    bool m_linked = false;
    MethodEnv* m_imt[kImtSize] = {};
    uint32_t m_methodCount = 0;
    MethodEnv* m_methods[1];  // m_methodCount entries
};

} // namespace ovmplus
