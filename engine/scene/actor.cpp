/*
 * Saves and loads single stage actors and keeps them in a map ordered by name. `write` and `read`
 * mirror each other field by field, so a change to one needs the same change in the other. The map
 * shares ownership of its actors with its callers and never holds a null pointer, which lets the
 * lookup by layer id dereference entries unchecked.
 */
#include "engine/scene/actor.h"

#include "framework/io/stream.h"

namespace kiv5stage {

namespace io = vell::io;

void Actor::write(io::OutputStream& out) const {
  io::writeWString(out, name);
  out.writeByte(layerId ? 1 : 0);
  if (layerId) io::writeInt32(out, *layerId);
  out.writeByte(position ? 1 : 0);
  if (position) {
    io::writeInt32(out, position->first);
    io::writeInt32(out, position->second);
  }
  // The tri-state shrinks to one byte: -1 is written as 0xFF, and `read` casts it through int8 to
  // get -1 back.
  out.writeByte(static_cast<std::uint8_t>(keepInArea));
  out.writeByte(static_cast<std::uint8_t>(avoidOthers));
  io::writeInt32(out, offsetX);
  io::writeInt32(out, offsetY);
  io::writeInt32(out, alignX);
  io::writeInt32(out, alignY);
}

Actor Actor::read(io::InputStream& in) {
  Actor a;
  a.name = io::readWString(in, StaticStageInfo::kMaxStringLength);
  // Any non-zero flag byte counts as present. When it is 0 the id is absent from the stream and
  // the optional stays empty.
  if (io::readUInt8(in) != 0) a.layerId = io::readInt32(in);
  if (io::readUInt8(in) != 0) {
    const std::int32_t x = io::readInt32(in);
    a.position = StagePoint{x, io::readInt32(in)};
  }
  a.keepInArea = static_cast<std::int8_t>(io::readUInt8(in));
  a.avoidOthers = static_cast<std::int8_t>(io::readUInt8(in));
  a.offsetX = io::readInt32(in);
  a.offsetY = io::readInt32(in);
  a.alignX = io::readInt32(in);
  a.alignY = io::readInt32(in);
  return a;
}

// The key is copied from the name at this moment; renaming the actor later does not move its
// entry.
void ActorMap::insert(ActorPtr actor) {
  if (actor) actors_.emplace(actor->name, actor);
}

// A replaced actor lives on for whoever still holds its pointer, but lookups no longer find it.
ActorPtr ActorMap::create(const std::u16string& name) {
  auto actor = std::make_shared<Actor>();
  actor->name = name;
  actors_[name] = actor;
  return actor;
}

ActorPtr ActorMap::getOrCreate(const std::u16string& name) {
  if (ActorPtr a = find(name)) return a;
  return create(name);
}

ActorPtr ActorMap::find(const std::u16string& name) const {
  const auto it = actors_.find(name);
  return it == actors_.end() ? nullptr : it->second;
}

// A linear scan over the map. Unbound actors are skipped, and when two share an id the one with
// the lower name wins.
ActorPtr ActorMap::findByLayerId(std::int32_t id) const {
  for (const auto& [name, actor] : actors_)
    if (actor->layerId && *actor->layerId == id) return actor;
  return nullptr;
}

}  // namespace kiv5stage
