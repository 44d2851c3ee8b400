// One composed scene with every paint kind, strokes and blend groups, written
// as a PNG into the test output folder for a person to look at.
#include <gtest/gtest.h>

#include <memory>

#include <cmath>

#include "SceneImage.h"

namespace {

// Scene at four sub-pixel units per pixel owning every surface, paint and edge list it hands out,
// resetting paints before releasing lists at the end.
struct Composer {
    FakeHost host;
    Surface surface;
    Rasterizer r{&host};
    RasterEdgePool pool;
    std::vector<RasterEdge*> lists;
    std::vector<std::unique_ptr<RasterPaint>> paints;
    static constexpr int S = 4;

    Composer(int w, int h) : surface(w, h, SurfaceFormat::kArgb32) {
        r.qualityFlags = 1;
        r.bind(surface.target(), nullptr, S);
    }
    ~Composer() {
        for (auto& p : paints) p->reset();
        for (RasterEdge* e : lists) pool.releaseList(e);
    }
    RasterPaint& paint() {
        paints.push_back(std::make_unique<RasterPaint>(&r));
        return *paints.back();
    }
    // The pointer into lists is valid only until the next newList, since push_back may move the
    // vector's storage; each builder and stroker here is done with its list before another is
    // made.
    RasterEdge** newList() {
        lists.push_back(nullptr);
        return &lists.back();
    }
    // Pixel coordinates to sub-pixel units with rounding: at(1.3, 2) gives (5, 8).
    static IntPoint at(double x, double y) { return IntPoint{int(std::lround(S * x)), int(std::lround(S * y))}; }
    // A closed circle of eight quadratic arcs (pixels).
    void circle(EdgeBuilder& b, double cx, double cy, double rad) {
        // Each quadratic spans 45 degrees; a control at rad / cos(22.5 degrees) on the mid angle
        // is where the end tangents meet, so each arc touches the circle at its ends. For rad 32,
        // k is about 34.6.
        const double k = rad / std::cos(M_PI / 8);
        for (int i = 0; i < 8; ++i) {
            double a0 = i * M_PI / 4, a1 = (i + 1) * M_PI / 4, am = (a0 + a1) / 2;
            CurveSegment s;
            CurveSegment::setCurve(at(cx + rad * std::cos(a0), cy + rad * std::sin(a0)),
                                   at(cx + k * std::cos(am), cy + k * std::sin(am)),
                                   at(cx + rad * std::cos(a1), cy + rad * std::sin(a1)), s);
            b.addCurve(s);
        }
    }
    void polygon(EdgeBuilder& b, const std::vector<double>& xy) {
        // Vertices come as x, y pairs; the last edge returns to the first vertex.
        size_t n = xy.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            size_t j = (i + 1) % n;
            CurveSegment s;
            CurveSegment::setLine(at(xy[2 * i], xy[2 * i + 1]), at(xy[2 * j], xy[2 * j + 1]), s);
            b.addCurve(s);
        }
    }
    // Returns a builder writing into a fresh list, tagged with the host version.
    EdgeBuilder builder(RasterPaint& p, uint8_t rule = 2) {
        EdgeBuilder b;
        b.init(&pool, host.version, nullptr, newList());
        b.paintA = &p;
        b.fillRule = rule;
        return b;
    }
    void gradient(RasterPaint& p, int type, uint8_t flags, uint32_t c0, uint32_t c1, double cx, double cy,
                  double size) {
        p.setKind(kPaintGradient);
        GradientRecord& g = *p.gradient();
        g.type = type;
        g.flags = flags;
        // Three stops: c0, white in the middle, c1.
        g.stopCount = 3;
        g.ratios[0] = 0;
        g.ratios[1] = 128;
        g.ratios[2] = 255;
        g.colours[0] = c0;
        g.colours[1] = 0xFFFFFFFF;
        g.colours[2] = c1;
        g.focalRatio = 160;
        // Device pixels (x 256) to gradient units: the square spans 2 * size pixels.
        int32_t a = int32_t(double(1 << 16) * 32768.0 / (2 * size));
        g.matrix.a = g.matrix.d = a;
        g.matrix.tx = int32_t(-cx * 256 * a / 65536.0);
        g.matrix.ty = int32_t(-cy * 256 * a / 65536.0);
    }
};

