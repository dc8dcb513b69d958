#pragma once
// Scripts drive the cameras of the Camera3DManager two ways: the camera commands (0xC0 set a
// camera, creating the screen's default camera under a new id first; 0xC1 remove one or all;
// 0xC2 read one into variables) and Camera3DLayer, a layer without a picture whose attributes
// 25-42 are one camera's parameters, so layer commands, animations and saves move a camera
// like any other layer. 0xC4 creates such a layer, 0xC5 changes one.
//
// Camera parameters by number (0xC0 and 0xC2 options; layer attribute = number + 24):
//   1-4 VIEW_LEFT, VIEW_TOP, VIEW_WIDTH, VIEW_HEIGHT (int), 5 FOV_Y, 6-8 EYE_X..EYE_Z,
//   9-11 RX..RZ, 12-14 ORX..ORZ, 15-17 TARGET_X..TARGET_Z (float), 18 AUTO_ORIENT_MODE (int).
// Layer attribute 24 is CAMERA_ID. A camera layer never creates a camera: its values change
// only a camera that exists, and read 0 while there is none.
//
// State block "Camr" (little-endian): tag, u32 version 0, 25 doubles (getValue 0 to 24): the
// layer keeps only its camera id, the parameters are the camera manager's. A foreign tag or
// version gives no layer; short data raises IOFormatException.
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/layers/layer_attributes.h"
#include "engine/layers/managed_layer.h"
#include "engine/script/code_cmd_executor.h"
#include "framework/screen/animation.h"

namespace kiv {

class Camera3DManager;
class Camera3D;
struct Camera3DParameters;
class LayerManager;

namespace camattr {
inline constexpr int kCameraId = 24, kFirstParameter = 25, kLastParameter = 42, kCount = 43;
}

// Parameter n (1-18) of a camera as a double (integers and floats widened).
double cameraParameter(const Camera3D& camera, int n);
// Sets optional parameter n (1-18) from a real value: 1-4 and 18 truncated, the others as float.
void setCameraParameter(Camera3DParameters& params, int n, double value);

class Camera3DLayer final : public vell::animation::AnimationTargetElement, public ManagedLayer {
 public:
  static constexpr const char* kTypeName = "Camera3DLayer";
  static constexpr std::uint32_t kTag = 0x726D6143;  // "Camr"

  explicit Camera3DLayer(Camera3DManager& cameras) : cameras_(cameras) {}

  // ---- ManagedLayer
  const char* getTypeName() const override { return kTypeName; }
  vell::imagecompo::Component* getComponent() override { return nullptr; }
  vell::animation::AnimationTargetElement* getAnimationTarget() override { return this; }
  void save(vell::io::OutputStream& out) override;
  const LayerAttributeInfo* getAttributeInfo(int index) override;

  // ---- AnimationTargetElement
  double getValue(std::int32_t index) override;
  void setValue(std::int32_t index, double value) override;
  void applyValues() override;

  std::int32_t cameraId() const { return cameraId_; }

 private:
  Camera3DManager& cameras_;
  double pending_[camattr::kCount] = {};
  std::uint64_t pendingSet_ = 0;
  std::int32_t cameraId_ = 0;
};

class Camera3DLayerType final : public ManagedLayerType {
 public:
  explicit Camera3DLayerType(Camera3DManager& cameras) : cameras_(cameras) {}
  std::shared_ptr<ManagedLayer> create() override;
  std::shared_ptr<ManagedLayer> load(vell::io::InputStream& in) override;
  const char* getTypeName() const override { return Camera3DLayer::kTypeName; }

 private:
  Camera3DManager& cameras_;
};

class Camera3DCmdExecutor final : public NoBlockCodeCmdExecutorImpl<Camera3DCmdExecutor> {
 public:
  explicit Camera3DCmdExecutor(Camera3DManager& cameras) : cameras_(cameras) {}
  static const CommandRow* commandTable();

  void setCamera();     // 0xC0
  void removeCamera();  // 0xC1
  void readCamera();    // 0xC2

 private:
  Camera3DManager& cameras_;
};

class Camera3DLayerCmdExecutor final : public NoBlockCodeCmdExecutorImpl<Camera3DLayerCmdExecutor> {
 public:
  explicit Camera3DLayerCmdExecutor(LayerManager& layers) : layers_(layers) {}
  static const CommandRow* commandTable();

  void createLayer();  // 0xC4
  void modifyLayer();  // 0xC5

 private:
  LayerManager& layers_;
};

}  // namespace kiv
