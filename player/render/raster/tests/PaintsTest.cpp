// Paint kinds on real scenes: solid colours on every surface format with
// their patterns and dithering, gradients with each spread, bitmaps with
// nearest and smoothed sampling, clamp and repeat, and colour transforms.
#include <gtest/gtest.h>

#include <cmath>

#include "SceneImage.h"

namespace {

struct Scene {
    FakeHost host;
    Surface surface;
    Rasterizer r{&host};
    PathBuilder pb;
    Scene(int w, int h, int format = 8, int scale = 1, int version = 10) : surface(w, h, format), pb(version) {
        host.version = version;
        r.bind(surface.target(), nullptr, scale);
        r.prepare();
        r.hasBackground = 1;
    }
    void fillRect(RasterPaint& p, int x0, int y0, int x1, int y1) {
        RasterPaint::buildProcs(p);
        pb.begin(&p, nullptr, 2);
        pb.rect(x0 * r.scale, y0 * r.scale, x1 * r.scale, y1 * r.scale);
        RasterEdge* e = pb.take();
        pb.edges = nullptr;
        r.addShape(e, &p, nullptr, nullptr);
        kept.push_back(e);
    }
    ~Scene() {
        for (RasterEdge* e : kept) pb.pool.releaseList(e);
    }
    std::vector<RasterEdge*> kept;
};

uint32_t lane(uint32_t c, int i) { return (c >> (8 * i)) & 0xFF; }

TEST(SolidPaints, PatternsAndValuesOnEveryFormat) {
    struct Case {
        int format;
        uint32_t colour;
        std::function<uint32_t(int, int)> want;  // raw stored value at (x, y)
    };
    auto pattern = [](uint16_t pat, uint32_t first, uint32_t second) {
        return [=](int x, int y) {
            unsigned nibble = (pat >> (12 - 4 * (y & 3))) & 0xF;
            return (nibble >> (3 - (x & 3))) & 1 ? first : second;
        };
    };
    std::vector<Case> cases = {
        // Mid-grey on 1 bit: the 50 % pattern 0x5A5A between black and white.
        {0, 0xFF808080, pattern(0x5A5A, 0, 1)},
        // Light grey on 1 bit: (600 + 3) / 48 = 12 -> 0x0A0A.
        {0, 0xFFC8C8C8, pattern(0x0A0A, 0, 1)},
        // 104 grey on 16 greys: nearest 96 (entry 6), mirrored 112 (entry 7),
        // distances 24 and 24 -> pattern 8.
        {2, 0xFF686868, pattern(0x5A5A, 6, 7)},
        // Within 7 of a palette colour: undithered.
        {2, 0xFF626262, [](int, int) { return 6u; }},
        // An exact colour of the 216-colour cube: index 36 * 2 + 6 * 1 + 0.
        {3, 0xFF003366, [](int, int) { return 78u; }},
        {4, 0xFFC86432, [](int, int) { return uint32_t(25 << 10 | 12 << 5 | 6); }},
        {5, 0xFFC86432, [](int, int) { return uint32_t(25 << 11 | 25 << 5 | 6); }},
        {6, 0xFFC86432, [](int, int) { return 0xC86432u; }},
        {7, 0xFFC86432, [](int, int) { return 0xFFC86432u; }},
        {8, 0xFFC86432, [](int, int) { return 0xFFC86432u; }},
    };
    for (const Case& c : cases) {
        Scene sc(13, 9, c.format);
        RasterPaint p(&sc.r);
        p.setColour(c.colour);
        sc.fillRect(p, 1, 1, 12, 8);
        sc.r.paint();
        std::vector<uint32_t> want;
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 13; ++x)
                want.push_back(x >= 1 && x < 12 && y >= 1 && y < 8 ? c.want(x, y) : 0);
        std::string name = "solid-format" + std::to_string(c.format) + "-" + std::to_string(c.colour & 0xFF);
        EXPECT_EQ(compareScene(name, sc.surface, want, true), "") << name;
    }
}

