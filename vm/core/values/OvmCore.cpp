// The VM core object: construction and teardown, intern tables of strings
// and namespaces, the pre-sweep purge, error texts and the throw path.
#include "ovmplus/OvmCore.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ovmplus/ErrorTexts.h"
#include "ovmplus/MathUtils.h"
#include "ovmplus/ObjectModelHooks.h"

namespace ovmplus {

namespace {

// Both tables start with this many slots; the probe loops mask indices with capacity minus one,
// and rebuilds keep or double the size, so every capacity stays a power of two.
constexpr int32_t kInitialTableCapacity = 1024;
// A string-table slot holding this value is a tombstone: a removed entry that keeps probe chains
// unbroken, while 0 marks a slot never used.
constexpr uintptr_t kDeleted = 1;

// Arrays of counted references outside the collector's heap, with a length
// word in front.
template <class T>
T** newRefArray(int32_t capacity)
{
    // One extra zeroed pointer-sized slot goes in front for the capacity word, and calloc zeroes
    // every entry, so a new table starts with all slots empty.
    uint32_t* block = static_cast<uint32_t*>(calloc(size_t(capacity) + 1, sizeof(void*)));
    if (!block)
        return nullptr;
    block[0] = uint32_t(capacity);
    return reinterpret_cast<T**>(block + 1);
}

template <class T>
void freeRefArray(T** array)
{
    // Steps back over the capacity word to reach the start of the calloc block; a null array is
    // ignored.
    if (array)
        free(reinterpret_cast<uint32_t*>(array) - 1);
}

// XML name test of a prefix: a letter or "_" first, then letters, digits,
// ".", "-" and "_"; characters beyond ASCII are accepted.
bool isXMLNamePrefix(String* s)
{
    // For example "xs" and "_a.b-1" pass, while "1x" and "-a" fail because digits, "." and "-" are
    // allowed only after the first character; a string whose buffer is null fails.
    const wchar* c = s->c_str();
    if (!c)
        return false;
    for (int32_t i = 0; i < s->length(); i++) {
        wchar ch = c[i];
        bool letter = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_' || ch >= 0x80;
        bool more = (ch >= '0' && ch <= '9') || ch == '.' || ch == '-';
        if (!(letter || (i > 0 && more)))
            return false;
    }
    return true;
}

inline bool liveSlot(const void* p)
{
    // True only for object pointers: both the empty value 0 and the tombstone 1 are rejected,
    // which keeps setCounted and the probes from treating a marker as an object.
    return reinterpret_cast<uintptr_t>(p) > kDeleted;
}

} // namespace

// A counted reference held outside the heap: releases the old value unless
// it is 0 or the deleted marker, counts the new one unless it is 0 or 1.
void OvmCore::setCounted(void** slot, void* value)
{
    void* old = *slot;
    if (liveSlot(old))
        static_cast<KVgc::RCObject*>(old)->decRef();
    *slot = value;
    if (liveSlot(value))
        static_cast<KVgc::RCObject*>(value)->incRef();
}

OvmCore::OvmCore(KVgc::GC* gc) : KVgc::GCRoot(gc), m_console(this), m_gc(gc)
{
    kconstructor = kEmptyString = ktrue = kfalse = kundefined = knull = nullptr;
    ktoString = ktoLocaleString = kvalueOf = klength = kobject = kfunction = nullptr;
    kxml = kboolean = knumber = kstring = kuri = kprefix = kglobal = kcallee = nullptr;
    kNeedsDxns = kAsterisk = nullptr;
    kNaN = 0;
    memset(cachedChars, 0, sizeof cachedChars);
    booleanStrings[0] = booleanStrings[1] = nullptr;
    publicNamespace = nullptr;

    m_callback = new SweepCallback(gc, this);
    gc->setCore(this);
    m_langID = -1;

    // The intern tables must exist before the first internCString below, because interning probes
    // them; a failed allocation leaves the capacity 0.
    m_strings = newRefArray<String>(kInitialTableCapacity);
    m_stringCapacity = m_strings ? kInitialTableCapacity : 0;
    m_namespaces = newRefArray<Namespace>(kInitialTableCapacity);
    m_nsCapacity = m_namespaces ? kInitialTableCapacity : 0;

    kEmptyString = internCString("");
    kconstructor = internCString("constructor");
    kundefined = internCString("undefined");
    knull = internCString("null");
    ktrue = internCString("true");
    kfalse = internCString("false");
    ktoString = internCString("toString");
    ktoLocaleString = internCString("toLocaleString");
    kvalueOf = internCString("valueOf");
    klength = internCString("length");
    kobject = internCString("object");
    kboolean = internCString("boolean");
    knumber = internCString("number");
    kstring = internCString("string");
    kxml = internCString("xml");
    kfunction = internCString("function");
    kglobal = internCString("global");
    kcallee = internCString("callee");
    kuri = internCString("uri");
    kprefix = internCString("prefix");
    kNaN = allocDouble(MathUtils::nan());
    kNeedsDxns = internCString("NeedsDxns");
    kAsterisk = internCString("*");
    // Every 7-bit character gets an interned one-unit string indexed by its code, so code such as
    // formatNamespaceSet can fetch "," as cachedChars[','] without allocating.
    for (int c = 0; c < 128; c++) {
        wchar u = wchar(c);
        cachedChars[c] = internUTF16(&u, 1);
    }
    booleanStrings[0] = kfalse;
    booleanStrings[1] = ktrue;
    // The core's own references to its constants are counted.
    String** constants[] = {&kEmptyString, &kconstructor, &kundefined, &knull, &ktrue, &kfalse,
                            &ktoString, &ktoLocaleString, &kvalueOf, &klength, &kobject, &kboolean,
                            &knumber, &kstring, &kxml, &kfunction, &kglobal, &kcallee, &kuri,
                            &kprefix, &kNeedsDxns, &kAsterisk};
    // The table already holds one count per interned string; this adds the core's own count on
    // each constant, released again in the destructor, so a constant stays counted even after its
    // table slot is released.
    for (String** c : constants) {
        if (*c)
            (*c)->incRef();
    }
    for (String* s : cachedChars) {
        if (s)
            s->incRef();
    }
    // The public namespace has the empty URI and therefore, through newNamespace, the empty-string
    // prefix, so internNamespace stores it; the extra count is the core's own.
    publicNamespace = internNamespace(newNamespace(makeAtom(kEmptyString, kStringType), Namespace::NS_Public));
    if (publicNamespace)
        publicNamespace->incRef();
    m_compilerTable = new KVgc::GCHashtable();
    // A zeroed collector block of 4096 bytes whose slot count is taken as 1024; a failed
    // allocation leaves the capacity 0.
    m_traces = static_cast<StackTrace**>(gc->alloc(4096, KVgc::kZero));
    m_traceCapacity = m_traces ? 1024 : 0;
}

OvmCore::~OvmCore()
{
    // Releasing each slot through setCounted drops the table's count on live strings and skips
    // empty and tombstone slots.
    for (int32_t i = 0; i < m_stringCapacity; i++)
        setCounted(reinterpret_cast<void**>(&m_strings[i]), nullptr);
    freeRefArray(m_strings);
    m_strings = nullptr;
    m_stringCapacity = m_stringCount = m_deletedCount = 0;
    delete m_compilerTable;
    m_compilerTable = nullptr;
    for (int32_t i = 0; i < m_nsCapacity; i++)
        setCounted(reinterpret_cast<void**>(&m_namespaces[i]), nullptr);
    freeRefArray(m_namespaces);
    m_namespaces = nullptr;
    m_nsCapacity = m_nsCount = 0;

    delete m_callback;
    m_callback = nullptr;
    // The cached characters and constants are released after the tables, dropping the extra counts
    // the constructor took.
    for (String*& s : cachedChars) {
        if (s)
            s->decRef();
        s = nullptr;
    }
    String** constants[] = {&kEmptyString, &kconstructor, &kundefined, &knull, &ktrue, &kfalse,
                            &ktoString, &ktoLocaleString, &kvalueOf, &klength, &kobject, &kboolean,
                            &knumber, &kstring, &kxml, &kfunction, &kglobal, &kcallee, &kuri,
                            &kprefix, &kNeedsDxns, &kAsterisk};
    for (String** c : constants) {
        if (*c)
            (*c)->decRef();
        *c = nullptr;
    }
    if (publicNamespace)
        publicNamespace->decRef();
    publicNamespace = nullptr;
    booleanStrings[0] = booleanStrings[1] = nullptr;
    if (m_traces)
        m_gc->free(m_traces);
    m_traces = nullptr;
    // The collector's link is cleared only if it still names this core, so another core registered
    // on the same collector is left in place.
    if (m_gc->getCore() == this)
        m_gc->setCore(nullptr);
}

size_t OvmCore::toplevelNativeSize()
{
    return ObjectModel::toplevelNativeSize(this);
}

Toplevel* OvmCore::createToplevel(VTable* vtable)
{
    return ObjectModel::createToplevel(this, vtable);
}

// ---------------------------------------------------------------------------
// String interning

int OvmCore::findString(const wchar* units, int32_t length, uint32_t hash)
{
    // Grows or cleans before probing so an empty slot always exists and the loop ends. The check
    // fires once live, tombstone and new entries exceed 80% of capacity: with 1024 slots, at 820.
    // The table doubles only when live entries pass half of it; otherwise it is rebuilt at the
    // same size to drop tombstones, e.g. 300 live and 520 deleted rebuild at 1024, while 600 live
    // and 220 deleted go to 2048.
    if (4 * int64_t(m_stringCapacity) < 5 * int64_t(m_stringCount + m_deletedCount + 1)) {
        rehashStrings(m_stringCapacity < 2 * m_stringCount ? m_stringCapacity * 2 : m_stringCapacity);
        // -1 is returned only when no table exists after the growth step.
        if (!m_strings)
            return -1;
    }
    int32_t mask = m_stringCapacity - 1;
    int32_t i = int32_t(hash & uint32_t(mask) & 0x7FFFFFFF);
    // The probe offset grows by one each step, so from start i the slots visited are i, i+7, i+15,
    // i+24 and so on, modulo the capacity.
    int32_t step = 7;
    int32_t firstDeleted = -1;
    for (;;) {
        String* s = m_strings[i];
        // An empty slot ends the search: the first tombstone seen is reused if there was one, else
        // this slot; callers tell a hit from a free slot with liveSlot.
        if (!s)
            return firstDeleted >= 0 ? firstDeleted : i;
        if (reinterpret_cast<uintptr_t>(s) == kDeleted) {
            if (firstDeleted < 0)
                firstDeleted = i;
        } else if (s->length() == length && s->equalsUnits(units, length)) {
            return i;
        }
        i = (i + step++) & mask;
    }
}

void OvmCore::rehashStrings(int32_t newCapacity)
{
    String** fresh = newRefArray<String>(newCapacity);
    if (!fresh)
        return;  // keep the old table; insertion will find room or fail later
    int32_t mask = newCapacity - 1;
    for (int32_t j = 0; j < m_stringCapacity; j++) {
        String* s = m_strings[j];
        // Tombstones and empty slots are skipped, so the rebuilt table has no tombstones and the
        // deleted count restarts at 0.
        if (!liveSlot(s))
            continue;
        // Each live string is placed with the same probe sequence findString uses, starting from
        // its hash code, so later lookups find it.
        int32_t i = int32_t(s->hashCode() & uint32_t(mask) & 0x7FFFFFFF);
        int32_t step = 7;
        while (fresh[i])
            i = (i + step++) & mask;
        fresh[i] = s;  // the count moves with the reference
    }
    freeRefArray(m_strings);
    m_strings = fresh;
    m_stringCapacity = newCapacity;
    m_deletedCount = 0;
}

String* OvmCore::internAtIndex(String* s, int slot)
{
    // Reusing a tombstone lowers the deleted count.
    if (reinterpret_cast<uintptr_t>(m_strings[slot]) == kDeleted)
        m_deletedCount--;
    // The slot is cleared first so setCounted has no old value to release; the table then takes
    // one count on s, and setInterned lets later internString calls return s without probing.
    m_strings[slot] = nullptr;
    setCounted(reinterpret_cast<void**>(&m_strings[slot]), s);
    m_stringCount++;
    s->setInterned();
    return s;
}

String* OvmCore::internString(String* s)
{
    if (!s)
        return nullptr;
    // An already interned string is returned as it is, without a table lookup.
    if (s->isInterned())
        return s;
    const wchar* u = s->c_str();
    if (!u)
        return nullptr;
    int slot = findString(u, s->length(), String::hashUnits(u, s->length()));
    if (slot < 0)
        return nullptr;
    // If equal text is already interned, that string is returned and s is not stored; otherwise s
    // itself becomes the interned copy.
    if (liveSlot(m_strings[slot]))
        return m_strings[slot];
    return internAtIndex(s, slot);
}

String* OvmCore::internUTF16(const wchar* units, int32_t count)
{
    uint32_t h = String::hashUnits(units, count);
    // Probing before allocating means interning text that is already present costs no allocation.
    int slot = findString(units, count, h);
    if (slot < 0)
        return nullptr;
    if (liveSlot(m_strings[slot]))
        return m_strings[slot];
    int32_t capacityBefore = m_stringCapacity;
    String* s = String::createUTF16(m_gc, units, count);
    if (!s)
        return nullptr;
    // Allocation may collect, and the purge may have changed the table.
    if (capacityBefore != m_stringCapacity || liveSlot(m_strings[slot])) {
        // A changed capacity or a slot now taken makes the old index stale, so the probe is
        // repeated, which can also find equal text interned in the meantime.
        slot = findString(units, count, h);
        if (slot < 0)
            return nullptr;
        if (liveSlot(m_strings[slot]))
            return m_strings[slot];
    }
    return internAtIndex(s, slot);
}

String* OvmCore::internUTF8(const char* bytes, int32_t count)
{
    // The bytes are decoded into a new string first, since the table compares UTF-16 units; when
    // equal text was already interned, this temporary copy is deleted and the existing string
    // returned.
    String* s = String::createUTF8(m_gc, bytes, count);
    if (!s)
        return nullptr;
    String* interned = internString(s);
    if (interned != s)
        delete s;  // the text was interned already
    return interned;
}

String* OvmCore::internCString(const char* text)
{
    return internUTF8(text, int32_t(strlen(text)));
}

String* OvmCore::internInt(int32_t value)
{
    wchar buf[34];
    int32_t len;
    // For example -42 is formatted in base 10 as "-42" and that text is interned.
    MathUtils::formatIntRadix(value, buf, len, 10, false);
    return internUTF16(buf, len);
}

String* OvmCore::internDouble(double value)
{
    wchar buf[MathUtils::kFormatBufferSize];
    int32_t len;
    // Uses the same formatting call as printDouble, so equal values intern to the same string.
    MathUtils::formatDouble(value, buf, len, MathUtils::DTOSTR_NORMAL, 15);
    return internUTF16(buf, len);
}

// ---------------------------------------------------------------------------
// Namespaces

Namespace* OvmCore::internNamespace(Namespace* ns)
{
    // A namespace whose prefix is null is returned unchanged and never stored; a null namespace is
    // returned as null.
    if (!ns || isNull(ns->getPrefix()))
        return ns;
    // Doubles once live entries reach 80% of capacity, e.g. 820 of 1024; this table needs no
    // tombstones because presweep rebuilds it after removals.
    if (5 * int64_t(m_nsCount) >= 4 * int64_t(m_nsCapacity))
        rehashNamespaces(m_nsCapacity * 2);
    // Without a table the namespace is returned uninterned.
    if (!m_namespaces)
        return ns;
    int32_t mask = m_nsCapacity - 1;
    // The probe starts from the URI word with its low three bits shifted out, while matching
    // compares the whole word, low bits included.
    int32_t i = int32_t((ns->uriWord() >> 3) & uint32_t(mask) & 0x7FFFFFFF);
    int32_t step = 7;
    // The first entry with an equal URI word is returned and the caller's namespace is dropped;
    // reaching an empty slot means none exists, and ns is stored there with a table count.
    while (Namespace* other = m_namespaces[i]) {
        if (other->uriWord() == ns->uriWord())
            return other;
        i = (i + step++) & mask;
    }
    setCounted(reinterpret_cast<void**>(&m_namespaces[i]), ns);
    m_nsCount++;
    return ns;
}

void OvmCore::rehashNamespaces(int32_t newCapacity)
{
    Namespace** fresh = newRefArray<Namespace>(newCapacity);
    if (!fresh)
        return;
    int32_t mask = newCapacity - 1;
    // Empty slots are skipped, closing the gaps that presweep leaves in probe chains.
    for (int32_t j = 0; j < m_nsCapacity; j++) {
        Namespace* ns = m_namespaces[j];
        if (!ns)
            continue;
        int32_t i = int32_t((ns->uriWord() >> 3) & uint32_t(mask) & 0x7FFFFFFF);
        int32_t step = 7;
        while (fresh[i])
            i = (i + step++) & mask;
        fresh[i] = ns;
    }
    freeRefArray(m_namespaces);
    m_namespaces = fresh;
    m_nsCapacity = newCapacity;
}

Namespace* OvmCore::newNamespace(Atom uri, int kind)
{
    String* u = intern(uri);
    if (!u)
        return nullptr;
    // An empty URI gets the empty-string prefix and any other URI an undefined one, e.g. "" gives
    // prefix "" and "a:b" gives undefined.
    Atom prefix = u->length() == 0 ? makeAtom(kEmptyString, kStringType) : undefinedAtom;
    return Namespace::create(m_gc, prefix, u, kind);
}

Namespace* OvmCore::newNamespaceFromAtom(Atom value, int kind)
{
    // An existing namespace value is copied with its prefix and URI under the new kind; any other
    // value is interned as a URI string.
    if (isNamespaceAtom(value)) {
        Namespace* ns = atomNamespace(value);
        return Namespace::create(m_gc, ns->getPrefix(), ns->getURI(), kind);
    }
    return newNamespace(value, kind);
}

Namespace* OvmCore::newNamespaceWithPrefix(Atom prefix, Atom uri)
{
    String* u = intern(uri);
    if (!u)
        return nullptr;
    Atom p;
    // With an empty URI only an undefined or empty prefix is accepted; any other prefix makes the
    // result null.
    if (u->length() == 0) {
        if (prefix != undefinedAtom && string(prefix)->length() != 0)
            return nullptr;
        p = makeAtom(kEmptyString, kStringType);
    } else if (prefix == undefinedAtom) {
        p = undefinedAtom;
    } else {
        // A prefix that is not the empty string must be an XML name.
        String* ps = intern(prefix);
        // For example prefix "xs" is kept, while "1x" fails the XML name test and the namespace
        // gets an undefined prefix instead.
        p = (ps && ps->length() != 0 && !isXMLNamePrefix(ps)) ? undefinedAtom : makeAtom(ps, kStringType);
    }
    return Namespace::create(m_gc, p, u, Namespace::NS_Public);
}

Namespace* OvmCore::newPublicNamespace(String* uri)
{
    return newNamespace(makeAtom(uri ? uri : kEmptyString, kStringType), Namespace::NS_Public);
}

String* OvmCore::formatNamespaceSet(Namespace* const* namespaces, int count)
{
    // For example the public namespace and one with URI "a" give "{public,a}"; building stops once
    // a concatenation yields null, and the result is then null.
    String* s = newString("{");
    for (int i = 0; s && i < count; i++) {
        if (i)
            s = concatStrings(s, cachedChars[',']);
        Namespace* ns = namespaces[i];
        s = concatStrings(s, ns == publicNamespace ? newString("public") : ns->getURI());
    }
    return s ? concatStrings(s, cachedChars['}']) : nullptr;
}

Namespace* Namespace::create(KVgc::GC* gc, Atom prefix, String* uri, int kind)
{
    Namespace* ns = new (gc) Namespace();
    if (!ns)
        return nullptr;
    gc->writeBarrierRC(ns, &ns->m_prefix, reinterpret_cast<const void*>(prefix));
    // The kind's low three bits are stored beside the pointer in the low bits of the URI word;
    // both fields go through counted write barriers.
    gc->writeBarrierRC(ns, &ns->m_uri, reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(uri) | uintptr_t(kind & 7)));
    return ns;
}

