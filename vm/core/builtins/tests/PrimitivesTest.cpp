// Math's random generator and powers, which script output depends on bit
// for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ovmplus/MathClass.h"

namespace {

using ovmplus::mathPow;
using ovmplus::RandomState;

TEST(MathRandom, FollowsTheShiftRegisterAndNoiseSteps)
{
    // Values worked out independently with signed 32-bit arithmetic.
    struct Case {
        // Each case steps the generator twice from seed with mask 0x48000000 and checks both the
        // returned bits and the new seed. Seed 1 has its low bit set, so it shifts to 0 and takes
        // the mask (0x48000000); seeds with a clear low bit only shift right (0x12345678 →
        // 0x091a2b3c).
        uint32_t seed;
        uint32_t nextSeed[2];
        int32_t bits[2];
    };
    const Case cases[] = {
        {1, {0x48000000u, 0x24000000u}, {1745237431, 762975995}},
        {0x12345678u, {0x091a2b3cu, 0x048d159eu}, {93162315, 1548191310}},
    };
    for (const Case& c : cases) {
        RandomState r;
        r.seed = c.seed;
        r.mask = 0x48000000u;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(r.nextBits(), c.bits[i]) << c.seed << " step " << i;
            EXPECT_EQ(r.seed, c.nextSeed[i]) << c.seed << " step " << i;
        }
    }
    RandomState r;
    r.seed = 1;
    r.mask = 0x48000000u;
    // next scales the bits by 2^31: 1745237431 / 2147483648 ≈ 0.8127; the loop then checks that
    // each of the next 1000 values lies in [0, 1).
    EXPECT_EQ(r.next(), 1745237431 / 2147483648.0);
    for (int i = 0; i < 1000; ++i) {
        double v = r.next();
        ASSERT_GE(v, 0.0);
        ASSERT_LT(v, 1.0);
    }
}

TEST(MathPow, SpecialCases)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double x, y, expected;
    };
    // The cases include NaN^0 = 1, 1 or −1 to an infinite power giving NaN, −0 to −1 giving −∞,
    // and negative bases with fractional exponents giving NaN.
    const Case cases[] = {
        {nan, 0, 1},        {5, -0.0, 1},         {-2, 3, -8},         {2, -2, 0.25},
        {10, 21, 1e21},     {0, -1, inf},         {-0.0, -1, -inf},    {inf, -2, 0},
        {1, inf, nan},      {-1, -inf, nan},      {0.5, inf, 0},       {0.5, -inf, inf},
        {2, inf, inf},      {2, -inf, 0},         {-inf, 1.5, -inf},   {inf, 0.5, inf},
        {inf, -0.5, 0},     {-8, 1.0 / 3, nan},   {-2, 0.5, nan},      {0, 0.5, 0},
        {0, -0.5, inf},     {2, nan, nan},        {nan, 2, nan},       {-3, 2, 9},
        {4, 0.5, 2},        {-4, 2147483648.0, std::pow(4.0, 2147483648.0)},
    };
    for (const Case& c : cases) {
        double r = mathPow(c.x, c.y);
        // NaN never compares equal to itself, so NaN results are checked with isnan.
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(r)) << c.x << " ^ " << c.y << " = " << r;
        } else {
            EXPECT_EQ(r, c.expected) << c.x << " ^ " << c.y;
            // EXPECT_EQ treats 0 and −0 as equal, so the sign bit is compared separately.
            EXPECT_EQ(std::signbit(r), std::signbit(c.expected)) << c.x << " ^ " << c.y;
        }
    }
}

} // namespace
