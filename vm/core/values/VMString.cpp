// VM strings: plain, concatenated and substring forms, flattening,
// comparison, case mapping, searching and UTF-8.
#include "ovmplus/VMString.h"

#include <cmath>
#include <cstring>

#include "ovmplus/MathUtils.h"
#include "ovmplus/OvmCore.h"

namespace ovmplus {

namespace {

// mapPair needs each included table sorted in ascending order by from, since it searches them by
// halving.
struct CasePair {
    uint16_t from, to;
};

#include "CaseTables.inc"

// XOR masks for code units below 255.
struct CaseMasks {
    uint8_t upper[256];
    uint8_t lower[256];
    // Built once as a static: each letter gets 0x20, so an XOR swaps its case, e.g. 'a' (0x61) ^
    // 0x20 gives 'A' (0x41); every other unit gets 0 and maps to itself.
    CaseMasks()
    {
        for (int c = 0; c < 256; c++) {
            // The Latin-1 ranges skip 0xF7 and stop at 0xFE, so those units keep a zero mask.
            upper[c] = ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xF6) || (c >= 0xF8 && c <= 0xFE)) ? 0x20 : 0;
            // Mirrors the upper ranges one case over; 0xD7 is skipped the same way.
            lower[c] = ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xDE)) ? 0x20 : 0;
        }
    }
};
const CaseMasks kMasks;

// Returns c unchanged when no entry has it as from, so units without a mapping pass through
// untouched.
wchar mapPair(const CasePair* table, int n, wchar c)
{
    int lo = 0, hi = n - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        if (table[mid].from == c)
            return table[mid].to;
        if (table[mid].from < c)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return c;
}

// Truncates toward an integer, then clamps to 0..length; with length 5, 7.9 gives 5 and -3 gives
// 0.
int32_t clampIndex(double d, int32_t length)
{
    d = MathUtils::toInteger(d);
    if (d < 0)
        return 0;
    if (d > length)
        return length;
    return int32_t(d);
}

} // namespace

// ---------------------------------------------------------------------------
// Buffers and construction

StringBuffer* StringBuffer::create(KVgc::GC* gc, int32_t length)
{
    // Lengths below 0 or above 0x3FFFFFF0 give null; concat checks its total against the same
    // limit.
    if (length < 0 || length > 0x3FFFFFF0)
        return nullptr;
    size_t extra = size_t(length) * 2 + 14 - sizeof(StringBuffer);
    StringBuffer* b = new (gc, extra) StringBuffer();
    // The unit just past the last is set to 0, so the units of a plain string built here always
    // end in a 0 terminator.
    if (b)
        b->chars()[length] = 0;
    return b;
}

String::~String()
{
    // Counted children are released when the string dies alone (a reap or
    // an explicit delete); in a sweep they may be dead already.
    KVgc::GC* gc = KVgc::GC::getGC(this);
    if (!gc->isCollecting() && !gc->isDestroying()) {
        m_buffer.clear();
        setExtra(0);
    }
    // These fields are zeroed on every path, including a sweep where the children are left alone.
    m_extra = 0;
    m_length = 0;
}

String* String::allocate(KVgc::GC* gc)
{
    return new (gc) String();
}

void String::setExtra(uintptr_t value)
{
    // A concatenation's left part is a counted reference (tagged 2); the
    // other forms hold plain numbers.
    bool oldCounted = (m_extra & 3) == kConcat;
    bool newCounted = (value & 3) == kConcat;
    // The barrier must see the old counted reference in the field to drop its count, so a plain
    // old value is first replaced by 0. The barrier then stores the new reference, or 0, and a
    // plain new value is written over that 0 afterwards.
    if (oldCounted || newCounted) {
        KVgc::GC* gc = KVgc::GC::getGC(this);
        uintptr_t oldV = oldCounted ? m_extra : 0;
        m_extra = oldV;
        gc->writeBarrierRC(this, &m_extra, reinterpret_cast<const void*>(newCounted ? value : 0));
        if (!newCounted)
            m_extra = value;
    } else {
        m_extra = value;
    }
}

