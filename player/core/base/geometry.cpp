/*
 * Integer and float plane geometry: IntPoint lengths and angles, IntRect bounds with an empty
 * state, and Matrix2D affine transforms. Matrix2D keeps its four coefficients either as 16.16
 * fixed-point values or as float bit patterns in the same int32 fields, with mode choosing which.
 * Its translations stay integers. toFloat and toFixed switch modes in place, and several static
 * methods do this to their arguments. Most integer arithmetic uses wrapping helpers so overflow
 * wraps instead of trapping. FloatMatrix is a plain float form of the transform. Scale9Mapping
 * maps a point through inner, then one of nine cell matrices chosen by a grid, then outer.
 */
#include "playercore/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "playercore/numconv.h"

using FixedMath::div16;
using FixedMath::mul16;
using numconv::bitsToFloat;
using numconv::floatBits;
using numconv::roundThroughFloat;
using numconv::roundToInt;
using numconv::wrapAdd;
using numconv::wrapMul;
using numconv::wrapNeg;
using numconv::wrapSub;

namespace {

// sqrt(1 + (i/64)^2) in 20 fraction bits, with one extra entry for interpolation.
struct LengthTable {
  // Entry i is sqrt(1 + (i/64)^2) scaled by 2^20. Entry 0 is 1048576 (1.0) and entry 64 is the
  // value for a ratio of exactly 1.
  int32_t t[66];
  LengthTable() {
    for (int i = 0; i <= 64; ++i) {
      double r = i / 64.0;
      t[i] = static_cast<int32_t>(std::lround(std::sqrt(1.0 + r * r) * 1048576.0));
    }
    // Duplicates the last entry so that t[i + 1] stays valid when i is 64.
    t[65] = t[64];
  }
};

const LengthTable& lengthTable() {
  // Built once, on the first call.
  static const LengthTable table;
  return table;
}

uint32_t absClamp(int32_t v) {
  // INT32_MIN has no positive counterpart in int32, so it is clamped to INT32_MAX.
  if (v == INT32_MIN) return 0x7fffffffu;
  return static_cast<uint32_t>(v < 0 ? -v : v);
}

// The difference is taken in 64 bits, so extreme inputs cannot overflow.
int64_t absDiff(int32_t a, int32_t b) { return std::llabs(static_cast<int64_t>(a) - b); }

}  // namespace

// ---------------------------------------------------------------- IntPoint

int32_t IntPoint::length(int32_t x, int32_t y) {
  // Computes M * sqrt(1 + (m/M)^2), where M is the larger magnitude and m the smaller.
  uint32_t u = absClamp(x), v = absClamp(y);
  int32_t M = static_cast<int32_t>(std::max(u, v)), m = static_cast<int32_t>(std::min(u, v));
  if (M == 0) return 0;
  // r is m/M with 16 fraction bits, in 0..65536.
  int32_t r = div16(m, M);
  // The top bits of r index the table (0..64), and the low 10 bits are the fraction between two
  // entries.
  int32_t i = r >> 10, f = r & 1023;
  const int32_t* T = lengthTable().t;
  // The weights sum to 1024 (10 bits) on 20-bit table values. Shifting right by 14 leaves 16
  // fraction bits. Example (3, 4): r = 49152, i = 48, f = 0, T[48] = 1310720, g = 81920 (1.25),
  // and mul16(4, 81920) = 5.
  int32_t g = static_cast<int32_t>((static_cast<int64_t>(1024 - f) * T[i] + static_cast<int64_t>(f) * T[i + 1]) >> 14);
  return mul16(M, g);
}

int32_t IntPoint::distance(const IntPoint& p, const IntPoint& q) {
  return length(wrapSub(p.x, q.x), wrapSub(p.y, q.y));
}

int32_t IntPoint::approxLength(int32_t x, int32_t y) {
  int32_t u = static_cast<int32_t>(absClamp(x)), v = static_cast<int32_t>(absClamp(y));
  // Estimates the length as max + min/2, since u + v - min/2 equals that. For (3, 4) it gives 7 -
  // 1 = 6, where the true length is 5.
  return wrapSub(wrapAdd(u, v), std::min(u, v) >> 1);
}

int32_t IntPoint::approxDistance(const IntPoint& p, const IntPoint& q) {
  return approxLength(wrapSub(p.x, q.x), wrapSub(p.y, q.y));
}

int32_t IntPoint::angle(const IntPoint& p, const IntPoint* origin) {
  int32_t dx = p.x, dy = p.y;
  if (origin) {
    dx = wrapSub(dx, origin->x);
    dy = wrapSub(dy, origin->y);
  }
  // The angle of p measured from origin, or from (0, 0) when origin is null.
  return FixedMath::atan2(dy, dx, 16, 16);
}

IntPoint IntPoint::scale16(const IntPoint& p, int32_t s) { return {mul16(s, p.x), mul16(s, p.y)}; }

IntPoint IntPoint::lerp(const IntPoint& p, const IntPoint& q, int32_t t) {
  // Here t weights p: t = 0 gives q and t = 0x10000 gives p.
  return {wrapAdd(q.x, mul16(t, wrapSub(p.x, q.x))), wrapAdd(q.y, mul16(t, wrapSub(p.y, q.y)))};
}

IntPoint IntPoint::fromPolar(int32_t r, int32_t angle, const IntPoint* origin) {
  IntPoint p{mul16(r, FixedMath::cos(angle, 16, 16)), mul16(r, FixedMath::sin(angle, 16, 16))};
  if (origin) {
    p.x = wrapAdd(p.x, origin->x);
    p.y = wrapAdd(p.y, origin->y);
  }
  return p;
}

