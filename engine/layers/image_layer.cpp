/*
 * Gives the image layer base its picture, and makes, saves and loads such layers. A set IMAGE
 * value waits until applyValues, which loads the picture and hands it to the base as the source
 * the filters run on. Saving and loading go through the same order: head, attribute values, filter
 * sequence. Loading ends with applyValues, so a loaded layer comes back with its values in force.
 */
#include "engine/layers/image_layer.h"

#include "engine/layers/filter_sequence.h"
#include "engine/layers/layer_manager.h"
#include "engine/script/sec_image_resource.h"
#include "framework/io/stream.h"

namespace kiv {

double ImageLayer::getValue(std::int32_t index) {
  if (index != attr::kImage) return ImageLayerBase::getValue(index);
  // A value that is set but not yet applied reads back as it was set: 3.7 stays 3.7 until
  // applyValues floors it to resource 3.
  return hasPendingImage_ ? pendingImage_ : imageResource_;
}

void ImageLayer::setValue(std::int32_t index, double value) {
  if (index != attr::kImage) return ImageLayerBase::setValue(index, value);
  if (!isStorableValue(value)) return;
  pendingImage_ = value;
  hasPendingImage_ = true;
}

void ImageLayer::applyValues() {
  if (hasPendingImage_) {
    imageResource_ = floorToInt32(pendingImage_);
    // The picture is chosen before the base applies, because the base filters the source in that
    // same pass. Without a reader the source becomes null.
    image_ = secReader() ? loadImageResource(imageResource_, *secReader()) : nullptr;
    // The same picture again is not filtered again.
    if (image_ != getSourceImage()) setSourceImage(image_);
    hasPendingImage_ = false;
  }
  ImageLayerBase::applyValues();
}

void ImageLayer::save(vell::io::OutputStream& out) {
  writeLayerBlockHead(out, kTag, 0);
  saveImageLayerTail(*this, out);
}

std::shared_ptr<ManagedLayer> ImageLayerType::create() { return std::make_shared<ImageLayer>(secReader_, cameras_); }

std::shared_ptr<ManagedLayer> ImageLayerType::load(vell::io::InputStream& in) {
  readLayerBlockHead(in, ImageLayer::kTag, 0);
  auto layer = std::make_shared<ImageLayer>(secReader_, cameras_);
  loadImageLayerTail(*layer, in);
  return layer;
}

void readLayerBlockHead(vell::io::InputStream& in, std::uint32_t tag, std::uint32_t version) {
  const std::uint32_t t = vell::io::readUInt32(in);
  const std::uint32_t v = vell::io::readUInt32(in);
  if (t != tag || v != version) throw vell::io::IOFormatException();
}

void writeLayerBlockHead(vell::io::OutputStream& out, std::uint32_t tag, std::uint32_t version) {
  vell::io::writeUInt32(out, tag);
  vell::io::writeUInt32(out, version);
}

void saveImageLayerTail(ImageLayerBase& layer, vell::io::OutputStream& out) {
  layer.saveValues(out, attr::kImageLayerCount);
  layer.filters().write(out, layer.secReader());
}

void loadImageLayerTail(ImageLayerBase& layer, vell::io::InputStream& in, const std::function<void()>& beforeApply) {
  layer.loadValues(in, attr::kImageLayerCount);
  std::shared_ptr<imagefilter::FilterSequence> filters = imagefilter::FilterSequence::read(in, layer.secReader());
  if (!filters) throw vell::io::IOFormatException();
  // Installed before applyValues, which then runs the loaded sequence over the picture.
  layer.setFilters(std::move(filters));
  if (beforeApply) beforeApply();
  layer.applyValues();
}

std::shared_ptr<ImageLayer> createImageLayer(LayerManager& manager, std::int32_t id, std::int32_t parentId,
                                             LayerAttributeSet attributes) {
  std::shared_ptr<ImageLayer> layer = std::dynamic_pointer_cast<ImageLayer>(manager.createLayer(ImageLayer::kTypeName));
  if (!layer) return nullptr;
  attributes.fillCommonDefaults(-static_cast<double>(id));
  applyLayerAttributes(layer.get(), attributes);
  layer->applyValues();
  // A failed createLayer has already returned above, so in that case the old layer under the id
  // stays.
  manager.eraseNonSystemLayer(id);
  if (!manager.addLayer(id, layer)) return nullptr;
  manager.attachToLayer(layer.get(), parentId);
  return layer;
}

}  // namespace kiv
