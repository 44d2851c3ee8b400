// Scene tests of the scan converter: fill rules, layers, anti-aliasing,
// clipping, the audio pump and allocation failures.
#include <gtest/gtest.h>

#include <memory>
#include <cstring>
#include <random>

#include "Reference.h"
#include "SceneImage.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlue = 0xFF0000FF;

struct Scene {
    FakeHost host;
    Surface surface;
    Rasterizer r{&host};
    Scene(int w, int h, int format = 8, int scale = 1) : surface(w, h, format) {
        r.bind(surface.target(), nullptr, scale);
        r.prepare();
    }
    void background(uint32_t argb) {
        surface.fill(argb);
        r.hasBackground = 1;
    }
    // Adds one shape: a built solid paint filling a polygon (sub-pixels).
    RasterPaint& fill(uint32_t argb, uint8_t rule, const std::vector<int>& polygon) {
        paints.push_back(std::make_unique<RasterPaint>(&r));
        RasterPaint& p = *paints.back();
        p.setColour(argb);
        RasterPaint::buildProcs(p);
        builders.push_back(std::make_unique<PathBuilder>());
        builders.back()->begin(&p, nullptr, rule);
        builders.back()->polygon(polygon);
        r.addShape(builders.back()->take(), &p, nullptr, nullptr);
        return p;
    }
    std::vector<std::unique_ptr<RasterPaint>> paints;
    std::vector<std::unique_ptr<PathBuilder>> builders;
};

std::vector<int> rect(int x0, int y0, int x1, int y1) { return {x0, y0, x1, y0, x1, y1, x0, y1}; }

std::vector<int> scaled(std::vector<int> xy, int s) {
    for (int& v : xy) v *= s;
    return xy;
}

// A five-pointed star drawn as one self-intersecting polygon (pixels).
const std::vector<int> kStar = {20, 2, 32, 38, 2, 15, 38, 15, 8, 38};

TEST(RasterScenes, FillRulesOnSelfIntersectingStar) {
    for (int rule : {1, 2}) {
        for (int scale : {1, 2, 4}) {
            Scene sc(40, 40, 8, scale);
            sc.background(kWhite);
            RasterPaint& paint = sc.fill(kRed, uint8_t(rule), scaled(kStar, scale));
            sc.r.paint();

            RefPolygon ref;
            ref.rule = rule;
            ref.add(scaled(kStar, scale));
            std::vector<uint32_t> want;
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 40; ++x) want.push_back(refBlend(kRed, kWhite, ref.coverage(x, y, scale), scale));
            std::string name = "star-rule" + std::to_string(rule) + "-scale" + std::to_string(scale);
            EXPECT_EQ(compareScene(name, sc.surface, want), "") << name;
        }
    }
    // The centre of the star is a hole under even-odd and filled under non-zero.
    for (int rule : {1, 2}) {
        Scene sc(40, 40, 8, 1);
        sc.background(kWhite);
        RasterPaint& paint = sc.fill(kRed, uint8_t(rule), kStar);
        sc.r.paint();
        EXPECT_EQ(sc.surface.pixel(20, 20), rule == 1 ? kWhite : kRed);
    }
}

TEST(RasterScenes, NestedSquaresEvenOddAndNonZero) {
    // Inner square wound the same way: even-odd leaves a hole, non-zero fills.
    for (int rule : {1, 2}) {
        Scene sc(16, 16);
        sc.background(kWhite);
        RasterPaint paint(&sc.r);
        paint.setColour(kBlue);
        RasterPaint::buildProcs(paint);
        PathBuilder pb;
        pb.begin(&paint, nullptr, uint8_t(rule));
        pb.rect(2, 2, 14, 14);
        pb.rect(5, 5, 11, 11);
        sc.r.addShape(pb.take(), &paint, nullptr, nullptr);
        sc.r.paint();
        std::vector<uint32_t> want;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                bool outer = x >= 2 && x < 14 && y >= 2 && y < 14;
                bool inner = x >= 5 && x < 11 && y >= 5 && y < 11;
                bool in = rule == 1 ? (outer && !inner) : outer;
                want.push_back(in ? kBlue : kWhite);
            }
        EXPECT_EQ(compareScene("nested-rule" + std::to_string(rule), sc.surface, want), "");
    }
}

