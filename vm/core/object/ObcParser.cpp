// The byte-code block reader.
#include "ovmplus/ObcParser.h"

#include <cstring>

#include "ovmplus/Domain.h"
#include "ovmplus/Exception.h"
#include "ovmplus/MethodInfo.h"
#include "ovmplus/Multiname.h"
#include "ovmplus/Namespace.h"
#include "ovmplus/NativeTables.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/Traits.h"
#include "ovmplus/VMString.h"

namespace ovmplus {

namespace {
// The only version the reader accepts; any other major or minor raises 1042 before a parser is
// built.
constexpr uint16_t kMajor = 46;
constexpr uint16_t kMinor = 16;

// Low nibble of a trait's kind byte; the high nibble holds the TraitAttr bits.
enum TraitKindByte { kSlot = 0, kMethod = 1, kGetter = 2, kSetter = 3, kClass = 4, kFunction = 5, kConst = 6 };
enum TraitAttr { kAttrFinal = 0x1, kAttrOverride = 0x2, kAttrMetadata = 0x4 };
// Kind bytes of the constant tables, as the listing names them.
enum ConstantKindByte { kUtf8Kind = 1, kIntKind = 3, kUintKind = 4, kDoubleKind = 6 };

// Every table gets at least one element, so a count of 0 still yields a valid zeroed array and
// index 0 is always addressable.
template <class T>
T* allocTable(KVgc::GC* gc, uint32_t count, bool pointers)
{
    size_t n = count ? count : 1;
    // Pointer tables are marked as holding pointers so the collector scans them; number and offset
    // tables are only zeroed.
    return static_cast<T*>(gc->allocArray(n, sizeof(T), pointers ? (KVgc::kZero | KVgc::kContainsPointers)
                                                                  : KVgc::kZero));
}
} // namespace

ObcPool* parseObcBlock(OvmCore* core, const uint8_t* block, uint32_t length, Toplevel* toplevel, Domain* domain,
                       const ObcNatives* natives, bool allowFunctionSubclass)
{
    // Four bytes are needed just for the version, so a shorter block is malformed before anything
    // else is read.
    if (length < 4)
        throwVerifyError(core, toplevel, 1107);
    // The version is little-endian, minor first: bytes 10 00 2E 00 give minor 16 and major 46.
    uint16_t minor = uint16_t(block[0] | (block[1] << 8));
    uint16_t major = uint16_t(block[2] | (block[3] << 8));
    // The mismatching major and minor are passed as the error's arguments.
    if (major != kMajor || minor != kMinor)
        throwVerifyError(core, toplevel, 1042, core->internInt(major), core->internInt(minor));
    // The parser starts reading after the four version bytes; a null result from parse means a
    // section reader gave up, reported as malformed.
    ObcParser parser(core, block, length, toplevel, domain, natives, allowFunctionSubclass);
    ObcPool* pool = parser.parse();
    if (!pool)
        throwVerifyError(core, toplevel, 1107);
    return pool;
}

ObcParser::ObcParser(OvmCore* core, const uint8_t* block, uint32_t length, Toplevel* toplevel, Domain* domain,
                     const ObcNatives* natives, bool allowFunctionSubclass)
    : m_toplevel(toplevel), m_domain(domain), m_core(core), m_start(block), m_length(length),
      m_pos(block + 4), m_end(block + length), m_natives(natives), m_allowFunctionSubclass(allowFunctionSubclass),
      m_verbose(s_verbose)
{
    // Packs the same four bytes into one word, minor in the low half and major in the high half,
    // later stored on the pool and shown by the listing.
    m_version = uint32_t(block[0] | (block[1] << 8) | (block[2] << 16) | (uint32_t(block[3]) << 24));
}

// Read once per parser in the constructor, so changing it affects only blocks read afterwards.
bool ObcParser::s_verbose = false;

ObcStatistics& obcStatistics()
{
    // One process-wide counter set; section readers add their byte counts only while its enabled
    // flag is set.
    static ObcStatistics statistics;
    return statistics;
}

// Instantiated twice, with and without the listing, so the listing calls compile away entirely
// from the normal path.
template <bool Listing>
ObcPool* ObcParser::parseSections()
{
    // Sections are read strictly in block order; each reader leaves m_pos at the next section's
    // first byte.
    if constexpr (Listing)
        listHeader();
    parseCpool<Listing>();
    parseMethodInfos<Listing>();
    parseMetadata<Listing>();
    if (!parseInstanceInfos<Listing>())
        return nullptr;
    // The first pool read by a core is the one that defines the built-in types, detected by the
    // Class type not being set yet.
    m_firstPool = CoreTypes::of(m_core).klass == nullptr;
    // Runs after the instance infos because it looks the built-in types up among this pool's named
    // traits, and before the class infos because those use the Class type as the base of every
    // class's traits.
    if (m_firstPool)
        registerBuiltinTypes();
    parseClassInfos<Listing>();
    // Needs the class traits, which exist only once the class infos are read.
    if (m_firstPool)
        recordBuiltinClassTypes();
    if (!parseScriptInfos<Listing>())
        return nullptr;
    parseMethodBodies<Listing>();
    return m_pool;
}

ObcPool* ObcParser::parse()
{
    // volatile so the value survives the longjmp that TRY and CATCH unwind with.
    ObcPool* volatile result = nullptr;
    TRY(m_core) {
        result = m_verbose ? parseSections<true>() : parseSections<false>();
    }
    // Any error raised while reading lands here, including the verify errors the reader throws
    // itself.
    CATCH(Exception* e) {
        // Scratch state goes with the parser. The reader's own errors and
        // script error objects pass unchanged; anything else is reported as
        // a malformed block.
        m_instances = nullptr;
        m_metadataNames = nullptr;
        // fail sets m_raising before throwing, so the reader's own errors skip this; other
        // non-object exceptions are replaced by a 1107 raised from here instead of being rethrown.
        if (!m_raising && !isObjectAtom(e->atom))
            fail(1107);
        // Reached only when the exception is the reader's own or a script error object; it is
        // thrown on unchanged.
        m_core->throwException(e);
    }
    END_CATCH
    return result;
}

// ---- errors ----

String* ObcParser::num(uint32_t v)
{
    return m_core->internDouble(double(v));
}

// Every reader error goes through here; it does not return.
void ObcParser::fail(int id, String* a1, String* a2, String* a3)
{
    // Marks the exception as the reader's own so parse passes it through unchanged.
    m_raising = true;
    throwVerifyError(m_core, m_toplevel, id, a1, a2, a3);
}

// The two numbers are interned as strings, typically the bad index and the table's count.
void ObcParser::failIndex(int id, uint32_t a, uint32_t b)
{
    fail(id, num(a), num(b));
}

// ---- primitive readers ----

uint8_t ObcParser::readByte()
{
    // Reading past the block's end is a malformed block, never a read beyond the buffer.
    if (m_pos >= m_end)
        fail(1107);
    return *m_pos++;
}

// Variable-length unsigned integer: seven bits per byte, lowest group first, high bit meaning
// another byte follows.
uint32_t ObcParser::readU32()
{
    uint32_t r = 0;
    // At most five bytes are read even if the fifth still has its high bit set; bits beyond 32 are
    // shifted out.
    for (int i = 0; i < 5; ++i) {
        uint8_t b = readByte();
        // Bytes 0x81 0x01 give 1 | (1 << 7) = 129.
        r |= uint32_t(b & 0x7F) << (7 * i);
        if (!(b & 0x80))
            break;
    }
    return r;
}

// Same encoding, limited to values below 2^30; counts and indices use this form.
uint32_t ObcParser::readU30()
{
    uint32_t r = readU32();
    if (r >= 0x40000000u)
        fail(1107);
    return r;
}

// Eight bytes, little-endian, reinterpreted as an IEEE double.
double ObcParser::readDouble()
{
    if (m_end - m_pos < 8)
        fail(1107);
    uint64_t bits = 0;
    // Builds the 64-bit pattern from the last byte down, so m_pos[0] ends up as the lowest byte.
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | m_pos[i];
    m_pos += 8;
    double d;
    // memcpy copies the bit pattern into the double without a pointer cast.
    std::memcpy(&d, &bits, 8);
    return d;
}

// A count larger than the bytes left in the block cannot be real, so the tables allocated from it
// stay bounded by the block's size.
uint32_t ObcParser::readCount()
{
    uint32_t n = readU30();
    if (n > uint32_t(m_end - m_pos))
        fail(1107);
    return n;
}

// ---- bounded index readers ----

String* ObcParser::resolveString()
{
    // Index 0 is not a string here: every constant table leaves entry 0 unused, so a required
    // string must be 1 or more.
    uint32_t i = readU30();
    if (i == 0 || i >= m_pool->stringCount)
        failIndex(1032, i, m_pool->stringCount);
    return m_pool->getString(i);
}

Namespace* ObcParser::resolveNamespace()
{
    // Unlike strings, a namespace index of 0 is allowed and means none.
    uint32_t i = readU30();
    if (i == 0)
        return nullptr;
    if (i >= m_pool->namespaceCount)
        failIndex(1032, i, m_pool->namespaceCount);
    return m_pool->getNamespace(i);
}

void ObcParser::resolveQName(Multiname& out)
{
    // Only a fully static qualified name is accepted: no runtime namespace, no runtime name, no
    // namespace set.
    uint32_t i = readU30();
    if (i == 0 || i >= m_pool->multinameCount)
        failIndex(1032, i, m_pool->multinameCount);
    m_pool->decodeMultiname(i, out);
    // The qualified-name check is on the decoded name, so a valid index to the wrong kind of name
    // fails with 1033 and the index.
    if (!out.isQName() || out.isRtns() || out.isRtname())
        fail(1033, num(i));
}

void ObcParser::resolveTypeName(Multiname& out)
{
    // Index 0 stands for the any type, given as public "*".
    uint32_t i = readU30();
    // The type is only decoded, not looked up; an unknown type is not an error here.
    if (i == 0) {
        out = Multiname(m_core->publicNamespace, m_core->kAsterisk, true);
        return;
    }
    if (i >= m_pool->multinameCount)
        failIndex(1032, i, m_pool->multinameCount);
    m_pool->decodeMultiname(i, out);
}

// Method indices start at 0, unlike constant indices, so 0 is valid.
MethodInfo* ObcParser::resolveMethodInfo()
{
    uint32_t i = readU30();
    if (i >= m_pool->methodCount)
        failIndex(1027, i, m_pool->methodCount);
    MethodInfo* m = m_pool->getMethodInfo(i);
    // A null slot arises when a native method has no prepared info; using it is 1046.
    if (!m)
        fail(1046, num(i));
    return m;
}

// A base or interface type named at the cursor: 0 is none; 1014 when no
// such type is visible, 1022 for void.
Traits* ObcParser::resolveBaseType()
{
    // Only the index is read here; the type itself must already be known to the pool or its
    // domain.
    uint32_t i = readU30();
    if (i == 0)
        return nullptr;
    if (i >= m_pool->multinameCount)
        failIndex(1032, i, m_pool->multinameCount);
    Multiname name;
    m_pool->decodeMultiname(i, name);
    // Set around the lookup so an error it throws passes through parse unchanged.
    m_raising = true;  // a 1008 from the lookup is the reader's own
    Traits* t = m_pool->findNamedTraits(name, m_toplevel);
    m_raising = false;
    if (!t) {
        String* text = name.format(m_core);
        // Without a toplevel the missing name is also printed to the console before the error.
        if (!m_toplevel)
            m_core->console().print("class not found: ").printString(text).print("\n");
        fail(1014, text);
    }
    // void can be neither a base class nor an interface.
    if (t == CoreTypes::of(m_core).voidType)
        fail(1022);
    return t;
}

// ---- constant pool ----

template <bool Listing>
void ObcParser::parseCpool()
{
    // Each constant table is a count n followed by entries 1 to n-1; entry 0 exists in every table
    // but is never read from the block.
    KVgc::GC* gc = m_core->gc();
    ObcStatistics& stats = obcStatistics();
    const uint8_t* const cpoolAt = m_pos;
    const uint8_t* tableAt = m_pos;
    // Adds the bytes from `tableAt` to the cursor to one counter.
    auto count = [&](uint32_t ObcStatistics::*field) {
        // Counts bytes since the previous call, then moves the mark, so each table's size lands in
        // its own counter.
        if (stats.enabled)
            stats.*field += uint32_t(m_pos - tableAt);
        tableAt = m_pos;
    };
    // The pool is told whether the block comes with prepared native methods.
    m_pool = ObcPool::create(m_core, m_start, m_length, m_natives && m_natives->methods, m_verbose);
    if (!m_pool)
        fail(1107);
    m_pool->m_version = m_version;
    m_pool->setDomain(m_domain);

    // The int table needs no pointer scanning, so it is allocated as plain data.
    uint32_t n = readCount();
    m_pool->m_ints = allocTable<uint32_t>(gc, n, false);
    gc->writeBarrierFind(&m_pool->m_ints, m_pool->m_ints);
    // Stored as raw 32-bit words; the listing shows them as signed.
    for (uint32_t i = 1; i < n; ++i) {
        m_pool->m_ints[i] = readU32();
        if constexpr (Listing)
            listConstant("cpool_int", i, kIntKind).printInt(int32_t(m_pool->m_ints[i])).print("\n");
    }
    m_pool->intCount = n;
    count(&ObcStatistics::cpoolInt);

    n = readCount();
    uint32_t* uints = allocTable<uint32_t>(gc, n, false);
    gc->writeBarrier(m_pool, &m_pool->m_uints, uints);
    for (uint32_t i = 1; i < n; ++i) {
        uints[i] = readU32();
        if constexpr (Listing)
            listConstant("cpool_uint", i, kUintKind).printUInt(uints[i]).print("\n");
    }
    m_pool->uintCount = n;
    count(&ObcStatistics::cpoolUint);

    n = readCount();
    // Doubles are boxed by the core and the table holds the box pointers, so the table is scanned.
    double** doubles = allocTable<double*>(gc, n, true);
    gc->writeBarrier(m_pool, &m_pool->m_doubles, doubles);
    for (uint32_t i = 1; i < n; ++i) {
        double d = readDouble();
        Atom box = m_core->allocDouble(d);
        if (!box)
            fail(1107);
        // The barrier takes the raw pointer inside the atom, not the tagged atom.
        gc->writeBarrier(doubles, &doubles[i], atomPtr(box));
        if constexpr (Listing)
            listConstant("cpool_double", i, kDoubleKind).printDouble(d).print("\n");
    }
    m_pool->doubleCount = n;
    count(&ObcStatistics::cpoolDouble);

    n = readCount();
    String** strings = allocTable<String*>(gc, n, true);
    gc->writeBarrier(m_pool, &m_pool->m_strings, strings);
    // Each string is a byte length followed by that many UTF-8 bytes.
    for (uint32_t i = 1; i < n; ++i) {
        uint32_t len = readU30();
        // The length is checked against the rest of the block before any byte is read.
        if (len >= uint32_t(m_end - m_pos))
            fail(1107);
        String* s = m_core->internUTF8(reinterpret_cast<const char*>(m_pos), int32_t(len));
        if (!s)
            fail(1107);
        m_pos += len;
        gc->writeBarrierRC(strings, &strings[i], s);
        if constexpr (Listing)
            listConstant("cpool_string", i, kUtf8Kind).printString(s).print("\n");
    }
    m_pool->stringCount = n;
    count(&ObcStatistics::cpoolString);

    n = readCount();
    Namespace** namespaces = allocTable<Namespace*>(gc, n, true);
    gc->writeBarrier(m_pool, &m_pool->m_namespaces, namespaces);
    // The count stays 0 while the table fills and is set to n only after every entry is stored.
    m_pool->namespaceCount = 0;
    for (uint32_t i = 1; i < n; ++i) {
        // Each entry is a kind byte and a string index; index 0 means no name.
        uint8_t kind = readByte();
        uint32_t nameIndex = readU30();
        if (nameIndex && nameIndex >= m_pool->stringCount)
            failIndex(1032, nameIndex, m_pool->stringCount);
        String* uri = nameIndex ? strings[nameIndex] : nullptr;
        Namespace* ns = nullptr;
        // -1 marks the private kind, which is built directly instead of through the core's shared
        // namespaces.
        int vmKind = -1;
        switch (kind) {
        // 0x08 and 0x16 both map to the public kind.
        case 0x08:
        case 0x16: vmKind = Namespace::NS_Public; break;
        case 0x17: vmKind = Namespace::NS_PackageInternal; break;
        case 0x18: vmKind = Namespace::NS_Protected; break;
        case 0x19: vmKind = Namespace::NS_Explicit; break;
        case 0x1A: vmKind = Namespace::NS_StaticProtected; break;
        // A private namespace is created fresh for each entry and not interned, so two entries
        // with the same name give two distinct namespaces; it uses the empty string when unnamed.
        case 0x05:
            ns = Namespace::create(gc, nullObjectAtom, uri ? uri : m_core->kEmptyString, Namespace::NS_Private);
            break;
        default:
            fail(1033, num(i));
        }
        // The other kinds are interned, so equal kind and URI give one namespace across pools;
        // unnamed ones use the core's undefined string as URI.
        if (vmKind >= 0) {
            String* u = uri ? uri : m_core->kundefined;
            ns = m_core->internNamespace(m_core->newNamespace(makeAtom(u, kStringType), vmKind));
        }
        if (!ns)
            fail(1107);
        gc->writeBarrierRC(namespaces, &namespaces[i], ns);
        if constexpr (Listing)
            listNamespace(i, kind, ns);
    }
    m_pool->namespaceCount = n;
    count(&ObcStatistics::cpoolNamespace);

    n = readCount();
    NamespaceSet** sets = allocTable<NamespaceSet*>(gc, n, true);
    gc->writeBarrier(m_pool, &m_pool->m_nssets, sets);
    for (uint32_t i = 1; i < n; ++i) {
        // A set holds namespace indices, each required to be nonzero and in range.
        uint32_t count = readCount();
        NamespaceSet* set = NamespaceSet::create(gc, count);
        if (!set)
            fail(1107);
        gc->writeBarrier(sets, &sets[i], set);
        for (uint32_t k = 0; k < count; ++k) {
            uint32_t nsIndex = readU30();
            // A set may not contain the unused entry 0.
            if (nsIndex == 0)
                fail(1080);
            if (nsIndex >= m_pool->namespaceCount)
                failIndex(1032, nsIndex, m_pool->namespaceCount);
            set->set(k, namespaces[nsIndex]);
        }
        if constexpr (Listing)
            listNamespaceSet(i, set);
    }
    m_pool->nssetCount = n;
    count(&ObcStatistics::cpoolNamespaceSet);

    // Only each multiname's byte offset is kept; the name is decoded later from the block, so here
    // the indices are only range-checked and skipped.
    n = readCount();
    uint32_t* names = allocTable<uint32_t>(gc, n, false);
    gc->writeBarrier(m_pool, &m_pool->m_multinames, names);
    // Reads a string or namespace index, allowing 0 for none.
    auto optionalIndex = [&](uint32_t count) {
        uint32_t v = readU30();
        if (v && v >= count)
            failIndex(1032, v, count);
    };
    // Reads a namespace-set index, which must be nonzero.
    auto setIndex = [&]() {
        uint32_t v = readU30();
        if (v == 0 || v >= m_pool->nssetCount)
            failIndex(1032, v, m_pool->nssetCount);
    };
    for (uint32_t i = 1; i < n; ++i) {
        // The offset of the kind byte, which decodeMultiname later starts from.
        names[i] = uint32_t(m_pos - m_start);
        uint8_t kind = readByte();
        switch (kind) {
        // Qualified names, plain and attribute form: a namespace index then a name index.
        case 0x07:
        case 0x0D:
            optionalIndex(m_pool->namespaceCount);
            optionalIndex(m_pool->stringCount);
            break;
        // Multinames, plain and attribute form: a name index then a namespace set.
        case 0x09:
        case 0x0E:
            optionalIndex(m_pool->stringCount);
            setIndex();
            break;
        // Runtime-namespace names: only the name is in the block.
        case 0x0F:
        case 0x10:
            optionalIndex(m_pool->stringCount);
            break;
        // Runtime namespace and name: nothing follows the kind byte.
        case 0x11:
        case 0x12:
            break;
        // Late-name multinames: only the namespace set.
        case 0x1B:
        case 0x1C:
            setIndex();
            break;
        default:
            fail(1033, num(i));
        }
        if constexpr (Listing)
            listMultiname(i, kind);
    }
    m_pool->multinameCount = n;
    count(&ObcStatistics::cpoolMultiname);
    // The whole constant pool's size, counted once in addition to the per-table counters.
    if (stats.enabled)
        stats.cpool += uint32_t(m_pos - cpoolAt);
}

// ---- method infos ----

template <bool Listing>
void ObcParser::parseMethodInfos()
{
    KVgc::GC* gc = m_core->gc();
    m_section = m_pos;
    // Method entries start at index 0; there is no unused entry as in the constant tables.
    uint32_t n = readU30();
    // A zero count still needs one byte left for the sections after it.
    if ((n ? n : 1) > uint32_t(m_end - m_pos))
        fail(1107);
    MethodInfo** methods = allocTable<MethodInfo*>(gc, n, true);
    if (!methods)
        fail(1107);
    gc->writeBarrier(m_pool, &m_pool->m_methods, methods);
    m_pool->methodCount = n;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* entry = m_pos;
        uint32_t paramCount = readU30();
        // Offset of the return type index; the parameter types follow it, so the signature can be
        // read again later from here.
        uint32_t signaturePos = uint32_t(m_pos - m_start);
        Multiname type;
        resolveTypeName(type);
        if constexpr (Listing)
            listMethod(i, entry, type, paramCount);
        for (uint32_t j = 0; j < paramCount; ++j) {
            resolveTypeName(type);
            if constexpr (Listing)
                listParamType(j, type);
        }
        uint32_t nameIndex = readU30();
        uint8_t flags = readByte();
        if constexpr (Listing)
            listMethodName(nameIndex, flags);
        MethodInfo* m;
        // Native methods were built before reading, one per method index, from the host's native
        // tables.
        if (flags & MethodInfo::NATIVE) {
            // A block that declares native methods but comes without native tables is rejected
            // with 1079.
            if (!m_natives || !m_natives->methods)
                fail(1079);
            // A native index without a prepared method: the method does not
            // exist for the rest of the block.
            if (i >= m_natives->methodCount || !m_natives->methods[i])
                fail(1046, num(i));
            // The prepared method is used as is; its existing flags are kept and the block's flags
            // added below.
            m = m_natives->methods[i];
        } else {
            m = MethodInfo::create(gc);
            if (!m)
                fail(1107);
            String* name;
            // Index 0 gives a generated name such as "MethodInfo-7" for the method at index 7.
            if (nameIndex) {
                if (nameIndex >= m_pool->stringCount)
                    failIndex(1032, nameIndex, m_pool->stringCount);
                name = m_pool->getString(nameIndex);
            } else {
                char buf[32];
                std::snprintf(buf, sizeof buf, "MethodInfo-%u", unsigned(i));
                name = m_core->newString(buf);
            }
            m->setName(name);
        }
        m->setPool(m_pool);
        m->methodId = int32_t(i);
        m->paramCount = paramCount;
        m->signaturePos = signaturePos;
        // ORed, not assigned, so flags a native method already had stay set.
        m->flags |= flags;
        // Optional parameters are a count of at most paramCount, then a value index and kind byte
        // per parameter, which are skipped here.
        if (flags & MethodInfo::HAS_OPTIONAL) {
            uint32_t optional = readU30();
            if (optional > paramCount)
                fail(1107);
            m->optionalCount = optional;
            for (uint32_t j = 0; j < optional; ++j) {
                readU30();
                readByte();
            }
        }
        // Parameter names are only skipped; nothing keeps them.
        if (flags & MethodInfo::HAS_PARAM_NAMES)
            for (uint32_t j = 0; j < paramCount; ++j)
                readU30();
        gc->writeBarrier(methods, &methods[i], m);
    }
    if (obcStatistics().enabled)
        obcStatistics().methods += uint32_t(m_pos - m_section);
}

