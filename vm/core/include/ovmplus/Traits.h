// One type of script values: its qualified name, base, bindings, slot and
// method counts and the set of types it implements. The reader creates
// types unresolved; layout happens on first use.
#pragma once
#include <cstdint>

#include "kvgc/GC.h"
#include "kvgc/RCObject.h"
#include "ovmplus/BindingTable.h"

namespace ovmplus {

class OvmCore;
class String;
class Namespace;
class NamespaceSet;
class ObcPool;
class MethodInfo;
class Toplevel;
class ScriptObject;
struct NativeClassRecord;
struct NativeScriptRecord;

// Native sizes of the plain objects: a script object is its operation
// table, count word, vtable and delegate; a class object adds its prototype.
constexpr uint32_t kPlainObjectSize = 16;
constexpr uint32_t kPlainClassObjectSize = 20;

class Traits : public KVgc::GCFinalizedObject {
public:
    // First flag byte.
    enum : uint8_t {
        kDynamic = 0x01,
        kResolved = 0x02,
        kFinal = 0x04,
        kMachineType = 0x08,
        kInterface = 0x10,
        kNumeric = 0x40,
        kHasInterfaces = 0x80,
    };
    // Second flag byte.
    enum : uint8_t {
        kBuiltin = 0x01,
        kObjectType = 0x02,
        kHostMark = 0x04,
    };

    // A new type over `base` (or none) with room for the bindings of
    // `traitCount` traits and `implementedCount` implemented types beyond
    // those of the base. The base and its set are added at once.
    static Traits* create(OvmCore* core, Traits* base, uint32_t traitCount, uint32_t implementedCount,
                          uint32_t nativeSize);

    // A resolved type without base whose instances hold one variable slot
    // of `slotType` (null: any) bound to `name` in `ns`: the scope object of
    // a catch clause.
    static Traits* createSlotScope(OvmCore* core, Namespace* ns, String* name, Traits* slotType);

    OvmCore* core() const { return m_core; }
    Traits* base() const { return m_base; }
    ObcPool* pool() const { return m_pool; }
    void setPool(ObcPool* pool);
    Namespace* ns() const { return m_ns; }
    String* name() const { return m_name; }
    void setName(Namespace* ns, String* name);
    Namespace* protectedNamespace() const { return m_protectedNs; }
    void setProtectedNamespace(Namespace* ns);
    BindingTable* bindings() const { return m_bindings; }

    bool isDynamic() const { return (m_flags & kDynamic) != 0; }
    bool isFinal() const { return (m_flags & kFinal) != 0; }
    bool isInterface() const { return (m_flags & kInterface) != 0; }
    bool isResolved() const { return (m_flags & kResolved) != 0; }
    bool isMachineType() const { return (m_flags & kMachineType) != 0; }
    bool isNumeric() const { return (m_flags & kNumeric) != 0; }
    bool hasInterfaces() const { return (m_flags & kHasInterfaces) != 0; }
    void setFlag(uint8_t f, bool on = true) { m_flags = on ? uint8_t(m_flags | f) : uint8_t(m_flags & ~f); }
    void setFlag2(uint8_t f, bool on = true) { m_flags2 = on ? uint8_t(m_flags2 | f) : uint8_t(m_flags2 & ~f); }
    uint8_t flags() const { return m_flags; }
    uint8_t flags2() const { return m_flags2; }

    uint32_t slotCount = 0;
    uint32_t methodCount = 0;
    // Block position of the traits record until resolution; the total
    // instance size afterwards.
    uint32_t traitsPos = 0;
    uint32_t nativeSize = 0;
    int32_t dynamicTableOffset = -1;
    uint32_t classMetadataPos = 0;

    MethodInfo* init() const { return m_init; }
    void setInit(MethodInfo* m);
    // Class types: their instance type. Function types: the Object type.
    Traits* itraits() const { return m_itraits; }
    void setItraits(Traits* t);
    const NativeClassRecord* nativeClass = nullptr;
    const NativeScriptRecord* nativeScript = nullptr;
    // Script, function and activation types: the scope description their
    // code starts with (made by the method-environment layer).
    void* declaringScope = nullptr;

