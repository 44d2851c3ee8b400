// Stroking: thick outlines, hairlines, joins, caps and hinting.
#include "raster/Stroker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "playercore/numconv.h"

namespace {
// Angles in this file are degrees times kDeg, so a full turn is 360 * kDeg and the limits in
// addArc are 45 * kDeg and 180 * kDeg.
constexpr int32_t kDeg = 65536;

// Outline points of far-out content wrap like the processor's arithmetic.
IntPoint add(const IntPoint& a, const IntPoint& b) {
    return IntPoint{numconv::wrapAdd(a.x, b.x), numconv::wrapAdd(a.y, b.y)};
}
IntPoint sub(const IntPoint& a, const IntPoint& b) {
    return IntPoint{numconv::wrapSub(a.x, b.x), numconv::wrapSub(a.y, b.y)};
}

// Cheap distance estimate, the larger of |dx| and |dy| plus half the smaller, worked in 64 bits so
// differences of extreme 32-bit coordinates cannot overflow; for (3, 4) it gives 3 + 4 - 1 = 6
// against a true 5.
int64_t approxDistance(const IntPoint& a, const IntPoint& b) {
    int64_t dx = std::llabs(int64_t(a.x) - b.x), dy = std::llabs(int64_t(a.y) - b.y);
    return dx + dy - (std::min(dx, dy) >> 1);
}

// The outline normal of direction d: (dy, -dx) scaled to half the width.
IntPoint normalOf(IntPoint d, int32_t halfWidth) {
    IntPoint n{d.y, -d.x};
    IntPoint::setLength(n, halfWidth);
    return n;
}

int32_t roundF(float v) { return numconv::roundToInt(v); }
} // namespace

Stroker::Stroker(RasterEdgePool* pool, int contentVersion, const EdgeTarget* displayList, int32_t scale,
                 RasterEdge** edgeList, uint16_t f, uint16_t limit)
    : flags(f), miterLimit(limit), aaScale(scale == 2 || scale == 4 ? scale : 1) {
    builder.init(pool, contentVersion, displayList, edgeList);
    builder.fillRule = 2;
}

// With no stroke flags and a display list in print mode, segments go to the builder unchanged and
// no outline, join or cap is made; setLineWidth, addSegment and endPath each check this first.
bool Stroker::passThrough() const { return flags == 0 && builder.displayList && builder.displayList->printMode; }

// Both start coordinates must lie within tolerance of p, inclusive, so a tolerance of 0 needs an
// exact match.
bool Stroker::startMatches(const CurveSegment& s, const IntPoint& p, int32_t tolerance) {
    return std::abs(s.startX - p.x) <= tolerance && std::abs(s.startY - p.y) <= tolerance;
}

// Starts a new path by clearing the first-segment and last-point state, so it must come before
// each path's segments; the width is raised to at least aaScale, one device pixel in sub-pixel
// units.
void Stroker::setLineWidth(int32_t w, RasterPaint* paint) {
    if (passThrough()) {
        builder.paintA = paint;
        builder.lineWidth = int16_t(std::max(w, aaScale));
        return;
    }
    hasFirst = false;
    w = std::max(w, aaScale);
    // thick is decided before hinting rounds the width down, so at aaScale 4 a width of 5 stays
    // thick although it becomes 4.
    thick = w > 3;
    builder.paintA = paint;
    lastPoint = IntPoint{kNoPoint, kNoPoint};
    if (hinting()) {
        // Hinting keeps a whole number of device pixels: at aaScale 4, 14 becomes 12; at aaScale
        // 2, 7 becomes 6.
        if (aaScale == 4) w &= ~3;
        else if (aaScale == 2) w &= ~1;
    }
    width = w;
}

void Stroker::addLine(const IntPoint& p0, const IntPoint& p1) {
    CurveSegment s;
    CurveSegment::setLine(p0, p1, s);
    builder.addCurve(s);
}