// The destination of every format read back as working lanes, composited
// and stored by the rules of the format (loads, "over", stores and dithers).
uint32_t expectedComposite(Surface& s, int x, int y, uint32_t bgRaw, unsigned sb, unsigned sg, unsigned sr,
                           unsigned sa) {
    unsigned d[4];
    auto e5 = [](unsigned f) { return f ? f * 8 + 7 : 0; };
    switch (s.format) {
    case 4:
        d[0] = e5(bgRaw & 31), d[1] = e5((bgRaw >> 5) & 31), d[2] = e5((bgRaw >> 10) & 31), d[3] = 255;
        break;
    case 5: {
        unsigned g = (bgRaw >> 5) & 63;
        d[0] = e5(bgRaw & 31), d[1] = g ? (g << 2) | 3 : 0, d[2] = e5((bgRaw >> 11) & 31), d[3] = 255;
        break;
    }
    case 6:
        d[0] = bgRaw & 0xFF, d[1] = (bgRaw >> 8) & 0xFF, d[2] = (bgRaw >> 16) & 0xFF, d[3] = 255;
        break;
    case 7:
    case 8:
        for (int i = 0; i < 4; ++i) d[i] = lane(bgRaw, i);
        break;
    default: {
        uint32_t c = s.colours[bgRaw];
        for (int i = 0; i < 4; ++i) d[i] = lane(c, i);
    }
    }
    unsigned src[4] = {sb, sg, sr, sa};
    unsigned o[4];
    for (int i = 0; i < 4; ++i) o[i] = (src[i] + ((d[i] * (256 - sa)) >> 8)) & 0xFF;
    switch (s.format) {
    case 4: {
        unsigned t = kOrdered4x4[y & 3][x & 3];
        auto f = [&](unsigned v) { return std::min(255u, v + t) >> 3; };
        return f(o[2]) << 10 | f(o[1]) << 5 | f(o[0]);
    }
    case 5: {
        unsigned t = kOrdered4x4[y & 3][x & 3];
        return (std::min(255u, o[2] + t) >> 3) << 11 | (std::min(255u, o[1] + (t >> 1)) >> 2) << 5 |
               (std::min(255u, o[0] + t) >> 3);
    }
    case 6:
        return o[0] | o[1] << 8 | o[2] << 16;
    case 7:
    case 8:
        return o[0] | o[1] << 8 | o[2] << 16 | o[3] << 24;
    default: {
        unsigned t = kOrdered8x8[y & 7][x & 7];
        auto q = [&](unsigned v) { return std::min(15u, (v + t) >> 4); };
        unsigned cell = q(o[2]) << 8 | q(o[1]) << 4 | q(o[0]);
        uint32_t idx = s.inverse[cell];
        unsigned bits = s.format == 0 ? 1 : s.format == 1 ? 2 : s.format == 2 ? 4 : 8;
        return idx & ((1u << bits) - 1);
    }
    }
}

TEST(SolidPaints, TransparentCompositingOnEveryFormat) {
    const uint32_t backgrounds[9] = {1, 2, 9, 100, 0x5294, 0x8410, 0x6699CC, 0xFF6699CC, 0xC0503020};
    for (int format = 0; format <= 8; ++format) {
        Scene sc(16, 8, format);
        sc.surface.fill(backgrounds[format]);
        RasterPaint p(&sc.r);
        p.setColour(0x8040C080);  // premultiplied: lanes (128*129)>>8 etc.
        sc.fillRect(p, 2, 1, 14, 7);
        sc.r.paint();
        unsigned sa = 128, sr = (0x40 * 129) >> 8, sg = (0xC0 * 129) >> 8, sb = (0x80 * 129) >> 8;
        std::vector<uint32_t> want;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) {
                bool in = x >= 2 && x < 14 && y >= 1 && y < 7;
                want.push_back(in ? expectedComposite(sc.surface, x, y, backgrounds[format], sb, sg, sr, sa)
                                  : backgrounds[format]);
            }
        EXPECT_EQ(compareScene("composite-format" + std::to_string(format), sc.surface, want, true), "")
            << "format " << format;
    }
}

// ---- gradients -------------------------------------------------------------

// A gradient paint with stops at ratios 0 and 255 (colours with red in the low byte).
GradientRecord& twoStops(RasterPaint& p, int type, uint32_t c0, uint32_t c1) {
    p.setKind(kPaintGradient);
    GradientRecord& g = *p.gradient();
    g.type = type;
    g.stopCount = 2;
    g.ratios[0] = 0;
    g.ratios[1] = 255;
    g.colours[0] = c0;
    g.colours[1] = c1;
    return g;
}

