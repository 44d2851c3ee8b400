// The edge cases of the number text rules, one table per conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "ovmplus/BigUInt.h"
#include "ovmplus/MathUtils.h"

using namespace ovmplus;

namespace {

// Formats through formatDouble into a buffer of kFormatBufferSize units, then turns each of the
// len units into one char, so the comparisons below hold only for ASCII output.
std::string fmt(double v, int mode, int precision)
{
    wchar buf[MathUtils::kFormatBufferSize];
    int32_t len = 0;
    MathUtils::formatDouble(v, buf, len, mode, precision);
    return std::string(buf, buf + len);
}

// Each char becomes one UTF-16 unit with no UTF-8 decoding, so ASCII text keeps its code points.
std::u16string u16(const char* s)
{
    std::string t(s);
    return std::u16string(t.begin(), t.end());
}

// Passes the length explicitly, so parseNumber reads exactly t.size() units and never relies on
// the terminator.
double num(const char* s)
{
    std::u16string t = u16(s);
    return MathUtils::parseNumber(reinterpret_cast<const wchar*>(t.c_str()), int32_t(t.size()));
}

// Radix 0 lets the text choose its base: "  -0x1f" gives -31 below. In strict mode, trailing text
// other than white space turns the result into NaN.
double pint(const char* s, int radix, bool strict = false)
{
    std::u16string t = u16(s);
    return MathUtils::parseIntRadix(reinterpret_cast<const wchar*>(t.c_str()), int32_t(t.size()), radix, strict);
}

// Returns whether parseDecimal accepted the text; out is only checked after a true result.
bool pdec(const char* s, double& out, bool strict)
{
    std::u16string t = u16(s);
    return MathUtils::parseDecimal(reinterpret_cast<const wchar*>(t.c_str()), int32_t(t.size()), out, strict);
}

} // namespace

// Mode 0 is the default form; 1, 2 and 3 are the toFixed, toPrecision and toExponential forms, as
// the group comments mark. For example, 9.99 in mode 3 with precision 1 rounds its digits to 10.0,
// so the mantissa carries and the exponent rises by one, giving 1.0e+1.
TEST(NumberFormat, SystemRulesInAllModes)
{
    const double third = 1.0 / 3.0;
    const struct {
        double v;
        int mode, precision;
        const char* text;
    } cases[] = {
        {std::numeric_limits<double>::max(), 0, 15, "1.79769313486231e+308"},
        {0.1, 0, 15, "0.1"},
        {third, 0, 15, "0.3333333333333333"},
        {1e21, 0, 15, "1e+21"},
        {1e-7, 0, 15, "1e-7"},
        {1.5e-7, 0, 15, "1.5e-7"},
        {0.000001, 0, 15, "0.000001"},
        {1e20, 0, 15, "100000000000000000000"},
        {-0.0, 0, 15, "0"},
        {5e-324, 0, 15, "5e-324"},
        {2147483648.0, 0, 15, "2147483648"},
        {-2147483648.0, 0, 15, "-2147483648"},
        {-1.5, 0, 15, "-1.5"},
        {std::nan(""), 0, 15, "NaN"},
        {-INFINITY, 2, 3, "-Infinity"},
        {INFINITY, 1, 3, "Infinity"},
        // toFixed
        {0.05, 1, 1, "0.1"},
        {1.005, 1, 2, "1.00"},
        {2.5, 1, 0, "3"},
        {99.99, 1, 1, "100.0"},
        {0.0009, 1, 2, "0.00"},  // the rounding place lies in the leading zeros
        {-0.5, 1, 0, "-1"},
        {-0.0, 1, 2, "0.00"},
        // toPrecision
        {123.456, 2, 4, "123.5"},
        {0.000123, 2, 2, "0.00012"},
        {123456, 2, 2, "1.2e+5"},
        {99.5, 2, 2, "100"},
        {0, 2, 3, "0.00"},
        // toExponential
        {1.5, 3, 1, "1.5"},
        {9.99, 3, 1, "1.0e+1"},  // the carry renormalises
        {123456, 3, 2, "1.23e+5"},
        {0.00015, 3, 0, "2e-4"},
        {0, 3, 2, "0.00"},
    };
    // Each case reports its value, mode and precision, so a failing row can be traced back to the
    // table.
    for (const auto& c : cases)
        EXPECT_EQ(fmt(c.v, c.mode, c.precision), c.text) << c.v << " mode " << c.mode << " p " << c.precision;
}

