#pragma once
// A layer that shows the layers attached under it as one picture: the children are not drawn
// into the screen one by one but composed into an offscreen canvas, and that canvas is drawn
// like any image layer's picture (opacity, blend mode, filters, clipping, transforms). A group
// can so be faded, blurred or rotated as a whole.
//
// Every change inside the group reaches the layer as a child invalidation; the dirty rectangles
// are united and composed once, in the next timer pass, however many children changed. Pointer
// input still reaches the children, through the inverse of the layer's transform.
//
// State block "ComL": tag, u32 version 0, the attribute block of 72 values, the filter sequence.
// The children are saved as layers of their own with this layer as parent. A foreign tag or
// version, short data or a filter sequence that cannot be read raise IOFormatException.
#include <cstdint>
#include <memory>

#include "engine/layers/image_layer_base.h"
#include "framework/core/timer_task.h"
#include "framework/screen/compositor.h"

namespace kiv {

// The deferred composition: a timer task that composes the target's children and hands the
// picture to its owner.
class CompositeComponentImpl : public vell::core::TimerTask {
 public:
  explicit CompositeComponentImpl(vell::imagecompo::Component* target) { compositor_.setTarget(target); }
  ~CompositeComponentImpl() override = default;

  void run() override;
  // Collects a child's dirty rectangle (target coordinates) and schedules one composition.
  void childInvalidated(const vell::Rect& rect);
  vell::imagecompo::ComponentCompositor& compositor() { return compositor_; }
  // How many compositions ran (the measure that changes are merged).
  std::uint64_t compositions() const { return compositions_; }

 protected:
  // The composed picture (null when the children show nothing).
  virtual void setComposedImage(std::shared_ptr<vell::image::Image> image) = 0;

 private:
  vell::imagecompo::ComponentCompositor compositor_;
  std::uint64_t compositions_ = 0;
};

class CompositeLayer final : public ImageLayerBase, public CompositeComponentImpl {
 public:
  static constexpr const char* kTypeName = "CompositeLayer";
  static constexpr std::uint32_t kTag = 0x4C6D6F43;  // "ComL"

  CompositeLayer(const SecReader* secReader, Camera3DManager* cameras);
  ~CompositeLayer() override;

  const char* getTypeName() const override { return kTypeName; }
  void save(vell::io::OutputStream& out) override;
  // IMAGE has no meaning here: it reads -1 and is not stored.
  double getValue(std::int32_t index) override;
  void setValue(std::int32_t index, double value) override;

  // ---- Component
  void onChildInvalidated(const vell::Rect& rect, vell::imagecompo::Component* child) override;
  void paint(vell::imagecompo::Canvas& canvas) override;
  // A point of the layer to the children's space through the inverse transform, and back.
  vell::imagecompo::MappedPoint mapPointToChildSpace(vell::Point p) const override;
  vell::imagecompo::MappedPoint mapPointFromChildSpace(vell::Point p) const override;

 protected:
  void setComposedImage(std::shared_ptr<vell::image::Image> image) override;
};

class CompositeLayerType final : public ManagedLayerType {
 public:
  CompositeLayerType(const SecReader* secReader, Camera3DManager* cameras) : secReader_(secReader), cameras_(cameras) {}
  std::shared_ptr<ManagedLayer> create() override;
  std::shared_ptr<ManagedLayer> load(vell::io::InputStream& in) override;
  const char* getTypeName() const override { return CompositeLayer::kTypeName; }

 private:
  const SecReader* secReader_;
  Camera3DManager* cameras_;
};

}  // namespace kiv
