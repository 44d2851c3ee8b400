/*
 * Pins the fixed-point helpers: rounded and saturating division, table-based sine and cosine,
 * arctangent, a 16-bit packed float, and closed-form roots of quadratics and cubics. Most calls
 * take a value plus counts of fraction bits for input and result. The tests use 16, so 65536
 * stands for 1.0 and kDeg for one degree. Expectations are either exact values at chosen points or
 * a tolerance against the double-precision library function.
 */
#include "render/FixedMath.h"
#include "render/PackedFloat16.h"
#include "render/RootSolver.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr int32_t kDeg = 65536;  // one degree in 16.16

TEST(FixedMathDiv, SaturatesAndRounds) {
    // Division by zero gives 0x7FFFFFFF for a zero or positive numerator and INT32_MIN for a
    // negative one, and results beyond 16.16 clamp the same way. Rounding works like this: 65536 /
    // 3 = 21845.33 stays 21845, 43690.67 rises to 43691, and 1 / 131072 is exactly half a unit, so
    // it rounds up to 1.
    struct Case { int32_t a, b, expected; } cases[] = {
        {1, 0, 0x7FFFFFFF},
        {0, 0, 0x7FFFFFFF},
        {-1, 0, INT32_MIN},
        {3, 2, 98304},
        {-3, 2, -98304},
        {3, -2, -98304},
        {-3, -2, 98304},
        {1, 3, 21845},       // 21845.33 rounds down
        {2, 3, 43691},       // 43690.67 rounds up
        {1, 2 * 65536, 1},   // exactly half rounds up
        {32767, 1, 32767 * 65536},
        {32768, 1, 0x7FFFFFFF},
        {-32768, 1, INT32_MIN},
        {INT32_MIN, INT32_MIN, 65536},
        {0, -5, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FixedMath::div16(c.a, c.b), c.expected) << c.a << " / " << c.b;
    // A rounding carry that reaches 2^31 saturates too.
    EXPECT_EQ(FixedMath::div(0x7FFFFFFF, 0x7FFFFFFF, 30), 0x40000000);
    // 3 / 2 with 31 fraction bits is 1.5 * 2^31, which does not fit in int32, so it clamps to
    // 0x7FFFFFFF.
    EXPECT_EQ(FixedMath::div(3, 2, 31), 0x7FFFFFFF);
}

TEST(FixedMathTrig, ExactAngles) {
    // Whole turns are removed, so 360, -360 and 720 degrees match 0. For 30 degrees, cos is
    // 0.8660254 * 65536 = 56755.8, which rounds to 56756.
    struct Case { int32_t angle; int32_t sin, cos; } cases[] = {
        {0, 0, 65536},
        {90 * kDeg, 65536, 0},
        {-90 * kDeg, -65536, 0},
        {180 * kDeg, 0, -65536},
        {270 * kDeg, -65536, 0},
        {360 * kDeg, 0, 65536},
        {-360 * kDeg, 0, 65536},
        {720 * kDeg, 0, 65536},
        {30 * kDeg, 32768, 56756},
        {-30 * kDeg, -32768, 56756},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FixedMath::sin(c.angle, 16, 16), c.sin) << c.angle / kDeg;
        EXPECT_EQ(FixedMath::cos(c.angle, 16, 16), c.cos) << c.angle / kDeg;
    }
    // Entry 120 holds exactly half the value of entry 360.
    EXPECT_EQ(FixedMath::kSineTable[360], 0x80000000u);
    EXPECT_EQ(FixedMath::kSineTable[120], 0x40000000u);
}

TEST(FixedMathTrig, CloseToRealSineEverywhere) {
    // Every 1/7 degree from -400 to 400 degrees, plus the extremes of the input range.
    for (int32_t a = -400 * kDeg; a <= 400 * kDeg; a += kDeg / 7) {
        // The loop variable is 16.16 degrees, converted to radians for the reference. A tolerance
        // of 1.01 allows one unit of 1/65536.
        double rad = a / 65536.0 * M_PI / 180.0;
        EXPECT_NEAR(FixedMath::sin(a, 16, 16), std::sin(rad) * 65536, 1.01) << a;
        EXPECT_NEAR(FixedMath::cos(a, 16, 16), std::cos(rad) * 65536, 1.01) << a;
    }
    for (int32_t a : {INT32_MIN, INT32_MIN + 1, INT32_MAX}) {
        // The reference reduces these many-turn inputs modulo 360 degrees first, and the
        // fixed-point result must land on that reduced angle within one unit.
        double rad = std::fmod(double(a) / 65536.0, 360.0) * M_PI / 180.0;
        EXPECT_NEAR(FixedMath::sin(a, 16, 16), std::sin(rad) * 65536, 1.01) << a;
    }
}