// Radixes 1 and 37 fail, so formatIntRadix accepts only a bounded range of radixes. With the
// unsigned flag, -1 is read as 0xffffffff and is printed without a sign.
TEST(NumberFormat, IntegerRadixForms)
{
    wchar buf[40];
    int32_t len;
    auto str = [&] { return std::string(buf, buf + len); };
    ASSERT_TRUE(MathUtils::formatIntRadix(INT32_MIN, buf, len, 10, false));
    EXPECT_EQ(str(), "-2147483648");
    ASSERT_TRUE(MathUtils::formatIntRadix(-1, buf, len, 16, true));
    EXPECT_EQ(str(), "ffffffff");
    ASSERT_TRUE(MathUtils::formatIntRadix(-255, buf, len, 16, false));
    EXPECT_EQ(str(), "-ff");
    ASSERT_TRUE(MathUtils::formatIntRadix(0, buf, len, 2, false));
    EXPECT_EQ(str(), "0");
    EXPECT_FALSE(MathUtils::formatIntRadix(5, buf, len, 37, false));
    EXPECT_FALSE(MathUtils::formatIntRadix(5, buf, len, 1, false));

    // The integer part of the largest double has 1024 binary digits, and 2^60 has 61, so this
    // buffer needs more than 1024 units. The fraction is dropped toward zero: -255.75 gives "-ff",
    // and -0.5 gives "0" with no sign.
    wchar big[1100];
    ASSERT_TRUE(MathUtils::formatIntegerPartRadix(-255.75, 16, big, len));
    EXPECT_EQ(std::string(big, big + len), "-ff");
    ASSERT_TRUE(MathUtils::formatIntegerPartRadix(-0.5, 2, big, len));
    EXPECT_EQ(std::string(big, big + len), "0");
    ASSERT_TRUE(MathUtils::formatIntegerPartRadix(std::ldexp(1.0, 60), 2, big, len));
    EXPECT_EQ(len, 61);
    ASSERT_TRUE(MathUtils::formatIntegerPartRadix(std::numeric_limits<double>::max(), 2, big, len));
    EXPECT_EQ(len, 1024);
    EXPECT_FALSE(MathUtils::formatIntegerPartRadix(10, 40, big, len));
}

TEST(NumberParse, ToNumberAndParseFloat)
{
    const struct {
        const char* text;
        double number;  // ToNumber
    } cases[] = {
        {"", 0},
        {"  12  ", 12},
        {"0x1F", 31},
        {"1e", 1},  // a bare exponent mark counts as exponent 0
        {"1e+", 1},
        {"1e-", NAN},
        {"Infinity", INFINITY},
        {"-Infinity", -INFINITY},
        {"Infinityx", NAN},
        {"12abc", NAN},
        {"\xa0" "1", NAN},  // U+00A0 is not among the parser's white space
        {"0e400", 0},
        {"1e-320", 9.99988671826831e-321},
        {"4.9406564584124654e-324", 5e-324},
        {"1e99999999999", INFINITY},
        {"-1e-99999999999", -0.0},
    };
    // NaN is checked on its own because it never compares equal. The other cases also compare
    // signbit, so -0.0 from "-1e-99999999999" is told apart from +0.
    for (const auto& c : cases) {
        double got = num(c.text);
        if (std::isnan(c.number))
            EXPECT_TRUE(std::isnan(got)) << c.text;
        else
            EXPECT_TRUE(got == c.number && std::signbit(got) == std::signbit(c.number)) << c.text << " -> " << got;
    }
    // White space of the parsers: U+2000..U+200B, U+2028/9, U+205F, U+3000.
    std::u16string spaced = u16("7");
    // U+3000 in front and U+200B behind are both trimmed, leaving "7".
    spaced.insert(spaced.begin(), char16_t(0x3000));
    spaced.push_back(char16_t(0x200B));
    EXPECT_EQ(MathUtils::parseNumber(reinterpret_cast<const wchar*>(spaced.c_str()), int32_t(spaced.size())), 7);

    // An empty text fails in the lenient mode but succeeds in the strict one. Trailing text such
    // as "kg" is tolerated only when strict is false.
    double d = 0;
    EXPECT_FALSE(pdec("", d, false));
    EXPECT_TRUE(pdec("", d, true));
    EXPECT_TRUE(pdec("3.5kg", d, false));
    EXPECT_EQ(d, 3.5);
    EXPECT_FALSE(pdec("3.5kg", d, true));
    EXPECT_TRUE(pdec("-Infinity and more", d, false));
    EXPECT_EQ(d, -INFINITY);
    EXPECT_FALSE(pdec(".", d, false));

    // More significant digits than the big integer keeps: the rest folds
    // into a sticky digit and the result is still correctly rounded.
    std::string longText = "1." + std::string(1500, '0') + "1";
    // The digits run 1501 places past the point, so the final 1 can only reach the result through
    // the sticky digit. The value is still far below half an ulp above 1.0.
    EXPECT_TRUE(pdec(longText.c_str(), d, true));
    EXPECT_EQ(d, 1.0);
    // 9007199254740993 is 2^53 + 1, exactly halfway between the doubles 2^53 and 2^53 + 2. The
    // trailing 1, scaled by e-1301, lands just above that midpoint.
    std::string halfway = "9007199254740993" + std::string(1300, '0') + "1e-1301";
    EXPECT_TRUE(pdec(halfway.c_str(), d, true));
    EXPECT_EQ(d, 9007199254740994.0);  // just above the tie: rounds up
    // Here the exponent cancels the 1300 zeros exactly, so the value is the tie itself.
    std::string tie = "9007199254740993" + std::string(1300, '0') + "e-1300";
    EXPECT_TRUE(pdec(tie.c_str(), d, true));
    EXPECT_EQ(d, 9007199254740992.0);  // the tie itself goes to even
}

