// The natives of the library's global script: number tests and parsers,
// escape/unescape, the URI coders and the XML-name test.
#include <cmath>
#include <string>

#include "VmBuiltins.h"
#include "ovmplus/MathUtils.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/Toplevel.h"
#include "ovmplus/VMString.h"

namespace ovmplus {

namespace {

// The class index that uriError passes to throwBuiltinError.
constexpr int kURIErrorClass = 20;

using Units = std::basic_string<wchar>;

// A 128-bit set over the code units below 128.
struct CharSet {
    // Four 32-bit words: unit c lives in word c >> 5, bit c & 31; e.g. '-' (45) is word 1, bit 13.
    uint32_t bits[4] = {0, 0, 0, 0};
    constexpr CharSet(const char* members, bool alnum)
    {
        if (alnum) {
            for (int c = '0'; c <= '9'; ++c)
                add(c);
            for (int c = 'A'; c <= 'Z'; ++c)
                add(c);
            for (int c = 'a'; c <= 'z'; ++c)
                add(c);
        }
        for (const char* p = members; *p; ++p)
            add(*p);
    }
    constexpr void add(int c) { bits[c >> 5] |= 1u << (c & 31); }
    // Units at or above 128 are never members, so every non-ASCII unit counts as outside each set.
    constexpr bool has(uint32_t c) const { return c < 128 && (bits[c >> 5] >> (c & 31)) & 1u; }
};

// Both URI encoders pass these through; kReserved is kept only by encodeURI and decodeURI, and
// escape uses kEscapeSafe.
constexpr CharSet kUnreserved("-_.!~*'()", true);
constexpr CharSet kReserved(";/?:@&=+$,#", false);
constexpr CharSet kEscapeSafe("@*_+-./", true);

// The units of a string argument; null is the text "null".
const wchar* unitsOf(OvmCore* c, String*& s)
{
    // Replaces the caller's null pointer by reference, so the caller's later s->length() reads the
    // "null" string; it must run before that call.
    if (!s)
        s = c->knull;
    const wchar* u = s->c_str();
    if (!u)
        c->throwErrorV(nullptr, 1000);
    return u;
}

String* result(OvmCore* c, const Units& out)
{
    return c->newStringUTF16(out.data(), int32_t(out.size()));
}

int hexValue(wchar c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

void appendHex(Units& out, uint32_t value, int digits)
{
    static const char kHex[] = "0123456789ABCDEF";
    // Emits `digits` uppercase hex digits, most significant first; e.g. value 0x2F with 2 digits
    // gives "2F".
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += wchar(kHex[(value >> shift) & 15]);
}

[[noreturn]] void uriError(ScriptObject* self, const char* function)
{
    OvmCore* c = self->core();
    throwBuiltinError(c, self->toplevel(), kURIErrorClass, 1052, c->internCString(function));
}

String* encodeUri(ScriptObject* self, String* s, bool keepReserved, const char* function)
{
    OvmCore* c = self->core();
    const wchar* u = unitsOf(c, s);
    int32_t n = s->length();
    Units out;
    out.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        uint32_t ch = u[i];
        // keepReserved separates encodeURI (true) from encodeURIComponent (false).
        if (kUnreserved.has(ch) || (keepReserved && kReserved.has(ch))) {
            out += wchar(ch);
            continue;
        }
        // A low surrogate with no high surrogate before it cannot be encoded.
        if (ch >= 0xDC00 && ch <= 0xDFFF)
            uriError(self, function);
        if (ch >= 0xD800 && ch <= 0xDBFF) {
            if (i + 1 >= n || u[i + 1] < 0xDC00 || u[i + 1] > 0xDFFF)
                uriError(self, function);
            // A high surrogate must be followed by a low one, and the pair combines into one code
            // point: D83D DE00 gives 0x3D*0x400 + 0x200 + 0x10000 = 0x1F600.
            ch = (ch - 0xD800) * 0x400 + (u[i + 1] - 0xDC00) + 0x10000;
            ++i;
        }
        uint8_t bytes[4];
        int count = 0;
        // UTF-8 bytes, each written as "%HH"; e.g. 0xE9 becomes C3 A9, i.e. "%C3%A9".
        if (ch < 0x80) {
            bytes[count++] = uint8_t(ch);
        } else if (ch < 0x800) {
            bytes[count++] = uint8_t(0xC0 | (ch >> 6));
            bytes[count++] = uint8_t(0x80 | (ch & 0x3F));
        } else if (ch < 0x10000) {
            bytes[count++] = uint8_t(0xE0 | (ch >> 12));
            bytes[count++] = uint8_t(0x80 | ((ch >> 6) & 0x3F));
            bytes[count++] = uint8_t(0x80 | (ch & 0x3F));
        } else {
            bytes[count++] = uint8_t(0xF0 | (ch >> 18));
            bytes[count++] = uint8_t(0x80 | ((ch >> 12) & 0x3F));
            bytes[count++] = uint8_t(0x80 | ((ch >> 6) & 0x3F));
            bytes[count++] = uint8_t(0x80 | (ch & 0x3F));
        }
        for (int k = 0; k < count; ++k) {
            out += wchar('%');
            appendHex(out, bytes[k], 2);
        }
    }
    return result(c, out);
}

// The byte of the escape "%HH" at u[i], or -1.
int escapedByte(const wchar* u, int32_t n, int32_t i)
{
    // Needs '%' and two more units inside the text; "%2f" gives 47, and bad hex digits give -1.
    if (i + 2 >= n || u[i] != '%')
        return -1;
    int hi = hexValue(u[i + 1]);
    int lo = hexValue(u[i + 2]);
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

String* decodeUri(ScriptObject* self, String* s, bool keepReserved, const char* function)
{
    OvmCore* c = self->core();
    const wchar* u = unitsOf(c, s);
    int32_t n = s->length();
    Units out;
    out.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        if (u[i] != '%') {
            out += u[i];
            continue;
        }
        int b = escapedByte(u, n, i);
        if (b < 0)
            uriError(self, function);
        // A single-byte escape decodes to its unit; decodeURI instead copies escapes of reserved
        // characters through unchanged as their three units.
        if (b < 0x80) {
            if (keepReserved && kReserved.has(uint32_t(b)))
                out.append(u + i, 3);
            else
                out += wchar(b);
            i += 2;
            continue;
        }
        // A continuation byte (0x80–0xBF) cannot begin a sequence.
        if (!(b & 0x40))
            uriError(self, function);
        int count = 0;
        // The count of leading one bits is the sequence length: 0xC3 gives 2, 0xE2 gives 3, 0xF0
        // gives 4; 5 or more is rejected.
        while (count < 8 && (b & (0x80 >> count)))
            ++count;
        // All `count` escapes must fit in the text before any are read.
        if (count > 4 || i + 3 * count > n)
            uriError(self, function);
        // Keeps the lead byte's payload bits; count 2 masks with 0x1F.
        uint32_t cp = uint32_t(b) & (0xFFu >> (count + 1));
        for (int k = 1; k < count; ++k) {
            int next = escapedByte(u, n, i + 3 * k);
            if (next < 0 || (next & 0xC0) != 0x80)
                uriError(self, function);
            cp = (cp << 6) | uint32_t(next & 0x3F);
        }
        // Rejects overlong forms by minimum value per length, e.g. C0 80 decodes to 0, below 0x80,
        // and code points past 0x10FFFF.
        static const uint32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMinimum[count] || cp > 0x10FFFF)
            uriError(self, function);
        // Points above 0xFFFF are split into a pair; 0x1F600 gives D83D DE00.
        if (cp > 0xFFFF) {
            out += wchar(0xD800 + ((cp - 0x10000) >> 10));
            out += wchar(0xDC00 + (cp & 0x3FF));
        } else {
            out += wchar(cp);
        }
        // With the loop's ++i, this moves past all 3*count units of the sequence.
        i += 3 * count - 1;
    }
    return result(c, out);
}

// Coarse XML name classes for units outside ASCII: letters of the
// alphabetic blocks, the combining marks and the extenders.
bool isXmlExtender(wchar ch)
{
    return ch == 0xB7 || ch == 0x2D0 || ch == 0x2D1 || ch == 0x387 || ch == 0x640 || ch == 0xE46 ||
           ch == 0xEC6 || ch == 0x3005 || (ch >= 0x3031 && ch <= 0x3035) || (ch >= 0x309D && ch <= 0x309E) ||
           (ch >= 0x30FC && ch <= 0x30FE);
}

// Excludes, outside ASCII, everything below 0xC0, × and ÷, the combining marks 0x300–0x36F,
// 0x2000–0x2FFF, 0xD800–0xF8FF, 0xFFF0 and above, and the extenders; every other unit counts as a
// letter.
bool isXmlLetter(wchar ch)
{
    if (ch < 0x80)
        return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
    if (ch < 0xC0 || ch == 0xD7 || ch == 0xF7)
        return false;
    if (ch >= 0x300 && ch <= 0x36F)
        return false;
    if (ch >= 0x2000 && ch <= 0x2FFF)
        return false;
    if (ch >= 0xD800 && ch <= 0xF8FF)
        return false;
    return ch < 0xFFF0 && !isXmlExtender(ch);
}

bool isXmlNameChar(wchar ch)
{
    if (ch < 0x80)
        return isXmlLetter(ch) || (ch >= '0' && ch <= '9') || ch == '.' || ch == '-' || ch == '_';
    // Outside ASCII a name unit may also be a combining mark or an extender, which cannot start a
    // name.
    return isXmlLetter(ch) || (ch >= 0x300 && ch <= 0x36F) || isXmlExtender(ch);
}

} // namespace

