#pragma once
// The named actors of the stage (the characters on screen), each possibly bound to the image
// layer that shows it, and the map that keeps them in name order.
//
// Actor record (little-endian; a wide string is a u32 count of UTF-16 units and the units)
//   wide string name (at most 0x100000 units on reading), u8 hasLayerId, i32 layerId only when
//   hasLayerId is not 0, u8 hasPosition, i32 x and i32 y only when hasPosition is not 0,
//   i8 keepInArea, i8 avoidOthers (the tri-states as their low byte, read back sign-extended),
//   i32 offsetX, i32 offsetY, i32 alignX, i32 alignY.
//   Short data or a longer name raise IOFormatException.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/scene/stage_info.h"

namespace vell::io {
class InputStream;
class OutputStream;
}  // namespace vell::io

namespace kiv5stage {

struct Actor {
  std::u16string name;
  std::optional<std::int32_t> layerId;
  // A fixed reference point in screen-area coordinates, in place of the image's anchor.
  std::optional<StagePoint> position;
  // -1 not specified, 0 no, 1 yes.
  std::int32_t keepInArea = -1;
  std::int32_t avoidOthers = -1;
  std::int32_t offsetX = 0, offsetY = 0;
  // 0 left (top) edge, 2 right (bottom) edge, anything else centred.
  std::int32_t alignX = -1, alignY = -1;

  void write(vell::io::OutputStream& out) const;
  static Actor read(vell::io::InputStream& in);
};

using ActorPtr = std::shared_ptr<Actor>;

class ActorMap {
 public:
  using Map = std::map<std::u16string, ActorPtr>;

  // Adds the actor under its name unless one of that name exists (that one stays).
  void insert(ActorPtr actor);
  // A new actor with default fields in place of any of that name.
  ActorPtr create(const std::u16string& name);
  ActorPtr getOrCreate(const std::u16string& name);
  ActorPtr find(const std::u16string& name) const;
  // The first actor in name order bound to that id.
  ActorPtr findByLayerId(std::int32_t id) const;
  void remove(const std::u16string& name) { actors_.erase(name); }
  void clear() { actors_.clear(); }

  const Map& actors() const { return actors_; }

 private:
  Map actors_;
};

}  // namespace kiv5stage
