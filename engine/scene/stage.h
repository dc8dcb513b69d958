#pragma once
// The stage: the named actors of the game (saved with every game and save point), its static
// info (kept in the system context), and the geometry that turns actors into screen points and
// rectangles to place a message window near the actor who speaks and away from the others.
// All coordinates are those of the screen area, in whole pixels.
//
// Saved block (game context, no tag, no version): u32 count, count actor records (actor.h) in
// name order. Reading clears the actors first and keeps the first of two records of one name;
// short data raises IOFormatException and keeps the actors read before it.
//
// An actor is shown by an ImageLayer: its IMAGE attribute names the resource whose name the
// static info's name rules and image infos match. Actors are not told when their layer goes; a
// binding to a deleted id stays and simply finds no layer.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/scene/actor.h"
#include "engine/scene/stage_info.h"
#include "engine/script/context_holder.h"
#include "framework/core/rect.h"

namespace vell::imagecompo {
class Component;
}
namespace kiv {
class ImageLayer;
class LayerManager;
class SecReader;
class TextAreaLayerSelector;
}  // namespace kiv

namespace kiv5stage {

// What a placement is asked to do (the defaults are those of the placement command).
struct PlacementParameters {
  std::vector<std::u16string> speakers;
  std::vector<std::u16string> others;
  // Message windows to avoid: the ids start, start + 1, ..., start + count - 1 of each range.
  struct LayerRange {
    std::int32_t start = 0;
    std::int32_t count = 0;
  };
  std::vector<LayerRange> obstacleRanges;
  std::int32_t keepInArea = -1;              // -1: as the actors say
  std::int32_t avoid = -1;
  std::int32_t speakerWeight = 4000;
  std::int32_t otherWeight = 4000;
  std::int32_t restWeight = 100;
  std::int32_t layerWeight = 4000;
  std::int32_t marginLeft = 0, marginTop = 0, marginRight = 0, marginBottom = 0;
  std::optional<std::int32_t> windowLayerId;  // unset: the current message window
  std::optional<std::int32_t> targetX, targetY;  // used only when both are set
  std::optional<std::int32_t> textWidth;         // unset: automatic
};

class Stage final : public kiv::ContextHolder {
 public:
  static constexpr std::int32_t kFirstAutoLayerId = 30;
  static constexpr std::int32_t kLastAutoLayerId = 49;

  // Any may be null; the static info's centre is the middle of the screen area's bounds.
  Stage(const kiv::SecReader* secReader, kiv::LayerManager* layers, kiv::TextAreaLayerSelector* textAreas,
        vell::imagecompo::Component* screenArea);

  bool clear() override;
  void write(vell::io::OutputStream& out) override;
  bool read(vell::io::InputStream& in) override;

  StaticStageInfo& staticInfo() { return *staticInfo_; }
  const StaticStageInfo& staticInfo() const { return *staticInfo_; }
  ActorMap& actors() { return actors_; }
  const ActorMap& actors() const { return actors_; }

  ActorPtr getOrCreateActor(const std::u16string& name) { return actors_.getOrCreate(name); }
  ActorPtr findActor(const std::u16string& name) const { return actors_.find(name); }
  void removeActor(const std::u16string& name) { actors_.remove(name); }
  void clearActors() { actors_.clear(); }

  // The actor name the name rules give the resource's name; empty for an index outside the
  // resource table or when no rule matches.
  std::u16string deriveActorName(std::int32_t resourceIndex) const;
  // By name, else by the name derived from the image.
  ActorPtr findActorByNameOrImage(const std::u16string& name, std::int32_t resourceIndex) const;
  const ActorImageInfo* findImageInfo(std::int32_t resourceIndex) const;
  // The fixed id of the name, else the first of 30-49 that no actor is bound to and no layer
  // has; none when all twenty are taken.
  std::optional<std::int32_t> layerIdForName(const std::u16string& name) const;
  // Binds (or unbinds) the named actor, creating it; the id now bound.
  std::optional<std::int32_t> bindActorLayer(const std::u16string& name, bool autoAssign,
                                             std::optional<std::int32_t> layerId);

  // ---- Geometry
  // A point of the layer's image pixels in screen-area coordinates; none when the layer's
  // transform sends it behind the eye.
  std::optional<vell::Point> imageToArea(kiv::ImageLayer& layer, vell::Point p) const;
  // The fixed position, else the image info's anchor through the actor's layer.
  std::optional<vell::Point> actorReferencePoint(const Actor& actor) const;
  // The body's bounding box on screen at the layer's current scale; all zero when it cannot be
  // had (no layer, hidden, no info or entries, a corner behind the eye).
  vell::Rect actorRectangle(const Actor& actor) const;
  // The actor's point plus its offset (the centre plus the offset without a point); for an
  // unknown name the default actor's point without offset, else the centre.
  vell::Point referencePointForName(const std::u16string& name) const;
  vell::Rect rectangleForName(const std::u16string& name) const;
  // The entry rectangles interpolated linearly between the keys around each scale.
  static vell::Rect interpolateImageRect(const ActorImageInfo& info, double scaleX, double scaleY);

  // Moves a message window near its speakers (see PlacementParameters).
  void placeWindow(const PlacementParameters& parameters);

 private:
  kiv::ImageLayer* actorLayer(const Actor& actor) const;
  vell::Rect areaBounds() const;

  const kiv::SecReader* secReader_;
  kiv::LayerManager* layers_;
  kiv::TextAreaLayerSelector* textAreas_;
  vell::imagecompo::Component* screenArea_;
  ActorMap actors_;
  std::shared_ptr<StaticStageInfo> staticInfo_;
};

}  // namespace kiv5stage
