// Boxing, unboxing, the language's conversions, typeof, the three
// comparisons and the E4X text escapes.
#include <cmath>
#include <cstring>

#include "ovmplus/MathUtils.h"
#include "ovmplus/ObjectModelHooks.h"
#include "ovmplus/OvmCore.h"

namespace ovmplus {

// ---------------------------------------------------------------------------
// Boxing

Atom OvmCore::allocDouble(double d)
{
    // A failed allocation gives a null box address (tag only); callers that
    // need the value can tell by the missing pointer.
    double* box = static_cast<double*>(m_gc->alloc(sizeof(double), 0));
    if (!box)
        return kDoubleType;
    *box = d;
    return makeAtom(box, kDoubleType);
}

Atom OvmCore::intToAtom(int32_t n)
{
    // Shifting left then back by three keeps n only when it fits in 29 signed bits; for example,
    // 0x10000000 comes back negative and is boxed.
    if (((n << 3) >> 3) == n)
        return Atom(uint32_t(n) << 3 | kIntegerType);
    return allocDouble(n);
}

Atom OvmCore::uintToAtom(uint32_t n)
{
    // 0x0FFFFFFF is the largest unsigned value whose 29-bit signed payload stays non-negative.
    if (n <= 0x0FFFFFFF)
        return Atom(n << 3 | kIntegerType);
    return allocDouble(n);
}

Atom OvmCore::doubleToAtom(double d)
{
    int32_t i = MathUtils::truncateToInt(d);
    int32_t low29 = (i << 3) >> 3;
    // The value is stored as an integer only if its truncated low 29 bits give d back exactly:
    // -3.0 becomes an integer atom, while 2.5 truncates to 2 and is boxed.
    if (double(low29) == d) {
        // Zero only when it is +0.
        if (low29 != 0 || !std::signbit(d))
            return Atom(uint32_t(low29) << 3 | kIntegerType);
    }
    return allocDouble(d);
}

Atom OvmCore::doubleToAtom_sse2(double d)
{
    return doubleToAtom(d);
}

// ---------------------------------------------------------------------------
// Unboxing

double OvmCore::number_d(Atom a)
{
    return isIntAtom(a) ? double(atomInt(a)) : atomDouble(a);
}

int32_t OvmCore::integer_i(Atom a)
{
    return isIntAtom(a) ? atomInt(a) : MathUtils::truncateToInt(atomDouble(a));
}

uint32_t OvmCore::integer_u(Atom a)
{
    if (isIntAtom(a))
        return uint32_t(atomInt(a));
    double d = atomDouble(a);
    // Truncated to a 64-bit integer, low 32 bits; out of range gives 0.
    if (!(d > -9223372036854775808.0 && d < 9223372036854775808.0))
        return 0;
    return uint32_t(uint64_t(int64_t(d)));
}

int32_t OvmCore::integer_d(double d)
{
    int32_t i = MathUtils::truncateToInt(d);
    // Only a truncation result of 0x80000000 takes the slow modular path below; any other result
    // is taken as exact.
    if (i != int32_t(0x80000000u))
        return i;
    if (d != d || std::isinf(d) || d == 0)
        return 0;
    // Works on the truncated magnitude modulo 2^32, then maps it into the signed range:
    // 4294967297.0 gives 1, and 3e9 gives 3e9 - 2^32 = -1294967296.
    double m = std::floor(std::fabs(d));
    if (m > 4294967295.0)
        m = std::fmod(m, 4294967296.0);
    if (m >= 2147483648.0)
        m -= 4294967296.0;
    return int32_t(d < 0 ? -m : m);
}

int32_t OvmCore::integer_d_sse2(double d)
{
    return integer_d(d);
}

// ---------------------------------------------------------------------------
// Conversions

int OvmCore::boolean(Atom a)
{
    switch (atomKind(a)) {
    case kObjectType:
    case kNamespaceType:
        // For these kinds only a non-null pointer counts as true.
        return !isNull(a);
    case kStringType:
        return !isNull(a) && atomString(a)->length() != 0;
    case kSpecialType:
        return 0;
    case kBooleanType:
    case kIntegerType:
        // The payload sits above the three tag bits, so any word above 7 has a non-zero payload.
        return uintptr_t(a) > 7;
    case kDoubleType: {
        double d = atomDouble(a);
        // NaN (the only value not equal to itself) and both zeros are false.
        return !(d != d || d == 0);
    }
    default:
        return 0;
    }
}

double OvmCore::number(Atom a)
{
    // An object is turned into its default value and the loop runs once more on that primitive; if
    // the default is still an object, the result is NaN.
    for (int depth = 0; depth < 2; depth++) {
        switch (atomKind(a)) {
        case kIntegerType: return atomInt(a);
        case kDoubleType: return atomDouble(a);
        case kSpecialType: return MathUtils::nan();
        case kBooleanType: return a == trueAtom ? 1 : 0;
        case kStringType: return isNull(a) ? 0 : atomString(a)->toNumber();
        case kNamespaceType: return isNull(a) ? 0 : atomNamespace(a)->getURI()->toNumber();
        case kObjectType:
            if (isNull(a))
                return 0;
            a = ObjectModel::defaultValue(atomObject(a), 0);
            if (isObjectAtom(a))
                return MathUtils::nan();
            break;
        default: return MathUtils::nan();
        }
    }
    return number(a);
}

Atom OvmCore::numberAtom(Atom a)
{
    switch (atomKind(a)) {
    case kIntegerType:
    case kDoubleType: return a;
    case kSpecialType: return kNaN;
    case kBooleanType: return a == trueAtom ? intToAtom(1) : zeroIntAtom;
    // Strings go through number then doubleToAtom, so "5" comes back as an integer atom, not a
    // boxed double.
    case kStringType: return isNull(a) ? zeroIntAtom : doubleToAtom(number(a));
    default: return isNull(a) ? zeroIntAtom : doubleToAtom(number(a));
    }
}

int32_t OvmCore::integer(Atom a)
{
    // Integer and boolean atoms keep their value in the same payload bits, so neither needs
    // conversion.
    if (isIntAtom(a) || atomKind(a) == kBooleanType)
        return atomInt(a);
    return integer_d(number(a));
}

String* OvmCore::intToString(int32_t value)
{
    // Single digits come from the character cache, so no new string is built.
    if (value >= 0 && value < 10)
        return cachedChars['0' + value];
    wchar buf[34];
    int32_t len;
    MathUtils::formatIntRadix(value, buf, len, 10, false);
    return String::createUTF16(m_gc, buf, len);
}

String* OvmCore::doubleToString(double value)
{
    wchar buf[MathUtils::kFormatBufferSize];
    int32_t len;
    MathUtils::formatDouble(value, buf, len, MathUtils::DTOSTR_NORMAL, 15);
    return String::createUTF16(m_gc, buf, len);
}

String* OvmCore::string(Atom a)
{
    switch (atomKind(a)) {
    case kObjectType:
        if (isNull(a))
            return knull;
        // Unlike number, hint 1 is passed here; an object default still becomes the string
        // "[object Object]"-style constant kobject.
        a = ObjectModel::defaultValue(atomObject(a), 1);
        return isObjectAtom(a) ? kobject : string(a);
    case kStringType: return isNull(a) ? knull : atomString(a);
    case kNamespaceType: return isNull(a) ? knull : atomNamespace(a)->getURI();
    case kSpecialType: return kundefined;
    case kBooleanType: return booleanStrings[a == trueAtom];
    case kIntegerType: return intToString(atomInt(a));
    case kDoubleType: return doubleToString(atomDouble(a));
    default: return knull;
    }
}

String* OvmCore::intern(Atom a)
{
    switch (atomKind(a)) {
    case kIntegerType: return internInt(atomInt(a));
    case kDoubleType: return internDouble(atomDouble(a));
    default: return internString(string(a));
    }
}

String* OvmCore::coerce_s(Atom a)
{
    // Null and undefined give a null pointer, not the strings "null" or "undefined".
    return isNullOrUndefined(a) ? nullptr : string(a);
}

Atom OvmCore::primitive(Atom a)
{
    return isObjectAtom(a) ? ObjectModel::defaultValue(atomObject(a), 0) : a;
}

String* OvmCore::format(Atom a)
{
    switch (atomKind(a)) {
    case kStringType: {
        String* q = cachedChars['"'];
        if (isNull(a))
            return concatStrings(q, q);
        return concatStrings(concatStrings(q, atomString(a)), q);
    }
    case kObjectType:
        return isNull(a) ? knull : ObjectModel::format(this, atomObject(a));
    case kNamespaceType:
        return isNull(a) ? knull : atomNamespace(a)->getURI();
    default:
        return string(a);
    }
}

String* OvmCore::_typeof(Atom a)
{
    switch (atomKind(a)) {
    case kSpecialType: return kundefined;
    case kBooleanType: return kboolean;
    case kIntegerType:
    case kDoubleType: return knumber;
    // A null string pointer reports "object", like null itself.
    case kStringType: return isNull(a) ? kobject : kstring;
    case kObjectType: return isNull(a) ? kobject : ObjectModel::typeofName(this, atomObject(a));
    default: return kobject;
    }
}

// ---------------------------------------------------------------------------
// Comparisons

Atom OvmCore::eq(Atom lhs, Atom rhs)
{
    // Each pass converts at most one side and retries; the guard caps the number of passes at
    // eight. For example, true == "1" turns true into 1, then "1" into integer 1, then matches.
    for (int guard = 0; guard < 8; guard++) {
        // Nulls of any kind are folded into one null object atom, so a null string equals a null
        // object.
        if (isNull(lhs))
            lhs = nullObjectAtom;
        if (isNull(rhs))
            rhs = nullObjectAtom;
        int lk = atomKind(lhs), rk = atomKind(rhs);
        if (lk == rk) {
            switch (lk) {
            case kObjectType: return lhs == rhs ? trueAtom : falseAtom;
            case kStringType:
                return (lhs == rhs || String::equals(atomString(lhs), atomString(rhs))) ? trueAtom : falseAtom;
            case kNamespaceType:
                return atomNamespace(lhs)->uriWord() == atomNamespace(rhs)->uriWord() ||
                               String::equals(atomNamespace(lhs)->getURI(), atomNamespace(rhs)->getURI())
                           ? trueAtom
                           : falseAtom;
            case kBooleanType:
            case kIntegerType: return lhs == rhs ? trueAtom : falseAtom;
            case kDoubleType: return atomDouble(lhs) == atomDouble(rhs) ? trueAtom : falseAtom;
            // The remaining kind here is the special kind, so undefined equals undefined.
            default: return trueAtom;  // undefined
            }
        }
        bool lNullish = isNullOrUndefined(lhs), rNullish = isNullOrUndefined(rhs);
        if (lNullish && rNullish)
            return trueAtom;
        bool lNum = isNumberAtom(lhs), rNum = isNumberAtom(rhs);
        if (lNum && rNum)
            return number_d(lhs) == number_d(rhs) ? trueAtom : falseAtom;
        // A string meeting a number is turned into a number, and the next pass compares the two
        // numbers.
        if (lNum && isStringAtom(rhs)) {
            rhs = doubleToAtom(number(rhs));
            continue;
        }
        if (isStringAtom(lhs) && rNum) {
            lhs = doubleToAtom(number(lhs));
            continue;
        }
        // A boolean is turned into 1 or 0 before any other conversion on that side.
        if (lk == kBooleanType) {
            lhs = lhs == trueAtom ? intToAtom(1) : zeroIntAtom;
            continue;
        }
        if (rk == kBooleanType) {
            rhs = rhs == trueAtom ? intToAtom(1) : zeroIntAtom;
            continue;
        }
        // An object is compared through its default value, but only against a string or a number.
        if ((isStringAtom(lhs) || lNum) && isObjectAtom(rhs)) {
            rhs = ObjectModel::defaultValue(atomObject(rhs), 0);
            continue;
        }
        if (isObjectAtom(lhs) && (isStringAtom(rhs) || rNum)) {
            lhs = ObjectModel::defaultValue(atomObject(lhs), 0);
            continue;
        }
        return falseAtom;
    }
    return falseAtom;
}

Atom OvmCore::stricteq(Atom lhs, Atom rhs)
{
    // A null of any kind equals only another null.
    if (isNull(lhs))
        return isNull(rhs) ? trueAtom : falseAtom;
    if (atomKind(lhs) != atomKind(rhs) || isNull(rhs))
        return falseAtom;
    switch (atomKind(lhs)) {
    case kStringType:
        return (lhs == rhs || String::equals(atomString(lhs), atomString(rhs))) ? trueAtom : falseAtom;
    case kSpecialType: return trueAtom;
    case kDoubleType: return atomDouble(lhs) == atomDouble(rhs) ? trueAtom : falseAtom;
    case kUnusedAtomTag: return falseAtom;
    default: return lhs == rhs ? trueAtom : falseAtom;
    }
}

Atom OvmCore::compare(Atom lhs, Atom rhs)
{
    // Two integer atoms are compared by their raw words, with no unboxing.
    if (isIntAtom(lhs) && isIntAtom(rhs))
        return lhs < rhs ? trueAtom : falseAtom;
    lhs = primitive(lhs);
    rhs = primitive(rhs);
    if (isStringAtom(lhs) && isStringAtom(rhs))
        return String::compare(atomString(rhs), atomString(lhs)) < 0 ? trueAtom : falseAtom;
    double l = number(lhs), r = number(rhs);
    // NaN on either side gives undefined, which callers can tell apart from false.
    if (l != l || r != r)
        return undefinedAtom;
    return l < r ? trueAtom : falseAtom;
}

Atom OvmCore::incrementAtom(Atom a, int32_t delta)
{
    if (isIntAtom(a)) {
        // The sum is done in 64 bits so it cannot wrap; if it leaves the integer-atom range it is
        // boxed as a double.
        int64_t v = int64_t(atomInt(a)) + delta;
        if (v >= kAtomMinInt && v <= kAtomMaxInt)
            return Atom(uint32_t(int32_t(v)) << 3 | kIntegerType);
        return allocDouble(double(v));
    }
    return doubleToAtom(number(a) + delta);
}

bool OvmCore::parseArrayIndex(String* s, uint32_t& index)
{
    const wchar* u = s->c_str();
    int32_t n = s->length();
    // More than ten digits always exceeds 4294967295, so such strings are rejected without being
    // scanned.
    if (!u || n < 1 || n > 10)
        return false;
    if (n == 1 && u[0] == '0') {
        index = 0;
        return true;
    }
    // A leading zero is only allowed when "0" is the whole string.
    if (u[0] == '0')
        return false;
    static const char kMax[] = "4294967295";
    uint32_t v = 0;
    // Shorter strings are always in range. A ten-digit string is checked digit by digit against
    // kMax until a smaller digit settles it: "4294967295" passes, but "4294967296" and
    // "5000000000" fail.
    bool belowMax = n < 10;
    bool decided = belowMax;
    for (int32_t i = 0; i < n; i++) {
        if (u[i] < '0' || u[i] > '9')
            return false;
        if (!decided) {
            if (u[i] < wchar(kMax[i])) {
                decided = true;
            } else if (u[i] > wchar(kMax[i])) {
                return false;
            }
        }
        v = v * 10 + (u[i] - '0');
    }
    index = v;
    return true;
}

// ---------------------------------------------------------------------------
// E4X text escapes

namespace {

bool isXmlSpace(wchar c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

} // namespace

String* OvmCore::EscapeElementValue(String* s, bool trim)
{
    const wchar* u = s->c_str();
    if (!u)
        return nullptr;
    int32_t start = 0, end = s->length();
    if (trim) {
        // Trimming uses only tab, newline, carriage return and space, from both ends.
        while (start < end && isXmlSpace(u[start]))
            start++;
        while (end > start && isXmlSpace(u[end - 1]))
            end--;
        // A string of only whitespace gives the shared empty string.
        if (start == end)
            return kEmptyString;
    }
    StringTextOutput out(this, m_gc);
    for (int32_t i = start; i < end; i++) {
        switch (u[i]) {
        case '&': out.print("&amp;"); break;
        case '<': out.print("&lt;"); break;
        case '>': out.print("&gt;"); break;
        default: out.printChar(u[i]); break;
        }
    }
    return newStringUTF8(out.c_str(), out.length());
}

String* OvmCore::EscapeAttributeValue(Atom a)
{
    String* s = string(a);
    const wchar* u = s ? s->c_str() : nullptr;
    if (!u)
        return nullptr;
    StringTextOutput out(this, m_gc);
    for (int32_t i = 0, n = s->length(); i < n; i++) {
        switch (u[i]) {
        case '"': out.print("&quot;"); break;
        case '&': out.print("&amp;"); break;
        case '<': out.print("&lt;"); break;
        // Tab, newline and carriage return become character references so they survive XML
        // attribute value normalisation.
        case '\t': out.print("&#x9;"); break;
        case '\n': out.print("&#xA;"); break;
        case '\r': out.print("&#xD;"); break;
        default: out.printChar(u[i]); break;
        }
    }
    // Keeps s reachable while u still points into its characters.
    KVgc::keepAlive(s);
    return newStringUTF8(out.c_str(), out.length());
}

} // namespace ovmplus