Namespace::~Namespace()
{
    KVgc::GC* gc = KVgc::GC::getGC(this);
    // References are dropped only outside a collection and outside collector teardown; in those
    // phases the fields are just cleared.
    if (!gc->isCollecting() && !gc->isDestroying()) {
        KVgc::RCObject::decrementRef(reinterpret_cast<const void*>(m_prefix));
        KVgc::RCObject::decrementRef(reinterpret_cast<const void*>(m_uri));
    }
    m_prefix = 0;
    m_uri = 0;
}

// ---------------------------------------------------------------------------
// Strings

String* OvmCore::newString(const char* utf8)
{
    return String::createUTF8(m_gc, utf8, int32_t(strlen(utf8)));
}

String* OvmCore::newStringUTF8(const char* bytes, int32_t count)
{
    return String::createUTF8(m_gc, bytes, count);
}

String* OvmCore::newStringOrEmpty(const char* utf8)
{
    // A null input gives the shared empty string rather than a new one.
    return utf8 ? newString(utf8) : kEmptyString;
}

String* OvmCore::newStringUTF16(const wchar* units)
{
    int32_t n = 0;
    // Counts units up to the first zero unit, which is not copied.
    while (units[n])
        n++;
    return String::createUTF16(m_gc, units, n);
}

String* OvmCore::newStringUTF16(const wchar* units, int32_t count)
{
    return String::createUTF16(m_gc, units, count);
}