TEST(FixedMathAtan, ExactValuesAndAccuracy) {
    // The last argument sets the result's fraction bits in degrees. atan(1) is 45, so the result
    // is 45 << 25.
    EXPECT_EQ(FixedMath::atanUnit(1 << 16, 16, 25), 45 << 25);
    EXPECT_EQ(FixedMath::atan(1 << 16, 16, 16), 45 * kDeg);
    EXPECT_EQ(FixedMath::atan(-(1 << 16), 16, 16), -45 * kDeg);
    EXPECT_EQ(FixedMath::atan(0, 16, 16), 0);
    // 0.5 is an interpolation node: the polynomial is exact there.
    EXPECT_NEAR(FixedMath::atanUnit(1 << 24, 25, 25), std::atan(0.5) * 180 / M_PI * 33554432, 2);
    // atan2 takes y first, then x. For (0, 0) it returns 90 degrees, and the cases below pin the
    // sign in each quadrant.
    EXPECT_EQ(FixedMath::atan2(0, 0, 16, 16), 90 * kDeg);
    EXPECT_EQ(FixedMath::atan2(-5, 0, 16, 16), -90 * kDeg);
    EXPECT_EQ(FixedMath::atan2(0, -1, 16, 16), 180 * kDeg);
    EXPECT_EQ(FixedMath::atan2(-1, -1, 16, 16), -135 * kDeg);
    EXPECT_EQ(FixedMath::atan2(1, 1, 16, 16), 45 * kDeg);
    // Each x is rounded to 16.16 before the reference is computed, so both sides see the same
    // quantised input.
    for (double x = -50; x <= 50; x += 0.037) {
        int32_t fx = int32_t(std::lround(x * 65536));
        double expected = std::atan(fx / 65536.0) * 180 / M_PI * 65536;
        // Beyond 1 the reciprocal is quantised to 16 fraction bits first.
        EXPECT_NEAR(FixedMath::atan(fx, 16, 16), expected, std::fabs(x) <= 1 ? 16 : 40) << x;
    }
    for (int i = 0; i < 360; i += 7) {
        double r = i * M_PI / 180;
        // The reference angle comes from the same rounded integers, so only the fixed-point error
        // counts against the 70-unit tolerance.
        int32_t y = int32_t(std::lround(std::sin(r) * 1000)), x = int32_t(std::lround(std::cos(r) * 1000));
        double expected = std::atan2(double(y), double(x)) * 180 / M_PI * 65536;
        EXPECT_NEAR(FixedMath::atan2(y, x, 16, 16), expected, 70) << i;
    }
}

