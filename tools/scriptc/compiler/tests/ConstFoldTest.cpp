/*
 * Tests constant folding by parsing an expression, folding it and comparing the printed tree with
 * the expected text. The fold helper passes a predicate that accepts every expression, while one
 * test calls foldExpr without a predicate so that names stay unfolded. The number-to-string and
 * int32/uint32 conversions the folder uses are also tested on their own.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "AstDump.h"
#include "scriptc/compiler/ConstFold.h"
#include "scriptc/compiler/Parser.h"

namespace scriptc::compiler {
namespace {

// Folds with NaN, Infinity and undefined taken as the global ones.
std::string fold(const char* src) {
  ExprPtr e = Parser(src).parseExpressionOnly();
  // foldExpr takes the tree by move and returns the folded tree, so the result has to be stored
  // back into e.
  e = foldExpr(std::move(e), [](const Expr&) { return true; });
  // The dump prints literals bare and strings quoted, and prints unfolded operators as prefix
  // lists such as "(+ a 1)".
  return testing::dump(e.get());
}

// Shift counts are taken mod 32, so 1 << 32 is 1 and 2 >> 33 works as 2 >> 1, giving 1. The | 0
// cases wrap to int32, so 2147483648 | 0 gives -2147483648. The result of % keeps the sign of its
// left operand, and + works left to right, so 1 + 2 + 'x' adds to 3 before it concatenates.
// Strings converted to numbers skip surrounding whitespace and accept hex, and the empty string
// gives 0.
TEST(ConstFold, ArithmeticStringsAndBits) {
  struct Case {
    const char* src;
    const char* result;
  } cases[] = {
      {"1 + 2 * 3", "7"},
      {"'a' + 1.5", "\"a1.5\""},
      {"1 + 2 + 'x'", "\"3x\""},
      {"'x' + 1 + 2", "\"x12\""},
      {"1 << 31", "-2147483648"},
      {"1 << 32", "1"},
      {"2 >> 33", "1"},
      {"-1 >>> 0", "4294967295"},
      {"-8 >> 1", "-4"},
      {"0xFF & ~0x0F", "240"},
      {"4294967296.5 | 0", "0"},
      {"-1.5 | 0", "-1"},
      {"2147483648 | 0", "-2147483648"},
      {"1e20 | 0", "1661992960"},
      {"5 % -3", "2"},
      {"-5 % 3", "-2"},
      {"1 / 0", "Infinity"},
      {"-1 / 0", "-Infinity"},
      {"0 / 0", "NaN"},
      {"NaN | 0", "0"},
      {"Infinity - Infinity", "NaN"},
      {"'10' * '2'", "20"},
      {"' 12\\n' - 0", "12"},
      {"'0x1A' * 1", "26"},
      {"'1e' * 1", "NaN"},
      {"'' * 1", "0"},
      {"'-Infinity' * 1", "-Infinity"},
      {"'.5' * 2", "1"},
      {"'5.' * 2", "10"},
      {"'.' * 2", "NaN"},
      {"true + 1", "2"},
      {"null + 1", "1"},
      {"undefined + 1", "NaN"},
      {"'a' + null", "\"anull\""},
      {"'a' + undefined", "\"aundefined\""},
      {"'a' + true", "\"atrue\""},
  };
  // Each failure message names the source text of its case.
  for (auto& c : cases) EXPECT_EQ(fold(c.src), c.result) << c.src;
}

// == converts its operands ('1' and true both compare equal to 1), yet null equals only undefined.
// Two strings compare by characters, so '10' < '9', but a string against a number is converted,
// and any comparison with NaN is false. && and || fold to whichever operand they pick even when
// that operand cannot fold, so 1 && x gives x.
TEST(ConstFold, ComparisonsLogicAndTypeof) {
  struct Case {
    const char* src;
    const char* result;
  } cases[] = {
      {"1 == '1'", "true"},
      {"null == 0", "false"},
      {"null == undefined", "true"},
      {"null === undefined", "false"},
      {"NaN == NaN", "false"},
      {"NaN != NaN", "true"},
      {"0 === -0", "true"},
      {"'1' === 1", "false"},
      {"true == 1", "true"},
      {"'b' > 'a'", "true"},
      {"'B' < 'a'", "true"},
      {"'10' < '9'", "true"},
      {"'10' < 9", "false"},
      {"NaN < 1", "false"},
      {"NaN >= 1", "false"},
      {"1 <= 1", "true"},
      {"true ? 1 : x", "1"},
      {"'' ? x : 2", "2"},
      {"0 && x", "0"},
      {"1 && x", "x"},
      {"'' || x", "x"},
      {"'s' || x", "\"s\""},
      {"!''", "true"},
      {"!NaN", "true"},
      {"typeof 1", "\"number\""},
      {"typeof 'a'", "\"string\""},
      {"typeof null", "\"object\""},
      {"typeof true", "\"boolean\""},
      {"typeof undefined", "\"undefined\""},
      {"void 0", "undefined"},
      {"-(-0)", "0"},
      // Not folded: operands that are not literals, and non-ASCII string order.
      {"a + 1", "(+ a 1)"},
      {"'\\u00e9' < '\\uffff'", "(< \"\xC3\xA9\" \"\xEF\xBF\xBF\")"},
      {"f(1 + 1)", "(call f 2)"},
      {"[1 << 2, {k: -(3)}]", "[ 4 { k:-3 } ]"},
  };
  for (auto& c : cases) EXPECT_EQ(fold(c.src), c.result) << c.src;
}

// The qualified name ns::NaN stays unfolded even when the predicate accepts every expression.
TEST(ConstFold, NamesFoldOnlyWhenGlobal) {
  ExprPtr e = Parser("NaN + Infinity + x").parseExpressionOnly();
  e = foldExpr(std::move(e));  // no test: names stay
  EXPECT_EQ(testing::dump(e.get()), "(+ (+ NaN Infinity) x)");
  ExprPtr q = Parser("ns::NaN + 1").parseExpressionOnly();
  q = foldExpr(std::move(q), [](const Expr&) { return true; });
  EXPECT_EQ(testing::dump(q.get()), "(+ ns::NaN 1)");
}

// Values from 1e-6 up to but not including 1e21 print in plain decimal, and others print in
// exponent form, with a + for positive exponents. The digits are the shortest that read back to
// the same double, so 0.1 + 0.2 shows 0.30000000000000004, and -0 prints as 0.
TEST(ConstFold, NumberToString) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.1, "0.1"},
      {-0.0, "0"},
      {100, "100"},
      {0.5, "0.5"},
      {1e21, "1e+21"},
      {1e20, "100000000000000000000"},
      {123456789012345680000.0, "123456789012345680000"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {123e-20, "1.23e-18"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {-1.5e300, "-1.5e+300"},
      {0.1 + 0.2, "0.30000000000000004"},
      {4294967295.0, "4294967295"},
      {NAN, "NaN"},
      {-INFINITY, "-Infinity"},
  };
  for (auto& c : cases) EXPECT_EQ(numberToString(c.value), c.text) << c.text;
}

// toInt32 truncates toward zero and wraps modulo 2^32 into the signed range: 4294967295 gives -1,
// -2147483649 gives 2147483647, and NaN and Infinity give 0. toUint32(1e300) is 0 because that
// double is a whole multiple of 2^32.
TEST(ConstFold, IntegerConversions) {
  EXPECT_EQ(toInt32(4294967295.0), -1);
  EXPECT_EQ(toInt32(-2147483649.0), 2147483647);
  EXPECT_EQ(toInt32(NAN), 0);
  EXPECT_EQ(toInt32(INFINITY), 0);
  EXPECT_EQ(toInt32(-0.9), 0);
  EXPECT_EQ(toUint32(-1), 4294967295u);
  EXPECT_EQ(toUint32(1e300), 0u);
}

}  // namespace
}  // namespace scriptc::compiler