TEST(RasterScenes, TwoStyleFillsMeetAtTheSharedEdge) {
    Scene sc(12, 6);
    sc.background(kWhite);
    RasterPaint a(&sc.r), b(&sc.r);
    a.setColour(kRed);
    b.setColour(kBlue);
    a.key = 0;
    b.key = 1;
    RasterPaint::buildProcs(a);
    RasterPaint::buildProcs(b);
    a.next = &b;
    PathBuilder pb;
    // Left region A (x 2..6), right region B (x 6..10); the middle edge ends
    // A and starts B, the outer edges carry one fill each, and an edge whose
    // two fills are the same paint changes nothing.
    pb.begin(&a, nullptr, 0);
    pb.line(2, 1, 2, 5);
    pb.begin(&a, &b, 0);
    pb.line(6, 1, 6, 5);
    pb.begin(&b, nullptr, 0);
    pb.line(10, 1, 10, 5);
    pb.begin(&a, &a, 0);
    pb.line(4, 1, 4, 5);
    sc.r.addShape(pb.take(), &a, nullptr, nullptr);
    sc.r.paint();
    std::vector<uint32_t> want;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x) {
            uint32_t c = kWhite;
            if (y >= 1 && y < 5 && x >= 2 && x < 6) c = kRed;
            if (y >= 1 && y < 5 && x >= 6 && x < 10) c = kBlue;
            want.push_back(c);
        }
    EXPECT_EQ(compareScene("two-style", sc.surface, want), "");
}

// Counts the span procedure calls of a paint while forwarding to the real one.
struct CountingPaint {
    static inline int calls[2];
    static inline SpanProc real[2];
    static void span0(RasterPaint& p, int x0, int x1) {
        ++calls[0];
        real[0](p, x0, x1);
    }
    static void span1(RasterPaint& p, int x0, int x1) {
        ++calls[1];
        real[1](p, x0, x1);
    }
};

TEST(RasterScenes, UpperOpaqueShapeHidesTheLowerOne) {
    Scene sc(10, 4);
    sc.background(kWhite);
    RasterPaint lower(&sc.r), upper(&sc.r);
    lower.setColour(kRed);
    upper.setColour(kBlue);
    RasterPaint::buildProcs(lower);
    RasterPaint::buildProcs(upper);
    CountingPaint::calls[0] = CountingPaint::calls[1] = 0;
    CountingPaint::real[0] = lower.spanProc;
    CountingPaint::real[1] = upper.spanProc;
    lower.spanProc = CountingPaint::span0;
    upper.spanProc = CountingPaint::span1;
    PathBuilder pl, pu;
    pl.begin(&lower, nullptr, 2);
    pl.rect(0, 0, 6, 4);
    pu.begin(&upper, nullptr, 2);
    pu.rect(2, 0, 10, 4);
    sc.r.addShape(pl.take(), &lower, nullptr, nullptr);
    sc.r.addShape(pu.take(), &upper, nullptr, nullptr);
    sc.r.paint();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(sc.surface.pixel(x, y), x < 2 ? kRed : kBlue);
    // One span per row each: the lower paint only left of the upper shape.
    EXPECT_EQ(CountingPaint::calls[0], 4);
    EXPECT_EQ(CountingPaint::calls[1], 4);
}

TEST(RasterScenes, TransparentShapesAddNothingAndKeepTheLayerCounter) {
    Scene sc(8, 8);
    RasterPaint& clear = sc.fill(0x00FF0000, 2, rect(0, 0, 8, 8));
    EXPECT_EQ(sc.r.layerCounter, 0u);
    EXPECT_EQ(sc.r.hasEdges, 0);
}

