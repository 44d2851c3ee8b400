/*
 * Tests the lexer through the tokens it returns, with lexAll draining next() up to Eof and kinds
 * keeping just the token kinds. The cases cover longest-match punctuators, keywords against
 * contextual words, number and string literals, line-break flags and positions, and rescanning a
 * slash as a regular expression. Bad input is expected to throw CompileError carrying the location
 * of the fault.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "scriptc/compiler/Lexer.h"

namespace scriptc::compiler {
namespace {

// The Eof token is left out, so the expected sizes count real tokens only, and any CompileError
// from next() reaches the caller.
std::vector<Token> lexAll(std::string_view src) {
  Lexer lx(src);
  std::vector<Token> out;
  for (;;) {
    Token t = lx.next();
    if (t.kind == Tok::Eof) break;
    out.push_back(std::move(t));
  }
  return out;
}

std::vector<Tok> kinds(std::string_view src) {
  std::vector<Tok> out;
  for (auto& t : lexAll(src)) out.push_back(t.kind);
  return out;
}

// At each position the longest punctuator wins: ">>>=" is taken before ">>=", "!====" splits into
// "!==" then "==", and "a+++b" gives ++ before +.
TEST(Lexer, PunctuatorsTakeTheLongestMatch) {
  EXPECT_EQ(kinds("a>>>=b>>=c>>>d>>e"),
            (std::vector<Tok>{Tok::Identifier, Tok::ShrAssign, Tok::Identifier, Tok::SarAssign, Tok::Identifier,
                              Tok::Shr, Tok::Identifier, Tok::Sar, Tok::Identifier}));
  EXPECT_EQ(kinds("x...y..z.@a ns::n"),
            (std::vector<Tok>{Tok::Identifier, Tok::Ellipsis, Tok::Identifier, Tok::DotDot, Tok::Identifier, Tok::Dot,
                              Tok::At, Tok::Identifier, Tok::Identifier, Tok::ColonColon, Tok::Identifier}));
  EXPECT_EQ(kinds("!==!====<<=<="),
            (std::vector<Tok>{Tok::StrictNe, Tok::StrictNe, Tok::Eq, Tok::ShlAssign, Tok::Le}));
  EXPECT_EQ(kinds("a+++b"), (std::vector<Tok>{Tok::Identifier, Tok::PlusPlus, Tok::Plus, Tok::Identifier}));
}

// Of the ten words, only class, is and as come out as keywords, while int, get, set, each,
// namespace and static come out as identifiers.
TEST(Lexer, KeywordsAndContextualWords) {
  auto t = lexAll("class int get set each namespace static is as \\u0069f");
  ASSERT_EQ(t.size(), 10u);
  EXPECT_EQ(t[0].kind, Tok::KwClass);
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(t[i].kind, Tok::Identifier) << i;
  EXPECT_EQ(t[7].kind, Tok::KwIs);
  EXPECT_EQ(t[8].kind, Tok::KwAs);
  // A keyword spelled with an escape is an identifier.
  EXPECT_EQ(t[9].kind, Tok::Identifier);
  EXPECT_EQ(t[9].text, "if");
}

// A leading zero followed only by octal digits reads as octal (010 is 8), but 019 and 08.5 read as
// decimal, and values beyond the double range become Infinity.
TEST(Lexer, NumberLiterals) {
  struct Case {
    const char* src;
    double value;
  } cases[] = {
      {"0", 0},        {"42", 42},     {"0x1F", 31},     {"0XfF", 255},  {"1e3", 1000},
      {".5", 0.5},     {"5.", 5},      {"1.5e-3", 0.0015}, {"010", 8},   {"019", 19},
      {"08.5", 8.5},   {"0.1", 0.1},   {"1.7976931348623157e308", 1.7976931348623157e308},
      // 2^53 + 1 is not representable: hexadecimal literals round to nearest even.
      {"0x20000000000001", 9007199254740992.0},
      {"0x20000000000003", 9007199254740996.0},
      {"1e400", INFINITY},
  };
  for (auto& c : cases) {
    auto t = lexAll(c.src);
    ASSERT_EQ(t.size(), 1u) << c.src;
    EXPECT_EQ(t[0].kind, Tok::Number) << c.src;
    EXPECT_EQ(t[0].number, c.value) << c.src;
  }
}

TEST(Lexer, StringEscapes) {
  struct Case {
    const char* src;
    std::string value;
  } cases[] = {
      {R"('a\nb\tc')", "a\nb\tc"},
      {R"("\x58\u0059\132")", "XYZ"},
      {R"('\0')", std::string(1, '\0')},
      {R"('\'"\\')", "'\"\\"},
      {R"('\q')", "q"},
      {"'ab\\\ncd'", "abcd"},                       // line continuation
      {R"('\u00e9')", "\xC3\xA9"},                  // é
      {R"('\ud83d\ude00')", "\xF0\x9F\x98\x80"},    // a surrogate pair becomes one code point
      {R"('\ud83dx')", "\xED\xA0\xBD" "x"},         // a lone surrogate survives on its own
      {"'\xE2\x82\xAC'", "\xE2\x82\xAC"},           // raw UTF-8 passes through
  };
  for (auto& c : cases) {
    auto t = lexAll(c.src);
    ASSERT_EQ(t.size(), 1u) << c.src;
    EXPECT_EQ(t[0].kind, Tok::String) << c.src;
    EXPECT_EQ(t[0].text, c.value) << c.src;
  }
}

TEST(Lexer, LineTerminatorsAreRecorded) {
  auto t = lexAll("a /* one\n two */ b // c\n c /* d */ d\r\ne\xE2\x80\xA8" "f");
  ASSERT_EQ(t.size(), 6u);
  EXPECT_FALSE(t[0].nlBefore);
  EXPECT_TRUE(t[1].nlBefore);  // a multi-line comment counts as a line break
  EXPECT_TRUE(t[2].nlBefore);
  EXPECT_FALSE(t[3].nlBefore);
  EXPECT_TRUE(t[4].nlBefore);
  EXPECT_TRUE(t[5].nlBefore);  // U+2028
  EXPECT_EQ(t[4].loc.line, 4u);
  EXPECT_EQ(t[4].loc.col, 1u);
  EXPECT_EQ(t[1].loc.line, 2u);
}

