/*
 * Handles quadratic curve segments with integer coordinates: construction, bounding boxes,
 * subdivision, flatness tests, ray-crossing counts and conversion to cubic control points. A line
 * is stored as a curve whose control point is the chord midpoint, with isLine set. This lets
 * splitting and reversing treat both the same, while bounds, flatness and bend tests shortcut
 * lines. Parameters and ratios are fractions scaled by 0x10000, as kTwoThirds = 0xAAAA shows, and
 * sums go through numconv's wrapping add and subtract. The split and reverse functions copy their
 * input first, so an output may alias it.
 */
#include "render/CurveSegment.h"

#include <algorithm>
#include <cstdlib>

#include "playercore/numconv.h"
#include "render/FixedMath.h"

using FixedMath::mul16;
using numconv::wrapAdd;
using numconv::wrapSub;

namespace {

// Floor of the mean of two coordinates (an arithmetic shift of the sum, without overflow).
inline int32_t mid(int32_t a, int32_t b) { return int32_t((int64_t(a) + b) >> 1); }

// p + (q - p) * t, so t = 0x8000 lands halfway.
inline int32_t lerp(int32_t p, int32_t q, int32_t t) { return wrapAdd(p, mul16(wrapSub(q, p), t)); }

// The value of one coordinate at its interior extremum, or a when there is none.
int32_t extremum(int32_t a, int32_t b, int32_t c) {
    // For the coordinate a - 2t(a - b) + t²(a - 2b + c), the extremum lies at t = g / k. The tests
    // accept it only when that t is in [0, 1]. For example a = 0, b = 10, c = 0 gives k = -20, g =
    // -10, t = 0.5, and the value 0 + 10 - 5 = 5.
    int32_t k = wrapAdd(wrapSub(a, wrapAdd(b, b)), c), g = wrapSub(a, b);
    bool sameSign = (k > 0 && g >= 0) || (k < 0 && g <= 0);
    if (!sameSign || std::abs(int64_t(k)) < std::abs(int64_t(g))) return a;
    int32_t t = FixedMath::div16(g, k);
    return wrapAdd(wrapSub(a, wrapAdd(mul16(t, g), mul16(t, g))), mul16(mul16(t, t), k));
}

} // namespace

void CurveSegment::setCurve(const IntPoint& s, const IntPoint& c, const IntPoint& e, CurveSegment& out) {
    out.startX = s.x, out.startY = s.y;
    out.controlX = c.x, out.controlY = c.y;
    out.endX = e.x, out.endY = e.y;
    out.isLine = 0;
}

void CurveSegment::setLine(const IntPoint& p0, const IntPoint& p1, CurveSegment& out) {
    setCurve(p0, IntPoint{mid(p0.x, p1.x), mid(p0.y, p1.y)}, p1, out);
    out.isLine = 1;
}

void CurveSegment::bounds(const CurveSegment& seg, IntRect& r) {
    // The endpoints fix min <= max, so the control point can fall outside on only one side per
    // axis, and an else-if is enough.
    r.xmin = std::min(seg.startX, seg.endX);
    r.xmax = std::max(seg.startX, seg.endX);
    r.ymin = std::min(seg.startY, seg.endY);
    r.ymax = std::max(seg.startY, seg.endY);
    if (seg.isLine) return;
    if (seg.controlX < r.xmin) r.xmin = seg.controlX;
    else if (seg.controlX > r.xmax) r.xmax = seg.controlX;
    if (seg.controlY < r.ymin) r.ymin = seg.controlY;
    else if (seg.controlY > r.ymax) r.ymax = seg.controlY;
}

void CurveSegment::tightBounds(const CurveSegment& seg, IntRect& r) {
    // Unlike bounds, this adds the curve's real turning point on each axis. Where an axis has
    // none, extremum returns the start coordinate, which the box already holds.
    r = IntRect::fromTwoPoints(seg.start(), seg.end());
    if (seg.isLine) return;
    r.unionPoint(IntPoint{extremum(seg.startX, seg.controlX, seg.endX), extremum(seg.startY, seg.controlY, seg.endY)});
}

void CurveSegment::splitAt(const CurveSegment& segIn, int32_t t, CurveSegment& first, CurveSegment& second) {
    // The copy lets first or second be the same object as segIn.
    const CurveSegment seg = segIn;
    IntPoint a{lerp(seg.startX, seg.controlX, t), lerp(seg.startY, seg.controlY, t)};
    IntPoint b{lerp(seg.controlX, seg.endX, t), lerp(seg.controlY, seg.endY, t)};
    IntPoint m{lerp(a.x, b.x, t), lerp(a.y, b.y, t)};
    setCurve(seg.start(), a, m, first);
    first.isLine = seg.isLine;
    setCurve(m, b, seg.end(), second);
    second.isLine = seg.isLine;
}

