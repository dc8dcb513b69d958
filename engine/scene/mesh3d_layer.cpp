/*
 * Places and draws a 3D model as a layer. Values handed to setValue wait in pending_ until
 * applyValues moves them into the fields, where a new mesh, placement or camera leads to
 * updateTransform and a change of look only asks for a repaint. A camera notification reaches
 * updateTransform as well, without passing through pending_. That method stores the complete
 * matrix and the screen rectangle; paint reuses the matrix as it stands, so whatever alters its
 * inputs has to run updateTransform before the next paint.
 */
#include "engine/scene/mesh3d_layer.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/script/sec_image_resource.h"
#include "engine/script/sec_reader.h"
#include "engine/script/sec_resource.h"
#include "framework/gl/clip.h"
#include "framework/gl/depth_buffer.h"
#include "framework/gl/v3m/v3m.h"
#include "framework/gl/v3m/v3m_render_state.h"
#include "framework/io/io_exception.h"
#include "framework/io/pux.h"
#include "framework/io/stream.h"
#include "framework/screen/canvas.h"

namespace kiv {
namespace {

using namespace mesh3dattr;
using vell::gl::Matrix33;
using vell::gl::Matrix44;

// Attribute 29 lies apart from the block 45-72, so it has an entry of its own instead of a row in
// the table.
constexpr LayerAttributeInfo kInterpolationInfo = {"INTERPOLATION", 1, 0, 1};
// Looked up as index - kCameraId, so the rows must stay in the order of the mesh3dattr constants:
// X, 46, is row 1. A row left out would still compile, shifting the later ones and leaving the
// last blank.
constexpr LayerAttributeInfo kOwnAttributes[kCount - kCameraId] = {
    {"CAMERA_ID", 1, 0, 1},     {"X", 0, 0, 2048},          {"Y", 0, 0, 2048},    {"Z", 0, 0, 2048},
    {"MX", 0, 0, 2048},         {"MY", 0, 0, 2048},         {"MZ", 0, 0, 2048},   {"LX", 0, 0, 2048},
    {"LY", 0, 0, 2048},         {"LZ", 0, 0, 2048},         {"SOX", 0, 0, 2048},  {"SOY", 0, 0, 2048},
    {"SOZ", 0, 0, 2048},        {"SX", 0, 0, 2048},         {"SY", 0, 0, 2048},   {"SZ", 0, 0, 2048},
    {"RX", 0, 0, 10},           {"RY", 0, 0, 10},           {"RZ", 0, 0, 10},     {"ORX", 0, 0, 10},
    {"ORY", 0, 0, 10},          {"ORZ", 0, 0, 10},          {"AUTO_ORIENT", 1, 0, 1}, {"AUTO_Z_ENABLED", 1, 0, 1},
    {"AUTO_Z_MIN", 0, 0, 1},    {"AUTO_Z_MAX", 0, 0, 1},    {"DEPTH_TEST_ENABLED", 1, 0, 1}, {"MESH_SRC", 1, 4, 1},
};

constexpr float kRadiansPerDegree = 0.017453292f;

// m = m x f.
void append(Matrix44& m, const Matrix44& f) { m.setProduct(m, f); }

// Exact zeros skip the matrix product, as the factor would be the identity.
void appendTranslation(Matrix44& m, float x, float y, float z) {
  if (x == 0 && y == 0 && z == 0) return;
  Matrix44 f;
  append(m, f.setTranslation(x, y, z));
}

// Angles are in degrees. With row vectors the factor appended first acts on the model first, so
// exchanging these lines changes the pose as soon as two angles are non-zero.
void appendRotations(Matrix44& m, float rx, float ry, float rz) {
  Matrix44 f;
  if (rz != 0) append(m, f.setRotationZ(rz * kRadiansPerDegree));
  if (ry != 0) append(m, f.setRotationY(ry * kRadiansPerDegree));
  if (rx != 0) append(m, f.setRotationX(rx * kRadiansPerDegree));
}

// The row vector (x, y, z, 1) times m. The result is not divided by w, because the near-plane clip
// has to see w first.
vell::gl::ClipPoint transformPoint(const Matrix44& m, float x, float y, float z) {
  float r[4];
  for (int c = 0; c < 4; ++c) r[c] = ((x * m(0, c) + y * m(1, c)) + z * m(2, c)) + m(3, c);
  return {r[0], r[1], r[2], r[3]};
}

// Rounds to the nearest pixel with halves going down: 2.5 gives 2, 2.6 gives 3. The limits keep
// the difference of two results within int32, at most 1073741823 + 1073741824 = 2147483647.
std::int32_t screenCoordinate(float v) {
  return static_cast<std::int32_t>(std::ceil(std::clamp<double>(static_cast<double>(v) - 0.5, -1073741824.0, 1073741823.0)));
}

// The model of a resource: kind "mesh3d", stored in a pux archive; null when it cannot be read.
std::shared_ptr<vell::gl::v3m::V3MFile> readModel(const SecReader& reader, std::int32_t index) {
  const SecResourceEntry* entry = reader.getResource(index);
  if (!entry || entry->kind != "mesh3d" || entry->storage != "file-pux") return nullptr;
  const std::u16string archive = entry->getFilePath(std::u16string(), reader);
  const std::string inner = entry->getArchivePath(std::string());
  if (archive.empty() || inner.empty()) return nullptr;
  // I/O failures become null here; other exceptions pass on to the caller.
  try {
    const std::shared_ptr<vell::io::InputStream> stream = pux::openEntryStream(archive, inner);
    if (!stream) return nullptr;
    std::shared_ptr<vell::gl::v3m::V3MFile> file = vell::gl::v3m::readFile(*stream);
    if (!file || !file->model) return nullptr;
    Matrix44 bake;
    // Baked into the file's model before setMesh measures it, so the bounds and the drawn vertices
    // share one scale.
    bake.setScale(100, -100, 100, 1);
    vell::gl::v3m::V3MModel::applyTransform(*file, bake);
    return file;
  } catch (const vell::io::IOException&) {
    return nullptr;
  }
}

}  // namespace

// The placement array starts as zeros, so the three scales need 1 or the model would collapse to a
// point. Camera 0 is bound at once, which gives the destructor and the next bindCamera a listener
// to remove.
Mesh3DLayer::Mesh3DLayer(const SecReader* reader, Camera3DManager& cameras) : reader_(reader), cameras_(cameras) {
  transform_.identity();
  placement_[kSX - kX] = placement_[kSY - kX] = placement_[kSZ - kX] = 1;
  bindCamera(0);
}

// The camera manager was given a plain pointer to this layer, so it must outlive the layer and be
// told to drop it here.
Mesh3DLayer::~Mesh3DLayer() {
  if (bound_) cameras_.removeListener(cameraId_, this);
}

const LayerAttributeInfo* Mesh3DLayer::getAttributeInfo(int index) {
  if (index == kInterpolation) return &kInterpolationInfo;
  if (index >= kCameraId && index < kCount) return &kOwnAttributes[index - kCameraId];
  return getCommonAttributeInfo(index);
}

// A pending value comes first, so a caller reads back what it has just set even before
// applyValues. Next come the values the common helper answers, then this layer's own fields.
// Attributes without meaning here give fixed values: no image is -1, the 2D scale is 1.
double Mesh3DLayer::getValue(std::int32_t index) {
  if (index < 0 || index >= kCount) return 0;
  if (pending_.has(index)) return pending_.get(index);
  if (const auto v = getCommonLayerValue(index, this)) return *v;
  if (index >= kX && index <= kORZ) return placement_[static_cast<std::size_t>(index - kX)];
  if (index >= kAutoOrient && index <= kAutoZMax) return modes_[static_cast<std::size_t>(index - kAutoOrient)];
  switch (index) {
    case attr::kImage:
    case attr::kHitImage: return -1;
    case attr::kBlendMode: return blendMode_;
    // Kept as 0-255 but reported as 0-1, so 51 reads as 0.2.
    case attr::kOpacity: return opacity_ / 255.0;
    case attr::kSX:
    case attr::kSY: return 1;
    case kInterpolation: return interpolation_;
    case kCameraId: return cameraId_;
    case kDepthTest: return depthTest_ ? 1 : 0;
    case kMeshSrc: return meshSource_;
    default: return 0;
  }
}

void Mesh3DLayer::setValue(std::int32_t index, double value) { pending_.set(index, value); }

void Mesh3DLayer::applyValues() {
  const LayerValueSet<kCount>& p = pending_;
  bool newTransform = false, repaint = false;
  // Compared before loading, because reading the archive again for an unchanged index would be
  // costly. A failed load still recomputes the transform, with the old model's bounds.
  if (p.has(kMeshSrc) && floorToInt32(p.get(kMeshSrc)) != meshSource_) {
    setMesh(floorToInt32(p.get(kMeshSrc)));
    newTransform = true;
  }
  applyCommonValues(p, this);
  // These fields are read in paint and do not enter the matrix, so a change needs no new
  // transform.
  if (p.has(attr::kBlendMode)) storeIfChanged(blendMode_, floorToInt32(p.get(attr::kBlendMode)), repaint);
  if (p.has(attr::kOpacity)) storeIfChanged(opacity_, toOpacity255(p.get(attr::kOpacity)), repaint);
  if (p.has(kInterpolation)) storeIfChanged(interpolation_, floorToInt32(p.get(kInterpolation)), repaint);
  if (p.has(kDepthTest)) storeIfChanged(depthTest_, p.get(kDepthTest) != 0, repaint);
  for (int i = kX; i <= kORZ; ++i)
    if (p.has(i))
      storeIfChanged(placement_[static_cast<std::size_t>(i - kX)], toTransformFloat(p.get(i)), newTransform);
  for (int i = kAutoOrient; i <= kAutoZMax; ++i)
    if (p.has(i))
      storeIfChanged(modes_[static_cast<std::size_t>(i - kAutoOrient)], truncToInt32(p.get(i)), newTransform);
  // The camera is handled after the placement and mode fields are stored, so one updateTransform
  // sees all the new values together. A change of camera recomputes even when no placement
  // changed.
  if (p.has(kCameraId) && floorToInt32(p.get(kCameraId)) != cameraId_) {
    bindCamera(floorToInt32(p.get(kCameraId)));
    updateTransform();
  } else if (newTransform) {
    updateTransform();
  }
  // Comes after updateTransform, so that the new rectangle is already set when the changes are
  // committed.
  commitAndRepaintShown(repaint);
  // Cleared last: p refers to this set, and until now getValue has been answering from it.
  pending_.clear();
}

// The old registration is removed while cameraId_ still names its camera. An id without an entry
// gets one. The transform is left alone, so the caller has to run updateTransform afterwards.
void Mesh3DLayer::bindCamera(std::int32_t id) {
  if (bound_) cameras_.removeListener(cameraId_, this);
  cameraId_ = id;
  cameras_.getOrCreateEntry(id).addListener(this);
  bound_ = true;
}

// The fields are assigned only after the model has been read and its textures registered, so a
// failed read leaves the old model, bounds and index together. The caller recomputes the
// transform.
void Mesh3DLayer::setMesh(std::int32_t index) {
  if (index == meshSource_ || !reader_) return;
  const std::shared_ptr<vell::gl::v3m::V3MFile> file = readModel(*reader_, index);
  if (!file) return;
  Matrix44 identity;
  // The identity is a placeholder; paint puts the current transform in before drawing.
  auto state = std::make_shared<vell::gl::v3m::V3MRenderState>(identity.identity());
  for (const auto& material : file->model->materials) {
    if (!material) continue;
    // A texture without an image resource of its name is registered empty.
    state->addTexture(material->textureName,
                      loadImageResource(reader_->findResource(material->textureName), *reader_));
  }
  bounds_ = vell::gl::v3m::V3MModel::computeBounds(file->model);
  model_ = file->model;
  renderState_ = std::move(state);
  meshSource_ = index;
}

// Each append multiplies on the right, so the steps act on the model in the order written, ending
// with the camera.
void Mesh3DLayer::updateTransform() {
  const auto p = [&](int index) { return placement_[static_cast<std::size_t>(index - kX)]; };
  Matrix44 m;
  m.identity();
  appendTranslation(m, p(kLX), p(kLY), p(kLZ));
  appendTranslation(m, -p(kSOX), -p(kSOY), -p(kSOZ));
  if (p(kSX) != 1 || p(kSY) != 1 || p(kSZ) != 1) {
    Matrix44 f;
    append(m, f.setScale(p(kSX), p(kSY), p(kSZ), 1));
  }
  appendRotations(m, p(kRX), p(kRY), p(kRZ));
  appendRotations(m, p(kORX), p(kORY), p(kORZ));
  const std::shared_ptr<Camera3D> camera = cameras_.getCamera(cameraId_);
  if (camera && modes_[0] == 2) {
    Matrix33 r;
    // The second point is the sum of the three translations appended below, which is where the
    // turned model will stand. Change one and the other must follow.
    r.rotationToward({camera->eyeX, camera->eyeY, camera->eyeZ},
                     {p(kX) + p(kMX) + p(kSOX), p(kY) + p(kMY) + p(kSOY), p(kZ) + p(kMZ) + p(kSOZ)});
    Matrix44 f;
    append(m, f.setFromMatrix33(r));
  } else if (camera && modes_[0] == 1) {
    // The inverse of the view's rotation: the model turns with the camera.
    Matrix44 f;
    // A rotation's inverse is its transpose, hence the swapped (c, r) in the loop.
    f.identity();
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) f(r, c) = camera->viewMatrix(c, r);
    append(m, f);
  }
  appendTranslation(m, p(kX), p(kY), p(kZ));
  appendTranslation(m, p(kMX), p(kMY), p(kMZ));
  appendTranslation(m, p(kSOX), p(kSOY), p(kSOZ));
  append(m, cameras_.getCameraMatrix(cameraId_));
  transform_ = m;

