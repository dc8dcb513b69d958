#pragma once
// The three ways an image-drawing layer places its picture on screen, each producing the 4x4
// matrix (row vectors, translation in the last row; in a product the left factor acts first)
// that the drawing component applies to the picture's layer coordinates:
//   affine       T(local) T(-origin) S K Rz(angle) T(origin) T(move)
//   four-corner  the projective map of the picture's rectangle onto P0 (top-left), P1, P2, P3
//   3D           a model matrix placed in a scene and seen through a camera, optionally turned
//                toward the camera and deriving the layer's z from its depth
// Every layer owns one of each, so values of a transform that is not current stay in place.
#include <cstdint>

#include "engine/layers/camera3d.h"
#include "framework/gl/matrix.h"

namespace kiv {

class ImageLayerBase;

// Degrees to radians as the transforms compute them (single precision).
float transformRadians(float degrees);

class ImageTransformBase {
 public:
  virtual ~ImageTransformBase() = default;
  virtual vell::gl::Matrix44 getMatrix(ImageLayerBase& layer) = 0;
  // Becomes current / stops being current.
  virtual void attach(ImageLayerBase& layer) { (void)layer; }
  virtual void detach() {}
};

class ImageTransformAffine final : public ImageTransformBase {
 public:
  vell::gl::Matrix44 getMatrix(ImageLayerBase& layer) override;

  float originX = 0, originY = 0;  // SOX, SOY: pivot of scale, skew and rotation
  float scaleX = 1, scaleY = 1;    // SX, SY
  float skewX = 0, skewY = 0;      // SKX, SKY, degrees
  float angle = 0;                 // ANGLE, degrees; positive turns +x toward +y
  float moveX = 0, moveY = 0;      // MOVE_X, MOVE_Y: after the pivot
  float localX = 0, localY = 0;    // LOCAL_X, LOCAL_Y: before the pivot
};

class ImageTransformFree final : public ImageTransformBase {
 public:
  vell::gl::Matrix44 getMatrix(ImageLayerBase& layer) override;
  // The map of the rectangle (x, y, w, h) onto the corners; all zero for a quadrilateral that
  // is not convex.
  static vell::gl::Matrix44 quadMatrix(float x, float y, float w, float h, const float p[8]);

  float p[8] = {};  // P0X, P0Y, P1X, P1Y, P2X, P2Y, P3X, P3Y
};

class ImageTransform3D final : public ImageTransformBase, public Camera3DListener {
 public:
  explicit ImageTransform3D(Camera3DManager* cameras) : cameras_(cameras) {}
  ~ImageTransform3D() override { detach(); }
  ImageTransform3D(const ImageTransform3D&) = delete;
  ImageTransform3D& operator=(const ImageTransform3D&) = delete;

  // The model matrix times the camera's screen matrix; applies auto-Z to the layer's z.
  vell::gl::Matrix44 getMatrix(ImageLayerBase& layer) override;
  // The model matrix alone (auto-orient needs the camera; it is left out without one).
  vell::gl::Matrix44 modelMatrix() const;
  void attach(ImageLayerBase& layer) override;
  void detach() override;
  // Moves to another camera's listeners when listening.
  void setCamera(std::int32_t id);
  void cameraChanged() override;

  std::int32_t cameraId() const { return cameraId_; }
  bool isListening() const { return listening_; }

  float x = 0, y = 0, z = 0;                      // X3D, Y3D, Z3D
  float moveX = 0, moveY = 0, moveZ = 0;          // MX3D, MY3D, MZ3D
  float localX = 0, localY = 0, localZ = 0;       // LX3D, LY3D, LZ3D
  float originX = 0, originY = 0, originZ = 0;    // SOX3D, SOY3D, SOZ3D
  float scaleX = 1, scaleY = 1, scaleZ = 1;       // SX3D, SY3D, SZ3D
  float rotX = 0, rotY = 0, rotZ = 0;             // RX3D, RY3D, RZ3D, degrees
  float orientX = 0, orientY = 0, orientZ = 0;    // ORX3D, ORY3D, ORZ3D, degrees
  std::int32_t autoOrient = 0;                    // 0 none, 1 parallel to the view, 2 toward the eye
  std::int32_t autoZEnabled = 0;
  std::int32_t autoZMin = 0;
  std::int32_t autoZMax = 0x3FFFFFFF;

 private:
  Camera3DManager* cameras_;
  bool listening_ = false;
  ImageLayerBase* layer_ = nullptr;
  std::int32_t cameraId_ = 0;
};

}  // namespace kiv