// Moves centre lines so stroke edges fall on device pixel boundaries: an odd pixel count needs the
// centre mid-pixel, an even one on a boundary. At aaScale 4 a width of 4 centred at (v & ~3) | 2
// has edges at multiples of 4; centre4(13) is 14, edge4(13) is 12, edge4(14) is 16.
CurveSegment Stroker::snap(const CurveSegment& seg) const {
    CurveSegment s = seg;
    if (!seg.isLine && !hinting()) return s;
    auto centre4 = [](int32_t v) { return (v & ~3) | 2; };
    auto edge4 = [](int32_t v) { return (v + 2) & ~3; };
    auto centre2 = [](int32_t v) { return v | 1; };
    auto edge2 = [](int32_t v) { return (v + 1) & ~1; };
    int32_t (*fn)(int32_t) = nullptr;
    bool all = false;
    int32_t minLength = 0;
    // With hinting every point is snapped; without it only widths of one, two or three device
    // pixels qualify, and only for axis-aligned lines longer than minLength, three device pixels.
    if (aaScale == 4) {
        if (hinting()) {
            fn = ((width / 4) & 1) ? +centre4 : +edge4;
            all = true;
        } else if (width == 4 || width == 12) {
            fn = +centre4;
        } else if (width == 8) {
            fn = +edge4;
        }
        minLength = 12;
    } else if (aaScale == 2) {
        if (hinting()) {
            fn = ((width / 2) & 1) ? +centre2 : +edge2;
            all = true;
        } else if (width == 2 || width == 6) {
            fn = +centre2;
        } else if (width == 4) {
            fn = +edge2;
        }
        minLength = 6;
    }
    if (!fn) return s;
    if (all) {
        s.startX = fn(s.startX), s.startY = fn(s.startY), s.controlX = fn(s.controlX), s.controlY = fn(s.controlY), s.endX = fn(s.endX), s.endY = fn(s.endY);
        return s;
    }
    // A vertical line moves only in x, a horizontal one only in y, with the control point kept on
    // the line.
    if (s.startX == s.endX && std::abs(s.endY - s.startY) > minLength) {
        s.startX = s.endX = s.controlX = fn(s.startX);
    } else if (s.startY == s.endY && std::abs(s.endX - s.startX) > minLength) {
        s.startY = s.endY = s.controlY = fn(s.startY);
    }
    return s;
}

// A segment whose three points coincide adds nothing and leaves lastPoint alone. Thick widths, and
// hinted anti-aliased ones, take the offset outline on the snapped segment; thinner ones get small
// fixed offsets. lastPoint keeps the unsnapped end.
void Stroker::addSegment(const CurveSegment& seg) {
    if (passThrough()) {
        builder.addCurve(seg);
        return;
    }
    if (seg.startX == seg.controlX && seg.startX == seg.endX && seg.startY == seg.controlY && seg.startY == seg.endY) return;
    if (thick || (hinting() && aaScale != 1))
        strokeThick(snap(seg));
    else if (seg.isLine)
        strokeThinLine(seg);
    else
        strokeThinCurve(seg);
    lastPoint = seg.end();
}

