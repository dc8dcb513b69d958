/*
 * Builds 3x3 and 4x4 float matrices for scaling, translation, rotation and facing a direction, and
 * multiplies and inverts the 4x4 ones. The setters overwrite the whole matrix through setRows and
 * return it, so calls can be chained but do not accumulate. Transforms are combined with the
 * product functions instead. Translation sits in the fourth row, which suits row vectors
 * multiplied from the left: in a product a * b, a then acts first.
 */
#include "framework/gl/matrix.h"

#include <cmath>
#include <initializer_list>

namespace vell::gl {
namespace {

// Single-precision sine and cosine through double precision.
void sinCos(float angle, float& s, float& c) {
  const double a = static_cast<double>(angle);
  s = static_cast<float>(std::sin(a));
  // The angle is in radians. Quarter turns are not exact: the float nearest to pi/2 gives a cosine
  // of about -4.4e-8, not 0.
  c = static_cast<float>(std::cos(a));
}

float rootOf(float sum) { return static_cast<float>(std::sqrt(static_cast<double>(sum))); }

// The list must hold exactly 16 values: a shorter one leaves old elements behind, and nothing
// stops a longer one from running past the array.
Matrix44& setRows(Matrix44& out, std::initializer_list<float> values) {
  int i = 0;
  for (float v : values) out.m[i++] = v;
  return out;
}

Matrix33& setRows(Matrix33& out, std::initializer_list<float> values) {
  int i = 0;
  for (float v : values) out.m[i++] = v;
  return out;
}

Matrix44 product(const Matrix44& a, const Matrix44& b) {
  Matrix44 r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      // The grouping fixes the order of the float additions; another order can change the last
      // bits of the result.
      r(i, j) = ((a(i, 0) * b(0, j) + a(i, 1) * b(1, j)) + a(i, 2) * b(2, j)) + a(i, 3) * b(3, j);
    }
  }
  return r;
}

}  // namespace

Matrix33& Matrix33::identity() { return setRows(*this, {1, 0, 0, 0, 1, 0, 0, 0, 1}); }

// The rows become right, up and forward, where forward is the unit vector from -> to. From the
// origin to (3, 0, 4), forward is (0.6, 0, 0.8), right is (0.8, 0, -0.6) and up is (0, 1, 0).
Matrix33& Matrix33::rotationToward(const Point3& from, const Point3& to) {
  const float dx = to.x - from.x;
  const float dy = to.y - from.y;
  const float dz = to.z - from.z;
  const float eps = 1e-6f;
  // A vertical direction has no horizontal part to derive right from, and rl below would be close
  // to 0. Right is then fixed to the x axis. The threshold applies to the raw differences, before
  // normalising, so points that nearly coincide get the identity.
  if (std::fabs(dx) < eps && std::fabs(dz) < eps) {
    if (std::fabs(dy) < eps) return identity();
    if (dy > 0) return setRows(*this, {1, 0, 0, 0, 0, -1, 0, 1, 0});
    return setRows(*this, {1, 0, 0, 0, 0, 1, 0, -1, 0});
  }
  const float len = rootOf((dx * dx + dy * dy) + dz * dz);
  const float fx = dx / len;
  const float fy = dy / len;
  const float fz = dz / len;
  const float rl = rootOf(fx * fx + fz * fz);
  // Right is the cross product of (0, 1, 0) and forward, scaled to unit length, so it stays
  // horizontal. Up is forward x right and needs no scaling, because those two are perpendicular
  // unit vectors.
  const float rx = fz / rl;
  const float ry = 0.0f;
  const float rz = -fx / rl;
  const float ux = fy * rz - fz * ry;
  const float uy = fz * rx - fx * rz;
  const float uz = fx * ry - fy * rx;
  return setRows(*this, {rx, ry, rz, ux, uy, uz, fx, fy, fz});
}

Matrix44& Matrix44::zero() { return setRows(*this, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}); }

Matrix44& Matrix44::identity() { return setScale(1, 1, 1, 1); }

Matrix44& Matrix44::setScale(float sx, float sy, float sz, float sw) {
  return setRows(*this, {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, sw});
}

Matrix44& Matrix44::setTranslation(float tx, float ty, float tz) {
  return setRows(*this, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, tx, ty, tz, 1});
}

Matrix44& Matrix44::setFromMatrix33(const Matrix33& r) {
  return setRows(*this, {r(0, 0), r(0, 1), r(0, 2), 0, r(1, 0), r(1, 1), r(1, 2), 0, r(2, 0), r(2, 1), r(2, 2), 0,
                         0, 0, 0, 1});
}

Matrix44& Matrix44::setRotationX(float angle) {
  float s, c;
  sinCos(angle, s, c);
  // A positive angle turns the y axis towards z.
  return setRows(*this, {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1});
}