// Returns a plain string of length units with unset contents for the caller to fill through
// mutableChars, or null when either allocation fails.
String* String::constructWithLength(KVgc::GC* gc, int32_t length)
{
    StringBuffer* b = StringBuffer::create(gc, length);
    if (!b)
        return nullptr;
    String* s = allocate(gc);
    if (!s)
        return nullptr;
    s->m_length = uint32_t(length);
    s->m_buffer = b;
    // Keeps b reachable from this frame until it has been stored into s.
    KVgc::keepAlive(b);
    return s;
}

String* String::createUTF16(KVgc::GC* gc, const wchar* units, int32_t length)
{
    String* s = constructWithLength(gc, length);
    // With length 0 nothing is copied, so units is not read.
    if (s && length)
        memcpy(s->mutableChars(), units, size_t(length) * 2);
    return s;
}

String* String::createLatin1(KVgc::GC* gc, const char* text, int32_t length)
{
    String* s = constructWithLength(gc, length);
    if (s) {
        wchar* d = s->mutableChars();
        // Each byte is zero-extended, so byte 0xE9 becomes unit U+00E9.
        for (int32_t i = 0; i < length; i++)
            d[i] = uint8_t(text[i]);
    }
    return s;
}

String* String::createUTF8(KVgc::GC* gc, const char* bytes, int32_t count)
{
    const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes);
    // Without an output buffer decode only counts units and never returns -1; the second pass then
    // fills exactly n units.
    int32_t n = UTF8::decode(b, count, nullptr, 0);
    String* s = constructWithLength(gc, n);
    if (s)
        UTF8::decode(b, count, s->mutableChars(), n);
    return s;
}

// Builds a node whose own buffer is b's and whose tagged left part is a, e.g. "ab" + "cd" gives
// length 4 over the buffer "cd". Chaining again with "ef" gives length 6 over "ef", with the
// previous node as its left part.
String* String::concat(KVgc::GC* gc, String* a, String* b)
{
    // An operand is returned itself, with no new node, when the other is empty.
    if (a->length() == 0)
        return b;
    if (b->length() == 0)
        return a;
    // The node reads its right part from index 0 of b's buffer, so a concatenation or substring b
    // must be flattened first.
    if (b->form() == kConcat || b->form() == kSubstring) {
        if (!b->flatten())
            return nullptr;
    }
    int64_t total = int64_t(a->length()) + b->length();
    if (total > 0x3FFFFFF0)
        return nullptr;
    String* s = allocate(gc);
    if (!s)
        return nullptr;
    s->m_length = uint32_t(total);
    s->m_buffer = b->m_buffer.get();
    s->setExtra(reinterpret_cast<uintptr_t>(a) | kConcat);
    return s;
}

// ---------------------------------------------------------------------------
// Derived forms

const wchar* String::rawChars() const
{
    // For a concatenation this is only the right part, so callers flatten first when they need all
    // units.
    const wchar* base = m_buffer.get()->chars();
    if (form() == kSubstring)
        base += m_extra >> 2;
    return base;
}

// Plain strings return at once. A concatenation's units are copied into one new buffer, and then
// the string is switched to the plain form.
bool String::flatten()
{
    if (form() != kConcat && form() != kSubstring)
        return true;
    KVgc::GC* gc = KVgc::GC::getGC(this);
    int32_t len = length();
    StringBuffer* nb = StringBuffer::create(gc, len);
    if (!nb)
        return false;
    wchar* dest = nb->chars();
    String* node = this;
    // Each node's buffer holds the units after its left part. For the 6-unit chain "ab"+"cd"+"ef",
    // "ef" fills units 4..5, then "cd" fills 2..3, then the loop stops at "ab".
    while (node->form() == kConcat) {
        String* l = node->left();
        int32_t leftLen = l->length();
        memcpy(dest + leftLen, node->m_buffer.get()->chars(), size_t(node->length() - leftLen) * 2);
        node = l;
    }
    // The leftmost part is plain or a substring, and rawChars applies a substring's offset.
    memcpy(dest, node->rawChars(), size_t(node->length()) * 2);
    m_buffer = nb;
    setExtra(0);
    KVgc::keepAlive(nb);
    return true;
}