// ---- metadata ----

template <bool Listing>
void ObcParser::parseMetadata()
{
    KVgc::GC* gc = m_core->gc();
    // Metadata entries start at index 0, each a name, an item count and key and value index pairs.
    uint32_t n = readCount();
    uint32_t* positions = allocTable<uint32_t>(gc, n, false);
    String** names = allocTable<String*>(gc, n, true);
    if (!positions || !names)
        fail(1107);
    gc->writeBarrier(m_pool, &m_pool->m_metadata, positions);
    // The names are kept only while reading, so parseTraits can match a trait's metadata against
    // the names that set method flags.
    m_metadataNames = names;
    // Interned, so parseTraits can compare metadata names by pointer.
    m_kVerboseVerify = m_core->internCString("VerboseVerify");
    if constexpr (Listing)
        listLine().print("metadata_count=").printUInt(n).print("\n");
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* entry = m_pos;
        // Each entry's byte offset is kept so the entry can be read again later.
        positions[i] = uint32_t(m_pos - m_start);
        gc->writeBarrier(names, &names[i], resolveString());
        // Item keys and values are skipped without checks.
        uint32_t items = readU30();
        for (uint32_t k = 0; k < items; ++k) {
            readU30();
            readU30();
        }
        if constexpr (Listing)
            listMetadata(entry);
    }
    m_pool->metadataCount = n;
}