void Stroker::strokeThick(const CurveSegment& seg) {
    // builder.depth bounds the halving at five levels, at most 32 pieces, and must be restored
    // after each split.
    if (CurveSegment::isSharpBend(seg) && builder.depth < 5) {
        CurveSegment a, b;
        CurveSegment::halve(seg, a, b);
        ++builder.depth;
        strokeThick(a);
        strokeThick(b);
        --builder.depth;
        return;
    }
    const int32_t half = width / 2;
    // Each end gets a normal of half the width from its own tangent, using the chord when the
    // control coincides with an end. For a line (0,0) to (40,0) of width 8 the normal (0,-40)
    // scales to (0,-4), so L lies on y = -4 and R on y = 4.
    IntPoint d0 = sub(seg.control(), seg.start());
    if (d0.x == 0 && d0.y == 0) d0 = sub(seg.end(), seg.start());
    IntPoint n0 = normalOf(d0, half);
    IntPoint n1 = n0;
    if (!seg.isLine) {
        IntPoint d1 = sub(seg.end(), seg.control());
        if (d1.x == 0 && d1.y == 0) d1 = sub(seg.end(), seg.start());
        n1 = normalOf(d1, half);
    }
    IntPoint L0 = add(seg.start(), n0), R0 = sub(seg.start(), n0);
    IntPoint L1 = add(seg.end(), n1), R1 = sub(seg.end(), n1);
    const uint16_t join = flags & kJoinMask;
    if (seg.isLine) {
        // The left side is emitted end to start and the right start to end, and joins and caps
        // keep that direction so the pieces form one outline; currentLeft and currentRight keep
        // the forward sides for miter joins.
        addLine(L1, L0);
        addLine(R0, R1);
        CurveSegment::setLine(L0, L1, currentLeft);
        CurveSegment::setLine(R0, R1, currentRight);
    } else {
        CurveSegment left, right, back;
        CurveSegment::offsetControl(seg, L0, L1, left);
        CurveSegment::reverse(left, back);
        builder.addCurve(back);
        CurveSegment::offsetControl(seg, R0, R1, right);
        builder.addCurve(right);
        currentLeft = left;
        currentRight = right;
    }
    if (hasFirst) {
        bool meets = seg.startX == lastEnd.x && seg.startY == lastEnd.y;
        // Miter and bevel need the new start to equal the previous end exactly; every other case
        // but kJoinNone, round joins included, gets arcs around the previous end.
        if (join == kJoinNone) {
        } else if (join == kJoinMiter && meets) {
            addMiterJoin(previousLeft, currentLeft, lastEnd, true);
            addMiterJoin(previousRight, currentRight, lastEnd, false);
        } else if (join == kJoinBevel && meets) {
            addLine(L0, lastLeft);
            addLine(lastRight, R0);
        } else {
            addArc(L0, lastLeft, lastEnd);
            addArc(lastRight, R0, lastEnd);
        }
    } else {
        // The first piece's offset points and sides are kept for the closing join or the start cap
        // in endPath.
        firstLeft = L0;
        firstStart = seg.start();
        firstRight = R0;
        hasFirst = true;
        firstLeftSegment = currentLeft;
        firstRightSegment = currentRight;
    }
    previousLeft = currentLeft;
    previousRight = currentRight;
    lastLeft = L1;
    lastEnd = seg.end();
    lastRight = R1;
}

// Offsets for widths of one to three units, across the chord's major axis; a zero-length chord
// gets none. Width 1 moves one side by 1, width 2 both by one unit, larger widths by one and two.
// For x0 < x1 at width 1, p moves to y + 1; reversed, q moves instead, so the same row is covered
// either way.
void Stroker::thinOffsets(int32_t x0, int32_t y0, int32_t x1, int32_t y1, IntPoint& dq, IntPoint& dp) const {
    dq = IntPoint{0, 0};
    dp = IntPoint{0, 0};
    if (std::abs(x0 - x1) >= std::abs(y1 - y0)) {
        if (x0 == x1) return;
        int32_t a = x0 < x1 ? -1 : 1;
        switch (width) {
        case 1:
            if (x0 < x1) dp.y = 1;
            else dq.y = 1;
            break;
        case 2:
            dq.y = a;
            dp.y = -a;
            break;
        default:
            dq.y = a;
            dp.y = -2 * a;
            break;
        }
    } else {
        if (y0 == y1) return;
        int32_t s = y1 >= y0 ? 1 : -1;
        switch (width) {
        case 1:
            if (y1 < y0) dp.x = 1;
            else dq.x = 1;
            break;
        case 2:
            dq.x = s;
            dp.x = -s;
            break;
        default:
            dq.x = s;
            dp.x = -2 * s;
            break;
        }
    }
}

// Thin pieces are always connected by straight lines between previous end offsets and new start
// offsets, whatever join the flags ask for.
void Stroker::thinJoin(const IntPoint& startPt, const IntPoint& q, const IntPoint& p, const IntPoint& endPt,
                       const IntPoint& s, const IntPoint& r) {
    if (hasFirst) {
        addLine(q, lastLeft);
        addLine(lastRight, p);
    } else {
        firstLeft = q;
        firstStart = startPt;
        firstRight = p;
        hasFirst = true;
    }
    lastLeft = s;
    lastEnd = endPt;
    lastRight = r;
}