// The range is clamped to the string first. For a substring, the buffer is shared and offsets are
// added. For a concatenation, a range lying wholly inside one node's right part shares that
// buffer. Any other case flattens.
String* String::substring(int32_t start, int32_t count)
{
    int32_t len = length();
    if (start < 0)
        start = 0;
    if (count < 0)
        count = 0;
    if (start > len)
        start = len;
    if (count > len - start)
        count = len - start;
    StringBuffer* buffer;
    int32_t offset;
    if (form() == kSubstring) {
        buffer = m_buffer.get();
        offset = int32_t(m_extra >> 2) + start;
    } else if (form() == kConcat) {
        String* node = this;
        // Descends while start lies inside the left part; the node that stops it has start at or
        // past its left length.
        while (node->form() == kConcat && start < node->left()->length())
            node = node->left();
        // The range then sits wholly in this node's right part. For "ab"+"cd", start 2 and count 2
        // give offset 0 in the "cd" buffer.
        if (node->form() == kConcat && start + count <= node->length()) {
            buffer = node->m_buffer.get();
            offset = start - node->left()->length();
        } else {
            if (!flatten())
                return nullptr;
            buffer = m_buffer.get();
            offset = start;
        }
    } else {
        buffer = m_buffer.get();
        offset = start;
    }
    KVgc::GC* gc = KVgc::GC::getGC(this);
    String* s = allocate(gc);
    if (!s)
        return nullptr;
    s->m_length = uint32_t(count);
    s->m_buffer = buffer;
    // The offset sits above the two tag bits.
    s->setExtra(uintptr_t(offset) * 4 + kSubstring);
    // Keeps this string reachable until the new substring holds the buffer.
    KVgc::keepAlive(this);
    return s;
}

wchar String::charAt(int32_t i)
{
    // Out-of-range indexes give 0, the same value as a real U+0000 unit.
    if (i < 0 || i >= length())
        return 0;
    if (form() == kConcat && !flatten())
        return 0;
    return rawChars()[i];
}

const wchar* String::c_str()
{
    // After a successful flatten the string is plain, so the result starts at its first unit and
    // ends at the buffer's 0 terminator.
    if (!flatten())
        return nullptr;
    return rawChars();
}

// ---------------------------------------------------------------------------
// Queries

UTF8String* String::toUTF8()
{
    KVgc::GC* gc = KVgc::GC::getGC(this);
    const wchar* u = c_str();
    // encode gives -1 when the last unit is a high surrogate.
    int32_t n = u ? UTF8::encode(u, length(), nullptr, 0) : -1;
    if (n < 0)
        n = 0;  // a conversion failure gives the empty text
    // The byte count is allocated zeroed plus one, so the UTF-8 text stored right after the header
    // ends in a 0 byte.
    UTF8String* out = static_cast<UTF8String*>(gc->alloc(sizeof(UTF8String) + size_t(n) + 1, KVgc::kZero));
    if (!out)
        return nullptr;
    out->m_length = n;
    if (n)
        UTF8::encode(u, length(), reinterpret_cast<uint8_t*>(out + 1), n);
    return out;
}

bool String::contains(wchar c)
{
    const wchar* u = c_str();
    for (int32_t i = 0, n = length(); u && i < n; i++) {
        if (u[i] == c)
            return true;
    }
    return false;
}

bool String::isWhitespace()
{
    const wchar* u = c_str();
    // An empty string has no unit to reject, so it returns true.
    for (int32_t i = 0, n = length(); u && i < n; i++) {
        wchar c = u[i];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return false;
    }
    return true;
}

double String::toNumber()
{
    const wchar* u = c_str();
    return u ? MathUtils::parseNumber(u, length()) : MathUtils::nan();
}

uint32_t String::hashUnits(const wchar* units, int32_t length)
{
    int32_t h = 0;
    for (int32_t i = 0; i < length; i++)
        h = int32_t(uint32_t(h) << 4) ^ (h >> 28) ^ int32_t(units[i]);
    return uint32_t(h);
}

uint32_t String::hashCode()
{
    const wchar* u = c_str();
    return u ? hashUnits(u, length()) : 0;
}

// A positive result means a sorts before b: ("ab", "ac") gives 'c' - 'b' = 1. A longer string
// sorts after its prefix, so ("abc", "ab") gives -1.
int32_t String::compare(String* a, String* b)
{
    const wchar* ua = a->c_str();
    const wchar* ub = b->c_str();
    int32_t la = a->length(), lb = b->length();
    int32_t n = la < lb ? la : lb;
    for (int32_t i = 0; i < n; i++) {
        if (ua[i] != ub[i])
            return int32_t(ub[i]) - int32_t(ua[i]);
    }
    if (la == lb)
        return 0;
    return lb < la ? -1 : 1;
}