TEST(NumberParse, IntegerRadix)
{
    // With radix 16 a 0x prefix is still skipped. With radix 10, parsing stops at the x and yields
    // the leading 0.
    EXPECT_EQ(pint("  -0x1f", 0), -31);
    EXPECT_EQ(pint("0x1f", 16), 31);
    EXPECT_EQ(pint("0x1f", 10), 0);
    EXPECT_EQ(pint("z", 36), 35);
    EXPECT_EQ(pint("Z", 36), 35);
    EXPECT_EQ(pint("12abc", 10), 12);
    EXPECT_TRUE(std::isnan(pint("12abc", 10, true)));
    EXPECT_EQ(pint("12 ", 10, true), 12);
    EXPECT_TRUE(std::isnan(pint("", 10)));
    EXPECT_TRUE(std::isnan(pint("g", 16)));
    EXPECT_TRUE(std::isnan(pint("1", 37)));
    EXPECT_TRUE(std::isnan(pint("1", 1)));
    // 17 hexadecimal digits: exact rounding of the power-of-two radix.
    EXPECT_EQ(pint("0x1fffffffffffff1", 16), 144115188075855856.0);   // 2^57 - 15 -> below the tie
    EXPECT_EQ(pint("20000000000001", 16), 9007199254740992.0);       // 2^53 + 1: tie to even
    EXPECT_EQ(pint("20000000000003", 16), 9007199254740996.0);       // 2^53 + 3: tie to even (up)
    EXPECT_EQ(pint("200000000000011", 16), 144115188075855904.0);    // 2^57 + 17: above the tie, up
}

// toInteger truncates toward zero and keeps -0 and infinity, but sends NaN to 0. truncateToInt
// sends NaN and every out-of-range value to INT32_MIN.
TEST(NumberHelpers, IntegerAndPowers)
{
    EXPECT_EQ(MathUtils::toInteger(NAN), 0);
    EXPECT_EQ(MathUtils::toInteger(-2.7), -2);
    EXPECT_TRUE(std::signbit(MathUtils::toInteger(-0.0)));
    EXPECT_EQ(MathUtils::toInteger(INFINITY), INFINITY);
    EXPECT_EQ(MathUtils::nextPowerOfTwo(0), 2u);
    EXPECT_EQ(MathUtils::nextPowerOfTwo(3), 4u);
    EXPECT_EQ(MathUtils::nextPowerOfTwo(1024), 1024u);
    EXPECT_EQ(MathUtils::powerOfTen(22), 1e22);
    EXPECT_EQ(MathUtils::powerOfTen(-1), 0.1);
    EXPECT_EQ(MathUtils::truncateToInt(NAN), INT32_MIN);
    EXPECT_EQ(MathUtils::truncateToInt(2147483648.0), INT32_MIN);
    EXPECT_EQ(MathUtils::truncateToInt(-2147483648.9), INT32_MIN);
    EXPECT_EQ(MathUtils::truncateToInt(-1.9), -1);
}

TEST(BigUIntOps, ArithmeticAndRounding)
{
    // Words are 32 bits wide, so 2^64 needs count 3 and 2^64 - 1 needs count 2.
    BigUInt a, b, c;
    a.setUInt64(0xFFFFFFFFFFFFFFFFull);
    b.setUInt64(1);
    BigUInt::add(a, b, c);
    EXPECT_EQ(c.count, 3);
    EXPECT_EQ(c.bitLength(), 65);
    BigUInt::sub(b, c, c);  // |1 - 2^64|
    EXPECT_EQ(c.count, 2);
    EXPECT_EQ(BigUInt::compare(c, a), 0);
    // (2^64 - 1)^2 = 2^128 - 2^65 + 1. Shifting it right by 64 leaves 2^64 - 2, whose low word is
    // 0xFFFFFFFE.
    BigUInt::mul(a, a, c);
    EXPECT_EQ(c.bitLength(), 128);
    c.shiftRight(64);
    EXPECT_EQ(c.words[0], 0xFFFFFFFEu);
    a.setUInt64(47);
    b.setUInt64(5);
    // quickDivide returns the quotient and leaves the remainder in a: 47 = 9 * 5 + 2.
    EXPECT_EQ(a.quickDivide(b), 9u);
    EXPECT_EQ(a.words[0], 2u);
    // 2^53 + 1 rounds to even; 2^53 + 3 rounds up.
    a.setUInt64((1ull << 53) + 1);
    EXPECT_EQ(a.toDouble(), 9007199254740992.0);
    a.setUInt64((1ull << 53) + 3);
    EXPECT_EQ(a.toDouble(), 9007199254740996.0);
    a.setUInt64(1);
    // 10^5000 has about 16610 bits, more than 128 words of 32 bits (4096 bits), so mulPow10
    // reports failure.
    EXPECT_FALSE(a.mulPow10(5000));  // would not fit 128 words
}