    // "URI::name" (the name alone in the public namespace), or "Traits@"
    // and the address in hexadecimal for a type without a name.
    String* format() const;

    // ---- bindings ----
    // This type's table, then each base's.
    Binding findBinding(String* name, Namespace* ns) const;
    Binding findBinding(String* name, const NamespaceSet* set) const;
    AccessorPair* getAccessorPair(String* name, Namespace* ns) const;

    // ---- layout ----
    // Lays the type out once: slots, methods, signatures, override checks
    // and the interface method table (1014, 1053, 1073, 1102).
    void resolve(Toplevel* toplevel);
    Traits* slotType(uint32_t i) const { return reinterpret_cast<Traits**>(m_table)[i]; }
    uint32_t slotOffset(uint32_t i) const { return m_table[slotCount + i]; }
    MethodInfo* methodAt(uint32_t id) const { return reinterpret_cast<MethodInfo**>(m_table)[2 * slotCount + id]; }
    // The 7 interface method table words (types that implement interfaces).
    Binding imt(uint32_t i) const { return m_table[2 * slotCount + methodCount + i]; }
    // Releases and zeroes an object's native part and slots and destroys its
    // dynamic table (the object is going away).
    void destroyInstance(ScriptObject* object) const;
    // Total instance size in bytes once resolved.
    uint32_t totalSize() const { return isResolved() ? traitsPos : 0; }
    // Override test of `over` against `virt`; reasons go to the verbose listing.
    static bool checkOverride(Toplevel* toplevel, MethodInfo* virt, MethodInfo* over);
    static bool typesCompatible(const Traits* a, const Traits* b);

    // ---- metadata ----
    // Block position of the metadata list of a slot (method) recorded by
    // this type or the nearest base that has the index; 0 when none. `pool`
    // receives the pool that holds the position.
    uint32_t getSlotMetadataPos(uint32_t slot, ObcPool*& pool) const;
    uint32_t getMethodMetadataPos(uint32_t dispId, ObcPool*& pool) const;
    // Records the position for a slot, or for a method at slot count + id.
    bool setMetadataPos(uint32_t index, uint32_t pos);

    // ---- implemented types ----
    // Adds the type and everything in its set; false when the set is full.
    bool addImplementedType(Traits* t);
    bool findImplementedType(const Traits* t) const;
    bool isSubtypeOf(const Traits* t) const { return t == this || findImplementedType(t); }
    uint32_t implementedCapacity() const { return m_implCapacity; }
    uint32_t implementedCount() const { return m_implRequested; }

private:
    Traits() = default;
    bool addOne(Traits* t);

    OvmCore* m_core = nullptr;
    KVgc::WriteBarrierPtr<Traits> m_base;
    KVgc::WriteBarrierPtr<ObcPool> m_pool;
    KVgc::RCPtr<Namespace> m_ns;
    KVgc::RCPtr<String> m_name;
    KVgc::RCPtr<Namespace> m_protectedNs;
    KVgc::WriteBarrierPtr<BindingTable> m_bindings;
    KVgc::WriteBarrierPtr<MethodInfo> m_init;
    KVgc::WriteBarrierPtr<Traits> m_itraits;
    friend class TraitsLayout;
    friend class MethodInfo;
    // Slot types, slot offsets, methods and interface table, in one array.
    uint32_t* m_table = nullptr;
    // Metadata positions: one per slot, then one per method (on first use).
    uint32_t* m_metadataPos = nullptr;
    uint8_t m_flags = 0;
    uint8_t m_flags2 = 0;
    uint32_t m_implRequested = 0;
    uint32_t m_implCapacity = 0;
    Traits* m_implemented[1];  // inline set, m_implCapacity entries
};

} // namespace ovmplus