// ---- instance infos ----

String* ObcParser::methodName(Traits* type, const char* sep, const Multiname& name)
{
    // Builds names such as the type's display name, then "/get ", then the qualified trait name.
    String* s = m_core->concatStrings(type->format(), m_core->newString(sep));
    return m_core->concatStrings(s, Multiname::formatQName(m_core, name.getNamespace(), name.getName()));
}

template <bool Listing>
bool ObcParser::parseInstanceInfos()
{
    KVgc::GC* gc = m_core->gc();
    CoreTypes& types = CoreTypes::of(m_core);
    m_section = m_pos;
    // The instance count also serves as the class count: the class section that follows has one
    // entry per instance and carries no count of its own.
    uint32_t n = readCount();
    m_classCount = n;
    m_pool->classCount = n;
    // m_instances is scratch for the class and script sections, which look instance traits up by
    // class index.
    m_instances = allocTable<Traits*>(gc, n, true);
    MethodInfo** classes = allocTable<MethodInfo*>(gc, n, true);
    if (!m_instances || !classes)
        fail(1107);
    gc->writeBarrier(m_pool, &m_pool->m_classes, classes);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* entry = m_pos;
        Multiname qname;
        // The class name must be a static qualified name with a name part.
        resolveQName(qname);
        String* name = qname.getName();
        Namespace* ns = qname.getNamespace();
        if (!name)
            fail(1107);
        // Kept so the listing can print the base name from its index.
        const uint8_t* baseAt = m_pos;
        Traits* base = resolveBaseType();
        String* display = Multiname::formatQName(m_core, ns, name);
        if (base) {
            // Final classes and Class can never be extended; Function only when the reader was
            // built to allow it.
            if (base->isFinal() || base == types.klass || (base == types.function && !m_allowFunctionSubclass)) {
                if constexpr (Listing)
                    listCannotExtend(display, base);
                fail(1103, display);
            }
            // A class may not extend an interface.
            if (base->isInterface())
                fail(1110, display, base->format());
        }
        // Bits: 0x01 sealed, 0x02 final, 0x04 interface, 0x08 a protected namespace index follows.
        uint8_t flags = readByte();
        Namespace* protectedNs = (flags & 0x08) ? resolveNamespace() : nullptr;

        // This first pass only checks the interfaces and sizes the traits; they are attached after
        // the traits are built.
        uint32_t interfaceCount = readCount();
        const uint8_t* interfacesAt = m_pos;
        uint32_t implemented = 0;
        for (uint32_t k = 0; k < interfaceCount; ++k) {
            Traits* iface = resolveBaseType();
            if (!iface || !iface->isInterface())
                fail(1111, display, iface ? iface->format() : m_core->knull);
            // Interfaces the base already implements add nothing; others add themselves plus
            // everything they implement, for example 3 for an interface that extends two others.
            if (!base || !base->findImplementedType(iface))
                implemented += 1 + iface->implementedCount();
        }

        // Each class has exactly one instance initializer.
        MethodInfo* iinit = resolveMethodInfo();
        if constexpr (Listing)
            listInstance(i, entry, qname, baseAt, interfaceCount, interfacesAt, iinit);
        // The instance traits follow the initializer index directly in the block.
        Traits* t = parseTraits<Listing>(base, ns, name, nullptr, implemented, protectedNs);
        // The first class with no base becomes the core's Object type, if none is set yet.
        if (!base && !types.object)
            types.object = t;

        // Dynamic unless the sealed bit is set.
        t->setFlag(Traits::kDynamic, !(flags & 0x01));
        t->setFlag(Traits::kFinal, (flags & 0x02) != 0);
        // Native records are matched to classes by index; classes past the native table get none.
        const NativeClassRecord* record = nullptr;
        if (m_natives && m_natives->classes && i < m_natives->classCount)
            record = m_natives->classes[i];
        t->nativeClass = record;
        if (record)
            t->nativeSize = record->instanceSize;
        else {
            // A class without a native record takes the first larger native size found up its base
            // chain, so a plain subclass of a native class is allocated like its native base.
            t->nativeSize = kPlainObjectSize;
            for (Traits* b = base; b; b = b->base())
                if (b->nativeSize > kPlainObjectSize) {
                    t->nativeSize = b->nativeSize;
                    break;
                }
        }
        // Interfaces may declare no slots and may not have a base class.
        if (flags & 0x04) {
            t->setFlag(Traits::kInterface);
            if (t->slotCount > 0)
                fail(1057, display);
            if (base)
                fail(1110, display, base->format());
        }
        // An initializer can belong to only one type; reusing one is 1071.
        if (iinit->isBound())
            fail(1071, iinit->name(), iinit->declaringTraits()->format());
        // Named like the display name followed by "$iinit".
        iinit->setName(m_core->concatStrings(display, m_core->newString("$iinit")));
        iinit->bind(t);
        t->setInit(iinit);

        // The cursor is after the traits; it goes back to the interface indices to resolve them a
        // second time and attach them, then returns.
        const uint8_t* resume = m_pos;
        m_pos = interfacesAt;
        for (uint32_t k = 0; k < interfaceCount; ++k)
            if (!t->addImplementedType(resolveBaseType()))
                fail(1107);
        m_pos = resume;

        // Stored in the scratch table by class index, for the class infos and class traits.
        gc->writeBarrier(m_instances, &m_instances[i], t);
        // The first definition of a name in the pool wins; a later one with the same name is kept
        // only in m_instances.
        if (!m_pool->getNamedTraits(name, ns))
            m_pool->addNamedTraits(name, ns, t);
    }
    if (obcStatistics().enabled)
        obcStatistics().instances += uint32_t(m_pos - m_section);
    return true;
}

