// Quadratic Bezier segments in integer coordinates (twips or sub-pixels) and
// their geometric operations: bounds, splitting, flatness, ray crossings for
// hit tests, offsetting and conversion to a cubic. Pure computation.
#pragma once
#include <cstdint>

#include "playercore/geometry.h"

struct CurveSegment {
    int32_t startX = 0, startY = 0;
    int32_t controlX = 0, controlY = 0;  // for lines: the midpoint of the anchors
    int32_t endX = 0, endY = 0;
    int32_t isLine = 0;  // non-zero: straight, the control point is ignored

    IntPoint start() const { return IntPoint{startX, startY}; }
    IntPoint control() const { return IntPoint{controlX, controlY}; }
    IntPoint end() const { return IntPoint{endX, endY}; }

    static void setCurve(const IntPoint& start, const IntPoint& control, const IntPoint& end, CurveSegment& out);
    static void setLine(const IntPoint& p0, const IntPoint& p1, CurveSegment& out);
    // Anchors, widened by the control point for curves.
    static void bounds(const CurveSegment& seg, IntRect& out);
    // Anchors, widened by the curve's interior extremum points.
    static void tightBounds(const CurveSegment& seg, IntRect& out);
    // De Casteljau split at the 16.16 parameter t; either output may be seg.
    static void splitAt(const CurveSegment& seg, int32_t t, CurveSegment& first, CurveSegment& second);
    // The split at t = 1/2 by shifts; either output may be seg.
    static void halve(const CurveSegment& seg, CurveSegment& first, CurveSegment& second);
    static void reverse(const CurveSegment& seg, CurveSegment& out);
    // Deviation of the control point from the chord midpoint (0 for lines).
    static int32_t flatness(const CurveSegment& seg);
    // A curve whose control point sticks far out relative to its chord.
    static bool isSharpBend(const CurveSegment& seg);
    // Crossings of the horizontal ray from point towards +x; callers pass
    // depth 0 and read the low 16 bits.
    static int32_t crossings(const CurveSegment& seg, const IntPoint& point, int depth);
    // The curve moved onto new end points with a matching control point.
    static void offsetControl(const CurveSegment& seg, const IntPoint& newStart, const IntPoint& newEnd,
                              CurveSegment& out);
    // Start, the two controls and end of the equivalent cubic.
    static void toCubic(const CurveSegment& seg, IntPoint out[4]);
};
