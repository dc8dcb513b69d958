#include "engine/layers/composite_layer.h"

#include "engine/layers/image_layer.h"
#include "framework/image/image.h"

namespace kiv {

void CompositeComponentImpl::run() {
  compositor_.compose();
  ++compositions_;
  const auto& canvas = compositor_.getCanvas();
  setComposedImage(canvas ? canvas->getImage() : nullptr);
}

void CompositeComponentImpl::childInvalidated(const vell::Rect& rect) {
  if (rect.isEmpty()) return;
  compositor_.addDirty(rect);
  // Once per pass: a task already due runs once and takes every rectangle united so far.
  if (!isScheduled()) scheduleOnce(0);
}

CompositeLayer::CompositeLayer(const SecReader* secReader, Camera3DManager* cameras)
    : ImageLayerBase(secReader, cameras), CompositeComponentImpl(this) {
  // The tree does not draw the children: the layer draws their composed picture. They still
  // take pointer input where they appear.
  setChildrenVisible(false);
  setChildrenTakeInputWhenHidden(true);
}

CompositeLayer::~CompositeLayer() {
  cancel();
  compositor().setTarget(nullptr);
}

double CompositeLayer::getValue(std::int32_t index) {
  if (index == attr::kImage) return -1;
  return ImageLayerBase::getValue(index);
}

void CompositeLayer::setValue(std::int32_t index, double value) {
  if (index == attr::kImage) return;
  ImageLayerBase::setValue(index, value);
}

void CompositeLayer::onChildInvalidated(const vell::Rect& rect, vell::imagecompo::Component* child) {
  if (isChildrenVisible()) {
    ImageLayerBase::onChildInvalidated(rect, child);
    return;
  }
  childInvalidated(rect);
}

void CompositeLayer::paint(vell::imagecompo::Canvas& canvas) {
  // No depth reset: the group is one picture of the scene, like a child drawn in its place.
  if (!isChildrenVisible()) drawTo(canvas);
}

vell::imagecompo::MappedPoint CompositeLayer::mapPointToChildSpace(vell::Point p) const {
  const vell::imagecompo::ImagePoint q = mapToImage(p.x, p.y);
  return {vell::Point{q.x, q.y}, q.valid};
}

vell::imagecompo::MappedPoint CompositeLayer::mapPointFromChildSpace(vell::Point p) const {
  if (!isInverseValid()) return {p, false};
  const vell::imagecompo::ImagePoint q = mapFromImage(p.x, p.y);
  return {vell::Point{q.x, q.y}, q.valid};
}

void CompositeLayer::setComposedImage(std::shared_ptr<vell::image::Image> image) {
  if (image != getSourceImage()) setSourceImage(std::move(image));
  else setSourceImage(getSourceImage());  // the same canvas with new content: filtered again
  applyValues();
}

void CompositeLayer::save(vell::io::OutputStream& out) {
  writeLayerBlockHead(out, kTag, 0);
  saveImageLayerTail(*this, out);
}

std::shared_ptr<ManagedLayer> CompositeLayerType::create() {
  return std::make_shared<CompositeLayer>(secReader_, cameras_);
}

std::shared_ptr<ManagedLayer> CompositeLayerType::load(vell::io::InputStream& in) {
  readLayerBlockHead(in, CompositeLayer::kTag, 0);
  auto layer = std::make_shared<CompositeLayer>(secReader_, cameras_);
  loadImageLayerTail(*layer, in);
  return layer;
}

}  // namespace kiv