  // The rectangle: the box's faces clipped at the near plane, divided, rounded to pixels.
  const auto& b = bounds_;
  vell::gl::ClipPoint corners[8];
  // The bits of i choose between the two ends of each axis: corner 5 (binary 101) is b[3], b[1],
  // b[5].
  for (int i = 0; i < 8; ++i) corners[i] = transformPoint(m, b[i & 1 ? 3 : 0], b[i & 2 ? 4 : 1], b[i & 4 ? 5 : 2]);
  // Neighbours in a row differ in one bit, so each face is walked round its edge. The order 0, 1,
  // 2, 3 would cross itself and clip wrongly.
  static constexpr int kFaces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
  bool any = false;
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // Clipping comes before the division by w, since a corner behind the viewer would otherwise land
  // at a meaningless place on the screen.
  for (const auto& face : kFaces) {
    const vell::gl::ClipPoint quad[4] = {corners[face[0]], corners[face[1]], corners[face[2]], corners[face[3]]};
    vell::gl::ClipPoint out[10];
    const vell::gl::ClipPoint* end = vell::gl::clipPolygonNear(quad, quad + 4, out, out + 10);
    for (const vell::gl::ClipPoint* v = out; v != end; ++v) {
      const std::int32_t x = screenCoordinate(v->x / v->w), y = screenCoordinate(v->y / v->w);
      // The first vertex seeds all four limits; starting from 0 would stretch the rectangle to the
      // origin.
      if (!any) {
        x0 = x1 = x;
        y0 = y1 = y;
        any = true;
      }
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y);
    }
  }
  // A box entirely cut away by the near plane gives an empty rectangle.
  setRect(any ? vell::Rect(x0, y0, x1 - x0, y1 - y0) : vell::Rect());
}

