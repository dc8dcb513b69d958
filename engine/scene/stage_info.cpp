/*
 * Holds the stage's static description: fixed layer ids by actor name, rules that turn resource
 * names into actor names, and per-image anchors and body rectangles keyed by scale. Scripts add to
 * it and the stage looks things up by resource name, where the first matching pattern in order of
 * addition wins. The same data is written to and read from a tagged block, whose field order write
 * and read must share. Reading builds everything aside and installs it only when the whole block
 * has been accepted.
 */
#include "engine/scene/stage_info.h"

#include <algorithm>
#include <cmath>

#include "framework/io/io_exception.h"
#include "framework/io/stream.h"

namespace kiv5stage {

namespace io = vell::io;

namespace {

// A stored pattern is compiled again; one that no longer compiles makes the block unusable.
StageNamePattern readPattern(io::InputStream& in) {
  std::string text = io::readString(in, StaticStageInfo::kMaxStringLength);
  // A pattern error becomes a format error, so a loader meets the same failure as for a wrong tag.
  try {
    return StageNamePattern(std::move(text));
  } catch (const StageNamePatternError&) {
    io::throwFormatError();
  }
}

void readTag(io::InputStream& in, std::uint32_t tag) {
  if (io::readUInt32(in) != tag) io::throwFormatError();
}

}  // namespace

// Keeps the entries sorted by key with no key twice, the order that interpolation between
// neighbouring scales needs. Adding 1.0, 0.5 and 1.0 again leaves two entries, 0.5 and 1.0, the
// latter with the newest rectangle.
void ActorImageInfo::addEntry(const ActorImageEntry& entry) {
  const auto at = std::lower_bound(entries.begin(), entries.end(), entry.key,
                                   [](const ActorImageEntry& e, double key) { return e.key < key; });
  if (at != entries.end() && at->key == entry.key) {
    *at = entry;
  } else {
    entries.insert(at, entry);
  }
}

void ActorImageInfo::write(io::OutputStream& out) const {
  io::writeUInt32(out, kTag);
  io::writeString(out, pattern.text());
  // The flag byte tells the reader whether two coordinates follow; without an anchor they are left
  // out entirely.
  out.writeByte(anchor ? 1 : 0);
  if (anchor) {
    io::writeInt32(out, anchor->first);
    io::writeInt32(out, anchor->second);
  }
  io::writeUInt32(out, static_cast<std::uint32_t>(entries.size()));
  for (const ActorImageEntry& e : entries) {
    io::writeFloat64(out, e.key);
    io::writeInt32(out, e.x0);
    io::writeInt32(out, e.y0);
    io::writeInt32(out, e.x1);
    io::writeInt32(out, e.y1);
  }
}

ActorImageInfo ActorImageInfo::read(io::InputStream& in) {
  readTag(in, kTag);
  ActorImageInfo info(readPattern(in));
  if (io::readUInt8(in) != 0) {
    const std::int32_t x = io::readInt32(in);
    info.anchor = StagePoint{x, io::readInt32(in)};
  }
  const std::uint32_t n = io::readUInt32(in);
  // No reservation by the stored count: a huge count over short data fails on the data.
  for (std::uint32_t i = 0; i < n; ++i) {
    ActorImageEntry e;
    e.key = io::readFloat64(in);
    e.x0 = io::readInt32(in);
    e.y0 = io::readInt32(in);
    e.x1 = io::readInt32(in);
    e.y1 = io::readInt32(in);
    // Appended as stored, without sorting: the key order rests on write having put the entries out
    // in order.
    info.entries.push_back(e);
  }
  return info;
}

StaticStageInfo::StaticStageInfo(std::int32_t centreX, std::int32_t centreY)
    : initialCentreX_(centreX), initialCentreY_(centreY), centreX_(centreX), centreY_(centreY) {}

// Restores the centre given at construction, not the one a script set later. Also the first step
// of read.
void StaticStageInfo::reset() {
  layerIdsByName_.clear();
  nameRules_.clear();
  imageInfos_.clear();
  defaultActorName_ = kDefaultActorName;
  centreX_ = initialCentreX_;
  centreY_ = initialCentreY_;
}

void StaticStageInfo::addNameRule(const std::string& pattern, const std::u16string& actorName) {
  // The pattern is compiled before the list grows, so a pattern that throws leaves the rules as
  // they were.
  nameRules_.push_back(ActorNameRule{StageNamePattern(pattern), actorName});
}

// The five arrays must each hold at least n values. Infos are appended, never merged: a second one
// with the same pattern is shadowed by the first.
void StaticStageInfo::addImageInfo(const std::string& pattern, std::optional<StagePoint> anchor, std::size_t n,
                                   const double* keys, const std::int32_t* x0, const std::int32_t* y0,
                                   const std::int32_t* x1, const std::int32_t* y1) {
  ActorImageInfo info{StageNamePattern(pattern)};
  info.anchor = anchor;
  // A scale that is not finite has no place in the key order.
  for (std::size_t i = 0; i < n; ++i)
    if (std::isfinite(keys[i])) info.addEntry(ActorImageEntry{keys[i], x0[i], y0[i], x1[i], y1[i]});
  imageInfos_.push_back(std::move(info));
}

// An empty result means that no rule matched, which is why the command refuses rules with an empty
// actor name.
std::u16string StaticStageInfo::actorNameFor(const std::string& resourceName) const {
  for (const ActorNameRule& rule : nameRules_)
    if (rule.pattern.matches(resourceName)) return rule.actorName;
  return {};
}

// The pointer leads into the vector, so adding an info, resetting or reading can leave it
// dangling; use it at once and don't store it.
const ActorImageInfo* StaticStageInfo::imageInfoFor(const std::string& resourceName) const {
  for (const ActorImageInfo& info : imageInfos_)
    if (info.pattern.matches(resourceName)) return &info;
  return nullptr;
}

void StaticStageInfo::write(io::OutputStream& out) {
  io::writeUInt32(out, kTag);
  io::writeUInt32(out, static_cast<std::uint32_t>(layerIdsByName_.size()));
  for (const auto& [name, id] : layerIdsByName_) {
    io::writeWString(out, name);
    io::writeInt32(out, id);
  }
  io::writeUInt32(out, static_cast<std::uint32_t>(nameRules_.size()));
  for (const ActorNameRule& rule : nameRules_) {
    io::writeString(out, rule.pattern.text());
    io::writeWString(out, rule.actorName);
  }
  io::writeUInt32(out, static_cast<std::uint32_t>(imageInfos_.size()));
  for (const ActorImageInfo& info : imageInfos_) info.write(out);
  io::writeWString(out, defaultActorName_);
  io::writeInt32(out, centreX_);
  io::writeInt32(out, centreY_);
}

bool StaticStageInfo::read(io::InputStream& in) {
  // Clearing comes first, so a block that fails part way leaves the defaults rather than the old
  // contents or a mixture.
  reset();
  readTag(in, kTag);
  std::map<std::u16string, std::int32_t> ids;
  for (std::uint32_t i = 0, n = io::readUInt32(in); i < n; ++i) {
    // The name needs its own statement: in an assignment the right side is evaluated first, so a
    // single line would read the id before the name. For a repeated name the later id stays.
    std::u16string name = io::readWString(in, kMaxStringLength);
    ids[std::move(name)] = io::readInt32(in);
  }
  std::vector<ActorNameRule> rules;
  for (std::uint32_t i = 0, n = io::readUInt32(in); i < n; ++i) {
    StageNamePattern pattern = readPattern(in);
    rules.push_back(ActorNameRule{std::move(pattern), io::readWString(in, kMaxStringLength)});
  }
  std::vector<ActorImageInfo> infos;
  for (std::uint32_t i = 0, n = io::readUInt32(in); i < n; ++i) infos.push_back(ActorImageInfo::read(in));
  std::u16string defaultName = io::readWString(in, kMaxStringLength);
  const std::int32_t x = io::readInt32(in);
  const std::int32_t y = io::readInt32(in);
  // Nothing below reads from the stream, so the members change only once every field has been
  // read.
  layerIdsByName_ = std::move(ids);
  nameRules_ = std::move(rules);
  imageInfos_ = std::move(infos);
  defaultActorName_ = std::move(defaultName);
  centreX_ = x;
  centreY_ = y;
  return true;
}

}  // namespace kiv5stage
