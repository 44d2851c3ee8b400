/*
 * Tests PlayerString handles to collector-managed UTF-16 data from a PlayerStringPool. Narrow text
 * is decoded as UTF-8, or for older version numbers as legacy code-page text, and strings of the
 * two kinds are compared. Further tests cover rope concatenation that flattens on first read,
 * substrings, searches, case mapping and the interned case-folded twin. The fixture builds the
 * allocator, collector and pool before each test, and afterwards resets the global code page that
 * some tests change. WideBuffer is tested without the fixture.
 */
#include "playercore/player_string.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "kvgc/SizeClassMalloc.h"
#include "playercore/strutil.h"

namespace {

class PlayerStringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KVgc::SizeClassMalloc::createInstance();
    gc = std::make_unique<KVgc::GC>(KVgc::PageHeap::instance());
    pool = std::make_unique<PlayerStringPool>(gc.get());
  }
  void TearDown() override {
    StrUtil::setAnsiCodePage(1252);
    // The pool is released before the collector it was built on.
    pool.reset();
    gc.reset();
  }
  // The default version 9 decodes the text as UTF-8, while version 5 produces the legacy kind.
  PlayerString S(const char* utf8, int version = 9) { return PlayerString::fromNarrow(pool.get(), utf8, version); }
  static std::u16string U(const PlayerString& s) { return std::u16string(s.chars(), s.length()); }

  std::unique_ptr<KVgc::GC> gc;
  std::unique_ptr<PlayerStringPool> pool;
};

TEST_F(PlayerStringTest, CreationFromNarrowText) {
  EXPECT_EQ(S(nullptr).data(), pool->empty());
  EXPECT_EQ(S("").data(), S(nullptr).data());  // the one shared empty string
  PlayerString a = S("caf\xC3\xA9 \xF0\x9F\x98\x80");
  EXPECT_EQ(U(a), u"caf\u00e9 \U0001F600");
  EXPECT_FALSE(a.isLegacy());
  EXPECT_EQ(U(S("ab\xC3")), u"ab");  // a truncated last sequence is dropped
  std::string longText(300, 'x');
  EXPECT_EQ(S(longText.c_str()).length(), 300u);

  // As legacy text under the default code page, the single byte 0xE9 becomes the unit 0xE9.
  PlayerString v5 = S("caf\xE9", 5);
  EXPECT_TRUE(v5.isLegacy());
  EXPECT_EQ(U(v5), u"caf\u00e9");
  StrUtil::setAnsiCodePage(932);
  PlayerString dbcs = S("\x82\xA0" "a\x82", 5);  // a lead byte at the end is dropped
  EXPECT_EQ(U(dbcs), (std::u16string{0x82A0, 'a'}));
  // toNarrow re-encodes through the current code page into a buffer the caller frees with
  // StrUtil::release.
  char* back = dbcs.data()->toNarrow();
  EXPECT_STREQ(back, "\x82\xA0" "a");
  StrUtil::release(back);
}

TEST_F(PlayerStringTest, ComparisonAcrossLegacyAndUnicode) {
  EXPECT_TRUE(S("abc").equals(S("abc")));
  EXPECT_TRUE(S("abc", 5).equals(S("abc", 8)));           // ASCII agrees across kinds
  EXPECT_FALSE(S("\xE9", 5).equals(S("\xC3\xA9", 8)));    // same unit 0xE9, different kinds
  EXPECT_TRUE(S("\xE9", 5).equals(S("\xE9", 5)));
  EXPECT_LT(S("abc").compare(S("abd")), 0);
  EXPECT_LT(S("ab").compare(S("abc")), 0);
  EXPECT_GT(S("abc").compare(S("ab")), 0);
  EXPECT_NE(S("").compare(S("a")), 0);
  EXPECT_EQ(S("").compare(S("")), 0);
  EXPECT_EQ(S("abc").compareWide(u"abc", true), 0);
  EXPECT_NE(S("\xC3\xA9").compareWide(u"\u00e9", true), 0);
}

TEST_F(PlayerStringTest, RopesFlattenOnce) {
  PlayerString e = S("");
  PlayerString a = S("Hello");
  EXPECT_EQ(a.append(e).data(), a.data());  // appending an empty string keeps the handle
  // Appending to an empty string returns the other operand's handle unchanged.
  EXPECT_EQ(e.append(a).data(), a.data());
  PlayerString r = a;
  for (int i = 0; i < 50; ++i) r = r.append(S(", x"));
  EXPECT_TRUE(r.data()->isRope());
  EXPECT_EQ(r.length(), 5u + 50 * 3);
  gc->collect();  // the rope's parts survive through the node chain
  std::u16string expect = u"Hello";
  for (int i = 0; i < 50; ++i) expect += u", x";
  // Reading the characters flattens the rope into one buffer, and later chars calls return that
  // same pointer.
  EXPECT_EQ(U(r), expect);
  EXPECT_FALSE(r.data()->isRope());
  const char16_t* first = r.chars();
  EXPECT_EQ(r.chars(), first);
  PlayerString legacyRope = S("a", 5).append(S("b", 9));
  EXPECT_TRUE(legacyRope.isLegacy());  // the flag comes from the first part
  char* u8 = r.data()->toUtf8();
  EXPECT_EQ(std::string(u8).substr(0, 8), "Hello, x");
  StrUtil::release(u8);
  // The empty string converts to nullptr rather than to an empty buffer.
  EXPECT_EQ(e.data()->toUtf8(), nullptr);
  EXPECT_EQ(e.data()->toNarrow(), nullptr);
}

