// Blend groups: every blend mode over a background, groups of several
// shapes composited in isolation, group colour transforms, alpha and erase
// groups at the top level, and the anti-aliased (coverage run) path.
#include <gtest/gtest.h>

#include <memory>

#include "SceneImage.h"

namespace {

// Opaque background laid out as lanes() reads it, giving lanes b 0xC0, g 0x80, r 0x40, a 0xFF.
constexpr uint32_t kBackground = 0xFF4080C0;

// Splits a colour word into work lanes without premultiplying.
WorkPixel lanes(uint32_t c) {
    return WorkPixel{uint16_t(c & 0xFF), uint16_t((c >> 8) & 0xFF), uint16_t((c >> 16) & 0xFF), uint16_t(c >> 24)};
}
// Inverse of lanes, keeping only the low 8 bits of each lane.
uint32_t word(const WorkPixel& p) {
    return uint32_t(p.b & 0xFF) | uint32_t(p.g & 0xFF) << 8 | uint32_t(p.r & 0xFF) << 16 | uint32_t(p.a & 0xFF) << 24;
}
// Scales colour lanes by (a + 1) >> 8 and leaves opaque colours untouched; for 0x80E03010 red
// becomes 224 * 129 >> 8 = 112.
WorkPixel premul(uint32_t argb) {
    unsigned a = argb >> 24;
    WorkPixel p = lanes(argb);
    if (a < 255) {
        p.b = uint16_t((p.b * (a + 1)) >> 8);
        p.g = uint16_t((p.g * (a + 1)) >> 8);
        p.r = uint16_t((p.r * (a + 1)) >> 8);
    }
    return p;
}

// A surface filled with kBackground and a rasterizer bound at the given scale; shapes from rect
// stay owned here until the scene ends, paints reset before their edge lists are released.
struct GroupScene {
    FakeHost host;
    Surface surface;
    Rasterizer r{&host};
    RasterEdgePool pool;
    std::vector<RasterEdge*> lists;
    std::vector<std::unique_ptr<RasterPaint>> paints;
    GroupScene(int w, int h, int scale = 1) : surface(w, h, 8) {
        r.bind(surface.target(), nullptr, scale);
        r.prepare();
        surface.fill(kBackground);
        r.hasBackground = 1;
    }
    ~GroupScene() {
        for (auto& p : paints) p->reset();
        for (RasterEdge* e : lists) pool.releaseList(e);
    }
    // Adds a solid rectangle given in whole pixels, scaled to sub-pixel units, and registers it
    // with the group stack. The paint sits behind a unique_ptr, so the returned reference stays
    // valid as more shapes are added.
    RasterPaint& rect(uint32_t argb, int x0, int y0, int x1, int y1, BlendGroupStack* stack) {
        paints.push_back(std::make_unique<RasterPaint>(&r));
        RasterPaint& p = *paints.back();
        p.setColour(argb);
        RasterPaint::buildProcs(p);
        RasterEdge* list = nullptr;
        EdgeBuilder b;
        b.init(&pool, 10, nullptr, &list);
        b.paintA = &p;
        b.fillRule = 2;
        int s = r.scale;
        // Corners in order around the rectangle; j wraps so the fourth edge closes back to the
        // first corner.
        const int xy[8] = {x0 * s, y0 * s, x1 * s, y0 * s, x1 * s, y1 * s, x0 * s, y1 * s};
        for (int i = 0; i < 4; ++i) {
            int j = (i + 1) % 4;
            CurveSegment seg;
            CurveSegment::setLine(IntPoint{xy[2 * i], xy[2 * i + 1]}, IntPoint{xy[2 * j], xy[2 * j + 1]}, seg);
            b.addCurve(seg);
        }
        lists.push_back(list);
        r.addShape(list, &p, nullptr, stack);
        return p;
    }
};

// Modes 2 to 14 for an opaque and a half-transparent source: the inside colour comes from
// blendModePixel with the premultiplied source over the background lanes, and everything outside
// [2,6) x [1,3) must stay background.
TEST(BlendGroups, EveryModeOverTheBackground) {
    const uint32_t sources[] = {0xFFE03010, 0x80E03010};
    for (uint32_t src : sources) {
        for (int mode = 2; mode <= 14; ++mode) {
            // A fresh scene per case, so no earlier group leaves pixels behind.
            GroupScene sc(8, 4);
            BlendGroupStack stack;
            stack.push(uint8_t(mode), nullptr);
            sc.rect(src, 2, 1, 6, 3, &stack);
            EXPECT_EQ(stack.depth, 2);  // the shape became a layer of its own
            sc.r.paint();
            WorkPixel want = lanes(kBackground);
            // Alpha and erase groups at the top level draw nothing.
            if (mode != 11 && mode != 12) ColorOps::blendModePixel(premul(src), want, mode);
            std::vector<uint32_t> expected;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 8; ++x)
                    expected.push_back(x >= 2 && x < 6 && y >= 1 && y < 3 ? word(want) : kBackground);
            // Names end in -half for the translucent source, keeping the two runs of each mode
            // apart.
            std::string name = "blend-mode" + std::to_string(mode) + (src >> 24 == 255 ? "" : "-half");
            EXPECT_EQ(compareScene(name, sc.surface, expected), "") << name;
        }
    }
}

