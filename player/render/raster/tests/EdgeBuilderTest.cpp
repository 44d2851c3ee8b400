// Edge building: orientation, splits, clamping, measuring and the pool.
#include <gtest/gtest.h>

#include "SceneImage.h"

namespace {

struct Built {
    RasterEdgePool pool;
    RasterEdge* list = nullptr;
    EdgeBuilder b;
    EdgeTarget printer{true};
    explicit Built(int version = 10, bool print = false) {
        b.init(&pool, version, print ? &printer : nullptr, &list);
        b.fillRule = 2;
    }
    ~Built() { pool.releaseList(list); }
    std::vector<RasterEdge*> edges() {
        std::vector<RasterEdge*> v;
        for (RasterEdge* e = list; e; e = e->next) v.push_back(e);
        return v;
    }
    void line(int x0, int y0, int x1, int y1) {
        CurveSegment s;
        CurveSegment::setLine(IntPoint{x0, y0}, IntPoint{x1, y1}, s);
        b.addCurve(s);
    }
    void curve(int x0, int y0, int cx, int cy, int x1, int y1) {
        CurveSegment s;
        CurveSegment::setCurve(IntPoint{x0, y0}, IntPoint{cx, cy}, IntPoint{x1, y1}, s);
        b.addCurve(s);
    }
};

TEST(EdgeBuilderTest, OrientationAndHorizontalSegments) {
    Built a;
    a.line(0, 5, 10, 5);
    EXPECT_TRUE(a.edges().empty());
    a.line(7, 20, 3, 10);
    a.line(3, 10, 7, 20);
    auto e = a.edges();
    ASSERT_EQ(e.size(), 2u);
    // Pushed at the front: the top-down one is first.
    EXPECT_EQ(e[0]->direction, 1);
    EXPECT_EQ(e[1]->direction, -1);
    for (RasterEdge* x : e) {
        EXPECT_EQ(x->x0, 3);
        EXPECT_EQ(x->y0, 10);
        EXPECT_EQ(x->x1, 7);
        EXPECT_EQ(x->y1, 20);
        EXPECT_EQ(x->cx, 5);
        EXPECT_EQ(x->cy, 15);
        EXPECT_EQ(x->isStraight, 1);
        EXPECT_EQ(x->fillRule, 2);
    }
    // Print mode keeps horizontal and unreordered segments with direction +1.
    Built p(10, true);
    p.line(0, 5, 10, 5);
    p.line(3, 20, 7, 10);
    auto pe = p.edges();
    ASSERT_EQ(pe.size(), 2u);
    EXPECT_EQ(pe[0]->y0, 20);
    EXPECT_EQ(pe[0]->direction, 1);
    EXPECT_EQ(pe[1]->y0, 5);
    EXPECT_EQ(pe[1]->y1, 5);
}

TEST(EdgeBuilderTest, ControlPointsOutsideTheYRange) {
    // One or two units beyond an end: the control point is pulled onto it.
    for (int cy : {-1, -2, 41, 42}) {
        Built a;
        a.curve(0, 0, 20, cy, 40, 40);
        auto e = a.edges();
        ASSERT_EQ(e.size(), 1u) << cy;
        EXPECT_EQ(e[0]->cy, cy < 0 ? 0 : 40) << cy;
    }
    // Three units: split at the vertical extreme into two monotonic curves.
    for (int sign : {-1, 1}) {
        Built a;
        a.curve(0, 20, 20, 20 + 3 * sign, 40, 20);
        auto e = a.edges();
        ASSERT_EQ(e.size(), 2u) << sign;
        for (RasterEdge* x : e) {
            EXPECT_LE(x->y0, x->cy);
            EXPECT_LE(x->cy, x->y1);
            EXPECT_GT(x->y1, x->y0);
        }
        EXPECT_EQ(e[0]->direction, -e[1]->direction);
    }
}

TEST(EdgeBuilderTest, LengthSplitsByVersion) {
    Built tall;
    tall.curve(0, 0, 10, 150, 0, 300);
    EXPECT_EQ(tall.edges().size(), 2u);
    for (int version : {7, 8}) {
        Built wide(version);
        wide.curve(0, 0, 150, 3, 300, 10);
        EXPECT_EQ(wide.edges().size(), version >= 8 ? 2u : 1u) << version;
    }
    // Lines are never split here, however long.
    Built line;
    line.line(0, 0, 3000, 3000);
    EXPECT_EQ(line.edges().size(), 1u);
}

TEST(EdgeBuilderTest, FarCoordinatesAreClampedOrDropped) {
    Built left;
    left.line(-20000, -20000, -17000, 100);
    auto e = left.edges();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0]->x0, -16320);
    EXPECT_EQ(e[0]->x1, -16320);
    EXPECT_EQ(e[0]->cx, -16320);
    EXPECT_EQ(e[0]->y0, -16320);
    EXPECT_EQ(e[0]->y1, 100);
    EXPECT_EQ(e[0]->cy, (-16320 + 100) / 2);
    Built above;
    above.line(0, -30000, 100, -17000);
    EXPECT_TRUE(above.edges().empty());
    // A straddling segment is halved until its pieces fit; all stored
    // coordinates lie within the clamp bounds.
    Built straddle;
    straddle.line(-100000, 0, 500, 900);
    for (RasterEdge* x : straddle.edges()) {
        EXPECT_GE(x->x0, -16384);
        EXPECT_GE(x->x1, -16384);
    }
    EXPECT_FALSE(straddle.edges().empty());
    EXPECT_EQ(straddle.b.depth, 0);
}