TEST(PackedFloat16, EncodeDecode) {
    uint16_t code = 0x1234;
    // encode returns 0 on success. It returns 1 when the value is too large, leaving the code
    // untouched (0x1234 survives). It returns -1 when the value is too small, and then the code
    // becomes 0.
    EXPECT_EQ(PackedFloat16::encode(0.0f, code), 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(PackedFloat16::encode(1.0f, code), 0);
    // +1.0 and -1.0 differ only in the top bit, 0x4600 against 0xC600, so that bit holds the sign.
    EXPECT_EQ(code, 0x4600);
    EXPECT_EQ(PackedFloat16::encode(-1.0f, code), 0);
    EXPECT_EQ(code, 0xC600);
    code = 0x1234;
    EXPECT_EQ(PackedFloat16::encode(32768.0f, code), 1);
    EXPECT_EQ(code, 0x1234);
    EXPECT_EQ(PackedFloat16::encode(-40000.0f, code), 1);
    // 2^-18 underflows while 2^-17 still encodes as 0x0200, so 2^-17 is the smallest power of two
    // the format accepts.
    EXPECT_EQ(PackedFloat16::encode(std::ldexp(1.0f, -18), code), -1);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(PackedFloat16::encode(std::ldexp(1.0f, -17), code), 0);
    EXPECT_EQ(code, 0x0200);
    EXPECT_EQ(PackedFloat16::decode(0), 0.0f);
    EXPECT_EQ(PackedFloat16::decode(0x4600), 1.0f);
    EXPECT_EQ(PackedFloat16::decode(0xC600), -1.0f);
    for (float v : {0.75f, -3.5f, 1000.0f, 0.001953125f, 12345.0f}) {
        ASSERT_EQ(PackedFloat16::encode(v, code), 0);
        // A tolerance of |v| / 512 allows a relative error of 2^-9.
        EXPECT_NEAR(PackedFloat16::decode(code), v, std::fabs(v) / 512) << v;
    }
}

TEST(RootSolver, Quadratic) {
    double r[2];
    // Coefficients run from the constant term up: c[0] + c[1] t + c[2] t^2. None of these three
    // has a finite set of real roots, and all three, including the all-zero case, report 0.
    double none[][3] = {{0, 0, 0}, {5, 0, 0}, {1, 0, 1}};
    for (auto& c : none) EXPECT_EQ(RootSolver::solveQuadratic(c, r), 0);
    // With c[2] = 0 the equation is linear: 6 + 3t = 0 gives t = -2.
    double lin[3] = {6, 3, 0};
    ASSERT_EQ(RootSolver::solveQuadratic(lin, r), 1);
    EXPECT_EQ(r[0], -2);
    double zeroC0[3] = {0, 4, 2};  // 2t^2 + 4t = 0
    ASSERT_EQ(RootSolver::solveQuadratic(zeroC0, r), 2);
    EXPECT_EQ(r[0], -2);
    EXPECT_EQ(r[1], 0);
    double dbl[3] = {1, -2, 1};
    // A double root is reported once.
    ASSERT_EQ(RootSolver::solveQuadratic(dbl, r), 1);
    EXPECT_EQ(r[0], 1);
    double two[3] = {6, -5, 1};  // (t - 2)(t - 3)
    ASSERT_EQ(RootSolver::solveQuadratic(two, r), 2);
    // Distinct roots come out largest first.
    EXPECT_DOUBLE_EQ(r[0], 3);
    EXPECT_DOUBLE_EQ(r[1], 2);
}

TEST(RootSolver, Cubic) {
    double r[3];
    double three[4] = {-6, 11, -6, 1};  // (t - 1)(t - 2)(t - 3)
    // Cubic roots are also ordered from largest to smallest, each within 1e-12.
    ASSERT_EQ(RootSolver::solveCubic(three, r), 3);
    EXPECT_NEAR(r[0], 3, 1e-12);
    EXPECT_NEAR(r[1], 2, 1e-12);
    EXPECT_NEAR(r[2], 1, 1e-12);
    double one[4] = {-2, 0, 0, 1};  // t^3 = 2
    // t^3 = 2 has a single real root.
    ASSERT_EQ(RootSolver::solveCubic(one, r), 1);
    EXPECT_NEAR(r[0], std::cbrt(2.0), 1e-12);
    double triple[4] = {-1, 3, -3, 1};  // (t - 1)^3
    ASSERT_EQ(RootSolver::solveCubic(triple, r), 1);
    EXPECT_DOUBLE_EQ(r[0], 1);
    double zeroC0[4] = {0, 6, -5, 1};  // t(t - 2)(t - 3): quadratic roots, then 0
    ASSERT_EQ(RootSolver::solveCubic(zeroC0, r), 3);
    EXPECT_DOUBLE_EQ(r[0], 3);
    EXPECT_DOUBLE_EQ(r[1], 2);
    EXPECT_EQ(r[2], 0);
    double quad[4] = {6, -5, 1, 0};
    // A zero leading coefficient reduces the problem to the quadratic, which has two roots here.
    EXPECT_EQ(RootSolver::solveCubic(quad, r), 2);
}

} // namespace