TEST(GradientRampTest, InterpolationStopsAndLinearRgb) {
    uint8_t ramp[257 * 4];
    GradientRecord g;
    g.stopCount = 1;
    g.ratios[0] = 100;
    g.colours[0] = 0xFF3366CC;  // red 0xCC in the low byte
    GradientRamp::build(ramp, g, 0);
    for (int t = 0; t <= 256; ++t) {
        ASSERT_EQ(ramp[4 * t], 0x33);
        ASSERT_EQ(ramp[4 * t + 2], 0xCC);
    }
    g.stopCount = 2;
    g.ratios[0] = 0;
    g.ratios[1] = 255;
    g.colours[0] = 0xFF000000;
    g.colours[1] = 0xFF0000FF;  // red 255
    GradientRamp::build(ramp, g, 0);
    EXPECT_EQ(ramp[4 * 255 + 2], 255);
    EXPECT_EQ(ramp[4 * 256 + 2], 255);
    EXPECT_EQ(ramp[4 * 128 + 2], (0 * 127 + 255 * 128) / 255);
    EXPECT_EQ(ramp[4 * 0 + 2], 0);
    // Transparent stops are premultiplied by (alpha + 1) >> 8.
    g.colours[1] = 0x800000FF;
    GradientRamp::build(ramp, g, 0);
    EXPECT_EQ(ramp[4 * 256 + 3], 0x80);
    EXPECT_EQ(ramp[4 * 256 + 2], (255 * 129) >> 8);
    // Linear-RGB interpolation: black to white, the middle entry.
    g.colours[0] = 0xFF000000;
    g.colours[1] = 0xFFFFFFFF;
    GradientRamp::build(ramp, g, 1);
    float lin = float(255 * 128 / 255) / 255.0f;  // interpolated linear value 128 -> as v
    unsigned mid = (0 * 127 + 255 * 128) / 255;
    lin = float(mid) / 255.0f;
    float srgb = lin <= 0.003130805f ? lin * 12.92f : 1.055f * std::pow(lin, 1.0f / 2.4f) - 0.055f;
    EXPECT_EQ(ramp[4 * 128], unsigned(srgb * 255.0f));
    EXPECT_GT(ramp[4 * 128], 0x80);  // lighter than the plain sRGB midpoint
}

void linearGradientScene(uint8_t spreadFlags, const char* name) {
    Scene sc(96, 2, 8);
    RasterPaint p(&sc.r);
    GradientRecord& g = twoStops(p, 0x10, 0xFF0000FF, 0xFFFF0000);  // red to blue
    g.flags = spreadFlags;
    // t = 4x - 64 across the surface.
    g.matrix.a = 1 << 25;
    g.matrix.d = 1 << 16;
    g.matrix.tx = -192 << 15;
    sc.fillRect(p, 0, 0, 96, 2);
    sc.r.paint();
    uint8_t ramp[257 * 4];
    GradientRamp::build(ramp, g, g.flags);
    std::vector<uint32_t> want;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 96; ++x) {
            int t = 4 * x - 64;
            switch (spreadFlags & 0xC) {
            case 4:
                t = (t & 0x100) ? (~t) & 0xFF : t & 0xFF;
                break;
            case 8:
                t &= 0xFF;
                break;
            default:
                t = std::clamp(t, 0, 256);
            }
            const uint8_t* e = ramp + 4 * t;
            want.push_back(uint32_t(e[0]) | uint32_t(e[1]) << 8 | uint32_t(e[2]) << 16 | uint32_t(e[3]) << 24);
        }
    EXPECT_EQ(compareScene(name, sc.surface, want), "") << name;
    p.reset();
    EXPECT_EQ(sc.host.rampsHeld, 0);
}

TEST(GradientPaints, LinearWithEachSpread) {
    linearGradientScene(0, "linear-pad");
    linearGradientScene(4, "linear-reflect");
    linearGradientScene(8, "linear-repeat");
}