void IntPoint::setLength(IntPoint& p, int32_t len) {
  // A zero vector has no direction, so it is left unchanged.
  if (p.x == 0 && p.y == 0) return;
  double x = p.x, y = p.y;
  double s = std::sqrt(x * x + y * y);
  if (!std::isfinite(s)) {
    int32_t e = length(p.x, p.y);
    if (e <= 0) return;
    int32_t q = div16(len, e);
    p.x = mul16(q, p.x);
    p.y = mul16(q, p.y);
    return;
  }
  if (s > 0) {
    // The scale factor is rounded to float before use. For example (3, 4) with len 10 gives s = 5,
    // k = 2 and the point (6, 8).
    float k = static_cast<float>(len / s);
    p.x = roundThroughFloat(x * k);
    p.y = roundThroughFloat(y * k);
  }
}

float FloatPoint::length() const { return std::sqrt(x * x + y * y); }

// ---------------------------------------------------------------- IntRect

IntRect IntRect::fromPoints(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  IntRect r;
  // The corners may come in any order; min and max sort them.
  r.xmin = std::min(x1, x2);
  r.xmax = std::max(x1, x2);
  r.ymin = std::min(y1, y2);
  r.ymax = std::max(y1, y2);
  return r;
}

IntRect IntRect::fromPoint(const IntPoint& p) { return fromPoints(p.x, p.y, p.x, p.y); }

IntRect IntRect::fromTwoPoints(const IntPoint& p, const IntPoint& q) { return fromPoints(p.x, p.y, q.x, q.y); }

void IntRect::offset(int32_t dx, int32_t dy) {
  // An empty rect is left as it is, so it stays empty.
  if (isEmpty()) return;
  xmin = wrapAdd(xmin, dx);
  xmax = wrapAdd(xmax, dx);
  ymin = wrapAdd(ymin, dy);
  ymax = wrapAdd(ymax, dy);
}

void IntRect::normalize() {
  // A rect whose min has passed its max on either axis becomes the empty rect.
  if (xmax < xmin || ymax < ymin) setEmpty();
}

IntPoint IntRect::getPoint(int index) const {
  // The midpoint is computed in 64 bits so the sum cannot overflow.
  int32_t cx = static_cast<int32_t>((static_cast<int64_t>(xmin) + xmax) >> 1);
  int32_t cy = static_cast<int32_t>((static_cast<int64_t>(ymin) + ymax) >> 1);
  // 0 to 3 are the corners, starting at (xmin, ymax) and going clockwise; 4 to 7 are the edge
  // midpoints in the same order; any other index is the centre. For [0,10]x[0,4], index 5 gives
  // (10, 2).
  switch (index) {
    case 0: return {xmin, ymax};
    case 1: return {xmax, ymax};
    case 2: return {xmax, ymin};
    case 3: return {xmin, ymin};
    case 4: return {cx, ymax};
    case 5: return {xmax, cy};
    case 6: return {cx, ymin};
    case 7: return {xmin, cy};
    default: return {cx, cy};
  }
}

void IntRect::unionPoint(const IntPoint& p) {
  // Adding a point to an empty rect gives a zero-size rect at that point.
  if (isEmpty()) {
    *this = fromPoint(p);
    return;
  }
  xmin = std::min(xmin, p.x);
  xmax = std::max(xmax, p.x);
  ymin = std::min(ymin, p.y);
  ymax = std::max(ymax, p.y);
}

void IntRect::intersect(const IntRect& r1, const IntRect& r2, IntRect& out) {
  if (r1.isEmpty() || r2.isEmpty()) {
    out.setEmpty();
    return;
  }
  IntRect r;
  r.xmin = std::max(r1.xmin, r2.xmin);
  r.xmax = std::min(r1.xmax, r2.xmax);
  r.ymin = std::max(r1.ymin, r2.ymin);
  r.ymax = std::min(r1.ymax, r2.ymax);
  // Disjoint inputs end with min above max and become empty. For example x ranges [0,4] and [5,9]
  // give xmin 5 and xmax 4. [0,10] and [5,20] give [5,10].
  r.normalize();
  out = r;
}

bool IntRect::overlaps(const IntRect& r1, const IntRect& r2) {
  // Edges are inclusive, so rects that only touch count as overlapping. Only r1 is tested for
  // emptiness.
  if (r1.isEmpty()) return false;
  return r1.xmin <= r2.xmax && r2.xmin <= r1.xmax && r1.ymin <= r2.ymax && r2.ymin <= r1.ymax;
}

bool IntRect::overlapsStrictly(const IntRect& r1, const IntRect& r2) {
  if (r1.isEmpty() || r2.isEmpty()) return false;
  // Edges are exclusive here: x ranges [0,5] and [5,9] do not overlap.
  return r1.xmin < r2.xmax && r2.xmin < r1.xmax && r1.ymin < r2.ymax && r2.ymin < r1.ymax;
}

bool IntRect::containsPoint(const IntPoint& p) const {
  return xmin <= p.x && p.x <= xmax && ymin <= p.y && p.y <= ymax;
}

bool IntRect::containsRect(const IntRect& outer, const IntRect& inner) {
  // Compares the fields directly, without testing for empty.
  return outer.xmin <= inner.xmin && inner.xmax <= outer.xmax && outer.ymin <= inner.ymin && inner.ymax <= outer.ymax;
}

bool IntRect::equalsWithin(const IntRect& r1, const IntRect& r2, int32_t tolerance) {
  // Two empty rects are equal, while an empty one never equals a non-empty one.
  if (r1.isEmpty() || r2.isEmpty()) return r1.isEmpty() && r2.isEmpty();
  return absDiff(r1.xmin, r2.xmin) <= tolerance && absDiff(r1.xmax, r2.xmax) <= tolerance &&
         absDiff(r1.ymin, r2.ymin) <= tolerance && absDiff(r1.ymax, r2.ymax) <= tolerance;
}

// Shrinks every side by amount, and a negative amount grows the rect. Going past the middle
// empties it: [0,10] inset by 6 gives [6,4], which normalize empties.
void IntRect::inset(int32_t amount) {
  if (isEmpty()) return;
  xmin = wrapAdd(xmin, amount);
  xmax = wrapSub(xmax, amount);
  ymin = wrapAdd(ymin, amount);
  ymax = wrapSub(ymax, amount);
  normalize();
}

