// Number conversions with the processor's semantics.
//
// Every double→int and float→int conversion in the player goes through these
// helpers instead of a bare cast (which is undefined behaviour out of range).
// They use the SSE conversion instructions, so a value that does not fit in
// 32 bits, and NaN, gives 0x80000000 exactly as the processor does.
#pragma once

#include <cstdint>
#include <cstring>
#include <emmintrin.h>

namespace numconv {

// Round to nearest, ties to even (the rounding mode the player keeps set).
// The range test comes first so that the result does not depend on how the
// compiler folds constant conversions.
inline int32_t roundToInt(double v) {
  if (v < 2147483647.5 && v > -2147483648.5) return _mm_cvtsd_si32(_mm_set_sd(v));
  return INT32_MIN;
}
inline int32_t roundToInt(float v) { return roundToInt(static_cast<double>(v)); }

// Truncation toward zero.
inline int32_t truncToInt(double v) {
  if (v < 2147483648.0 && v > -2147483649.0) return _mm_cvttsd_si32(_mm_set_sd(v));
  return INT32_MIN;
}
inline int32_t truncToInt(float v) { return truncToInt(static_cast<double>(v)); }

// "Rounded through float": the value is first stored as a single-precision
// float, then rounded to the nearest integer.
inline int32_t roundThroughFloat(double v) { return roundToInt(static_cast<float>(v)); }

// Bit patterns of single-precision floats kept in 32-bit words.
inline uint32_t floatBits(float f) {
  uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}
inline float bitsToFloat(uint32_t w) {
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

// Wrapping 32-bit arithmetic (the processor's, without signed-overflow UB).
inline int32_t wrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t wrapMul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t wrapNeg(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }

}  // namespace numconv