TEST(GradientPaints, RadialFollowsTheSquaresTable) {
    Scene sc(40, 40, 8);
    RasterPaint p(&sc.r);
    GradientRecord& g = twoStops(p, 0x12, 0xFFFFFFFF, 0xFF000000);
    // Gradient units: 2^14 per ramp step; radius 256 steps over 32 pixels.
    g.matrix.a = g.matrix.d = 1 << 25;
    g.matrix.tx = g.matrix.ty = -(20 << 17) * 256 / 256;
    sc.fillRect(p, 0, 0, 40, 40);
    sc.r.paint();
    uint8_t ramp[257 * 4];
    GradientRamp::build(ramp, g, 0);
    int bad = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            int64_t u = int64_t(x) * (1 << 17) + g.matrix.tx, v = int64_t(y) * (1 << 17) + g.matrix.ty;
            int64_t h = (u >> 14) * (u >> 14) + (v >> 14) * (v >> 14);
            int n = std::min<int64_t>(256, int64_t(std::floor(std::sqrt(double(h)))));
            uint32_t got = sc.surface.pixel(x, y);
            auto colourOf = [&](int k) {
                const uint8_t* e = ramp + 4 * k;
                return uint32_t(e[0]) | uint32_t(e[1]) << 8 | uint32_t(e[2]) << 16 | uint32_t(e[3]) << 24;
            };
            // An exact square may resolve to either neighbour.
            bool exact = int64_t(n) * n == h && n > 0;
            if (got != colourOf(n) && !(exact && got == colourOf(n - 1))) ++bad;
        }
    EXPECT_EQ(bad, 0);
}

TEST(GradientPaints, FocalRadialParameter) {
    Scene sc(40, 40, 8);
    RasterPaint p(&sc.r);
    GradientRecord& g = twoStops(p, 0x13, 0xFFFFFFFF, 0xFF0000FF);
    g.focalRatio = 128;
    g.flags = 4;  // reflect
    g.matrix.a = g.matrix.d = 1 << 25;
    // The focal point lies between pixel samples: at a sample the two Newton
    // steps from the previous root would still be far from a zero root.
    g.matrix.tx = -(20 << 17) - (1 << 16);
    g.matrix.ty = -(20 << 17) - (1 << 16);
    sc.fillRect(p, 0, 0, 40, 40);
    sc.r.paint();
    uint8_t ramp[257 * 4];
    GradientRamp::build(ramp, g, g.flags);
    int bad = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            double f = 0.5, h = 1 / (1 - f * f);
            double X = (x * double(1 << 17) + g.matrix.tx) / double(1 << 22) - f;
            double Y = (y * double(1 << 17) + g.matrix.ty) / double(1 << 22);
            double m = h * f * X, D = h * (X * X + Y * Y) + m * m;
            double t = (m + std::sqrt(D)) * 256;
            uint32_t got = sc.surface.pixel(x, y);
            // Square roots come from two Newton steps off the previous pixel's
            // root between exact ones; right of the focal point, where the root
            // changes fastest, that may leave the ramp position two steps off.
            bool nearFocus = std::abs(x - 36) <= 4 && std::abs(y - 20) <= 4;
            int slack = nearFocus ? 2 : 0;
            bool ok = false;
            for (int k = int(std::floor(t)) - slack; k <= int(std::ceil(t)) + slack; ++k) {
                int s = (k & 0x100) ? (~k) & 0xFF : k & 0xFF;
                const uint8_t* e = ramp + 4 * s;
                ok |= got == (uint32_t(e[0]) | uint32_t(e[1]) << 8 | uint32_t(e[2]) << 16 | uint32_t(e[3]) << 24);
            }
            if (!ok) {
                ++bad;
                ADD_FAILURE() << x << "," << y << " t " << t << " got " << std::hex << got;
            }
        }
    EXPECT_EQ(bad, 0);
}

TEST(GradientPaints, MissingRampDrawsTheCurrentColour) {
    struct NoRamps : FakeHost {
        const uint8_t* acquireRamp(const GradientRecord&) override { return nullptr; }
    } host;
    Surface s(4, 1, 8);
    Rasterizer r(&host);
    r.bind(s.target(), nullptr, 1);
    r.prepare();
    RasterPaint p(&r);
    p.setColour(0xFF102030);
    p.setKind(kPaintGradient);
    RasterPaint::buildProcs(p);
    EXPECT_EQ(p.built, 0);  // tried again on the next build
    PathBuilder pb;
    pb.begin(&p, nullptr, 2);
    pb.rect(0, 0, 4, 1);
    r.addShape(pb.take(), &p, nullptr, nullptr);
    r.paint();
    EXPECT_EQ(s.pixel(2, 0), 0xFF102030u);
}

// ---- bitmaps ---------------------------------------------------------------