void Mesh3DLayer::paint(vell::imagecompo::Canvas& canvas) {
  if (opacity_ == 0 || !model_ || !renderState_) return;
  vell::gl::v3m::V3MRenderState& state = *renderState_;
  state.transform = transform_;
  state.target = canvas.getImage().get();
  if (!state.target) return;
  state.opacity = std::clamp(opacity_, 0, 255);
  state.bilinear = interpolation_ == 1;
  // The render state lives on between paints, so the depth fields are reset first; otherwise a
  // buffer from an earlier canvas could still be in use when this one has none or the test is off.
  state.depthPixels = nullptr;
  state.depthStride = state.depthWidth = state.depthHeight = 0;
  state.depthTest = false;
  if (depthTest_) {
    const std::shared_ptr<vell::gl::DepthBuffer>& depth = canvas.getDepthBuffer();
    if (depth) {
      // Once per canvas and frame; later redraws rely on the opaque components beneath.
      if (!canvas.depthCleared) {
        canvas.depthCleared = true;
        depth->clear();
      }
      state.depthPixels = depth->pixels();
      state.depthStride = depth->rowStride();
      state.depthWidth = depth->width();
      state.depthHeight = depth->height();
      state.depthTest = true;
    }
  }
  state.drawModel(model_);
  // The target is a borrowed pointer into the canvas, so it is not kept past the draw.
  state.target = nullptr;
}

