#include "render/CurveSegment.h"

#include <gtest/gtest.h>

namespace {

CurveSegment curve(int sx, int sy, int cx, int cy, int ex, int ey) {
    CurveSegment s;
    CurveSegment::setCurve(IntPoint{sx, sy}, IntPoint{cx, cy}, IntPoint{ex, ey}, s);
    return s;
}

CurveSegment line(int sx, int sy, int ex, int ey) {
    CurveSegment s;
    CurveSegment::setLine(IntPoint{sx, sy}, IntPoint{ex, ey}, s);
    return s;
}

void expectRect(const IntRect& r, int xmin, int xmax, int ymin, int ymax) {
    EXPECT_EQ(r.xmin, xmin);
    EXPECT_EQ(r.xmax, xmax);
    EXPECT_EQ(r.ymin, ymin);
    EXPECT_EQ(r.ymax, ymax);
}

TEST(CurveSegment, LinesIgnoreTheirControlPoint) {
    CurveSegment l = line(-3, 10, 4, -7);
    EXPECT_EQ(l.isLine, 1);
    EXPECT_EQ(l.controlX, 0);   // (-3 + 4) >> 1
    EXPECT_EQ(l.controlY, 1);   // (10 - 7) >> 1
    l.controlX = 1000;          // ignored
    IntRect r;
    CurveSegment::bounds(l, r);
    expectRect(r, -3, 4, -7, 10);
    CurveSegment::tightBounds(l, r);
    expectRect(r, -3, 4, -7, 10);
    EXPECT_EQ(CurveSegment::flatness(l), 0);
    EXPECT_FALSE(CurveSegment::isSharpBend(l));
    CurveSegment odd = line(-3, -3, 0, 0);
    EXPECT_EQ(odd.controlX, -2);  // arithmetic shift rounds down
}

TEST(CurveSegment, BoundsAndTightBounds) {
    CurveSegment c = curve(0, 0, 50, 100, 100, 0);
    IntRect r;
    CurveSegment::bounds(c, r);
    expectRect(r, 0, 100, 0, 100);
    CurveSegment::tightBounds(c, r);
    expectRect(r, 0, 100, 0, 50);  // the apex is at t = 1/2, y = 50
    // Control point below the minimum lowers it; x has no interior extremum.
    CurveSegment d = curve(0, 0, 30, -80, 60, 20);
    CurveSegment::bounds(d, r);
    expectRect(r, 0, 60, -80, 20);
    CurveSegment::tightBounds(d, r);
    // y(t) = -160t + 180t^2: minimum at t = 4/9, y = -35.6
    expectRect(r, 0, 60, -36, 20);
}

TEST(CurveSegment, SplittingAndReversing) {
    CurveSegment c = curve(0, 0, 100, 200, 300, 0);
    CurveSegment a, b;
    CurveSegment::halve(c, a, b);
    EXPECT_EQ(a.controlX, 50);
    EXPECT_EQ(a.endX, 125);  // ((0+100)/2 + (100+300)/2) / 2
    EXPECT_EQ(a.endY, 100);
    EXPECT_EQ(b.startX, 125);
    EXPECT_EQ(b.controlX, 200);
    EXPECT_EQ(b.endX, 300);
    CurveSegment sa, sb;
    CurveSegment::splitAt(c, 0x8000, sa, sb);
    EXPECT_EQ(sa.endX, a.endX);
    EXPECT_EQ(sa.endY, a.endY);
    CurveSegment::splitAt(c, 0x4000, sa, sb);  // t = 1/4
    EXPECT_EQ(sa.controlX, 25);
    EXPECT_EQ(sa.endX, 56);   // lerp(25, 150, 1/4) = 56.25
    EXPECT_EQ(sa.endY, 75);
    // Splitting in place: the first output may be the input.
    CurveSegment in = c;
    CurveSegment::halve(in, in, b);
    EXPECT_EQ(in.endX, 125);
    EXPECT_EQ(b.endX, 300);
    CurveSegment r = c;
    CurveSegment::reverse(r, r);
    EXPECT_EQ(r.startX, 300);
    EXPECT_EQ(r.endX, 0);
    EXPECT_EQ(r.controlY, 200);
    IntPoint cubic[4];
    CurveSegment::toCubic(c, cubic);
    EXPECT_EQ(cubic[0], (IntPoint{0, 0}));
    EXPECT_EQ(cubic[1], (IntPoint{67, 133}));   // start + 2/3 (control - start)
    EXPECT_EQ(cubic[2], (IntPoint{167, 133}));  // end + 2/3 (control - end)
    EXPECT_EQ(cubic[3], (IntPoint{300, 0}));
}

TEST(CurveSegment, FlatnessAndSharpBends) {
    EXPECT_EQ(CurveSegment::flatness(curve(0, 0, 50, 40, 100, 0)), 40);
    EXPECT_EQ(CurveSegment::flatness(curve(0, 0, 80, 40, 100, 0)), 40 + 30 - 15);
    EXPECT_FALSE(CurveSegment::isSharpBend(curve(0, 0, 50, 40, 100, 0)));
    EXPECT_TRUE(CurveSegment::isSharpBend(curve(0, 0, 5, 100, 10, 0)));
    EXPECT_FALSE(CurveSegment::isSharpBend(curve(0, 0, 1, 6, 2, 0)));  // c = 6 is not above 6
}

TEST(CurveSegment, Crossings) {
    // Horizontal segments never count.
    EXPECT_EQ(CurveSegment::crossings(line(0, 5, 100, 5), IntPoint{-10, 5}, 0), 0);
    CurveSegment v = line(10, 0, 10, 100);
    EXPECT_EQ(CurveSegment::crossings(v, IntPoint{0, 0}, 0), 1);    // the smaller end y counts
    EXPECT_EQ(CurveSegment::crossings(v, IntPoint{0, 100}, 0), 0);  // the larger does not
    EXPECT_EQ(CurveSegment::crossings(v, IntPoint{0, 50}, 0), 1);
    EXPECT_EQ(CurveSegment::crossings(v, IntPoint{20, 50}, 0), 0);  // ray starts right of it
    // A box wholly right of the point counts by the end points only: a curve
    // whose ray crosses both of its arms gives an even count.
    CurveSegment u = curve(100, 0, 0, 100, 100, 200);
    EXPECT_EQ(CurveSegment::crossings(u, IntPoint{0, 100}, 0) & 0xFFFF, 1);
    CurveSegment cap = curve(0, 0, 100, 200, 200, 0);  // apex at y = 100
    EXPECT_EQ(CurveSegment::crossings(cap, IntPoint{-50, 50}, 0) & 0xFFFF, 0);
    // Inside the box the curve is subdivided: one arm lies right of the point.
    EXPECT_EQ(CurveSegment::crossings(cap, IntPoint{100, 50}, 0) & 0xFFFF, 1);
    EXPECT_EQ(CurveSegment::crossings(cap, IntPoint{-50, 150}, 0) & 0xFFFF, 0);
}

TEST(CurveSegment, OffsetControl) {
    CurveSegment c = curve(0, 0, 50, 50, 100, 0);
    CurveSegment out;
    // Moved and scaled by 2: the arm from the nearer end is scaled (ties take the end's arm).
    CurveSegment::offsetControl(c, IntPoint{10, 10}, IntPoint{210, 10}, out);
    EXPECT_EQ(out.start(), (IntPoint{10, 10}));
    EXPECT_EQ(out.end(), (IntPoint{210, 10}));
    EXPECT_EQ(out.isLine, 0);
    EXPECT_NEAR(out.controlX, 110, 1);
    EXPECT_NEAR(out.controlY, 110, 1);
    // Zero-length chord keeps the arms unscaled.
    CurveSegment z = curve(5, 5, 25, 15, 5, 5);
    CurveSegment::offsetControl(z, IntPoint{0, 0}, IntPoint{40, 0}, out);
    EXPECT_EQ(out.control(), (IntPoint{60, 10}));  // q + (control - end)
    // The longer arm decides which end the control point hangs from.
    CurveSegment lop = curve(0, 0, 90, 10, 100, 0);
    CurveSegment::offsetControl(lop, IntPoint{0, 100}, IntPoint{100, 100}, out);
    EXPECT_EQ(out.control(), (IntPoint{90, 110}));
}

} // namespace