// ---- built-in types (first pool of a core) ----

void ObcParser::registerBuiltinTypes()
{
    // Only called for a core's first pool; types missing from it stay null, and every use below
    // checks for that.
    CoreTypes& types = CoreTypes::of(m_core);
    // Looks in this pool's named traits, filled by parseInstanceInfos.
    auto named = [&](const char* text) { return m_pool->findNamedTraitsByName(m_core->internCString(text)); };
    types.klass = named("Class");
    types.namespaceType = named("Namespace");
    types.function = named("Function");
    types.boolean = named("Boolean");
    types.number = named("Number");
    types.intType = named("int");
    types.uintType = named("uint");
    types.string = named("String");
    types.array = named("Array");
    types.regexp = named("RegExp");
    types.date = named("Date");
    types.error = named("Error");
    types.qname = named("QName");
    types.xml = named("XML");
    types.xmlList = named("XMLList");
    types.methodClosure = named("MethodClosure");

    // null and void are not defined in the block; they are built here as empty, final, resolved
    // public types.
    auto special = [&](const char* text) {
        Traits* t = Traits::create(m_core, nullptr, 0, 0, 0);
        if (!t)
            fail(1107);
        t->setName(m_core->publicNamespace, m_core->internCString(text));
        t->setFlag(Traits::kFinal);
        t->setFlag(Traits::kResolved);
        return t;
    };
    // Set after the instance infos, so during that section a base type is never compared against
    // void.
    types.nullType = special("null");
    types.voidType = special("void");
    // void is reachable under both "void" and "Void".
    if (m_domain) {
        m_domain->addNamedTraits(types.voidType->name(), m_core->publicNamespace, types.voidType);
        m_domain->addNamedTraits(m_core->internCString("Void"), m_core->publicNamespace, types.voidType);
    }
    // Types whose values the core holds directly rather than as objects.
    for (Traits* t : {types.object, types.voidType, types.intType, types.uintType, types.boolean, types.number})
        if (t)
            t->setFlag(Traits::kMachineType);
    for (Traits* t : {types.intType, types.uintType, types.number})
        if (t)
            t->setFlag(Traits::kNumeric);
    // XML and XMLList are made sealed, Boolean and MethodClosure dynamic, overriding their flags
    // from the block.
    for (Traits* t : {types.xml, types.xmlList})
        if (t)
            t->setFlag(Traits::kDynamic, false);
    if (types.boolean)
        types.boolean->setFlag(Traits::kDynamic);
    if (types.methodClosure)
        types.methodClosure->setFlag(Traits::kDynamic);
    // Marks the types the core treats as built-in.
    for (Traits* t : {types.boolean, types.klass, types.function, types.namespaceType, types.nullType, types.number,
                      types.intType, types.uintType, types.object, types.string, types.voidType, types.xml,
                      types.xmlList, types.qname, types.methodClosure})
        if (t)
            t->setFlag2(Traits::kBuiltin);
    if (types.object)
        types.object->setFlag2(Traits::kObjectType);
}