String* OvmCore::concatStrings(String* a, String* b)
{
    // Null operands are replaced by the text "null", e.g. concatStrings(null, "x") gives "nullx".
    return String::concat(m_gc, a ? a : knull, b ? b : knull);
}

// ---------------------------------------------------------------------------
// The pre-sweep purge

void OvmCore::presweep()
{
    // Runs before a sweep; unmarked strings become tombstones rather than empty slots so probe
    // chains through them stay intact, and one count moves from live to deleted.
    for (int32_t i = 0; i < m_stringCapacity; i++) {
        String* s = m_strings[i];
        if (liveSlot(s) && !KVgc::GC::isMarked(s)) {
            setCounted(reinterpret_cast<void**>(&m_strings[i]), reinterpret_cast<void*>(kDeleted));
            m_stringCount--;
            m_deletedCount++;
        }
    }
    bool removed = false;
    for (int32_t i = 0; i < m_nsCapacity; i++) {
        Namespace* ns = m_namespaces[i];
        if (ns && !KVgc::GC::isMarked(ns)) {
            setCounted(reinterpret_cast<void**>(&m_namespaces[i]), nullptr);
            m_nsCount--;
            removed = true;
        }
    }
    // Namespace slots are simply emptied, which can break probe chains, so the table is rebuilt at
    // the same capacity whenever one was removed.
    if (removed)
        rehashNamespaces(m_nsCapacity);
    removed = false;
    // Trace slots are cleared without any release, as this table holds no counts; it is rebuilt
    // afterwards when something was removed.
    for (int32_t i = 0; i < m_traceCapacity; i++) {
        StackTrace* t = m_traces[i];
        if (t && !KVgc::GC::isMarked(t)) {
            m_traces[i] = nullptr;
            m_traceCount--;
            removed = true;
        }
    }
    if (removed)
        rehashStackTraces(m_traceCapacity);
}