TEST(ComposedScene, AllPaintKindsStrokesAndGroups) {
    Composer c(240, 160);
    // Background and prepare come before any shape is added.
    c.r.drawBackground(0xE8E4DC);
    c.r.prepare();

    // Linear gradient band with reflect spread.
    RasterPaint& lin = c.paint();
    c.gradient(lin, 0x10, 4, 0xFF2040E0, 0xFFE04020, 60, 30, 25);
    RasterPaint::buildProcs(lin);
    {
        EdgeBuilder b = c.builder(lin);
        c.polygon(b, {8, 8, 232, 8, 232, 40, 8, 40});
        c.r.addShape(c.lists.back(), &lin, nullptr, nullptr);
    }
    // Linear-RGB radial disc.
    RasterPaint& rad = c.paint();
    c.gradient(rad, 0x12, 1, 0xFF10A040, 0xFF002010, 45, 90, 32);
    RasterPaint::buildProcs(rad);
    {
        EdgeBuilder b = c.builder(rad);
        c.circle(b, 45, 90, 32);
        c.r.addShape(c.lists.back(), &rad, nullptr, nullptr);
    }
    // Focal gradient disc with repeat spread.
    RasterPaint& foc = c.paint();
    c.gradient(foc, 0x13, 8, 0xFFE0A000, 0xFF600080, 120, 95, 30);
    RasterPaint::buildProcs(foc);
    {
        EdgeBuilder b = c.builder(foc);
        c.circle(b, 120, 95, 30);
        c.r.addShape(c.lists.back(), &foc, nullptr, nullptr);
    }
    // Smoothed, repeated, rotated checkerboard bitmap in a rounded square.
    PixelBuffer checker;
    checker.allocate(PixelBuffer::kArgb32, 4, 4, nullptr, false);
    checker.lock();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) checker.row32(y)[x] = ((x + y) & 1) ? 0xFF303060u : 0xFFF0F0A0u;
    checker.unlock();
    RasterPaint& bmp = c.paint();
    bmp.setKind(kPaintBitmap);
    {
        BitmapRecord& b = *bmp.bitmap();
        b.source = &checker;
        b.flags = 0;
        // Scale 1/6 turned 0.4 radians: a and d are about 10060, b about 4253 and c about -4253.
        double ang = 0.4, sc = 1.0 / 6.0;
        b.matrix.a = int32_t(65536 * sc * std::cos(ang));
        b.matrix.b = int32_t(65536 * sc * std::sin(ang));
        b.matrix.c = int32_t(-65536 * sc * std::sin(ang));
        b.matrix.d = int32_t(65536 * sc * std::cos(ang));
    }
    RasterPaint::buildProcs(bmp);
    {
        EdgeBuilder b = c.builder(bmp);
        c.polygon(b, {165, 60, 225, 60, 232, 90, 225, 125, 165, 125, 158, 90});
        c.r.addShape(c.lists.back(), &bmp, nullptr, nullptr);
    }
    // Multiply group of two overlapping discs, and a screen group.
    BlendGroupStack multiply;
    multiply.push(3, nullptr);
    // Both discs share one multiply group, the second translucent, so their overlap is composited
    // together first.
    for (auto [x, col] : {std::pair{70.0, 0xFFFF8080u}, std::pair{95.0, 0xC08080FFu}}) {
        RasterPaint& p = c.paint();
        p.setColour(col);
        RasterPaint::buildProcs(p);
        EdgeBuilder b = c.builder(p);
        c.circle(b, x, 135, 18);
        c.r.addShape(c.lists.back(), &p, nullptr, &multiply);
    }
    BlendGroupStack screen;
    screen.push(4, nullptr);
    {
        RasterPaint& p = c.paint();
        p.setColour(0xFF406080);
        RasterPaint::buildProcs(p);
        EdgeBuilder b = c.builder(p);
        c.polygon(b, {140, 20, 200, 20, 200, 70, 140, 70});
        c.r.addShape(c.lists.back(), &p, nullptr, &screen);
    }
    // Strokes: a thick mitred star, a round-capped curve and a thin square-capped line.
    RasterPaint& ink = c.paint();
    ink.setColour(0xFF202020);
    RasterPaint::buildProcs(ink);
    {
        // Width 3 * S, 12 units, is above the thick limit of 3, so the star goes through
        // strokeThick with joins; the miter limit 3 * 256 is 3 widths, and the tenth segment ends
        // on the first point.
        Stroker st(&c.pool, 10, nullptr, Composer::S, c.newList(), 0x20 | 0x40 | 0x100, 3 * 256);
        st.setLineWidth(3 * Composer::S, &ink);
        const double star[] = {45, 60, 52, 82, 75, 82, 57, 96, 64, 118, 45, 104, 26, 118, 33, 96, 15, 82, 38, 82};
        for (int i = 0; i < 10; ++i) {
            int j = (i + 1) % 10;
            CurveSegment s;
            CurveSegment::setLine(IntPoint{int(Composer::S * star[2 * i]), int(Composer::S * star[2 * i + 1])},
                                  IntPoint{int(Composer::S * star[2 * j]), int(Composer::S * star[2 * j + 1])}, s);
            st.addSegment(s);
        }
        st.endPath();
        c.r.addShape(c.lists.back(), &ink, nullptr, nullptr);
    }
    RasterPaint& red = c.paint();
    red.setColour(0xE0C02020);
    RasterPaint::buildProcs(red);
    {
        // Flags 0 select arc caps at both ends in endPath, and the null display list keeps
        // passThrough off; the width is 24 units.
        Stroker st(&c.pool, 10, nullptr, Composer::S, c.newList(), 0, 0);
        st.setLineWidth(6 * Composer::S, &red);
        CurveSegment s;
        CurveSegment::setCurve(IntPoint{130 * 4, 150 * 4}, IntPoint{175 * 4, 100 * 4}, IntPoint{225 * 4, 148 * 4}, s);
        st.addSegment(s);
        st.endPath();
        c.r.addShape(c.lists.back(), &red, nullptr, nullptr);
    }
    {
        // Width S is one device pixel but above 3 units, so it is stroked as thick and gets square
        // caps at both ends, 0x80 for the start and 0x200 for the end.
        Stroker st(&c.pool, 10, nullptr, Composer::S, c.newList(), 0x80 | 0x200, 0);
        st.setLineWidth(Composer::S, &ink);
        CurveSegment s;
        CurveSegment::setLine(IntPoint{10 * 4, 152 * 4}, IntPoint{235 * 4, 52 * 4}, s);
        st.addSegment(s);
        st.endPath();
        c.r.addShape(c.lists.back(), &ink, nullptr, nullptr);
    }
    // A translucent veil over part of everything.
    RasterPaint& veil = c.paint();
    veil.setColour(0x60FFFFFF);
    RasterPaint::buildProcs(veil);
    {
        EdgeBuilder b = c.builder(veil);
        c.polygon(b, {0, 140, 240, 100, 240, 160, 0, 160});
        c.r.addShape(c.lists.back(), &veil, nullptr, nullptr);
    }
    c.r.paint();
    // The checker is released only after paint, since the bitmap paint refers to it while drawing.
    checker.release();

    std::string path = outputFolder() + "/composed-scene.png";
    ASSERT_TRUE(c.surface.writePng(path));
    // The background stays exact where nothing was drawn.
    EXPECT_EQ(c.surface.pixel(2, 2), 0xFFE8E4DCu);
    // The gradient band, the bitmap and the stroke left their marks.
    EXPECT_NE(c.surface.pixel(100, 20), 0xFFE8E4DCu);
    EXPECT_NE(c.surface.pixel(190, 90), 0xFFE8E4DCu);
    // (45, 61) sits next to the star's top point at (45, 60), under opaque ink.
    EXPECT_EQ(c.surface.pixel(45, 61) >> 24, 0xFFu);
    // The scene builds three gradient paints; the host must report three ramps held after
    // painting.
    EXPECT_EQ(c.host.rampsHeld, 3);
}

} // namespace
