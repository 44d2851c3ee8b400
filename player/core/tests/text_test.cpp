/*
 * Unit tests for the text layer: StringBuffer growth, copying, formatting and URL escaping;
 * StrUtil comparison, parsing, search, UTF-8/UTF-16 and code page conversion; and CharsetTable
 * lookups by name and code page. Heap results from StrUtil are held in Owned or OwnedWide, so each
 * one is released through StrUtil::release when the test scope ends. The Encodings tests expect
 * the ANSI code page to be 1252. AnsiConversions switches it to 932 and then sets 1252 again, so
 * the tests that follow still see 1252.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "playercore/charset_table.h"
#include "playercore/string_buffer.h"
#include "playercore/strutil.h"

namespace {

// Owns a text returned by StrUtil.
struct Owned {
  char* p;
  explicit Owned(char* q) : p(q) {}
  ~Owned() { StrUtil::release(p); }
  // Null maps to "<null>" because building a std::string from a null pointer is undefined; this
  // way a null result shows up as a readable assertion failure.
  std::string str() const { return p ? std::string(p) : std::string("<null>"); }
};
// Wide counterpart of Owned for char16_t results.
struct OwnedWide {
  char16_t* p;
  explicit OwnedWide(char16_t* q) : p(q) {}
  ~OwnedWide() { StrUtil::release(p); }
  std::u16string str() const { return p ? std::u16string(p) : u"<null>"; }
};

// A default buffer has no storage until the first append, which allocates 256. A buffer built from
// text gets exactly length + 1.
TEST(StringBuffer, GrowthRules) {
  StringBuffer b;
  EXPECT_EQ(b.data(), nullptr);
  b.appendChar('x');
  EXPECT_EQ(b.capacity(), 256);
  StringBuffer a("abc");
  EXPECT_EQ(a.capacity(), 4);
  a.append("d");  // 3 + 1 + 1 >= 4: need + 256
  EXPECT_EQ(a.capacity(), 261);
  EXPECT_STREQ(a.c_str(), "abcd");
  a.append(nullptr);
  EXPECT_EQ(a.length(), 4);
  // Past 1024 the extra room is half the old capacity: 1100 + 2 + 1 + 1101 / 2 = 1653.
  std::string big(1100, 'z');
  StringBuffer c(big.c_str());
  EXPECT_EQ(c.capacity(), 1101);
  c.append("12");  // capacity from 1024 on grows by half
  EXPECT_EQ(c.capacity(), 1100 + 2 + 1 + 1101 / 2);
  EXPECT_EQ(c.length(), 1102);

  // A null source still allocates a one-byte empty string, unlike the default constructor.
  StringBuffer n(nullptr);
  ASSERT_NE(n.data(), nullptr);
  EXPECT_EQ(n.capacity(), 1);
  StringBuffer w = StringBuffer::constructWithCapacity(10);
  EXPECT_EQ(w.capacity(), 10);
  EXPECT_STREQ(w.c_str(), "");
  StringBuffer s;
  // assignN copies exactly n bytes and sizes the buffer to n + 1.
  s.assignN("hello", 3);
  EXPECT_STREQ(s.c_str(), "hel");
  EXPECT_EQ(s.capacity(), 4);
}

// Storage-less buffers compare equal to each other but not to an allocated empty string. Copying
// or assigning a storage-less buffer keeps data() null.
TEST(StringBuffer, CopyCompareTruncateSubstring) {
  StringBuffer a("Hello"), empty, empty2;
  StringBuffer b(a);
  EXPECT_TRUE(a.equals(b));
  EXPECT_TRUE(empty.equals(empty2));
  EXPECT_FALSE(empty.equals(StringBuffer("")));
  StringBuffer c(empty);
  EXPECT_EQ(c.data(), nullptr);
  b = empty;
  EXPECT_EQ(b.data(), nullptr);
  b = a;
  // Self-assignment must leave the content intact.
  b = b;
  EXPECT_TRUE(b.equalsCString("Hello"));
  // Truncating past the length changes nothing.
  b.truncate(10);
  EXPECT_EQ(b.length(), 5);
  b.truncate(2);
  EXPECT_STREQ(b.c_str(), "He");
  a.toLowerCase();
  EXPECT_STREQ(a.c_str(), "hello");
  // The second argument is a count. -1 reads to the end, but an explicit count whose range reaches
  // the end (3 + 2 or 0 + 5 on five characters) yields a storage-less result.
  EXPECT_STREQ(a.substring(1, 3).c_str(), "ell");
  EXPECT_STREQ(a.substring(2, -1).c_str(), "llo");
  EXPECT_EQ(a.substring(3, 2).data(), nullptr);
  EXPECT_EQ(a.substring(0, 5).data(), nullptr);
  // charCodeAt reads a signed char, so byte 0xE9 gives -23. Indexes outside the text give NaN.
  StringBuffer hi("\xE9");
  EXPECT_EQ(hi.charCodeAt(0), -23);
  EXPECT_TRUE(std::isnan(hi.charCodeAt(1)));
  EXPECT_TRUE(std::isnan(hi.charCodeAt(-1)));
}

// A radix outside 2..36 appends nothing. INT32_MIN must print in full.
TEST(StringBuffer, IntegersAndFormatting) {
  struct {
    int32_t v;
    int radix;
    const char* out;
  } ints[] = {{255, 16, "ff"}, {0, 10, "0"}, {-7, 10, "-7"}, {5, 1, ""}, {5, 37, ""},
              {35, 36, "z"},   {INT32_MIN, 10, "-2147483648"}, {5, 2, "101"}};
  for (auto& c : ints) {
    // Starting from "" gives the buffer storage before appendInt.
    StringBuffer b("");
    b.appendInt(c.v, c.radix);
    EXPECT_STREQ(b.c_str(), c.out) << c.v << " radix " << c.radix;
  }
  // format replaces the old content ("junk"). %b writes t or f.
  StringBuffer f("junk");
  f.format("%b%d", 1, -7);
  EXPECT_STREQ(f.c_str(), "t-7");
  // Here %% produces nothing, and a trailing lone % is dropped.
  f.format("a%%b");
  EXPECT_STREQ(f.c_str(), "ab");
  f.format("x%");
  EXPECT_STREQ(f.c_str(), "x");
  // %2 zero-pads an integer to two digits, %3 keeps the first three characters of a string, and
  // the unknown %q writes nothing.
  f.format("%2:%2 %3 %s%c%b|%q", 5, 12, "Monday", "str", 'Z', 0);
  EXPECT_STREQ(f.c_str(), "05:12 Mon strZf|");
  // A null %s appends nothing. appendFormat keeps the existing text.
  f.appendFormat("%s", static_cast<const char*>(nullptr));
  f.appendFormat("%d", 9);
  EXPECT_STREQ(f.c_str(), "05:12 Mon strZf|9");
}

TEST(StringBuffer, UrlEscapingAndPercentEncoding) {
  StringBuffer b("");
  // With the third argument true, space becomes '+' and '~' is escaped too. Multi-byte UTF-8 is
  // escaped byte by byte.
  b.appendUrlEscaped("a b&c~\xC3\xA9", 8, true, false);
  EXPECT_STREQ(b.c_str(), "a+b%26c%7E%C3%A9");
  StringBuffer c("");
  c.appendUrlEscaped("a b\xC3\xA9", 8, false, true);  // converted to code page 1252 first
  EXPECT_STREQ(c.c_str(), "a%20b%E9");
  StringBuffer d("");
  d.appendUrlEscaped("\xC3\xA9", 5, false, true);  // version 5 keeps the bytes
  EXPECT_STREQ(d.c_str(), "%C3%A9");

  // With false, only non-ASCII bytes are escaped. With true, space and '!' are escaped as well,
  // while '.' and '-' stay.
  StringBuffer e("a b.-\xE2\x82\xAC!");
  Owned p1(e.percentEncodeUtf8(false));
  EXPECT_EQ(p1.str(), "a b.-%E2%82%AC!");
  Owned p2(e.percentEncodeUtf8(true));
  EXPECT_EQ(p2.str(), "a%20b.-%E2%82%AC%21");
  StringBuffer cut("x\xE2\x82");  // a sequence cut by the end is encoded up to the end
  Owned p3(cut.percentEncodeUtf8(false));
  EXPECT_EQ(p3.str(), "x%E2%82");
  StringBuffer empty("");
  // Empty input returns null rather than an empty string.
  EXPECT_EQ(empty.percentEncodeUtf8(true), nullptr);
}

TEST(StrUtil, CaseInsensitiveComparisons) {
  EXPECT_EQ(StrUtil::compareNoCase("OBC", "obc"), 0);
  // Only ASCII letters are folded, and compareNoCase orders by unsigned bytes.
  EXPECT_NE(StrUtil::compareNoCase("\xC9", "\xE9"), 0);  // Latin-1 E-acute and e-acute differ
  EXPECT_LT(StrUtil::compareNoCase("abc", "ABD"), 0);
  EXPECT_GT(StrUtil::compareNoCase("\xE9", "a"), 0);  // unsigned bytes
  EXPECT_EQ(StrUtil::compareNoCaseN("abcX", "ABCY", 4), 'X' - 'Y');  // n-th byte compared raw
  EXPECT_EQ(StrUtil::compareNoCaseN("abcx", "ABCX", 4), 'x' - 'X');
  // The last byte inside the limit is compared without folding, so a case-only difference there
  // still counts.
  EXPECT_EQ(StrUtil::compareNoCaseN("abcx", "ABCX", 3), 'c' - 'C');
  EXPECT_EQ(StrUtil::compareNoCaseN("a", "b", 0), 0);
  // compareNoCaseN treats bytes as signed, unlike compareNoCase.
  EXPECT_EQ(StrUtil::compareNoCaseN("\xE9", "a", 1), static_cast<int8_t>(0xE9) - 'a');
  EXPECT_TRUE(StrUtil::equalsNoCase("Shift_JIS", "shift_jis"));
  // Two nulls are not equal.
  EXPECT_FALSE(StrUtil::equalsNoCase(nullptr, nullptr));
  // A true third argument makes equals case-sensitive.
  EXPECT_FALSE(StrUtil::equals("a", "A", true));
  EXPECT_TRUE(StrUtil::equals("a", "A", false));
  EXPECT_FALSE(StrUtil::equals(nullptr, "A", false));
  const char* t = "HTTP://x";
  // On a match the returned pointer is just past the prefix. The case-sensitive form returns null
  // on a mismatch.
  EXPECT_EQ(StrUtil::skipPrefixNoCase(t, "http://"), t + 7);
  EXPECT_EQ(StrUtil::skipPrefix(t, "http://"), nullptr);
  EXPECT_EQ(StrUtil::skipPrefixNoCase(nullptr, "a"), nullptr);
  const char16_t* w = u"FILE:///";
  // The wide forms compare char16_t text against a narrow prefix.
  EXPECT_EQ(StrUtil::skipPrefixNoCaseWide(w, "file:"), w + 5);
  EXPECT_EQ(StrUtil::skipPrefixWide(w, "file:"), nullptr);
}

TEST(StrUtil, SearchParseAndCopies) {
  // hexDigit uses the low nibble in uppercase, so 0x1C gives 'C'. hexValue gives -1 for a non-hex
  // character.
  EXPECT_EQ(StrUtil::hexDigit(0x1C), 'C');
  EXPECT_EQ(StrUtil::hexValue('f'), 15);
  EXPECT_EQ(StrUtil::hexValue('G'), -1);
  // Parsing stops at the first non-digit, and no digits gives 0.
  EXPECT_EQ(StrUtil::parseDecimal("-42abc"), -42);
  EXPECT_EQ(StrUtil::parseDecimal("x"), 0);
  EXPECT_EQ(StrUtil::parseDecimalWide(u"123"), 123);
  const char* s = "a/b/c";
  EXPECT_EQ(StrUtil::findChar(s, '/'), s + 1);
  EXPECT_EQ(StrUtil::findLastChar(s, '/'), s + 3);
  EXPECT_EQ(StrUtil::findChar(s, 'z'), nullptr);
  EXPECT_EQ(StrUtil::findSubstring(s, "b/"), s + 2);
  // An empty or null needle matches at the start.
  EXPECT_EQ(StrUtil::findSubstring(s, ""), s);
  EXPECT_EQ(StrUtil::findSubstring(s, nullptr), s);
  Owned cat(StrUtil::concatenate("ab", "cd"));
  EXPECT_EQ(cat.str(), "abcd");
  // A null operand yields null, not the other string.
  EXPECT_EQ(StrUtil::concatenate(nullptr, "x"), nullptr);
  Owned dn(StrUtil::duplicateN("abcdef", 3));
  EXPECT_EQ(dn.str(), "abc");
  EXPECT_EQ(StrUtil::duplicate(nullptr), nullptr);
  // Null counts as ASCII.
  EXPECT_TRUE(StrUtil::isAscii(nullptr));
  EXPECT_FALSE(StrUtil::isAscii("a\x80"));

  EXPECT_LT(StrUtil::compareWide(u"abc", u"abd"), 0);
  EXPECT_EQ(StrUtil::compareWide(u"abc", u"abc"), 0);
  // The result is the difference of the first differing units inside the limit.
  EXPECT_EQ(StrUtil::compareWideN(u"abX", u"abY", 3), 'X' - 'Y');
  EXPECT_EQ(StrUtil::compareWideN(u"abX", u"abY", 2), 0);
  char16_t buf[8];
  EXPECT_EQ(StrUtil::copyWide(buf, u"hey"), buf);
  EXPECT_EQ(std::u16string(buf), u"hey");
  OwnedWide dw(StrUtil::duplicateWide(u"x\u00e9"));
  EXPECT_EQ(dw.str(), u"x\u00e9");
  EXPECT_EQ(StrUtil::duplicateWide(nullptr), nullptr);
  // With a length of 3 only "abc" is checked. -1 scans to the terminator and reaches the non-ASCII
  // unit.
  EXPECT_TRUE(StrUtil::isAsciiWide(u"abc\u00e9", 3));
  EXPECT_FALSE(StrUtil::isAsciiWide(u"abc\u00e9", -1));
}

// Each case gives the input bytes, the expected UTF-16 units and the bytes consumed. A stray
// continuation byte decodes as its Latin-1 value. A bad sequence still consumes its declared
// length and yields U+FFFD.
TEST(Utf8, DecodeOneCharacter) {
  struct {
    const char* bytes;
    std::u16string units;
    int consumed;
  } cases[] = {
      {"A", u"A", 1},
      {"\xA9", u"\u00a9", 1},                 // stray continuation byte
      {"\xC3\xA9", u"\u00e9", 2},
      {"\xC3\x28", u"\ufffd", 2},             // bad continuation
      {"\xE2\x82\xAC", u"\u20ac", 3},
      {"\xE2\x28\xAC", u"\ufffd", 3},
      {"\xED\xA0\x80", u"\xd800", 3},         // a lone surrogate decodes as itself
      {"\xF0\x9F\x98\x80", u"\xd83d\xde00", 4},  // beyond the BMP: a surrogate pair
      {"\xF4\x90\x80\x80", u"\ufffd", 4},     // above U+10FFFF
      {"\xF0\x80\x80\x80", u"\ufffd", 4},     // overlong 4-byte form
      {"\xF8\x88\x80\x80\x80", u"\ufffd", 5},
  };
  for (auto& c : cases) {
    char16_t u[2];
    int consumed = 0;
    // The return value is the number of units written, 1 or 2.
    int n = StrUtil::decodeUtf8Char(c.bytes, u, &consumed);
    EXPECT_EQ(std::u16string(u, n), c.units) << c.bytes;
    EXPECT_EQ(consumed, c.consumed) << c.bytes;
  }
  const char* t = "a\xE2\x82";
  char16_t u[2];
  // consumed starts at 5 to show that the bounded decoder overwrites it.
  int consumed = 5;
  // A sequence cut by the end bound gives U+FFFD and consumes nothing. Decoding at the bound gives
  // unit 0.
  StrUtil::decodeUtf8CharBounded(t + 1, t + 3, u, &consumed);
  EXPECT_EQ(u[0], 0xFFFD);
  EXPECT_EQ(consumed, 0);
  StrUtil::decodeUtf8CharBounded(t + 3, t + 3, u, &consumed);
  EXPECT_EQ(u[0], 0);
  EXPECT_EQ(consumed, 0);
  EXPECT_EQ(StrUtil::decodeUtf8CharBounded(t, t + 3, u, &consumed), 1);
  EXPECT_EQ(u[0], 'a');
  EXPECT_EQ(consumed, 1);
}

TEST(Utf8, EncodeAndCount) {
  char out[8];
  EXPECT_EQ(StrUtil::encodeUtf8Char(0x20AC, out, out + 8), 3);
  EXPECT_EQ(std::string(out, 3), "\xE2\x82\xAC");
  EXPECT_EQ(StrUtil::encodeUtf8Char(0xE9, out, out + 8), 2);
  EXPECT_EQ(std::string(out, 2), "\xC3\xA9");
  // The range is too small for three bytes, so nothing is written and 0 is returned.
  EXPECT_EQ(StrUtil::encodeUtf8Char(0x20AC, out, out + 2), 0);

  const char16_t pair[] = u"a\U0001F600";
  // A null output only counts: 1 byte for 'a' plus 4 for the pair is 5.
  EXPECT_EQ(StrUtil::wideToUtf8Count(pair, 3, nullptr, 0), 5);
  EXPECT_EQ(StrUtil::wideToUtf8Count(pair, 3, out, 8), 5);
  EXPECT_EQ(std::string(out, 5), "a\xF0\x9F\x98\x80");
  const char16_t lone[] = {0xD800, 'x', 0};
  // A lone surrogate counts as 3 bytes, plus 1 for 'x'.
  EXPECT_EQ(StrUtil::wideToUtf8Count(lone, 2, nullptr, 0), 4);
  out[0] = 'q';
  // When the output is too small the result is 0 and out[0] becomes a terminator.
  EXPECT_EQ(StrUtil::wideToUtf8Count(pair, 3, out, 4), 0);
  EXPECT_EQ(out[0], 0);

  EXPECT_EQ(StrUtil::utf8ToWideCount("a\xC3\xA9", 3, nullptr, 0), 2);
  // Counting stops at a cut sequence and returns 0. Converting into a buffer instead writes a zero
  // unit and counts it.
  EXPECT_EQ(StrUtil::utf8ToWideCount("a\xC3", 2, nullptr, 0), 0);  // not on a boundary
  char16_t w[8];
  EXPECT_EQ(StrUtil::utf8ToWideCount("a\xC3", 2, w, 8), 2);  // cut sequence: zero unit counted
  EXPECT_EQ(w[0], 'a');
  EXPECT_EQ(w[1], 0);
  // A one-unit output cannot hold three units, so 0 is returned and w[0] is cleared.
  EXPECT_EQ(StrUtil::utf8ToWideCount("abc", 3, w, 1), 0);
  EXPECT_EQ(w[0], 0);
  EXPECT_EQ(StrUtil::utf8ToWideCount("\xF0\x9F\x98\x80", 4, w, 4), 2);
}

// Every text, including a lone surrogate in its 3-byte form, must come back byte for byte.
TEST(Utf8, WholeTextRoundTrips) {
  const char* texts[] = {"", "plain", "caf\xC3\xA9 \xE2\x82\xAC", "\xF0\x9F\x98\x80 smile", "\xED\xA0\x80 lone"};
  for (const char* t : texts) {
    OwnedWide w(StrUtil::utf8ToWide(t));
    ASSERT_NE(w.p, nullptr) << t;
    Owned back(StrUtil::wideToUtf8(w.p, false));
    EXPECT_EQ(back.str(), t);
  }
  // Input that decodes to nothing gives null, while null input gives an allocated empty string.
  OwnedWide bad(StrUtil::utf8ToWide("\xC3"));  // decodes to nothing
  EXPECT_EQ(bad.p, nullptr);
  OwnedWide nul(StrUtil::utf8ToWide(nullptr));
  ASSERT_NE(nul.p, nullptr);
  EXPECT_EQ(nul.p[0], 0);
  OwnedWide mixed(StrUtil::utf8ToWide("ab\xC3\x28z"));
  EXPECT_EQ(mixed.str(), u"ab\ufffdz");
  // 300 bytes form 150 two-byte sequences of C3 A9.
  std::string longText(300, '\xC3');  // shrinks into an exact allocation
  for (size_t i = 1; i < longText.size(); i += 2) longText[i] = '\xA9';
  OwnedWide lw(StrUtil::utf8ToWide(longText.c_str()));
  EXPECT_EQ(lw.str(), std::u16string(150, u'\u00e9'));

  const char16_t be[] = {0x4100, 0xE900, 0};  // "A\u00e9" with swapped bytes
  // A true flag swaps the bytes of each unit before encoding.
  Owned sw(StrUtil::wideToUtf8(be, true));
  EXPECT_EQ(sw.str(), "A\xC3\xA9");
  // A null wide input gives an empty string, not null.
  Owned em(StrUtil::wideToUtf8(nullptr, false));
  EXPECT_EQ(em.str(), "");

  const char* s = "a\xC3\xA9z";
  // From the terminator, stepping back two characters passes 'z' and the two-byte character,
  // landing on s + 1. Stepping back four would pass the start, so the result is null.
  EXPECT_EQ(StrUtil::backUtf8Chars(s + 4, 2, s), s + 1);
  EXPECT_EQ(StrUtil::backUtf8Chars(s + 4, 4, s), nullptr);
}

// These cases show which encoding code the converter uses: 1 reads big-endian UTF-16, 2
// little-endian, 3 and 5 code page 1252, 4 code page 932, 6 the ANSI code page, 0 passes UTF-8
// through, and 9 gives an empty string.
TEST(Encodings, SourceEncodingsToUtf8) {
  const char be[] = {0x00, 0x41, 0x00, 0x00};
  const char le[] = {(char)0xE9, 0x00, 0x41, 0x00, 0x00, 0x00};
  struct {
    const char* text;
    int enc;
    const char* out;
  } cases[] = {
      {be, 1, "A"},
      {le, 2, "\xC3\xA9" "A"},
      {"caf\xE9", 3, "caf\xC3\xA9"},
      {"\x80", 3, "\xE2\x82\xAC"},
      {"\x82\xA0", 4, "\xE3\x81\x82"},  // hiragana a in code page 932
      {"\xE9", 6, "\xC3\xA9"},          // the default ANSI code page is 1252
      {"\xE9", 5, "\xC3\xA9"},
      {"x\xC3\xA9", 0, "x\xC3\xA9"},
      {"abc", 9, ""},
      {"", 3, ""},
      {nullptr, 0, ""},
  };
  for (auto& c : cases) {
    Owned r(StrUtil::convertToUtf8(c.text, c.enc));
    EXPECT_EQ(r.str(), c.out) << "encoding " << c.enc;
  }
  // FE FF gives 1, FF FE gives 2, the UTF-8 mark gives 0, and anything else, short or null, gives
  // 6.
  struct {
    const char* bytes;
    int kind;
  } boms[] = {{"\xFE\xFF", 1}, {"\xFF\xFE", 2}, {"\xEF\xBB\xBFx", 0}, {"ab", 6}, {"a", 6}, {nullptr, 6}};
  for (auto& b : boms) EXPECT_EQ(StrUtil::detectBom(b.bytes), b.kind);

  // Version 5 keeps the bytes. Version 8 converts from code page 1252 only when the flag is true.
  Owned v5(StrUtil::toUtf8ForVersion("\xE9", 5, true));
  EXPECT_EQ(v5.str(), "\xE9");
  Owned v8(StrUtil::toUtf8ForVersion("\xE9", 8, true));
  EXPECT_EQ(v8.str(), "\xC3\xA9");
  Owned v8n(StrUtil::toUtf8ForVersion("\xE9", 8, false));
  EXPECT_EQ(v8n.str(), "\xE9");
  Owned vn(StrUtil::toUtf8ForVersion(nullptr, 8, true));
  EXPECT_EQ(vn.str(), "");
  // At version 5 UTF-8 is turned back into single bytes.
  Owned u5(StrUtil::utf8ForVersion("\xC3\xA9", 5));
  EXPECT_EQ(u5.str(), "\xE9");
  Owned n5(StrUtil::narrowToUtf8ByVersion("\xE9", 5, 3));
  EXPECT_EQ(n5.str(), "\xE9");
}

TEST(Encodings, AnsiConversions) {
  Owned ascii(StrUtil::utf8ToAnsi("plain text"));
  EXPECT_EQ(ascii.str(), "plain text");
  // Characters the ANSI code page cannot hold become '?'.
  Owned lost(StrUtil::utf8ToAnsi("\xE2\x82\xAC\xE3\x81\x82"));  // euro exists in 1252, hiragana does not
  EXPECT_EQ(lost.str(), "\x80?");
  Owned empty(StrUtil::utf8ToAnsi(nullptr));
  EXPECT_EQ(empty.str(), "");
  Owned sj(StrUtil::wideToMultiByte(932, u"\u3042"));
  EXPECT_EQ(sj.str(), "\x82\xA0");
  Owned fallback(StrUtil::wideToMultiByte(-1, u"\u00e9"));  // negative code page: the ANSI one
  EXPECT_EQ(fallback.str(), "\xE9");
  OwnedWide back(StrUtil::multiByteToWide(932, "\x82\xA0"));
  EXPECT_EQ(back.str(), u"\u3042");
  OwnedWide unknown(StrUtil::multiByteToWide(12345, "\xE9"));  // unknown code page retries with 1252
  EXPECT_EQ(unknown.str(), u"\u00e9");

  // The checks start false under 1252. After switching to 932, 0x82 is a lead byte and 0x41 is
  // not.
  EXPECT_FALSE(StrUtil::checkAnsiCodePage());
  EXPECT_FALSE(StrUtil::isLeadByte(0x82));
  StrUtil::setAnsiCodePage(932);
  EXPECT_TRUE(StrUtil::checkAnsiCodePage());
  EXPECT_TRUE(StrUtil::isLeadByte(0x82));
  EXPECT_FALSE(StrUtil::isLeadByte(0x41));
  Owned sjis(StrUtil::utf8ToAnsi("\xE3\x81\x82"));
  EXPECT_EQ(sjis.str(), "\x82\xA0");
  // Setting 1252 again keeps later tests independent of this switch.
  StrUtil::setAnsiCodePage(1252);
}

// The table is expected to hold 458 entries. Name lookup ignores case, and unknown or empty names
// give -1.
TEST(CharsetTable, NamesAndCodePages) {
  CharsetTable t;
  EXPECT_EQ(t.size(), 458);
  struct {
    const char* name;
    int cp;
  } cases[] = {{"UTF-8", 65001},   {"shift_jis", 932}, {"Shift_JIS", 932}, {"us-ascii", 20127},
               {"latin1", 28591},  {"x-mac-turkish", 10081}, {"iso-8859-8-i", 38598},
               {"no-such-set", -1}, {"", -1}};
  for (auto& c : cases) EXPECT_EQ(CharsetTable::codePageOf(&t, c.name), c.cp) << c.name;
  // A null table gives -1 or null from either lookup.
  EXPECT_EQ(CharsetTable::codePageOf(nullptr, "utf-8"), -1);
  const char* n = CharsetTable::nameOf(&t, 1201);
  ASSERT_NE(n, nullptr);
  // Code page 1201 is listed under two names, and either is accepted.
  EXPECT_TRUE(std::strcmp(n, "utf-16be") == 0 || std::strcmp(n, "unicodefffe") == 0);
  EXPECT_EQ(CharsetTable::nameOf(&t, 1253), std::string("windows-1253"));
  EXPECT_EQ(CharsetTable::nameOf(&t, 4), nullptr);
  EXPECT_EQ(CharsetTable::nameOf(nullptr, 65001), nullptr);
}

}  // namespace
