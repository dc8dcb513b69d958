/*
 * Keeps a layer's picture, its filters and its matrix in step with attributes set by index. Layer
 * attributes gather in pending_, while filter parameters, from kImageLayerCount up, go straight to
 * the filter sequence. applyValues moves the gathered values into the layer, filters the source
 * picture if needed and makes the matrix again when something it depends on changed. Fields of the
 * affine, free and 3D transforms can be set at any time; current_ points at the one in force, or
 * is null for none.
 */
#include "engine/layers/image_layer_base.h"

#include <algorithm>
#include <cmath>

#include "engine/layers/filter_sequence.h"
#include "engine/script/sec_image_resource.h"
#include "engine/script/sec_resource.h"
#include "framework/core/saturate.h"
#include "framework/image/image.h"
#include "framework/io/stream.h"

namespace kiv {
namespace {

using vell::gl::Matrix44;

// v x num / den in integer arithmetic; an image without area in a factor keeps v.
std::int32_t scaled(std::int32_t v, std::int32_t num, std::int32_t den) {
  if (den == 0) return v;
  // The product is formed in 64 bits before the division, so 2000000000 x 3 / 2 gives 3000000000,
  // which saturates to 2147483647 instead of wrapping. The division drops fractions towards zero.
  const std::int64_t r = static_cast<std::int64_t>(v) * num / den;
  return vell::saturateToInt32(r);
}

}  // namespace

ImageLayerBase::ImageLayerBase(const SecReader* secReader, Camera3DManager* cameras)
    : secReader_(secReader), transform3D_(cameras), filters_(std::make_shared<imagefilter::FilterSequence>()) {
  // Image layers take no pointer input until a script asks for it.
  setInputEnabled(false);
  setPointerTransparent(true);
  current_ = &affine_;
  current_->attach(*this);
  setMatrix(currentMatrix());
  commitPendingChanges();
}

ImageLayerBase::~ImageLayerBase() {
  transform3D_.detach();
  current_ = nullptr;
}

const LayerAttributeInfo* ImageLayerBase::getAttributeInfo(int index) {
  if (index >= attr::kImageLayerCount) return filters_->getParameterDescriptor(index);
  return getImageLayerAttributeInfo(index);
}

// Gives the float behind an attribute index, or null when there is none. `current` tells whether
// it belongs to the transform in force, so applyValues can store fields of the others without a
// new matrix.
float* ImageLayerBase::transformField(int index, bool& current) {
  current = false;
  ImageTransformBase* owner = nullptr;
  float* field = nullptr;
  switch (index) {
    case attr::kSX: field = &affine_.scaleX; break;
    case attr::kSY: field = &affine_.scaleY; break;
    case attr::kSOX: field = &affine_.originX; break;
    case attr::kSOY: field = &affine_.originY; break;
    case attr::kAngle: field = &affine_.angle; break;
    case attr::kMoveX: field = &affine_.moveX; break;
    case attr::kMoveY: field = &affine_.moveY; break;
    case attr::kLocalX: field = &affine_.localX; break;
    case attr::kLocalY: field = &affine_.localY; break;
    case attr::kSKX: field = &affine_.skewX; break;
    case attr::kSKY: field = &affine_.skewY; break;
    default: break;
  }
  if (field) {
    owner = &affine_;
  } else if (index >= attr::kP0X && index <= attr::kP3Y) {
    field = &free_.p[index - attr::kP0X];
    owner = &free_;
  } else if (index >= attr::kX3D && index <= attr::kOrientZ3D) {
    ImageTransform3D& t = transform3D_;
    // The order must match the attribute indices from kX3D to kOrientZ3D, since the offset picks
    // the entry: kX3D + 3 gives moveX.
    float* const fields[] = {&t.x,       &t.y,       &t.z,       &t.moveX,   &t.moveY,   &t.moveZ,   &t.localX,
                             &t.localY,  &t.localZ,  &t.originX, &t.originY, &t.originZ, &t.scaleX,  &t.scaleY,
                             &t.scaleZ,  &t.rotX,    &t.rotY,    &t.rotZ,    &t.orientX, &t.orientY, &t.orientZ};
    field = fields[index - attr::kX3D];
    owner = &transform3D_;
  }
  current = owner != nullptr && owner == current_;
  return field;
}

std::int32_t* ImageLayerBase::transformIntField(int index) {
  switch (index) {
    case attr::k3DAutoOrient: return &transform3D_.autoOrient;
    case attr::k3DAutoZEnabled: return &transform3D_.autoZEnabled;
    case attr::k3DAutoZMin: return &transform3D_.autoZMin;
    case attr::k3DAutoZMax: return &transform3D_.autoZMax;
    default: return nullptr;
  }
}

double ImageLayerBase::getValue(std::int32_t index) {
  if (index >= attr::kImageLayerCount) return filters_->getParameter(index).value_or(0);
  if (index < 0) return 0;
  // Pending values win over the layer's state, so a script reads what it set even before it is
  // applied.
  if (pending_.has(index)) return pending_.get(index);
  if (const auto v = getCommonLayerValue(index, this)) return *v;
  bool current = false;
  if (const float* f = transformField(index, current)) return *f;
  if (const std::int32_t* i = transformIntField(index)) {
    if (index == attr::k3DAutoZEnabled) return *i != 0 ? 1 : 0;
    return *i;
  }
  const vell::Rect& clip = getSourceClip();
  switch (index) {
    case attr::kImage: return -1;
    case attr::kBlendMode: return getBlendMode();
    case attr::kOpacity: return getOpacity() / 255.0;
    case attr::kHitOpacity: return getAlphaThreshold() / 255.0;
    case attr::kHitImage: return hitImageResource_;
    case attr::kSrcClipEnabled: return isSourceRectEnabled() ? 1 : 0;
    case attr::kSrcClipX: return clip.x;
    case attr::kSrcClipY: return clip.y;
    case attr::kSrcClipW: return clip.width;
    case attr::kSrcClipH: return clip.height;
    case attr::kInterpolationMode: return getFiltering();
    case attr::kTform: return tform_;
    case attr::k3DCameraId: return transform3D_.cameraId();
    case attr::kDepthTestEnabled: return isDepthTest() ? 1 : 0;
    default: return 0;
  }
}

void ImageLayerBase::setValue(std::int32_t index, double value) {
  if (!isStorableValue(value)) return;
  if (index >= attr::kImageLayerCount) {
    // These skip pending_ and reach the sequence at once; applyValues later asks its isChanged
    // whether to filter again.
    filters_->setParameter(index, truncToInt32(value));
    return;
  }
  pending_.set(index, value);
}

void ImageLayerBase::applyValues() {
  const LayerAttributeSet& p = pending_;
  applyCommonValues(p, this);
  if (p.has(attr::kBlendMode)) setBlendMode(floorToInt32(p.get(attr::kBlendMode)));
  if (p.has(attr::kOpacity)) setOpacity(toOpacity255(p.get(attr::kOpacity)));
  if (p.has(attr::kSrcClipEnabled)) setSourceRectEnabled(p.get(attr::kSrcClipEnabled) != 0);
  if (p.has(attr::kSrcClipX) || p.has(attr::kSrcClipY) || p.has(attr::kSrcClipW) || p.has(attr::kSrcClipH)) {
    // Starts from the present rectangle so that parts not set keep their values: with (10, 20,
    // 100, 50), setting only W to -5 gives (10, 20, 0, 50).
    vell::Rect clip = getSourceClip();
    if (p.has(attr::kSrcClipX)) clip.x = floorToInt32(p.get(attr::kSrcClipX));
    if (p.has(attr::kSrcClipY)) clip.y = floorToInt32(p.get(attr::kSrcClipY));
    if (p.has(attr::kSrcClipW)) clip.width = std::max(0, floorToInt32(p.get(attr::kSrcClipW)));
    if (p.has(attr::kSrcClipH)) clip.height = std::max(0, floorToInt32(p.get(attr::kSrcClipH)));
    setSourceRect(clip);
  }
  if (p.has(attr::kInterpolationMode)) setFiltering(floorToInt32(p.get(attr::kInterpolationMode)));
  if (p.has(attr::kDepthTestEnabled)) setDepthTest(p.get(attr::kDepthTestEnabled) != 0);
  if (p.has(attr::kHitOpacity))
    setAlphaThreshold(static_cast<std::uint32_t>(toOpacity255(p.get(attr::kHitOpacity))));
  if (p.has(attr::kHitImage)) {
    hitImageResource_ = floorToInt32(p.get(attr::kHitImage));
    setHitImage(secReader_ ? loadImageResource(hitImageResource_, *secReader_) : nullptr);
  }
  // A new picture also moves what the four-corner and 3D matrices are made from (its
  // rectangle), so the matrix is made again with it.
  bool dirty = imageChanged_;
  // The filters run on the unfiltered source each time, not on their previous result, so repeated
  // changes do not pile up.
  if (imageChanged_ || filters_->isChanged()) setImage(filters_->apply(sourceImage_));
  if (p.has(attr::kTform)) {
    const std::int32_t t = floorToInt32(p.get(attr::kTform));
    if (t != tform_) {
      // Switched before the field loop, so that the loop judges `current` against the new
      // transform. A switch needs a new matrix even when no field changes.
      selectTransform(t);
      dirty = true;
    }
  }
  for (int i = attr::kSX; i < attr::kImageLayerCount; ++i) {
    if (!p.has(i)) continue;
    bool current = false;
    if (float* f = transformField(i, current)) {
      const float v = toTransformFloat(p.get(i));
      // Written as a negated equality so that a NaN on either side counts as a change.
      if (!(*f == v)) {
        *f = v;
        dirty |= current;
      }
    } else if (std::int32_t* n = transformIntField(i)) {
      const std::int32_t v = truncToInt32(p.get(i));
      if (*n != v) {
        *n = v;
        dirty |= current_ == &transform3D_;
      }
    }
  }
  if (p.has(attr::k3DCameraId)) {
    const std::int32_t id = floorToInt32(p.get(attr::k3DCameraId));
    if (id != transform3D_.cameraId()) {
      transform3D_.setCamera(id);
      dirty |= current_ == &transform3D_;
    }
  }
  if (dirty) setMatrix(currentMatrix());
  commitPendingChanges();
  imageChanged_ = false;
  // Cleared only after the values have been taken, because p refers to pending_ itself.
  pending_.clear();
  filters_->clearChanged();
}

Matrix44 ImageLayerBase::currentMatrix() { return current_ ? current_->getMatrix(*this) : Matrix44().identity(); }

// Reads through the virtual getValue, so a derived layer's own attributes and values still pending
// are saved too. Without a reader a string is still written, which keeps the layout that
// loadValues expects.
void ImageLayerBase::saveValues(vell::io::OutputStream& out, int count) {
  for (int i = 0; i < count; ++i) {
    const double v = getValue(i);
    const LayerAttributeInfo* info = getAttributeInfo(i);
    if (info && info->resourceKind != 0) {
      if (secReader_) writeResourceRef(out, truncToInt32(v), *secReader_);
      else vell::io::writeString(out, std::string());
    } else {
      vell::io::writeFloat64(out, v);
    }
  }
}

// Values only become pending here, so the caller has to run applyValues afterwards. Without a
// reader a resource name cannot be resolved: an empty one becomes index -1, any other is refused.
void ImageLayerBase::loadValues(vell::io::InputStream& in, int count) {
  for (int i = 0; i < count; ++i) {
    const LayerAttributeInfo* info = getAttributeInfo(i);
    if (info && info->resourceKind != 0) {
      std::int32_t index = -1;
      if (secReader_) {
        index = readResourceRef(in, *secReader_);
      } else if (!vell::io::readString(in, 0x100000).empty()) {
        throw vell::io::IOFormatException();
      }
      setValue(i, index);
    } else {
      setValue(i, vell::io::readFloat64(in));
    }
  }
}

// Filters and makes the matrix again without asking the change flags, and leaves pending values
// waiting. Clearing the flags spares the next applyValues the same work.
void ImageLayerBase::updateImage() {
  setImage(filters_->apply(sourceImage_));
  setMatrix(currentMatrix());
  commitPendingChanges();
  filters_->clearChanged();
  imageChanged_ = false;
}

vell::Rect ImageLayerBase::getImageRect() const {
  const vell::image::Image* img = sourceImage_.get();
  if (!img) return vell::Rect();
  // Measured on the source picture, not the filtered one, with the picture's origin at (0, 0).
  // With originX 8, width 100 and x factors 3 and 2, x becomes -12 and the width 150.
  vell::Rect r(-img->originX(), -img->originY(), img->width(), img->height());
  if (const vell::image::ImageAuxRects* aux = img->auxRects()) {
    // The display factors: x numerator and denominator, then y.
    const vell::Rect& f = aux->second;
    r.x = scaled(r.x, f.x, f.y);
    r.width = scaled(r.width, f.x, f.y);
    r.y = scaled(r.y, f.width, f.height);
    r.height = scaled(r.height, f.width, f.height);
  }
  return r;
}

bool ImageLayerBase::setFilter(std::int32_t id, std::int32_t orderKey, const char* typeName,
                               std::int32_t firstParameterIndex) {
  std::unique_ptr<imagefilter::Filter> filter = imagefilter::createFilter(typeName ? typeName : "", secReader_);
  if (!filter) return false;
  filters_->setFilter(id, orderKey, std::shared_ptr<imagefilter::Filter>(std::move(filter)), firstParameterIndex);
  return true;
}

std::int32_t ImageLayerBase::nextFilterId() const { return filters_->nextFilterId(); }

void ImageLayerBase::setFilters(std::shared_ptr<imagefilter::FilterSequence> filters) {
  if (!filters) return;
  filters_ = std::move(filters);
  // Marked although the source is the same, so that the next applyValues runs the new sequence
  // whatever its own flag says.
  imageChanged_ = true;
}

Matrix44 ImageLayerBase::getLocalTransform() {
  if (!current_) return Matrix44().identity();
  if (current_ == &transform3D_) return transform3D_.modelMatrix();
  return current_->getMatrix(*this);
}

// Maps the picture's centre and the points one unit right and one unit down, and returns the
// longer of the two distances. Scaling x by 2 and y by 0.5 gives squares 4 and 0.25, so the result
// is 2. A matrix without an inverse gives 1.
float ImageLayerBase::getPixelScale() const {
  const Matrix44& m = getMatrix();
  if (!m.inverse()) return 1.0f;
  const vell::Rect r = getImageRect();
  const float cx = r.isEmpty() ? 0.0f : static_cast<float>(r.x + r.width / 2);
  const float cy = r.isEmpty() ? 0.0f : static_cast<float>(r.y + r.height / 2);
  auto map = [&](float x, float y, float& ox, float& oy) {
    float X = x * m(0, 0) + y * m(1, 0) + m(3, 0);
    float Y = x * m(0, 1) + y * m(1, 1) + m(3, 1);
    const float W = x * m(0, 3) + y * m(1, 3) + m(3, 3);
    if (W != 1) {
      const float inv = 1.0f / W;
      // A coordinate of 0 skips the multiplication, because 0 times the infinite inverse of W = 0
      // would be NaN.
      if (X != 0) X *= inv;
      if (Y != 0) Y *= inv;
    }
    ox = X;
    oy = Y;
  };
  float x0, y0, x1, y1, x2, y2;
  map(cx, cy, x0, y0);
  map(cx + 1, cy, x1, y1);
  map(cx, cy + 1, x2, y2);
  const float d1 = (x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0);
  const float d2 = (x2 - x0) * (x2 - x0) + (y2 - y0) * (y2 - y0);
  return static_cast<float>(std::sqrt(static_cast<double>(std::max(d1, d2))));
}

// Values other than free, 3D and none select the affine transform, yet tform_ keeps the number as
// given, so it reads back unchanged. The matrix is not touched here; applyValues sets dirty for
// that.
void ImageLayerBase::selectTransform(std::int32_t value) {
  if (current_) current_->detach();
  tform_ = value;
  switch (value) {
    case kTransformFree: current_ = &free_; break;
    case kTransform3D: current_ = &transform3D_; break;
    case kTransformNone: current_ = nullptr; break;
    default: current_ = &affine_; break;
  }
  if (current_) current_->attach(*this);
}

void ImageLayerBase::updateTransform() {
  setMatrix(currentMatrix());
  commitPendingChanges();
}

void ImageLayerBase::setSourceImage(std::shared_ptr<vell::image::Image> image) {
  sourceImage_ = std::move(image);
  // Only marks the change: getImageRect uses the new picture at once, but the filters see it at
  // the next applyValues or updateImage.
  imageChanged_ = true;
}

void ImageLayerBase::prepareSourceRegion(const vell::Rect& region) { filters_->applyToRegion(region); }

}  // namespace kiv
