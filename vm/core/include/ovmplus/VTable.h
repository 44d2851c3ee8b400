// A type joined to its toplevel and base vtable. Method environments, the
// scope chain and the interface entries join it with the method layer.
#pragma once
#include "kvgc/GC.h"

namespace ovmplus {

class Traits;
class Toplevel;

class VTable : public KVgc::GCObject {
public:
    // Null when out of memory.
    static VTable* create(KVgc::GC* gc, Traits* traits, VTable* base, Toplevel* toplevel);

    Traits* traits() const { return m_traits; }
    VTable* base() const { return m_base; }
    Toplevel* toplevel() const { return m_toplevel; }
    // Class vtables: the vtable of their instances.
    VTable* ivtable() const { return m_ivtable; }
    void setIvtable(VTable* v) { m_ivtable = v; }

private:
    VTable() = default;
    KVgc::WriteBarrierPtr<Traits> m_traits;
    KVgc::WriteBarrierPtr<VTable> m_base;
    Toplevel* m_toplevel = nullptr;
    KVgc::WriteBarrierPtr<VTable> m_ivtable;
};

} // namespace ovmplus
