// The block reader's verbose listing: one line per constant, method,
// metadata entry, class, script, trait and body, written to the core's
// console while the block is read. Only reached while the listing is on.
#include <vector>

#include "TrustedReader.h"
#include "ovmplus/MethodInfo.h"
#include "ovmplus/Multiname.h"
#include "ovmplus/Namespace.h"
#include "ovmplus/ObcParser.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/Traits.h"
#include "ovmplus/VMString.h"

namespace ovmplus {

namespace {

// Names of the constant and name kinds by kind byte.
const char* kindName(uint8_t kind)
{
    // Indexed by the kind byte itself, so a constant kind and a name kind share one table; the two
    // empty entries are kind bytes no table uses.
    static const char* const names[] = {
        "const-0",  "utf8",      "const-2",    "int",       "uint",        "private",         "double",
        "qname",    "namespace", "multiname",  "false",     "true",        "null",            "@qname",
        "@multiname", "rtqname", "@rtqname",   "rtqnamelate", "@rtqnamelate", "",              "",
        "namespaceset", "namespace", "internal", "protected", "explicit",  "staticprotected", "multinamelate",
        "@multinamelate"};
    // A kind byte past the end of the table prints as an empty name rather than reading beyond the
    // array.
    return kind < sizeof names / sizeof names[0] ? names[kind] : "";
}

// Namespace sets carry no kind byte in the block, so the listing passes this index, which the
// table above shows as "namespaceset".
constexpr uint8_t kNamespaceSetKind = 21;
// Same value as the class trait kind in the reader, so listSlotTrait can tell a class index from a
// method index when no type is given.
constexpr int kClassTrait = 4;

const char* traitKindName(int kind)
{
    // Ordered to match the low nibble of a trait's kind byte, slot at 0 through const at 6.
    static const char* const names[] = {"slot", "method", "getter", "setter", "class", "function", "const"};
    // Anything outside 0 to 6 prints as an empty name.
    return kind >= 0 && kind < 7 ? names[kind] : "";
}

} // namespace

// Every top-level listing line starts with this four-space indent; nested details use their own
// deeper indents.
TextOutput& ObcParser::listLine()
{
    return m_core->console().print("    ");
}

TextOutput& ObcParser::listEntry(const uint8_t* entry)
{
    // The printed offset is relative to m_section, which each section reader sets to its first
    // byte, so entries show their position inside their section rather than inside the block.
    return listLine().printUInt(uint32_t(entry - m_section)).print(":");
}

TextOutput& ObcParser::printName(const Multiname& name)
{
    // Formats through the core, so runtime-qualified and wildcard names print the way the core
    // displays them.
    return m_core->console().printString(name.format(m_core));
}

// The type or class name whose multiname index is at `at` (already checked):
// "*" for index 0.
TextOutput& ObcParser::printNameAt(const uint8_t* at)
{
    // `at` is a copy of the caller's pointer, so reading the index here does not move the caller
    // past it; callers that must step over the index read it again themselves.
    uint32_t index = readTrustedU30(at);
    if (index == 0)
        return m_core->console().print("*");
    // Decoding is lazy: the pool keeps only each multiname's byte offset and builds the name when
    // asked.
    Multiname name;
    m_pool->decodeMultiname(index, name);
    return printName(name);
}

void ObcParser::listHeader()
{
    // m_version holds the minor version in its low 16 bits and the major in its high 16, as packed
    // by the constructor.
    listLine().print("major=").printUInt(m_version >> 16).print(" minor=").printUInt(m_version & 0xFFFF).print("\n");
}

// Shared prefix of all constant lines, for example "    cpool_int[3]=int " before the value.
TextOutput& ObcParser::listConstant(const char* table, uint32_t i, uint8_t kind)
{
    return listLine().print(table).print("[").printUInt(i).print("]=").print(kindName(kind)).print(" ");
}

void ObcParser::listNamespace(uint32_t i, uint8_t kind, Namespace* ns)
{
    listConstant("cpool_ns", i, kind).printString(ns->getURI()).print("\n");
}

void ObcParser::listNamespaceSet(uint32_t i, NamespaceSet* set)
{
    // The set's members are copied into a contiguous array because formatNamespaceSet takes a
    // pointer and a count.
    std::vector<Namespace*> members(set->size());
    for (uint32_t k = 0; k < set->size(); ++k)
        members[k] = set->get(k);
    String* text = m_core->formatNamespaceSet(members.data(), int(members.size()));
    listConstant("cpool_ns_set", i, kNamespaceSetKind).printString(text).print("\n");
}

// Called after the multiname's offset is stored, so decodeMultiname can already find entry i.
void ObcParser::listMultiname(uint32_t i, uint8_t kind)
{
    Multiname name;
    m_pool->decodeMultiname(i, name);
    listConstant("cpool_mn", i, kind);
    printName(name).print("\n");
}

// Only the return type is given here; each parameter type follows on its own line from
// listParamType as the reader resolves it.
void ObcParser::listMethod(uint32_t i, const uint8_t* entry, const Multiname& returnType, uint32_t paramCount)
{
    listEntry(entry).print("method[").printUInt(i).print("]\n");
    m_core->console().print("        returnType=");
    printName(returnType).print("\n");
    m_core->console().print("        param_count=").printUInt(paramCount).print("\n");
}

void ObcParser::listParamType(uint32_t j, const Multiname& type)
{
    m_core->console().print("            paramType[").printUInt(j).print("]=");
    printName(type).print("\n");
}

// The name index is printed as read, before any range check by the reader.
void ObcParser::listMethodName(uint32_t nameIndex, uint8_t flags)
{
    TextOutput& out = m_core->console().print("        name_index=").printUInt(nameIndex).print(" \"");
    // Index 0 or one past the string table prints as empty quotes rather than failing, since the
    // listing runs before the reader validates the index.
    if (nameIndex && nameIndex < m_pool->stringCount)
        out.printString(m_pool->getString(nameIndex));
    out.print("\"\n        flags=").printUInt(flags).print("\n");
}

// A metadata entry: its name, then its items as "(key,value)".
void ObcParser::listMetadata(const uint8_t* entry)
{
    // Prints nothing for index 0 or an out-of-range index, so a malformed entry still lists as
    // empty text.
    auto text = [&](uint32_t index) {
        if (index && index < m_pool->stringCount)
            m_core->console().printString(m_pool->getString(index));
    };
    TextOutput& out = listLine();
    // readTrustedU30 advances `entry`, so these calls walk the entry in order: name, item count,
    // then key and value pairs.
    text(readTrustedU30(entry));
    uint32_t items = readTrustedU30(entry);
    for (uint32_t k = 0; k < items; ++k) {
        out.print("(");
        text(readTrustedU30(entry));
        out.print(",");
        text(readTrustedU30(entry));
        out.print(")");
    }
    out.print("\n");
}

void ObcParser::listInstance(uint32_t i, const uint8_t* entry, const Multiname& name, const uint8_t* baseAt,
                             uint32_t interfaceCount, const uint8_t* interfacesAt, MethodInfo* iinit)
{
    // Instance entries list the name, base and interface count on one line, then one line per
    // interface.
    listEntry(entry).print("instance[").printUInt(i).print("] ");
    printName(name).print(" extends ");
    printNameAt(baseAt)
        .print(" interface_count=")
        .printUInt(interfaceCount)
        .print(" iinit_index=")
        .printInt(iinit->methodId)
        .print("\n");
    // interfacesAt starts at the first interface index; each pass prints the name without moving
    // it, then steps over that index.
    for (uint32_t k = 0; k < interfaceCount; ++k) {
        m_core->console().print("        interface[").printUInt(k).print("]=");
        printNameAt(interfacesAt).print("\n");
        readTrustedU30(interfacesAt);
    }
}

void ObcParser::listClass(uint32_t i, const uint8_t* entry, Traits* itraits, MethodInfo* cinit)
{
    // The namespace may be absent, in which case a null string is handed to printString for the
    // URI part.
    listEntry(entry)
        .print("class[")
        .printUInt(i)
        .print("] ")
        .printString(itraits->ns() ? itraits->ns()->getURI() : nullptr)
        .print("::")
        .printString(itraits->name())
        .print(" cinit_index=")
        .printInt(cinit->methodId)
        .print("\n");
}

void ObcParser::listScript(uint32_t i, const uint8_t* entry, MethodInfo* init)
{
    listEntry(entry).print("script[").printUInt(i).print("] init_index=").printInt(init->methodId).print("\n");
}

void ObcParser::listTraitCount(uint32_t count)
{
    m_core->console().print("        trait_count=").printUInt(count).print("\n");
}

// The attribute bits are the high nibble of the trait kind byte: 0x1 final, 0x2 override.
void ObcParser::listMethodTrait(int kind, const Multiname& name, uint32_t dispId, MethodInfo* m, int attrs)
{
    m_core->console().print("            ").print(traitKindName(kind)).print(" name=");
    printName(name)
        .print(" disp_id=")
        .printUInt(dispId)
        .print(" method_info=")
        .printInt(m->methodId)
        .print(" attr=")
        .print((attrs & 0x1) ? "final" : "virtual")
        .print((attrs & 0x2) ? "|override" : "")
        .print("\n");
}

// Slot and constant traits show their type and value index, class traits
// the class index, function traits the method index.
void ObcParser::listSlotTrait(int kind, const Multiname& name, uint32_t slotId, uint32_t index, const Multiname* type)
{
    // Class and function traits pass no type; slot and const traits pass the declared type and
    // their value index.
    m_core->console().print("            ").print(traitKindName(kind)).print(" name=");
    TextOutput& out = printName(name).print(" slot_id=").printUInt(slotId);
    if (type) {
        out.print(" type=");
        printName(*type).print(" value_index=").printUInt(index);
    } else {
        // Without a type the index is a class index only for kind 4; otherwise it is a function's
        // method id.
        out.print(kind == kClassTrait ? " class_index=" : " method_info=").printUInt(index);
    }
    out.print("\n");
}

void ObcParser::listTraitMetadata(uint32_t index)
{
    // The pool stores each metadata entry as a byte offset from the start of the block, so the
    // entry is found again from m_start.
    uint32_t pos = m_pool->getMetadataPos(index);
    const uint8_t* at = m_start + pos;
    // Only the metadata name is printed; the item pairs are not listed here.
    uint32_t nameIndex = readTrustedU30(at);
    TextOutput& out = m_core->console().print("            [");
    if (nameIndex && nameIndex < m_pool->stringCount)
        out.printString(m_pool->getString(nameIndex));
    out.print("]\n");
}

void ObcParser::listBody(const uint8_t* entry, MethodInfo* m, uint32_t maxStack, uint32_t localCount,
                         uint32_t initScope, uint32_t maxScope, uint32_t codeLength, uint32_t exceptionCount)
{
    // The method is shown by its method id, not by its position in the body section.
    listEntry(entry)
        .print("method[")
        .printInt(m->methodId)
        .print("] max_stack=")
        .printUInt(maxStack)
        .print(" local_count=")
        .printUInt(localCount)
        .print(" init_scope_depth=")
        .printUInt(initScope)
        .print(" max_scope_depth=")
        .printUInt(maxScope)
        .print(" code_length=")
        .printUInt(codeLength)
        .print(" exception_count=")
        .printUInt(exceptionCount)
        .print("\n");
}

// One handler, read again from `at` (already checked): from, to, target,
// type name, variable name.
void ObcParser::listException(uint32_t k, const uint8_t* at)
{
    // Each handler starts with three plain offsets into the code; only the type and variable name
    // are indices into the multiname table.
    uint32_t from = readTrustedU30(at);
    uint32_t to = readTrustedU30(at);
    uint32_t target = readTrustedU30(at);
    TextOutput& out = m_core->console()
                          .print("            exception[")
                          .printUInt(k)
                          .print("] from=")
                          .printUInt(from)
                          .print(" to=")
                          .printUInt(to)
                          .print(" target=")
                          .printUInt(target)
                          .print(" type=");
    // printNameAt does not advance `at`, so the type index is skipped on the next line.
    printNameAt(at).print(" name=");
    readTrustedU30(at);
    // A copy is used to peek at the variable-name index, so `at` still points at it for
    // printNameAt.
    const uint8_t* nameAt = at;
    // Index 0 means the handler binds no variable.
    if (readTrustedU30(nameAt) == 0)
        out.print("(none)");
    else
        printNameAt(at);
    out.print("\n");
}

void ObcParser::listCannotExtend(String* name, Traits* base)
{
    // Printed to the console before the reader raises 1103 for the same class.
    m_core->console().printString(name).print(" can't extend final class ").printString(base->format()).print("\n");
}

void ObcParser::listIllegalOverride(Traits* type, const Multiname& name)
{
    // Printed to the console before the reader raises 1053 for the same trait.
    m_core->console().print("illegal override in ").printString(type->format()).print(": ");
    printName(name).print("\n");
}

} // namespace ovmplus