bool String::equals(String* a, String* b)
{
    if (a == b)
        return true;
    if (a->length() != b->length())
        return false;
    // Identity and length are checked before any flattening.
    return a->equalsUnits(b->c_str(), b->length());
}

bool String::equalsUnits(const wchar* units, int32_t len)
{
    if (len != length())
        return false;
    const wchar* u = c_str();
    if (!u || !units)
        return false;
    for (int32_t i = len - 1; i >= 0; i--) {
        if (u[i] != units[i])
            return false;
    }
    return true;
}

bool String::equalsLatin1(const char* text)
{
    // Each byte is compared as a Latin-1 unit, so byte 0xE9 matches U+00E9.
    int32_t n = int32_t(strlen(text));
    if (n != length())
        return false;
    const wchar* u = c_str();
    for (int32_t i = 0; i < n; i++) {
        if (u[i] != uint8_t(text[i]))
            return false;
    }
    return true;
}

void String::setInterned()
{
    m_length |= kInternedBit;
    // A canonical array index below 2^28 is cached in the extra word.
    if (form() != kPlain)
        return;
    uint32_t index;
    // 2^28 times 8 is 2^31, so the shifted index with its tag fits in 32 bits.
    if (OvmCore::parseArrayIndex(this, index) && index < (1u << 28))
        m_extra = uintptr_t(index) * 8 + kIndexForm;
}

// ---------------------------------------------------------------------------
// Case mapping and the script string operations

wchar String::toUpper(wchar c)
{
    // Units 0..254 use the masks; 255 and above go through the pair tables.
    if (c < 255)
        return wchar(c ^ kMasks.upper[c]);
    return mapPair(kUpperPairs, int(sizeof kUpperPairs / sizeof kUpperPairs[0]), c);
}

wchar String::toLower(wchar c)
{
    if (c < 255)
        return wchar(c ^ kMasks.lower[c]);
    return mapPair(kLowerPairs, int(sizeof kLowerPairs / sizeof kLowerPairs[0]), c);
}

// Returns this string itself when no unit would change. Otherwise it copies the units into a new
// string, mapping each one.
String* String::mapCase(bool upper)
{
    const wchar* u = c_str();
    if (!u)
        return nullptr;
    int32_t n = length();
    int32_t i = 0;
    for (; i < n; i++) {
        if ((upper ? toUpper(u[i]) : toLower(u[i])) != u[i])
            break;
    }
    if (i == n)
        return this;
    String* s = constructWithLength(KVgc::GC::getGC(this), n);
    if (!s)
        return nullptr;
    u = c_str();  // unchanged: this string is flat
    wchar* d = s->mutableChars();
    for (int32_t j = 0; j < n; j++)
        d[j] = upper ? toUpper(u[j]) : toLower(u[j]);
    return s;
}

String* String::toUpperCase()
{
    return mapCase(true);
}

String* String::toLowerCase()
{
    return mapCase(false);
}

// The start is clamped, so an empty sub is found at the clamped start: "abc".indexOf("", 5) gives
// 3.
int32_t String::indexOf(String* sub, double startPos)
{
    if (!sub)
        return -1;
    int32_t len = length(), sl = sub->length();
    int32_t start = clampIndex(startPos, len);
    const wchar* u = c_str();
    const wchar* s = sub->c_str();
    if (!u || !s)
        return -1;
    // A single unit is searched with a plain scan.
    if (sl == 1) {
        for (int32_t i = start; i < len; i++) {
            if (u[i] == s[0])
                return i;
        }
        return -1;
    }
    for (int32_t i = start; i + sl <= len; i++) {
        int32_t k = 0;
        while (k < sl && u[i + k] == s[k])
            k++;
        if (k == sl)
            return i;
    }
    return -1;
}

