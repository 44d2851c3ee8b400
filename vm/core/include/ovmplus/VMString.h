// The VM's immutable UTF-16 string: a counted buffer shared by derived
// strings (concatenations and substrings), flattened the first time the
// characters are needed.
#pragma once
#include <cstdint>

#include "kvgc/RCObject.h"
#include "ovmplus/Atom.h"
#include "ovmplus/Types.h"

namespace ovmplus {

class OvmCore;

// The code units of one or more strings, terminated by a 0 unit.
class StringBuffer : public KVgc::RCFinalizedObject {
public:
    // A buffer for `length` units plus the terminator; null when out of memory.
    static StringBuffer* create(KVgc::GC* gc, int32_t length);
    wchar* chars() { return reinterpret_cast<wchar*>(this + 1); }
    const wchar* chars() const { return reinterpret_cast<const wchar*>(this + 1); }
};

// UTF-8 text of a string, in collector memory.
class UTF8String : public KVgc::GCObject {
public:
    int32_t length() const { return m_length; }
    const char* c_str() const { return reinterpret_cast<const char*>(this + 1); }

private:
    friend class String;
    int32_t m_length;
    int32_t m_pad;
};

class String : public KVgc::RCFinalizedObject {
public:
    // Forms of the extra word (its low two bits).
    enum { kPlain = 0, kIndexForm = 1, kConcat = 2, kSubstring = 3 };
    static constexpr uint32_t kInternedBit = 0x80000000u;

    ~String() override;
    virtual Atom atom() const { return makeAtom(this, kStringType); }

    // New strings (null when out of memory).
    static String* createUTF16(KVgc::GC* gc, const wchar* units, int32_t length);
    static String* createLatin1(KVgc::GC* gc, const char* text, int32_t length);
    // A string whose `length` units the caller fills in (through mutableChars).
    static String* constructWithLength(KVgc::GC* gc, int32_t length);
    // Decodes UTF-8 (lenient: a byte that starts no valid sequence is taken
    // as its Latin-1 character).
    static String* createUTF8(KVgc::GC* gc, const char* bytes, int32_t count);
    // a + b sharing storage: the left part is remembered, b's buffer reused.
    static String* concat(KVgc::GC* gc, String* a, String* b);

    int32_t length() const { return int32_t(m_length & ~kInternedBit); }
    bool isInterned() const { return (m_length & kInternedBit) != 0; }
    int form() const { return int(m_extra & 3); }
    // The cached array index of an interned string, or -1.
    int32_t arrayIndex() const { return form() == kIndexForm ? int32_t(m_extra >> 3) : -1; }

    // A window on this string (start and count clamped).
    String* substring(int32_t start, int32_t count);
    // Gives a concatenation or substring its own plain buffer; false when out of memory.
    bool flatten();
    // Code unit at i (flattens a concatenation first); 0 out of range.
    wchar charAt(int32_t i);
    // The units, terminated (flattens derived forms first); null when out of memory.
    const wchar* c_str();
    // Units of a plain string, for filling after constructWithLength.
    wchar* mutableChars() { return m_buffer.get()->chars(); }

    UTF8String* toUTF8();
    bool contains(wchar c);
    // Only tab, line feed, carriage return and space (the empty string too).
    bool isWhitespace();
    double toNumber();

    uint32_t hashCode();
    static uint32_t hashUnits(const wchar* units, int32_t length);

    // b's unit minus a's at the first difference; -1 when b is a prefix of a,
    // 1 when a is a prefix of b; 0 when equal.
    static int32_t compare(String* a, String* b);
    static bool equals(String* a, String* b);
    bool equalsLatin1(const char* text);
    bool equalsUnits(const wchar* units, int32_t length);

    // Script string operations.
    String* toUpperCase();
    String* toLowerCase();
    int32_t indexOf(String* sub, double start);
    int32_t lastIndexOf(String* sub, double start);
    String* charAtString(OvmCore* core, double index);
    double charCodeAt(double index);
    int32_t localeCompare(OvmCore* core, String* other);
    String* substringOp(double start, double end);
    String* slice(double start, double end);
    String* substr(double start, double count);

    // Case mapping of one code unit.
    static wchar toUpper(wchar c);
    static wchar toLower(wchar c);

    // Interning bookkeeping (the core's intern table).
    void setInterned();

private:
    String() = default;
    static String* allocate(KVgc::GC* gc);
    String* left() const { return reinterpret_cast<String*>(m_extra & ~uintptr_t(3)); }
    void setExtra(uintptr_t value);
    const wchar* rawChars() const;  // of a plain or substring form
    String* mapCase(bool upper);

    uint32_t m_length = 0;
    KVgc::RCPtr<StringBuffer> m_buffer;
    uintptr_t m_extra = 0;
};

static_assert(sizeof(String) == 20, "count word, then length, buffer and extra");

// UTF-8 conversions. A null output counts; a short output fails with -1.
namespace UTF8 {
// Bytes to UTF-16 units; returns the unit count.
int32_t decode(const uint8_t* bytes, int32_t count, wchar* out, int32_t outCapacity);
// UTF-16 units to bytes; returns the byte count, -1 when a high surrogate
// ends the text (or the output is too short).
int32_t encode(const wchar* units, int32_t count, uint8_t* out, int32_t outCapacity);
// One character of 1 to 3 bytes; 0 when invalid, overlong or truncated.
// Sets `used` to the bytes read.
uint32_t decodeChar(const uint8_t* bytes, int32_t count, int32_t& used);
// One code point of up to 31 bits in 1 to 6 bytes; returns the byte count.
int32_t encodeChar(uint32_t codePoint, uint8_t* out);
} // namespace UTF8

} // namespace ovmplus
