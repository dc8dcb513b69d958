#pragma once
// A picture from the scenario's image resources (IMAGE, attribute 0, is the resource index) with
// everything of the image layer base: transforms, filters, clipping and hit images.
//
// State block "ImgL": tag, u32 version 0, the attribute block of 72 values (IMAGE and HITIMAGE
// as resource names), then the filter sequence. Short data, a foreign tag or version, or a
// filter sequence that cannot be read raise IOFormatException.
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/layers/image_layer_base.h"

namespace kiv {

class LayerManager;

class ImageLayer final : public ImageLayerBase {
 public:
  static constexpr const char* kTypeName = "ImageLayer";
  static constexpr std::uint32_t kTag = 0x4C676D49;  // "ImgL"

  ImageLayer(const SecReader* secReader, Camera3DManager* cameras) : ImageLayerBase(secReader, cameras) {}

  const char* getTypeName() const override { return kTypeName; }
  void save(vell::io::OutputStream& out) override;

  double getValue(std::int32_t index) override;
  void setValue(std::int32_t index, double value) override;
  void applyValues() override;

  std::int32_t imageResource() const { return imageResource_; }

 private:
  double pendingImage_ = 0;
  bool hasPendingImage_ = false;
  std::int32_t imageResource_ = -1;
  std::shared_ptr<vell::image::Image> image_;
};

class ImageLayerType final : public ManagedLayerType {
 public:
  ImageLayerType(const SecReader* secReader, Camera3DManager* cameras) : secReader_(secReader), cameras_(cameras) {}
  std::shared_ptr<ManagedLayer> create() override;
  std::shared_ptr<ManagedLayer> load(vell::io::InputStream& in) override;
  const char* getTypeName() const override { return ImageLayer::kTypeName; }

 private:
  const SecReader* secReader_;
  Camera3DManager* cameras_;
};

// The tag and version at the head of every layer state block of this subsystem; anything else
// raises IOFormatException.
void readLayerBlockHead(vell::io::InputStream& in, std::uint32_t tag, std::uint32_t version);
void writeLayerBlockHead(vell::io::OutputStream& out, std::uint32_t tag, std::uint32_t version);
// The rest of an image-drawing layer's block after its own fields: the attribute block and the
// filter sequence, then the values are applied (`beforeApply`, when given, runs just before; it
// may throw to refuse the block).
void saveImageLayerTail(ImageLayerBase& layer, vell::io::OutputStream& out);
void loadImageLayerTail(ImageLayerBase& layer, vell::io::InputStream& in,
                        const std::function<void()>& beforeApply = {});

// An image layer under the id, attached under the parent layer: the attributes completed with
// the defaults of a new layer (Z = -id) and applied; a non-system layer under the id is erased
// first. Empty when no image layer could be made or the id is a system layer's.
std::shared_ptr<ImageLayer> createImageLayer(LayerManager& manager, std::int32_t id, std::int32_t parentId,
                                             LayerAttributeSet attributes);

}  // namespace kiv
