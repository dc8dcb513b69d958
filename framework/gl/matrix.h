#pragma once
// 4x4 and 3x3 single-precision matrices, stored row by row and used with row vectors: a point
// (x, y, z) is the row (x, y, z, 1) times the matrix, the translation is the last row, and in
// a product a x b the left operand acts first.
#include <optional>

namespace vell::gl {

struct Point3 {
  float x = 0, y = 0, z = 0;
};

struct Matrix33 {
  float m[9] = {};  // element (r, c) is m[3r + c]

  float operator()(int r, int c) const { return m[3 * r + c]; }

  Matrix33& identity();
  // The rotation that turns local +z toward the direction from `from` to `to`, with world +y
  // as the reference up direction. Rows: right, up, forward.
  Matrix33& rotationToward(const Point3& from, const Point3& to);
};

struct Matrix44 {
  float m[16] = {};  // element (r, c) is m[4r + c]

  float operator()(int r, int c) const { return m[4 * r + c]; }
  float& operator()(int r, int c) { return m[4 * r + c]; }

  // The builders overwrite every element and return the matrix.
  Matrix44& zero();
  Matrix44& identity();
  Matrix44& setScale(float sx, float sy, float sz, float sw);
  Matrix44& setTranslation(float tx, float ty, float tz);
  Matrix44& setFromMatrix33(const Matrix33& r);
  Matrix44& setRotationX(float angle);  // radians; +y turns toward +z
  Matrix44& setRotationY(float angle);  // +z turns toward +x
  Matrix44& setRotationZ(float angle);  // +x turns toward +y

  // out = a x b; returns out.
  static Matrix44& multiply(Matrix44& out, const Matrix44& a, const Matrix44& b);
  // *this = a x b; this may be a or b.
  void setProduct(const Matrix44& a, const Matrix44& b);
  // Empty when the determinant is zero or not a number.
  std::optional<Matrix44> inverse() const;
};

}  // namespace vell::gl