// Class traits are named after their instance type with "$" added, which is what the names here
// match.
void ObcParser::recordBuiltinClassTypes()
{
    CoreTypes& types = CoreTypes::of(m_core);
    // A class without a stored initializer or without a name is skipped.
    for (uint32_t i = 0; i < m_classCount; ++i) {
        MethodInfo* cinit = m_pool->getClass(i);
        Traits* c = cinit ? cinit->declaringTraits() : nullptr;
        if (!c || !c->name())
            continue;
        String* name = c->name();
        // Only the first exact match is kept per class; other classes are ignored.
        if (name->equalsLatin1("Math$"))
            types.mathClass = c;
        else if (name->equalsLatin1("Number$"))
            types.numberClass = c;
        else if (name->equalsLatin1("int$"))
            types.intClass = c;
        else if (name->equalsLatin1("uint$"))
            types.uintClass = c;
        else if (name->equalsLatin1("Boolean$"))
            types.booleanClass = c;
        else if (name->equalsLatin1("String$"))
            types.stringClass = c;
    }
}

// ---- class infos ----

template <bool Listing>
void ObcParser::parseClassInfos()
{
    KVgc::GC* gc = m_core->gc();
    CoreTypes& types = CoreTypes::of(m_core);
    m_section = m_pos;
    if constexpr (Listing)
        listLine().print("class_count=").printUInt(m_classCount).print("\n");
    // One class entry per instance entry, in the same order, so index i pairs with m_instances[i].
    for (uint32_t i = 0; i < m_classCount; ++i) {
        const uint8_t* entry = m_pos;
        Traits* itraits = m_instances[i];
        // Each class entry is the class initializer index followed by the class's static traits.
        MethodInfo* cinit = resolveMethodInfo();
        if constexpr (Listing)
            listClass(i, entry, itraits, cinit);
        String* display = itraits->format();
        // The class traits are the instance name plus "$", in the same namespace and with the same
        // protected namespace.
        String* name = m_core->internString(m_core->concatStrings(itraits->name(), m_core->newString("$")));
        // Class traits use the Class type as base, which is why the built-in types must be set
        // before this section.
        Traits* ctraits = parseTraits<Listing>(types.klass, itraits->ns(), name, nullptr, 0, itraits->protectedNamespace());
        // A native class also gives its class object a native size; otherwise the plain class
        // object size is used.
        if (itraits->nativeClass) {
            ctraits->nativeClass = itraits->nativeClass;
            ctraits->nativeSize = itraits->nativeClass->classObjectSize;
        } else {
            ctraits->nativeSize = kPlainClassObjectSize;
        }
        if (cinit->isBound())
            fail(1071, cinit->name(), cinit->declaringTraits()->format());
        cinit->setName(m_core->concatStrings(display, m_core->newString("$cinit")));
        cinit->bind(ctraits);
        ctraits->setInit(cinit);
        // Class objects are always dynamic and final.
        ctraits->setFlag(Traits::kDynamic);
        ctraits->setFlag(Traits::kFinal);
        ctraits->setItraits(itraits);
        // Class initializers are marked to run only in the interpreter.
        cinit->flags |= MethodInfo::INTERP_ONLY;
        // Only now does the pool's class table hold the initializer, so getClass returns null for
        // every class before this point.
        gc->writeBarrier(m_pool->m_classes, &m_pool->m_classes[i], cinit);
    }
    if (obcStatistics().enabled)
        obcStatistics().classes += uint32_t(m_pos - m_section);
}