TEST(RasterScenes, EdgeRowsAreHalfOpenAndClipped) {
    // A shape whose bottom edge is at y = 8 does not draw row 8; one that
    // starts above the clip starts at its interpolated x.
    Scene sc(16, 16);
    sc.background(kWhite);
    RasterPaint& p = sc.fill(kRed, 2, {0, -8, 8, -8, 16, 8, 0, 8});
    sc.r.paint();
    RefPolygon ref;
    ref.rule = 2;
    ref.add({0, -8, 8, -8, 16, 8, 0, 8});
    std::vector<uint32_t> want;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) want.push_back(ref.coverage(x, y, 1) ? kRed : kWhite);
    EXPECT_EQ(compareScene("clip-top", sc.surface, want), "");
    EXPECT_EQ(sc.surface.pixel(0, 8), kWhite);
    EXPECT_EQ(sc.surface.pixel(0, 7), kRed);
    EXPECT_EQ(sc.surface.pixel(11, 0), kRed);  // x = 8 + 8 * 8 / 16 = 12 at y 0
    EXPECT_EQ(sc.surface.pixel(12, 0), kWhite);
}

TEST(RasterScenes, AntiAliasedHalfPixelEdge) {
    // At scale 4 an edge at x = 4.5 pixels gives pixel 4 half the colour.
    Scene sc(8, 2, 8, 4);
    sc.background(0xFF000000);
    RasterPaint& p = sc.fill(kWhite, 2, rect(0, 0, 18, 8));
    sc.r.paint();
    // Coverage 8 of 16: colour (8 * 255) >> 4 = 127 per lane over black.
    EXPECT_EQ(sc.surface.pixel(4, 0), 0xFF7F7F7Fu);
    EXPECT_EQ(sc.surface.pixel(3, 1), kWhite);
    EXPECT_EQ(sc.surface.pixel(5, 1), 0xFF000000u);
}

TEST(RasterScenes, PartialSubRowsBlendFullPixels) {
    // Covering two of four sub-rows: full pixels get half the colour through
    // blending, never the span procedure.
    Scene sc(8, 2, 8, 4);
    sc.background(0xFF000000);
    RasterPaint& p = sc.fill(kWhite, 2, rect(1, 0, 29, 2));
    sc.r.paint();
    for (int x = 1; x < 7; ++x) EXPECT_EQ(sc.surface.pixel(x, 0), 0xFF7F7F7Fu) << x;
    EXPECT_EQ(sc.surface.pixel(0, 0), refBlend(kWhite, 0xFF000000, 6, 4));
}

TEST(RasterScenes, AntiAliasedPolygonsMatchTheCoverageRule) {
    std::mt19937 rng(1234);
    for (int scale : {2, 4}) {
        for (int iter = 0; iter < 4; ++iter) {
            Scene sc(24, 24, 8, scale);
            sc.background(0xFF204060);
            RasterPaint p(&sc.r);
            p.setColour(0xFFE0C020);
            RasterPaint::buildProcs(p);
            std::vector<int> poly;
            for (int k = 0; k < 6; ++k) {
                poly.push_back(int(rng() % uint32_t(26 * scale)) - scale);
                poly.push_back(int(rng() % uint32_t(26 * scale)) - scale);
            }
            PathBuilder pb;
            pb.begin(&p, nullptr, 2);
            pb.polygon(poly);
            sc.r.addShape(pb.take(), &p, nullptr, nullptr);
            sc.r.paint();
            RefPolygon ref;
            ref.rule = 2;
            ref.add(poly);
            std::vector<uint32_t> want;
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 24; ++x)
                    want.push_back(refBlend(0xFFE0C020, 0xFF204060, ref.coverage(x, y, scale), scale));
            std::string name = "aa-poly-scale" + std::to_string(scale) + "-" + std::to_string(iter);
            EXPECT_EQ(compareScene(name, sc.surface, want), "") << name;
        }
    }
}

TEST(RasterScenes, PixelAlignedRectangleTakesTheFastPath) {
    Scene sc(10, 10, 8, 4);
    sc.background(kWhite);
    RasterPaint p(&sc.r);
    p.setColour(kBlue);
    RasterPaint::buildProcs(p);
    CountingPaint::calls[0] = 0;
    CountingPaint::real[0] = p.spanProc;
    p.spanProc = CountingPaint::span0;
    PathBuilder pb;
    pb.begin(&p, nullptr, 2);
    pb.rect(8, 4, 32, 36);  // pixels 2..8 x 1..9
    sc.r.addShape(pb.take(), &p, nullptr, nullptr);
    sc.r.paint();
    std::vector<uint32_t> want;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) want.push_back(x >= 2 && x < 8 && y >= 1 && y < 9 ? kBlue : kWhite);
    EXPECT_EQ(compareScene("fast-path", sc.surface, want), "");
    EXPECT_EQ(CountingPaint::calls[0], 8);  // one aliased span per pixel row
}

