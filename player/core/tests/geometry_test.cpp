/*
 * Tests the player's integer geometry and number conversion: numconv rounding, IntRect, IntPoint,
 * Matrix2D in its fixed 16.16 and float modes, FloatMatrix and Scale9Mapping. Matrix2D carries a
 * mode (0 is fixed, as fixedM sets), and several operations convert their operands between modes
 * in place, which the checks observe. The expected values are worked by hand, so many checks also
 * show the rounding rule: float paths round ties to even, while fixed point transforms round half
 * up.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "render/FixedMath.h"
#include "playercore/geometry.h"
#include "playercore/numconv.h"

namespace {

// Fields are set by name because a default IntRect is the empty marker. The argument order is the
// x range, then the y range.
IntRect R(int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  IntRect r;
  r.xmin = x0;
  r.xmax = x1;
  r.ymin = y0;
  r.ymax = y1;
  return r;
}

// a to d are 16.16 (0x10000 is 1.0); tx and ty are whole units, as the point transforms below
// show.
Matrix2D fixedM(int32_t a, int32_t b, int32_t c, int32_t d, int32_t tx = 0, int32_t ty = 0) {
  Matrix2D m;
  m.a = a;
  m.b = b;
  m.c = c;
  m.d = d;
  m.tx = tx;
  m.ty = ty;
  m.mode = 0;
  return m;
}

TEST(NumConv, ProcessorSemanticsOutOfRangeAndNaN) {
  // Rounding is the processor's default, ties to even: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
  EXPECT_EQ(numconv::roundToInt(2.5), 2);
  EXPECT_EQ(numconv::roundToInt(3.5), 4);
  EXPECT_EQ(numconv::roundToInt(-2.5), -2);
  EXPECT_EQ(numconv::truncToInt(-2.7), -2);
  // NaN and values beyond int32 give INT32_MIN, the integer-indefinite result of x86 conversions.
  EXPECT_EQ(numconv::roundToInt(NAN), INT32_MIN);
  EXPECT_EQ(numconv::truncToInt(3e9), INT32_MIN);
  EXPECT_EQ(numconv::roundToInt(-3e9f), INT32_MIN);
  EXPECT_EQ(numconv::roundThroughFloat(16777217.0), 16777216);  // the float step loses the last bit
}

TEST(IntRect, EmptyMarkerAndSetOperations) {
  IntRect e;
  // A default IntRect is the empty marker, not a zero-size rectangle at the origin.
  EXPECT_TRUE(e.isEmpty());
  EXPECT_EQ(e.xmax, 0x7ffffff);
  IntRect out;
  IntRect::intersect(R(0, 10, 0, 10), R(10, 20, 0, 10), out);
  EXPECT_EQ(out, R(10, 10, 0, 10));  // touching: zero width, not empty
  IntRect::intersect(R(0, 10, 0, 10), R(11, 20, 0, 10), out);
  EXPECT_TRUE(out.isEmpty());
  // With the empty marker, intersection gives empty and union gives the other rectangle.
  IntRect::intersect(R(0, 10, 0, 10), e, out);
  EXPECT_TRUE(out.isEmpty());
  IntRect::unionWith(e, R(1, 2, 3, 4), out);
  EXPECT_EQ(out, R(1, 2, 3, 4));
  IntRect::unionWith(R(0, 1, 0, 1), R(5, 6, -3, 0), out);
  EXPECT_EQ(out, R(0, 6, -3, 1));

  // overlaps counts shared edges, while overlapsStrictly needs at least one unit of common extent
  // on both axes.
  EXPECT_TRUE(IntRect::overlaps(R(0, 10, 0, 10), R(10, 20, 10, 20)));
  EXPECT_FALSE(IntRect::overlapsStrictly(R(0, 10, 0, 10), R(10, 20, 10, 20)));
  EXPECT_TRUE(IntRect::overlapsStrictly(R(0, 10, 0, 10), R(9, 20, 9, 20)));
  EXPECT_FALSE(IntRect::overlaps(e, R(0, 10, 0, 10)));

  IntRect r = R(0, 10, 0, 10);
  // Insetting a width of 10 by 6 on each side crosses the edges, so the result is empty; an inset
  // of 5 leaves a zero-size rectangle at 5.
  r.inset(6);
  EXPECT_TRUE(r.isEmpty());
  r = R(0, 10, 0, 10);
  r.inset(5);
  EXPECT_EQ(r, R(5, 5, 5, 5));
  IntRect em;
  // outset, offset and scale keep the empty marker empty instead of moving its sentinel values.
  em.outset(5);
  em.offset(3, 3);
  em.scale(2);
  EXPECT_TRUE(em.isEmpty());
  r = R(-1, 2, 3, 4);
  r.scale(-1);  // edges cross and the rectangle normalises to empty
  EXPECT_TRUE(r.isEmpty());

  EXPECT_TRUE(IntRect::equalsWithin(e, IntRect(), 0));
  // The empty marker matches only the empty marker, however large the tolerance.
  EXPECT_FALSE(IntRect::equalsWithin(e, R(0, 0, 0, 0), 1000));
  // Each edge may differ by up to the tolerance: 0 against 2 and 10 against 8 differ by 2.
  EXPECT_TRUE(IntRect::equalsWithin(R(0, 10, 0, 10), R(2, 8, -2, 12), 2));
  // Width times height: 3 * 5 = 15.
  EXPECT_EQ(R(1, 4, 2, 7).area(), 15);
}

TEST(IntRect, PointsRemapAndDistances) {
  IntRect r = R(0, 10, 20, 31);
  // Indices 0 to 3 are corners running from (xmin, ymax) to (xmin, ymin), 4 to 7 are the edge
  // midpoints in the same order, and 8 is the centre; (20 + 31) / 2 rounds down to 25.
  IntPoint expect[9] = {{0, 31}, {10, 31}, {10, 20}, {0, 20}, {5, 31}, {10, 25}, {5, 20}, {0, 25}, {5, 25}};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(r.getPoint(i), expect[i]) << i;
  // Each coordinate pair is sorted: x values 5 and 2 give 2..5, and y values -1 and 7 give -1..7.
  EXPECT_EQ(IntRect::fromPoints(5, -1, 2, 7), R(2, 5, -1, 7));
  IntRect u;
  // Adding a point to the empty marker gives a zero-size rectangle at that point.
  u.unionPoint({3, 4});
  EXPECT_EQ(u, R(3, 3, 4, 4));

  IntRect dest = R(0, 200, 0, 100);
  // Maps the third rectangle from the first's frame into dest's: x scales by 200 / 100, so 10..90
  // becomes 20..180, and y scales by 1.
  IntRect::remap(R(0, 100, 0, 100), R(10, 90, 20, 50), dest);
  EXPECT_EQ(dest, R(20, 180, 20, 50));
  dest = R(0, 10, 0, 10);
  IntRect::remap(R(5, 5, 5, 5), R(6, 7, 6, 7), dest);  // zero source extent counts as 1
  EXPECT_EQ(dest, R(10, 30, 10, 30));

  // The gaps 3 in x and 4 in y give a distance of 5; overlapping rectangles give 0.
  EXPECT_EQ(IntRect::distanceBetween(R(0, 10, 0, 10), R(13, 20, 14, 20)), 5);
  EXPECT_EQ(IntRect::distanceBetween(R(0, 10, 0, 10), R(5, 20, 5, 20)), 0);
  EXPECT_EQ(R(0, 3, 0, 4).diagonal(), 5);
  // The fraction is 16.16, so 0x8000 lands halfway.
  EXPECT_EQ(IntRect::lerp(R(0, 10, 0, 10), R(10, 20, -10, 0), 0x8000), R(5, 15, -5, 5));
}

TEST(IntPoint, TableLengthAndHelpers) {
  EXPECT_EQ(IntPoint::length(3, 4), 5);
  // The magnitude of INT32_MIN does not fit in int32, so the length saturates at INT32_MAX.
  EXPECT_EQ(IntPoint::length(INT32_MIN, 0), 0x7fffffff);
  EXPECT_EQ(IntPoint::length(0, 0), 0);
  EXPECT_EQ(IntPoint::length(-300, 400), 500);
  // Lengths that are not whole numbers are checked only to within one unit.
  EXPECT_NEAR(IntPoint::length(1000, 1000), 1414, 1);
  // approxLength gives 12 here, above the exact length of about 10.8.
  EXPECT_EQ(IntPoint::approxLength(-10, 4), 12);
  EXPECT_EQ(IntPoint::distance({1, 1}, {4, 5}), 5);
  IntPoint o{10, 10};
  // Angles are 16.16 degrees. The second argument is the origin, and null means (0, 0).
  EXPECT_EQ(IntPoint::angle({10, 20}, &o), 90 << 16);
  EXPECT_EQ(IntPoint::angle({5, 5}, nullptr), 45 << 16);
  // Length 100 at 90 degrees from (10, 10) gives (10, 110).
  EXPECT_EQ(IntPoint::fromPolar(100, 90 << 16, &o), (IntPoint{10, 110}));
  // -3 * 0.5 = -1.5 rounds up to -1.
  EXPECT_EQ(IntPoint::scale16({10, -3}, 0x8000), (IntPoint{5, -1}));
  // A fraction of 0x10000 returns the first point.
  EXPECT_EQ(IntPoint::lerp({10, 0}, {0, 10}, 0x10000), (IntPoint{10, 0}));
  IntPoint p{3, 4};
  // The direction is kept: (3, 4) has length 5, so at length 10 it becomes (6, 8); a zero vector
  // stays zero.
  IntPoint::setLength(p, 10);
  EXPECT_EQ(p, (IntPoint{6, 8}));
  IntPoint z{0, 0};
  IntPoint::setLength(z, 10);
  EXPECT_EQ(z, (IntPoint{0, 0}));
}

TEST(Matrix2D, CoefficientSettersTruncateOrRoundThroughFloat) {
  Matrix2D m = fixedM(0x10000, 0, 0, 0x10000);
  // set truncates each coefficient toward zero in 16.16 (1.5 units gives 1, -1.7 gives -1), while
  // setA rounds ties to even (1.5 gives 2, 2.5 gives 2).
  m.set(1.5 / 65536, 0, 0, 1, 0, 0);
  EXPECT_EQ(m.a, 1);  // truncation
  m.setA(1.5 / 65536);
  EXPECT_EQ(m.a, 2);  // round to nearest even
  m.setA(2.5 / 65536);
  EXPECT_EQ(m.a, 2);
  m.set(-1.7 / 65536, 0, 0, 1, 0, 0);
  EXPECT_EQ(m.a, -1);
  EXPECT_DOUBLE_EQ(fixedM(0x18000, 0, 0, 0).getA(), 1.5);

  Matrix2D f;
  // setIdentity(true) makes a float-mode matrix. In that mode set stores float coefficients, and
  // tx and ty stay integers.
  f.setIdentity(true);
  f.set(0.1, 0, 0, 2, 5, 6);
  EXPECT_EQ(f.fa(), 0.1f);
  EXPECT_EQ(f.tx, 5);
  // 0.1 * 65536 = 6553.6 becomes 6554, and 2.0 becomes 0x20000.
  f.toFixed();
  EXPECT_EQ(f.mode, 0);
  EXPECT_EQ(f.a, 6554);
  EXPECT_EQ(f.d, 0x20000);
  f.toFloat();
  EXPECT_EQ(f.fd(), 2.0f);

  Matrix2D r;
  // Takes degrees; in this arithmetic the cosine of 90 degrees comes out as a tiny non-zero float.
  r.setRotationFloat(90);
  EXPECT_EQ(r.fa(), static_cast<float>(std::cos(1.5707963270)));
  EXPECT_NE(r.fa(), 0.0f);
  EXPECT_EQ(r.fb(), 1.0f);
  EXPECT_EQ(r.fc(), -1.0f);
  // Takes 16.16 degrees and gives an exact 0 and ±1.0 at 90 degrees.
  r.setRotationFixed(90 << 16);
  EXPECT_EQ(r, fixedM(0, 0x10000, -0x10000, 0));
}

TEST(Matrix2D, PointAndRectTransforms) {
  Matrix2D m;
  // Ties go to even: 1.5 gives 2, 2.5 gives 2, 4.5 gives 4 and 7.5 gives 8.
  m.setScaleFloat(1.5f, 2.5f);
  EXPECT_EQ(m.transformPoint({1, 1}), (IntPoint{2, 2}));  // ties to even
  EXPECT_EQ(m.transformPoint({3, 3}), (IntPoint{4, 8}));
  Matrix2D fx = fixedM(0x18000, 0, 0, 0x28000, 10, 20);
  // 1.5 + 10 = 11.5 gives 12, and 2.5 + 20 = 22.5 gives 23.
  EXPECT_EQ(fx.transformPoint({1, 1}), (IntPoint{12, 23}));  // fixed rounds half up
  // Leaves out tx and ty: 4.5 gives 5 and 7.5 gives 8.
  EXPECT_EQ(fx.transformVector({3, 3}), (IntPoint{5, 8}));

  // With b = 1 and c = -1, x' = -y + tx and y' = x, so (10, 0) goes to (100, 10).
  Matrix2D rot = fixedM(0, 0x10000, -0x10000, 0, 100, 0);
  EXPECT_EQ(rot.transformPoint({10, 0}), (IntPoint{100, 10}));
  // The transformed corners are bounded: (10, 20) goes to (80, 10) and (0, 0) goes to (100, 0).
  EXPECT_EQ(rot.transformRect(R(0, 10, 0, 20)), R(80, 100, 0, 10));
  EXPECT_TRUE(rot.transformRect(IntRect()).isEmpty());

  Matrix2D neg;
  neg.setFloats(2.0f, -0.0f, -0.0f, 2.0f);  // negative zero takes the general path
  EXPECT_EQ(neg.transformPoint({3, 4}), (IntPoint{6, 8}));

  // A scale of 2.0 doubles the length 10 to 20.
  EXPECT_EQ(fixedM(0x20000, 0, 0, 0x20000).transformLength(10), 20);
  EXPECT_EQ(fixedM(1, 0, 0, 1).transformLength(10), 1);  // a positive length never vanishes
}

TEST(Matrix2D, ConcatenationInBothModes) {
  Matrix2D s = fixedM(0x20000, 0, 0, 0x20000, 10, 20);
  Matrix2D t = fixedM(0x10000, 0, 0, 0x10000, 5, 5);
  Matrix2D out;
  // The first operand is applied first: s then t gives offsets 10 + 5 and 20 + 5, while t then s
  // doubles t's offset before adding s's, 5 * 2 + 10 = 20.
  Matrix2D::concat(s, t, out);
  EXPECT_EQ(out, fixedM(0x20000, 0, 0, 0x20000, 15, 25));
  Matrix2D::concat(t, s, out);
  EXPECT_EQ(out, fixedM(0x20000, 0, 0, 0x20000, 20, 30));

  Matrix2D f;
  f.setScaleFloat(0.5f, 0.5f);
  Matrix2D fixedOp = fixedM(0x20000, 0, 0, 0x20000, 3, 7);
  Matrix2D::concat(fixedOp, f, out);
  EXPECT_TRUE(fixedOp.isFloat());  // both operands stay converted
  EXPECT_TRUE(f.isFloat());
  EXPECT_TRUE(out.isFloat());
  EXPECT_EQ(out.fa(), 1.0f);
  EXPECT_EQ(out.tx, 2);  // 3 * 0.5 = 1.5 rounds to even
  EXPECT_EQ(out.ty, 4);  // 3.5 rounds to 4

  // out aliasing an operand
  Matrix2D r1 = fixedM(0, 0x10000, -0x10000, 0, 10, 0);
  Matrix2D r2 = r1;
  Matrix2D::concat(r1, r2, r1);
  // Two quarter turns make a half turn. The first offset (10, 0) is rotated to (0, 10), and the
  // second's (10, 0) is added.
  EXPECT_EQ(r1, fixedM(-0x10000, 0, 0, -0x10000, 10, 10));

  Matrix2D a = fixedM(0x10000, 0, 0, 0x10000), b = fixedM(0x20000, 0, 0, 0x20000);
  // Produces a float result without converting its fixed operands.
  Matrix2D::concatFloat(a, b, out);
  EXPECT_FALSE(a.isFloat());
  EXPECT_TRUE(out.isFloat());
  EXPECT_EQ(out.fd(), 2.0f);
}

TEST(Matrix2D, InversionFloatAndFixed) {
  Matrix2D id, dst;
  id.setIdentity(true);
  // The third argument selects float mode for the result.
  EXPECT_TRUE(Matrix2D::invert(id, dst, true));
  EXPECT_EQ(dst, id);
  Matrix2D zero = fixedM(0, 0, 0, 0, 5, 5);
  dst = fixedM(1, 2, 3, 4);
  // A singular matrix fails and leaves an identity in the requested mode in dst.
  EXPECT_FALSE(Matrix2D::invert(zero, dst, true));
  EXPECT_TRUE(dst.isFloat());
  EXPECT_TRUE(dst.isIdentity());
  EXPECT_FALSE(Matrix2D::invert(zero, dst, false));
  EXPECT_EQ(dst, fixedM(0x10000, 0, 0, 0x10000));

  Matrix2D sc = fixedM(0x20000, 0, 0, 0x40000, 100, 200);
  ASSERT_TRUE(Matrix2D::invert(sc, dst, false));
  // Scales (2, 4) invert to (0.5, 0.25), and the offsets become -100 / 2 and -200 / 4.
  EXPECT_EQ(dst, fixedM(0x8000, 0, 0, 0x4000, -50, -50));

  Matrix2D fs;
  fs.setFloats(2.0f, 0.0f, 0.0f, 4.0f);
  fs.tx = 100;
  fs.ty = 201;
  ASSERT_TRUE(Matrix2D::invert(fs, dst, true));
  EXPECT_EQ(dst.fa(), 0.5f);
  EXPECT_EQ(dst.fd(), 0.25f);
  EXPECT_EQ(dst.tx, -50);
  EXPECT_EQ(dst.ty, -50);  // 50.25 rounds to 50

  Matrix2D fr;
  fr.setFloats(0.0f, 2.0f, -2.0f, 0.0f);
  fr.tx = 10;
  fr.ty = 20;
  // Inverting a quarter turn scaled by 2 flips the signs of b and c and halves them; the offset
  // (10, 20) becomes (-20 / 2, 10 / 2).
  ASSERT_TRUE(Matrix2D::invert(fr, dst, true));
  EXPECT_EQ(dst.fa(), 0.0f);
  EXPECT_EQ(dst.fb(), -0.5f);
  EXPECT_EQ(dst.fc(), 0.5f);
  EXPECT_EQ(dst.tx, -10);
  EXPECT_EQ(dst.ty, 5);

  // A rotation scaled by 100: the largest coefficient is above 64.0, so the
  // coefficients are shifted right before the division.
  Matrix2D big;
  big.setRotationFixed(30 << 16);
  Matrix2D s100 = fixedM(100 << 16, 0, 0, 100 << 16);
  Matrix2D::concat(big, s100, big);
  big.tx = 1000;
  big.ty = -500;
  ASSERT_TRUE(Matrix2D::invert(big, dst, false));
  // The inverse is the reverse rotation scaled by 1/100, so b and c swap signs and every
  // coefficient is about 1/100 of the forward rotation's.
  EXPECT_NEAR(dst.a, 56756 / 100, 3);
  EXPECT_NEAR(dst.b, -32768 / 100, 3);
  EXPECT_NEAR(dst.c, 32768 / 100, 3);
  EXPECT_NEAR(dst.d, 56756 / 100, 3);
  Matrix2D back;
  Matrix2D::concat(big, dst, back);
  // 16.16 keeps the inverse's coefficients to about 1/100 of a unit here.
  EXPECT_TRUE(Matrix2D::equalsWithinFixed(back, fixedM(0x10000, 0, 0, 0x10000), 80));

  Matrix2D skew = fixedM(0x10000, 0x8000, 0x4000, 0x10000, 40, -40);
  // The skew is checked by round trip: the product with its inverse must pass isIdentity.
  ASSERT_TRUE(Matrix2D::invert(skew, dst, false));
  Matrix2D::concat(skew, dst, back);
  EXPECT_TRUE(back.isIdentity());
}

TEST(Matrix2D, ComparisonsAndClassification) {
  // isIdentity allows up to 16 units of 16.16 per coefficient and ignores tx and ty; 17 fails.
  Matrix2D m = fixedM(0x10000 + 16, -16, 16, 0x10000 - 16, 500, 500);
  EXPECT_TRUE(m.isIdentity());
  m.b = -17;
  EXPECT_FALSE(m.isIdentity());
  EXPECT_FALSE(m.isPositiveScaleOnly());
  EXPECT_TRUE(fixedM(5, 0, 0, 7).isPositiveScaleOnly());
  EXPECT_FALSE(fixedM(-5, 0, 0, 7).isPositiveScaleOnly());
  EXPECT_FALSE(fixedM(5, 0, 0, 7).isRotatedOrSkewed());
  // Swapped axes (a = d = 0, b = c = 1) do not count, while a lone b does.
  EXPECT_FALSE(fixedM(0, 1, 1, 0).isRotatedOrSkewed());
  EXPECT_TRUE(fixedM(1, 1, 0, 1).isRotatedOrSkewed());

  Matrix2D f;
  f.setScaleFloat(1.0f, 1.0f);
  Matrix2D x = fixedM(0x10000 + 30, 0, 0, 0x10000, 0, 0);
  // A tolerance of 32 covers the difference of 30.
  EXPECT_TRUE(Matrix2D::equalsWithin(f, x, 32));
  EXPECT_TRUE(x.isFloat());  // converted in place to the first operand's mode
  Matrix2D y = fixedM(0x10000 + 40, 0, 0, 0x10000);
  EXPECT_FALSE(Matrix2D::equalsWithin(fixedM(0x10000, 0, 0, 0x10000), y, 32));
  Matrix2D p = fixedM(0x10000, 0, 0, 0x10000), q = fixedM(0x10001, 0, 0, 0x10000);
  EXPECT_TRUE(Matrix2D::coefficientsEqualWithin(p, q, 1, false));
  // With the last argument true the operands are compared as floats, and a difference of 1/65536
  // fails with tolerance 0.
  EXPECT_FALSE(Matrix2D::coefficientsEqualWithin(p, q, 0, true));
  EXPECT_TRUE(p.isFloat() && q.isFloat());
}

TEST(Matrix2D, RectsDecomposeAndLerp) {
  Matrix2D out;
  // Width 100 to 200 and height 50 to 100 give scale 2, and the offset is the second rectangle's
  // minimum corner.
  Matrix2D::fromRects(R(0, 100, 0, 50), R(10, 210, 20, 120), out, false);
  EXPECT_EQ(out, fixedM(0x20000, 0, 0, 0x20000, 10, 20));
  Matrix2D::fromRects(R(0, 100, 0, 50), R(10, 210, 20, 120), out, true);
  EXPECT_EQ(out.fa(), 2.0f);
  EXPECT_EQ(out.ty, 20);
  Matrix2D::fromRects(R(5, 5, 5, 5), R(0, 10, 0, 10), out, false);  // zero source width counts as 1
  EXPECT_EQ(out.a, 10 << 16);

  Matrix2D sc, rot, m;
  sc.setScaleFixed(2 << 16, 3 << 16);
  rot.setRotationFixed(30 << 16);
  Matrix2D::concat(sc, rot, m);
  int32_t sx, sy, ang;
  // skew starts at true to show that decompose clears it.
  bool skew = true;
  m.decompose(sx, sy, ang, &skew, 9);
  EXPECT_NEAR(sx, 2 << 16, 4);
  EXPECT_NEAR(sy, 3 << 16, 4);
  EXPECT_NEAR(ang, 30 << 16, 8);
  EXPECT_FALSE(skew);
  // c equal to d adds a shear, which decompose reports as skew.
  Matrix2D sk = fixedM(0x10000, 0, 0x10000, 0x10000);
  sk.decompose(sx, sy, ang, &skew, 8);
  EXPECT_TRUE(skew);

  Matrix2D a = fixedM(0, 0, 0, 0, 0, 0), b = fixedM(0x20000, 0, 0, 0x20000, 100, 100);
  // Halfway between the zero matrix and scale 2 is scale 1 with half the offset.
  Matrix2D::lerp(a, b, 0x8000, out, false);
  EXPECT_EQ(out, fixedM(0x10000, 0, 0, 0x10000, 50, 50));
  // 0x4000 is a quarter, giving 0.5 and tx 25; the last argument asks for a float result.
  Matrix2D::lerp(a, b, 0x4000, out, true);
  EXPECT_TRUE(out.isFloat());
  EXPECT_EQ(out.fa(), 0.5f);
  EXPECT_EQ(out.tx, 25);
}

TEST(Matrix2D, BitmapFillInverse) {
  Matrix2D A = fixedM(0x10000, 0, 0, 0x10000, 0, 0);
  Matrix2D B = fixedM(0x20000, 0, 0, 0x20000, 10, 20);
  Matrix2D out;
  EXPECT_FALSE(Matrix2D::bitmapFillInverse(A, B, 1, out, false));
  // The expected result is B's inverse: scale 1/2 and offsets -(10 / 2) and -(20 / 2), with the
  // offsets in 16.16 rather than whole units.
  EXPECT_EQ(out, fixedM(0x8000, 0, 0, 0x8000, -(5 << 16), -(10 << 16)));
  // Sample factor 4: device samples are four times finer.
  EXPECT_FALSE(Matrix2D::bitmapFillInverse(A, B, 4, out, false));
  // Factor 4 multiplies the scale (0.5 * 4 = 2.0) and leaves the offset unchanged.
  EXPECT_EQ(out.a, 0x20000);
  EXPECT_EQ(out.tx, -(5 << 16));

  EXPECT_TRUE(Matrix2D::bitmapFillInverse(A, B, 4, out, true));
  EXPECT_EQ(out.mode, 0);
  EXPECT_EQ(out.a, 0x20000);
  EXPECT_EQ(out.d, 0x20000);
  EXPECT_EQ(out.tx, -(5 << 16));
  EXPECT_EQ(out.ty, -(10 << 16));

  // A rotated fill takes the general path in both modes and agrees.
  Matrix2D Br = fixedM(0, 0x20000, -0x20000, 0, 40, 0);
  Matrix2D f1, f2;
  Matrix2D::bitmapFillInverse(A, Br, 2, f1, false);
  Matrix2D::bitmapFillInverse(A, Br, 2, f2, true);
  // The two modes agree within 2 units of 16.16.
  EXPECT_TRUE(Matrix2D::equalsWithinFixed(f1, f2, 2));
  EXPECT_EQ(f2.b, -0x10000);

  Matrix2D zero = fixedM(0, 0, 0, 0);
  // A singular fill matrix gives the identity.
  EXPECT_TRUE(Matrix2D::bitmapFillInverse(A, zero, 1, out, true));
  EXPECT_EQ(out, fixedM(0x10000, 0, 0, 0x10000));
}

TEST(FloatMatrixAndScale9, Basics) {
  Matrix2D m = fixedM(0x20000, 0, 0, 0x8000, 7, 9);
  // 0x20000 becomes 2.0 and 0x8000 becomes 0.5, so (1, 2) maps to (2 + 7, 1 + 9).
  FloatMatrix f = FloatMatrix::fromMatrix2D(m);
  EXPECT_EQ(f.a, 2.0f);
  EXPECT_EQ(f.d, 0.5f);
  FloatPoint p = f.transformPoint({1.0f, 2.0f});
  EXPECT_EQ(p.x, 9.0f);
  EXPECT_EQ(p.y, 10.0f);
  FloatMatrix inv, back;
  ASSERT_TRUE(FloatMatrix::invert(f, inv));
  FloatMatrix::concat(f, inv, back);
  EXPECT_FLOAT_EQ(back.a, 1.0f);
  EXPECT_FLOAT_EQ(back.tx, 0.0f);
  f.tx = 2.5f;
  // 2.5 rounds to even, giving 2.
  EXPECT_EQ(f.toMatrix2D().tx, 2);
  EXPECT_EQ((FloatPoint{3, 4}).length(), 5.0f);

  Scale9Mapping s;
  s.init(false, fixedM(0x20000, 0, 0, 0x20000));
  // grid bounds the centre cell; points exactly on a grid line fall in outer cells.
  s.grid = R(10, 20, 10, 20);
  EXPECT_EQ(s.cellIndex({10, 10}), 0);
  EXPECT_EQ(s.cellIndex({11, 19}), 4);
  EXPECT_EQ(s.cellIndex({20, 20}), 8);
  s.cells[4] = fixedM(0x10000, 0, 0, 0x10000, 5, 0);
  // The cell's matrix applies first and the scale 2 given to init second: (15 + 5) * 2 and 15 * 2.
  EXPECT_EQ(s.mapPoint({15, 15}), (IntPoint{40, 30}));
  // Uses init's matrix: 10 * 2.
  EXPECT_EQ(s.scaledLength(10), 20);
}

}  // namespace