// rescanRegExp starts again from a slash that first came out as Div. A slash inside [...] or after
// a backslash does not end the body, trailing letters become the flags, and lexing resumes after
// them. A "/=" token rescans the same way, with = as the first character of the body.
TEST(Lexer, RegExpRescan) {
  Lexer lx("/[/]a\\/b/gi.x");
  Token slash = lx.next();
  ASSERT_EQ(slash.kind, Tok::Div);
  Token re = lx.rescanRegExp(slash);
  EXPECT_EQ(re.kind, Tok::RegExp);
  EXPECT_EQ(re.text, "[/]a\\/b");
  EXPECT_EQ(re.flags, "gi");
  EXPECT_EQ(lx.next().kind, Tok::Dot);

  Lexer lx2("/=x/");
  Token s2 = lx2.next();
  ASSERT_EQ(s2.kind, Tok::DivAssign);
  EXPECT_EQ(lx2.rescanRegExp(s2).text, "=x");
}

// The last case shows that a line break inside a regular-expression body also throws.
TEST(Lexer, Errors) {
  const char* bad[] = {
      "'abc",        // unterminated string
      "'ab\ncd'",    // line break in a string
      "/* open",     // unterminated comment
      "3in x",       // identifier glued to a number
      "0x",          // no hex digits
      "1e+",         // no exponent digits
      "'\\u12'",     // short unicode escape
      "a # b",       // stray character
      "\\u0020x",    // escape naming a non-identifier character
  };
  for (const char* src : bad) EXPECT_THROW(lexAll(src), CompileError) << src;
  Lexer lx("/abc\n/");
  Token s = lx.next();
  EXPECT_THROW(lx.rescanRegExp(s), CompileError);
}

TEST(Lexer, ErrorPositions) {
  try {
    lexAll("a\n  'open");
    FAIL();
  } catch (const CompileError& e) {
    EXPECT_EQ(e.loc().line, 2u);
    EXPECT_EQ(e.loc().col, 3u);
  }
}

}  // namespace
}  // namespace scriptc::compiler