// ---------------------------------------------------------------------------------------------

const Mesh3DLayerCmdExecutor::CommandRow* Mesh3DLayerCmdExecutor::commandTable() {
  static const CommandRow rows[] = {
      {0x194, false, &Mesh3DLayerCmdExecutor::createLayer},
      {0x195, false, &Mesh3DLayerCmdExecutor::modifyLayer},
      {0, false, nullptr},
  };
  return rows;
}

// The options are consumed before the id is checked, so a command without one still leaves the
// reader past its options. Mesh attributes not given keep the constructor's values, as the
// defaults cover just the common ones.
void Mesh3DLayerCmdExecutor::createLayer() {
  SpecialLayerOptions o = readSpecialLayerOptions(*reader_, kCount);
  if (!o.id) return;
  fillCommonDefaults(o.values, *o.id);
  createSpecialLayer(layers_, Mesh3DLayer::kTypeName, *o.id, o.values, o.parent.value_or(kDefaultParent));
}

// Only the attributes given are touched, and without a parent option the layer stays where it is
// attached.
void Mesh3DLayerCmdExecutor::modifyLayer() {
  const SpecialLayerOptions o = readSpecialLayerOptions(*reader_, kCount);
  const auto layer = changeSpecialLayer<Mesh3DLayer>(layers_, o);
  if (layer && o.parent) layers_.attachToLayer(layer.get(), *o.parent);
}

}  // namespace kiv
