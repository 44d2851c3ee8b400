// The byte-code block reader. The block is untrusted: every count, index
// and length is checked against the block and the tables before use, and a
// malformed block fails with a VerifyError naming what was wrong.
#pragma once
#include <cstdint>

#include "ovmplus/Atom.h"

namespace ovmplus {

class OvmCore;
class Toplevel;
class Domain;
class ObcPool;
class MethodInfo;
class Traits;
class Namespace;
class NamespaceSet;
class String;
class Multiname;
struct NativeClassRecord;
struct NativeScriptRecord;

struct ObcNatives {
    // Prepared native methods by method index, class and script records by
    // index; each table with its length. All null for loaded content.
    MethodInfo* const* methods = nullptr;
    uint32_t methodCount = 0;
    const NativeClassRecord* const* classes = nullptr;
    uint32_t classCount = 0;
    const NativeScriptRecord* const* scripts = nullptr;
    uint32_t scriptCount = 0;
};

// Reads one block into a new pool for `domain`. Errors are thrown as script
// errors (VerifyError through the toplevel).
ObcPool* parseObcBlock(OvmCore* core, const uint8_t* block, uint32_t length, Toplevel* toplevel, Domain* domain,
                       const ObcNatives* natives = nullptr, bool allowFunctionSubclass = false);

class ObcParser {
public:
    ObcParser(OvmCore* core, const uint8_t* block, uint32_t length, Toplevel* toplevel, Domain* domain,
              const ObcNatives* natives, bool allowFunctionSubclass);
    // Reads the sections in file order; null when the instance or script
    // section failed without throwing.
    ObcPool* parse();

private:
    void parseCpool();
    void parseMethodInfos();
    void parseMetadata();
    bool parseInstanceInfos();
    void registerBuiltinTypes();
    void parseClassInfos();
    void recordBuiltinClassTypes();
    bool parseScriptInfos();
    void parseMethodBodies();
    Traits* parseTraits(Traits* base, Namespace* ns, String* name, MethodInfo* script, uint32_t implementedCount,
                        Namespace* protectedNs);

    uint32_t readU30();
    uint32_t readU32();
    double readDouble();
    uint8_t readByte();
    uint32_t readCount();
    String* resolveString();
    Namespace* resolveNamespace();
    void resolveQName(Multiname& out);
    void resolveTypeName(Multiname& out);
    MethodInfo* resolveMethodInfo();
    Traits* resolveBaseType();
    void declareScriptName(MethodInfo* script, String* name, Namespace* ns);
    String* methodName(Traits* type, const char* sep, const Multiname& name);

    [[noreturn]] void fail(int id, String* a1 = nullptr, String* a2 = nullptr, String* a3 = nullptr);
    [[noreturn]] void failIndex(int id, uint32_t a, uint32_t b);
    String* num(uint32_t v);

    Toplevel* m_toplevel;
    Domain* m_domain;
    OvmCore* m_core;
    const uint8_t* m_start;
    uint32_t m_length;
    uint32_t m_version = 0;
    const uint8_t* m_pos;
    const uint8_t* m_end;
    const ObcNatives* m_natives;
    bool m_allowFunctionSubclass;
    ObcPool* m_pool = nullptr;
    uint32_t m_classCount = 0;
    Traits** m_instances = nullptr;
    String** m_metadataNames = nullptr;
    String* m_kVerboseVerify = nullptr;
    bool m_firstPool = false;
    // Set while the parser raises its own error, so that the catch keeps it.
    bool m_raising = false;
};

} // namespace ovmplus
