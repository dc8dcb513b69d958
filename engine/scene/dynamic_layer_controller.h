#pragma once
// Keyframe animations of layer attributes on behalf of the scenario: numbered animations, each
// driving one attribute of one layer, defined, started, chained, stopped, waited for and
// removed by the commands 0xE0-0xE7 and twelve natives. The controller creates no layers; it
// runs its own AnimationManager (60 Hz while any animation exists), so these animations are
// independent of the engine's others. Integer attributes (kinds other than real) are never
// interpolated; image-index animations keep their images loaded while they exist.
//
// Saved block of the game context "DLC3" (little-endian; a byte string is a u32 length and the
// bytes):
//   tag "DLC3", i64 savedNow (the timer round's time, ns), u32 count, count task records in
//   ascending animation id:
//   i32 animationId, i64 delay, i64 duration, i32 revertAtEnd, i32 absolute, i32 curve,
//   i32 layerId (0x80000000: the target has no layer), i32 property, u32 nValues,
//   u8 valuesByName, nValues x (resource name as byte string when valuesByName, else f64),
//   u32 nTimes, nTimes x i64, u32 nControls, nControls x 4 f64 (x1, y1, x2, y2),
//   i32 runCount, i32 state (1 started, 2 running, 0 otherwise), i64 startTime, f64 baseValue,
//   u32 nListeners, nListeners x i32 (chained ids in order), u8 preloaded.
// Reading clears first; a foreign tag answers false; short data raises IOFormatException (the
// tasks read so far stay). A task whose layer is gone is not defined. Start times are moved by
// the time between saving and loading, so animations continue where they were.
//
// An explicit stop (commands, natives) posts no finish event: the stop observers are told
// instead, so that a wait for the run count ends too.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "engine/layers/managed_layer.h"
#include "engine/script/context_holder.h"
#include "framework/screen/animation.h"

namespace vell::image {
class Image;
}

namespace kiv {

class LayerManager;
class SecReader;

struct AnimationDefinition {
  std::int32_t layerId = 0;
  bool preload = true;
  vell::animation::AnimationParams params;
};

class DynamicLayerController final : public ContextHolder, public ManagedLayerDeleteListener {
 public:
  static constexpr std::uint32_t kTag = 0x33434C44;  // "DLC3"
  static constexpr std::int32_t kNoLayer = static_cast<std::int32_t>(0x80000000u);
  static constexpr std::uint32_t kMaxNameLength = 0x100000;

  DynamicLayerController(LayerManager& layers, const SecReader* reader);
  ~DynamicLayerController() override;
  DynamicLayerController(const DynamicLayerController&) = delete;
  DynamicLayerController& operator=(const DynamicLayerController&) = delete;

  void define(std::int32_t id, const AnimationDefinition& definition);
  void remove(std::int32_t id);
  void removeRange(std::int32_t first, std::int32_t last);
  void removeByLayer(std::int32_t layerId);
  void removeByTarget(const vell::animation::AnimationTargetElement* target);
  void clearAll();
  void start(std::int32_t id);
  void startRange(std::int32_t first, std::int32_t last);
  void chain(std::int32_t a, std::int32_t b);
  void unchain(std::int32_t a, std::int32_t b);
  void stop(std::int32_t id, bool applyFinal, bool notify);
  // stop for every existing id from first to last inclusive.
  void stopRange(std::int32_t first, std::int32_t last, bool applyFinal, bool notify);
  // -1 when there is no such task.
  std::int32_t runCount(std::int32_t id) const;
  bool exists(std::int32_t id) const { return animations_.getTask(id) != nullptr; }

  // Told after every explicit stop; the handle removes it.
  using StopObserver = std::function<void()>;
  void setStopObserver(StopObserver observer) { stopObserver_ = std::move(observer); }

  vell::animation::AnimationManager& animations() { return animations_; }
  std::size_t preloadedCount(std::int32_t id) const { return preloaded_.count(id); }

  // ContextHolder
  bool clear() override;
  void write(vell::io::OutputStream& out) override;
  bool read(vell::io::InputStream& in) override;

  // ManagedLayerDeleteListener
  void layerDeleted(std::int32_t id, ManagedLayer* layer) override;

 private:
  // The layer an animation target belongs to, or null.
  ManagedLayer* layerOf(const vell::animation::AnimationTargetElement* target) const;
  std::int64_t now() const;

  vell::animation::AnimationManager animations_;
  LayerManager& layers_;
  const SecReader* reader_;
  std::multimap<std::int32_t, std::shared_ptr<vell::image::Image>> preloaded_;
  StopObserver stopObserver_;
};

}  // namespace kiv