TEST_F(PlayerStringTest, SubstringsAndSearches) {
  PlayerString s = S("abcdef");
  // substring takes start and end indices. An empty range, a negative start or a start at the
  // length gives the shared empty string. An end past the length is clamped, and a negative end
  // means the end of the string.
  EXPECT_EQ(s.substring(2, 2).data(), pool->empty());
  EXPECT_EQ(U(s.substring(2, 100)), u"cdef");
  EXPECT_EQ(U(s.substring(1, -1)), u"bcdef");
  EXPECT_EQ(s.substring(-3, 2).data(), pool->empty());
  EXPECT_EQ(s.substring(6, 7).data(), pool->empty());
  EXPECT_TRUE(s.substring(0, 2).isLegacy() == false);
  // substringEquals compares units start to end - 1 against the whole other string, so a length
  // mismatch fails.
  EXPECT_TRUE(s.substringEquals(1, 3, S("bc")));
  EXPECT_FALSE(s.substringEquals(1, 3, S("bcd")));
  EXPECT_TRUE(s.substringEquals(3, 3, S("")));
  EXPECT_TRUE(S("\xE9z", 5).substringEquals(0, 1, S("\xE9", 5)));
  // Equal units do not match here because the kinds differ.
  EXPECT_FALSE(S("\xE9z", 5).substringEquals(0, 1, S("\xC3\xA9", 9)));

  EXPECT_EQ(s.charCodeAt(0), 'a');
  EXPECT_TRUE(std::isnan(s.charCodeAt(-1)));
  EXPECT_TRUE(std::isnan(s.charCodeAt(6)));
  // Reading at the length of a legacy string returns 0 rather than NaN.
  EXPECT_EQ(S("abc", 5).charCodeAt(3), 0.0);
  // The position is counted from the start argument: 'c' sits at 2, so searching from 1 gives 1.
  EXPECT_EQ(s.indexOfFrom('c', 1), 1);
  EXPECT_EQ(s.indexOfFrom('f', 0), -1);  // the last unit does not count
  EXPECT_EQ(s.indexOfFrom('z', 0), -1);
  EXPECT_TRUE(s.agreesWithPrefix("abc"));
  // Only the shorter length is compared, so a longer text that begins with the string also agrees.
  EXPECT_TRUE(s.agreesWithPrefix("abcdefgh"));
  EXPECT_FALSE(s.agreesWithPrefix("abd"));
}

TEST_F(PlayerStringTest, CaseMappingAndFoldedTwin) {
  EXPECT_EQ(U(S("MiXed \xC3\x89").toLowerCase()), u"mixed \u00c9");  // ASCII table only until the VM maps more
  EXPECT_EQ(U(S("xyz").toUpperCase()), u"XYZ");
  EXPECT_EQ(S("").toLowerCase().data(), pool->empty());
  // The installed mapping maps 0xC9 to 0xE9, which shows that toLowerCase defers to it for
  // non-ASCII units.
  StrUtil::setWideCaseMapping([](char16_t u) -> char16_t { return u == 0xC9 ? 0xE9 : u < 128 ? u | 0x20 : u; },
                              nullptr);
  EXPECT_EQ(U(S("A\xC3\x89Z").toLowerCase()), u"a\u00e9z");
  // Clearing the mapping restores ASCII-only lowering for later tests.
  StrUtil::setWideCaseMapping(nullptr, nullptr);

  PlayerString plain = S("name");
  // A string already in lower case is its own folded twin, before any intern callback is set.
  EXPECT_EQ(plain.data()->computeFoldedTwin(), plain.data());
  struct Table {
    PlayerStringData* interned = nullptr;
    int calls = 0;
  } table;
  pool->setLegacyIntern(
      [](void* ctx, PlayerStringData* s) {
        auto* t = static_cast<Table*>(ctx);
        ++t->calls;
        if (!t->interned) t->interned = s;
        // The callback interns the first string it sees and returns that string on every later
        // call.
        return t->interned;
      },
      &table);
  PlayerString upper = S("NaMe");
  PlayerStringData* twin = upper.data()->computeFoldedTwin();
  EXPECT_EQ(twin, table.interned);
  EXPECT_EQ(PlayerString(twin).compare(S("name")), 0);
  EXPECT_EQ(upper.data()->computeFoldedTwin(), twin);  // computed once
  // The twin is cached on the data, so the intern callback ran only once.
  EXPECT_EQ(table.calls, 1);
  pool->setLegacyIntern(nullptr, nullptr);
}

TEST(WideBuffer, GrowthAndStrings) {
  WideBuffer b;
  for (int i = 0; i < 40; ++i) EXPECT_TRUE(b.push(static_cast<char16_t>('a' + i % 26)));
  EXPECT_EQ(b.count(), 40);
  EXPECT_TRUE(b.append(u"xyz", 3));
  EXPECT_EQ(b.count(), 43);
  EXPECT_EQ(b.units()[40], u'x');
  EXPECT_TRUE(b.reserve(10));  // never shrinks
  EXPECT_GE(b.capacity(), 43);
}

}  // namespace