TEST(RasterScenes, AudioIsPumpedEvery32SubRows) {
    for (int scale : {1, 2, 4}) {
        Scene sc(8, 64, 8, scale);
        // A slanted shape so that scale 4 scans every sub-row.
        RasterPaint& p = sc.fill(kRed, 2, scaled({0, 0, 8, 0, 7, 64, 0, 64}, scale));
        sc.r.paint();
        EXPECT_EQ(sc.host.pumps, 64 * scale / 32) << scale;
    }
}

TEST(RasterScenes, EdgeWithoutPaintIsAFatalContentError) {
    Scene sc(8, 8);
    RasterPaint p(&sc.r);
    p.setColour(kRed);
    RasterPaint::buildProcs(p);
    PathBuilder pb;
    pb.begin(nullptr, nullptr, 2);
    pb.rect(0, 0, 8, 8);
    sc.r.addShape(pb.take(), &p, nullptr, nullptr);
    EXPECT_EQ(sc.host.fatalErrors, 1);
    sc.r.paint();
}

TEST(RasterScenes, BackgroundAndFlush) {
    Scene sc(6, 4, 8, 4);
    sc.r.drawBackground(0x336699);
    EXPECT_EQ(sc.r.hasBackground, 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) ASSERT_EQ(sc.surface.pixel(x, y), 0xFF336699u);
    // Without background the destination reads as opaque white.
    Scene nb(4, 1, 8, 1);
    nb.surface.fill(0);
    nb.r.hasBackground = 0;
    RasterPaint half(&nb.r);
    half.setColour(0x80000000);
    RasterPaint::buildProcs(half);
    PathBuilder pb;
    pb.begin(&half, nullptr, 2);
    pb.rect(0, 0, 4, 1);
    nb.r.addShape(pb.take(), &half, nullptr, nullptr);
    nb.r.flush();
    unsigned grey = (255 * 128) >> 8;
    EXPECT_EQ(nb.surface.pixel(0, 0), 0xFF000000u | grey << 16 | grey << 8 | grey);
    EXPECT_EQ(nb.r.hasBackground, 1);
}

TEST(RasterScenes, ExhaustedAllocatorsLoseCoverageSafely) {
    // No active-edge nodes: nothing is drawn, nothing breaks.
    Scene sc(16, 16, 8, 4);
    sc.background(kWhite);
    sc.r.nodeAllocator.setLimit(1);
    RasterPaint& p = sc.fill(kRed, 2, scaled(kStar, 1));
    sc.r.paint();
    // A row may need at most 1,023 blocks of 40 runs; the next run fails.
    CoverageRunAllocator runs;
    runs.init();
    int got = 0;
    while (runs.alloc()) ++got;
    EXPECT_EQ(got, 40 * 1023);
    runs.destroy();
}

TEST(RasterScenes, HugeAndRandomCoordinatesStayInsideTheSurface) {
    std::mt19937 rng(99);
    // Far enough out to need clamping and splitting, near enough that segment
    // arithmetic (sums of four coordinates) stays within 32 bits.
    const int extremes[] = {-500000000, -100000, -16321, -16320, -1, 0, 1, 16319, 16320, 40000, 500000000};
    // A far-out control point can need the full 2^16 pieces of the split
    // depth, so each format gets one scale and a handful of segments.
    for (int format = 0; format <= 8; ++format) {
        for (int scale : {1 << (format % 3)}) {
            Scene sc(13, 11, format, scale);
            RasterPaint p(&sc.r), q(&sc.r);
            p.setColour(0x80FF8040);
            q.setColour(0xFF10A0F0);
            RasterPaint::buildProcs(p);
            RasterPaint::buildProcs(q);
            PathBuilder pb;
            for (int k = 0; k < 12; ++k) {
                auto pick = [&] {
                    return rng() % 3 == 0 ? extremes[rng() % 11] : int(rng() % 80) - 20;
                };
                pb.begin(k & 1 ? &p : &q, nullptr, uint8_t(1 + (k & 1)));
                if (k % 3 == 0)
                    pb.curve(pick(), pick(), pick(), pick(), pick(), pick());
                else
                    pb.line(pick(), pick(), pick(), pick());
            }
            sc.r.addShape(pb.take(), &p, nullptr, nullptr);
            sc.r.paint();
        }
    }
}

} // namespace

