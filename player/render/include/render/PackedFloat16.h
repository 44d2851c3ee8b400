// The 16-bit packed float code that stores distance-field settings compactly:
// bit 15 sign, bits 10-14 the binary exponent plus 16, bits 0-9 the truncated
// mantissa (bit 9 set for every non-zero value). Zero is the code 0.
#pragma once
#include <cstdint>

namespace PackedFloat16 {
// Returns 0 on success, -1 on underflow (code 0 written), 1 on overflow (code unchanged).
int encode(float value, uint16_t& codeOut);
float decode(uint16_t code);
} // namespace PackedFloat16