using N = VmBuiltins::Natives;

uint8_t N::global_isNaN(ScriptObject*, double n) { return std::isnan(n); }
uint8_t N::global_isFinite(ScriptObject*, double n) { return std::isfinite(n); }

double N::global_parseInt(ScriptObject* self, String* s, int32_t radix)
{
    const wchar* u = unitsOf(self->core(), s);
    return MathUtils::parseIntRadix(u, s->length(), radix, false);
}

double N::global_parseFloat(ScriptObject* self, String* s)
{
    const wchar* u = unitsOf(self->core(), s);
    double d;
    // An empty text or one that parseDecimal rejects gives NaN.
    if (s->length() == 0 || !MathUtils::parseDecimal(u, s->length(), d, false))
        return MathUtils::nan();
    return d;
}

String* N::global_escape(ScriptObject* self, String* s)
{
    OvmCore* c = self->core();
    const wchar* u = unitsOf(c, s);
    int32_t n = s->length();
    Units out;
    out.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        wchar ch = u[i];
        // Safe units stay as they are, units from 256 up become "%uXXXX" and the rest "%XX"; e.g.
        // space gives "%20" and 0x263A gives "%u263A".
        if (kEscapeSafe.has(ch)) {
            out += ch;
        } else if (ch >= 256) {
            out += wchar('%');
            out += wchar('u');
            appendHex(out, ch, 4);
        } else {
            out += wchar('%');
            appendHex(out, ch, 2);
        }
    }
    return result(c, out);
}

