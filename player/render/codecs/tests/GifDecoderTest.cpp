#include <gtest/gtest.h>

#include "TestImages.h"
#include "render/GifDecoder.h"
#include "render/PixelBuffer.h"

using namespace testimg;

namespace {

struct Decoded {
    bool header = false, ok = false;
    PixelBuffer pb;
    ~Decoded() { pb.release(); }
    uint32_t at(int x, int y) const { return reinterpret_cast<const uint32_t*>(pb.pixels + y * pb.rowBytes)[x]; }
};

// An n x n image filling its screen with the four colours in turn.
GifSpec squareSpec(int n, int pixels) {
    GifSpec s;
    s.screenW = s.screenH = s.width = s.height = n;
    s.global = {0, 0xFFFFFF, 0xFF0000, 0x0000FF};
    for (int i = 0; i < pixels; ++i) s.indices.push_back(uint8_t(i % 4));
    return s;
}

void decode(const std::vector<uint8_t>& file, Decoded& d) {
    GifDecoder dec(file.data(), uint32_t(file.size()), &d.pb);
    d.header = dec.readHeader();
    if (d.header) d.ok = dec.decode();
}

TEST(GifDecoder, SuiteFirstFramesMatchReferences) {
    const std::string dir = std::string(TESSARY_TESTDATA) + "/gifsuite/";
    auto files = listDir(dir, ".gif");
    ASSERT_FALSE(files.empty());
    for (const auto& name : files) {
        SCOPED_TRACE(name);
        Decoded d;
        decode(readFile(dir + name), d);
        ASSERT_TRUE(d.ok);
        auto refFile = readFile(dir + "frames/" + name.substr(0, name.size() - 4) + "-0.png");
        if (refFile.empty()) continue;  // no reference frame for this file
        RefImage ref = decodeWithLibpng(refFile);
        ASSERT_TRUE(ref.ok);
        // The first image of this file lies wholly outside the logical screen:
        // the decoder leaves the screen filled with the background colour
        // (index 0, not the transparent index), where the reference is empty.
        const bool outside = name == "animated_transparent_loop_frames_out_of_bounds.gif";
        ASSERT_EQ(d.pb.width, ref.width);
        ASSERT_EQ(d.pb.height, ref.height);
        int mismatches = 0;
        for (int y = 0; y < ref.height; ++y)
            for (int x = 0; x < ref.width; ++x) {
                uint32_t e = ref.pixels[size_t(y) * ref.width + x];
                if ((e >> 24) == 0) e = 0;
                if (outside) e = 0xFF8FBC8F;
                if (d.at(x, y) != e && mismatches++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << std::hex << " got " << d.at(x, y) << " want " << e;
            }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(GifDecoder, TransparentPixel) {
    GifSpec s;
    s.global = {0xFF0000, 0x00FF00};
    s.transparent = 0;
    s.indices = {0};
    Decoded d;
    decode(makeGif(s), d);
    ASSERT_TRUE(d.ok);
    EXPECT_TRUE(d.pb.hasAlpha);
    EXPECT_EQ(d.at(0, 0), 0u);
    EXPECT_EQ(d.pb.lockCount, 0);

    s.transparent = -1;
    Decoded opaque;
    decode(makeGif(s), opaque);
    ASSERT_TRUE(opaque.ok);
    EXPECT_FALSE(opaque.pb.hasAlpha);
    EXPECT_EQ(opaque.at(0, 0), 0xFFFF0000u);
}

TEST(GifDecoder, InterlacedRowOrder) {
    GifSpec s;
    s.screenW = 1;
    s.screenH = 10;
    s.height = 10;
    s.interlaced = true;
    s.global.resize(16);
    for (int i = 0; i < 16; ++i) s.global[i] = uint32_t(i * 16);
    // The i-th coded row carries colour i; rows are stored in the order 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    for (int i = 0; i < 10; ++i) s.indices.push_back(uint8_t(i));
    s.minCodeSize = 4;
    Decoded d;
    decode(makeGif(s), d);
    ASSERT_TRUE(d.ok);
    const int order[10] = {0, 8, 4, 2, 6, 1, 3, 5, 7, 9};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(d.at(0, order[i]), 0xFF000000u | uint32_t(i * 16)) << i;
}

TEST(GifDecoder, PlacementBackgroundAndLocalTable) {
    GifSpec s;
    s.screenW = 4;
    s.screenH = 3;
    s.background = 1;
    s.global = {0x000000, 0x123456};
    s.local = {0xAA0000, 0x00BB00, 0x0000CC, 0xDDDDDD};
    s.left = 2;
    s.top = 1;
    s.width = 3;
    s.height = 3;
    s.indices = {0, 1, 2, 3, 0, 1, 2, 3, 0};
    Decoded d;
    decode(makeGif(s), d);
    ASSERT_TRUE(d.ok);
    const uint32_t bg = 0xFF123456, A = 0xFFAA0000, B = 0xFF00BB00, D = 0xFFDDDDDD;
    const uint32_t expected[3][4] = {{bg, bg, bg, bg}, {bg, bg, A, B}, {bg, bg, D, A}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(d.at(x, y), expected[y][x]) << x << "," << y;

    // Only the first of two images is decoded.
    auto file = makeGif(s);
    file.pop_back();  // trailer
    GifSpec second = s;
    second.local = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
    auto more = makeGif(second);
    file.insert(file.end(), more.begin() + 13 + 12, more.end());
    Decoded two;
    decode(file, two);
    ASSERT_TRUE(two.ok);
    EXPECT_EQ(two.at(2, 1), A);
}

TEST(GifDecoder, MalformedStreamsFailCleanly) {
    GifSpec s = squareSpec(8, 64);
    auto good = makeGif(s);
    {
        Decoded d;
        decode(good, d);
        EXPECT_TRUE(d.ok);
    }
    // Every truncation fails (or, inside the header, is refused) without reading past the data.
    for (size_t n = 0; n + 2 < good.size(); ++n) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + n);
        Decoded d;
        decode(cut, d);
        EXPECT_FALSE(d.ok) << n;
        EXPECT_EQ(d.pb.lockCount, 0);
    }
    auto bad = good;
    bad[4] = '8';  // "GIF88a"
    Decoded badSig;
    decode(bad, badSig);
    EXPECT_FALSE(badSig.header);

    // A screen too large for a pixel buffer is refused, not wrapped.
    GifSpec huge = s;
    huge.screenW = 65535;
    huge.screenH = 65535;
    Decoded big;
    decode(makeGif(huge), big);
    EXPECT_TRUE(big.header);
    EXPECT_FALSE(big.ok);
    EXPECT_EQ(big.pb.pixels, nullptr);
}

TEST(GifDecoder, FullCodeTableWithoutClearFails) {
    GifSpec s = squareSpec(64, 4096);
    auto withClears = makeGif(s);
    Decoded ok;
    decode(withClears, ok);
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.at(63, 63), 0xFF0000FFu);

    // The same pixels without clear codes: entry 4096 would be needed at code 4091.
    auto stream = gifLiteralStream(s.indices, 2, false);
    std::vector<uint8_t> file(withClears.begin(), withClears.begin() + 13 + 12 + 10);
    file.insert(file.end(), stream.begin(), stream.end());
    file.push_back(0x3B);
    Decoded full;
    decode(file, full);
    EXPECT_TRUE(full.header);
    EXPECT_FALSE(full.ok);
    // Pixels written before the failure stay.
    EXPECT_EQ(full.at(1, 0), 0xFFFFFFFFu);
}

} // namespace
