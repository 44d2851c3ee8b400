// Shared geometry of the display list, the renderer, the hit tester, the text
// engine and the script natives: integer rectangles and points in twips or
// device sub-pixels, and affine matrices whose coefficients are either 16.16
// fixed point or single-precision floats. Every result is bit-exact: the
// render and dirty-region code compares and accumulates them.
//
// The number mode of a new matrix depends on the core player (float matrices
// from content version 8 on). Geometry does not know the core player; the
// operations that need its decision take it as `useFloat`, which callers
// compute as `core && core->usesFloatMatrices()`.
#pragma once

#include <cstdint>

#include "render/FixedMath.h"

struct IntPoint {
  int32_t x = 0;
  int32_t y = 0;

  static int32_t length(int32_t x, int32_t y);
  int32_t length() const { return length(x, y); }
  static int32_t distance(const IntPoint& p, const IntPoint& q);
  static int32_t approxLength(int32_t x, int32_t y);
  static int32_t approxDistance(const IntPoint& p, const IntPoint& q);
  // Fixed-point atan2 in 16.16 degrees of p - origin (or of p).
  static int32_t angle(const IntPoint& p, const IntPoint* origin);
  static IntPoint scale16(const IntPoint& p, int32_t s);
  static IntPoint lerp(const IntPoint& p, const IntPoint& q, int32_t t);
  // (fx(r, cos angle), fx(r, sin angle)) plus the origin; angle in 16.16 degrees.
  static IntPoint fromPolar(int32_t r, int32_t angle, const IntPoint* origin);
  static void setLength(IntPoint& p, int32_t length);

  friend bool operator==(const IntPoint&, const IntPoint&) = default;
};

struct FloatPoint {
  float x = 0;
  float y = 0;
  float length() const;
};

struct IntRect {
  static constexpr int32_t kEmpty = 0x7ffffff;
  static constexpr int32_t kCoverMin = -0x400000;
  static constexpr int32_t kCoverMax = 0x3fffff;

  int32_t xmin = kEmpty;
  int32_t xmax = kEmpty;
  int32_t ymin = kEmpty;
  int32_t ymax = kEmpty;

  bool isEmpty() const { return xmin == kEmpty; }
  void setEmpty() { xmin = xmax = ymin = ymax = kEmpty; }
  void setAllCovering() {
    xmin = ymin = kCoverMin;
    xmax = ymax = kCoverMax;
  }
  static IntRect fromPoints(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  static IntRect fromPoint(const IntPoint& p);
  static IntRect fromTwoPoints(const IntPoint& p, const IntPoint& q);
  int32_t width() const { return xmax - xmin; }
  int32_t height() const { return ymax - ymin; }

  void offset(int32_t dx, int32_t dy);
  void normalize();
  IntPoint getPoint(int index) const;
  void unionPoint(const IntPoint& p);
  static void intersect(const IntRect& r1, const IntRect& r2, IntRect& out);
  static bool overlaps(const IntRect& r1, const IntRect& r2);
  static bool overlapsStrictly(const IntRect& r1, const IntRect& r2);
  bool containsPoint(const IntPoint& p) const;
  static bool containsRect(const IntRect& outer, const IntRect& inner);
  static bool equalsWithin(const IntRect& r1, const IntRect& r2, int32_t tolerance);
  void inset(int32_t amount);
  void outset(int32_t amount);
  void scale(int32_t factor);
  static void unionWith(const IntRect& r1, const IntRect& r2, IntRect& out);
  int32_t area() const;
  static void remap(const IntRect& source, const IntRect& r, IntRect& dest);
  static int32_t distanceBetween(const IntRect& r1, const IntRect& r2);
  int32_t diagonal() const;
  // Each edge e1 + fx(t, e2 - e1), t in 16.16 from 0 to 0x10000.
  static IntRect lerp(const IntRect& r1, const IntRect& r2, int32_t t);

  friend bool operator==(const IntRect&, const IntRect&) = default;
};

struct Matrix2D {
  // a..d hold 16.16 fixed values (mode 0) or float bit patterns (mode 1).
  int32_t a = 0x10000;
  int32_t b = 0;
  int32_t c = 0;
  int32_t d = 0x10000;
  int32_t tx = 0;
  int32_t ty = 0;
  int32_t mode = 0;

