/*
 * Numbers 1 to 18 stand for a camera's parameters, and two matching switches translate them to and
 * from camera fields for the script commands and the camera layer alike. The layer gathers values
 * in a pending array, with one bit per index in a mask, and applyValues hands the parameters to
 * the camera manager in one call, so setValue alone moves no camera. Reads prefer a pending value
 * and otherwise ask the manager for the live camera. The camera commands work on the manager
 * directly, the layer commands through the layer manager.
 */
#include "engine/scene/camera3d_layer.h"

#include <cmath>

#include "engine/layers/camera3d.h"
#include "engine/layers/layer_manager.h"
#include "engine/scene/special_layer_options.h"
#include "engine/script/command_options.h"
#include "engine/script/variable_manager.h"
#include "framework/io/stream.h"

namespace kiv {
namespace {

using namespace camattr;

// Entry i describes attribute i + 24, so the order must follow the parameter numbers: attribute 29
// is entry 5, FOV_Y, and parameter 5 in both switches below.
constexpr LayerAttributeInfo kOwnAttributes[kCount - kCameraId] = {
    {"CAMERA_ID", 1, 0, 1},   {"VIEW_LEFT", 0, 0, 1}, {"VIEW_TOP", 0, 0, 1},    {"VIEW_WIDTH", 0, 0, 1},
    {"VIEW_HEIGHT", 0, 0, 1}, {"FOV_Y", 0, 0, 10},    {"EYE_X", 0, 0, 2048},    {"EYE_Y", 0, 0, 2048},
    {"EYE_Z", 0, 0, 2048},    {"RX", 0, 0, 10},       {"RY", 0, 0, 10},         {"RZ", 0, 0, 10},
    {"ORX", 0, 0, 10},        {"ORY", 0, 0, 10},      {"ORZ", 0, 0, 10},        {"TARGET_X", 0, 0, 2048},
    {"TARGET_Y", 0, 0, 2048}, {"TARGET_Z", 0, 0, 2048}, {"AUTO_ORIENT_MODE", 1, 0, 1},
};

constexpr int kParameterCount = 18;

}  // namespace

double cameraParameter(const Camera3D& c, int n) {
  switch (n) {
    case 1: return c.viewX;
    case 2: return c.viewY;
    case 3: return c.viewWidth;
    case 4: return c.viewHeight;
    case 5: return c.fovY;
    case 6: return c.eyeX;
    case 7: return c.eyeY;
    case 8: return c.eyeZ;
    case 9: return c.rotX;
    case 10: return c.rotY;
    case 11: return c.rotZ;
    case 12: return c.orientX;
    case 13: return c.orientY;
    case 14: return c.orientZ;
    case 15: return c.targetX;
    case 16: return c.targetY;
    case 17: return c.targetZ;
    case 18: return c.autoOrientMode;
    default: return 0;
  }
}

// Both conversions are made up front and one field takes its result. Parameters that are not named
// stay unset in p. The case numbers must match those of cameraParameter, or a value read back
// would come from another field.
void setCameraParameter(Camera3DParameters& p, int n, double v) {
  const std::int32_t i = truncToInt32(v);
  const float f = toTransformFloat(v);
  switch (n) {
    case 1: p.viewX = i; break;
    case 2: p.viewY = i; break;
    case 3: p.viewWidth = i; break;
    case 4: p.viewHeight = i; break;
    case 5: p.fovY = f; break;
    case 6: p.eyeX = f; break;
    case 7: p.eyeY = f; break;
    case 8: p.eyeZ = f; break;
    case 9: p.rotX = f; break;
    case 10: p.rotY = f; break;
    case 11: p.rotZ = f; break;
    case 12: p.orientX = f; break;
    case 13: p.orientY = f; break;
    case 14: p.orientZ = f; break;
    case 15: p.targetX = f; break;
    case 16: p.targetY = f; break;
    case 17: p.targetZ = f; break;
    case 18: p.autoOrientMode = i; break;
    default: break;
  }
}

// ---------------------------------------------------------------------------------------------

const LayerAttributeInfo* Camera3DLayer::getAttributeInfo(int index) {
  if (index >= kCameraId && index < kCount) return &kOwnAttributes[index - kCameraId];
  return getCommonAttributeInfo(index);
}

double Camera3DLayer::getValue(std::int32_t index) {
  if (index < 0 || index >= kCount) return 0;
  // A pending value is returned as it was set: camera id 2.7 reads 2.7 until applyValues floors it
  // to 2.
  if (pendingSet_ >> index & 1) return pending_[index];
  if (index == kCameraId) return cameraId_;
  if (index < kFirstParameter) return 0;
  const auto camera = cameras_.getCamera(cameraId_);
  return camera ? cameraParameter(*camera, index - kCameraId) : 0;
}

void Camera3DLayer::setValue(std::int32_t index, double value) {
  if (index < 0 || index >= kCount || !isStorableValue(value)) return;
  pending_[index] = value;
  // The one is 64 bits wide because indexes reach 42, beyond the width of an int shift.
  pendingSet_ |= std::uint64_t{1} << index;
}

void Camera3DLayer::applyValues() {
  // The new id is taken first, so parameters set in the same batch go to the newly chosen camera
  // and not to the former one.
  if (pendingSet_ >> kCameraId & 1) cameraId_ = floorToInt32(pending_[kCameraId]);
  Camera3DParameters params;
  bool any = false;
  for (int i = kFirstParameter; i <= kLastParameter; ++i) {
    if (!(pendingSet_ >> i & 1)) continue;
    setCameraParameter(params, i - kCameraId, pending_[i]);
    any = true;
  }
  // All bits are dropped, also when the camera is missing, so such values are lost and not kept
  // for a camera created later.
  pendingSet_ = 0;
  // setCameraParameters changes only a camera that exists.
  if (any && cameras_.getCamera(cameraId_)) cameras_.setCameraParameters(cameraId_, params);
}

void Camera3DLayer::save(vell::io::OutputStream& out) {
  vell::io::writeUInt32(out, kTag);
  vell::io::writeUInt32(out, 0);
  // Indexes 0 to 23 write 0 unless a value is pending, since the layer keeps none of them after
  // applyValues.
  for (int i = 0; i <= kCameraId; ++i) vell::io::writeFloat64(out, getValue(i));
}

std::shared_ptr<ManagedLayer> Camera3DLayerType::create() { return std::make_shared<Camera3DLayer>(cameras_); }

std::shared_ptr<ManagedLayer> Camera3DLayerType::load(vell::io::InputStream& in) {
  const std::uint32_t tag = vell::io::readUInt32(in);
  const std::uint32_t version = vell::io::readUInt32(in);
  if (tag != Camera3DLayer::kTag || version != 0) return nullptr;
  auto layer = std::make_shared<Camera3DLayer>(cameras_);
  // Goes no further than the camera id, so applyValues finds no parameter bit and loading leaves
  // the cameras as they are.
  for (int i = 0; i <= kCameraId; ++i) layer->setValue(i, vell::io::readFloat64(in));
  layer->applyValues();
  return layer;
}

// ---------------------------------------------------------------------------------------------

const Camera3DCmdExecutor::CommandRow* Camera3DCmdExecutor::commandTable() {
  static const CommandRow rows[] = {
      {0xC0, false, &Camera3DCmdExecutor::setCamera},
      {0xC1, false, &Camera3DCmdExecutor::removeCamera},
      {0xC2, false, &Camera3DCmdExecutor::readCamera},
      {0, false, nullptr},
  };
  return rows;
}

void Camera3DCmdExecutor::setCamera() {
  std::optional<std::int32_t> id;
  Camera3DParameters params;
  const auto parameter = [&](CodeReader& r, std::uint8_t tag) {
    if (tag >= 1 && tag <= kParameterCount) {
      // Integers are read as integers; the rest as reals.
      const bool integer = tag <= 4 || tag == 18;
      setCameraParameter(params, tag, integer ? r.readInt() : r.readDouble());
    } else {
      // An unknown option is still evaluated, to move the reader past its value to the next
      // option.
      r.evalVoid();
    }
  };
  readOptions(*reader_, {{0, id}, CommandOption::otherTags(parameter)});
  if (!id) return;
  // Runs after all options are read because the id may follow the parameters, and before the
  // parameters are set because they need an existing camera.
  if (!cameras_.getCamera(*id))
    cameras_.createDefaultCamera(*id, vell::Rect(0, 0, cameras_.screenWidth(), cameras_.screenHeight()));
  cameras_.setCameraParameters(*id, params);
}

void Camera3DCmdExecutor::removeCamera() {
  std::optional<std::int32_t> id;
  bool all = false;
  readOptions(*reader_, {{0, id}, {1, all}});
  // Checking entries first keeps an unknown id from reaching getOrCreateEntry.
  if (id && cameras_.entries().count(*id)) cameras_.getOrCreateEntry(*id).removeCamera();
  if (all) cameras_.resetDefaultCamera();
}

void Camera3DCmdExecutor::readCamera() {
  std::optional<std::int32_t> id;
  // Indexed by option tag, with slot 0 unused. A tag the script leaves out keeps a default
  // reference, which the loop below still passes to the setters.
  tolvex::VariableRef vars[kParameterCount + 1];
  std::optional<tolvex::VariableRef> exists;
  const auto variable = [&](CodeReader& r, std::uint8_t tag) {
    if (tag >= 1 && tag <= kParameterCount) vars[tag] = r.readVariableRef();
    else r.evalVoid();
  };
  readOptions(*reader_, {{0, id}, {32, exists}, CommandOption::otherTags(variable)});
  if (!id) return;
  const auto camera = cameras_.getCamera(*id);
  for (int n = 1; n <= kParameterCount; ++n) {
    // Without a camera the variables get 0, the same as a real zero; option 32 lets the script
    // tell the two apart.
    const double v = camera ? cameraParameter(*camera, n) : 0;
    if (n <= 4 || n == 18) setVariableInt(vars[n], static_cast<std::int32_t>(v));
    else setVariableDouble(vars[n], v);
  }
  if (exists) setVariableBool(*exists, camera != nullptr);
}

// ---------------------------------------------------------------------------------------------

const Camera3DLayerCmdExecutor::CommandRow* Camera3DLayerCmdExecutor::commandTable() {
  static const CommandRow rows[] = {
      {0xC4, false, &Camera3DLayerCmdExecutor::createLayer},
      {0xC5, false, &Camera3DLayerCmdExecutor::modifyLayer},
      {0, false, nullptr},
  };
  return rows;
}

void Camera3DLayerCmdExecutor::createLayer() {
  std::optional<std::int32_t> id;
  AttributeValues values;
  const AttributeTagOptions others{values, kCount};
  readOptions(*reader_, {{0, id}, CommandOption::otherTags(others)});
  // No parent: the layer has no component.
  if (id) createSpecialLayer(layers_, Camera3DLayer::kTypeName, *id, values, std::nullopt);
}

void Camera3DLayerCmdExecutor::modifyLayer() {
  std::optional<std::int32_t> id;
  AttributeValues values;
  const AttributeTagOptions others{values, kCount};
  readOptions(*reader_, {{0, id}, CommandOption::otherTags(others)});
  if (!id) return;
  // The cast turns away an id that belongs to another kind of layer, and the command then does
  // nothing.
  if (const auto layer = std::dynamic_pointer_cast<Camera3DLayer>(layers_.getLayer(*id))) setAndApply(*layer, values);
}

}  // namespace kiv