void IntRect::outset(int32_t amount) {
  if (isEmpty()) return;
  xmin = wrapSub(xmin, amount);
  xmax = wrapAdd(xmax, amount);
  ymin = wrapSub(ymin, amount);
  ymax = wrapAdd(ymax, amount);
  normalize();
}

void IntRect::scale(int32_t factor) {
  if (isEmpty()) return;
  xmin = wrapMul(xmin, factor);
  xmax = wrapMul(xmax, factor);
  ymin = wrapMul(ymin, factor);
  ymax = wrapMul(ymax, factor);
  // A negative factor swaps the order of min and max, so normalize empties the rect.
  normalize();
}

void IntRect::unionWith(const IntRect& r1, const IntRect& r2, IntRect& out) {
  if (r1.isEmpty()) {
    out = r2;
    return;
  }
  if (r2.isEmpty()) {
    out = r1;
    return;
  }
  IntRect r;
  r.xmin = std::min(r1.xmin, r2.xmin);
  r.xmax = std::max(r1.xmax, r2.xmax);
  r.ymin = std::min(r1.ymin, r2.ymin);
  r.ymax = std::max(r1.ymax, r2.ymax);
  out = r;
}

// Wraps on overflow rather than saturating.
int32_t IntRect::area() const { return wrapMul(wrapSub(ymax, ymin), wrapSub(xmax, xmin)); }

// Maps r from the space of s to the space of dest and writes the result into dest. Each edge is
// measured from s's matching edge and placed relative to dest's matching edge. A zero source
// extent counts as 1. For s = [0,100] and dest = [0,200], r.xmin 10 maps to 20, and r.xmax 90 maps
// to (90-100)*200/100 + 200 = 180.
void IntRect::remap(const IntRect& s, const IntRect& r, IntRect& dest) {
  int32_t sw = wrapSub(s.xmax, s.xmin), sh = wrapSub(s.ymax, s.ymin);
  if (sw == 0) sw = 1;
  if (sh == 0) sh = 1;
  int32_t dw = wrapSub(dest.xmax, dest.xmin), dh = wrapSub(dest.ymax, dest.ymin);
  auto map = [](int32_t e, int32_t se, int32_t dext, int32_t sext, int32_t de) {
    int32_t p = wrapMul(wrapSub(e, se), dext);
    int32_t q = (sext == -1 && p == INT32_MIN) ? p : p / sext;  // the processor would fault here; keep p
    return wrapAdd(q, de);
  };
  IntRect o;
  o.xmin = map(r.xmin, s.xmin, dw, sw, dest.xmin);
  o.xmax = map(r.xmax, s.xmax, dw, sw, dest.xmax);
  o.ymin = map(r.ymin, s.ymin, dh, sh, dest.ymin);
  o.ymax = map(r.ymax, s.ymax, dh, sh, dest.ymax);
  dest = o;
}

int32_t IntRect::distanceBetween(const IntRect& r1, const IntRect& r2) {
  auto gap = [](int32_t min1, int32_t max1, int32_t min2, int32_t max2) -> int32_t {
    if (max1 < min2) return wrapSub(min2, max1);
    if (max2 < min1) return wrapSub(min1, max2);
    return 0;
  };
  // The gap is zero on an axis where the rects overlap. For [0,10]² and [13,20]x[14,20] the gaps
  // are 3 and 4, so the result is 5.
  return IntPoint::length(gap(r1.xmin, r1.xmax, r2.xmin, r2.xmax), gap(r1.ymin, r1.ymax, r2.ymin, r2.ymax));
}

int32_t IntRect::diagonal() const { return IntPoint::length(wrapSub(xmax, xmin), wrapSub(ymax, ymin)); }

IntRect IntRect::lerp(const IntRect& r1, const IntRect& r2, int32_t t) {
  IntRect r;
  // Here t weights r2, so t = 0 gives r1, the reverse of IntPoint::lerp.
  r.xmin = wrapAdd(r1.xmin, mul16(t, wrapSub(r2.xmin, r1.xmin)));
  r.xmax = wrapAdd(r1.xmax, mul16(t, wrapSub(r2.xmax, r1.xmax)));
  r.ymin = wrapAdd(r1.ymin, mul16(t, wrapSub(r2.ymin, r1.ymin)));
  r.ymax = wrapAdd(r1.ymax, mul16(t, wrapSub(r2.ymax, r1.ymax)));
  return r;
}

// ---------------------------------------------------------------- Matrix2D

float Matrix2D::fa() const { return bitsToFloat(static_cast<uint32_t>(a)); }
// In float mode the coefficient words hold IEEE float bit patterns, and these accessors
// reinterpret them.
float Matrix2D::fb() const { return bitsToFloat(static_cast<uint32_t>(b)); }
float Matrix2D::fc() const { return bitsToFloat(static_cast<uint32_t>(c)); }
float Matrix2D::fd() const { return bitsToFloat(static_cast<uint32_t>(d)); }

void Matrix2D::setFloats(float fa, float fb, float fc, float fd) {
  a = static_cast<int32_t>(floatBits(fa));
  b = static_cast<int32_t>(floatBits(fb));
  c = static_cast<int32_t>(floatBits(fc));
  d = static_cast<int32_t>(floatBits(fd));
  // mode 1 marks float coefficients and mode 0 marks 16.16 fixed.
  mode = 1;
}

void Matrix2D::setIdentity(bool useFloat) {
  tx = ty = 0;
  if (useFloat) {
    setFloats(1.0f, 0.0f, 0.0f, 1.0f);
  } else {
    // 0x10000 is 1.0 in 16.16.
    a = d = 0x10000;
    b = c = 0;
    mode = 0;
  }
}

namespace {
double fixedToDouble(int32_t v) { return v * (1.0 / 65536.0); }
int32_t floatWord(double v) { return static_cast<int32_t>(floatBits(static_cast<float>(v))); }
// Scales in float and rounds, while set truncates toward zero.
int32_t fixedFromFloat(double v) { return roundToInt(static_cast<float>(static_cast<float>(v) * 65536.0f)); }
}  // namespace