// ---- script infos ----

template <bool Listing>
bool ObcParser::parseScriptInfos()
{
    KVgc::GC* gc = m_core->gc();
    CoreTypes& types = CoreTypes::of(m_core);
    m_section = m_pos;
    // Script entries start at index 0; each is an initializer index followed by the script's
    // traits.
    uint32_t n = readU30();
    if (n && n > uint32_t(m_end - m_pos))
        fail(1107);
    // Zero scripts still get a one-element table.
    MethodInfo** scripts = allocTable<MethodInfo*>(gc, n, true);
    if (!scripts)
        fail(1107);
    gc->writeBarrier(m_pool, &m_pool->m_scripts, scripts);
    m_pool->scriptCount = n;
    // Every script's traits are named "global" in the public namespace.
    String* global = m_core->internCString("global");
    if constexpr (Listing)
        listLine().print("script_count=").printUInt(n).print("\n");
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* entry = m_pos;
        MethodInfo* init = resolveMethodInfo();
        if constexpr (Listing)
            listScript(i, entry, init);
        if (init->isBound())
            fail(1071, init->name(), init->declaringTraits()->format());
        // Passing the initializer makes parseTraits declare each trait's name as defined by this
        // script.
        Traits* t = parseTraits<Listing>(types.object, m_core->publicNamespace, global, init, 0, nullptr);
        t->setFlag(Traits::kFinal);
        t->setFlag(Traits::kDynamic);
        // Native script records are matched by script index.
        const NativeScriptRecord* record = nullptr;
        if (m_natives && m_natives->scripts && i < m_natives->scriptCount)
            record = m_natives->scripts[i];
        t->nativeScript = record;
        // A native record sets the global object's size; otherwise the plain object size is used.
        t->nativeSize = record ? record->globalObjectSize : kPlainObjectSize;
        init->bind(t);
        init->setName(m_core->concatStrings(t->format(), m_core->newString("$init")));
        init->flags |= MethodInfo::INTERP_ONLY;
        t->setInit(init);
        gc->writeBarrier(scripts, &scripts[i], init);
    }
    if (obcStatistics().enabled)
        obcStatistics().scripts += uint32_t(m_pos - m_section);
    return true;
}

// ---- method bodies ----

