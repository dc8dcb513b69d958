#pragma once
// Cameras of the 3D layers: a viewport, a vertical field of view, an eye point, two sets of
// Euler angles and a target, from which a view matrix and a world-to-screen matrix are made.
// The manager keeps cameras by id with the listeners of each id (a listener may register before
// its camera exists) and always has camera 0, which shows the plane z = 0 exactly as the 2D
// screen.
//
// Saved form (game context; little-endian; no tag or version)
//   u32 count of ids with a camera; per camera in ascending id order: u32 id, i32 viewX, viewY,
//   viewWidth, viewHeight, f32 fovY, eyeX, eyeY, eyeZ, rotX, rotY, rotZ, orientX, orientY,
//   orientZ, targetX, targetY, targetZ, i32 autoOrientMode: 76 bytes per camera. Ids without a
//   camera and the listener lists are not saved.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "engine/script/context_holder.h"
#include "framework/core/rect.h"
#include "framework/gl/matrix.h"

namespace kiv {

class Camera3DListener {
 public:
  virtual ~Camera3DListener() = default;
  // The id's camera was replaced or removed, or its matrices changed.
  virtual void cameraChanged() = 0;
};

// Optional values of setCameraParameters, in the camera's field order.
struct Camera3DParameters {
  std::optional<std::int32_t> viewX, viewY, viewWidth, viewHeight;
  std::optional<float> fovY, eyeX, eyeY, eyeZ, rotX, rotY, rotZ, orientX, orientY, orientZ, targetX, targetY, targetZ;
  std::optional<std::int32_t> autoOrientMode;
};

class Camera3D {
 public:
  // The camera that shows the plane z = 0 of r at its own x and y.
  static Camera3D makeDefault(const vell::Rect& r);

  // Recomputes both matrices from the parameters and clears the changed mark.
  void computeMatrices();

  bool changed = true;
  std::int32_t viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0;
  float fovY = 0;
  float eyeX = 0, eyeY = 0, eyeZ = 0;
  float rotX = 0, rotY = 0, rotZ = 0;
  float orientX = 0, orientY = 0, orientZ = 0;
  float targetX = 0, targetY = 0, targetZ = 0;
  std::int32_t autoOrientMode = 0;
  vell::gl::Matrix44 viewMatrix;    // world to camera
  vell::gl::Matrix44 screenMatrix;  // world to screen, before the division by w
};

class Camera3DManager final : public ContextHolder {
 public:

  struct Entry {
    std::vector<Camera3DListener*> listeners;  // not owned
    std::shared_ptr<Camera3D> camera;

    // A listener already present moves to the end; null is ignored.
    void addListener(Camera3DListener* listener);
    void removeCamera();
    void notify();
  };

  Camera3DManager(std::int32_t screenWidth, std::int32_t screenHeight)
      : screenWidth_(screenWidth), screenHeight_(screenHeight) {}

  Entry& getOrCreateEntry(std::int32_t id) { return entries_[id]; }
  void removeListener(std::int32_t id, Camera3DListener* listener);
  std::shared_ptr<Camera3D> getCamera(std::int32_t id) const;
  // The identity without a camera.
  vell::gl::Matrix44 getCameraMatrix(std::int32_t id) const;
  void createDefaultCamera(std::int32_t id, const vell::Rect& r);
  // Stores the present values of an existing camera; recomputes and notifies when one differs
  // (or the camera is new). Nothing but an empty entry without a camera.
  void setCameraParameters(std::int32_t id, const Camera3DParameters& params);
  // Removes every camera (listeners stay and are told), then makes camera 0 again.
  void resetDefaultCamera();

  std::int32_t screenWidth() const { return screenWidth_; }
  std::int32_t screenHeight() const { return screenHeight_; }
  const std::map<std::int32_t, Entry>& entries() const { return entries_; }

  // ContextHolder: clear drops every entry with its listeners (not told), then makes camera 0.
  bool clear() override;
  void write(vell::io::OutputStream& out) override;
  bool read(vell::io::InputStream& in) override;

 private:
  std::map<std::int32_t, Entry> entries_;
  std::int32_t screenWidth_;
  std::int32_t screenHeight_;
};

}  // namespace kiv
