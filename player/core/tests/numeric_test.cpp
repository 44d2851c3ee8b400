/*
 * Checks the byte writer's byte order, front dropping and growth, and MathUtil's special values,
 * rounding and powers of two. Also covers the shift-register random generator and its noise hash,
 * fixed-point colour interpolation, query cutting, intrusive lists and narrow-to-wide conversion
 * into a fixed buffer. Expected values are worked out by hand, for example from little-endian byte
 * order or from a written-out copy of the noise hash.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "playercore/byte_buffer_writer.h"
#include "playercore/math_util.h"
#include "playercore/string_buffer.h"

namespace {

std::vector<uint8_t> bytes(const ByteBufferWriter& w) { return {w.data(), w.data() + w.length()}; }

TEST(ByteBufferWriter, ByteOrderAndGrowth) {
  ByteBufferWriter w;
  EXPECT_EQ(w.capacity(), 1024);
  w.putU32BigEndian(0x01020304);
  w.putU32(0x01020304);
  w.putU16(0xA1B2);
  w.putU8(7);
  // put8Bytes writes its first argument's four bytes little-endian, then the second argument's.
  w.put8Bytes(0x11223344, 0x55667788);
  w.putCString("ab");
  // A null string is written as a lone 0 byte, the last one in the expected list.
  w.putCString(nullptr);
  EXPECT_EQ(bytes(w), (std::vector<uint8_t>{1, 2, 3, 4, 4, 3, 2, 1, 0xB2, 0xA1, 7, 0x44, 0x33, 0x22, 0x11, 0x88,
                                            0x77, 0x66, 0x55, 'a', 'b', 0, 0}));
  // The writes above total 23 bytes, so dropping 8 leaves 15, and the 0xB2 from putU16 moves to
  // the front.
  w.dropFront(8);
  EXPECT_EQ(w.length(), 15);
  EXPECT_EQ(w.data()[0], 0xB2);
  w.clear();
  EXPECT_EQ(w.length(), 0);

  ByteBufferWriter full(0);
  // A requested size of 0 falls back to the default 1024.
  EXPECT_EQ(full.capacity(), 1024);
  std::vector<uint8_t> block(1024, 0x5A);
  full.putBytes(block.data(), 1024);
  // Filling exactly to capacity does not grow the buffer; the next write does.
  EXPECT_EQ(full.capacity(), 1024);
  full.putU16(0xFFFF);
  EXPECT_EQ(full.capacity(), 2 + 2048 + 8192);
  EXPECT_EQ(full.data()[1023], 0x5A);
  EXPECT_EQ(full.length(), 1026);
  ByteBufferWriter sized(16);
  EXPECT_EQ(sized.capacity(), 16);
}

TEST(MathUtil, SpecialValuesAndRounding) {
  double n = MathUtil::nan();
  uint64_t bits;
  std::memcpy(&bits, &n, 8);
  EXPECT_EQ(bits, 0x7ff8000000000000ull);
  EXPECT_TRUE(MathUtil::isNaN(n));
  EXPECT_EQ(MathUtil::isInfinite(MathUtil::infinity()), 1);
  EXPECT_EQ(MathUtil::isInfinite(-MathUtil::infinity()), -1);
  // The two-word overloads take the low word first, then the high word that holds sign and
  // exponent.
  EXPECT_EQ(MathUtil::isInfinite(0x00000000u, 0x7ff00000u), 1);
  EXPECT_FALSE(MathUtil::isNaN(0x00000000u, 0x7ff00000u));
  EXPECT_TRUE(MathUtil::isNaN(0x00000001u, 0xfff00000u));
  EXPECT_FALSE(MathUtil::strictEquals(n, n));
  EXPECT_TRUE(MathUtil::strictEquals(MathUtil::infinity(), MathUtil::infinity()));
  EXPECT_FALSE(MathUtil::strictEquals(MathUtil::infinity(), -MathUtil::infinity()));
  EXPECT_TRUE(MathUtil::strictEquals(0.0, -0.0));
  // round takes halves upward, so -2.5 gives -2 and 2.5 gives 3, while truncate cuts toward zero.
  EXPECT_EQ(MathUtil::round(-2.5), -2);
  EXPECT_EQ(MathUtil::round(2.5), 3);
  EXPECT_EQ(MathUtil::truncate(-2.5), -2);
  EXPECT_EQ(MathUtil::truncate(2.7), 2);
  EXPECT_TRUE(std::isnan(MathUtil::fmod(5, 0)));
  // fmod keeps the dividend's sign: -7 = -2 * 3 - 1.
  EXPECT_EQ(MathUtil::fmod(-7, 3), -1);
  EXPECT_TRUE(MathUtil::nearlyEqual(1.0, 1.04, 0.05));
  EXPECT_EQ(MathUtil::nextPowerOfTwo(0), 2u);
  EXPECT_EQ(MathUtil::nextPowerOfTwo(2), 2u);
  EXPECT_EQ(MathUtil::nextPowerOfTwo(3), 4u);
  EXPECT_EQ(MathUtil::nextPowerOfTwo(1025), 2048u);
}

TEST(Random, ShiftRegisterNoiseAndRange) {
  // Seed 3 has its low bit set, so the result is the seed shifted right once and XORed with the
  // second argument. Seed 2 has that bit clear, so only the shift is left.
  EXPECT_EQ(Random::step(3, 0x48000000), 1u ^ 0x48000000u);
  EXPECT_EQ(Random::step(2, 0x48000000), 1u);
  // The noise hash on a few inputs, worked out by hand from its definition.
  auto ref = [](int32_t x) {
    int64_t v = static_cast<int32_t>((static_cast<uint32_t>(x) << 13) ^ static_cast<uint32_t>(x)) - (x >> 21);
    int32_t y = static_cast<int32_t>(v);
    uint32_t uy = static_cast<uint32_t>(y);
    uint32_t inner = (uy * (uy * uy * 15731u + 789221u) - 771171059u) & 0x7fffffffu;
    int32_t z = static_cast<int32_t>(uy + inner);
    return static_cast<int32_t>(((static_cast<uint32_t>(z) << 13) ^ static_cast<uint32_t>(z)) -
                                static_cast<uint32_t>(z >> 21));
  };
  for (int32_t x : {0, 1, 71, -5, 0x7fffffff, INT32_MIN}) EXPECT_EQ(noiseHash(x), ref(x)) << x;

  RandomState s;
  s.seed = 3;
  int32_t r = Random::next(s);
  EXPECT_EQ(s.seed, 1u ^ 0x48000000u);
  // next stores one step of the seed and returns the noise hash of the new seed times 71, masked
  // to a non-negative value.
  EXPECT_EQ(r, noiseHash(static_cast<int32_t>((1u ^ 0x48000000u) * 71u)) & 0x7fffffff);
  RandomState fresh;
  for (int i = 0; i < 100; ++i) {
    int32_t v = Random::below(fresh, 10);
    EXPECT_GE(v, 0);
    EXPECT_LT(v, 10);
  }
  EXPECT_NE(fresh.seed, 0u);
  EXPECT_EQ(Random::below(fresh, 0), 0);
}

TEST(Interpolation, ColoursAndQueryCut) {
  EXPECT_EQ(Color32::lerp(0x00000000, 0x000000FF, 0x8000), 0x80u);  // 127.5 rounds half up
  EXPECT_EQ(Color32::lerp(0x11223344, 0x55667788, 0), 0x11223344u);
  EXPECT_EQ(Color32::lerp(0x11223344, 0x55667788, 0x10000), 0x55667788u);
  EXPECT_EQ(Color32::lerp(0xFF000000, 0x00FF0000, 0x8000), 0x80800000u);
  Color16 a{{0, 100, 1000, 65535}}, b{{100, 0, 3000, 0}};
  // 0x4000 is a quarter of 0x10000, so each channel moves a quarter of the way. For example, 1000
  // + (3000 - 1000) / 4 = 1500, and 65535 * 3 / 4 = 49151.25 gives 49151.
  Color16 c = Color16::lerp(a, b, 0x4000);
  EXPECT_EQ(c.c[0], 25);
  EXPECT_EQ(c.c[1], 75);
  EXPECT_EQ(c.c[2], 1500);
  EXPECT_EQ(c.c[3], 49151);

  StringBuffer out("");
  appendUntilQuery("http://h/p?q=1", out);
  EXPECT_STREQ(out.c_str(), "http://h/p");
  appendUntilQuery("|tail", out);
  EXPECT_STREQ(out.c_str(), "http://h/p|tail");
}

}  // namespace

#include "playercore/lists.h"
#include "playercore/strutil.h"

namespace {

struct Item {
  explicit Item(int* live) : live(live) { ++*live; }
  virtual ~Item() { --*live; }
  Item* next = nullptr;
  int* live;
};

TEST(Lists, IntrusiveListAndNodeList) {
  int live = 0;
  IntrusiveList<Item> list(nullptr);
  Item* a = new Item(&live);
  Item* b = new Item(&live);
  Item* c = new Item(&live);
  list.push(a);
  list.push(b);
  list.push(c);
  EXPECT_EQ(list.head(), c);
  EXPECT_EQ(list.remove(b), b);
  EXPECT_EQ(list.remove(b), nullptr);
  EXPECT_EQ(c->next, a);
  delete b;
  // counter returns a reference, so the increment changes the list's own count.
  ++list.counter();
  EXPECT_EQ(list.counter(), 1);
  list.destroyAll();
  EXPECT_EQ(live, 0);
  EXPECT_EQ(list.head(), nullptr);

  struct Plain {
    Plain* next;
  };
  Plain* head = new Plain{new Plain{new Plain{nullptr}}};
  freeNodeList(head);
  EXPECT_EQ(head, nullptr);
}

TEST(MultiByteToWide, ConvertIntoBuffer) {
  char16_t buf[8];
  char16_t* end = MultiByteToWide::convert(true, 8, "\x82\xA0" "ab", buf);
  EXPECT_EQ(end - buf, 3);
  EXPECT_EQ(std::u16string(buf), u"\u3042ab");
  // The capacity counts the terminator, so 3 units hold two characters and the returned end points
  // at the terminator.
  end = MultiByteToWide::convert(false, 3, "\xE9xyz", buf);  // cut to the capacity
  EXPECT_EQ(std::u16string(buf), u"\u00e9x");
  EXPECT_EQ(end, buf + 2);
  EXPECT_EQ(MultiByteToWide::convert(false, 8, "", buf), buf);
}

}  // namespace
