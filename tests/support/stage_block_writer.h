/*
 * Appends fields to one growing byte vector: small methods write single values, and the record
 * methods are chains of them. Each call returns the writer, so the order of calls is the order of
 * the bytes, and nothing is patched afterwards. Values are not checked, so the small methods can
 * also write a block that breaks the format.
 */
#pragma once
// The stage's saved blocks written from their format description, independently of the engine's
// writer: the actors' block of the game context and the "StSI" block of the system context with
// its "AcII" records. Tests build golden bytes and malformed variants with it; the fuzz target
// takes its seeds from it.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/byte_buffer.h"

namespace vell::testsupport {

struct StageBlockWriter {
  std::vector<std::uint8_t> bytes;

  StageBlockWriter& u8(std::uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  StageBlockWriter& u32(std::uint32_t v) {
    put32(bytes, v);
    return *this;
  }
  StageBlockWriter& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
  StageBlockWriter& f64(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    put64(bytes, bits);
    return *this;
  }
  // The array type takes a four-character literal with its terminator, and the terminator is not
  // written.
  StageBlockWriter& tag(const char (&t)[5]) {
    bytes.insert(bytes.end(), t, t + 4);
    return *this;
  }
  // The count is in UTF-16 units, not bytes: u"名無し" gives 3 and then six bytes, and a surrogate
  // pair counts as 2.
  StageBlockWriter& wide(const std::u16string& s) {
    u32(static_cast<std::uint32_t>(s.size()));
    for (char16_t c : s) put16(bytes, c);
    return *this;
  }
  StageBlockWriter& narrow(const std::string& s) {
    u32(static_cast<std::uint32_t>(s.size()));
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }

  struct ActorRecord {
    std::u16string name;
    std::optional<std::int32_t> layerId;
    std::optional<std::pair<std::int32_t, std::int32_t>> position;
    std::int8_t keepInArea = -1, avoidOthers = -1;
    std::int32_t offsetX = 0, offsetY = 0, alignX = -1, alignY = -1;
  };
  // An optional field is a flag byte, followed by its value only when the flag is 1, so records
  // vary in length. An empty name with the other defaults takes 24 bytes: 4 for the name's count,
  // two zero flags, two 0xFF bytes for the -1 values and four 32-bit numbers.
  StageBlockWriter& actor(const ActorRecord& a) {
    wide(a.name);
    u8(a.layerId ? 1 : 0);
    if (a.layerId) i32(*a.layerId);
    u8(a.position ? 1 : 0);
    if (a.position) i32(a.position->first).i32(a.position->second);
    u8(static_cast<std::uint8_t>(a.keepInArea)).u8(static_cast<std::uint8_t>(a.avoidOthers));
    return i32(a.offsetX).i32(a.offsetY).i32(a.alignX).i32(a.alignY);
  }
  // The game context block: a count and the records.
  StageBlockWriter& actors(const std::vector<ActorRecord>& list) {
    u32(static_cast<std::uint32_t>(list.size()));
    for (const ActorRecord& a : list) actor(a);
    return *this;
  }

  struct Entry {
    double key;
    std::int32_t x0, y0, x1, y1;
  };
  struct ImageInfo {
    std::string pattern;
    std::optional<std::pair<std::int32_t, std::int32_t>> anchor;
    std::vector<Entry> entries;
  };
  StageBlockWriter& imageInfo(const ImageInfo& info) {
    tag("AcII").narrow(info.pattern);
    u8(info.anchor ? 1 : 0);
    if (info.anchor) i32(info.anchor->first).i32(info.anchor->second);
    u32(static_cast<std::uint32_t>(info.entries.size()));
    for (const Entry& e : info.entries) f64(e.key).i32(e.x0).i32(e.y0).i32(e.x1).i32(e.y1);
    return *this;
  }

  struct StaticInfo {
    std::vector<std::pair<std::u16string, std::int32_t>> ids;  // in name order
    std::vector<std::pair<std::string, std::u16string>> rules;
    std::vector<ImageInfo> infos;
    std::u16string defaultActorName = u"名無し";
    std::int32_t centreX = 0, centreY = 0;
  };
  // The lists go out in the order given, so the caller must already have the ids in name order. A
  // default StaticInfo takes 34 bytes: 4 for the tag, 12 for three zero counts, 10 for the name
  // and 8 for the centre.
  StageBlockWriter& staticInfo(const StaticInfo& s) {
    tag("StSI").u32(static_cast<std::uint32_t>(s.ids.size()));
    for (const auto& [name, id] : s.ids) wide(name).i32(id);
    u32(static_cast<std::uint32_t>(s.rules.size()));
    for (const auto& [pattern, name] : s.rules) narrow(pattern).wide(name);
    u32(static_cast<std::uint32_t>(s.infos.size()));
    for (const ImageInfo& info : s.infos) imageInfo(info);
    return wide(s.defaultActorName).i32(s.centreX).i32(s.centreY);
  }
};

}  // namespace vell::testsupport
