/*
 * Turns camera parameters into a view matrix and a world-to-screen matrix, and keeps such cameras
 * by id beside the listeners of that id. Parameter changes run through one mark: values are
 * compared as they are stored, a difference raises the mark, and a raised mark makes the matrices
 * fresh before the listeners hear of it. Saving writes the parameters alone, so reading computes
 * the matrices again; it tells nobody, since the listener lists go with the old entries.
 */
#include "engine/layers/camera3d.h"

#include <algorithm>
#include <cmath>

#include "framework/io/stream.h"

namespace kiv {
namespace {

using vell::gl::Matrix33;
using vell::gl::Matrix44;

float radians(float degrees) { return degrees * 3.1415927f / 180.0f; }

// Fills the matrix storage in order and does not check the count, so a caller has to pass sixteen
// values, as the three below do.
Matrix44 rows(std::initializer_list<float> values) {
  Matrix44 m;
  int i = 0;
  for (float v : values) m.m[i++] = v;
  return m;
}

// Rz(z) x Ry(y) x Rx(x), angles in degrees.
Matrix44 eulerZYX(float x, float y, float z) {
  Matrix44 rz, ry, rx, out;
  rz.setRotationZ(radians(z));
  ry.setRotationY(radians(y));
  rx.setRotationX(radians(x));
  out.setProduct(rz, ry);
  out.setProduct(out, rx);
  return out;
}

// An absent value leaves field and mark alone, and an equal one does not lower a mark already
// raised, so the mark gathers over a run of calls. A NaN equals nothing and counts as a change
// whenever it is given.
template <class T>
void store(bool& changed, T& field, const std::optional<T>& value) {
  if (!value) return;
  if (!(field == *value)) changed = true;
  field = *value;
}

}  // namespace

Camera3D Camera3D::makeDefault(const vell::Rect& r) {
  Camera3D c;
  c.viewX = r.x;
  c.viewY = r.y;
  c.viewWidth = r.width;
  c.viewHeight = r.height;
  c.fovY = 30.2209f;
  // The same centre as the viewport of the matrices, so z = 0 lands on its own x and y.
  const float cx = static_cast<float>(r.x) + static_cast<float>(r.width) * 0.5f;
  const float cy = static_cast<float>(r.y) + static_cast<float>(r.height) * 0.5f;
  // The angle is half of 30.2209 degrees in radians, and its tangent is about 0.27. The eye then
  // stands back just far enough for the height of r to fill the view at z = 0: a height of 1080
  // gives 540 / 0.27, so eyeZ is about -2000.
  const float t = static_cast<float>(std::tan(0.2637270987033844));
  c.eyeX = cx;
  c.eyeY = cy;
  c.eyeZ = -(static_cast<float>(r.height) * 0.5f) / t;
  c.targetX = cx;
  c.targetY = cy;
  c.targetZ = 0;
  c.autoOrientMode = 1;
  c.changed = true;
  return c;
}

void Camera3D::computeMatrices() {
  const float halfW = static_cast<float>(viewWidth) * 0.5f;
  const float halfH = static_cast<float>(viewHeight) * 0.5f;
  const float cx = static_cast<float>(viewX) + halfW;
  const float cy = static_cast<float>(viewY) + halfH;
  const float fy = 1.0f / static_cast<float>(std::tan(static_cast<double>(radians(fovY) / 2)));
  // The aspect ratio cancels against the viewport below, as halfW * fx equals halfH * fy, which
  // keeps one scale on both axes.
  const float fx = (static_cast<float>(viewHeight) / static_cast<float>(viewWidth)) * fy;

  Matrix44 r;
  r.setProduct(eulerZYX(rotX, rotY, rotZ), eulerZYX(orientX, orientY, orientZ));
  // In any other mode the target is stored but has no effect on the matrices.
  if (autoOrientMode == 1) {
    Matrix33 look;
    look.rotationToward({eyeX, eyeY, eyeZ}, {targetX, targetY, targetZ});
    Matrix44 l;
    l.setFromMatrix33(look);
    r.setProduct(r, l);
  }
  // The rows of R are the camera's right, down and forward axes in world space.
  auto dotEye = [&](int row) { return (eyeX * r(row, 0) + eyeY * r(row, 1)) + eyeZ * r(row, 2); };
  // The axes go in transposed, and the last row holds minus the eye's position along each axis, so
  // the eye itself maps to the origin.
  viewMatrix = rows({r(0, 0), r(1, 0), r(2, 0), 0,  //
                     r(0, 1), r(1, 1), r(2, 1), 0,  //
                     r(0, 2), r(1, 2), r(2, 2), 0,  //
                     -dotEye(0), -dotEye(1), -dotEye(2), 1});
  // Near plane 30, far plane 30000: depth 0 to 1, clip w = camera z.
  const Matrix44 projection = rows({fx, 0, 0, 0, 0, fy, 0, 0, 0, 0, 1.001001f, 1, 0, 0, -30.03003f, 0});
  // The centre sits in the last row and so is multiplied by w, which the later division by w takes
  // out again; depth passes through unchanged.
  const Matrix44 viewport = rows({halfW, 0, 0, 0, 0, halfH, 0, 0, 0, 0, 1, 0, cx, cy, 0, 1});
  screenMatrix.setProduct(viewMatrix, projection);
  screenMatrix.setProduct(screenMatrix, viewport);
  changed = false;
}

// ---- Camera3DManager::Entry

void Camera3DManager::Entry::addListener(Camera3DListener* listener) {
  if (!listener) return;
  listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
  listeners.push_back(listener);
}

void Camera3DManager::Entry::removeCamera() {
  if (!camera) return;
  // Emptied before the notify, so a listener that asks for the camera now gets null.
  camera.reset();
  notify();
}

void Camera3DManager::Entry::notify() {
  // A listener may leave the list while it is told.
  for (Camera3DListener* l : std::vector<Camera3DListener*>(listeners)) l->cameraChanged();
}

// ---- Camera3DManager

void Camera3DManager::removeListener(std::int32_t id, Camera3DListener* listener) {
  const auto it = entries_.find(id);
  if (it == entries_.end()) return;
  auto& list = it->second.listeners;
  const auto at = std::find(list.begin(), list.end(), listener);
  if (at != list.end()) list.erase(at);
}

std::shared_ptr<Camera3D> Camera3DManager::getCamera(std::int32_t id) const {
  const auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : it->second.camera;
}

vell::gl::Matrix44 Camera3DManager::getCameraMatrix(std::int32_t id) const {
  if (const auto camera = getCamera(id)) return camera->screenMatrix;
  vell::gl::Matrix44 m;
  return m.identity();
}

void Camera3DManager::createDefaultCamera(std::int32_t id, const vell::Rect& r) {
  auto camera = std::make_shared<Camera3D>(Camera3D::makeDefault(r));
  camera->computeMatrices();
  camera->changed = true;  // the first parameter change after creation recomputes and tells
  Entry& e = getOrCreateEntry(id);
  e.camera = std::move(camera);
  e.notify();
}

void Camera3DManager::setCameraParameters(std::int32_t id, const Camera3DParameters& p) {
  Entry& e = getOrCreateEntry(id);
  if (!e.camera) return;
  Camera3D& c = *e.camera;
  // This is the camera's own mark: one left raised by createDefaultCamera leads to a recompute
  // even when no value below differs.
  bool& ch = c.changed;
  store(ch, c.viewX, p.viewX);
  store(ch, c.viewY, p.viewY);
  store(ch, c.viewWidth, p.viewWidth);
  store(ch, c.viewHeight, p.viewHeight);
  store(ch, c.fovY, p.fovY);
  store(ch, c.eyeX, p.eyeX);
  store(ch, c.eyeY, p.eyeY);
  store(ch, c.eyeZ, p.eyeZ);
  store(ch, c.rotX, p.rotX);
  store(ch, c.rotY, p.rotY);
  store(ch, c.rotZ, p.rotZ);
  store(ch, c.orientX, p.orientX);
  store(ch, c.orientY, p.orientY);
  store(ch, c.orientZ, p.orientZ);
  store(ch, c.targetX, p.targetX);
  store(ch, c.targetY, p.targetY);
  store(ch, c.targetZ, p.targetZ);
  store(ch, c.autoOrientMode, p.autoOrientMode);
  if (!c.changed) return;
  c.computeMatrices();
  e.notify();
}

void Camera3DManager::resetDefaultCamera() {
  // If camera 0 existed, its listeners are told twice: here, when it is gone, and again once the
  // new one is in place.
  for (auto& [id, e] : entries_) e.removeCamera();
  createDefaultCamera(0, vell::Rect(0, 0, screenWidth_, screenHeight_));
}

bool Camera3DManager::clear() {
  entries_.clear();
  createDefaultCamera(0, vell::Rect(0, 0, screenWidth_, screenHeight_));
  return true;
}

void Camera3DManager::write(vell::io::OutputStream& out) {
  // Has to count by the same test as the loop below, because read goes by this number alone.
  std::uint32_t count = 0;
  for (const auto& [id, e] : entries_)
    if (e.camera) ++count;
  vell::io::writeUInt32(out, count);
  for (const auto& [id, e] : entries_) {
    if (!e.camera) continue;
    const Camera3D& c = *e.camera;
    // A negative id survives the trip through unsigned: -1 is written as 4294967295 and read back
    // as -1.
    vell::io::writeUInt32(out, static_cast<std::uint32_t>(id));
    for (std::int32_t v : {c.viewX, c.viewY, c.viewWidth, c.viewHeight}) vell::io::writeInt32(out, v);
    for (float v : {c.fovY, c.eyeX, c.eyeY, c.eyeZ, c.rotX, c.rotY, c.rotZ, c.orientX, c.orientY, c.orientZ, c.targetX,
                    c.targetY, c.targetZ})
      vell::io::writeFloat32(out, v);
    vell::io::writeInt32(out, c.autoOrientMode);
  }
}

bool Camera3DManager::read(vell::io::InputStream& in) {
  entries_.clear();
  const std::uint32_t count = vell::io::readUInt32(in);
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto id = static_cast<std::int32_t>(vell::io::readUInt32(in));
    auto c = std::make_shared<Camera3D>();
    for (std::int32_t* v : {&c->viewX, &c->viewY, &c->viewWidth, &c->viewHeight}) *v = vell::io::readInt32(in);
    for (float* v : {&c->fovY, &c->eyeX, &c->eyeY, &c->eyeZ, &c->rotX, &c->rotY, &c->rotZ, &c->orientX, &c->orientY,
                     &c->orientZ, &c->targetX, &c->targetY, &c->targetZ})
      *v = vell::io::readFloat32(in);
    c->autoOrientMode = vell::io::readInt32(in);
    // Lowers the mark as well, so setting an equal value after loading tells nobody.
    c->computeMatrices();
    getOrCreateEntry(id).camera = std::move(c);
  }
  return true;
}

}  // namespace kiv
