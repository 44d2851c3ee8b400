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
class TextOutput;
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

// Byte sizes of the constant-pool tables and of the sections of the blocks
// read while `enabled` is on, added up over the whole process: the reader's
// share of the static profile report. Each figure runs from the table's or
// section's count to its end; `cpool` is the whole constant pool.
struct ObcStatistics {
    bool enabled = false;
    uint32_t cpool = 0;
    uint32_t cpoolInt = 0;
    uint32_t cpoolUint = 0;
    uint32_t cpoolDouble = 0;
    uint32_t cpoolString = 0;
    uint32_t cpoolNamespace = 0;
    uint32_t cpoolNamespaceSet = 0;
    uint32_t cpoolMultiname = 0;
    uint32_t methods = 0;
    uint32_t bodies = 0;
    uint32_t instances = 0;
    uint32_t classes = 0;
    uint32_t scripts = 0;
};

// The process-wide counters.
ObcStatistics& obcStatistics();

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

    // Process-wide switch of the verbose listing (off by default): while it
    // is on, every block read writes a listing of its sections to the core's
    // console, and its pool lists type resolution.
    static void setVerbose(bool on) { s_verbose = on; }
    static bool verbose() { return s_verbose; }

private:
    // The section readers exist twice: with and without the listing, chosen
    // once per block.
    template <bool Listing> ObcPool* parseSections();
    template <bool Listing> void parseCpool();
    template <bool Listing> void parseMethodInfos();
    template <bool Listing> void parseMetadata();
    template <bool Listing> bool parseInstanceInfos();
    void registerBuiltinTypes();
    template <bool Listing> void parseClassInfos();
    void recordBuiltinClassTypes();
    template <bool Listing> bool parseScriptInfos();
    template <bool Listing> void parseMethodBodies();
    template <bool Listing>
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

    // ---- the listing (ObcListing.cpp) ----
    TextOutput& listLine();
    TextOutput& listEntry(const uint8_t* entry);
    TextOutput& listConstant(const char* table, uint32_t i, uint8_t kind);
    void listHeader();
    void listNamespace(uint32_t i, uint8_t kind, Namespace* ns);
    void listNamespaceSet(uint32_t i, NamespaceSet* set);
    void listMultiname(uint32_t i, uint8_t kind);
    void listMethod(uint32_t i, const uint8_t* entry, const Multiname& returnType, uint32_t paramCount);
    void listParamType(uint32_t j, const Multiname& type);
    void listMethodName(uint32_t nameIndex, uint8_t flags);
    void listMetadata(const uint8_t* entry);
    void listInstance(uint32_t i, const uint8_t* entry, const Multiname& name, const uint8_t* baseAt,
                      uint32_t interfaceCount, const uint8_t* interfacesAt, MethodInfo* iinit);
    void listClass(uint32_t i, const uint8_t* entry, Traits* itraits, MethodInfo* cinit);
    void listScript(uint32_t i, const uint8_t* entry, MethodInfo* init);
    void listTraitCount(uint32_t count);
    void listMethodTrait(int kind, const Multiname& name, uint32_t dispId, MethodInfo* m, int attrs);
    void listSlotTrait(int kind, const Multiname& name, uint32_t slotId, uint32_t index, const Multiname* type);
    void listTraitMetadata(uint32_t index);
    void listBody(const uint8_t* entry, MethodInfo* m, uint32_t maxStack, uint32_t localCount, uint32_t initScope,
                  uint32_t maxScope, uint32_t codeLength, uint32_t exceptionCount);
    void listException(uint32_t k, const uint8_t* at);
    void listCannotExtend(String* name, Traits* base);
    void listIllegalOverride(Traits* type, const Multiname& name);
    TextOutput& printName(const Multiname& name);
    TextOutput& printNameAt(const uint8_t* at);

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
    bool m_verbose;
    // Where the section being read starts (listing offsets are relative to it).
    const uint8_t* m_section = nullptr;

    static bool s_verbose;
};

} // namespace ovmplus
