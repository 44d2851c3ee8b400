// Turns stroked paths into closed outlines of filled edges: thick outlines
// with round, bevel, miter or no joins and round, flat or square caps, one-to-
// three-unit hairlines, pixel hinting, and an unstroked pass-through while
// printing. Coordinates are rasteriser sub-pixels.
#pragma once
#include <cstdint>

#include "playercore/geometry.h"
#include "raster/EdgeBuilder.h"

class Stroker {
public:
    enum : uint16_t {
        kHinting = 0x0001,
        kJoinMask = 0x0030,
        kJoinRound = 0x00,
        kJoinBevel = 0x10,
        kJoinMiter = 0x20,
        kJoinNone = 0x30,
        kStartCapMask = 0x00C0,
        kEndCapMask = 0x0300,
        kNoClose = 0x0400,
    };
    static constexpr int32_t kNoPoint = int32_t(0x80000000);

    // aaScale is the anti-aliasing scale of the display list being drawn
    // (1 without one).
    Stroker(RasterEdgePool* pool, int contentVersion, const EdgeTarget* displayList, int32_t aaScale,
            RasterEdge** edgeList, uint16_t flags, uint16_t miterLimit);

    void setLineWidth(int32_t width, RasterPaint* paint);
    void addSegment(const CurveSegment& seg);
    void endPath();

    void addLine(const IntPoint& p0, const IntPoint& p1);
    void addSquareCap(const IntPoint& p0, const IntPoint& p1);
    void addArc(const IntPoint& from, const IntPoint& to, const IntPoint& centre);
    void addMiterJoin(const CurveSegment& before, const CurveSegment& after, const IntPoint& centre, bool reverse);
    void strokeThick(const CurveSegment& seg);
    void strokeThinLine(const CurveSegment& seg);
    void strokeThinCurve(const CurveSegment& seg);
    static bool startMatches(const CurveSegment& seg, const IntPoint& p, int32_t tolerance);

    EdgeBuilder builder;
    bool thick = false;
    int32_t width = 0;
    bool hasFirst = false;
    IntPoint firstLeft, firstStart, firstRight;
    IntPoint lastLeft, lastEnd, lastRight;
    // End of the latest accepted segment, or (kNoPoint, kNoPoint). A renderer
    // sets it for a move so that a subpath without segments draws a dot.
    IntPoint lastPoint{kNoPoint, kNoPoint};
    uint16_t flags;
    uint16_t miterLimit;
    CurveSegment currentLeft, currentRight;
    CurveSegment previousLeft, previousRight;
    CurveSegment firstLeftSegment, firstRightSegment;
    int32_t aaScale;

private:
    bool passThrough() const;
    bool hinting() const { return flags & kHinting; }
    bool thinRegime() const { return !thick && !(hinting() && aaScale != 1); }
    CurveSegment snap(const CurveSegment& seg) const;
    void thinOffsets(int32_t x0, int32_t y0, int32_t x1, int32_t y1, IntPoint& dq, IntPoint& dp) const;
    void thinJoin(const IntPoint& start, const IntPoint& q, const IntPoint& p, const IntPoint& end,
                  const IntPoint& s, const IntPoint& r);
};
