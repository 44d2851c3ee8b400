// Math's remainder, powers, transcendental functions, truncation and random
// generator, whose results scripts see bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "ovmplus/MathUtils.h"

using ovmplus::MathUtils;
using ovmplus::RandomState;

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kDenorm = 4.9406564584124654e-324;

uint64_t bits(double d)
{
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

// Same value, and the same sign for zeros; any NaN matches any NaN.
::testing::AssertionResult same(double expected, double actual)
{
    if (std::isnan(expected) ? std::isnan(actual) : bits(expected) == bits(actual))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected " << expected << " got " << actual;
}

// An independent model of the extended-precision steps: the exponent product
// rounded to 64 significant bits, split at the nearest integer, 2^fraction by
// its series, the logarithm by the atanh series; the result rounded once to a
// double. Its own error is a few units in the last extended place, so a value
// lying that close to a midpoint between two doubles is undecided (nullopt).
const long double kLn2 = 0.693147180559945309417232121458176568L;
const long double kLog2E = 1.44269504088896340735992468100189214L;

long double series2(long double f)
{
    long double t = f * kLn2, term = 1, sum = 1;
    for (int k = 1; k < 30; ++k) {
        term *= t / k;
        sum += term;
    }
    return sum;
}

long double refExp2(long double y)
{
    long double i = std::nearbyint(y);
    long double scale = std::fmax(-70000.0L, std::fmin(70000.0L, i)); // past any double's range
    return std::ldexp(series2(y - i), int(scale));
}

long double refLog(long double x)
{
    int e;
    long double m = std::frexp(x, &e); // [0.5, 1)
    if (m < 0.70710678118654752440L) {
        m *= 2;
        --e;
    }
    long double z = (m - 1) / (m + 1), z2 = z * z, term = z, sum = 0;
    for (int k = 1; k < 80; k += 2) {
        sum += term / k;
        term *= z2;
    }
    return 2 * sum + e * kLn2;
}

bool decided(long double r, double& out, int tolerance = -58)
{
    long double tol = std::ldexp(std::fabs(r), tolerance);
    double lo = double(r - tol), hi = double(r + tol);
    out = double(r);
    return lo == hi;
}

TEST(MathUtilsRemainder, MatchesTheExactRemainderWithTheDividendsSign)
{
    struct Case {
        double a, b, expected;
    };
    const Case cases[] = {
        {5, 3, 2},        {-5, 3, -2},         {5, -3, 2},        {-0.0, 1, -0.0},  {4, 2, 0},
        {-4, 2, -0.0},    {5.5, 2, 1.5},       {1, 0, kNaN},      {1, -0.0, kNaN},  {kInf, 1, kNaN},
        {1, kInf, 1},     {-1, -kInf, -1},     {kNaN, 1, kNaN},   {1, kNaN, kNaN},  {kDenorm, 1, kDenorm},
        {1, kDenorm, 0},  {1e300, 3, std::fmod(1e300, 3)},  // many partial steps
        {-1.7976931348623157e308, 1e-300, std::fmod(-1.7976931348623157e308, 1e-300)},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(same(c.expected, MathUtils::mod(c.a, c.b))) << c.a << " % " << c.b;

    // The partial remainder loop is exact, so it agrees with fmod everywhere.
    uint32_t s = 12345;
    auto next = [&s] {
        s = s * 1103515245u + 12345u;
        return s;
    };
    for (int i = 0; i < 2000; ++i) {
        double a = std::ldexp(double(next()) - 2147483648.0, int(next() % 600) - 300);
        double b = std::ldexp(double(next()) - 2147483648.0, int(next() % 600) - 300);
        ASSERT_TRUE(same(std::fmod(a, b), MathUtils::mod(a, b))) << a << " % " << b;
    }
}

TEST(MathUtilsTrig, SpecialValues)
{
    const double big = 1e300, two64 = 18446744073709551616.0;
    struct Case {
        double x, sin, cos, tan;
    };
    const Case cases[] = {
        {0, 0, 1, 0},
        {-0.0, -0.0, 1, -0.0},
        {kDenorm, kDenorm, 1, kDenorm},
        {-kDenorm, -kDenorm, 1, -kDenorm},
        {kNaN, kNaN, kNaN, kNaN},
        {kInf, kNaN, kNaN, kNaN},
        {-kInf, kNaN, kNaN, kNaN},
        // Beyond 2^63 the instructions leave the argument as it is.
        {big, big, big, big},
        {-big, -big, -big, -big},
        {two64, two64, two64, two64},
        {1.7976931348623157e308, 1.7976931348623157e308, 1.7976931348623157e308, 1.7976931348623157e308},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(same(c.sin, MathUtils::sin(c.x))) << "sin " << c.x;
        EXPECT_TRUE(same(c.cos, MathUtils::cos(c.x))) << "cos " << c.x;
        EXPECT_TRUE(same(c.tan, MathUtils::tan(c.x))) << "tan " << c.x;
    }
    // Ordinary arguments: within the instructions' accuracy.
    for (double x : {1.0, -0.5, 2.0, 100.0, 1e-5}) {
        EXPECT_DOUBLE_EQ(std::sin(x), MathUtils::sin(x)) << x;
        EXPECT_DOUBLE_EQ(std::cos(x), MathUtils::cos(x)) << x;
        EXPECT_DOUBLE_EQ(std::tan(x), MathUtils::tan(x)) << x;
    }
}

TEST(MathUtilsExpLog, SpecialAndKnownValues)
{
    struct Case {
        double x, expected;
    };
    const Case expCases[] = {
        {0, 1},        {-0.0, 1},      {kNaN, kNaN},   {-kInf, 0},      {kInf, kInf},
        {1, 2.718281828459045},        {-1, 0.36787944117144233},       {709.782712893384, 1.7976931348622732e308},
        {710, kInf},   {-745.1, 4.9406564584124654e-324},                {-746, 0},      {1e308, kInf},
        {-1e308, 0},   {kDenorm, 1},
    };
    for (const Case& c : expCases)
        EXPECT_TRUE(same(c.expected, MathUtils::exp(c.x))) << "exp " << c.x;

    const Case logCases[] = {
        {1, 0},          {0, -kInf},    {-0.0, -kInf},   {-1, kNaN},       {-kInf, kNaN},
        {kInf, kInf},    {kNaN, kNaN},  {2, 0.6931471805599453},           {10, 2.302585092994046},
        {kDenorm, -744.4400719213812}, {1.7976931348623157e308, 709.782712893384},
    };
    for (const Case& c : logCases)
        EXPECT_TRUE(same(c.expected, MathUtils::log(c.x))) << "log " << c.x;
}

TEST(MathUtilsExpLog, FollowTheExtendedPrecisionSteps)
{
    int checked = 0;
    for (int n = -7450; n <= 7097; n += 7) {
        double x = n / 10.0;
        double expected;
        if (!decided(refExp2((long double)x * kLog2E), expected))
            continue;
        ++checked;
        ASSERT_TRUE(same(expected, MathUtils::exp(x))) << "exp " << x;
    }
    // Logarithms over the whole range, and at the integers from 2 on.
    int n = 2;
    for (double x = 1e-300; x < 1e300; x *= 3.7, ++n) {
        for (double v : {x, x * 1.0000001, double(n)}) {
            double expected;
            if (!decided(refLog(v), expected))
                continue;
            ++checked;
            ASSERT_TRUE(same(expected, MathUtils::log(v))) << "log " << v;
        }
    }
    EXPECT_GT(checked, 2000);
}

TEST(MathUtilsPow, SpecialCases)
{
    struct Case {
        double x, y, expected;
    };
    const Case cases[] = {
        {kNaN, 0, 1},       {5, -0.0, 1},          {-2, 3, -8},            {2, -2, 0.25},
        {10, 21, 1e21},     {0, -1, kInf},         {-0.0, -1, -kInf},      {kInf, -2, 0},
        {1, kInf, kNaN},    {-1, -kInf, kNaN},     {0.5, kInf, 0},         {0.5, -kInf, kInf},
        {2, kInf, kInf},    {2, -kInf, 0},         {-kInf, 1.5, -kInf},    {kInf, 0.5, kInf},
        {kInf, -0.5, 0},    {-8, 1.0 / 3, kNaN},   {-2, 0.5, kNaN},        {0, 0.5, 0},
        {0, -0.5, kInf},    {2, kNaN, kNaN},       {kNaN, 2, kNaN},        {kNaN, kInf, kNaN},
        {kNaN, 0.5, kNaN},  {-3, 2, 9},            {4, 0.5, 2},            {2, 0.5, 1.4142135623730951},
        {-4, 2147483648.0, kInf},                  {-0.5, 2147483649.0, -0.0},
        {-2, -2147483648.0, 0},                    {2, 1e10, kInf},        {0.5, 1e10, 0},
        // The exponent product keeps 64 bits: the C library gives 3461641018.2917523.
        {43.0 / 7, 12.1, 3461641018.2917519},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(same(c.expected, MathUtils::pow(c.x, c.y))) << c.x << " ^ " << c.y;
}

TEST(MathUtilsPow, IntegralExponentsMultiplyAndFractionalOnesFollowTheSteps)
{
    // Binary exponentiation rounds at each step, so it can differ from the
    // correctly rounded power (2.5937424601000023 and 1/243 = 0.00411522633744856).
    EXPECT_TRUE(same(2.5937424601000019, MathUtils::pow(1.1, 10)));
    EXPECT_TRUE(same(0.0041152263374485592, MathUtils::powInt(3, -5)));
    EXPECT_TRUE(same(1.0, MathUtils::powInt(kNaN, 0)));
    EXPECT_TRUE(same(0.0, MathUtils::powInt(2, INT32_MIN)));

    int checked = 0;
    for (double x : {0.3, 1.5, 2.0, 7.25, 10.0, 1e-200, 3e150}) {
        for (double y : {0.5, -0.5, 1.0 / 3, 2.75, -12.125, 100.3, 1e9 + 0.5, 4294967296.0}) {
            // The model rounds log2 x and y log2 x separately, where the
            // instruction rounds once: a wider undecided band.
            double expected;
            if (!decided(refExp2(y * (refLog(x) * kLog2E)), expected, -56))
                continue;
            ++checked;
            EXPECT_TRUE(same(expected, MathUtils::pow(x, y))) << x << " ^ " << y;
        }
    }
    EXPECT_GT(checked, 30);
}

#if defined(__i386__) && defined(__GNUC__)
// The x87 integer store with the rounding control set to chop.
int32_t x87Truncate(double d)
{
    uint16_t cw, chop;
    int32_t out;
    __asm__("fnstcw %0" : "=m"(cw));
    chop = uint16_t(cw | 0x0C00);
    __asm__ volatile("fldcw %1\n\t"
                     "fistpl %0\n\t"
                     "fldcw %2"
                     : "=m"(out)
                     : "m"(chop), "m"(cw), "t"(d)
                     : "st");
    return out;
}

TEST(MathUtilsTruncate, MatchesTheTruncatingIntegerStore)
{
    const double values[] = {0,           -0.0,          kDenorm,      -kDenorm,     0.999999,      -0.999999,
                             -1.9,        2147483647.0,  2147483647.9, 2147483648.0, -2147483648.0, -2147483648.9,
                             -2147483649.0, 4294967296.0, 1e300,       -1e300,       kInf,          -kInf,
                             kNaN,        123456.75,     -123456.75};
    for (double d : values)
        EXPECT_EQ(x87Truncate(d), MathUtils::truncateToInt(d)) << d;
}
#endif

TEST(MathUtilsRandom, FollowsTheShiftRegisterAndNoiseSteps)
{
    // Values worked out independently with signed 32-bit arithmetic.
    struct Case {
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
            EXPECT_EQ(MathUtils::randomNext(r), c.bits[i]) << c.seed << " step " << i;
            EXPECT_EQ(r.seed, c.nextSeed[i]) << c.seed << " step " << i;
        }
    }

    // A zero seed seeds from the clock first; the values stay 31-bit.
    RandomState r;
    MathUtils::randomSeed(r);
    EXPECT_EQ(r.mask, 0x48000000u);
    r.seed = 0;
    for (int i = 0; i < 1000; ++i)
        ASSERT_GE(MathUtils::randomNext(r), 0);
    EXPECT_EQ(r.mask, 0x48000000u);
}

} // namespace