void Stroker::strokeThinLine(const CurveSegment& seg) {
    IntPoint dq, dp;
    thinOffsets(seg.startX, seg.startY, seg.endX, seg.endY, dq, dp);
    IntPoint Q = add(seg.start(), dq), S = add(seg.end(), dq);
    IntPoint P = add(seg.start(), dp), R = add(seg.end(), dp);
    addLine(S, Q);
    addLine(P, R);
    thinJoin(seg.start(), Q, P, seg.end(), S, R);
}

void Stroker::strokeThinCurve(const CurveSegment& seg) {
    // A curve flatter than 2 in this measure is halved while its legs differ in dominant axis or
    // reverse in x or y, so each piece keeps one major axis and one pair of chord offsets fits all
    // of it.
    if (CurveSegment::flatness(seg) > 2) {
        IntPoint a1 = sub(seg.control(), seg.start()), a2 = sub(seg.end(), seg.control());
        bool dom1 = std::abs(a1.x) < std::abs(a1.y), dom2 = std::abs(a2.x) < std::abs(a2.y);
        bool flipX = (a1.x > 0 && a2.x < 0) || (a1.x < 0 && a2.x > 0);
        bool flipY = (a1.y > 0 && a2.y < 0) || (a1.y < 0 && a2.y > 0);
        if (dom1 != dom2 || flipX || flipY) {
            CurveSegment a, b;
            CurveSegment::halve(seg, a, b);
            strokeThinCurve(a);
            strokeThinCurve(b);
            return;
        }
    }
    IntPoint dq, dp;
    thinOffsets(seg.startX, seg.startY, seg.endX, seg.endY, dq, dp);
    CurveSegment q, p, back;
    CurveSegment::setCurve(add(seg.start(), dq), add(seg.control(), dq), add(seg.end(), dq), q);
    CurveSegment::setCurve(add(seg.start(), dp), add(seg.control(), dp), add(seg.end(), dp), p);
    CurveSegment::reverse(q, back);
    builder.addCurve(back);
    builder.addCurve(p);
    thinJoin(seg.start(), q.start(), p.start(), seg.end(), q.end(), p.end());
}

// Joins from to to around centre with quadratic pieces of radius width / 2; points within an
// approximate distance of 4 get a straight line.
void Stroker::addArc(const IntPoint& from, const IntPoint& to, const IntPoint& centre) {
    if (approxDistance(from, to) <= 4) {
        addLine(from, to);
        return;
    }
    IntPoint vf = sub(from, centre), vt = sub(to, centre);
    uint32_t a = uint32_t(FixedMath::atan2(vf.y, vf.x, 16, 16));
    uint32_t b = uint32_t(FixedMath::atan2(vt.y, vt.x, 16, 16));
    const uint32_t turn = 360u * kDeg;
    // The from angle is lifted by whole turns until not below the to angle, so the sweep runs
    // downward: from at -90 and to at 90 degrees give a at 270 and a sweep of 180.
    if (int32_t(a) < int32_t(b)) a += ((b - a - 1) / turn) * turn + turn;
    int32_t sweep = int32_t(a - b);
    if (!(sweep > kDeg && sweep <= 180 * kDeg)) {
        addLine(from, to);
        return;
    }
    // One piece per 45 degrees, rounded up and limited to 1..4: 90 degrees gives 2 pieces, 100
    // gives 3.
    int32_t count = std::clamp((sweep + 44 * kDeg) / (45 * kDeg), 1, 4);
    int32_t step = sweep / count;
    int32_t half = (-step) >> 1;
    // Dividing by the cosine of half a step puts each control where the tangents at its piece's
    // ends meet, with theta starting mid-piece; the midpoint of neighbouring controls then lies on
    // the circle where the pieces touch.
    int32_t r = FixedMath::div16(width / 2, FixedMath::cos(half, 16, 16));
    IntPoint controls[5];
    int32_t theta = int32_t(a) + half;
    for (int i = 0; i <= count; ++i) {
        controls[i] = IntPoint{centre.x + FixedMath::mul16(r, FixedMath::cos(theta, 16, 16)),
                               centre.y + FixedMath::mul16(r, FixedMath::sin(theta, 16, 16))};
        theta -= step;
    }
    IntPoint from_ = from;
    for (int i = 0; i < count; ++i) {
        IntPoint to_ = i == count - 1 ? to
                                      : IntPoint{(controls[i].x + controls[i + 1].x) >> 1,
                                                 (controls[i].y + controls[i + 1].y) >> 1};
        CurveSegment s;
        CurveSegment::setCurve(from_, controls[i], to_, s);
        builder.addCurve(s);
        from_ = to_;
    }
}

