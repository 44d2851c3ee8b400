// Edge building: orientation, splitting at vertical extremes and by length,
// coverage measurement and clamping into the 16-bit range.
#include "raster/EdgeBuilder.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "raster/RasterPaint.h"

namespace {
// Bound on recursive splitting. Pieces produced beyond this depth are dropped.
constexpr int kMaxDepth = 16;

// Content coordinates can be anywhere in 32 bits: sums are formed in 64 bits.
int64_t flatnessOf(int64_t x0, int64_t y0, int64_t cx, int64_t cy, int64_t x1, int64_t y1) {
    int64_t dx = std::llabs(((x0 + x1) >> 1) - cx);
    int64_t dy = std::llabs(((y0 + y1) >> 1) - cy);
    // Approximates the distance between the control point and the chord midpoint without a square
    // root. Example: dx=4, dy=2 gives 4 + 2 - 1 = 5, against an exact 4.47.
    return dx + dy - (std::min(dx, dy) >> 1);
}

// Clamps a 64-bit value into the int32 range.
int32_t saturate(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
} // namespace

void RasterEdge::setFromSegment(const CurveSegment& s) {
    // Coordinates are truncated to 16 bits, so the segment must already lie in that range.
    x0 = int16_t(s.startX);
    y0 = int16_t(s.startY);
    cx = int16_t(s.controlX);
    cy = int16_t(s.controlY);
    x1 = int16_t(s.endX);
    y1 = int16_t(s.endY);
    isStraight = CurveSegment::flatness(s) < 2;
}

// ---- builder ---------------------------------------------------------------

void EdgeBuilder::init(RasterEdgePool* edgePool, int version, const EdgeTarget* dl, RasterEdge** list) {
    pool = edgePool;
    contentVersion = version;
    displayList = dl;
    edgeList = list;
    flags = 0;
    hasMatrix = 0;
    paintA = paintB = nullptr;
    fillRule = 0;
    lineWidth = 0;
    depth = 0;
}

void EdgeBuilder::addSplit(const CurveSegment& a, const CurveSegment& b) {
    // Past the depth limit both halves are silently dropped.
    if (depth >= kMaxDepth) return;
    ++depth;
    addCurve(a);
    addCurve(b);
    --depth;
}

// Unions the segment's tight bounds, after the matrix if one is set, into the coverage bounds of
// bitmap and gradient paints. Slot 0 receives them when flag bit 2 is set, slot 1 when bit 1 is.
void EdgeBuilder::measure(const CurveSegment& s) {
    CurveSegment m = s;
    if (hasMatrix) {
        IntPoint p0 = matrix.transformPoint(IntPoint{s.startX, s.startY});
        IntPoint c = matrix.transformPoint(IntPoint{s.controlX, s.controlY});
        IntPoint p1 = matrix.transformPoint(IntPoint{s.endX, s.endY});
        m.startX = p0.x, m.startY = p0.y, m.controlX = c.x, m.controlY = c.y, m.endX = p1.x, m.endY = p1.y;
    }
    IntRect r;
    CurveSegment::tightBounds(m, r);
    for (int which : {2, 1}) {
        if (!(flags & (1 << which))) continue;
        int slot = which == 2 ? 0 : 1;
        for (RasterPaint* p : {paintA, paintB}) {
            if (!p || (p->kind != kPaintBitmap && p->kind != kPaintGradient)) continue;
            IntRect* b = p->coverageBounds();
            if (b) IntRect::unionWith(b[slot], r, b[slot]);
        }
    }
}

void EdgeBuilder::addCurve(const CurveSegment& seg) {
    CurveSegment s = seg;
    int direction = 1;
    int32_t limit, low, high;
    int limitBits;
    // Print mode keeps the original orientation, does no splitting and allows a range of ±2^15.
    // Otherwise the range is ±2^14 and segments are oriented downward.
    if (displayList && displayList->printMode) {
        limit = 1 << 15;
        limitBits = 15;
        low = -32640;
        high = 32639;
    } else {
        limit = 1 << 14;
        limitBits = 14;
        low = -16320;
        high = 16319;
        if (s.startY > s.endY) {
            std::swap(s.startX, s.endX);
            std::swap(s.startY, s.endY);
            // `direction` keeps the winding sign of an edge that was flipped to run downward.
            direction = -1;
        }
        if (!s.isLine) {
            bool splitExtreme = false;
            // A control point above the start or below the end means the curve turns back in y.
            // Within 3 units it is snapped onto the endpoint; otherwise the curve is split where y
            // peaks.
            if (s.controlY < s.startY) {
                if (int64_t(s.startY) - s.controlY < 3)
                    s.controlY = s.startY;
                else
                    splitExtreme = true;
            } else if (s.controlY > s.endY) {
                if (int64_t(s.controlY) - s.endY < 3)
                    s.controlY = s.endY;
                else
                    splitExtreme = true;
            }
            if (splitExtreme) {
                // This is the parameter where dy/dt is zero. The original `seg` is split, so the
                // pieces keep its orientation and are oriented again on re-entry. Example: y0=0,
                // cy=-10, y1=20 gives t = 10/40.
                int32_t t = FixedMath::div16(saturate(int64_t(seg.startY) - seg.controlY),
                                             saturate(int64_t(seg.startY) - 2 * int64_t(seg.controlY) + seg.endY));
                CurveSegment a, b;
                CurveSegment::splitAt(seg, t, a, b);
                addSplit(a, b);
                return;
            }
            // Tall curves, and from version 8 wide ones as well, are halved until each piece spans
            // at most 256 units.
            if (int64_t(s.endY) - s.startY > 256 || (contentVersion >= 8 && std::llabs(int64_t(s.endX) - s.startX) > 256)) {
                CurveSegment a, b;
                CurveSegment::halve(seg, a, b);
                addSplit(a, b);
                return;
            }
        }
        // A horizontal edge adds no winding, so it is dropped.
        if (s.startY == s.endY) return;
    }
    if (flags != 0) {
        measure(s);
        if (flags & 1) return;
    }
    if (!pool || !edgeList) return;
    RasterEdge* e = pool->alloc();
    if (!e) return;
    const int64_t flat = s.isLine ? 0 : flatnessOf(s.startX, s.startY, s.controlX, s.controlY, s.endX, s.endY);
    int32_t v[6] = {s.startX, s.startY, s.controlX, s.controlY, s.endX, s.endY};
    bool outside = false;
    // c ^ (c >> 31) turns a negative c into ~c, so any bit at or above `limitBits` means c is
    // outside [-2^bits, 2^bits - 1]. Example with 14 bits: 16384 is outside and -16384 is inside.
    for (int32_t c : v)
        if (((c ^ (c >> 31)) >> limitBits) != 0) outside = true;
    (void)limit;
    if (outside) {
        IntRect b;
        CurveSegment::bounds(s, b);
        // A segment wholly above or below the range cannot affect any row, so it is dropped.
        if (b.ymax < low || b.ymin > high) {
            pool->release(e);
            return;
        }
        // A segment wholly left or right of the range becomes a vertical line at the boundary over
        // its clipped y span. That keeps its winding effect on the pixels beyond.
        if (b.xmax < low || b.xmin > high) {
            int32_t x = b.xmax < low ? low : high;
            int32_t ya = std::max(s.startY, low), yb = std::min(s.endY, high);
            e->x0 = e->cx = e->x1 = int16_t(x);
            e->y0 = int16_t(ya);
            e->y1 = int16_t(yb);
            e->cy = int16_t((int64_t(ya) + yb) / 2);
        } else {
            pool->release(e);
            if (depth < kMaxDepth) {
                CurveSegment a, bb;
                CurveSegment::halve(seg, a, bb);
                ++depth;
                addCurve(a);
                addCurve(bb);
                --depth;
            }
            return;
        }
    } else {
        e->x0 = int16_t(s.startX);
        e->y0 = int16_t(s.startY);
        e->cx = int16_t(s.controlX);
        e->cy = int16_t(s.controlY);
        e->x1 = int16_t(s.endX);
        e->y1 = int16_t(s.endY);
    }
    e->isStraight = s.isLine ? 1 : (flat < 2);
    e->direction = int8_t(direction);
    e->lineWidth = lineWidth;
    e->fillRule = fillRule;
    e->paintA = paintA;
    e->paintB = paintB;
    // New edges are pushed onto the head of the list.
    e->next = *edgeList;
    *edgeList = e;
}