Matrix44& Matrix44::setRotationY(float angle) {
  float s, c;
  sinCos(angle, s, c);
  // A positive angle turns the z axis towards x, so the minus sign is in the first row here,
  // unlike in the X and Z rotations.
  return setRows(*this, {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1});
}

Matrix44& Matrix44::setRotationZ(float angle) {
  float s, c;
  sinCos(angle, s, c);
  // A positive angle turns the x axis towards y.
  return setRows(*this, {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
}

// Computed into a temporary, so an output that aliases an operand still gets the product.
Matrix44& Matrix44::multiply(Matrix44& out, const Matrix44& a, const Matrix44& b) {
  out = product(a, b);
  return out;
}

// Either operand may be this matrix, since the product is complete before the assignment.
void Matrix44::setProduct(const Matrix44& a, const Matrix44& b) { *this = product(a, b); }

std::optional<Matrix44> Matrix44::inverse() const {
  const Matrix44& a = *this;
  // s0 to s5 are the 2x2 minors of rows 0 and 1, c0 to c5 those of rows 2 and 3, both over the
  // column pairs 01, 02, 03, 12, 13, 23. The determinant pairs each s with the c of the two
  // remaining columns.
  const float s0 = a(0, 0) * a(1, 1) - a(1, 0) * a(0, 1);
  const float s1 = a(0, 0) * a(1, 2) - a(1, 0) * a(0, 2);
  const float s2 = a(0, 0) * a(1, 3) - a(1, 0) * a(0, 3);
  const float s3 = a(0, 1) * a(1, 2) - a(1, 1) * a(0, 2);
  const float s4 = a(0, 1) * a(1, 3) - a(1, 1) * a(0, 3);
  const float s5 = a(0, 2) * a(1, 3) - a(1, 2) * a(0, 3);
  const float c0 = a(2, 0) * a(3, 1) - a(3, 0) * a(2, 1);
  const float c1 = a(2, 0) * a(3, 2) - a(3, 0) * a(2, 2);
  const float c2 = a(2, 0) * a(3, 3) - a(3, 0) * a(2, 3);
  const float c3 = a(2, 1) * a(3, 2) - a(3, 1) * a(2, 2);
  const float c4 = a(2, 1) * a(3, 3) - a(3, 1) * a(2, 3);
  const float c5 = a(2, 2) * a(3, 3) - a(3, 2) * a(2, 3);
  const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  // Written as two comparisons so that a NaN determinant is rejected along with zero. There is no
  // tolerance: a tiny non-zero determinant still yields an inverse.
  if (!(det > 0 || det < 0)) return std::nullopt;
  const float k = 1.0f / det;
  Matrix44 r;
  // Element (i, j) is the signed cofactor of a(j, i) times k. For a scale of 2, 4, 5, 1 the
  // determinant is 8 * 5 = 40, and this element is 4 * 5 / 40 = 0.5.
  r(0, 0) = (a(1, 1) * c5 - a(1, 2) * c4 + a(1, 3) * c3) * k;
  r(0, 1) = (-a(0, 1) * c5 + a(0, 2) * c4 - a(0, 3) * c3) * k;
  r(0, 2) = (a(3, 1) * s5 - a(3, 2) * s4 + a(3, 3) * s3) * k;
  r(0, 3) = (-a(2, 1) * s5 + a(2, 2) * s4 - a(2, 3) * s3) * k;
  r(1, 0) = (-a(1, 0) * c5 + a(1, 2) * c2 - a(1, 3) * c1) * k;
  r(1, 1) = (a(0, 0) * c5 - a(0, 2) * c2 + a(0, 3) * c1) * k;
  r(1, 2) = (-a(3, 0) * s5 + a(3, 2) * s2 - a(3, 3) * s1) * k;
  r(1, 3) = (a(2, 0) * s5 - a(2, 2) * s2 + a(2, 3) * s1) * k;
  r(2, 0) = (a(1, 0) * c4 - a(1, 1) * c2 + a(1, 3) * c0) * k;
  r(2, 1) = (-a(0, 0) * c4 + a(0, 1) * c2 - a(0, 3) * c0) * k;
  r(2, 2) = (a(3, 0) * s4 - a(3, 1) * s2 + a(3, 3) * s0) * k;
  r(2, 3) = (-a(2, 0) * s4 + a(2, 1) * s2 - a(2, 3) * s0) * k;
  r(3, 0) = (-a(1, 0) * c3 + a(1, 1) * c1 - a(1, 2) * c0) * k;
  r(3, 1) = (a(0, 0) * c3 - a(0, 1) * c1 + a(0, 2) * c0) * k;
  r(3, 2) = (-a(3, 0) * s3 + a(3, 1) * s1 - a(3, 2) * s0) * k;
  r(3, 3) = (a(2, 0) * s3 - a(2, 1) * s1 + a(2, 2) * s0) * k;
  return r;
}

}  // namespace vell::gl