void Matrix2D::set(double na, double nb, double nc, double nd, int32_t ntx, int32_t nty) {
  // Keeps the current mode. In fixed mode 0.5 becomes 32768.
  if (isFloat()) {
    setFloats(static_cast<float>(na), static_cast<float>(nb), static_cast<float>(nc), static_cast<float>(nd));
  } else {
    a = numconv::truncToInt(na * 65536.0);
    b = numconv::truncToInt(nb * 65536.0);
    c = numconv::truncToInt(nc * 65536.0);
    d = numconv::truncToInt(nd * 65536.0);
  }
  tx = ntx;
  ty = nty;
}

double Matrix2D::getA() const { return isFloat() ? fa() : fixedToDouble(a); }
double Matrix2D::getB() const { return isFloat() ? fb() : fixedToDouble(b); }
double Matrix2D::getC() const { return isFloat() ? fc() : fixedToDouble(c); }
double Matrix2D::getD() const { return isFloat() ? fd() : fixedToDouble(d); }
// Each setter writes in the current mode without changing it.
void Matrix2D::setA(double v) { a = isFloat() ? floatWord(v) : fixedFromFloat(v); }
void Matrix2D::setB(double v) { b = isFloat() ? floatWord(v) : fixedFromFloat(v); }
void Matrix2D::setC(double v) { c = isFloat() ? floatWord(v) : fixedFromFloat(v); }
void Matrix2D::setD(double v) { d = isFloat() ? floatWord(v) : fixedFromFloat(v); }

void Matrix2D::toFloat() {
  if (isFloat()) return;
  // Converts in place, so the matrix stays in float mode afterward.
  setFloats(static_cast<float>(fixedToDouble(a)), static_cast<float>(fixedToDouble(b)),
            static_cast<float>(fixedToDouble(c)), static_cast<float>(fixedToDouble(d)));
}

void Matrix2D::toFixed() {
  if (!isFloat()) return;
  float f[4] = {fa(), fb(), fc(), fd()};
  // Rounds each coefficient back to 16.16.
  a = roundToInt(f[0] * 65536.0f);
  b = roundToInt(f[1] * 65536.0f);
  c = roundToInt(f[2] * 65536.0f);
  d = roundToInt(f[3] * 65536.0f);
  mode = 0;
}

void Matrix2D::setScaleFixed(int32_t sx, int32_t sy) {
  a = sx;
  d = sy;
  b = c = tx = ty = 0;
  mode = 0;
}

void Matrix2D::setScaleFloat(float sx, float sy) {
  setFloats(sx, 0.0f, 0.0f, sy);
  tx = ty = 0;
}

void Matrix2D::setRotationFixed(int32_t angle) {
  int32_t cs = FixedMath::cos(angle, 16, 16), sn = FixedMath::sin(angle, 16, 16);
  a = d = cs;
  b = sn;
  // With x' = a x + c y and y' = b x + d y, a rotation puts sin in b and -sin in c.
  c = wrapNeg(sn);
  tx = ty = 0;
  mode = 0;
}

void Matrix2D::setRotationFloat(float degrees) {
  double rad = degrees * 0.017453292522222223;
  float cs = static_cast<float>(std::cos(rad)), sn = static_cast<float>(std::sin(rad));
  setFloats(cs, sn, -sn, cs);
  tx = ty = 0;
}

IntPoint Matrix2D::transformPoint(const IntPoint& p) const {
  IntPoint v = transformVector(p);
  // The translation is added as a whole integer and is never scaled.
  return {wrapAdd(v.x, tx), wrapAdd(v.y, ty)};
}

IntPoint Matrix2D::transformVector(const IntPoint& p) const {
  if (isFloat()) {
    double x = p.x, y = p.y;
    // A cross coefficient whose bit pattern is zero is skipped; -0.0 is not.
    int32_t rx = c == 0 ? roundThroughFloat(x * fa()) : roundThroughFloat(x * fa() + y * double(fc()));
    int32_t ry = b == 0 ? roundThroughFloat(y * fd()) : roundThroughFloat(y * fd() + x * double(fb()));
    return {rx, ry};
  }
  // With no cross terms, each axis scales on its own.
  if (b == 0 && c == 0) return {mul16(a, p.x), mul16(d, p.y)};
  return {wrapAdd(mul16(a, p.x), mul16(c, p.y)), wrapAdd(mul16(d, p.y), mul16(b, p.x))};
}

IntRect Matrix2D::transformRect(const IntRect& r) const {
  IntRect out;
  // An empty input returns a default-constructed rect.
  if (r.isEmpty()) return out;
  // The result is the bounding box of the four transformed corners.
  for (int i = 0; i < 4; ++i) out.unionPoint(transformPoint(r.getPoint(i)));
  return out;
}

int32_t Matrix2D::transformLength(int32_t len) const {
  IntPoint v = transformVector({len, len});
  int32_t r = mul16(IntPoint::length(v.x, v.y), 46341);
  // A positive length never comes out as zero or negative; the smallest result is 1.
  if (len > 0 && r <= 0) return 1;
  return r;
}

