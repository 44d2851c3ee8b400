// Fixed-point numeric kernel of the renderer: saturating fixed-point division,
// table-driven sine and cosine and a polynomial arctangent, all angles in
// degrees. Pure computation, callable from any thread.
#pragma once
#include <cstdint>

namespace FixedMath {

// Rounded product of a and b with 16 fraction bits dropped: the 64-bit product
// shifted right arithmetically by 16, plus the last bit shifted out.
inline int32_t mul16(int32_t a, int32_t b) {
    int64_t p = int64_t(a) * b;
    return int32_t((p >> 16) + ((p >> 15) & 1));
}

// (a * 2^fracBits) / b rounded to nearest; a quotient that does not fit (or a
// zero divisor) saturates to 0x7FFFFFFF, or 0x80000000 when negative.
int32_t div(int32_t a, int32_t b, int fracBits);
inline int32_t div16(int32_t a, int32_t b) { return div(a, b, 16); }

// Interpolated sine for an angle already reduced to 0..90 degrees.
int32_t sinTableLookup(int32_t angle, int inBits, int outBits);
int32_t sin(int32_t angle, int inBits, int outBits);
int32_t cos(int32_t angle, int inBits, int outBits);
// Arctangent in degrees of 0 <= x <= 1.
int32_t atanUnit(int32_t x, int inBits, int outBits);
int32_t atan(int32_t x, int inBits, int outBits);
// Angle of the vector (x, y) in degrees, -180..180; atan2(0, 0) is +90.
int32_t atan2(int32_t y, int32_t x, int inBits, int outBits);

// Quarter-degree sine table: entry i is floor(sin(i/4 degrees) * 2^31).
extern const uint32_t kSineTable[512];

} // namespace FixedMath
