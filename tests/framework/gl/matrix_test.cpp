/*
 * The matrix tests fix the conventions that callers rely on: points are row vectors, translation
 * sits in the last row, and the left factor of a product acts first. Known inverses, products and
 * rotations are compared with values worked out by hand, with a tolerance where rounding is
 * expected and exactly where it is not. The builders return the matrix they fill, which lets the
 * tests nest them inside other calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/gl/matrix.h"

namespace vell::gl {
namespace {

// The row vector (x, y, z, 1) times m.
Point3 transform(const Matrix44& m, float x, float y, float z) {
  // Row 3 is added unscaled because the point's fourth component is 1. The fourth column is
  // ignored, so this suits only matrices that need no divide by w.
  return Point3{x * m(0, 0) + y * m(1, 0) + z * m(2, 0) + m(3, 0), x * m(0, 1) + y * m(1, 1) + z * m(2, 1) + m(3, 1),
                x * m(0, 2) + y * m(1, 2) + z * m(2, 2) + m(3, 2)};
}

void expectNear(const Matrix44& a, const Matrix44& b, float tol) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], tol) << "element " << i;
}

void expectRows(const Matrix33& m, std::initializer_list<float> rows) {
  int i = 0;
  for (float v : rows) {
    EXPECT_NEAR(m.m[i], v, 1e-6f) << "element " << i;
    ++i;
  }
}

TEST(MatrixTest, InverseIsEmptyForSingularMatrices) {
  Matrix44 zero;
  zero.zero();
  EXPECT_FALSE(zero.inverse());
  Matrix44 equalRows;
  equalRows.identity();
  // Rows 0 and 1 both become 1, 2, 3, 4, which makes the determinant zero.
  for (int c = 0; c < 4; ++c) equalRows(1, c) = equalRows(0, c) = static_cast<float>(c + 1);
  EXPECT_FALSE(equalRows.inverse());
  Matrix44 withNan;
  withNan.identity();
  withNan(2, 1) = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(withNan.inverse());
}

TEST(MatrixTest, InverseOfKnownMatrices) {
  Matrix44 id;
  id.identity();
  ASSERT_TRUE(id.inverse());
  expectNear(*id.inverse(), id, 0);

  Matrix44 d, want;
  d.setScale(100, -100, 100, 1);
  want.setScale(0.01f, -0.01f, 0.01f, 1);
  ASSERT_TRUE(d.inverse());
  expectNear(*d.inverse(), want, 1e-8f);

  Matrix44 t, back;
  t.setTranslation(3, -4, 5.5f);
  back.setTranslation(-3, 4, -5.5f);
  ASSERT_TRUE(t.inverse());
  expectNear(*t.inverse(), back, 1e-6f);

  // A general matrix times its inverse is the identity.
  Matrix44 rx, rz, s, m, prod;
  m.identity();
  // The running product m is both destination and left operand, so each new factor is applied
  // after the earlier ones.
  m.setProduct(m, rx.setRotationX(0.3f));
  m.setProduct(m, s.setScale(2, 3, 0.5f, 1));
  m.setProduct(m, rz.setRotationZ(-1.1f));
  m.setProduct(m, t);
  ASSERT_TRUE(m.inverse());
  Matrix44::multiply(prod, m, *m.inverse());
  expectNear(prod, id, 1e-5f);
}

TEST(MatrixTest, ProductOrderAndAliasing) {
  Matrix44 a, b, separate;
  a.setRotationY(0.7f);
  b.setTranslation(1, 2, 3);
  Matrix44::multiply(separate, a, b);
  Matrix44 left = a;
  left.setProduct(left, b);
  Matrix44 right = b;
  right.setProduct(a, right);
  // Exact equality is intended. If setProduct wrote into an operand while still reading it, later
  // elements would be computed from overwritten ones.
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(left.m[i], separate.m[i]) << i;
    EXPECT_EQ(right.m[i], separate.m[i]) << i;
  }
  // The left operand acts first: rotate, then translate.
  Matrix44 scale, move, both;
  Matrix44::multiply(both, scale.setScale(2, 2, 2, 1), move.setTranslation(10, 0, 0));
  // Scaling first gives 1 * 2 + 10 = 12; the opposite order would give (1 + 10) * 2 = 22.
  const Point3 p = transform(both, 1, 1, 1);
  EXPECT_FLOAT_EQ(p.x, 12);
  EXPECT_FLOAT_EQ(p.y, 2);
}

TEST(MatrixTest, QuarterTurns) {
  const float q = 1.5707963267948966f;
  Matrix44 m;
  // A positive quarter turn about z takes +x to +y. The next two follow the same cycle: about x it
  // takes +y to +z, and about y it takes +z to +x.
  Point3 p = transform(m.setRotationZ(q), 1, 0, 0);
  EXPECT_NEAR(p.x, 0, 1e-6f);
  EXPECT_NEAR(p.y, 1, 1e-6f);
  p = transform(m.setRotationX(q), 0, 1, 0);
  EXPECT_NEAR(p.y, 0, 1e-6f);
  EXPECT_NEAR(p.z, 1, 1e-6f);
  p = transform(m.setRotationY(q), 0, 0, 1);
  EXPECT_NEAR(p.x, 1, 1e-6f);
  EXPECT_NEAR(p.z, 0, 1e-6f);
  // Sine and cosine are rounded from double precision.
  m.setRotationZ(0.5f);
  // 0.5 is exact in both float and double, so the two sides start from the same angle and must
  // agree to the last bit.
  EXPECT_EQ(m(0, 0), static_cast<float>(std::cos(0.5)));
  EXPECT_EQ(m(1, 0), -static_cast<float>(std::sin(0.5)));
}

TEST(MatrixTest, BuildersFillEveryElement) {
  Matrix44 m;
  // Filling with 7 first exposes an element that setTranslation leaves unwritten.
  for (float& v : m.m) v = 7;
  m.setTranslation(1, 2, 3);
  const float want[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], want[i]);
  Matrix33 r;
  r.m[0] = 0;
  r.m[1] = 1;
  r.m[2] = 2;
  r.m[3] = 3;
  r.m[4] = 4;
  r.m[5] = 5;
  r.m[6] = 6;
  r.m[7] = 7;
  r.m[8] = 8;
  // The matrix still holds the translation 1, 2, 3 from above, so this also checks that the last
  // row is reset to 0, 0, 0, 1.
  m.setFromMatrix33(r);
  const float want33[16] = {0, 1, 2, 0, 3, 4, 5, 0, 6, 7, 8, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], want33[i]);
}

TEST(MatrixTest, RotationToward) {
  const Point3 o{0, 0, 0};
  Matrix33 m;
  expectRows(m.rotationToward(o, Point3{0, 0, 5}), {1, 0, 0, 0, 1, 0, 0, 0, 1});
  // The third row is the unit direction, here +x, and the first row is the horizontal right
  // vector, here -z.
  expectRows(m.rotationToward(o, Point3{5, 0, 0}), {0, 0, -1, 0, 1, 0, 1, 0, 0});
  // Straight up or down has no horizontal part to derive a right vector from, so the expected
  // results keep right at +x.
  expectRows(m.rotationToward(o, Point3{0, 3, 0}), {1, 0, 0, 0, 0, -1, 0, 1, 0});
  expectRows(m.rotationToward(o, Point3{0, -3, 0}), {1, 0, 0, 0, 0, 1, 0, -1, 0});
  // The points differ by only about 5e-7 on each axis, and the expected result is the identity.
  expectRows(m.rotationToward(Point3{1, 1, 1}, Point3{1.0000005f, 1.0000005f, 0.9999995f}),
             {1, 0, 0, 0, 1, 0, 0, 0, 1});
  // x and z differ by less than 1e-6, y by more: one of the fixed rotations, not a normalised one.
  expectRows(m.rotationToward(Point3{2, 0, 2}, Point3{2.0000005f, 4, 2}), {1, 0, 0, 0, 0, -1, 0, 1, 0});
  // A general direction: local +z lands on the unit direction.
  m.rotationToward(Point3{1, 2, 3}, Point3{4, 6, 3});
  EXPECT_NEAR(m(2, 0), 0.6f, 1e-6f);
  EXPECT_NEAR(m(2, 1), 0.8f, 1e-6f);
  EXPECT_NEAR(m(2, 2), 0, 1e-6f);
  EXPECT_NEAR(m(0, 1), 0, 1e-6f);  // right stays horizontal
}

}  // namespace
}  // namespace vell::gl
