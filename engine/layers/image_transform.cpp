/*
 * Builds the matrix that places a layer's picture, for the affine, four-corner and 3D transforms.
 * The affine and 3D matrices start as the identity and are multiplied on the right step by step,
 * so the steps act on a point in the order they are written. The 3D transform also listens to its
 * camera between attach and detach, and a camera change makes the layer recompute its matrix. Its
 * getMatrix has a side effect: with auto-Z on it may set the layer's z.
 */
#include "engine/layers/image_transform.h"

#include <cmath>

#include "engine/layers/image_layer_base.h"

namespace kiv {
namespace {

using vell::gl::Matrix44;

// out = out x m.
void then(Matrix44& out, const Matrix44& m) { out.setProduct(out, m); }

// A step that would change nothing is skipped, which saves a product and keeps the matrix exact;
// the helpers below do the same.
void thenTranslate(Matrix44& out, float tx, float ty, float tz) {
  if (tx == 0 && ty == 0 && tz == 0) return;
  Matrix44 t;
  then(out, t.setTranslation(tx, ty, tz));
}

void thenScale(Matrix44& out, float sx, float sy, float sz) {
  if (sx == 1 && sy == 1 && sz == 1) return;
  Matrix44 s;
  then(out, s.setScale(sx, sy, sz, 1));
}

void thenRotateX(Matrix44& out, float degrees) {
  if (degrees == 0) return;
  Matrix44 r;
  then(out, r.setRotationX(transformRadians(degrees)));
}
void thenRotateY(Matrix44& out, float degrees) {
  if (degrees == 0) return;
  Matrix44 r;
  then(out, r.setRotationY(transformRadians(degrees)));
}
void thenRotateZ(Matrix44& out, float degrees) {
  if (degrees == 0) return;
  Matrix44 r;
  then(out, r.setRotationZ(transformRadians(degrees)));
}

// The tangent is taken in double precision and then rounded to float.
float tanOf(float radians) { return static_cast<float>(std::tan(static_cast<double>(radians))); }

}  // namespace

// 90 degrees give 0.25 x 6.2831855, about 1.5707964.
float transformRadians(float degrees) { return degrees / 360.0f * 6.2831855f; }

// ---- Affine

Matrix44 ImageTransformAffine::getMatrix(ImageLayerBase&) {
  Matrix44 m = Matrix44().identity();
  // The local move comes before the scale and is scaled with the picture: localX 5 at scaleX 2
  // shifts it by 10, while moveX 5 shifts it by 5.
  thenTranslate(m, localX, localY, 0);
  // Brings the pivot to zero so that scale, skew and rotation leave it in place; the origin is
  // added back after them. With originX 50 and scaleX 2, x = 50 stays at 50 and x = 60 lands on
  // 70.
  thenTranslate(m, -originX, -originY, 0);
  thenScale(m, scaleX, scaleY, 1);
  if (skewX != 0 || skewY != 0) {
    Matrix44 k = Matrix44().identity();
    // skewY adds x times its tangent to y, and skewX adds y times its tangent to x: at skewX 45 a
    // point with y = 10 moves 10 along x.
    k(0, 1) = tanOf(transformRadians(skewY));
    k(1, 0) = tanOf(transformRadians(skewX));
    then(m, k);
  }
  thenRotateZ(m, angle);
  thenTranslate(m, originX, originY, 0);
  thenTranslate(m, moveX, moveY, 0);
  return m;
}

// ---- Four corners

Matrix44 ImageTransformFree::quadMatrix(float x, float y, float w, float h, const float p[8]) {
  // The unit square onto the quadrilateral (Heckbert), row-vector form: X = u q00 + v q10 +
  // q20, Y = u q01 + v q11 + q21, W = u q02 + v q12 + q22.
  const double x0 = p[0], y0 = p[1], x1 = p[2], y1 = p[3], x2 = p[4], y2 = p[5], x3 = p[6], y3 = p[7];
  double q[9] = {};
  const double sx = x0 - x1 + x2 - x3;
  const double sy = y0 - y1 + y2 - y3;
  // Both sums vanish for a parallelogram, which needs no perspective. Corners that all coincide,
  // like the initial zeros, also come here and shrink the picture to one point.
  if (std::fabs(sx) <= 1e-6 && std::fabs(sy) <= 1e-6) {
    q[0] = x1 - x0, q[3] = x2 - x1, q[6] = x0;
    q[1] = y1 - y0, q[4] = y2 - y1, q[7] = y0;
    q[2] = 0, q[5] = 0, q[8] = 1;
  } else {
    // Which side of the line a-b the point c lies on.
    auto side = [](double ax, double ay, double bx, double by, double cx, double cy) {
      return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    };
    // Convex means that each diagonal has the other two corners strictly on opposite sides; a
    // corner lying on a diagonal gives 0 and fails.
    const bool convex = side(x0, y0, x2, y2, x1, y1) * side(x0, y0, x2, y2, x3, y3) < 0 &&
                        side(x1, y1, x3, y3, x0, y0) * side(x1, y1, x3, y3, x2, y2) < 0;
    const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
    const double det = dy2 * dx1 - dy1 * dx2;
    if (!convex || std::fabs(det) <= 1e-6) return Matrix44().zero();
    // Corners (0,0), (10,0), (8,10), (2,10) give g = 0 and k = 2/3. At u = v = 1, X is 13.33 and W
    // 1.67, which divides to 8, the x of P2.
    const double g = (sx * dy2 - dx2 * sy) / det;
    const double k = (dx1 * sy - sx * dy1) / det;
    q[0] = x1 - x0 + g * x1, q[3] = x3 - x0 + k * x3, q[6] = x0;
    q[1] = y1 - y0 + g * y1, q[4] = y3 - y0 + k * y3, q[7] = y0;
    q[2] = g, q[5] = k, q[8] = 1;
  }
  // The picture's rectangle onto the unit square first: u = (px - x) / w, v = (py - y) / h; a
  // rectangle without area maps every point to P0.
  const bool flat = std::fabs(w) < 1e-6f || std::fabs(h) < 1e-6f;
  const double iw = flat ? 0 : 1.0 / w, ih = flat ? 0 : 1.0 / h;
  const double ox = flat ? 0 : -x * iw, oy = flat ? 0 : -y * ih;
  // Rows of the normalisation: (iw, 0, 0), (0, ih, 0), (ox, oy, 1).
  double r[9];
  // Normalisation times q, joining both maps in one matrix.
  for (int c = 0; c < 3; ++c) {
    r[c] = iw * q[c];
    r[3 + c] = ih * q[3 + c];
    r[6 + c] = ox * q[c] + oy * q[3 + c] + q[6 + c];
  }
  Matrix44 m;
  m.zero();
  auto f = [](double v) { return static_cast<float>(v); };
  // The 3x3 map spreads over rows and columns 0, 1 and 3, so its W lands in the w column and z
  // passes through unchanged.
  m(0, 0) = f(r[0]), m(0, 1) = f(r[1]), m(0, 3) = f(r[2]);
  m(1, 0) = f(r[3]), m(1, 1) = f(r[4]), m(1, 3) = f(r[5]);
  m(3, 0) = f(r[6]), m(3, 1) = f(r[7]), m(3, 3) = f(r[8]);
  m(2, 2) = 1;
  return m;
}

Matrix44 ImageTransformFree::getMatrix(ImageLayerBase& layer) {
  // The rectangle is read on each call, so the corners stay put when the picture's size changes.
  const vell::Rect r = layer.getImageRect();
  return quadMatrix(static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
                    static_cast<float>(r.height), p);
}

// ---- 3D

Matrix44 ImageTransform3D::modelMatrix() const {
  Matrix44 m = Matrix44().identity();
  thenTranslate(m, localX, localY, localZ);
  thenTranslate(m, -originX, -originY, -originZ);
  thenScale(m, scaleX, scaleY, scaleZ);
  thenRotateZ(m, rotZ);
  thenRotateY(m, rotY);
  thenRotateX(m, rotX);
  thenRotateZ(m, orientZ);
  thenRotateY(m, orientY);
  thenRotateX(m, orientX);
  if (autoOrient == 1 || autoOrient == 2) {
    if (const std::shared_ptr<Camera3D> camera = cameras_ ? cameras_->getCamera(cameraId_) : nullptr) {
      Matrix44 a = Matrix44().identity();
      if (autoOrient == 2) {
        // The target is where the pivot ends up after the translations below, since the turn
        // happens about the pivot.
        vell::gl::Matrix33 toward;
        toward.rotationToward({camera->eyeX, camera->eyeY, camera->eyeZ},
                              {x + moveX + originX, y + moveY + originY, z + moveZ + originZ});
        a.setFromMatrix33(toward);
      } else {
        // Copies the view's 3x3 part transposed; for a rotation that is the inverse, so it cancels
        // the camera's turn.
        const Matrix44& v = camera->viewMatrix;
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 3; ++c) a(r, c) = v(c, r);
      }
      then(m, a);
    }
  }
  thenTranslate(m, x, y, z);
  thenTranslate(m, moveX, moveY, moveZ);
  thenTranslate(m, originX, originY, originZ);
  return m;
}