// e is half the vector between the two side points, turned a quarter so it points along the
// stroke. A width-8 line ending at (40,0), passed (40,4) and (40,-4), gets e = (0,-4) and corners
// (44,4) and (44,-4).
void Stroker::addSquareCap(const IntPoint& p0, const IntPoint& p1) {
    IntPoint e{(p1.x - p0.x) / 2, (p1.y - p0.y) / 2};
    IntPoint A{p0.x - e.y, p0.y + e.x}, B{p1.x - e.y, p1.y + e.x};
    addLine(p0, A);
    addLine(A, B);
    addLine(B, p1);
}

// Curved sides are replaced by their tail or head piece near the joint, whose chords give the side
// directions; reverse is true for left sides, which run backwards in the outline.
void Stroker::addMiterJoin(const CurveSegment& before, const CurveSegment& after, const IntPoint& centre,
                           bool reverse) {
    CurveSegment P = before, N = after, tmp;
    if (!before.isLine) CurveSegment::splitAt(before, 0xF000, tmp, P);
    if (!after.isLine) CurveSegment::splitAt(after, 0x1000, N, tmp);
    const IntPoint pEnd = P.end(), nStart = N.start();
    auto bevel = [&] {
        if (reverse)
            addLine(nStart, pEnd);
        else
            addLine(pEnd, nStart);
    };
    float d1x = float(P.endX - P.startX), d1y = float(P.endY - P.startY);
    float d2x = float(N.endX - N.startX), d2y = float(N.endY - N.startY);
    float cross = d1x * d2y - d2x * d1y;
    if (cross == 0) return bevel();
    float wx = float(P.startX - N.startX), wy = float(P.startY - N.startY);
    // P.start + s * d1 equals N.start + u * d2 at the meeting point; a miter needs it past P's end
    // and before N's start, the outer side of the corner, else a bevel.
    float s = (wy * d2x - wx * d2y) / cross;
    float u = (d1x * wy - wx * d1y) / cross;
    if (!(s > 1 && u < 0)) return bevel();
    IntPoint M{roundF(float(P.startX) + s * d1x), roundF(float(P.startY) + s * d1y)};
    float cmx = float(centre.x - M.x), cmy = float(centre.y - M.y);
    // D is twice the distance from centre to tip, the limit miterLimit / 256 widths: miterLimit
    // 768 with width 12 keeps tips up to 18 from the centre.
    float D = 2 * std::sqrt(cmx * cmx + cmy * cmy);
    float limit = float(miterLimit) * float(width) / 256.0f;
    if (D <= limit) {
        if (reverse) {
            addLine(nStart, M);
            addLine(M, pEnd);
        } else {
            addLine(pEnd, M);
            addLine(M, nStart);
        }
        return;
    }
    // A longer tip is cut by a line through Q perpendicular to the centre-to-tip direction; Q lies
    // limit / 2 from the centre, since (1 - f) * D / 2 = limit / 2.
    float f = 1 - limit / D;
    float qx = float(M.x) + f * cmx, qy = float(M.y) + f * cmy;
    float vx = -cmy, vy = cmx;  // direction of the clip line through Q
    // Intersection of Q + t v with A + k d: k = cross(Q - A, v) / cross(d, v).
    auto meet = [&](float ax, float ay, float dx, float dy, IntPoint& out) {
        float den = dx * vy - dy * vx;
        if (den == 0) return false;
        float k = ((qx - ax) * vy - (qy - ay) * vx) / den;
        out = IntPoint{roundF(ax + k * dx), roundF(ay + k * dy)};
        return true;
    };
    IntPoint M1, M2;
    if (!meet(float(P.startX), float(P.startY), d1x, d1y, M1) || !meet(float(N.startX), float(N.startY), d2x, d2y, M2))
        return bevel();
    if (reverse) {
        addLine(nStart, M2);
        addLine(M2, M1);
        addLine(M1, pEnd);
    } else {
        addLine(pEnd, M1);
        addLine(M1, M2);
        addLine(M2, nStart);
    }
}