// The result applies m1 first and then m2. If either input is in float mode, both are converted to
// float in place, so the arguments change. The result is built in r and copied last, so out may be
// m1 or m2.
void Matrix2D::concat(Matrix2D& m1, Matrix2D& m2, Matrix2D& out) {
  Matrix2D r;
  if (m1.isFloat() || m2.isFloat()) {
    m1.toFloat();
    m2.toFloat();
    double a1 = m1.fa(), b1 = m1.fb(), c1 = m1.fc(), d1 = m1.fd();
    double a2 = m2.fa(), b2 = m2.fb(), c2 = m2.fc(), d2 = m2.fd();
    // When both matrices are pure scales, the cross terms stay exactly zero.
    if (m1.b == 0 && m1.c == 0 && m2.b == 0 && m2.c == 0) {
      r.setFloats(static_cast<float>(a1 * a2), 0.0f, 0.0f, static_cast<float>(d1 * d2));
      r.tx = wrapAdd(roundThroughFloat(m1.tx * a2), m2.tx);
      r.ty = wrapAdd(roundThroughFloat(m1.ty * d2), m2.ty);
    } else {
      r.setFloats(static_cast<float>(a1 * a2 + b1 * c2), static_cast<float>(a1 * b2 + b1 * d2),
                  static_cast<float>(c1 * a2 + d1 * c2), static_cast<float>(c1 * b2 + d1 * d2));
      r.tx = wrapAdd(roundThroughFloat(m1.tx * a2 + m1.ty * c2), m2.tx);
      r.ty = wrapAdd(roundThroughFloat(m1.ty * d2 + m1.tx * b2), m2.ty);
    }
  } else {
    // Fixed-point product; the result is fixed.
    r.a = wrapAdd(mul16(m1.a, m2.a), mul16(m1.b, m2.c));
    r.b = wrapAdd(mul16(m1.a, m2.b), mul16(m1.b, m2.d));
    r.c = wrapAdd(mul16(m1.c, m2.a), mul16(m1.d, m2.c));
    r.d = wrapAdd(mul16(m1.c, m2.b), mul16(m1.d, m2.d));
    r.tx = wrapAdd(wrapAdd(mul16(m1.tx, m2.a), mul16(m1.ty, m2.c)), m2.tx);
    r.ty = wrapAdd(wrapAdd(mul16(m1.ty, m2.d), mul16(m1.tx, m2.b)), m2.ty);
    r.mode = 0;
  }
  out = r;
}

// Works on copies so the inputs keep their modes, and always produces a float result.
void Matrix2D::concatFloat(const Matrix2D& m1, const Matrix2D& m2, Matrix2D& out) {
  Matrix2D x = m1, y = m2;
  x.toFloat();
  y.toFloat();
  concat(x, y, out);
}

// Returns false for a singular matrix and sets dst to the identity in the mode useFloat picks. A
// successful float inverse stays float, and a successful fixed inverse stays fixed.
bool Matrix2D::invert(const Matrix2D& src, Matrix2D& dst, bool useFloat) {
  if (src.isFloat()) {
    float fa = src.fa(), fb = src.fb(), fc = src.fc(), fd = src.fd();
    if (fb == 0.0f && fc == 0.0f) {
      if (fa == 0.0f && fd == 0.0f) {
        dst.setIdentity(useFloat);
        return false;
      }
      float ia = static_cast<float>(1.0 / fa), id = static_cast<float>(1.0 / fd);
      int32_t ntx = wrapNeg(roundThroughFloat(double(src.tx) * ia));
      int32_t nty = wrapNeg(roundThroughFloat(double(src.ty) * id));
      dst.setFloats(ia, 0.0f, 0.0f, id);
      dst.tx = ntx;
      dst.ty = nty;
      return true;
    }
    // The determinant is formed in double, then rounded to float before the zero test.
    float det = static_cast<float>(double(fa) * fd - double(fc) * fb);
    if (det == 0.0f) {
      dst.setIdentity(useFloat);
      return false;
    }
    float na = static_cast<float>(double(fd) / det), nb = static_cast<float>(-double(fb) / det);
    float nc = static_cast<float>(-double(fc) / det), nd = static_cast<float>(double(fa) / det);
    int32_t ntx = wrapNeg(roundThroughFloat(double(src.tx) * na + double(src.ty) * nc));
    int32_t nty = wrapNeg(roundThroughFloat(double(src.ty) * nd + double(src.tx) * nb));
    dst.setFloats(na, nb, nc, nd);
    dst.tx = ntx;
    dst.ty = nty;
    return true;
  }

  Matrix2D r;
  r.mode = 0;
  if (src.b == 0 && src.c == 0) {
    if (src.a == 0 && src.d == 0) {
      dst.setIdentity(useFloat);
      return false;
    }
    r.a = div16(0x10000, src.a);
    r.d = div16(0x10000, src.d);
    r.b = r.c = 0;
    r.tx = wrapNeg(mul16(r.a, src.tx));
    r.ty = wrapNeg(mul16(r.d, src.ty));
    dst = r;
    return true;
  }
  // Finds how many bits the largest coefficient magnitude can be shifted left (s). From that, k is
  // how far to shift the 64-bit products so the determinant keeps its precision while fitting 32
  // bits.
  uint32_t m = absClamp(src.a) | absClamp(src.b) | absClamp(src.c) | absClamp(src.d);
  int s = 0;
  while ((m & 0xFF000000u) == 0) {
    m <<= 6;
    s += 6;
  }
  while ((m & 0xE0000000u) == 0) {
    m <<= 1;
    s += 1;
  }
  // When s is 16 or more, the coefficients are small and the plain 32-bit products are used with
  // no shift.
  int k = 2 * (16 - s);
  int32_t det;
  if (k <= 0) {
    det = wrapSub(wrapMul(src.a, src.d), wrapMul(src.c, src.b));
    k = 0;
  } else {
    // The bit just below the cut is added, which rounds to nearest.
    auto shr = [k](int64_t p) { return (p >> k) + ((p >> (k - 1)) & 1); };
    det = static_cast<int32_t>(shr(static_cast<int64_t>(src.a) * src.d) - shr(static_cast<int64_t>(src.b) * src.c));
  }
  if (det == 0) {
    dst.setIdentity(useFloat);
    return false;
  }
  int h = 16 - k;
  // h puts the numerators on the same scale as det, so that div16 returns 16.16. Example a = d =
  // 0x10000, b = c = 0x8000: s = 13, k = 6, det = 2^26 - 2^24, h = 10, and r.a = div16(2^26, det)
  // = 87381, which is 4/3.
  auto scaled = [h](int32_t v) -> int32_t {
    if (h >= 0) return static_cast<int32_t>(static_cast<uint32_t>(v) << h);
    return v >> -h;
  };
  r.a = div16(scaled(src.d), det);
  r.b = wrapNeg(div16(scaled(src.b), det));
  r.c = wrapNeg(div16(scaled(src.c), det));
  r.d = div16(scaled(src.a), det);
  // The inverse translation is the inverted linear part applied to the original translation, then
  // negated.
  IntPoint t = r.transformVector({src.tx, src.ty});
  r.tx = wrapNeg(t.x);
  r.ty = wrapNeg(t.y);
  dst = r;
  return true;
}

