/*
 * Packs a float into 16 bits as a sign bit, a 5-bit exponent biased by 16, and a 10-bit fraction
 * truncated from frexp's mantissa, which lies in [0.5, 1); decode rebuilds 2^(E-16) * fraction /
 * 1024.
 */
#include "render/PackedFloat16.h"

#include <cmath>

namespace PackedFloat16 {

int encode(float value, uint16_t& codeOut) {
    if (value == 0.0f) {
        codeOut = 0;
        return 0;
    }
    int e = 0;
    float m = std::frexp(value, &e);
    int E = e + 16;
    // A value too small to encode gives -1 and a zero code; one too large (E above 31) gives 1 and
    // leaves codeOut unchanged.
    if (E < 0) {
        codeOut = 0;
        return -1;
    }
    if (E > 31) return 1;
    uint16_t sign = 0;
    if (m < 0) {
        sign = 0x8000;
        m = -m;
    }
    codeOut = uint16_t(sign | (E << 10) | int(m * 1024.0f));
    return 0;
}

float decode(uint16_t code) {
    double sign = (code & 0x8000) ? -1.0 : 1.0;
    int e = ((code >> 10) & 0x1F) - 16;
    return float(std::ldexp(1.0, e) * (code & 0x3FF) / 1024.0 * sign);
}

} // namespace PackedFloat16
