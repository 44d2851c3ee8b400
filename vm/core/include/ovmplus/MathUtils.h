// Conversions between doubles and UTF-16 text, and small numeric helpers.
#pragma once
#include <cstdint>
#include "ovmplus/Types.h"

namespace ovmplus {

class String;
class OvmCore;

// The state of Math.random: a shift register with feedback. A seed of 0
// means "not seeded yet".
struct RandomState {
    uint32_t seed = 0;
    uint32_t mask = 0;
};

class MathUtils {
public:
    // Output modes of formatDouble; the Number class uses the last three names.
    enum {
        DTOSTR_NORMAL = 0,       // shortest round-trip form (ToString)
        DTOSTR_FIXED = 1,        // toFixed
        DTOSTR_PRECISION = 2,    // toPrecision
        DTOSTR_EXPONENTIAL = 3   // toExponential
    };

    // Largest text formatDouble writes (a sign, 21 integer digits, the point,
    // 20 fraction digits or an exponent, with room to spare).
    static constexpr int kFormatBufferSize = 400;

    // Writes the text of a double into buffer (at least kFormatBufferSize
    // units, not terminated) and its length into len. ToString of a number
    // is mode 0 with precision 15.
    static void formatDouble(double value, wchar* buffer, int32_t& len, int mode, int precision);

    // Digits of a 32-bit value; false for a radix outside 2..36. The buffer
    // needs 33 units.
    static bool formatIntRadix(int32_t value, wchar* buffer, int32_t& len, int radix, bool isUnsigned);

    // The integer part of a double in a radix (2..36) into a buffer (at
    // least 1100 units); false for a bad radix.
    static bool formatIntegerPartRadix(double value, int radix, wchar* buffer, int32_t& len);

    // Decimal literal parser: true on success. The text ends at length units
    // or at a 0 unit, whichever comes first. Strict form: nothing but white
    // space may surround the number, and an empty text is 0.
    static bool parseDecimal(const wchar* text, int32_t length, double& out, bool strict);

    // ToNumber of a string.
    static double parseNumber(const wchar* text, int32_t length);

    // Integer parser for radix 2..36 (0: decimal, or 16 after "0x"); NaN on failure.
    static double parseIntRadix(const wchar* text, int32_t length, int radix, bool strict);

    // ToInteger: NaN gives 0, infinities and zeros unchanged, others truncated.
    static double toInteger(double value);

    // The smallest power of two at least n, and at least 2.
    static uint32_t nextPowerOfTwo(uint32_t n);

    // 10^n: exact from a table for 0..22, otherwise through pow.
    static double powerOfTen(int n);

    // White space skipped by the parsers.
    static bool isSpace(wchar c);

    // The x87 integer store with rounding towards zero: NaN, infinities and
    // values whose truncation lies outside the signed 32-bit range give the
    // integer-indefinite value 0x80000000.
    static int32_t truncateToInt(double d);

    // The remainder of the modulo operator: NaN when b is 0, else the x87
    // partial remainder of a by b (exact, with the sign of a).
    static double mod(double a, double b);

    // x to the power y with the language's special cases; integral exponents
    // in the 32-bit range go through powInt, the rest through 2^(y log2 x).
    static double pow(double x, double y);
    // Binary exponentiation; a negative exponent divides by the running power.
    static double powInt(double x, int32_t y);

    // The x87 sine, cosine and tangent: an argument of magnitude 2^63 or more
    // comes back unchanged, an infinite one gives NaN.
    static double sin(double x);
    static double cos(double x);
    static double tan(double x);
    // e^x as 2^(x log2 e), split into integer and fraction parts; -Infinity
    // gives 0 and +Infinity gives +Infinity.
    static double exp(double x);
    // The natural logarithm as log2(x) * ln 2.
    static double log(double x);

    // Seeds the generator from the millisecond clock.
    static void randomSeed(RandomState& state);
    // Advances the generator (seeding it first when its seed is 0) and gives
    // the next 31-bit value; Math.random is that value * 2^-31.
    static int32_t randomNext(RandomState& state);

    static bool isNaN(double d);
    static bool isInfinite(double d); // +1 / -1 for the infinities, 0 otherwise
    static double nan();
    static double infinity();
};

} // namespace ovmplus
