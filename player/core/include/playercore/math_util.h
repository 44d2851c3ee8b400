// Floating-point special values, the time-seeded pseudo-random generator
// with its integer noise hash, colour interpolation and small list and text
// helpers of the player.
#pragma once

#include <cstdint>

class StringBuffer;

namespace MathUtil {

double nan();
double infinity();
// 1 for +infinity, -1 for -infinity, else 0 (from the two 32-bit words).
int isInfinite(uint32_t low, uint32_t high);
bool isNaN(uint32_t low, uint32_t high);
int isInfinite(double v);
bool isNaN(double v);
bool strictEquals(double a, double b);
double fmod(double a, double b);
double truncate(double x);
double round(double x);
bool nearlyEqual(double a, double b, double tolerance);
// The smallest power of two at least n, never below 2.
uint32_t nextPowerOfTwo(uint32_t n);

}  // namespace MathUtil

struct RandomState {
  uint32_t seed = 0;  // 0: not seeded yet
  uint32_t feedback = 0x48000000;
  int32_t maximum = 0x7fffffff;
};

int32_t noiseHash(int32_t x);

namespace Random {
// One step of the 31-bit Galois shift register, hashed; seeds an unseeded
// state from the millisecond clock first.
int32_t next(RandomState& state);
// 0 for n <= 0, else next mod n.
int32_t below(RandomState& state, int32_t n);
// The bare register step (exposed for checking the sequence).
uint32_t step(uint32_t seed, uint32_t feedback);
}  // namespace Random

// Four 16-bit channels.
struct Color16 {
  uint16_t c[4];
  static Color16 lerp(const Color16& a, const Color16& b, int32_t t);
};

// Four 8-bit channels packed in a word.
struct Color32 {
  static uint32_t lerp(uint32_t a, uint32_t b, int32_t t);
};

// Appends the text up to its end or its first "?".
void appendUntilQuery(const char* text, StringBuffer& out);