int32_t String::lastIndexOf(String* sub, double startPos)
{
    if (!sub)
        return -1;
    int32_t len = length(), sl = sub->length();
    // NaN is the only value unequal to itself, so a NaN start means "from the end".
    int32_t start = startPos != startPos ? len : clampIndex(startPos, len);
    // The last place a match can begin. "abcab".lastIndexOf("ab") caps 5 to 3 and matches there; a
    // sub longer than the string makes start negative, and the loop returns -1.
    if (start > len - sl)
        start = len - sl;
    const wchar* u = c_str();
    const wchar* s = sub->c_str();
    if (!u || !s)
        return -1;
    for (int32_t i = start; i >= 0; i--) {
        int32_t k = 0;
        while (k < sl && u[i + k] == s[k])
            k++;
        if (k == sl)
            return i;
    }
    return -1;
}

String* String::charAtString(OvmCore* core, double index)
{
    double i = MathUtils::toInteger(index);
    // Indexes are truncated first, so 1.9 reads unit 1; out of range gives the empty string.
    if (i < 0 || i >= length())
        return core->kEmptyString;
    wchar c = charAt(int32_t(i));
    // Units below 128 reuse the core's one-unit strings without allocating.
    if (c < 128)
        return core->cachedChars[c];
    return substring(int32_t(i), 1);
}

double String::charCodeAt(double index)
{
    double i = MathUtils::toInteger(index);
    // Out of range gives NaN rather than the 0 that charAt would.
    if (i < 0 || i >= length())
        return MathUtils::nan();
    return charAt(int32_t(i));
}

int32_t String::localeCompare(OvmCore* core, String* other)
{
    // The arguments are swapped, so the result is positive when this sorts after other: "b"
    // against "a" gives 'b' - 'a' = 1. A null other is compared as the text knull.
    return compare(other ? other : core->knull, this);
}

String* String::substringOp(double startPos, double endPos)
{
    int32_t len = length();
    int32_t start = clampIndex(startPos, len);
    int32_t end = clampIndex(endPos, len);
    // Reversed ends are swapped, so (4, 1) takes units 1..3.
    if (start > end) {
        int32_t t = start;
        start = end;
        end = t;
    }
    return substring(start, end - start);
}

namespace {

// A position counted from the end when negative, cut to 0..length.
int32_t slicePosition(double pos, int32_t len)
{
    // With len 5, -2 becomes 3, -9 becomes 0 and 9 becomes 5.
    pos = MathUtils::toInteger(pos);
    if (pos < 0) {
        pos += len;
        if (pos < 0)
            pos = 0;
    } else if (pos > len) {
        pos = len;
    }
    return int32_t(pos);
}

} // namespace

String* String::slice(double startPos, double endPos)
{
    int32_t len = length();
    int32_t start = slicePosition(startPos, len);
    int32_t end = slicePosition(endPos, len);
    // An end before the start gives an empty string.
    if (end < start)
        end = start;
    return substring(start, end - start);
}

// Start counts from the end when negative, and the end is clamped to the string:
// "abcde".substr(-3, 2) gives start 2 and end 4, so "cd".
String* String::substr(double startPos, double countArg)
{
    int32_t len = length();
    int32_t start = slicePosition(startPos, len);
    double count = MathUtils::toInteger(countArg);
    double end;
    if (count == 134217727)
        end = len;
    else
        end = double(start) + count;
    if (end > len)
        end = len;
    if (end < start)
        end = start;
    return substring(start, int32_t(end) - start);
}

// ---------------------------------------------------------------------------
// UTF-8

