// Conversions between doubles and UTF-16 text, and small numeric helpers.
#pragma once
#include <cstdint>
#include "ovmplus/Types.h"

namespace ovmplus {

class String;
class OvmCore;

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

    // x86 truncating conversion: NaN, infinities and out-of-range values
    // give 0x80000000.
    static int32_t truncateToInt(double d);

    static bool isNaN(double d);
    static bool isInfinite(double d); // +1 / -1 for the infinities, 0 otherwise
    static double nan();
    static double infinity();
};

} // namespace ovmplus