struct Source {
    PixelBuffer buf;
    explicit Source(int w, int h) {
        buf.allocate(PixelBuffer::kArgb32, w, h, nullptr, false);
        buf.lock();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) buf.row32(y)[x] = 0xFF000000u | uint32_t(x * 40) << 16 | uint32_t(y * 50) << 8 | 7;
        buf.unlock();
    }
    ~Source() { buf.release(); }
    uint32_t at(int x, int y) const { return 0xFF000000u | uint32_t(x * 40) << 16 | uint32_t(y * 50) << 8 | 7; }
};

void bitmapScene(uint8_t flags, int32_t a, int32_t tx, int quality, int version, const char* name,
                 const std::function<uint32_t(int, int)>& want) {
    Source src(4, 3);
    Scene sc(14, 8, 8, 1, version);
    sc.r.qualityFlags = quality;
    RasterPaint p(&sc.r);
    p.setKind(kPaintBitmap);
    BitmapRecord& b = *p.bitmap();
    b.flags = flags;
    b.source = &src.buf;
    b.matrix.a = a;
    b.matrix.d = a;
    b.matrix.tx = tx;
    b.matrix.ty = 0;
    sc.fillRect(p, 0, 0, 14, 8);
    sc.r.paint();
    std::vector<uint32_t> expected;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 14; ++x) expected.push_back(want(x, y));
    EXPECT_EQ(compareScene(name, sc.surface, expected), "") << name;
    p.reset();
    EXPECT_EQ(src.buf.lockCount, 0);
}

TEST(BitmapPaints, NearestClampAndRepeat) {
    Source s(4, 3);
    // 1:1 at an integer offset with smoothing allowed: nearest neighbour.
    bitmapScene(1, 0x10000, -3 << 16, 1, 10, "bitmap-clamp-1to1", [&](int x, int y) {
        return s.at(std::clamp(x - 3, 0, 3), std::clamp(y, 0, 2));
    });
    bitmapScene(0, 0x10000, -3 << 16, 1, 10, "bitmap-repeat-1to1", [&](int x, int y) {
        return s.at(((x - 3) % 4 + 4) % 4, y % 3);
    });
    // Magnified twice, no smoothing: each source pixel covers 2 x 2.
    bitmapScene(1, 0x8000, 0, 0, 10, "bitmap-clamp-2x", [&](int x, int y) {
        return s.at(std::min((x * 0x8000 + 0x4000) >> 16, 3), std::min((y * 0x8000 + 0x4000) >> 16, 2));
    });
    bitmapScene(0, 0x8000, 0, 0, 7, "bitmap-repeat-2x-v7", [&](int x, int y) {
        return s.at((x / 2) % 4, (y / 2) % 3);
    });
}

TEST(BitmapPaints, HalfPixelOffsetIsSmoothedFromVersion8) {
    Source s(4, 3);
    auto mix = [&](int x, int y) {
        // Weights 4 and 4 of 8 between columns x - 1 and x (clamped).
        uint32_t a = s.at(std::clamp(x - 1, 0, 3), std::clamp(y, 0, 2));
        uint32_t b = s.at(std::clamp(x, 0, 3), std::clamp(y, 0, 2));
        uint32_t out = 0xFF000000;
        for (int i = 0; i < 3; ++i) out |= ((lane(a, i) * 4 + lane(b, i) * 4) >> 3) << (8 * i);
        return out;
    };
    bitmapScene(1, 0x10000, -0x8000, 1, 8, "bitmap-smooth-half", mix);
    // Without the quality bit the same matrix samples nearest (the pixel whose
    // area holds the pixel centre: u = x - 0.5 + 0.5).
    bitmapScene(1, 0x10000, -0x8000, 0, 8, "bitmap-nosmooth-half",
                [&](int x, int y) { return s.at(std::clamp(x, 0, 3), std::clamp(y, 0, 2)); });
}