// Builds the fill matrix followed by the outer matrix, scales it down by sampleFactor, and writes
// the inverse to out. The result is always in fixed mode, with translations carrying 16 fraction
// bits. Returns true when the float path ran and false for the fixed path. When the float path
// hits a singular or unrepresentable result, it sets out to the fixed identity.
bool Matrix2D::bitmapFillInverse(const Matrix2D& outer, const Matrix2D& fill, int sampleFactor, Matrix2D& out,
                                 bool useFloat) {
  Matrix2D A = outer, B = fill;
  if (useFloat) {
    A.toFloat();
    B.toFloat();
    // Only factors 2 and 4 shrink; any other value uses 1.
    float bf = sampleFactor == 4 ? 0.25f : sampleFactor == 2 ? 0.5f : 1.0f;
    Matrix2D r;
    r.mode = 0;
    auto fixedOf = [](double v, bool& ok) {
      int32_t i = roundToInt(v * 65536.0);
      // A result of INT32_MIN is treated as not fitting in 16.16.
      if (i == INT32_MIN) ok = false;
      return i;
    };
    if (A.b == 0 && A.c == 0 && B.b == 0 && B.c == 0) {
      float p = static_cast<float>(double(A.fa()) * B.fa()), q = static_cast<float>(double(A.fd()) * B.fd());
      if (p == 0.0f || q == 0.0f) {
        out.setIdentity(false);
        return true;
      }
      float ia = static_cast<float>(1.0 / (double(p) * bf)), id = static_cast<float>(1.0 / (double(q) * bf));
      float u = static_cast<float>((double(A.fa()) * B.tx + A.tx) * bf);
      float v = static_cast<float>((double(A.fd()) * B.ty + A.ty) * bf);
      bool ok = true;
      r.a = fixedOf(ia, ok);
      r.d = fixedOf(id, ok);
      r.b = r.c = 0;
      if (!ok) {
        out.setIdentity(false);
        return true;
      }
      // The translation is scaled by 65536 here, so it carries 16 fraction bits like the fixed
      // path's.
      r.tx = roundToInt(-(double(u) * ia * 65536.0));
      r.ty = roundToInt(-(double(v) * id * 65536.0));
      out = r;
      return true;
    }
    double Aa = A.fa(), Ab = A.fb(), Ac = A.fc(), Ad = A.fd();
    double Ba = B.fa(), Bb = B.fb(), Bc = B.fc(), Bd = B.fd();
    // These are the entries of fill followed by outer, in the same layout concat(B, A) would give,
    // times bf.
    float Ma = static_cast<float>((Aa * Ba + Ac * Bb) * bf);
    float Mb = static_cast<float>((Ba * Ab + Bb * Ad) * bf);
    float Mc = static_cast<float>((Ac * Bd + Bc * Aa) * bf);
    float Md = static_cast<float>((Ab * Bc + Ad * Bd) * bf);
    float Mtx = static_cast<float>((Ac * B.ty + Aa * B.tx + A.tx) * bf);
    float Mty = static_cast<float>((Ad * B.ty + Ab * B.tx + A.ty) * bf);
    float det = static_cast<float>(double(Md) * Ma - double(Mc) * Mb);
    if (det == 0.0f) {
      out.setIdentity(false);
      return true;
    }
    float g = static_cast<float>(1.0 / det);
    float na = static_cast<float>(double(Md) * g), nb = static_cast<float>(-double(Mb) * g);
    float nc = static_cast<float>(-double(Mc) * g), nd = static_cast<float>(double(Ma) * g);
    bool ok = true;
    r.a = fixedOf(na, ok);
    r.b = fixedOf(nb, ok);
    r.c = fixedOf(nc, ok);
    r.d = fixedOf(nd, ok);
    if (!ok) {
      out.setIdentity(false);
      return true;
    }
    r.tx = roundToInt(-((double(Mty) * nc + double(Mtx) * na) * 65536.0));
    r.ty = roundToInt(-((double(Mtx) * nb + double(Mty) * nd) * 65536.0));
    out = r;
    return true;
  }

  A.toFixed();
  B.toFixed();
  // Any value that is not positive counts as 1.
  int32_t S = sampleFactor > 0 ? sampleFactor : 1;  // the rasteriser's factor is 1, 2 or 4
  Matrix2D N;
  N.mode = 0;
  auto shl16 = [](int32_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) << 16); };
  if (A.b == 0 && A.c == 0 && B.b == 0 && B.c == 0) {
    N.a = mul16(B.a, A.a) / S;
    N.d = mul16(B.d, A.d) / S;
    N.b = N.c = 0;
    // The translations are shifted left 16 so they keep 16 fraction bits through the division by
    // S.
    N.tx = wrapAdd(mul16(shl16(B.tx), A.a), shl16(A.tx)) / S;
    N.ty = wrapAdd(mul16(shl16(B.ty), A.d), shl16(A.ty)) / S;
  } else {
    Matrix2D sc, T;
    // A 16.16 scale of 1/S; for S = 4 that is 0x4000.
    sc.setScaleFixed(0x10000 / S, 0x10000 / S);
    concat(A, sc, T);
    B.tx = shl16(B.tx);
    B.ty = shl16(B.ty);
    T.tx = shl16(T.tx);
    T.ty = shl16(T.ty);
    // Fill first, then outer, then the downscale.
    concat(B, T, N);
  }
  // The return value of invert is dropped; the fixed path always returns false.
  invert(N, out, false);
  return false;
}

