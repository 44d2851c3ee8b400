/*
 * Checks the PNG decoder against libpng, over the test suite and over files built by hand.
 * PngBuilder writes the signature and chunks with correct CRCs, and data() compresses already
 * filtered rows into one IDAT, so each test controls the header fields and pixel bytes exactly.
 * libpng yields straight colours with no gamma applied. expectedPixel and gammaTable turn them
 * into the decoder's form, gamma first and then premultiplied. decode calls readHeader before
 * decode and runs decode only if the header was accepted. The failure cases check for refusal, for
 * no pixels, and for a zero lock count.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>

#include "TestImages.h"
#include "render/PixelBuffer.h"
#include "render/PngDecoder.h"

using namespace testimg;

namespace {

struct Decoded {
    bool header = false, ok = false;
    PixelBuffer pb;
    ~Decoded() { pb.release(); }
    uint32_t at(int x, int y) const { return reinterpret_cast<const uint32_t*>(pb.pixels + y * pb.rowBytes)[x]; }
};

void decode(const std::vector<uint8_t>& file, Decoded& d) {
    PngDecoder dec(file.data(), uint32_t(file.size()), &d.pb);
    d.header = dec.readHeader();
    if (d.header) d.ok = dec.decode();
}

// The decoder's output for a straight colour: gamma (when the file has it),
// then premultiplied as channel * alpha / 256.
uint32_t expectedPixel(uint32_t c, const uint8_t* gamma) {
    uint32_t a = c >> 24, r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    // Any fully transparent colour becomes the all-zero word. Otherwise, for example, 0x80FF0000
    // gives 255 * 128 >> 8 = 127, so 0x807F0000.
    if (a == 0) return 0;
    if (gamma) r = gamma[r], g = gamma[g], b = gamma[b];
    if (a < 255) r = r * a >> 8, g = g * a >> 8, b = b * a >> 8;
    return a << 24 | r << 16 | g << 8 | b;
}

void gammaTable(uint32_t gAMA, uint8_t* table) {
    // With gAMA 45455 the exponent is just under 1, so i maps to about i * 255 / 256, truncated:
    // 255 gives 254.
    double exponent = 1.0 / ((gAMA / 100000.0) * 2.2);
    for (int i = 0; i < 256; ++i) table[i] = uint8_t(int(std::pow(i / 256.0, exponent) * 255.0));
}

TEST(PngDecoder, SuiteMatchesLibpng) {
    const std::string dir = std::string(TESSARY_TESTDATA) + "/pngsuite/";
    auto files = listDir(dir, ".png");
    ASSERT_GT(files.size(), 150u);
    for (const auto& name : files) {
        SCOPED_TRACE(name);
        auto file = readFile(dir + name);
        Decoded d;
        decode(file, d);
        // Files whose names start with 'x' are treated as corrupt: they must either fail or
        // produce no pixels.
        if (name[0] == 'x') {
            EXPECT_FALSE(d.ok && d.pb.pixels) << "corrupt file accepted";
            continue;
        }
        ASSERT_TRUE(d.ok);
        ASSERT_NE(d.pb.pixels, nullptr);
        RefImage ref = decodeWithLibpng(file);
        ASSERT_TRUE(ref.ok);
        ASSERT_EQ(d.pb.width, ref.width);
        ASSERT_EQ(d.pb.height, ref.height);
        uint8_t gamma[256];
        // gamma stays uninitialised without a gAMA chunk, and it is passed on only when ref.gamma
        // is nonzero.
        if (ref.gamma) gammaTable(ref.gamma, gamma);
        int mismatches = 0;
        for (int y = 0; y < ref.height; ++y)
            for (int x = 0; x < ref.width; ++x) {
                uint32_t e = expectedPixel(ref.pixels[size_t(y) * ref.width + x], ref.gamma ? gamma : nullptr);
                if (d.at(x, y) != e && mismatches++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << std::hex << " got " << d.at(x, y) << " want " << e;
            }
        EXPECT_EQ(mismatches, 0);
    }
}

// A PNG built in memory: header, optional extra chunks before the data, one
// IDAT with the given filtered rows.
struct PngBuilder {
    std::vector<uint8_t> out;

    PngBuilder() {
        static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        out.assign(kSignature, kSignature + 8);
    }

    void chunk(const char* type, const std::vector<uint8_t>& data) {
        uint32_t n = uint32_t(data.size());
        for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(n >> s));
        // The length is written big-endian first, and the CRC covers only the type and the data
        // that follow it.
        size_t start = out.size();
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), data.begin(), data.end());
        uint32_t crc = uint32_t(crc32(0, out.data() + start, uInt(n + 4)));
        for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(crc >> s));
    }
    void header(uint32_t w, uint32_t h, int depth, int type, int interlace = 0) {
        std::vector<uint8_t> d;
        for (uint32_t v : {w, h})
            for (int s = 24; s >= 0; s -= 8) d.push_back(uint8_t(v >> s));
        // Compression method and filter method 0, then the interlace flag.
        d.insert(d.end(), {uint8_t(depth), uint8_t(type), 0, 0, uint8_t(interlace)});
        chunk("IHDR", d);
    }
    void data(const std::vector<uint8_t>& raw) {
        // compressBound sizes the buffer for the worst case, and compress shrinks n to the bytes
        // actually written.
        uLongf n = compressBound(uLong(raw.size()));
        std::vector<uint8_t> z(n);
        compress(z.data(), &n, raw.data(), uLong(raw.size()));
        z.resize(n);
        chunk("IDAT", z);
    }
    std::vector<uint8_t> finish() {
        chunk("IEND", {});
        return out;
    }
};

TEST(PngDecoder, HeaderLimits) {
    // Widths up to 2879 are accepted. 2880 in either dimension is refused, and so is zero. Depth
    // and type pairs that PNG does not allow are refused: 16-bit palette, 4-bit RGB, type 5 and
    // 1-bit RGBA.
    struct Case { uint32_t w, h; int depth, type; bool ok; } cases[] = {
        {2879, 1, 8, 0, true}, {2880, 1, 8, 0, false}, {1, 2880, 8, 0, false}, {0, 1, 8, 0, false},
        {1, 1, 16, 3, false},  {1, 1, 4, 2, false},    {1, 1, 8, 5, false},    {1, 1, 1, 6, false},
        {1, 1, 2, 0, true},    {1, 1, 16, 6, true},
    };
    for (const auto& c : cases) {
        PngBuilder b;
        b.header(c.w, c.h, c.depth, c.type);
        auto f = b.finish();
        PixelBuffer pb;
        PngDecoder dec(f.data(), uint32_t(f.size()), &pb);
        EXPECT_EQ(dec.readHeader(), c.ok) << c.w << "x" << c.h << " depth " << c.depth << " type " << c.type;
    }
    PngBuilder wide;
    wide.header(2879, 1, 8, 0);
    // 2880 bytes are the filter byte 0 followed by 2879 grey samples.
    wide.data(std::vector<uint8_t>(2880, 0x40));
    Decoded d;
    decode(wide.finish(), d);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.at(2878, 0), 0xFF404040u);
}

TEST(PngDecoder, SampleConversions) {
    {
        PngBuilder b;  // grey depth 2, samples 2, 1, 3
        b.header(3, 1, 2, 0);
        // Filter byte 0, then bit pairs 10 01 11 00, read most significant first. The last pair is
        // padding. Depth 2 scales by 0x55, so 2 gives 0xAA, 1 gives 0x55 and 3 gives 0xFF.
        b.data({0, 0b10011100});
        Decoded d;
        decode(b.finish(), d);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.at(0, 0), 0xFFAAAAAAu);
        EXPECT_EQ(d.at(1, 0), 0xFF555555u);
        EXPECT_EQ(d.at(2, 0), 0xFFFFFFFFu);
    }
    {
        PngBuilder b;  // palette with a 1-byte tRNS of 0x80
        b.header(2, 1, 8, 3);
        b.chunk("PLTE", {255, 0, 0, 0, 0, 255});
        // tRNS is shorter than the palette: entry 0 gets alpha 0x80 and entry 1 stays opaque. Red
        // premultiplies to 255 * 128 >> 8 = 127.
        b.chunk("tRNS", {0x80});
        b.data({0, 0, 1});
        Decoded d;
        decode(b.finish(), d);
        ASSERT_TRUE(d.ok);
        EXPECT_TRUE(d.pb.hasAlpha);
        EXPECT_EQ(d.at(0, 0), 0x807F0000u);
        EXPECT_EQ(d.at(1, 0), 0xFF0000FFu);
    }
    {
        PngBuilder b;  // RGB key matching one pixel, with gamma that would change it
        b.header(2, 1, 8, 2);
        b.chunk("gAMA", {0, 0, 0xB1, 0x8F});  // 45455: 255 maps to 254
        // The 16-bit key (10, 20, 30) matches pixel 0 before gamma is applied, so that pixel
        // becomes zero. Pixel 1 goes through the table.
        b.chunk("tRNS", {0, 10, 0, 20, 0, 30});
        b.data({0, 10, 20, 30, 255, 255, 255});
        Decoded d;
        decode(b.finish(), d);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.at(0, 0), 0u);
        EXPECT_EQ(d.at(1, 0), 0xFFFEFEFEu);
    }
    {
        PngBuilder b;  // palette image without PLTE
        b.header(1, 1, 8, 3);
        b.data({0, 0});
        Decoded d;
        decode(b.finish(), d);
        EXPECT_FALSE(d.ok);
    }
    {
        PngBuilder b;  // no image data: success without pixels
        b.header(1, 1, 8, 0);
        Decoded d;
        decode(b.finish(), d);
        EXPECT_TRUE(d.ok);
        EXPECT_EQ(d.pb.pixels, nullptr);
    }
}

TEST(PngDecoder, InterlacedThreeByThree) {
    // Passes of a 3x3 image: 1 (0,0), 4 (2,0), 5 (0,2),(2,2), 6 (1,0),(1,2), 7 row 1.
    PngBuilder b;
    b.header(3, 3, 8, 0, 1);
    // Each pass row starts with filter byte 0: pass 1 [10], pass 4 [20], pass 5 [30, 40], pass 6
    // two one-pixel rows [50] and [60], pass 7 [70, 80, 90].
    b.data({0, 10, 0, 20, 0, 30, 40, 0, 50, 0, 60, 0, 70, 80, 90});
    Decoded d;
    decode(b.finish(), d);
    ASSERT_TRUE(d.ok);
    const uint8_t expected[3][3] = {{10, 50, 20}, {70, 80, 90}, {30, 60, 40}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(d.at(x, y), 0xFF000000u | expected[y][x] * 0x010101u) << x << "," << y;
}

TEST(PngDecoder, DamagedFilesFailCleanly) {
    PngBuilder b;
    b.header(16, 16, 8, 6);
    std::vector<uint8_t> raw;
    for (int y = 0; y < 16; ++y) {
        // Filter types y % 5 cycle through all five filters. Each row then carries 64 bytes, 16
        // RGBA pixels.
        raw.push_back(uint8_t(y % 5));
        for (int x = 0; x < 64; ++x) raw.push_back(uint8_t(x * 3 + y * 7));
    }
    b.data(raw);
    auto good = b.finish();
    // Truncations anywhere: refused, or decoded partly with the rest zero; never a read past the data.
    for (size_t n = 0; n < good.size(); n += 3) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + n);
        Decoded d;
        decode(cut, d);
        EXPECT_EQ(d.pb.lockCount, 0);
    }
    // A bad CRC on the only IDAT ends the chunk walk: no pixels.
    auto bad = good;
    // The last 12 bytes are the data-less IEND chunk, so the byte before them is the final CRC
    // byte of the IDAT.
    bad[bad.size() - 12 - 1] ^= 1;
    Decoded d;
    decode(bad, d);
    EXPECT_EQ(d.pb.pixels, nullptr);
    // Image data that is not a zlib stream fails.
    PngBuilder nz;
    nz.header(1, 1, 8, 0);
    nz.chunk("IDAT", {1, 2, 3, 4});
    Decoded z;
    decode(nz.finish(), z);
    EXPECT_FALSE(z.ok);
}

} // namespace
