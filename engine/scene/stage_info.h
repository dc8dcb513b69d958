#pragma once
// What a scenario sets up once about its stage, kept across games in the system context
// ("persists.cfg") and never rewound by loading a save: fixed layer ids per actor name, the
// name rules that derive an actor's name from an image resource's name, the per-image actor
// geometry, the default actor's name and the stage centre.
//
// Saved block (little-endian; a wide string is a u32 count of UTF-16 units and the units, a
// byte string a u32 length and the bytes; no padding)
//   "StSI" (53 74 53 49), u32 nIds, nIds x {wide string name, i32 layer id} in name order,
//   u32 nRules, nRules x {byte string pattern, wide string actor name} in list order,
//   u32 nInfos, nInfos x "AcII" record in list order, wide string default actor name,
//   i32 centre x, i32 centre y.
//   "AcII" record: "AcII" (41 63 49 49), byte string pattern, u8 hasAnchor, {i32 x, i32 y}
//   only when hasAnchor is not 0, u32 nEntries, nEntries x {f64 key, i32 x0, y0, x1, y1} in
//   key order.
// Reading
//   Strings are at most 0x100000 units or bytes. Short data, a wrong tag, a string over its
//   limit or a stored pattern that no longer compiles raise IOFormatException; the holder was
//   reset first and takes nothing of a block that did not read whole.
// Patterns
//   A pattern is compiled when it is added; one that does not compile raises
//   StageNamePatternError and nothing is added, so the system context never holds a rule that
//   would fail the next start.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/scene/stage_name_pattern.h"
#include "engine/script/context_holder.h"

namespace kiv5stage {

using StagePoint = std::pair<std::int32_t, std::int32_t>;

// The actor's body inside its image at one display scale (key 1.0: the image at its own size),
// by two opposite corners in image pixels.
struct ActorImageEntry {
  double key = 0;
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const ActorImageEntry&) const = default;
};

struct ActorNameRule {
  StageNamePattern pattern;
  std::u16string actorName;
};

struct ActorImageInfo {
  static constexpr std::uint32_t kTag = 0x49496341;  // "AcII"

  explicit ActorImageInfo(StageNamePattern p) : pattern(std::move(p)) {}

  // Into the key order: an entry of an equal key is replaced.
  void addEntry(const ActorImageEntry& entry);

  void write(vell::io::OutputStream& out) const;
  // IOFormatException as the block says.
  static ActorImageInfo read(vell::io::InputStream& in);

  StageNamePattern pattern;
  std::optional<StagePoint> anchor;
  std::vector<ActorImageEntry> entries;  // ascending keys
};

class StaticStageInfo final : public kiv::ContextHolder {
 public:
  static constexpr std::uint32_t kTag = 0x49537453;  // "StSI"
  static constexpr std::uint32_t kMaxStringLength = 0x100000;
  static constexpr const char16_t* kDefaultActorName = u"名無し";

  StaticStageInfo(std::int32_t centreX, std::int32_t centreY);

  // Empty lists, the default actor name and the centre given at construction.
  void reset();
  bool clear() override {
    reset();
    return true;
  }
  void write(vell::io::OutputStream& out) override;
  bool read(vell::io::InputStream& in) override;

  void setLayerIdForName(const std::u16string& name, std::int32_t id) { layerIdsByName_[name] = id; }
  // StageNamePatternError (nothing added) for a pattern that does not compile.
  void addNameRule(const std::string& pattern, const std::u16string& actorName);
  // The entries i < n of the five lists (one whose key is not finite is left out); the anchor
  // when given.
  void addImageInfo(const std::string& pattern, std::optional<StagePoint> anchor, std::size_t n, const double* keys,
                    const std::int32_t* x0, const std::int32_t* y0, const std::int32_t* x1, const std::int32_t* y1);
  void setDefaultActorName(const std::u16string& name) { defaultActorName_ = name; }
  void setCentreX(std::int32_t x) { centreX_ = x; }
  void setCentreY(std::int32_t y) { centreY_ = y; }

  // The actor name of the first rule that matches the whole name; empty when none does.
  std::u16string actorNameFor(const std::string& resourceName) const;
  // The first image info whose pattern matches the whole name; null when none does.
  const ActorImageInfo* imageInfoFor(const std::string& resourceName) const;

  const std::map<std::u16string, std::int32_t>& layerIdsByName() const { return layerIdsByName_; }
  const std::vector<ActorNameRule>& nameRules() const { return nameRules_; }
  const std::vector<ActorImageInfo>& imageInfos() const { return imageInfos_; }
  const std::u16string& defaultActorName() const { return defaultActorName_; }
  StagePoint centre() const { return {centreX_, centreY_}; }
  StagePoint initialCentre() const { return {initialCentreX_, initialCentreY_}; }

 private:
  std::int32_t initialCentreX_, initialCentreY_;
  std::map<std::u16string, std::int32_t> layerIdsByName_;
  std::vector<ActorNameRule> nameRules_;
  std::vector<ActorImageInfo> imageInfos_;
  std::u16string defaultActorName_ = kDefaultActorName;
  std::int32_t centreX_, centreY_;
};

}  // namespace kiv5stage