TEST(EdgeBuilderTest, MeasuringWidensOnlyBitmapAndGradientPaints) {
    FakeHost host;
    Rasterizer r(&host);
    RasterPaint solid(&r), grad(&r);
    grad.setKind(kPaintGradient);
    Built a;
    a.b.flags = 5;
    a.b.paintA = &grad;
    a.b.paintB = &solid;
    a.curve(10, 10, 40, 0, 70, 30);
    EXPECT_TRUE(a.edges().empty());
    IntRect* gb = grad.coverageBounds();
    EXPECT_EQ(gb[0].xmin, 10);
    EXPECT_EQ(gb[0].xmax, 70);
    EXPECT_EQ(gb[0].ymin, 8);  // the curve's extreme: 10 - 5 + 2.5, rounded
    EXPECT_EQ(gb[0].ymax, 30);
    EXPECT_TRUE(gb[1].isEmpty());
    EXPECT_EQ(solid.bounds, nullptr);
    // With a matrix the measured points are transformed first.
    Built m;
    m.b.flags = 3;  // measure only, second rectangle
    m.b.paintA = &grad;
    m.b.hasMatrix = 1;
    m.b.matrix.a = m.b.matrix.d = 0x20000;
    m.b.matrix.tx = 5;
    m.line(1, 1, 3, 4);
    EXPECT_EQ(grad.coverageBounds()[1].xmin, 7);
    EXPECT_EQ(grad.coverageBounds()[1].xmax, 11);
    EXPECT_EQ(grad.coverageBounds()[1].ymax, 8);
}

TEST(EdgeBuilderTest, DepthIsBoundedAndRestored) {
    Built a;
    // A huge curve with control far out needs many splits.
    a.curve(-16000, -16000, 16000, 16000, -16000, 16000);
    a.curve(0, 0, 100000, -50000, 3, 9);
    EXPECT_EQ(a.b.depth, 0);
    for (RasterEdge* e : a.edges()) {
        EXPECT_LE(e->y0, e->y1);
        EXPECT_LE(e->y1 - e->y0, 256);
    }
}

TEST(EdgeBuilderTest, ExhaustedPoolDropsEdges) {
    Built a;
    a.pool.setLimit(1);
    a.line(0, 0, 10, 10);
    a.line(0, 0, 20, 10);
    EXPECT_EQ(a.edges().size(), 1u);
    // setFromSegment copies coordinates truncated to 16 bits.
    RasterEdge e;
    CurveSegment s;
    CurveSegment::setCurve(IntPoint{0, 0}, IntPoint{5, 1}, IntPoint{10, 2}, s);
    e.setFromSegment(s);
    EXPECT_EQ(e.isStraight, 1);
    CurveSegment::setCurve(IntPoint{0, 0}, IntPoint{5, 9}, IntPoint{10, 2}, s);
    e.setFromSegment(s);
    EXPECT_EQ(e.isStraight, 0);
}

} // namespace