template <bool Listing>
void ObcParser::parseMethodBodies()
{
    m_section = m_pos;
    uint32_t n = readU30();
    if constexpr (Listing)
        listLine().print("bodies_count=").printUInt(n).print("\n");
    for (uint32_t b = 0; b < n; ++b) {
        const uint8_t* entry = m_pos;
        MethodInfo* m = resolveMethodInfo();
        const uint8_t* bodyPos = m_pos;
        uint32_t maxStack = readU30();
        uint32_t localCount = readU30();
        // The locals must hold every parameter plus one more; with 2 parameters at least 3 locals
        // are needed.
        if (localCount < m->paramCount + 1)
            fail(1107);
        uint32_t initScope = readU30();
        uint32_t maxScope = readU30();
        uint32_t codeLength = readU30();
        // An empty body is rejected with its length as argument.
        if (codeLength == 0)
            fail(1043, num(codeLength));
        // The code is skipped, not read; it must end before the block does.
        if (codeLength >= uint32_t(m_end - m_pos))
            fail(1107);
        m_pos += codeLength;
        uint32_t exceptions = readU30();
        if constexpr (Listing)
            listBody(entry, m, maxStack, localCount, initScope, maxScope, codeLength, exceptions);
        // Any handler marks the method, even when its entries fail below.
        if (exceptions)
            m->flags |= MethodInfo::HAS_EXCEPTIONS;
        // Each handler is from, to and target offsets, which are not checked here, then a type and
        // a variable name.
        for (uint32_t k = 0; k < exceptions; ++k) {
            const uint8_t* handlerAt = m_pos;
            readU30();
            readU30();
            readU30();
            Multiname type;
            resolveTypeName(type);
            // The variable name may be 0 for none.
            uint32_t var = readU30();
            if (var && var >= m_pool->multinameCount)
                failIndex(1032, var, m_pool->multinameCount);
            // The listing reads the handler again from its start, after every index in it has been
            // checked.
            if constexpr (Listing)
                listException(k, handlerAt);
        }
        // The body is read fully before these checks, so the error names the method: native
        // methods, interface methods and methods that already have a body cannot take one.
        if (m->isNative())
            fail(1067, m->name());
        if (m->declaringTraits() && m->declaringTraits()->isInterface())
            fail(1122, m->name());
        if (m->hasBody())
            fail(1121, m->name());
        m->localCount = localCount;
        m->codeLength = codeLength;
        // Unsigned difference; for init 1 and max 3 the scope depth is 2.
        m->scopeDepth = maxScope - initScope;
        m->bodyPos = bodyPos;

        // A body's traits describe its activation object.
        const uint8_t* traitsAt = m_pos;
        uint32_t traitCount = readU30();
        // Activation traits are built only when the method needs an activation or declares traits.
        if ((m->flags & MethodInfo::NEED_ACTIVATION) || traitCount > 0) {
            // parseTraits reads the count itself, so the cursor goes back to it.
            m_pos = traitsAt;
            String* name = m->name() ? m_core->internString(m->name()) : nullptr;
            Traits* act = parseTraits<Listing>(nullptr, m_core->publicNamespace, name, nullptr, 0, nullptr);
            act->setFlag(Traits::kFinal);
            m->setActivationTraits(act);
        } else if constexpr (Listing) {
            listTraitCount(0);
        }
    }
    if (obcStatistics().enabled)
        obcStatistics().bodies += uint32_t(m_pos - m_section);
}

// ---- traits ----

void ObcParser::declareScriptName(MethodInfo* script, String* name, Namespace* ns)
{
    // A namespace with a prefix registers the name across the domain, first script wins; one
    // without a prefix registers only within this pool.
    if (ns && !isNull(ns->getPrefix())) {
        if (m_domain && !m_domain->getNamedScript(name, ns))
            m_domain->addNamedScript(name, ns, script);
    } else if (!m_pool->privateScripts()->get(name, ns)) {
        // Private names are also first-wins, within this pool.
        m_pool->addPrivateScriptName(name, ns, script);
    }
}