TEST(BlendGroups, SeveralShapesCompositeInIsolation) {
    // A multiply group holding an opaque red square and a half-blue square
    // overlapping it: inside the group they are composited normally over
    // transparent black, then the result is multiplied onto the background.
    for (int scale : {1, 4}) {
        // The rectangles lie on whole pixels, so scale 4 must give exactly the scale 1 result.
        GroupScene sc(10, 6, scale);
        BlendGroupStack stack;
        stack.push(3, nullptr);
        sc.rect(0xFFFF0000, 1, 1, 6, 5, &stack);
        // The second shape of the same object finds the layer entry on top and
        // only records its layer there.
        sc.rect(0x800000FF, 4, 1, 9, 5, &stack);
        sc.r.paint();
        // The group starts as transparent black; pixels outside both squares keep the background,
        // since nothing of the group lands there.
        auto expect = [&](bool red, bool blue) {
            WorkPixel g{0, 0, 0, 0};
            if (red) ColorOps::overPixel(premul(0xFFFF0000), g);
            if (blue) ColorOps::overPixel(premul(0x800000FF), g);
            WorkPixel out = lanes(kBackground);
            if (red || blue) ColorOps::blendModePixel(g, out, 3);
            return word(out);
        };
        std::vector<uint32_t> want;
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 10; ++x) {
                bool in = y >= 1 && y < 5;
                // Red covers x 1..5 and blue x 4..8 on rows 1..4, so x 4 and 5 hold both.
                want.push_back(expect(in && x >= 1 && x < 6, in && x >= 4 && x < 9));
            }
        EXPECT_EQ(compareScene("group-multiply-scale" + std::to_string(scale), sc.surface, want), "");
    }
}

TEST(BlendGroups, GroupTransformAppliesToTheFlattenedGroup) {
    GroupScene sc(8, 4);
    BlendGroupStack stack;
    ColorXform half;
    half.aa = 128;
    half.updateFlags();
    stack.push(2, &half);
    sc.rect(0xFF00FF00, 1, 1, 7, 3, &stack);
    sc.r.paint();
    // Alpha-only lookup: every lane * 128 >> 8, then "over" the background.
    WorkPixel g = premul(0xFF00FF00);
    g.b = uint16_t((g.b * 128) >> 8);
    g.g = uint16_t((g.g * 128) >> 8);
    g.r = uint16_t((g.r * 128) >> 8);
    g.a = uint16_t((g.a * 128) >> 8);
    WorkPixel out = lanes(kBackground);
    ColorOps::overPixel(g, out);
    // (3,2) lies inside [1,7) x [1,3), (0,0) outside it.
    EXPECT_EQ(sc.surface.pixel(3, 2), word(out));
    EXPECT_EQ(sc.surface.pixel(0, 0), kBackground);
}

TEST(BlendGroups, StackCopiesAndTransforms) {
    BlendGroupStack a;
    ColorXform x;
    x.rb = 40;
    x.updateFlags();
    a.push(3, &x);
    a.push(1, nullptr);
    a.layer[0] = 7;
    BlendGroupStack b;
    // The copy holds its own transform object, seen by the differing pointer, without the lookup
    // of the original.
    b.copyFrom(a);
    EXPECT_EQ(b.depth, 2);
    EXPECT_EQ(b.layer[0], 7);
    ASSERT_NE(b.transform[0], nullptr);
    EXPECT_NE(b.transform[0], a.transform[0]);
    EXPECT_EQ(b.transform[0]->lookup, nullptr);
    EXPECT_EQ(b.transform[1], nullptr);
    // Identity transforms make no lookup; others a general or alpha-only one.
    ColorXform id;
    b.setTransform(1, &id);
    EXPECT_EQ(b.ensureLookup(1), nullptr);
    ASSERT_NE(b.ensureLookup(0), nullptr);
    EXPECT_EQ(b.ensureLookup(0)->mode, 1);
    b.cursor = 0x80;
    int counter = 0;
    EXPECT_EQ(b.nextLookup(counter), b.transform[0]->lookup);
    EXPECT_EQ(b.nextLookup(counter), nullptr);
    b.dropTransform(0);
    EXPECT_EQ(b.transform[0], nullptr);
}

} // namespace

