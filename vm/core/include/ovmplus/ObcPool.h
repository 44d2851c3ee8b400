// The parsed form of one byte-code block: constant tables, methods,
// metadata, class and script initialisers and the pool's own name tables.
// The block must stay alive and unchanged while the pool lives: strings,
// multinames, traits records and bodies are read from it again later.
#pragma once
#include <cstdint>

#include "kvgc/GC.h"
#include "ovmplus/Atom.h"
#include "ovmplus/BindingTable.h"
#include "ovmplus/CoreTypes.h"
#include "ovmplus/GrowableList.h"
#include "ovmplus/Multiname.h"

namespace ovmplus {

class OvmCore;
class String;
class Namespace;
class MethodInfo;
class Traits;
class Domain;
class Toplevel;
class ClassClosure;

// Error classes by built-in class id.
enum BuiltinErrorClass { kReferenceErrorClass = 16, kTypeErrorClass = 19, kVerifyErrorClass = 21,
                         kArgumentErrorClass = 23 };

namespace ObjectModel {
// The error class of a built-in class id as seen from a toplevel: the
// toplevel's class when its environment has one, else null (errors are then
// thrown as their message text).
ClassClosure* builtinErrorClass(Toplevel* toplevel, int classId);
} // namespace ObjectModel

// Throws error `id` of a built-in error class through the toplevel. Without a
// toplevel (or before its error classes exist) the message text is thrown.
[[noreturn]] void throwBuiltinError(OvmCore* core, Toplevel* toplevel, int classId, int id, String* a1 = nullptr,
                                    String* a2 = nullptr, String* a3 = nullptr);
[[noreturn]] inline void throwVerifyError(OvmCore* core, Toplevel* toplevel, int id, String* a1 = nullptr,
                                          String* a2 = nullptr, String* a3 = nullptr)
{
    throwBuiltinError(core, toplevel, kVerifyErrorClass, id, a1, a2, a3);
}

class ObcPool : public KVgc::GCFinalizedObject {
public:
    // Null when out of memory.
    static ObcPool* create(OvmCore* core, const uint8_t* block, uint32_t length, bool allowNatives, bool verbose);
    ~ObcPool() override;

    OvmCore* core() const { return m_core; }
    const uint8_t* block() const { return m_block; }
    uint32_t blockLength() const { return m_length; }
    uint32_t version() const { return m_version; }

    // ---- constants (indices tested by the caller) ----
    int32_t getInt(uint32_t i) const { return int32_t(m_ints[i]); }
    uint32_t getUInt(uint32_t i) const { return m_uints[i]; }
    double getDouble(uint32_t i) const { return *m_doubles[i]; }
    Atom getDoubleAtom(uint32_t i) const { return makeAtom(m_doubles[i], kDoubleType); }
    String* getString(uint32_t i) const { return m_strings[i]; }
    Namespace* getNamespace(uint32_t i) const { return m_namespaces[i]; }
    NamespaceSet* getNamespaceSet(uint32_t i) const { return m_nssets[i]; }
    MethodInfo* getMethodInfo(uint32_t i) const { return m_methods[i]; }
    uint32_t getMetadataPos(uint32_t i) const { return m_metadata[i]; }
    MethodInfo* getClass(uint32_t i) const { return m_classes[i]; }
    MethodInfo* getScript(uint32_t i) const { return m_scripts[i]; }

    uint32_t intCount = 0, uintCount = 0, doubleCount = 0, stringCount = 0, namespaceCount = 0, nssetCount = 0,
             multinameCount = 0, methodCount = 0, metadataCount = 0, classCount = 0, scriptCount = 0;

    // ---- names ----
    // Decodes multiname entry i (tested by the reader) into `out`.
    void decodeMultiname(uint32_t i, Multiname& out) const;
    // Reads a multiname index at a code position: nonzero, in range and
    // qualified (1032, 1033).
    void readQName(const uint8_t*& pc, Toplevel* toplevel, Multiname& out) const;
    // Reads a type name at a code position: 0 gives none; else the type
    // (1032, 1014; 1022 for void unless allowed).
    Traits* readTypeName(const uint8_t*& pc, Toplevel* toplevel, bool allowVoid) const;
    // A type by name: the domain chain, then this pool's named types.
    Traits* getNamedTraits(String* name, Namespace* ns) const;
    // Only for a binding name; 1008 when two namespaces name different types.
    Traits* findNamedTraits(const Multiname& name, Toplevel* toplevel) const;
    Traits* findNamedTraitsByName(String* name) const;
    bool addNamedTraits(String* name, Namespace* ns, Traits* t);
    bool addPrivateScriptName(String* name, Namespace* ns, MethodInfo* init);
    MethodInfo* getNamedScript(const Multiname& name) const;
    // The atom of a constant by kind (1032 out of range; 1102 or 1107 for a
    // kind that gives no value).
    Atom getDefaultValue(Toplevel* toplevel, uint32_t index, int kind, Traits* type) const;

    Domain* domain() const { return m_domain; }
    void setDomain(Domain* d);
    BindingTable* namedTraits() const { return m_namedTraits; }
    BindingTable* privateScripts() const { return m_privateScripts; }
    // ---- verification ----
    // Queues the method unless it is verified or queued already.
    void queueForVerification(MethodInfo* m);
    // Queues every method of the type's (resolved) method table.
    void queueTypeForVerification(Traits* t);
    // Verifies queued methods, last queued first, until none is left.
    void verifyPending(Toplevel* toplevel);
    uint32_t pendingCount() const { return m_pending.length(); }

    bool allowNatives() const { return m_allowNatives; }
    bool verbose() const { return m_verbose; }

private:
    friend class ObcParser;
    ObcPool() = default;

    OvmCore* m_core = nullptr;
    const uint8_t* m_block = nullptr;
    uint32_t m_length = 0;
    uint32_t m_version = 0;
    // Tables (collector arrays) indexed from 1.
    uint32_t* m_ints = nullptr;
    uint32_t* m_uints = nullptr;
    double** m_doubles = nullptr;
    String** m_strings = nullptr;
    Namespace** m_namespaces = nullptr;
    NamespaceSet** m_nssets = nullptr;
    uint32_t* m_multinames = nullptr;  // block positions
    MethodInfo** m_methods = nullptr;
    uint32_t* m_metadata = nullptr;
    MethodInfo** m_classes = nullptr;
    MethodInfo** m_scripts = nullptr;
    KVgc::WriteBarrierPtr<Domain> m_domain;
    KVgc::WriteBarrierPtr<BindingTable> m_namedTraits;
    KVgc::WriteBarrierPtr<BindingTable> m_privateScripts;
    GCGrowableList m_pending;
    bool m_allowNatives = false;
    bool m_verbose = false;
};

} // namespace ovmplus