// Maps S onto D, sending S.xmin to D.xmin and S.ymax to D.ymax. A zero source size counts as 1.
// For S = [0,100] and D = [0,50] wide, a becomes 0.5 (32768) and tx is 0.
void Matrix2D::fromRects(const IntRect& S, const IntRect& D, Matrix2D& out, bool useFloat) {
  int32_t sw = std::max(S.width(), 1), sh = std::max(S.height(), 1);
  Matrix2D r;
  if (useFloat) {
    float fa = static_cast<float>(double(D.width()) / sw), fd = static_cast<float>(double(D.height()) / sh);
    r.setFloats(fa, 0.0f, 0.0f, fd);
    r.tx = roundThroughFloat(D.xmin - double(S.xmin) * fa);
    r.ty = roundThroughFloat(D.ymax - double(S.ymax) * fd);
  } else {
    r.a = div16(D.width(), sw);
    r.d = div16(D.height(), sh);
    r.b = r.c = 0;
    r.tx = wrapSub(D.xmin, mul16(S.xmin, r.a));
    r.ty = wrapSub(D.ymax, mul16(S.ymax, r.d));
    r.mode = 0;
  }
  out = r;
}

void Matrix2D::decompose(int32_t& scaleX, int32_t& scaleY, int32_t& angle, bool* skewed, int version) const {
  // The getters read either mode, so the decomposition works on 16.16 values whatever the mode.
  int32_t A = roundToInt(getA() * 65536.0), B = roundToInt(getB() * 65536.0);
  int32_t C = roundToInt(getC() * 65536.0), D = roundToInt(getD() * 65536.0);
  scaleX = IntPoint::length(A, B);
  scaleY = IntPoint::length(C, D);
  // scaleX and scaleY are the lengths of the (a, b) and (c, d) pairs, and the angle is the
  // direction of (a, b).
  angle = FixedMath::atan2(B, A, 16, 16);
  if (!skewed) return;
  // Rebuilds scale followed by rotation and compares it with the linear part. A difference of more
  // than 4096 (1/16 in 16.16) in any entry marks the matrix as skewed. A pure rotation compares
  // equal, so it is not marked.
  Matrix2D copy;
  copy.mode = 0;
  copy.setA(getA());
  copy.setB(getB());
  copy.setC(getC());
  copy.setD(getD());
  copy.tx = copy.ty = 0;
  Matrix2D sc, rot, ref;
  sc.setScaleFixed(scaleX, scaleY);
  rot.setRotationFixed(angle);
  concat(sc, rot, ref);
  bool same = version < 9 ? equalsWithinFixed(ref, copy, 4096) : equalsWithin(ref, copy, 4096);
  *skewed = !same;
}

bool Matrix2D::isIdentity() const {
  if (isFloat()) {
    // The translation is ignored. The fixed branch's 16 units is the same 1/4096.
    const float e = 1.0f / 4096.0f;
    return std::fabs(fa() - 1.0f) <= e && std::fabs(fb()) <= e && std::fabs(fc()) <= e && std::fabs(fd() - 1.0f) <= e;
  }
  return absDiff(a, 0x10000) <= 16 && absDiff(b, 0) <= 16 && absDiff(c, 0) <= 16 && absDiff(d, 0x10000) <= 16;
}

bool Matrix2D::isPositiveScaleOnly() const {
  if (isFloat()) {
    const float e = 1.0f / 4096.0f;
    return std::fabs(fb()) <= e && std::fabs(fc()) <= e && fa() > 0 && fd() > 0;
  }
  // True only when there are no cross terms (within tolerance) and both diagonal scales are
  // positive.
  return absDiff(b, 0) <= 16 && absDiff(c, 0) <= 16 && a > 0 && d > 0;
}

bool Matrix2D::isRotatedOrSkewed() const {
  if (isFloat()) {
    // A matrix with cross terms but a zero diagonal, such as a quarter turn, counts as neither
    // rotated nor skewed.
    if (fb() == 0.0f && fc() == 0.0f) return false;
    return !(fa() == 0.0f && fd() == 0.0f);
  }
  if (b == 0 && c == 0) return false;
  return !(a == 0 && d == 0);
}

bool Matrix2D::equalsWithinFixed(const Matrix2D& m1, const Matrix2D& m2, int32_t tol) {
  // Compares the raw words, translations included, so both matrices should be in fixed mode.
  return absDiff(m1.a, m2.a) <= tol && absDiff(m1.b, m2.b) <= tol && absDiff(m1.c, m2.c) <= tol &&
         absDiff(m1.d, m2.d) <= tol && absDiff(m1.tx, m2.tx) <= tol && absDiff(m1.ty, m2.ty) <= tol;
}

bool Matrix2D::equalsWithinFloat(const Matrix2D& m1, const Matrix2D& m2, float tol) {
  return std::fabs(m1.fa() - m2.fa()) <= tol && std::fabs(m1.fb() - m2.fb()) <= tol &&
         std::fabs(m1.fc() - m2.fc()) <= tol && std::fabs(m1.fd() - m2.fd()) <= tol &&
         static_cast<double>(absDiff(m1.tx, m2.tx)) <= tol && static_cast<double>(absDiff(m1.ty, m2.ty)) <= tol;
}

// Converts m2 in place to m1's mode. tol is in 16.16 units, so for float it is divided by 65536.
bool Matrix2D::equalsWithin(const Matrix2D& m1, Matrix2D& m2, int32_t tol) {
  if (m1.isFloat()) {
    m2.toFloat();
    return equalsWithinFloat(m1, m2, static_cast<float>(tol / 65536.0));
  }
  m2.toFixed();
  return equalsWithinFixed(m1, m2, tol);
}