namespace {

TEST(RasterScenes, MaskLimitsAShapeToTheMaskOutline) {
    for (int scale : {1, 4}) {
        Scene sc(10, 4, 8, scale);
        sc.background(kWhite);
        RasterPaint mask(&sc.r);
        mask.setKind(kPaintMask);
        mask.mask = kMaskChainEnd;
        RasterPaint::buildProcs(mask);
        PathBuilder mb;
        mb.begin(&mask, nullptr, 2);
        mb.rect(2 * scale, 0, 6 * scale, 4 * scale);
        sc.r.addEdges(mb.take());
        RasterPaint red(&sc.r);
        red.setColour(kRed);
        RasterPaint::buildProcs(red);
        PathBuilder pb;
        pb.begin(&red, nullptr, 2);
        pb.rect(0, scale, 8 * scale, 3 * scale);
        sc.r.addShape(pb.take(), &red, &mask, nullptr);
        EXPECT_EQ(red.mask, &mask);
        sc.r.paint();
        std::vector<uint32_t> want;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 10; ++x) want.push_back(x >= 2 && x < 6 && y >= 1 && y < 3 ? kRed : kWhite);
        EXPECT_EQ(compareScene("mask-scale" + std::to_string(scale), sc.surface, want), "");
    }
}

TEST(RasterScenes, DrawsIntoBottomUpAndPaletteSurfaces) {
    SurfaceContext ctx;
    std::unique_ptr<PlatformBitmap> argb(PlatformBitmap::initArgb32(&ctx, 6, 4, 4));
    ASSERT_TRUE(argb && argb->isValid());
    ASSERT_TRUE(argb->isBottomUp());
    std::memset(argb->bits(), 0, size_t(argb->rowBytes()) * 4);
    FakeHost host;
    Rasterizer r(&host);
    r.bind(argb.get(), nullptr, 1);
    r.prepare();
    r.hasBackground = 1;
    RasterPaint p(&r);
    p.setColour(kBlue);
    RasterPaint::buildProcs(p);
    PathBuilder pb;
    pb.begin(&p, nullptr, 2);
    pb.rect(0, 0, 6, 1);  // the top row only
    r.addShape(pb.take(), &p, nullptr, nullptr);
    r.paint();
    const uint32_t* lastInMemory = reinterpret_cast<const uint32_t*>(argb->bits() + 3 * argb->rowBytes());
    const uint32_t* firstInMemory = reinterpret_cast<const uint32_t*>(argb->bits());
    EXPECT_EQ(lastInMemory[0], kBlue);
    EXPECT_EQ(firstInMemory[0], 0u);

    // A 1-bit surface with its own palette (black, white): mid-grey becomes
    // the 0x5A5A pattern, anchored at x and row modulo 4.
    PlatformBitmap mono(&ctx, 8, 4, SurfaceFormat::kMono1, nullptr, 0);
    ASSERT_TRUE(mono.isValid());
    Rasterizer rm(&host);
    rm.bind(&mono, nullptr, 1);
    rm.prepare();
    RasterPaint grey(&rm);
    grey.setColour(0xFF808080);
    RasterPaint::buildProcs(grey);
    PathBuilder gb;
    gb.begin(&grey, nullptr, 2);
    gb.rect(0, 0, 8, 4);
    rm.addShape(gb.take(), &grey, nullptr, nullptr);
    rm.paint();
    // Nibbles 5, A, 5, A: a set bit picks black (index 0), pixel k <- bit 3 - k.
    const uint8_t rows[4] = {0xAA, 0x55, 0xAA, 0x55};  // white, black, white, black on row 0
    for (int y = 0; y < 4; ++y) EXPECT_EQ(mono.bits()[y * mono.rowBytes()], rows[y]) << y;
}

} // namespace
