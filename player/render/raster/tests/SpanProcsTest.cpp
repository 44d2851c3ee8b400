// Span procedures, blend modes and colour transforms on plain pixel rows.
#include <gtest/gtest.h>

#include "SceneImage.h"
#include "raster/ColorXform.h"
#include "raster/SpanProcs.h"

namespace {

// A rasteriser bound to a one-row surface so that procedures can run on it.
struct Row {
    FakeHost host;
    Surface surface;
    Rasterizer r{&host};
    Row(int format, int width = 8) : surface(width, 1, format) {
        r.bind(surface.target(), nullptr, 1);
        r.setRow(0);
    }
};

WorkPixel px(int b, int g, int r, int a) { return WorkPixel{uint16_t(b), uint16_t(g), uint16_t(r), uint16_t(a)}; }

TEST(SpanProcs, StoresSaturateTheDitherAndKeepFullWhite) {
    WorkPixel white[4] = {px(255, 255, 255, 255), px(255, 255, 255, 255), px(255, 255, 255, 255),
                          px(255, 255, 255, 255)};
    for (int format : {4, 5, 7, 8}) {
        Row row(format, 4);
        for (int y = 0; y < 4; ++y) {
            row.r.rowY = y;
            row.r.storeProc(row.r, 0, 4, white);
            for (int x = 0; x < 4; ++x) {
                uint32_t want = format == 4 ? 0x7FFF : format == 5 ? 0xFFFF : 0xFFFFFFFF;
                EXPECT_EQ(row.surface.raw(x, 0), want) << "format " << format << " x " << x << " y " << y;
            }
        }
    }
}

TEST(SpanProcs, LoadsExpandSixteenBitFields) {
    struct Case {
        int format;
        uint16_t word;
        WorkPixel want;
    } cases[] = {
        {5, 0x0000, px(0, 0, 0, 255)},          // 5-6-5 green 0 loads as 0
        {5, 0x0020, px(0, 7, 0, 255)},          // 5-6-5 green 1 loads as 7
        {4, 0x7C00, px(0, 0, 255, 255)},        // 5-5-5 red 31 loads as 255
        {4, 0x0001, px(15, 0, 0, 255)},         // blue 1 through the 5-to-8 table
        {5, 0xF800 | 0x07E0 | 0x1F, px(255, 255, 255, 255)},
    };
    for (const Case& c : cases) {
        Row row(c.format, 1);
        row.surface.fill(c.word);
        WorkPixel got;
        row.r.tables->load[c.format](row.r, 0, 1, &got);
        EXPECT_EQ(got.b, c.want.b) << std::hex << c.word;
        EXPECT_EQ(got.g, c.want.g) << std::hex << c.word;
        EXPECT_EQ(got.r, c.want.r) << std::hex << c.word;
        EXPECT_EQ(got.a, c.want.a) << std::hex << c.word;
    }
}

TEST(SpanProcs, SixteenBitStoresDitherWithTheFourByFourTable) {
    // Channel value 4: with dither t the 5-bit field is (4 + t) >> 3, so it
    // becomes 1 exactly where t >= 4.
    Row row(4, 4);
    WorkPixel grey[4] = {px(4, 4, 4, 255), px(4, 4, 4, 255), px(4, 4, 4, 255), px(4, 4, 4, 255)};
    for (int y = 0; y < 4; ++y) {
        row.r.rowY = y;
        row.r.storeProc(row.r, 0, 4, grey);
        for (int x = 0; x < 4; ++x) {
            uint32_t f = kOrdered4x4[y][x] >= 4 ? 1 : 0;
            EXPECT_EQ(row.surface.raw(x, 0), f << 10 | f << 5 | f) << x << "," << y;
        }
    }
    // 5-6-5 green gets half the dither: 4 + (t >> 1) >= 8 never happens for
    // t <= 7, so green stays 1 (4 >> 2) while red and blue follow the table.
    Row row565(5, 4);
    for (int y = 0; y < 4; ++y) {
        row565.r.rowY = y;
        row565.r.storeProc(row565.r, 0, 4, grey);
        for (int x = 0; x < 4; ++x) {
            uint32_t f = kOrdered4x4[y][x] >= 4 ? 1 : 0;
            EXPECT_EQ(row565.surface.raw(x, 0), f << 11 | 1u << 5 | f) << x << "," << y;
        }
    }
}

TEST(SpanProcs, PaletteStoresUseTheOrderedDither) {
    // 8-bit palette of the 216-colour cube; value 40 lies between levels 0
    // and 51, so the dither decides per pixel: cell (40 + t) >> 4 is 2 or 2
    // for t < 8 and 3 for t >= 8; cells 2 and 3 are nearest to 51 (level 32
    // and 48), cells 0-1 nearest to 0.
    Row row(3, 8);
    WorkPixel in[8];
    for (auto& p : in) p = px(40, 40, 40, 255);
    for (int y = 0; y < 8; ++y) {
        row.r.rowY = y;
        row.r.storeProc(row.r, 0, 8, in);
        for (int x = 0; x < 8; ++x) {
            int cell = std::min(15, (40 + kOrdered8x8[y][x]) >> 4);
            int lvl = cell * 16;
            int nearest = lvl - 0 < 51 - lvl ? 0 : 1;  // level index of the cube
            uint32_t want = uint32_t(nearest * 36 + nearest * 6 + nearest);
            EXPECT_EQ(row.surface.raw(x, 0), want) << x << "," << y;
        }
    }
}

TEST(SpanProcs, ErrorDiffusionLeavesExactPaletteColoursFlat) {
    for (int value : {0, 51, 204, 255}) {
        Surface s(16, 4, 3);
        FakeHost host;
        Rasterizer r(&host);
        r.ditherMode = 2;
        r.bind(s.target(), nullptr, 1);
        WorkPixel in[16];
        for (auto& p : in) p = px(value, value, value, 255);
        for (int y = 0; y < 4; ++y) {
            r.setRow(y);
            r.storeProc(r, 0, 16, in);
        }
        int level = value / 51;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 16; ++x) EXPECT_EQ(s.raw(x, y), uint32_t(level * 43)) << value << " " << x << "," << y;
    }
}