namespace {

TEST(BlendGroups, AntiAliasedGroupEdgesBlendPartially) {
    // A screen group whose shape edges fall inside pixels at scale 4: the
    // interior equals the aliased result, the partly covered pixels lie
    // between the background and it.
    GroupScene aa(12, 6, 4);
    BlendGroupStack stack;
    stack.push(4, nullptr);
    {
        aa.paints.push_back(std::make_unique<RasterPaint>(&aa.r));
        RasterPaint& p = *aa.paints.back();
        p.setColour(0xC0E03010);
        RasterPaint::buildProcs(p);
        RasterEdge* list = nullptr;
        EdgeBuilder b;
        b.init(&aa.pool, 10, nullptr, &list);
        b.paintA = &p;
        b.fillRule = 2;
        const int xy[8] = {6, 5, 38, 5, 38, 19, 6, 19};  // 1.5 .. 9.5 x 1.25 .. 4.75 pixels
        for (int i = 0; i < 4; ++i) {
            int j = (i + 1) % 4;
            CurveSegment seg;
            CurveSegment::setLine(IntPoint{xy[2 * i], xy[2 * i + 1]}, IntPoint{xy[2 * j], xy[2 * j + 1]}, seg);
            b.addCurve(seg);
        }
        aa.lists.push_back(list);
        aa.r.addShape(list, &p, nullptr, &stack);
    }
    aa.r.paint();
    WorkPixel full = lanes(kBackground);
    ColorOps::blendModePixel(premul(0xC0E03010), full, 4);
    // Row 2 lies wholly inside 1.25..4.75 and columns 2 to 8 inside 1.5..9.5, so they match the
    // aliased result exactly.
    for (int x = 2; x < 9; ++x) EXPECT_EQ(aa.surface.pixel(x, 2), word(full)) << x;
    // Column 1 is half covered, so each colour lane must lie between background and full result,
    // allowing one unit of rounding.
    for (int lane = 0; lane < 3; ++lane) {
        unsigned bg = (kBackground >> (8 * lane)) & 0xFF, in = (word(full) >> (8 * lane)) & 0xFF;
        unsigned edge = (aa.surface.pixel(1, 2) >> (8 * lane)) & 0xFF;
        EXPECT_GE(edge, std::min(bg, in) - 1) << lane;
        EXPECT_LE(edge, std::max(bg, in) + 1) << lane;
    }
    EXPECT_NE(aa.surface.pixel(1, 2), kBackground);
    EXPECT_EQ(aa.surface.pixel(0, 2), kBackground);
}

// Thirty translucent paints chained through activeNext; host version 8 or more keeps 24 per
// coverage list, older ones 12, each extra overwriting the last slot, which ends up holding the
// thirtieth.
TEST(BlendGroups, CoverageRunsKeepAtMost24Or12Paints) {
    for (int version : {7, 8}) {
        FakeHost host;
        host.version = version;
        Surface s(4, 1, 8);
        Rasterizer r(&host);
        r.bind(s.target(), nullptr, 4);
        std::vector<std::unique_ptr<RasterPaint>> paints;
        for (int i = 0; i < 30; ++i) {
            paints.push_back(std::make_unique<RasterPaint>(&r));
            paints.back()->setColour(0x40102030);
            if (i) paints[i - 1]->activeNext = paints[i].get();
        }
        CoverageRun run{};
        run.addPaints(r, paints[0].get());
        EXPECT_EQ(run.paintCount[0], version >= 8 ? 24 : 12);
        EXPECT_EQ(run.count, 1);
        EXPECT_EQ(run.transparent, 1);
        // Later paints overwrote the last slot.
        EXPECT_EQ(run.lists[0][run.paintCount[0] - 1], paints[29].get());
    }
}

} // namespace