namespace UTF8 {

// Returns the unit count. With out null it only counts; with out set it returns -1 once cap units
// are written and more remain.
int32_t decode(const uint8_t* b, int32_t count, wchar* out, int32_t cap)
{
    int32_t n = 0;
    auto put = [&](wchar c) {
        if (out) {
            if (n >= cap)
                return false;
            out[n] = c;
        }
        n++;
        return true;
    };
    for (int32_t i = 0; i < count;) {
        uint8_t c = b[i];
        auto cont = [&](int k) { return i + k < count && (b[i + k] & 0xC0) == 0x80; };
        // C3 A9 gives ((0xC3 & 0x1F) << 6) | 0x29 = 0xE9.
        if (c >= 0xC0 && c <= 0xDF && cont(1)) {
            uint32_t v = uint32_t(c & 0x1F) << 6 | (b[i + 1] & 0x3F);
            // Overlong forms fail this test and fall through, so each of their bytes becomes a
            // Latin-1 unit.
            if (v >= 0x80) {
                if (!put(wchar(v)))
                    return -1;
                i += 2;
                continue;
            }
        } else if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2)) {
            uint32_t v = uint32_t(c & 0x0F) << 12 | uint32_t(b[i + 1] & 0x3F) << 6 | (b[i + 2] & 0x3F);
            if (v >= 0x800) {
                if (!put(wchar(v)))
                    return -1;
                i += 3;
                continue;
            }
        } else if (c >= 0xF0 && c <= 0xF7 && cont(1) && cont(2) && cont(3)) {
            uint32_t v = uint32_t(c & 0x07) << 18 | uint32_t(b[i + 1] & 0x3F) << 12 | uint32_t(b[i + 2] & 0x3F) << 6 |
                         (b[i + 3] & 0x3F);
            if (v > 0xFFFF) {
                // Values above 0xFFFF become a surrogate pair: F0 9F 98 80 decodes to 0x1F600,
                // stored as D83D DE00.
                if (!put(wchar(0xD800 + (((v - 0x10000) >> 10) & 0x3FF))) || !put(wchar(0xDC00 + (v & 0x3FF))))
                    return -1;
                i += 4;
                continue;
            }
        }
        // Anything else stands for its Latin-1 character.
        if (!put(c))
            return -1;
        i++;
    }
    return n;
}

// Returns the byte count, or -1 on a high surrogate in the last unit or when out is set and cap
// would be exceeded.
int32_t encode(const wchar* u, int32_t count, uint8_t* out, int32_t cap)
{
    int32_t n = 0;
    uint8_t tmp[6];
    for (int32_t i = 0; i < count; i++) {
        uint32_t c = u[i];
        // A pair D83D DE00 combines to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= count)
                return -1;  // a high surrogate at the very end
            uint32_t lowUnit = u[i + 1];
            i++;  // the unit after a high surrogate is always consumed
            if (lowUnit >= 0xDC00 && lowUnit <= 0xDFFF)
                c = 0x10000 + ((c - 0xD800) << 10) + (lowUnit - 0xDC00);
            else
                c = 0xFFFD;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        int32_t k = encodeChar(c, tmp);
        if (out) {
            if (n + k > cap)
                return -1;
            memcpy(out + n, tmp, size_t(k));
        }
        n += k;
    }
    return n;
}

// Reads one character of at most three bytes and sets used to its byte count. Four-byte, overlong,
// truncated or malformed input returns 0 with used 0.
uint32_t decodeChar(const uint8_t* b, int32_t count, int32_t& used)
{
    used = 0;
    if (count <= 0)
        return 0;
    uint8_t c = b[0];
    if (c < 0x80) {
        used = 1;
        return c;
    }
    if (c >= 0xC0 && c <= 0xDF && count >= 2 && (b[1] & 0xC0) == 0x80) {
        uint32_t v = uint32_t(c & 0x1F) << 6 | (b[1] & 0x3F);
        if (v >= 0x80) {
            used = 2;
            return v;
        }
    } else if (c >= 0xE0 && c <= 0xEF && count >= 3 && (b[1] & 0xC0) == 0x80 && (b[2] & 0xC0) == 0x80) {
        uint32_t v = uint32_t(c & 0x0F) << 12 | uint32_t(b[1] & 0x3F) << 6 | (b[2] & 0x3F);
        if (v >= 0x800) {
            used = 3;
            return v;
        }
    }
    return 0;
}

// Writes v as 1 to 6 bytes and returns how many. 0x20AC takes 3: the trail bytes are 0xAC and
// 0x82, and the lead is 0xE2.
int32_t encodeChar(uint32_t v, uint8_t* out)
{
    if (v < 0x80) {
        out[0] = uint8_t(v);
        return 1;
    }
    int n;
    if (v < 0x800)
        n = 2;
    else if (v < 0x10000)
        n = 3;
    else if (v < 0x200000)
        n = 4;
    else if (v < 0x4000000)
        n = 5;
    else
        n = 6;
    static const uint8_t kLead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    // Fills trail bytes from the end, six bits each; the bits left in v go into the lead byte.
    for (int i = n - 1; i > 0; i--) {
        out[i] = uint8_t(0x80 | (v & 0x3F));
        v >>= 6;
    }
    out[0] = uint8_t(kLead[n] | v);
    return n;
}

} // namespace UTF8

} // namespace ovmplus
