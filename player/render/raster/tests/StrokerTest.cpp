// Strokes: hairlines, the thick regime, caps, joins with miter limits,
// hinting and snapping, closing, dots.
#include <gtest/gtest.h>

#include "SceneImage.h"

namespace {

constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kWhite = 0xFFFFFFFF;

struct StrokeScene {
    FakeHost host;
    Surface surface;
    Rasterizer r{&host};
    RasterPaint paint{&r};
    RasterEdgePool pool;
    RasterEdge* edges = nullptr;
    Stroker stroker;
    StrokeScene(int w, int h, int scale, uint16_t flags, uint16_t miter, int width)
        : surface(w, h, 8), stroker(&pool, 10, nullptr, scale, &edges, flags, miter) {
        r.bind(surface.target(), nullptr, scale);
        r.prepare();
        surface.fill(kWhite);
        r.hasBackground = 1;
        paint.setColour(kBlack);
        RasterPaint::buildProcs(paint);
        stroker.setLineWidth(width, &paint);
    }
    ~StrokeScene() { pool.releaseList(edges); }
    void path(const std::vector<int>& xy) {
        for (size_t i = 2; i + 1 < xy.size(); i += 2) {
            CurveSegment s;
            CurveSegment::setLine(IntPoint{xy[i - 2], xy[i - 1]}, IntPoint{xy[i], xy[i + 1]}, s);
            stroker.addSegment(s);
        }
        stroker.endPath();
    }
    void draw() {
        r.addShape(edges, &paint, nullptr, nullptr);
        r.paint();
    }
    bool ink(int x, int y) { return surface.pixel(x, y) == kBlack; }
    int edgeCount() {
        int n = 0;
        for (RasterEdge* e = edges; e; e = e->next) ++n;
        return n;
    }
};

std::string box(StrokeScene& s, int x0, int y0, int x1, int y1, const char* name) {
    std::vector<uint32_t> want;
    for (int y = 0; y < s.surface.height; ++y)
        for (int x = 0; x < s.surface.width; ++x)
            want.push_back(x >= x0 && x < x1 && y >= y0 && y < y1 ? kBlack : kWhite);
    return compareScene(name, s.surface, want);
}

TEST(StrokerTest, HairlinesOfWidthOneToThree) {
    struct Case {
        int width;
        std::vector<int> path;
        int x0, y0, x1, y1;
    } cases[] = {
        {1, {2, 5, 10, 5}, 2, 5, 10, 6},
        {1, {10, 5, 2, 5}, 2, 5, 10, 6},
        {2, {2, 5, 10, 5}, 2, 4, 10, 6},
        {3, {2, 5, 10, 5}, 2, 4, 10, 7},
        {1, {4, 1, 4, 9}, 4, 1, 5, 9},
        {1, {4, 9, 4, 1}, 4, 1, 5, 9},
        {2, {4, 1, 4, 9}, 3, 1, 5, 9},
        {3, {4, 1, 4, 9}, 2, 1, 5, 9},
    };
    int i = 0;
    for (const Case& c : cases) {
        StrokeScene s(14, 12, 1, 0, 0, c.width);
        EXPECT_FALSE(s.stroker.thick);
        s.path(c.path);
        s.draw();
        std::string name = "hairline-" + std::to_string(i++);
        EXPECT_EQ(box(s, c.x0, c.y0, c.x1, c.y1, name.c_str()), "") << name;
    }
}

TEST(StrokerTest, ThickLineCaps) {
    // Width 8 from (4, 10) to (20, 10): the outline is y 6..14.
    StrokeScene flat(28, 20, 1, 0x40 | 0x100, 0, 8);
    flat.path({4, 10, 20, 10});
    flat.draw();
    EXPECT_EQ(box(flat, 4, 6, 20, 14, "cap-flat"), "");

    // Square caps extend half the width beyond both ends.
    StrokeScene square(28, 20, 1, 0x80 | 0x200, 0, 8);
    square.path({4, 10, 20, 10});
    square.draw();
    EXPECT_EQ(box(square, 0, 6, 24, 14, "cap-square"), "");

    // Round caps bulge out by up to half the width, but not at the corners.
    StrokeScene round(28, 20, 1, 0, 0, 8);
    round.path({4, 10, 20, 10});
    round.draw();
    EXPECT_TRUE(round.ink(22, 9));
    EXPECT_TRUE(round.ink(1, 10));
    EXPECT_FALSE(round.ink(23, 6));
    EXPECT_FALSE(round.ink(0, 6));
    EXPECT_FALSE(round.ink(25, 10));
    EXPECT_TRUE(round.ink(12, 6));
    EXPECT_FALSE(round.ink(12, 14));

    // No cap at all: the outline stays open at the ends (nothing beyond them).
    StrokeScene none(28, 20, 1, 0xC0 | 0x300, 0, 8);
    none.path({4, 10, 20, 10});
    EXPECT_EQ(none.edgeCount(), 0);  // only the two horizontal sides, dropped
}

TEST(StrokerTest, JoinsAndMiterLimit) {
    // Right then up around (20, 20), width 8: the outer corner is (24, 24).
    struct Case {
        uint16_t flags;
        uint16_t miter;
        bool corner;  // pixel (23, 23) inked
        bool inner;   // pixel (22, 22) inked
    } cases[] = {
        {0x20 | 0x40 | 0x100, 3 * 256, true, true},   // miter within the limit
        {0x20 | 0x40 | 0x100, 256, false, true},      // limit 1: clipped at 4 from the joint
        {0x20 | 0x40 | 0x100, 0, false, false},       // limit 0: clipped at the joint
        {0x10 | 0x40 | 0x100, 0, false, false},       // bevel: the cut runs through (22, 22)
        {0x00 | 0x40 | 0x100, 0, false, true},        // round
        {0x30 | 0x40 | 0x100, 0, false, false},       // no join
    };
    int i = 0;
    for (const Case& c : cases) {
        StrokeScene s(32, 32, 1, c.flags, c.miter, 8);
        s.path({4, 20, 20, 20, 20, 4});
        s.draw();
        std::string name = "join-" + std::to_string(i++);
        EXPECT_EQ(s.ink(23, 23), c.corner) << name;
        EXPECT_EQ(s.ink(22, 22), c.inner) << name;
        // The stroke bodies are there (without a join the first one's outline
        // stays open and fills nothing).
        if ((c.flags & 0x30) != 0x30) EXPECT_TRUE(s.ink(10, 23)) << name;
        EXPECT_TRUE(s.ink(23, 10)) << name;
        EXPECT_FALSE(s.ink(10, 25)) << name;
        if (::testing::Test::HasFailure()) s.surface.writePng(outputFolder() + "/" + name + ".png");
    }
}

TEST(StrokerTest, RoundJoinCoversTheArcOnly) {
    StrokeScene s(32, 32, 1, 0x40 | 0x100, 0, 8);
    s.path({4, 20, 20, 20, 20, 4});
    s.draw();
    // Inside radius 4 of the joint, outside it nothing on the outer side.
    EXPECT_TRUE(s.ink(22, 21));
    EXPECT_TRUE(s.ink(21, 22));
    EXPECT_FALSE(s.ink(24, 21));
}

TEST(StrokerTest, ScaleFourIsAlwaysThickAndHintsWidths) {
    StrokeScene s4(8, 8, 4, 0x1, 0, 5);
    EXPECT_TRUE(s4.stroker.thick);
    EXPECT_EQ(s4.stroker.width, 4);
    StrokeScene s2(8, 8, 2, 0x1, 0, 3);
    EXPECT_FALSE(s2.stroker.thick);
    EXPECT_EQ(s2.stroker.width, 2);
    StrokeScene min(8, 8, 4, 0, 0, 1);
    EXPECT_TRUE(min.stroker.thick);
    EXPECT_EQ(min.stroker.width, 4);
}

TEST(StrokerTest, OnePixelLinesSnapToPixelCentres) {
    // Unhinted 4-unit horizontal line at scale 4 longer than 12 units: moved
    // from y 5 to the pixel centre 6, so it covers pixel row 1 exactly.
    StrokeScene snapped(10, 4, 4, 0x40 | 0x100, 0, 4);
    snapped.path({4, 5, 36, 5});
    snapped.draw();
    EXPECT_EQ(box(snapped, 1, 1, 9, 2, "snap-centre"), "");
    // Exactly 12 units long: left alone, straddling rows 0 and 1.
    StrokeScene unsnapped(10, 4, 4, 0x40 | 0x100, 0, 4);
    unsnapped.path({4, 5, 16, 5});
    unsnapped.draw();
    EXPECT_NE(unsnapped.surface.pixel(2, 0), kWhite);
    EXPECT_NE(unsnapped.surface.pixel(2, 0), kBlack);
    EXPECT_NE(unsnapped.surface.pixel(2, 1), kBlack);
}

TEST(StrokerTest, DegenerateSegmentsDotsAndClosing) {
    StrokeScene s(16, 16, 1, 0, 0, 2);
    CurveSegment zero;
    CurveSegment::setLine(IntPoint{5, 5}, IntPoint{5, 5}, zero);
    s.stroker.addSegment(zero);
    EXPECT_EQ(s.stroker.lastPoint.x, Stroker::kNoPoint);
    s.stroker.endPath();
    EXPECT_EQ(s.edgeCount(), 0);
    // A point without segments becomes a dot: the square width x width.
    s.stroker.lastPoint = IntPoint{6, 6};
    s.stroker.endPath();
    s.draw();
    EXPECT_EQ(box(s, 5, 5, 7, 7, "dot"), "");

    // A closed square with a miter join has its starting corner; with the
    // no-close flag and flat caps it gets caps there instead.
    const std::vector<int> square = {8, 8, 24, 8, 24, 24, 8, 24, 8, 8};
    StrokeScene closed(32, 32, 1, 0x20 | 0x40 | 0x100, 10 * 256, 6);
    closed.path(square);
    closed.draw();
    EXPECT_TRUE(closed.ink(5, 5));
    StrokeScene open(32, 32, 1, 0x20 | 0x40 | 0x100 | 0x400, 10 * 256, 6);
    open.path(square);
    open.draw();
    EXPECT_FALSE(open.ink(5, 5));
    EXPECT_TRUE(open.ink(26, 5));
}

TEST(StrokerTest, BevelAcrossAGapFallsBackToArcs) {
    StrokeScene s(20, 40, 1, 0x10 | 0x40 | 0x100, 0, 8);
    CurveSegment a, b;
    CurveSegment::setLine(IntPoint{10, 4}, IntPoint{10, 16}, a);
    CurveSegment::setLine(IntPoint{10, 20}, IntPoint{10, 34}, b);
    s.stroker.addSegment(a);
    int before = s.edgeCount();
    s.stroker.addSegment(b);
    // The segment adds its two sides; the round fallback closes the gap on
    // both sides (arcs whose ends lie 4 apart become lines).
    EXPECT_EQ(s.edgeCount() - before, 4);
    s.stroker.endPath();
    s.draw();
    for (int y = 4; y < 34; ++y) EXPECT_TRUE(s.ink(10, y)) << y;
}

TEST(StrokerTest, CurvesStrokeAlongTheirPath) {
    // A thick quadratic arc and a thin one: ink follows the curve's midpoint.
    for (int width : {1, 8}) {
        StrokeScene s(40, 30, 1, 0x40 | 0x100, 0, width);
        CurveSegment c;
        CurveSegment::setCurve(IntPoint{4, 24}, IntPoint{20, 0}, IntPoint{36, 24}, c);
        s.stroker.addSegment(c);
        s.stroker.endPath();
        s.draw();
        // The curve passes (20, 12) at t = 1/2 (a hairline lies just below).
        EXPECT_TRUE(s.ink(20, 12) || s.ink(20, 13)) << width;
        EXPECT_FALSE(s.ink(20, 20)) << width;
        EXPECT_FALSE(s.ink(20, 3)) << width;
        if (::testing::Test::HasFailure()) s.surface.writePng(outputFolder() + "/curve-" + std::to_string(width) + ".png");
    }
}

TEST(StrokerTest, PrintModePassesSegmentsThrough) {
    RasterEdgePool pool;
    RasterEdge* edges = nullptr;
    EdgeTarget printer{true};
    Stroker s(&pool, 10, &printer, 1, &edges, 0, 0);
    FakeHost host;
    Rasterizer r(&host);
    RasterPaint p(&r);
    s.setLineWidth(0, &p);
    CurveSegment seg;
    CurveSegment::setLine(IntPoint{0, 9}, IntPoint{5, 2}, seg);
    s.addSegment(seg);
    s.endPath();
    ASSERT_NE(edges, nullptr);
    EXPECT_EQ(edges->next, nullptr);
    EXPECT_EQ(edges->y0, 9);
    EXPECT_EQ(edges->lineWidth, 1);
    EXPECT_EQ(edges->paintA, &p);
    pool.releaseList(edges);
}

} // namespace