String* N::global_unescape(ScriptObject* self, String* s)
{
    OvmCore* c = self->core();
    const wchar* u = unitsOf(c, s);
    int32_t n = s->length();
    Units out;
    out.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        wchar ch = u[i];
        if (ch == '%') {
            // "%u" takes four hex digits; if fewer than four units follow or any is not hex, the
            // "%XX" form is tried next.
            if (i + 5 < n && u[i + 1] == 'u') {
                int d[4] = {hexValue(u[i + 2]), hexValue(u[i + 3]), hexValue(u[i + 4]), hexValue(u[i + 5])};
                if (d[0] >= 0 && d[1] >= 0 && d[2] >= 0 && d[3] >= 0) {
                    out += wchar((d[0] << 12) | (d[1] << 8) | (d[2] << 4) | d[3]);
                    i += 5;
                    continue;
                }
            }
            int b = escapedByte(u, n, i);
            if (b >= 0) {
                out += wchar(b);
                i += 2;
                continue;
            }
        }
        // A '%' that begins no valid escape is kept as a literal character.
        out += ch;
    }
    return result(c, out);
}

// The function name is only the argument of the URIError message.
String* N::global_encodeURI(ScriptObject* self, String* s) { return encodeUri(self, s, true, "encodeURI"); }
String* N::global_encodeURIComponent(ScriptObject* self, String* s)
{
    return encodeUri(self, s, false, "encodeURIComponent");
}
String* N::global_decodeURI(ScriptObject* self, String* s) { return decodeUri(self, s, true, "decodeURI"); }
String* N::global_decodeURIComponent(ScriptObject* self, String* s)
{
    return decodeUri(self, s, false, "decodeURIComponent");
}

uint8_t N::global_isXMLName(ScriptObject* self, Atom value)
{
    if (isNullOrUndefined(value))
        return false;
    OvmCore* c = self->core();
    String* s = c->string(value);
    const wchar* u = unitsOf(c, s);
    int32_t n = s->length();
    // The first unit must be a letter or '_'; digits, '.' and '-' are allowed only after it.
    if (n == 0 || !(isXmlLetter(u[0]) || u[0] == '_'))
        return false;
    for (int32_t i = 1; i < n; ++i) {
        if (!isXmlNameChar(u[i]))
            return false;
    }
    return true;
}

} // namespace ovmplus