TEST(ColorOps, OverAndBlendModes) {
    const WorkPixel s = px(40, 80, 200, 200);
    const WorkPixel d = px(100, 150, 50, 255);
    auto div255 = [](int x) { return (x + (x >> 8) + 1) >> 8; };
    struct Case {
        int mode;
        int expectR;  // red lane from the formula (s.r = 200, d.r = 50)
        int expectA;
    } cases[] = {
        {3, div255(50 * 55 + 200 * (50 + 0)), 255},
        {4, 200 + 50 - div255(200 * 50), 255},
        {5, std::max(200 + div255(50 * 55), 50 + div255(200 * 0)), 255},
        {6, std::min(200 + div255(50 * 55), 50 + div255(200 * 0)), 255},
        {7, 200 + 50 - 2 * div255(std::min(50 * 200, 200 * 255)), 255},
        {8, 250, 255},
        {9, 0, 255},
        {10, 200 + 50 - 2 * div255(50 * 200), 255},
        {11, div255(50 * 200), div255(255 * 200)},
        {12, div255(50 * 55), div255(255 * 55)},
        {13, 0, 255},  // d.r = 50 is not above da / 2: second formula below
        {14, 0, 255},  // s.r = 200 is above sa / 2: first formula below
    };
    cases[10].expectR = div255(200 * (2 * 50 - 255 + 255) + 50 * (255 - 200));
    cases[11].expectR = 200 + 50 + div255(50 * (200 - 400) + (200 - 200) * 255);
    for (const Case& c : cases) {
        WorkPixel out = d;
        ColorOps::blendModePixel(s, out, c.mode);
        EXPECT_EQ(out.r, std::clamp(c.expectR, 0, 255)) << "mode " << c.mode;
        EXPECT_EQ(out.a, c.expectA) << "mode " << c.mode;
    }
    // Normal and layer are "over": s + ((d * (256 - sa)) >> 8) per lane.
    for (int mode : {1, 2, 0, 99}) {
        WorkPixel out = d;
        ColorOps::blendModePixel(s, out, mode);
        EXPECT_EQ(out.r, (200 + ((50 * 56) >> 8)) & 0xFF);
        EXPECT_EQ(out.b, (40 + ((100 * 56) >> 8)) & 0xFF);
        EXPECT_EQ(out.a, (200 + ((255 * 56) >> 8)) & 0xFF);
    }
}

