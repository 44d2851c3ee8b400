// Number <-> text conversions: shortest, fixed, precision and exponential
// forms, integer radix forms, and the decimal and integer parsers.
#include "ovmplus/MathUtils.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "ovmplus/BigUInt.h"
#include "platform/clock.h"

namespace ovmplus {

namespace {

inline uint64_t bitsOf(double d)
{
    uint64_t b;
    memcpy(&b, &d, sizeof b);
    return b;
}

const double kPowersOfTen[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Free-format digit generation (Steele & White, Burger & Dybvig). In modes 1
// to 3 the remainder and divisor are scaled by 10^precision so the margins
// shrink and the exact digits come out.
struct DecimalDigitGenerator {
    double value;
    int32_t e;
    uint64_t f;
    int32_t bits;
    int32_t k;
    int32_t precision;
    bool finished;
    bool lowOk;
    bool highOk;
    BigUInt r, s, mPlus, mMinus;

    DecimalDigitGenerator(double v, int mode, int prec);
    int nextDigit();
};

DecimalDigitGenerator::DecimalDigitGenerator(double v, int mode, int prec)
    : value(v), e(0), f(0), bits(0), k(0), precision(prec), finished(false)
{
    if (v == 0) {
        // Zero: a single digit 0 at weight 10^0.
        k = 1;
        r.setZero();
        s.setUInt64(1);
        mPlus.setZero();
        mMinus.setZero();
        lowOk = highOk = true;
        return;
    }
    uint64_t b = bitsOf(v);
    int biased = int((b >> 52) & 0x7FF);
    f = b & ((uint64_t(1) << 52) - 1);
    if (biased) {
        f |= uint64_t(1) << 52;
        e = biased - 1075;
        bits = 53;
    } else {
        e = -1074;
        bits = 64 - __builtin_clzll(f);
    }
    lowOk = highOk = (mode != 0) || ((f & 1) == 0);

    const uint64_t hidden = uint64_t(1) << 52;
    if (e >= 0) {
        if (f != hidden) {
            r.setFromDouble(f, e + 1);
            s.setUInt64(2);
            mPlus.setFromDouble(1, e);
            mMinus.setFromDouble(1, e);
        } else {
            r.setFromDouble(f, e + 2);
            s.setUInt64(4);
            mPlus.setFromDouble(1, e + 1);
            mMinus.setFromDouble(1, e);
        }
    } else {
        if (f != hidden) {
            r.setFromDouble(f, 1);
            s.setFromDouble(1, 1 - e);
            mPlus.setUInt64(1);
            mMinus.setUInt64(1);
        } else {
            r.setFromDouble(f, 2);
            s.setFromDouble(1, 2 - e);
            mPlus.setUInt64(2);
            mMinus.setUInt64(1);
        }
    }
    if (mode != 0 && prec > 0) {
        r.mulPow10(prec);
        s.mulPow10(prec);
    }

    double est = std::ceil((bits + e - 1) * 0.3010299956639812 - 1e-10);
    k = int32_t(est);
    if (k >= 0) {
        s.mulPow10(k);
    } else {
        r.mulPow10(-k);
        mPlus.mulPow10(-k);
        mMinus.mulPow10(-k);
    }

    BigUInt sum;
    BigUInt::add(r, mPlus, sum);
    int c = BigUInt::compare(sum, s);
    if (highOk ? c >= 0 : c > 0) {
        k++;
    } else {
        r.mulSmallAdd(10, 0);
        mPlus.mulSmallAdd(10, 0);
        mMinus.mulSmallAdd(10, 0);
    }
}

int DecimalDigitGenerator::nextDigit()
{
    if (finished)
        return -1;
    if (value == 0) {
        finished = true;
        return 0;
    }
    int d = int(r.quickDivide(s));
    int lc = BigUInt::compare(r, mMinus);
    bool low = lowOk ? lc <= 0 : lc < 0;
    BigUInt sum;
    BigUInt::add(r, mPlus, sum);
    int hc = BigUInt::compare(sum, s);
    bool high = highOk ? hc >= 0 : hc > 0;
    if (!low && !high) {
        r.mulSmallAdd(10, 0);
        mPlus.mulSmallAdd(10, 0);
        mMinus.mulSmallAdd(10, 0);
    } else if (high && !low) {
        d++;
        finished = true;
    } else if (low && !high) {
        finished = true;
    } else {
        BigUInt twice = r;
        twice.shiftLeft(1);
        if (BigUInt::compare(twice, s) >= 0)
            d++;
        finished = true;
    }
    if (d < 0 || d > 9)
        d = 0;
    return d;
}

// Character output with the rounding and layout steps of formatDouble.
struct DigitWriter {
    char text[MathUtils::kFormatBufferSize];
    int len = 0;
    void put(char c) { text[len++] = c; }
    void putDigit(int d) { put(char('0' + d)); }
};

inline int digitOrZero(DecimalDigitGenerator& g)
{
    return g.finished ? 0 : g.nextDigit();
}

// Adds one unit to the last written digit, carrying left over "9"s. Returns
// false when the carry ran out of the first character.
bool roundUp(DigitWriter& w)
{
    for (int i = w.len - 1; i >= 0; i--) {
        char c = w.text[i];
        if (c == '.' || c == '-')
            continue;
        if (c == '9') {
            w.text[i] = '0';
            continue;
        }
        w.text[i] = char(c + 1);
        return true;
    }
    return false;
}

void writeExponent(DigitWriter& w, int x)
{
    if (x == 0)
        return;
    w.put('e');
    if (x > 0)
        w.put('+');
    char tmp[12];
    int n = 0;
    bool neg = x < 0;
    uint32_t m = neg ? uint32_t(-int64_t(x)) : uint32_t(x);
    do {
        tmp[n++] = char('0' + m % 10);
        m /= 10;
    } while (m);
    if (neg)
        w.put('-');
    while (n)
        w.put(tmp[--n]);
}

} // namespace

bool MathUtils::isNaN(double d)
{
    return d != d;
}

bool MathUtils::isInfinite(double d)
{
    return d == std::numeric_limits<double>::infinity() || d == -std::numeric_limits<double>::infinity();
}

double MathUtils::nan()
{
    return std::numeric_limits<double>::quiet_NaN();
}

double MathUtils::infinity()
{
    return std::numeric_limits<double>::infinity();
}

int32_t MathUtils::truncateToInt(double d)
{
    // The x86 conversion: NaN and values whose truncation lies outside the
    // signed 32-bit range give the integer-indefinite value.
    if (!(d > -2147483649.0 && d < 2147483648.0))
        return int32_t(0x80000000u);
    return int32_t(d);
}

// ---------------------------------------------------------------------------
// Remainder, powers, the transcendental functions and the random generator.
// Their results reach scripts bit for bit, so they run the x87 instructions
// (at the unit's default extended precision; the result is rounded once when
// stored as a double). Other architectures get a portable approximation.

#if defined(__i386__) && defined(__GNUC__)
#define OVM_X87 1
// Raises st(0) to 2^st(0): the exponent is split into its nearest integer i
// and the fraction f in [-0.5, 0.5]; 2^f comes from f2xm1 and i goes in
// through fscale. Uses two stack slots above its operand.
#define OVM_X87_EXP2 \
    "fld %%st(0)\n\t"          /* y, y */ \
    "frndint\n\t"              /* i, y */ \
    "fxch\n\t"                 /* y, i */ \
    "fsub %%st(1), %%st\n\t"   /* f, i */ \
    "f2xm1\n\t"                /* 2^f - 1, i */ \
    "fld1\n\t" \
    "faddp\n\t"                /* 2^f, i */ \
    "fscale\n\t"               /* 2^f * 2^i, i */ \
    "fstp %%st(1)\n\t"
#endif

#ifndef OVM_X87
namespace {

// 2^y for a finite y (the tail of exp and pow).
inline double exp2Split(double y)
{
    long double i = std::nearbyint((long double)y);
    long double scale = i < -70000 ? -70000 : i > 70000 ? 70000 : i; // beyond any double's range
    return double(std::ldexp(std::exp2((long double)y - i), int(scale)));
}

} // namespace
#endif

double MathUtils::mod(double a, double b)
{
    if (b == 0)
        return nan();
#ifdef OVM_X87
    // fprem reduces the exponent difference by at most 63 per step and
    // leaves C2 set while the remainder is partial.
    double r;
    __asm__("1:\n\t"
            "fprem\n\t"
            "fnstsw %%ax\n\t"
            "testw $0x400, %%ax\n\t"
            "jnz 1b"
            : "=t"(r)
            : "0"(a), "u"(b)
            : "eax", "cc");
    return r;
#else
    return std::fmod(a, b);
#endif
}

double MathUtils::powInt(double x, int32_t y)
{
    uint32_t n = y < 0 ? 0u - uint32_t(y) : uint32_t(y);
    double result = 1.0;
    double p = x;
    if (y < 0) {
        for (; n; n >>= 1) {
            if (n & 1u)
                result /= p;
            p *= p;
        }
    } else {
        for (; n; n >>= 1) {
            if (n & 1u)
                result *= p;
            p *= p;
        }
    }
    return result;
}

double MathUtils::pow(double x, double y)
{
    if (y != y)
        return nan();
    if (y == 0)
        return 1.0;
    if (y >= -2147483648.0 && y <= 2147483647.0 && double(int32_t(y)) == y)
        return powInt(x, int32_t(y));
    if (isInfinite(y)) {
        double ax = std::fabs(x);
        if (ax == 1.0 || x != x)
            return nan();
        bool grows = ax > 1.0;
        return (y > 0) == grows ? infinity() : 0.0;
    }
    if (x != x)
        return nan();
    if (isInfinite(x)) {
        if (y < 0)
            return 0.0;
        if (y < 1)
            return infinity();
        return x;
    }
    bool negate = false;
    if (x < 0) {
        if (std::floor(y) != y)
            return nan();
        negate = mod(y, 2.0) != 0;
        x = -x;
    }
    if (x == 0)
        return y < 0 ? infinity() : 0.0;
    double r;
#ifdef OVM_X87
    __asm__("fyl2x\n\t" OVM_X87_EXP2 : "=t"(r) : "0"(x), "u"(y) : "st(1)", "st(2)");
#else
    r = exp2Split(y * std::log2(x));
#endif
    return negate ? -r : r;
}

namespace {

enum class Trig { Sin, Cos, Tan };

// The x87 sine, cosine or tangent. For an argument of magnitude 2^63 or more
// the instructions set C2 and leave it unchanged; an infinite argument is an
// invalid operand, whose result is the default NaN (tested here rather than
// left to the instruction so that every x87 implementation agrees).
inline double trig(double x, Trig op)
{
    if (MathUtils::isInfinite(x))
        return x - x;
#ifdef OVM_X87
    double r;
    switch (op) {
    case Trig::Sin: __asm__("fsin" : "=t"(r) : "0"(x)); break;
    case Trig::Cos: __asm__("fcos" : "=t"(r) : "0"(x)); break;
    case Trig::Tan:
        // fptan pushes 1.0 after the tangent, except when the argument is
        // out of range: then the argument stays alone on the stack.
        __asm__("fptan\n\t"
                "fnstsw %%ax\n\t"
                "testw $0x400, %%ax\n\t"
                "jnz 1f\n\t"
                "fstp %%st(0)\n"
                "1:"
                : "=t"(r)
                : "0"(x)
                : "st(1)", "eax", "cc");
        break;
    }
    return r;
#else
    if (std::fabs(x) >= 9223372036854775808.0)
        return x;
    return op == Trig::Sin ? std::sin(x) : op == Trig::Cos ? std::cos(x) : std::tan(x);
#endif
}

} // namespace

double MathUtils::sin(double x) { return trig(x, Trig::Sin); }
double MathUtils::cos(double x) { return trig(x, Trig::Cos); }
double MathUtils::tan(double x) { return trig(x, Trig::Tan); }

double MathUtils::exp(double x)
{
    // The split would give inf - inf for the infinities.
    if (isInfinite(x))
        return x < 0 ? 0.0 : x;
    double r;
#ifdef OVM_X87
    __asm__("fldl2e\n\t"
            "fmulp\n\t" OVM_X87_EXP2
            : "=t"(r)
            : "0"(x)
            : "st(1)", "st(2)");
#else
    r = exp2Split(x * 1.4426950408889634);
#endif
    return r;
}

double MathUtils::log(double x)
{
#ifdef OVM_X87
    double r;
    __asm__("fldln2\n\t"
            "fxch\n\t"
            "fyl2x"
            : "=t"(r)
            : "0"(x)
            : "st(1)");
    return r;
#else
    return std::log2(x) * 0.6931471805599453;
#endif
}

void MathUtils::randomSeed(RandomState& state)
{
    state.seed = platform::tickCount();
    state.mask = 0x48000000u;
}

int32_t MathUtils::randomNext(RandomState& state)
{
    if (state.seed == 0)
        randomSeed(state);
    uint32_t s = state.seed;
    bool out = (s & 1u) != 0;
    s >>= 1;
    if (out)
        s ^= state.mask;
    state.seed = s;

    // Integer noise over the new seed, in 32-bit wrap-around arithmetic with
    // arithmetic right shifts.
    auto mix = [](uint32_t v) { return (v ^ (v << 13)) - uint32_t(int32_t(v) >> 21); };
    uint32_t n = s * 71u;
    n = mix(n);
    n = n + ((n * (n * n * 15731u + 789221u) - 771171059u) & 0x7FFFFFFFu);
    n = mix(n);
    return int32_t(n & 0x7FFFFFFFu);
}

bool MathUtils::isSpace(wchar c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || (c >= 0x2000 && c <= 0x200B) || c == 0x2028 ||
           c == 0x2029 || c == 0x205F || c == 0x3000;
}

double MathUtils::toInteger(double value)
{
    if (value != value)
        return 0;
    if (value == 0 || isInfinite(value))
        return value;
    return std::trunc(value);
}

uint32_t MathUtils::nextPowerOfTwo(uint32_t n)
{
    uint32_t p = 2;
    while (p < n && p < 0x80000000u)
        p <<= 1;
    return p;
}

double MathUtils::powerOfTen(int n)
{
    if (n >= 0 && n <= 22)
        return kPowersOfTen[n];
    return std::pow(10.0, double(n));
}

bool MathUtils::formatIntRadix(int32_t value, wchar* buffer, int32_t& len, int radix, bool isUnsigned)
{
    if (radix < 2 || radix > 36)
        return false;
    wchar tmp[34];
    int n = 0;
    bool neg = !isUnsigned && value < 0;
    uint32_t m = isUnsigned ? uint32_t(value) : (neg ? uint32_t(0) - uint32_t(value) : uint32_t(value));
    do {
        uint32_t d = m % uint32_t(radix);
        tmp[n++] = wchar(d < 10 ? '0' + d : 'a' + d - 10);
        m /= uint32_t(radix);
    } while (m);
    len = 0;
    if (neg)
        buffer[len++] = '-';
    while (n)
        buffer[len++] = tmp[--n];
    return true;
}

bool MathUtils::formatIntegerPartRadix(double value, int radix, wchar* buffer, int32_t& len)
{
    if (radix < 2 || radix > 36)
        return false;
    len = 0;
    double part = std::fabs(value);
    if (!(part >= 1)) {
        // Also NaN: no digits but "0".
        buffer[len++] = '0';
        return true;
    }
    if (isInfinite(part))
        part = std::numeric_limits<double>::max();
    part = std::floor(part);
    wchar tmp[1100];
    int n = 0;
    while (part >= 1 && n < 1100) {
        double q = std::floor(part / radix);
        int d = int(part - q * radix);
        tmp[n++] = wchar(d < 10 ? '0' + d : 'a' + d - 10);
        part = q;
    }
    if (value < 0)
        buffer[len++] = '-';
    while (n)
        buffer[len++] = tmp[--n];
    return true;
}

void MathUtils::formatDouble(double value, wchar* buffer, int32_t& len, int mode, int precision)
{
    static const char kNaN[] = "NaN", kInf[] = "Infinity", kNegInf[] = "-Infinity";
    const char* special = nullptr;
    if (value != value)
        special = kNaN;
    else if (value == infinity())
        special = kInf;
    else if (value == -infinity())
        special = kNegInf;
    if (special) {
        len = 0;
        while (*special)
            buffer[len++] = wchar(*special++);
        return;
    }
    if (mode == DTOSTR_NORMAL && value > -2147483648.0 && value <= 2147483647.0 && value == std::trunc(value)) {
        formatIntRadix(int32_t(value), buffer, len, 10, false);
        return;
    }

    bool negative = value < 0;
    double magnitude = negative ? -value : value;
    if (precision < 0)
        precision = 0;
    if (precision > 100)
        precision = 100;

    DecimalDigitGenerator g(magnitude, mode, precision);
    int x = g.k - 1;
    DigitWriter w;
    bool dotWritten = false;
    bool exponential = false;
    bool roundWithNextDigit = mode != DTOSTR_NORMAL;
    int roundDigit = -1;  // -1: take the next generator digit

    switch (mode) {
    case DTOSTR_NORMAL:
        if (x >= -6 && x <= -1) {
            w.put('0');
            w.put('0');
            w.put('.');
            dotWritten = true;
            for (int i = 0; i < -x - 1; i++)
                w.put('0');
            while (!g.finished)
                w.putDigit(g.nextDigit());
        } else if (x > 20) {
            exponential = true;
            w.putDigit(g.nextDigit());
            if (!g.finished) {
                w.put('.');
                dotWritten = true;
                for (int n = 1; n < precision && !g.finished; n++)
                    w.putDigit(g.nextDigit());
            }
        } else {
            w.put('0');
            w.putDigit(g.nextDigit());
            for (int i = 0; i < x; i++)
                w.putDigit(digitOrZero(g));
            if (!g.finished) {
                w.put('.');
                dotWritten = true;
                while (!g.finished)
                    w.putDigit(g.nextDigit());
            }
            exponential = x < 0;
        }
        break;

    case DTOSTR_FIXED:
        if (x < 0) {
            w.put('0');
            w.put('0');
            int zeros = -x - 1;
            if (precision > 0) {
                w.put('.');
                int written = 0;
                for (; written < zeros && written < precision; written++)
                    w.put('0');
                for (; written < precision; written++)
                    w.putDigit(digitOrZero(g));
            }
            // The rounding digit lies in the leading zeros when they reach
            // past the last shown place.
            if (zeros > precision)
                roundDigit = 0;
        } else {
            w.put('0');
            w.putDigit(g.nextDigit());
            for (int i = 0; i < x; i++)
                w.putDigit(digitOrZero(g));
            if (precision > 0) {
                w.put('.');
                for (int i = 0; i < precision; i++)
                    w.putDigit(digitOrZero(g));
            }
        }
        break;

    case DTOSTR_PRECISION:
        if (precision < 1)
            precision = 1;
        if (x < 0) {
            w.put('0');
            w.put('0');
            w.put('.');
            for (int i = 0; i < -x - 1; i++)
                w.put('0');
            for (int i = 0; i < precision; i++)
                w.putDigit(digitOrZero(g));
        } else if (x >= precision) {
            exponential = true;
            w.putDigit(g.nextDigit());
            if (precision >= 2) {
                w.put('.');
                for (int i = 1; i < precision; i++)
                    w.putDigit(digitOrZero(g));
            }
        } else {
            w.put('0');
            w.putDigit(g.nextDigit());
            for (int i = 0; i < x; i++)
                w.putDigit(digitOrZero(g));
            if (precision > x + 1) {
                w.put('.');
                for (int i = x + 1; i < precision; i++)
                    w.putDigit(digitOrZero(g));
            }
        }
        break;

    default: // DTOSTR_EXPONENTIAL
        exponential = true;
        w.putDigit(g.nextDigit());
        if (precision + 1 >= 2) {
            w.put('.');
            for (int i = 0; i < precision; i++)
                w.putDigit(digitOrZero(g));
        }
        break;
    }

    if (roundWithNextDigit) {
        int next = roundDigit >= 0 ? roundDigit : digitOrZero(g);
        if (next > 4 && !roundUp(w)) {
            // The carry ran out of the first digit of an exponential form:
            // every shown digit is now 0; show 1 at the next power of ten.
            w.text[0] = '1';
            x++;
        }
    }

    if (mode == DTOSTR_NORMAL && dotWritten) {
        while (w.len > 0 && w.text[w.len - 1] == '0')
            w.len--;
        if (w.len > 0 && w.text[w.len - 1] == '.')
            w.len--;
    }
    if (exponential)
        writeExponent(w, x);

    int start = 0;
    if (w.len >= 2 && w.text[0] == '0' && w.text[1] != '.')
        start = 1;
    len = 0;
    if (negative)
        buffer[len++] = '-';
    for (int i = start; i < w.len; i++)
        buffer[len++] = wchar(w.text[i]);
}

// ---------------------------------------------------------------------------
// Parsing

namespace {

inline int digitValue(wchar c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

// A bounded view of a text that also ends at its first 0 unit.
struct Cursor {
    const wchar* p;
    const wchar* end;
    Cursor(const wchar* text, int32_t length)
    {
        p = text;
        end = text ? text + (length < 0 ? 0 : length) : text;
        const wchar* q = text;
        while (q < end && *q)
            q++;
        end = q;
    }
    bool atEnd() const { return p >= end; }
    wchar peek(int ahead = 0) const { return p + ahead < end ? p[ahead] : 0; }
    void skipSpace()
    {
        while (p < end && MathUtils::isSpace(*p))
            p++;
    }
};

// Rounds q * 2^e2 (q below 2^64, with a sticky flag for nonzero bits below
// q) to the nearest double, ties to even, with gradual underflow.
double roundScaled(uint64_t q, bool sticky, int e2)
{
    if (q == 0)
        return 0;
    int nb = 64 - __builtin_clzll(q);
    int lead = nb - 1 + e2;
    int keep = 53;
    if (lead < -1022)
        keep = 53 - (-1022 - lead);
    int drop = nb - keep;
    if (drop <= 0)
        return ldexp(double(q), e2);
    if (drop > 64)
        return 0;
    uint64_t mant = drop == 64 ? 0 : q >> drop;
    bool half = (q >> (drop - 1)) & 1;
    bool rest = sticky || (drop >= 2 && (q & ((uint64_t(1) << (drop - 1)) - 1)) != 0);
    if (half && (rest || (mant & 1)))
        mant++;
    return ldexp(double(mant), e2 + drop);
}

// The significant digits of a decimal text, at most kMaxDigits of them; the
// digits beyond are folded into one sticky digit.
constexpr int kMaxDigits = 780;

// digits * 10^exp10 for exp10 < 0 by long division: correctly rounded.
double divideDecimal(const BigUInt& digits, int32_t exp10)
{
    BigUInt sDiv;
    sDiv.setUInt64(1);
    if (!sDiv.mulPow10(-exp10))
        return 0;
    // Scale so the quotient has 56 to 58 bits, then long division.
    BigUInt num = digits;
    int shift = 57 - (num.bitLength() - sDiv.bitLength());
    if (shift > 0)
        num.shiftLeft(shift);
    else if (shift < 0)
        sDiv.shiftLeft(-shift);
    BigUInt d = sDiv;
    d.shiftLeft(60);
    uint64_t q = 0;
    for (int i = 60; i >= 0; i--) {
        if (BigUInt::compare(num, d) >= 0) {
            BigUInt::sub(num, d, num);
            q |= uint64_t(1) << i;
        }
        d.shiftRight(1);
    }
    return roundScaled(q, !num.isZero(), -shift);
}

// Compares digits * 10^exp10 with k * 2^e2; -2 when the numbers do not fit.
int compareScaled(const BigUInt& digits, int32_t exp10, uint64_t k, int e2)
{
    BigUInt lhs, rhs;
    lhs.copyFrom(digits);
    rhs.setUInt64(k);
    // 10^s = 5^s * 2^s: the powers of five go to the side of the positive
    // exponent, the powers of two are balanced by one shift.
    if (!(exp10 >= 0 ? lhs.mulPow5(exp10) : rhs.mulPow5(-exp10)))
        return -2;
    int twos = exp10 - e2;
    if ((twos > 0 ? lhs.bitLength() + twos : rhs.bitLength() - twos) > BigUInt::kMaxWords * 32 - 32)
        return -2;
    if (twos > 0)
        lhs.shiftLeft(twos);
    else
        rhs.shiftLeft(-twos);
    return BigUInt::compare(lhs, rhs);
}

// digits * 10^exp10 (exp10 < 0), correctly rounded: a candidate from the
// leading digits in extended precision, checked against the two halfway
// points around it with exact integers; the long division decides when the
// check cannot.
double exactNegative(const BigUInt& digits, int32_t exp10, uint64_t lead, int32_t leadExp10)
{
    // A few roundings away from the result; each step below moves one unit.
    double c = double(lead);
    int32_t k = leadExp10;
    while (k < -300) {
        c *= 1e-300;
        k += 300;
    }
    c *= std::pow(10.0, double(k));
    for (int attempt = 0; attempt < 6; attempt++) {
        if (!(c > 0) || std::isinf(c))
            break;
        uint64_t b = bitsOf(c);
        int biased = int(b >> 52);
        uint64_t m = b & ((uint64_t(1) << 52) - 1);
        int e = -1074;
        if (biased) {
            if (m == 0 && biased > 1)
                break;  // the gap below a power of two is half as wide
            m |= uint64_t(1) << 52;
            e = biased - 1075;
        }
        int hi = compareScaled(digits, exp10, 2 * m + 1, e - 1);
        if (hi == -2)
            break;
        if (hi > 0) {
            c = std::nextafter(c, MathUtils::infinity());
            continue;
        }
        if (hi == 0)
            return (m & 1) ? std::nextafter(c, MathUtils::infinity()) : c;
        int lo = compareScaled(digits, exp10, 2 * m - 1, e - 1);
        if (lo == -2)
            break;
        if (lo < 0) {
            c = std::nextafter(c, 0.0);
            continue;
        }
        if (lo == 0)
            return (m & 1) ? std::nextafter(c, 0.0) : c;
        return c;
    }
    return divideDecimal(digits, exp10);
}

// digits * 10^exp10, correctly rounded.
double exactDecimal(const BigUInt& digits, int32_t exp10, uint64_t lead, int32_t leadExp10)
{
    if (digits.isZero())
        return 0;
    if (exp10 >= 0) {
        if (exp10 > 330)
            return MathUtils::infinity();
        BigUInt v = digits;
        if (!v.mulPow10(exp10))
            return MathUtils::infinity();
        return v.toDouble();
    }
    return exactNegative(digits, exp10, lead, leadExp10);
}

} // namespace

bool MathUtils::parseDecimal(const wchar* text, int32_t length, double& out, bool strict)
{
    Cursor c(text, length);
    c.skipSpace();
    if (c.atEnd()) {
        if (strict) {
            out = 0;
            return true;
        }
        return false;
    }
    bool negative = false;
    if (c.peek() == '+' || c.peek() == '-') {
        negative = c.peek() == '-';
        c.p++;
    }

    // Digits: the first 15 in a double, all of them (bounded) in a big integer.
    int numDigits = 0;
    int fractionDigits = 0;
    int keptDigits = 0;      // significant digits stored in big
    int droppedDigits = 0;   // significant integer digits beyond the kept ones
    bool droppedNonZero = false;
    double small = 0;
    uint64_t lead = 0;      // the first 19 significant digits
    int leadDigits = 0;
    BigUInt big;
    big.setZero();
    bool seenDot = false;
    for (;;) {
        wchar ch = c.peek();
        if (ch >= '0' && ch <= '9') {
            int d = ch - '0';
            numDigits++;
            if (seenDot)
                fractionDigits++;
            if (numDigits <= 15)
                small = small * 10 + d;
            if (keptDigits < kMaxDigits) {
                if (keptDigits > 0 || d != 0) {
                    big.mulSmallAdd(10, uint32_t(d));
                    keptDigits++;
                    if (leadDigits < 19) {
                        lead = lead * 10 + uint64_t(d);
                        leadDigits++;
                    }
                }
            } else {
                if (d)
                    droppedNonZero = true;
                if (!seenDot)
                    droppedDigits++;
                else
                    fractionDigits--;  // the digit is not part of the kept value
            }
            c.p++;
        } else if (ch == '.' && !seenDot) {
            seenDot = true;
            c.p++;
        } else {
            break;
        }
    }

    int32_t exponent = 0;
    if (numDigits > 0 && (c.peek() == 'e' || c.peek() == 'E')) {
        c.p++;
        bool expNegative = false;
        if (c.peek() == '+' || c.peek() == '-') {
            expNegative = c.peek() == '-';
            c.p++;
            if (expNegative && c.atEnd())
                return false;
        }
        while (c.peek() >= '0' && c.peek() <= '9') {
            // Saturates far beyond any finite result instead of overflowing.
            if (exponent < 100000000)
                exponent = exponent * 10 + (c.peek() - '0');
            c.p++;
        }
        if (expNegative)
            exponent = -exponent;
    }

    if (numDigits == 0) {
        static const char kInfinity[] = "Infinity";
        for (int i = 0; i < 8; i++) {
            if (c.peek(i) != wchar(kInfinity[i]))
                return false;
        }
        c.p += 8;
        if (strict) {
            c.skipSpace();
            if (!c.atEnd())
                return false;
        }
        out = negative ? -infinity() : infinity();
        return true;
    }
    c.skipSpace();
    if (strict && !c.atEnd())
        return false;

    double result;
    int32_t scale = exponent - fractionDigits;
    if (numDigits <= 15 && scale >= -22 && scale <= 22) {
        // Both the digits and the power of ten are exact doubles, so one
        // correctly rounded operation gives the correctly rounded result.
        result = scale >= 0 ? small * powerOfTen(scale) : small / powerOfTen(-scale);
    } else {
        int32_t leadExp10 = scale + droppedDigits + (keptDigits - leadDigits);
        if (droppedNonZero) {
            big.mulSmallAdd(10, 1);
            scale--;
        }
        result = exactDecimal(big, scale + droppedDigits, lead, leadExp10);
    }
    out = negative ? -result : result;
    return true;
}

double MathUtils::parseNumber(const wchar* text, int32_t length)
{
    Cursor c(text, length);
    if (c.atEnd())
        return 0;
    double d;
    if (parseDecimal(text, length, d, true))
        return d;
    return parseIntRadix(text, length, 0, true);
}

double MathUtils::parseIntRadix(const wchar* text, int32_t length, int radix, bool strict)
{
    Cursor c(text, length);
    c.skipSpace();
    bool negative = false;
    if (c.peek() == '+' || c.peek() == '-') {
        negative = c.peek() == '-';
        c.p++;
    }
    if (c.peek() == '0' && (c.peek(1) == 'x' || c.peek(1) == 'X') && (radix == 16 || radix == 0)) {
        c.p += 2;
        radix = 16;
    } else if (radix == 0) {
        radix = 10;
    }
    if (radix < 2 || radix > 36 || c.atEnd())
        return nan();

    const wchar* digitsStart = c.p;
    double value = 0;
    while (!c.atEnd() && digitValue(c.peek()) < radix) {
        value = value * radix + digitValue(c.peek());
        c.p++;
    }
    const wchar* digitsEnd = c.p;
    if (digitsEnd == digitsStart)
        return nan();
    if (strict) {
        c.skipSpace();
        if (!c.atEnd())
            return nan();
    }

    if (value >= 9007199254740992.0 && (radix & (radix - 1)) == 0) {
        // Exact rounding of a power-of-two radix: 53 significant bits, a
        // rounding bit and a sticky bit.
        int bitsPerDigit = __builtin_ctz(uint32_t(radix));
        const wchar* p = digitsStart;
        while (p < digitsEnd && *p == '0')
            p++;
        uint64_t mant = 0;
        int mantBits = 0;
        int roundBit = -1;
        bool sticky = false;
        int64_t extraBits = 0;
        for (; p < digitsEnd; p++) {
            int d = digitValue(*p);
            for (int b = bitsPerDigit - 1; b >= 0; b--) {
                int bit = (d >> b) & 1;
                if (mantBits == 0 && bit == 0)
                    continue;  // leading zero bits of the first digit
                if (mantBits < 53) {
                    mant = (mant << 1) | uint64_t(bit);
                    mantBits++;
                } else {
                    extraBits++;
                    if (roundBit < 0)
                        roundBit = bit;
                    else if (bit)
                        sticky = true;
                }
            }
        }
        if (roundBit == 1 && (sticky || (mant & 1)))
            mant++;
        value = extraBits > 2000 ? infinity() : ldexp(double(mant), int(extraBits));
    }
    return negative ? -value : value;
}

} // namespace ovmplus