// Must follow the path's last addSegment. A path is closed only when its last end equals its first
// start exactly and kNoClose is clear; it is then joined there instead of capped.
void Stroker::endPath() {
    if (passThrough()) return;
    if (hasFirst) {
        const uint16_t join = flags & kJoinMask;
        bool closed = !(flags & kNoClose) && firstStart == lastEnd;
        if (closed) {
            if (thinRegime() || join == kJoinBevel) {
                addLine(firstLeft, lastLeft);
                addLine(lastRight, firstRight);
            } else if (join == kJoinRound) {
                addArc(firstLeft, lastLeft, lastEnd);
                addArc(lastRight, firstRight, lastEnd);
            } else if (join == kJoinMiter) {
                addMiterJoin(previousLeft, firstLeftSegment, lastEnd, true);
                addMiterJoin(previousRight, firstRightSegment, lastEnd, false);
            }
            return;
        }
        // Thin open paths get straight lines across both ends.
        if (thinRegime()) {
            addLine(firstLeft, firstRight);
            addLine(lastRight, lastLeft);
            return;
        }
        // Both cap switches map 0 to an arc, the lower bit to a straight line and the higher to a
        // square cap; other values add nothing.
        switch (flags & kEndCapMask) {
        case 0x000:
            addArc(lastRight, lastLeft, lastEnd);
            break;
        case 0x100:
            addLine(lastRight, lastLeft);
            break;
        case 0x200:
            addSquareCap(lastRight, lastLeft);
            break;
        default:
            break;
        }
        switch (flags & kStartCapMask) {
        case 0x00:
            addArc(firstLeft, firstRight, firstStart);
            break;
        case 0x40:
            addLine(firstLeft, firstRight);
            break;
        case 0x80:
            addSquareCap(firstLeft, firstRight);
            break;
        default:
            break;
        }
        return;
    }
    // With no outline started but a recorded point, a dot of the stroke width is drawn; width - h
    // puts odd extra units after the point, so width 5 spans 2 before and 3 after.
    if (lastPoint.x == kNoPoint && lastPoint.y == kNoPoint) return;
    int32_t px = lastPoint.x, py = lastPoint.y;
    int32_t h = width / 2;
    if (!thick) {
        if ((flags & kEndCapMask) == 0x100) return;
        int32_t top = py - h, bottom = py + (width - h), left = px - h, right = px + (width - h);
        addLine(IntPoint{left, top}, IntPoint{left, bottom});
        addLine(IntPoint{right, bottom}, IntPoint{right, top});
        return;
    }
    int32_t top = py - h, bottom = py + (width - h);
    // Hinting snaps the dot's centre and vertical extent by the same odd/even rule as snap.
    if (hinting() && (aaScale == 4 || aaScale == 2)) {
        bool odd = aaScale == 4 ? ((width / 4) & 1) : ((width / 2) & 1);
        auto snapV = [&](int32_t v) {
            if (aaScale == 4) return odd ? ((v & ~3) | 2) : ((v + 2) & ~3);
            return odd ? (v | 1) : ((v + 1) & ~1);
        };
        px = snapV(px);
        top = snapV(top);
        bottom = snapV(bottom);
    }
    int32_t left = px - h, right = px + (width - h);
    IntPoint A{px, top}, B{px, bottom};
    switch (flags & kStartCapMask) {
    case 0x00:
        addArc(A, B, lastPoint);
        break;
    case 0x80:
        addLine(IntPoint{left, top}, IntPoint{left, bottom});
        break;
    default:
        break;
    }
    switch (flags & kEndCapMask) {
    case 0x000:
        addArc(B, A, lastPoint);
        break;
    case 0x200:
        addLine(IntPoint{right, bottom}, IntPoint{right, top});
        break;
    default:
        break;
    }
}
