#pragma once
// A layer that draws a textured V3M model, read from an entry of a pux archive, through one of
// the cameras of the Camera3DManager with the software renderer, straight into the canvas and,
// when DEPTH_TEST_ENABLED, against the canvas depth buffer. Its component rectangle is always
// the screen bounds of the projected model box, recomputed only when a placement attribute,
// the model or the camera changes.
//
// Attributes: the common 1-10 act on it (X, Y, Z, VISIBLE, the input flags, BLEND_MODE kept,
// OPACITY), 29 INTERPOLATION (1 bilinear), 45 CAMERA_ID, 46-66 X..ORZ (see mesh3dattr), 67
// AUTO_ORIENT (1 face the screen, 2 turn toward the camera's eye), 68-70 the auto-Z values
// (kept, not used), 71 DEPTH_TEST_ENABLED, 72 MESH_SRC (a resource of kind "mesh3d", storage
// "file-pux"; a model that cannot be read keeps the old one and is tried again).
//
// The model transform, row vectors, each neutral factor left out: translate (LX, LY, LZ),
// translate -(SOX, SOY, SOZ), scale (SX, SY, SZ), rotate Z, Y, X by RZ, RY, RX, then by ORZ,
// ORY, ORX, the auto orientation, translate (X, Y, Z), (MX, MY, MZ), (SOX, SOY, SOZ), the
// camera's screen matrix. The model is read scaled by 100 with y flipped (model y up, screen
// y down).
//
// State block "M3DL" (little-endian): tag, u32 version 0, 73 doubles (getValue 0 to 72; MESH_SRC
// as its plain index). A foreign tag or version gives no layer; short data raises
// IOFormatException.
//
// Commands 0x194 (create; option 1 parent, default -3) and 0x195 (change; option 1 moves it
// under a parent): option 0 layer id, 16-88 attribute tag - 16.
#include <array>
#include <cstdint>
#include <memory>

#include "engine/layers/camera3d.h"
#include "engine/layers/component_layer.h"
#include "engine/scene/special_layer_commands.h"
#include "framework/gl/matrix.h"

namespace vell::gl::v3m {
class V3MModel;
class V3MRenderState;
}  // namespace vell::gl::v3m

namespace kiv {

class SecReader;

namespace mesh3dattr {
inline constexpr int kInterpolation = 29, kCameraId = 45, kX = 46, kY = 47, kZ = 48, kMX = 49, kMY = 50, kMZ = 51,
                     kLX = 52, kLY = 53, kLZ = 54, kSOX = 55, kSOY = 56, kSOZ = 57, kSX = 58, kSY = 59, kSZ = 60,
                     kRX = 61, kRY = 62, kRZ = 63, kORX = 64, kORY = 65, kORZ = 66, kAutoOrient = 67,
                     kAutoZEnabled = 68, kAutoZMin = 69, kAutoZMax = 70, kDepthTest = 71, kMeshSrc = 72;
inline constexpr int kCount = 73;
}  // namespace mesh3dattr

class Mesh3DLayer final : public ComponentLayer<Mesh3DLayer, mesh3dattr::kCount>, public Camera3DListener {
 public:
  static constexpr const char* kTypeName = "Mesh3DLayer";
  static constexpr std::uint32_t kTag = 0x4C44334D;  // "M3DL"

  Mesh3DLayer(const SecReader* reader, Camera3DManager& cameras);
  ~Mesh3DLayer() override;

  const LayerAttributeInfo* getAttributeInfo(int index) override;

  // ---- AnimationTargetElement
  double getValue(std::int32_t index) override;
  void setValue(std::int32_t index, double value) override;
  void applyValues() override;

  void cameraChanged() override { updateTransform(); }
  void paint(vell::imagecompo::Canvas& canvas) override;

  void bindCamera(std::int32_t id);
  // Loads the model of the resource index; nothing changes when it cannot be read.
  void setMesh(std::int32_t index);
  void updateTransform();

  bool hasModel() const { return model_ != nullptr; }
  std::int32_t meshSource() const { return meshSource_; }
  const vell::gl::Matrix44& transform() const { return transform_; }

 private:
  const SecReader* reader_;
  Camera3DManager& cameras_;
  LayerValueSet<mesh3dattr::kCount> pending_;
  std::int32_t blendMode_ = 0;
  std::int32_t opacity_ = 255;
  std::int32_t interpolation_ = 0;
  bool bound_ = false;
  std::int32_t cameraId_ = 0;
  // X .. ORZ (46-66), indexed by attribute - 46.
  std::array<float, 21> placement_{};
  // AUTO_ORIENT .. AUTO_Z_MAX (67-70).
  std::array<std::int32_t, 4> modes_{0, 0, 0, 0x3FFFFFFF};
  bool depthTest_ = true;
  vell::gl::Matrix44 transform_;
  std::int32_t meshSource_ = -1;
  std::shared_ptr<vell::gl::v3m::V3MModel> model_;
  std::shared_ptr<vell::gl::v3m::V3MRenderState> renderState_;
  std::array<float, 6> bounds_{};
};

class Mesh3DLayerType final : public ComponentLayerType<Mesh3DLayer, const SecReader*, Camera3DManager&> {
 public:
  using ComponentLayerType::ComponentLayerType;
};

class Mesh3DLayerCmdExecutor final : public SpecialLayerCmdExecutor<Mesh3DLayerCmdExecutor> {
 public:
  using SpecialLayerCmdExecutor::SpecialLayerCmdExecutor;
  static const CommandRow* commandTable();

  void createLayer();  // 0x194
  void modifyLayer();  // 0x195
};

}  // namespace kiv