bool Matrix2D::coefficientsEqualWithin(Matrix2D& m1, Matrix2D& m2, int32_t tol, bool useFloat) {
  if (useFloat) {
    m1.toFloat();
    m2.toFloat();
    // Unlike equalsWithin, tol is used here as a float value without scaling. Translations are not
    // compared, and both matrices are converted in place.
    float t = static_cast<float>(tol);
    return std::fabs(m1.fa() - m2.fa()) <= t && std::fabs(m1.fb() - m2.fb()) <= t &&
           std::fabs(m1.fc() - m2.fc()) <= t && std::fabs(m1.fd() - m2.fd()) <= t;
  }
  m1.toFixed();
  m2.toFixed();
  return absDiff(m1.a, m2.a) <= tol && absDiff(m1.b, m2.b) <= tol && absDiff(m1.c, m2.c) <= tol &&
         absDiff(m1.d, m2.d) <= tol;
}

// t is a 16.16 weight on m2, where 0 gives m1. Both inputs are converted in place to the chosen
// mode. The translations are interpolated in fixed point either way.
void Matrix2D::lerp(Matrix2D& m1, Matrix2D& m2, int32_t t, Matrix2D& out, bool useFloat) {
  Matrix2D r;
  if (useFloat) {
    m1.toFloat();
    m2.toFloat();
    float ft = static_cast<float>(t) * (1.0f / 65536.0f);
    auto li = [ft](float c1, float c2) { return c1 + (c2 - c1) * ft; };
    r.setFloats(li(m1.fa(), m2.fa()), li(m1.fb(), m2.fb()), li(m1.fc(), m2.fc()), li(m1.fd(), m2.fd()));
  } else {
    m1.toFixed();
    m2.toFixed();
    auto li = [t](int32_t c1, int32_t c2) { return wrapAdd(c1, mul16(t, wrapSub(c2, c1))); };
    r.a = li(m1.a, m2.a);
    r.b = li(m1.b, m2.b);
    r.c = li(m1.c, m2.c);
    r.d = li(m1.d, m2.d);
    r.mode = 0;
  }
  r.tx = wrapAdd(m1.tx, mul16(t, wrapSub(m2.tx, m1.tx)));
  r.ty = wrapAdd(m1.ty, mul16(t, wrapSub(m2.ty, m1.ty)));
  out = r;
}

// ---------------------------------------------------------------- FloatMatrix

FloatMatrix FloatMatrix::fromMatrix2D(const Matrix2D& m) {
  // The getters make this work from either mode.
  FloatMatrix f;
  f.a = static_cast<float>(m.getA());
  f.b = static_cast<float>(m.getB());
  f.c = static_cast<float>(m.getC());
  f.d = static_cast<float>(m.getD());
  f.tx = static_cast<float>(m.tx);
  f.ty = static_cast<float>(m.ty);
  return f;
}

FloatPoint FloatMatrix::transformPoint(const FloatPoint& p) const {
  return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty};
}

void FloatMatrix::concat(const FloatMatrix& m1, const FloatMatrix& m2, FloatMatrix& out) {
  // Applies m1 first, then m2, in the same layout as Matrix2D::concat. Building into r first lets
  // out be one of the inputs.
  FloatMatrix r;
  r.a = m1.a * m2.a + m1.b * m2.c;
  r.b = m1.a * m2.b + m1.b * m2.d;
  r.c = m1.c * m2.a + m1.d * m2.c;
  r.d = m1.c * m2.b + m1.d * m2.d;
  r.tx = m1.tx * m2.a + m1.ty * m2.c + m2.tx;
  r.ty = m1.ty * m2.d + m1.tx * m2.b + m2.ty;
  out = r;
}

bool FloatMatrix::invert(const FloatMatrix& s, FloatMatrix& dst) {
  FloatMatrix r;
  if (s.b == 0.0f && s.c == 0.0f) {
    r.a = 1.0f / s.a;
    r.d = 1.0f / s.d;
    r.b = r.c = 0.0f;
    r.tx = -(s.tx * r.a);
    r.ty = -(s.ty * r.d);
    dst = r;
    return true;
  }
  // A zero determinant gives the identity and false.
  float det = s.a * s.d - s.c * s.b;
  if (det == 0.0f) {
    dst.setIdentity();
    return false;
  }
  r.a = s.d / det;
  r.b = -s.b / det;
  r.c = -s.c / det;
  r.d = s.a / det;
  r.tx = -(s.tx * r.a + s.ty * r.c);
  r.ty = -(s.ty * r.d + s.tx * r.b);
  dst = r;
  return true;
}

Matrix2D FloatMatrix::toMatrix2D() const {
  Matrix2D m;
  m.setFloats(a, b, c, d);
  // The translations are rounded to whole units, since Matrix2D keeps them as integers.
  m.tx = roundToInt(tx);
  m.ty = roundToInt(ty);
  return m;
}

// ---------------------------------------------------------------- Scale9Mapping

void Scale9Mapping::init(bool useFloat, const Matrix2D& outerMatrix) {
  // Clears the grid and sets all nine cells and the inner matrix to the identity in the chosen
  // mode.
  grid.setEmpty();
  for (auto& c : cells) c.setIdentity(useFloat);
  inner.setIdentity(useFloat);
  outer = outerMatrix;
}

int Scale9Mapping::cellIndex(const IntPoint& p) const {
  // Row 0 includes the grid's ymin, row 1 is strictly inside, and row 2 starts at ymax. The same
  // holds for columns, so the index runs 0..8 row by row. A point at (xmin + 1, ymin) gives cell
  // 1.
  int row = p.y <= grid.ymin ? 0 : p.y < grid.ymax ? 1 : 2;
  int col = p.x <= grid.xmin ? 0 : p.x < grid.xmax ? 1 : 2;
  return 3 * row + col;
}

IntPoint Scale9Mapping::mapPoint(const IntPoint& p) const {
  IntPoint p1 = inner.transformPoint(p);
  // The cell is chosen by the point after inner has been applied.
  IntPoint p2 = cells[cellIndex(p1)].transformPoint(p1);
  return outer.transformPoint(p2);
}

int32_t Scale9Mapping::scaledLength(int32_t len) const {
  // Works on copies because concat may change the modes of its arguments. The cell matrices are
  // left out of the length.
  Matrix2D i = inner, o = outer, prod;
  Matrix2D::concat(i, o, prod);
  return prod.transformLength(len);
}