TEST(ColorOps, AddSaturatesSubtractFloorsEraseAndAlpha) {
    WorkPixel d = px(200, 10, 255, 255);
    WorkPixel s = px(100, 20, 255, 255);
    WorkPixel add = d, sub = d, erase = d, alpha = d;
    ColorOps::blendModePixel(s, add, 8);
    ColorOps::blendModePixel(s, sub, 9);
    ColorOps::blendModePixel(s, erase, 12);
    ColorOps::blendModePixel(s, alpha, 11);
    EXPECT_EQ(add.b, 255);
    EXPECT_EQ(add.g, 30);
    EXPECT_EQ(sub.b, 100);
    EXPECT_EQ(sub.g, 0);
    // Erase with an opaque source clears to transparent black.
    EXPECT_EQ(erase.b | erase.g | erase.r | erase.a, 0);
    // Alpha keeps the destination where the source is opaque.
    EXPECT_EQ(alpha.b, 200);
    EXPECT_EQ(alpha.a, 255);
    WorkPixel clear = px(0, 0, 0, 0), kept = d;
    ColorOps::blendModePixel(clear, kept, 11);
    EXPECT_EQ(kept.a, 0);
}

TEST(ColorXformTest, ConcatIdentityAndChannels) {
    ColorXform x;
    x.ra = 128;
    x.gb = -20;
    x.updateFlags();
    EXPECT_EQ(x.flags, 3u);
    ColorXform id;
    ColorXform a = x;
    a.concat(id);
    EXPECT_TRUE(a.equals(x));
    ColorXform b = id;
    b.concat(x);
    EXPECT_TRUE(b.equals(x));
    EXPECT_EQ(b.flags, x.flags);
    // this after other: offsets scale by this multiplier.
    ColorXform outer;
    outer.ra = 128;
    outer.rb = 10;
    outer.updateFlags();
    ColorXform inner;
    inner.rb = 100;
    inner.updateFlags();
    outer.concat(inner);
    EXPECT_EQ(outer.rb, 10 + (128 * 100 >> 8));
    EXPECT_EQ(outer.ra, 128);
    // apply: red in bits 0-7, clamped.
    ColorXform y;
    y.ra = 512;
    y.bb = -300;
    y.updateFlags();
    EXPECT_EQ(y.apply(0xFF801060u), 0xFF0010C0u);
}

TEST(ColorXformTest, ChannelTablesAndLookups) {
    uint8_t t[256];
    ColorXform::buildChannelTable(128, 10, t);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(t[i], std::clamp(((10 << 8) + i * 128) >> 8, 0, 255));
    ColorXform::buildChannelTable(256, -300, t);
    EXPECT_EQ(t[255], 0);
    // Alpha-only 0.5 halves all four premultiplied lanes.
    ColorLookup l;
    ColorXform half;
    half.aa = 128;
    half.updateFlags();
    EXPECT_TRUE(half.isAlphaOnly());
    l.values = half;
    l.mode = 3;
    WorkPixel p[1] = {px(100, 50, 200, 255)};
    ColorLookup::apply(l, p, 1);
    EXPECT_EQ(p[0].b, 50);
    EXPECT_EQ(p[0].g, 25);
    EXPECT_EQ(p[0].r, 100);
    EXPECT_EQ(p[0].a, 127);
    // General mode unpremultiplies, maps and premultiplies again.
    ColorXform red;
    red.ra = 0;
    red.rb = 255;
    red.updateFlags();
    ColorLookup g;
    g.buildTables(red);
    g.mode = 1;
    WorkPixel q[2] = {px(64, 64, 0, 128), px(10, 10, 10, 0)};
    ColorLookup::apply(g, q, 2);
    EXPECT_EQ(q[0].r, (255 * 129) >> 8);
    EXPECT_EQ(q[0].b, ((((64 * (65280 / 128)) >> 8) & 0xFF) * 129) >> 8);
    EXPECT_EQ(q[0].a, 128);
    EXPECT_EQ(q[1].b | q[1].g | q[1].r | q[1].a, 0);
}

TEST(RasterTablesTest, LookupTables) {
    const RasterTables& t = RasterTables::get();
    for (int i = 0; i < 64; ++i) {
        uint32_t sum = 0;
        for (int k = 0; k < 4; ++k) sum += t.bilinearWeights[i][k];
        EXPECT_EQ(sum, 8u) << i;
    }
    EXPECT_EQ(t.bilinearWeights[0][0], 8u);
    EXPECT_EQ(t.bilinearWeights[4 * 8 + 4][0], 2u);
    EXPECT_EQ(t.squares[257], 0xFFFF);
    EXPECT_EQ(t.squares[255], 65025);
    EXPECT_EQ(t.unpremultiply[2], 32640u);
    EXPECT_EQ(t.reciprocal24[512], 32768u);
}

} // namespace