// Reads one traits block and builds a Traits over base; implementedCount sizes the interface
// table, and script, when given, makes each name a script definition.
template <bool Listing>
Traits* ObcParser::parseTraits(Traits* base, Namespace* ns, String* name, MethodInfo* script,
                               uint32_t implementedCount, Namespace* protectedNs)
{
    KVgc::GC* gc = m_core->gc();
    // Offset of the count, so the traits can be read again later from the block.
    uint32_t traitsPos = uint32_t(m_pos - m_start);
    uint32_t count = readCount();
    if constexpr (Listing)
        listTraitCount(count);
    Traits* t = Traits::create(m_core, base, count, implementedCount, 0);
    if (!t)
        fail(1107);
    t->setName(ns, name);
    t->setPool(m_pool);
    t->setProtectedNamespace(protectedNs);
    t->traitsPos = traitsPos;
    BindingTable* own = t->bindings();

    // When both the base and this type have protected namespaces, the base's protected bindings
    // are copied under this type's protected namespace so they resolve here too.
    if (base && base->protectedNamespace() && protectedNs) {
        BindingTable* bt = base->bindings();
        for (uint32_t i = bt->next(0); i; i = bt->next(i))
            if (bt->nsAt(i) == base->protectedNamespace())
                own->add(bt->keyAt(i), protectedNs, bt->valueAt(i));
    }

    // Slot ids from the block are used only if no base in the chain with slots comes from another
    // pool; otherwise ids are ignored and slots assigned in order.
    bool honourIds = true;
    for (Traits* b = base; b; b = b->base())
        if (b->pool() != m_pool && b->slotCount > 0)
            honourIds = false;
    // Slots below this number belong to the base type.
    uint32_t baseSlots = base ? base->slotCount : 0;

    for (uint32_t k = 0; k < count; ++k) {
        Multiname qn;
        resolveQName(qn);
        String* tname = qn.getName();
        Namespace* tns = qn.getNamespace();
        if (!tname)
            fail(1107);
        // Low nibble is the trait kind, high nibble the attributes: 0x41 is a method carrying
        // metadata.
        uint8_t kindByte = readByte();
        int kind = kindByte & 0x0F;
        int attrs = kindByte >> 4;
        MethodInfo* traitMethod = nullptr;
        switch (kind) {
        case kMethod:
        case kGetter:
        case kSetter: {
            // The id must still be read to reach the method index.
            uint32_t dispId = readU30();  // dispatch ids from the file are not used
            MethodInfo* m = resolveMethodInfo();
            if constexpr (Listing)
                listMethodTrait(kind, qn, dispId, m, attrs);
            else
                (void)dispId;
            traitMethod = m;
            // The method's name becomes the type, a separator for method, getter or setter, and
            // the trait's name.
            m->setName(methodName(t, kind == kMethod ? "/" : kind == kGetter ? "/get " : "/set ", qn));
            // A method already bound to another type is malformed.
            if (!m->bind(t))
                fail(1107);
            if (attrs & kAttrFinal)
                m->flags |= MethodInfo::FINAL;
            if (attrs & kAttrOverride)
                m->flags |= MethodInfo::OVERRIDE;

            // A name in this type's protected namespace is looked up in the base under the base's
            // protected namespace.
            Namespace* lookupNs = tns;
            if (base && protectedNs && tns == protectedNs && base->protectedNamespace())
                lookupNs = base->protectedNamespace();
            // Overriding is checked against the base's binding for the same name.
            Binding inherited = base ? base->findBinding(tname, lookupNs) : BIND_NONE;
            bool overridable;
            // A method can override only a method; a getter or setter only the same half of a base
            // accessor that is itself a method.
            if (kind == kMethod)
                overridable = bindingKind(inherited) == BKIND_METHOD;
            else if (bindingKind(inherited) == BKIND_ACCESSOR) {
                AccessorPair* p = bindingAccessor(inherited);
                overridable = bindingKind(kind == kGetter ? p->getter : p->setter) == BKIND_METHOD;
            } else
                overridable = false;
            bool isOverride = (attrs & kAttrOverride) != 0;
            // Adding the missing half of a base accessor, for example a getter where the base has
            // only a setter, needs no override attribute.
            bool newHalfOverBaseAccessor = kind != kMethod && !isOverride &&
                                           bindingKind(inherited) == BKIND_ACCESSOR && !overridable;
            // The override attribute without something to override is illegal, and so is a name
            // that already exists in a base without it, except for that new half.
            if (isOverride ? !overridable : (inherited != BIND_NONE && !newHalfOverBaseAccessor)) {
                if constexpr (Listing)
                    listIllegalOverride(t, qn);
                fail(1053, Multiname::formatQName(m_core, tns, tname), t->format());
            }

            if (kind == kMethod) {
                // An override reuses the base method's dispatch id; a new method takes the next
                // one.
                uint32_t id = isOverride ? bindingId(inherited) : t->methodCount++;
                if (!own->add(tname, tns, makeBinding(id, BKIND_METHOD)))
                    fail(1107);
            } else {
                // A getter and setter with the same name share one accessor pair in this type's
                // table.
                Binding existing = own->get(tname, tns);
                if (existing && bindingKind(existing) != BKIND_ACCESSOR)
                    fail(1107);
                // A new pair starts as a copy of the base's pair, so a half not declared here
                // keeps the base's method.
                AccessorPair* pair = existing ? bindingAccessor(existing) : nullptr;
                if (!pair) {
                    pair = AccessorPair::create(gc);
                    if (!pair)
                        fail(1107);
                    // A name the base binds to anything other than an accessor cannot become one
                    // here.
                    if (bindingKind(inherited) == BKIND_ACCESSOR)
                        *pair = *bindingAccessor(inherited);
                    else if (inherited != BIND_NONE)
                        fail(1107);
                    if (!own->add(tname, tns, makeAccessorBinding(pair)))
                        fail(1107);
                }
                // A half copied from the base keeps its id when overridden; only an empty half
                // takes the next id.
                Binding& half = kind == kGetter ? pair->getter : pair->setter;
                if (!half)
                    half = makeBinding(t->methodCount++, BKIND_METHOD);
            }
            // For script traits, methods always declare their name; accessors do so only if the
            // domain has not recorded it yet.
            if (script && (kind == kMethod || !m_domain || !m_domain->getNamedScript(tname, tns)))
                declareScriptName(script, tname, tns);
            break;
        }
        case kSlot:
        case kClass:
        case kFunction:
        case kConst: {
            // Slot ids in the block are one-based; 0 asks for the next free slot.
            uint32_t id = readU30();
            uint32_t slot;
            // With ids honoured, ids 3 then 1 give slots 2 and 0 and a slot count of 3.
            if (honourIds && id) {
                slot = id - 1;
                if (id > t->slotCount)
                    t->slotCount = id;
            } else {
                slot = t->slotCount++;
            }
            // A slot that falls among the base's slots would replace one of them and is rejected
            // with 1053.
            if (slot < baseSlots)
                fail(1053, Multiname::formatQName(m_core, tns, tname), t->format());
            // A name may appear only once among this type's own traits.
            if (own->get(tname, tns))
                fail(1107);
            if (script)
                declareScriptName(script, tname, tns);
            BindingKind bk = BKIND_VAR;
            // A class trait holds a class index and binds as a constant.
            if (kind == kClass) {
                uint32_t index = readU30();
                // The index must name a class read in the instance section.
                if (index >= m_classCount)
                    failIndex(1060, index, m_classCount);
                // The initializer must already be stored by parseClassInfos, so a class trait can
                // only name a class whose class entry has been read; otherwise 1059.
                MethodInfo* cinit = m_pool->getClass(index);
                if (!cinit)
                    fail(1059, num(index));
                // A script defining a class also registers its instance type in the domain, first
                // definition wins.
                if (script && m_domain) {
                    Traits* it = m_instances[index];
                    if (!m_domain->getNamedTraits(it->name(), it->ns()))
                        m_domain->addNamedTraits(it->name(), it->ns(), it);
                }
                // The offset recorded is where the trait's metadata count starts.
                if (attrs & kAttrMetadata)
                    cinit->declaringTraits()->classMetadataPos = uint32_t(m_pos - m_start);
                if constexpr (Listing)
                    listSlotTrait(kind, qn, id, index, nullptr);
                bk = BKIND_CONST;
            } else if (kind == kFunction) {
                MethodInfo* fn = resolveMethodInfo();
                if constexpr (Listing)
                    listSlotTrait(kind, qn, id, uint32_t(fn->methodId), nullptr);
                // Makes makeFunction's errors the reader's own, so parse passes them unchanged.
                m_raising = true;  // type errors of the signature are the reader's own
                fn->makeFunction(m_toplevel);
                m_raising = false;
            } else {
                Multiname type;
                resolveTypeName(type);
                // A value index is followed by a kind byte only when it is nonzero.
                uint32_t valueIndex = readU30();
                if (valueIndex)
                    readByte();
                if constexpr (Listing)
                    listSlotTrait(kind, qn, id, valueIndex, &type);
                bk = kind == kConst ? BKIND_CONST : BKIND_VAR;
            }
            // Class, function, slot and const traits all bind by slot number, with the kind
            // telling a constant from a variable.
            if (!own->add(tname, tns, makeBinding(slot, bk)))
                fail(1107);
            break;
        }
        default:
            fail(1045, num(uint32_t(kind)));
        }
        // The metadata list follows the trait's own data.
        if (attrs & kAttrMetadata) {
            uint32_t mdCount = readU30();
            for (uint32_t j = 0; j < mdCount; ++j) {
                // Indices here start at 0, matching the metadata table.
                uint32_t index = readU30();
                // An index beyond the metadata table is a malformed block.
                if (index >= m_pool->metadataCount)
                    failIndex(1032, index, m_pool->metadataCount);
                if constexpr (Listing)
                    listTraitMetadata(index);
                // Only method, getter and setter traits take flags from their metadata.
                if (traitMethod) {
                    String* md = m_metadataNames[index];
                    // Compared by pointer with the names stored by parseMetadata.
                    if (md == m_core->kNeedsDxns)
                        traitMethod->flags |= MethodInfo::NEEDS_DXNS;
                    else if (md == m_kVerboseVerify)
                        traitMethod->flags |= MethodInfo::VERBOSE_VERIFY;
                }
            }
        }
    }
    return t;
}

} // namespace ovmplus