// ---------------------------------------------------------------------------
// Error texts

int OvmCore::determineLanguage()
{
    // The language is set to 0 on first use and cached.
    if (m_langID < 0)
        m_langID = 0;
    return m_langID;
}

String* OvmCore::getErrorMessage(int id)
{
    char head[32];
    // For example id 1009 gives "Error #1009", followed by ": " and the text when one exists for
    // that id and language.
    snprintf(head, sizeof head, "Error #%d", id);
    const char* text = ErrorTexts::text(id, determineLanguage());
    if (!text)
        return newString(head);
    StringTextOutput out(this, m_gc);
    out.print(head).print(": ").print(text);
    return newString(out.c_str());
}

String* OvmCore::formatErrorMessage(int id, String* a1, String* a2, String* a3, String* a4, String* a5, String* a6)
{
    String* tmpl = getErrorMessage(id);
    // Without a UTF-8 template the message is returned unformatted.
    UTF8String* t = tmpl ? tmpl->toUTF8() : nullptr;
    if (!t)
        return tmpl;
    String* in[6] = {a1, a2, a3, a4, a5, a6};
    UTF8String* u[6] = {};
    const char* args[6] = {};
    // Null or unconvertible arguments become null pointers, which formatMessage prints as nothing.
    for (int i = 0; i < 6; i++) {
        if (in[i])
            u[i] = in[i]->toUTF8();
        args[i] = u[i] ? u[i]->c_str() : nullptr;
    }
    StringTextOutput out(this, m_gc);
    // A template "... %1 to %2" with arguments "x" and "y" yields "... x to y".
    formatMessage(out, t->c_str(), args);
    String* result = newStringUTF8(out.c_str(), out.length());
    // The converted buffers are kept reachable until here because args holds only raw pointers
    // into them.
    KVgc::keepAlive(t);
    KVgc::keepAlive(u);
    return result;
}

