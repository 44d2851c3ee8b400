/*
 * Double helpers read the IEEE 754 bit pattern through two 32-bit words to classify NaN and
 * infinity, then build stricter comparison, modulo and rounding on top. A shared integer noise
 * hash feeds a small random generator whose state is seeded lazily from the tick count and
 * advanced one shift-register step per draw. Two colour helpers interpolate per channel with a
 * fixed-point factor, and a string helper copies text up to its first query mark.
 */
#include "playercore/math_util.h"

#include <cmath>
#include <cstring>

#include "platform/clock.h"
#include "playercore/string_buffer.h"
#include "render/FixedMath.h"

namespace MathUtil {
namespace {
// memcpy reads the bits without aliasing a double as an integer. low receives the mantissa's lower
// half, high the sign, exponent and upper mantissa.
void words(double v, uint32_t& low, uint32_t& high) {
  uint64_t b;
  std::memcpy(&b, &v, 8);
  low = static_cast<uint32_t>(b);
  high = static_cast<uint32_t>(b >> 32);
}
}  // namespace

double nan() {
  uint64_t b = 0x7ff8000000000000ull;
  double v;
  std::memcpy(&v, &b, 8);
  return v;
}

double infinity() { return HUGE_VAL; }

// Infinity means all exponent bits are set and the mantissa is zero. The sign bit picks -1 over 1,
// and 0 means finite or NaN.
int isInfinite(uint32_t low, uint32_t high) {
  if ((high & 0x7ff00000u) != 0x7ff00000u || (high & 0x000fffffu) != 0 || low != 0) return 0;
  return (high & 0x80000000u) ? -1 : 1;
}

// All exponent bits are set with any mantissa bit nonzero, so infinities are excluded.
bool isNaN(uint32_t low, uint32_t high) {
  return (high & 0x7ff00000u) == 0x7ff00000u && ((high & 0x000fffffu) != 0 || low != 0);
}

int isInfinite(double v) {
  uint32_t l, h;
  words(v, l, h);
  return isInfinite(l, h);
}

bool isNaN(double v) {
  uint32_t l, h;
  words(v, l, h);
  return isNaN(l, h);
}

// NaN never equals anything, itself included, so strictEquals(nan(), nan()) is false.
bool strictEquals(double a, double b) {
  if (isNaN(a) || isNaN(b)) return false;
  if (isInfinite(a) != isInfinite(b)) return false;
  return a == b;
}

double fmod(double a, double b) {
  if (b == 0) return nan();
  return std::fmod(a, b);
}

// Rounds toward zero: -2.7 gives -2 and 2.7 gives 2.
double truncate(double x) { return x < 0 ? -std::floor(-x) : std::floor(x); }

// Halves round upward, so 2.5 gives 3 and -2.5 gives -2.
double round(double x) { return std::floor(x + 0.5); }

bool nearlyEqual(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

// The result is never below 2, so 0, 1 and 2 all give 2. The doubling stops at 0x80000000, which
// is returned for any larger n.
uint32_t nextPowerOfTwo(uint32_t n) {
  uint32_t p = 2;
  while (p < n && p < 0x80000000u) p <<= 1;
  return p;
}

}  // namespace MathUtil

int32_t noiseHash(int32_t x) {
  auto mix = [](uint32_t v) {
    int32_t s = static_cast<int32_t>(v);
    // s >> 21 is an arithmetic shift of the signed view, so the sign bit spreads into the
    // subtracted term.
    return ((v << 13) ^ v) - static_cast<uint32_t>(s >> 21);
  };
  uint32_t v = mix(static_cast<uint32_t>(x));
  v = v + ((v * (v * v * 15731u + 789221u) - 771171059u) & 0x7fffffffu);
  return static_cast<int32_t>(mix(v));
}

namespace Random {

// One Galois shift-register step: shift right and XOR in the feedback taps when the bit shifted
// out was 1. A zero seed stays zero.
uint32_t step(uint32_t seed, uint32_t feedback) {
  uint32_t out = seed & 1;
  seed >>= 1;
  return out ? seed ^ feedback : seed;
}

int32_t next(RandomState& s) {
  // Zero marks an unseeded state because step never leaves zero, so the first draw seeds from the
  // clock and sets the taps.
  if (s.seed == 0) {
    s.seed = platform::tickCount() & 0x7fffffffu;
    s.feedback = 0x48000000;
    s.maximum = 0x7fffffff;
  }
  s.seed = step(s.seed, s.feedback);
  // The shift-register value is scrambled through noiseHash, and the sign bit is cleared so
  // results lie in 0..0x7fffffff.
  return noiseHash(static_cast<int32_t>(s.seed * 71u)) & 0x7fffffff;
}

int32_t below(RandomState& s, int32_t n) {
  // A non-positive bound gives 0. Otherwise the result lies in 0..n-1.
  if (n <= 0) return 0;
  return next(s) % n;
}

}  // namespace Random

// Each of the four 16-bit channels moves from a toward b by the factor t through FixedMath::mul16,
// and the result is cast back to 16 bits.
Color16 Color16::lerp(const Color16& a, const Color16& b, int32_t t) {
  Color16 r;
  for (int i = 0; i < 4; ++i)
    r.c[i] = static_cast<uint16_t>(a.c[i] + FixedMath::mul16(t, static_cast<int32_t>(b.c[i]) - a.c[i]));
  return r;
}

uint32_t Color32::lerp(uint32_t a, uint32_t b, int32_t t) {
  // t is clamped at both ends: 0 or below returns a unchanged, 0x10000 or above returns b.
  if (t <= 0) return a;
  if (t >= 0x10000) return b;
  uint32_t r = 0;
  for (int sh = 0; sh < 32; sh += 8) {
    int32_t ca = static_cast<int32_t>((a >> sh) & 0xFF), cb = static_cast<int32_t>((b >> sh) & 0xFF);
    // Each 8-bit channel is blended on its own and masked back to 8 bits before being placed at
    // its shift.
    r |= (static_cast<uint32_t>(ca + FixedMath::mul16(t, cb - ca)) & 0xFF) << sh;
  }
  return r;
}

void appendUntilQuery(const char* text, StringBuffer& out) {
  // A null text appends nothing. Text without a '?' is appended whole, otherwise only the part
  // before the first '?'.
  if (!text) return;
  const char* q = std::strchr(text, '?');
  if (!q) {
    out.append(text);
    return;
  }
  for (const char* p = text; p < q; ++p) out.appendChar(*p);
}