TEST(BitmapPaints, ColourTransformAndUnusableSource) {
    Source src(4, 3);
    Scene sc(4, 3, 8);
    RasterPaint p(&sc.r);
    p.setKind(kPaintBitmap);
    BitmapRecord& b = *p.bitmap();
    b.flags = 1;
    b.source = &src.buf;
    b.xform.ra = 0;
    b.xform.rb = 255;  // red forced to full
    b.xform.updateFlags();
    sc.fillRect(p, 0, 0, 4, 3);
    sc.r.paint();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(sc.surface.pixel(x, y), src.at(x, y) | 0x00FF0000u) << x << "," << y;
    p.reset();

    // A bitmap paint without pixels becomes a solid of its colour.
    Scene s2(4, 1, 8);
    RasterPaint q(&s2.r);
    q.setColour(0xFF123456);
    q.setKind(kPaintBitmap);
    PixelBuffer empty;
    q.bitmap()->source = &empty;
    s2.fillRect(q, 0, 0, 4, 1);
    EXPECT_EQ(q.kind, kPaintSolid);
    s2.r.paint();
    EXPECT_EQ(s2.surface.pixel(3, 0), 0xFF123456u);
}

} // namespace

namespace {

TEST(BitmapPaints, DirectCopiesInto16BitRows) {
    // A 5-5-5 source drawn 1:1 (clamped, shifted right by 2) onto 5-6-5:
    // pixels over the image are copied by bit rearrangement without dither;
    // the clamped ones left of it go through the dithering store.
    PixelBuffer src;
    ASSERT_TRUE(src.allocate(PixelBuffer::kRgb555, 3, 2, nullptr, false));
    src.lock();
    const uint16_t words[2][3] = {{0x7C00, 0x03E0, 0x0421}, {0x1234, 0x0001, 0x7FFF}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) reinterpret_cast<uint16_t*>(src.bits + y * src.rowBytes)[x] = words[y][x];
    src.unlock();
    Scene sc(6, 2, SurfaceFormat::kRgb565);
    RasterPaint p(&sc.r);
    p.setKind(kPaintBitmap);
    BitmapRecord& b = *p.bitmap();
    b.flags = 1;
    b.source = &src;
    b.matrix.tx = -2 << 16;
    sc.fillRect(p, 0, 0, 6, 2);
    sc.r.paint();
    auto e5 = [](unsigned f) { return f ? f * 8 + 7 : 0u; };
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x) {
            uint32_t v = words[y][std::clamp(x - 2, 0, 2)];
            uint32_t want;
            if (x >= 2) {
                want = ((v << 1) & 0xFFC0) | (v & 0x3F);
            } else {
                unsigned t = kOrdered4x4[y & 3][x & 3];
                unsigned r = e5((v >> 10) & 31), g = e5((v >> 5) & 31), bl = e5(v & 31);
                want = (std::min(255u, r + t) >> 3) << 11 | (std::min(255u, g + (t >> 1)) >> 2) << 5 |
                       (std::min(255u, bl + t) >> 3);
            }
            EXPECT_EQ(sc.surface.raw(x, y), want) << x << "," << y;
        }
    p.reset();
    src.release();
}

} // namespace

namespace {

TEST(BitmapPaints, BestQualityDownscaleAveragesTheArea) {
    // Halved in content version 8 with best quality: each destination pixel
    // averages the source over its 2 x 2 step starting half a pixel in, with
    // edge weights 255 - fraction, 256 and the end fraction; columns beyond
    // the image are skipped at the clamped edge.
    Source src(4, 3);
    Scene sc(2, 1, 8, 1, 8);
    sc.r.qualityFlags = 1 | 4;
    RasterPaint p(&sc.r);
    p.setKind(kPaintBitmap);
    BitmapRecord& b = *p.bitmap();
    b.flags = 1;
    b.source = &src.buf;
    b.matrix.a = b.matrix.d = 0x20000;
    sc.fillRect(p, 0, 0, 2, 1);
    sc.r.paint();
    for (int dx = 0; dx < 2; ++dx) {
        const int firstCol = 2 * dx;
        const int wx[3] = {127, 256, 128}, wy[3] = {127, 256, 128};
        uint64_t sum[3] = {0, 0, 0};
        uint32_t total = 0;
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                int x = firstCol + i, y = j;
                if (x >= 4) continue;
                uint32_t w = uint32_t(wx[i] * wy[j]) >> 8;
                uint32_t c = src.at(x, y);
                for (int k = 0; k < 3; ++k) sum[k] += ((c >> (8 * k)) & 0xFF) * w;
                total += w;
            }
        uint32_t recip = (1u << 24) / total, want = 0xFF000000;
        for (int k = 0; k < 3; ++k) want |= uint32_t((sum[k] * recip) >> 24) << (8 * k);
        EXPECT_EQ(sc.surface.pixel(dx, 0), want) << dx;
    }
    p.reset();
}

} // namespace