// ---------------------------------------------------------------------------
// Throwing

void OvmCore::jumpToFrame(Exception* e)
{
    ExceptionFrame* frame = exceptionFrame;
    if (!frame) {
        // Nothing can catch it: jumping through a stale buffer would corrupt
        // the stack, so stop here with a diagnostic.
        String* s = isNull(e->atom) ? nullptr : string(e->atom);
        UTF8String* u = s ? s->toUTF8() : nullptr;
        fprintf(stderr, "uncaught script exception with no exception frame: %s\n", u ? u->c_str() : "(no text)");
        abort();
    }
    longjmp(frame->jmpbuf, int(reinterpret_cast<intptr_t>(e)));
}

void OvmCore::throwException(Exception* e)
{
    // No debugger is attached to this core: the exception goes straight to
    // the innermost frame.
    jumpToFrame(e);
}

void OvmCore::throwAtom(Atom a)
{
    // The object model may supply the thrown value's own trace; otherwise a new trace is taken at
    // the throw.
    StackTrace* trace = ObjectModel::errorStackTrace(this, a);
    if (!trace)
        trace = newStackTrace();
    Exception* e = new (m_gc) Exception(a, 0, trace);
    if (!e) {
        fprintf(stderr, "out of memory while throwing a script exception\n");
        abort();
    }
    // throwException does not return: it either jumps to the innermost frame or aborts.
    throwException(e);
}

void OvmCore::throwErrorV(ClassClosure* errorClassArg, int id, String* a1, String* a2, String* a3, String* a4,
                          String* a5, String* a6)
{
    String* message = formatErrorMessage(id, a1, a2, a3, a4, a5, a6);
    if (!errorClassArg) {
        // Before the built-in classes exist: report on the console and throw
        // the message text itself.
        if (message)
            m_console.printString(message).print("\n");
        throwAtom(message ? makeAtom(message, kStringType) : undefinedAtom);
    }
    // throwAtom never returns, so this line runs only when an error class was given.
    throwAtom(ObjectModel::constructError(this, errorClassArg, message, id));
}

} // namespace ovmplus
