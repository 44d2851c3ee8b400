/*
 * Checks the pixel span routines reached through CopyProcTable. Each test builds a SpanJob from
 * destination, source, pixel count and the row and column that dithering uses, runs one routine
 * and compares the bytes it leaves behind. Blend routines are checked against worked values and
 * against each other on random premultiplied pixels, so the plain and SIMD forms must agree bit
 * for bit. The file also covers ScratchBuffer reuse and the CpuFeatures probes. One test changes
 * the shared CpuFeatures::simd flag and puts it back afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "render/CopyProcs.h"
#include "render/CpuFeatures.h"

namespace {

// Row and column default to 0, and the sixth SpanJob field is left at 0; the dithering routines
// use row and column to pick their dither cell.
SpanJob job(void* dst, const void* src, int count, int y = 0, int x = 0) {
    return SpanJob{static_cast<uint8_t*>(dst), static_cast<const uint8_t*>(src), count, y, x, 0};
}

// Premultiplied random pixels with a spread of alphas, including 0 and 255.
std::vector<uint32_t> premultipliedPixels(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> v(n);
    for (auto& p : v) {
        // For one pixel in four (rng() % 4 == 0), alpha is exactly 0 or 255, so both extremes
        // appear often. The rest may take any alpha.
        uint32_t a = rng() % 4 == 0 ? (rng() & 1) * 255 : rng() & 0xFF;
        // Each colour channel is drawn from 0..a, so no channel exceeds alpha, as premultiplied
        // input requires. Alpha 0 forces black.
        uint32_t r = a ? rng() % (a + 1) : 0, g = a ? rng() % (a + 1) : 0, b = a ? rng() % (a + 1) : 0;
        p = a << 24 | r << 16 | g << 8 | b;
    }
    return v;
}

TEST(CopyProcTable, SupportedPairs) {
    // Each index i names the pair (i / 9, i % 9) of a 9 by 9 table, so 80 is (8, 8) and 40 is (4,
    // 4). Every pair not listed must give nullptr.
    const int supported[] = {80, 71, 79, 70, 77, 68, 76, 67, 62, 61, 44, 43, 53, 52, 40, 50};
    for (int i = 0; i < 81; ++i) {
        bool expected = std::find(std::begin(supported), std::end(supported), i) != std::end(supported);
        EXPECT_EQ(CopyProcTable::lookup(i / 9, i % 9) != nullptr, expected) << i;
    }
    // A first argument outside 0..8 must return nullptr, in either direction.
    EXPECT_EQ(CopyProcTable::lookup(9, 0), nullptr);
    EXPECT_EQ(CopyProcTable::lookup(-1, 8), nullptr);
    // The cases come in pairs on either side of a boundary: lowering the second argument by one
    // (128 to 127, 256 to 255) turns the answer from 1 to 0.
    EXPECT_EQ(SpanJob::isLargeCopy(128, 128, 8), 1);
    EXPECT_EQ(SpanJob::isLargeCopy(128, 127, 8), 0);
    EXPECT_EQ(SpanJob::isLargeCopy(128, 255, 5), 0);
    EXPECT_EQ(SpanJob::isLargeCopy(128, 256, 5), 1);
    EXPECT_EQ(SpanJob::isLargeCopy(100, 219, 6), 1);
}

TEST(CopyProcs, Over32VariantsAgreeOnPremultipliedInput) {
    auto src = premultipliedPixels(1003, 1);
    auto base = premultipliedPixels(1003, 2);
    // Setting the top byte makes every destination pixel opaque, so all three variants start from
    // identical, fully defined input.
    for (auto& p : base) p |= 0xFF000000;  // opaque destination
    std::vector<uint32_t> plain = base, mmx = base, sse = base;
    // 1003 is odd, so any path that handles pixels in groups of two or four must also finish a
    // leftover pixel.
    CopyProcs::over32(job(plain.data(), src.data(), 1003));
    CopyProcs::over32Saturating(job(mmx.data(), src.data(), 1003));
    CopyProcs::over32Sse2(job(sse.data(), src.data(), 1003));
    EXPECT_EQ(plain, mmx);
    EXPECT_EQ(plain, sse);
    // Alpha 0 leaves the destination, alpha 255 copies, others blend.
    uint32_t s[3] = {0x00000000, 0xFF102030, 0x80402010}, d[3] = {0xFF0000FF, 0xFF0000FF, 0xFF0000FF};
    CopyProcs::over32Sse2(job(d, s, 3));
    EXPECT_EQ(d[0], 0xFF0000FFu);
    EXPECT_EQ(d[1], 0xFF102030u);
    // Worked: blue is 0x10 + 0xFF * (255 - 0x80) / 255 = 0x10 + 0x7F = 0x8F. Red and green keep
    // the source 0x40 and 0x20, because the destination has none. Alpha reaches 0xFF.
    EXPECT_EQ(d[2], 0xFF40208Fu);
}

TEST(CopyProcs, ExpandAndCopy) {
    uint16_t p555[2] = {12 << 10 | 12 << 5 | 12, 0};
    uint32_t out[2];
    CopyProcs::expand555(job(out, p555, 2));
    // The expected values match shifting each nonzero channel up and filling the freed low bits
    // with ones: the 5-bit 12 gives 12 << 3 | 7 = 0x67. A 0 channel stays 0, and alpha comes out
    // as 0xFF.
    EXPECT_EQ(out[0], 0xFF676767u);
    EXPECT_EQ(out[1], 0xFF000000u);
    uint16_t p565[2] = {0xFFFF, 1 << 11 | 1 << 5 | 1};
    CopyProcs::expand565(job(out, p565, 2));
    EXPECT_EQ(out[0], 0xFFFFFFFFu);
    // The same pattern holds for 5-6-5. Red and blue 1 give 1 << 3 | 7 = 0x0F, and the 6-bit green
    // 1 gives 1 << 2 | 3 = 0x07.
    EXPECT_EQ(out[1], 0xFF0F070Fu);
    uint32_t src[2] = {0x00123456, 0x80ABCDEF};
    // copyOpaque32 keeps the colour bytes and replaces alpha with 0xFF, whether the source alpha
    // was 0x00 or 0x80.
    CopyProcs::copyOpaque32(job(out, src, 2));
    EXPECT_EQ(out[0], 0xFF123456u);
    EXPECT_EQ(out[1], 0xFFABCDEFu);
    uint8_t rgb[7] = {1, 2, 3, 4, 5, 6, 99};
    CopyProcs::copy24(job(rgb, src, 2));
    // Each 32-bit pixel becomes its three low bytes, lowest first. The seventh byte, past the two
    // pixels, must keep its old value.
    EXPECT_EQ(0, std::memcmp(rgb, "\x56\x34\x12\xEF\xCD\xAB\x63", 7));
    uint32_t over[3] = {0x00FFFFFF, 0xFF010203, 0x80402010};
    uint8_t bgr[9] = {0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0};
    CopyProcs::over24(job(bgr, over, 3));
    // The destination starts as three blue pixels stored as blue, green, red. Alpha 0 leaves the
    // first pixel alone and the opaque pixel replaces the second. The half-alpha pixel blends to
    // blue 0x10 + 0x7F = 0x8F, with green 0x20 and red 0x40.
    EXPECT_EQ(0, std::memcmp(bgr, "\xFF\x00\x00\x03\x02\x01\x8F\x20\x40", 9));
}

TEST(CopyProcs, LargeBlockCopyMatchesLibraryCopy) {
    std::vector<uint8_t> src(70001), dst(70001 + 3, 0);
    // Mixing i * 7 with i / 251 makes neighbouring blocks differ, so a block copied to the wrong
    // offset shows up in the comparison.
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 7 + i / 251);
    bool saved = CpuFeatures::simd;
    CpuFeatures::simd = true;
    // Odd offsets exercise the alignment prologue and the tail.
    SpanJob j = job(dst.data() + 3, src.data() + 1, 70000 / 4);
    // Setting large by hand selects the large-block path for this job.
    j.large = 1;
    CopyProcs::copy32(j);
    // The flag is shared process state, so it is restored before the checks.
    CpuFeatures::simd = saved;
    EXPECT_EQ(0, std::memcmp(dst.data() + 3, src.data() + 1, 70000));
    // The byte just before the destination start must still be 0, so the copy wrote nothing ahead
    // of its range.
    EXPECT_EQ(dst[0], 0);
}

TEST(CopyProcs, DitheredSixteenBit) {
    uint32_t white[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    uint32_t black[4] = {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000};
    // All four dither rows are tried. The largest dither offset must not carry white past the
    // channel maximum, and black must stay at zero.
    for (int y = 0; y < 4; ++y) {
        uint16_t out[4];
        CopyProcs::copyDither565(job(out, white, 4, y, 0));
        for (uint16_t v : out) EXPECT_EQ(v, 0xFFFF);
        CopyProcs::copyDither565(job(out, black, 4, y, 0));
        for (uint16_t v : out) EXPECT_EQ(v, 0x0000);
        CopyProcs::copyDither555(job(out, white, 4, y, 0));
        // 5-5-5 leaves the top bit clear, so white is 0x7FFF.
        for (uint16_t v : out) EXPECT_EQ(v, 0x7FFF);
        CopyProcs::overDither565(job(out, white, 4, y, 0));
        for (uint16_t v : out) EXPECT_EQ(v, 0xFFFF);
        CopyProcs::overDither565Simd(job(out, white, 4, y, 0));
        for (uint16_t v : out) EXPECT_EQ(v, 0xFFFF);
    }
    // Grey 0x84 through the dither cells of row 1 starting at column 2: d = 4, 3, 2, 6.
    uint32_t grey[4] = {0xFF848484, 0xFF848484, 0xFF848484, 0xFF848484};
    uint16_t out[4];
    CopyProcs::copyDither565(job(out, grey, 4, 1, 2));
    // Worked for red and blue: (0x84 + d) >> 3 gives 136 >> 3 = 17 for d = 4 and 135 >> 3 = 16 for
    // d = 3. Green stays 33 in all four pixels.
    const uint16_t expected565[4] = {
        17 << 11 | 33 << 5 | 17, 16 << 11 | 33 << 5 | 16, 16 << 11 | 33 << 5 | 16, 17 << 11 | 33 << 5 | 17};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], expected565[i]) << i;
    // Over: alpha 0 skips; half-transparent black over 5-5-5 white darkens with dither.
    uint16_t dst[2] = {0x7FFF, 0x7FFF};
    uint32_t src[2] = {0x00000000, 0x80000000};
    CopyProcs::overDither555(job(dst, src, 2, 0, 0));
    EXPECT_EQ(dst[0], 0x7FFF);
    // expanded 255 * 128 >> 8 = 127, plus d = 0 (cell [0][1]) -> 127 >> 3 = 15
    EXPECT_EQ(dst[1], 15 << 10 | 15 << 5 | 15);
    uint16_t dst2[2] = {0x7FFF, 0x7FFF};
    CopyProcs::overDither555Simd(job(dst2, src, 2, 0, 0));
    // plain shifts: 248 * 128 >> 8 = 124 -> 15
    EXPECT_EQ(dst2[1], 15 << 10 | 15 << 5 | 15);
}

TEST(ScratchBuffer, ReuseAndFillKeys) {
    ScratchBuffer sb;
    uint8_t* a = sb.reserve(100);
    ASSERT_NE(a, nullptr);
    // A true answer also records the key and entry count as held, which is why the identical query
    // just after returns false.
    EXPECT_TRUE(sb.needsFill(7, 10));
    EXPECT_FALSE(sb.needsFill(7, 10));  // already holds key 7 with 10 entries
    EXPECT_FALSE(sb.needsFill(7, 4));
    EXPECT_TRUE(sb.needsFill(7, 11));   // more entries wanted
    EXPECT_TRUE(sb.needsFill(8, 1));    // another key
    EXPECT_EQ(sb.reserve(50), a);       // large enough: kept with its key
    EXPECT_FALSE(sb.needsFill(8, 1));
    sb.reserve(4096);                   // a new buffer forgets what it held
    EXPECT_TRUE(sb.needsFill(8, 1));
    EXPECT_TRUE(sb.needsFill(-1, 0));   // the unset key never counts as filled
    EXPECT_TRUE(sb.needsFill(-1, 0));
}

TEST(CpuFeatures, DetectionAndClock) {
    // The build requires SSE2, so the processor running the tests has both.
    EXPECT_TRUE(CpuFeatures::detectSimd());
    EXPECT_TRUE(CpuFeatures::detectSse2());
    // The integer part after the clock label is kept and the fraction dropped, so 2394.454 gives
    // 2394.
    EXPECT_EQ(CpuFeatures::parseClockMHz("processor\t: 0\ncpu MHz\t\t: 2394.454\ncache"), 2394);
    // Text with no clock line falls back to 500, and so does a clock reported as zero.
    EXPECT_EQ(CpuFeatures::parseClockMHz("processor\t: 0\n"), 500);
    EXPECT_EQ(CpuFeatures::parseClockMHz("cpu MHz : 0.000\n"), 500);
    EXPECT_GT(CpuFeatures::readClockMHz(), 0);
    // clockMHz holds what readClockMHz returns, so the cached figure equals a fresh read.
    EXPECT_EQ(CpuFeatures::clockMHz, CpuFeatures::readClockMHz());
}

} // namespace