Matrix44 ImageTransform3D::getMatrix(ImageLayerBase& layer) {
  Matrix44 full;
  full.setProduct(modelMatrix(), cameras_ ? cameras_->getCameraMatrix(cameraId_) : Matrix44().identity());
  // Equal limits turn auto-Z off as well. Without a camera the layer gets autoZMax.
  if (autoZEnabled != 0 && autoZMin != autoZMax) {
    std::int32_t newZ = autoZMax;
    if (cameras_ && cameras_->getCamera(cameraId_)) {
      const vell::Rect r = layer.getImageRect();
      const float cx = static_cast<float>(r.x) + static_cast<float>(r.width) * 0.5f;
      const float cy = static_cast<float>(r.y) + static_cast<float>(r.height) * 0.5f;
      // The picture lies at z = 0, so row 2 of the matrix drops out.
      const double X = static_cast<double>(cx * full(0, 0) + cy * full(1, 0) + full(3, 0));
      const double Y = static_cast<double>(cx * full(0, 1) + cy * full(1, 1) + full(3, 1));
      const double Z = static_cast<double>(cx * full(0, 2) + cy * full(1, 2) + full(3, 2));
      const double lo = autoZMin, hi = autoZMax;
      // Depth 0 to 30000 spans the limits: Z = 15000 between 0 and 1000 gives 500. X and Y weigh
      // 65536 times less and mainly separate layers of equal depth.
      const double f = lo + (hi - lo) * (Z / 30000 + (X / 30000 + Y / 30000) * std::ldexp(1.0, -16));
      if (!(f >= lo)) newZ = autoZMin;  // also a value that is not a number
      else if (f >= hi) newZ = autoZMax;
      else newZ = static_cast<std::int32_t>(f);
    }
    if (newZ != layer.getZ()) layer.setZ(newZ);
  }
  return full;
}

void ImageTransform3D::attach(ImageLayerBase& layer) {
  // A repeated attach must not register the listener twice.
  if (listening_) return;
  layer_ = &layer;
  listening_ = true;
  if (cameras_) cameras_->getOrCreateEntry(cameraId_).addListener(this);
}

void ImageTransform3D::detach() {
  // Removal uses the camera id of the registration. The destructor comes through here too, so the
  // manager keeps no pointer to a dead transform.
  if (listening_ && cameras_) cameras_->removeListener(cameraId_, this);
  listening_ = false;
  layer_ = nullptr;
}

void ImageTransform3D::setCamera(std::int32_t id) {
  // The listener leaves the old camera before cameraId_ changes. When not listening, only the id
  // is stored and attach registers with it later. The matrix is not recomputed here.
  if (listening_ && cameras_) {
    cameras_->removeListener(cameraId_, this);
    cameras_->getOrCreateEntry(id).addListener(this);
  }
  cameraId_ = id;
}

void ImageTransform3D::cameraChanged() {
  if (listening_ && layer_) layer_->updateTransform();
}

}  // namespace kiv