  bool isFloat() const { return (mode & 1) != 0; }
  float fa() const;
  float fb() const;
  float fc() const;
  float fd() const;
  void setFloats(float a, float b, float c, float d);

  void setIdentity(bool useFloat);
  void set(double a, double b, double c, double d, int32_t tx, int32_t ty);
  double getA() const;
  double getB() const;
  double getC() const;
  double getD() const;
  void setA(double v);
  void setB(double v);
  void setC(double v);
  void setD(double v);
  void toFloat();
  void toFixed();
  void setScaleFixed(int32_t sx, int32_t sy);
  void setScaleFloat(float sx, float sy);
  void setRotationFixed(int32_t angle);
  void setRotationFloat(float degrees);

  IntPoint transformPoint(const IntPoint& p) const;
  IntPoint transformVector(const IntPoint& p) const;
  IntRect transformRect(const IntRect& r) const;
  int32_t transformLength(int32_t length) const;

  // m1 applied first, m2 second; out may be an operand. A float operand turns
  // both operands to float in place.
  static void concat(Matrix2D& m1, Matrix2D& m2, Matrix2D& out);
  static void concatFloat(const Matrix2D& m1, const Matrix2D& m2, Matrix2D& out);
  // False (and the identity in the given mode) for a singular source.
  static bool invert(const Matrix2D& src, Matrix2D& dst, bool useFloat);
  // useFloat: a core player is given and it uses float matrices.
  static bool bitmapFillInverse(const Matrix2D& outer, const Matrix2D& fill, int sampleFactor, Matrix2D& out,
                                bool useFloat);
  static void fromRects(const IntRect& source, const IntRect& dest, Matrix2D& out, bool useFloat);
  // Scales and angle in 16.16; the skew flag is computed only when asked.
  void decompose(int32_t& scaleX, int32_t& scaleY, int32_t& angle, bool* skewed, int version) const;

  bool isIdentity() const;
  bool isPositiveScaleOnly() const;
  bool isRotatedOrSkewed() const;
  static bool equalsWithinFixed(const Matrix2D& m1, const Matrix2D& m2, int32_t tolerance);
  static bool equalsWithinFloat(const Matrix2D& m1, const Matrix2D& m2, float tolerance);
  static bool equalsWithin(const Matrix2D& m1, Matrix2D& m2, int32_t tolerance);
  static bool coefficientsEqualWithin(Matrix2D& m1, Matrix2D& m2, int32_t tolerance, bool useFloat);
  // Interpolation; t in 16.16 from 0 to 0x10000. Operands are converted in place.
  static void lerp(Matrix2D& m1, Matrix2D& m2, int32_t t, Matrix2D& out, bool useFloat);

  friend bool operator==(const Matrix2D&, const Matrix2D&) = default;
};

struct FloatMatrix {
  float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static FloatMatrix fromMatrix2D(const Matrix2D& m);
  void setIdentity() { *this = FloatMatrix(); }
  FloatPoint transformPoint(const FloatPoint& p) const;
  static void concat(const FloatMatrix& m1, const FloatMatrix& m2, FloatMatrix& out);
  static bool invert(const FloatMatrix& src, FloatMatrix& dst);
  Matrix2D toMatrix2D() const;
};

struct Scale9Mapping {
  IntRect grid;
  Matrix2D cells[9];
  Matrix2D outer;
  Matrix2D inner;

  void init(bool useFloat, const Matrix2D& outerMatrix);
  int cellIndex(const IntPoint& p) const;
  IntPoint mapPoint(const IntPoint& p) const;
  int32_t scaledLength(int32_t length) const;
};