void CurveSegment::halve(const CurveSegment& segIn, CurveSegment& first, CurveSegment& second) {
    const CurveSegment seg = segIn;
    // The same construction as splitAt at one half, using mid's floored averages.
    IntPoint a{mid(seg.startX, seg.controlX), mid(seg.startY, seg.controlY)};
    IntPoint b{mid(seg.controlX, seg.endX), mid(seg.controlY, seg.endY)};
    IntPoint m{mid(a.x, b.x), mid(a.y, b.y)};
    setCurve(seg.start(), a, m, first);
    first.isLine = seg.isLine;
    setCurve(m, b, seg.end(), second);
    second.isLine = seg.isLine;
}

void CurveSegment::reverse(const CurveSegment& seg, CurveSegment& out) {
    const CurveSegment s = seg;
    out = s;
    out.startX = s.endX, out.startY = s.endY;
    out.endX = s.startX, out.endY = s.startY;
}

int32_t CurveSegment::flatness(const CurveSegment& seg) {
    if (seg.isLine) return 0;
    // An approximate distance from the control point to the chord midpoint.
    return IntPoint::approxLength(wrapSub(mid(seg.startX, seg.endX), seg.controlX),
                                  wrapSub(mid(seg.startY, seg.endY), seg.controlY));
}

bool CurveSegment::isSharpBend(const CurveSegment& seg) {
    if (seg.isLine) return false;
    int32_t c = flatness(seg);
    return c > 6 && IntPoint::approxDistance(seg.start(), seg.end()) < 2 * c;
}

int32_t CurveSegment::crossings(const CurveSegment& seg, const IntPoint& p, int depth) {
    IntRect r;
    bounds(seg, r);
    // Counts crossings of a ray from p toward +x. Segments wholly left of p, or outside the
    // half-open y range [ymin, ymax), add nothing. While the box still holds p, the segment is
    // halved, down to depth 12 or a diagonal of 4.
    if (r.xmax < p.x || p.y < r.ymin || p.y >= r.ymax) return 0;
    if (r.containsPoint(p) && depth < 12 && r.diagonal() > 4) {
        CurveSegment a, b;
        halve(seg, a, b);
        return uint16_t(crossings(a, p, depth + 1) + crossings(b, p, depth + 1));
    }
    int32_t y0 = seg.startY, y1 = seg.endY;
    if (y0 == y1) return 0;
    // The half-open test counts a vertex shared by two segments once. A horizontal chord never
    // counts.
    return std::min(y0, y1) <= p.y && p.y < std::max(y0, y1) ? 1 : 0;
}

void CurveSegment::offsetControl(const CurveSegment& seg, const IntPoint& p, const IntPoint& q, CurveSegment& out) {
    int32_t chord = IntPoint::distance(seg.start(), seg.end());
    // Scales control arms by the ratio of the new chord p–q to the old one. A degenerate old chord
    // uses 0x10000, which leaves them unchanged.
    int32_t ratio = chord <= 0 ? 0x10000 : FixedMath::div16(IntPoint::distance(p, q), chord);
    int32_t v1x = wrapSub(seg.controlX, seg.startX), v1y = wrapSub(seg.controlY, seg.startY);
    int32_t v2x = wrapSub(seg.controlX, seg.endX), v2y = wrapSub(seg.controlY, seg.endY);
    IntPoint c;
    // The longer of the two control arms is kept and hung from the matching new endpoint.
    if (IntPoint::approxLength(v1x, v1y) > IntPoint::approxLength(v2x, v2y))
        c = IntPoint{wrapAdd(p.x, mul16(v1x, ratio)), wrapAdd(p.y, mul16(v1y, ratio))};
    else
        c = IntPoint{wrapAdd(q.x, mul16(v2x, ratio)), wrapAdd(q.y, mul16(v2y, ratio))};
    setCurve(p, c, q, out);
}

void CurveSegment::toCubic(const CurveSegment& seg, IntPoint out[4]) {
    // Degree elevation: each inner cubic control lies two thirds of the way from its endpoint
    // toward the quadratic control.
    const int32_t kTwoThirds = 0xAAAA;
    out[0] = seg.start();
    out[1] = IntPoint{lerp(seg.startX, seg.controlX, kTwoThirds), lerp(seg.startY, seg.controlY, kTwoThirds)};
    out[2] = IntPoint{lerp(seg.endX, seg.controlX, kTwoThirds), lerp(seg.endY, seg.controlY, kTwoThirds)};
    out[3] = seg.end();
}
