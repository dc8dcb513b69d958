#include "engine/script/code_pointer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "engine/script/sec_reader.h"
#include "framework/io/io_exception.h"
#include "framework/io/stream.h"

namespace kiv {

namespace {

std::optional<CodePointerSettings>& storedSettings() {
  static std::optional<CodePointerSettings> settings;
  return settings;
}

std::int32_t clampContext(std::int32_t v) { return std::clamp(v, 0, kMaxCodePointerContext); }

void writeKind(vell::io::OutputStream& out, std::uint8_t kind) { out.writeByte(kind); }

std::uint32_t checkedResult(std::int64_t offset, const SecReader& reader) {
  if (offset < 0 || offset > static_cast<std::int64_t>(reader.code().length())) vell::io::throwFormatError();
  return static_cast<std::uint32_t>(offset);
}

// Start and end of a zone's range, clamped to the code: [start, next zone's start), the last
// zone to the end of the code.
std::pair<std::int64_t, std::int64_t> zoneRange(const SecReader& reader, std::size_t zone) {
  const auto& zones = reader.codeZones();
  const std::int64_t length = reader.code().length();
  const std::int64_t s = std::min<std::int64_t>(zones[zone].start, length);
  const std::int64_t e =
      zone + 1 < zones.size() ? std::clamp<std::int64_t>(zones[zone + 1].start, s, length) : length;
  return {s, e};
}

}  // namespace

const CodePointerSettings& codePointerSettings(const SecReader& reader) {
  auto& stored = storedSettings();
  if (!stored) {
    CodePointerSettings s;
    const SecOptionMapPtr map = reader.options() ? reader.getOptionMap("CodePointer") : nullptr;
    if (map) {
      s.contextLenBack = getMapOptionInt(map, "ContextLenBack", s.contextLenBack);
      s.contextLenFore = getMapOptionInt(map, "ContextLenFore", s.contextLenFore);
      s.completelyMatchingLenBack = getMapOptionInt(map, "CompletelyMatchingLenBack", s.completelyMatchingLenBack);
      s.completelyMatchingLenFore = getMapOptionInt(map, "CompletelyMatchingLenFore", s.completelyMatchingLenFore);
    }
    // A window longer than the reader accepts would make saves that can never be loaded.
    s.contextLenBack = clampContext(s.contextLenBack);
    s.contextLenFore = clampContext(s.contextLenFore);
    stored = s;
  }
  return *stored;
}

namespace testing {
void resetCodePointerSettings() { storedSettings().reset(); }
}  // namespace testing

// ---- writing

void writeCodePointer(vell::io::OutputStream& out, const SecReader& reader, std::uint32_t offset) {
  const std::size_t z = reader.findCodeZoneAt(offset);
  if (z == reader.codeZones().size()) {
    writeKind(out, 0);
    vell::io::writeUInt32(out, offset);
    return;
  }
  const CodeZone& zone = reader.codeZones()[z];
  const std::uint32_t relative = offset - zone.start;  // the zone starts at or before the offset
  const CodeZone::Lookup mark = zone.findMarkAtOrBefore(relative);
  if (mark.found) {
    writeMarkCodePointer(out, reader, z, mark.index, relative - mark.offset);
  } else {
    writeContextCodePointer(out, reader, z, offset);
  }
}

void writeMarkCodePointer(vell::io::OutputStream& out, const SecReader& reader, std::size_t zone,
                          std::uint32_t markIndex, std::uint32_t distance) {
  writeKind(out, 2);
  vell::io::writeString(out, reader.codeZones()[zone].name);
  vell::io::writeUInt32(out, markIndex);
  vell::io::writeUInt32(out, distance);
}

void writeContextCodePointer(vell::io::OutputStream& out, const SecReader& reader, std::size_t zone,
                             std::uint32_t offset) {
  const CodePointerSettings& settings = codePointerSettings(reader);
  const CodeZone& z = reader.codeZones()[zone];
  const std::int64_t length = reader.code().length();
  std::int64_t s = 0, e = length;
  if (!z.name.empty()) std::tie(s, e) = zoneRange(reader, zone);
  const std::int64_t a = offset;
  std::int64_t back = std::max<std::int64_t>(0, std::min<std::int64_t>(a - s, settings.contextLenBack));
  std::int64_t fore = std::max<std::int64_t>(0, std::min<std::int64_t>(e - a, settings.contextLenFore));
  // A position beyond the code has no bytes around it to save.
  if (a > length) back = fore = 0;
  writeKind(out, 1);
  vell::io::writeString(out, z.name);
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(a - s));
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(back));
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(fore));
  if (back + fore > 0) out.write(reader.code().data() + (a - back), static_cast<std::uint32_t>(back + fore));
}

// ---- reading

std::uint32_t readCodePointer(vell::io::InputStream& in, const SecReader& reader) {
  switch (vell::io::readUInt8(in)) {
    case 0: {
      const std::uint32_t offset = vell::io::readUInt32(in);
      if (offset == kNoCodePosition) return offset;
      return checkedResult(offset, reader);
    }
    case 1:
      return readContextCodePointer(in, reader);
    case 2:
      return readMarkCodePointer(in, reader);
    default:
      vell::io::throwFormatError();
  }
}

std::uint32_t readMarkCodePointer(vell::io::InputStream& in, const SecReader& reader) {
  const std::string name = vell::io::readString(in, kMaxCodeZoneNameBytes);
  const std::uint32_t index = vell::io::readUInt32(in);
  const std::uint32_t distance = vell::io::readUInt32(in);
  const std::size_t z = reader.findCodeZoneByName(name);
  if (z == reader.codeZones().size()) vell::io::throwFormatError();
  const CodeZone& zone = reader.codeZones()[z];
  const CodeZone::Lookup mark = zone.markOffset(index);
  if (!mark.found) vell::io::throwFormatError();
  return checkedResult(std::int64_t{zone.start} + mark.offset + distance, reader);
}

std::uint32_t readContextCodePointer(vell::io::InputStream& in, const SecReader& reader) {
  const std::string name = vell::io::readString(in, kMaxCodeZoneNameBytes);
  const std::size_t zoneCount = reader.codeZones().size();
  std::size_t z = zoneCount;
  if (!name.empty()) {
    z = reader.findCodeZoneByName(name);
    if (z == zoneCount) vell::io::throwFormatError();
  }
  const std::uint32_t relative = vell::io::readUInt32(in);
  const std::uint32_t back = vell::io::readUInt32(in);
  const std::uint32_t fore = vell::io::readUInt32(in);
  if (back > static_cast<std::uint32_t>(kMaxCodePointerContext) || fore > static_cast<std::uint32_t>(kMaxCodePointerContext)) {
    vell::io::throwFormatError();
  }
  const std::int64_t p = (z == zoneCount ? 0 : std::int64_t{reader.codeZones()[z].start}) + relative;
  if (back + fore == 0) return checkedResult(p, reader);
  const std::string saved = vell::io::readBytesToString(in, back + fore);

  const CodePointerSettings& settings = codePointerSettings(reader);
  if (settings.completelyMatchingLenBack <= 0 && settings.completelyMatchingLenFore <= 0) {
    return checkedResult(p, reader);
  }

  const std::int64_t length = reader.code().length();
  std::int64_t g = 0, h = length;
  if (z != zoneCount) std::tie(g, h) = zoneRange(reader, z);
  if (g >= h) vell::io::throwFormatError();

  const std::uint8_t* code = reader.code().data();
  const auto* window = reinterpret_cast<const std::uint8_t*>(saved.data());
  // Unchanged position: the bytes right around it are still the saved ones.
  if (p - back >= g && p + fore <= h) {
    const std::int64_t t = std::clamp<std::int64_t>(settings.completelyMatchingLenBack, 0, back);
    const std::int64_t u = std::clamp<std::int64_t>(settings.completelyMatchingLenFore, 0, fore);
    if (t + u == 0 || std::memcmp(code + (p - t), window + (back - t), static_cast<std::size_t>(t + u)) == 0) {
      return checkedResult(p, reader);
    }
  }

  // Otherwise find the saved window in the zone: the position must lie inside a common run,
  // after its first byte.
  std::vector<CommonRun> runs;
  try {
    runs = compareByteSequences(window, back + fore, code + g, static_cast<std::uint32_t>(h - g), 4);
  } catch (const std::bad_alloc&) {
    vell::io::throwFormatError();  // a comparison that cannot be made cannot locate the position
  }
  const std::uint32_t at = back;
  for (const CommonRun& r : runs) {
    if (at <= r.a0) break;
    if (at < r.a1) return checkedResult(g + r.b0 + (at - r.a0), reader);
    if (at == r.a1) break;
  }
  vell::io::throwFormatError();
}

// ---- byte-sequence comparison

namespace {

// Paths are shared chains of runs: a diagonal that takes over its neighbour's path shares it.
class PathPool {
 public:
  static constexpr std::int32_t kEmpty = -1;

  std::int32_t add(const CommonRun& run, std::int32_t parent) {
    std::int32_t i;
    if (free_ != kEmpty) {
      i = free_;
      free_ = nodes_[i].parent;
    } else {
      i = static_cast<std::int32_t>(nodes_.size());
      nodes_.emplace_back();
    }
    nodes_[i] = {run, parent, 1};
    return i;  // the parent's count was taken over from the caller's hold
  }
  void retain(std::int32_t i) {
    if (i != kEmpty) ++nodes_[i].count;
  }
  void release(std::int32_t i) {
    while (i != kEmpty && --nodes_[i].count == 0) {
      const std::int32_t parent = nodes_[i].parent;
      nodes_[i].parent = free_;
      free_ = i;
      i = parent;
    }
  }
  std::size_t allocated() const { return nodes_.size(); }
  // The chain from its oldest run to i.
  std::vector<CommonRun> collect(std::int32_t i) const {
    std::vector<CommonRun> out;
    for (; i != kEmpty; i = nodes_[i].parent) out.push_back(nodes_[i].run);
    std::reverse(out.begin(), out.end());
    return out;
  }

 private:
  struct Node {
    CommonRun run;
    std::int32_t parent;
    std::int32_t count;
  };
  std::vector<Node> nodes_;
  std::int32_t free_ = kEmpty;
};

}  // namespace

std::vector<CommonRun> compareByteSequences(const std::uint8_t* a, std::uint32_t aLength, const std::uint8_t* b,
                                            std::uint32_t bLength, std::uint32_t minRun, std::uint64_t maxSteps) {
  // The search needs the first sequence not longer than the second.
  const bool exchanged = bLength < aLength;
  const std::uint8_t* x = exchanged ? b : a;
  const std::uint8_t* y = exchanged ? a : b;
  const std::int64_t m = exchanged ? bLength : aLength;
  const std::int64_t n = exchanged ? aLength : bLength;
  // The furthest-point and path arrays cover every diagonal: sequences beyond this length
  // (zones of tens of MB) are not compared, which bounds the memory as the step count bounds
  // the time.
  if (m + n > kMaxComparedLength) return {};
  const std::int64_t delta = n - m;
  const std::int64_t bias = m + 1;
  const std::size_t width = static_cast<std::size_t>(m + n + 3);
  std::vector<std::int32_t> fp(width, -1);
  std::vector<std::int32_t> path(width, PathPool::kEmpty);
  PathPool pool;
  std::uint64_t work = 0;
  const std::uint32_t least = std::max<std::uint32_t>(minRun, 1);

  auto step = [&](std::int64_t k) {
    const std::size_t at = static_cast<std::size_t>(k + bias);
    const std::int64_t down = std::int64_t{fp[at - 1]} + 1, right = fp[at + 1];
    std::int64_t yy;
    std::int32_t chosen;
    if (down > right) {
      yy = down;
      chosen = path[at - 1];
    } else {
      yy = right;
      chosen = path[at + 1];
    }
    pool.retain(chosen);
    const std::int64_t xx = yy - k;
    if (xx >= 0 && xx < m && yy >= 0 && yy < n) {
      std::int64_t run = 0;
      const std::int64_t limit = std::min(m - xx, n - yy);
      while (run < limit && x[xx + run] == y[yy + run]) ++run;
      work += static_cast<std::uint64_t>(run);
      if (run >= least) {
        const CommonRun r = exchanged ? CommonRun{static_cast<std::uint32_t>(yy), static_cast<std::uint32_t>(yy + run),
                                                  static_cast<std::uint32_t>(xx)}
                                      : CommonRun{static_cast<std::uint32_t>(xx), static_cast<std::uint32_t>(xx + run),
                                                  static_cast<std::uint32_t>(yy)};
        chosen = pool.add(r, chosen);
        yy += run;
      }
    }
    pool.release(path[at]);
    path[at] = chosen;
    fp[at] = static_cast<std::int32_t>(yy);
    ++work;
  };

  const std::size_t target = static_cast<std::size_t>(delta + bias);
  // A path of deletions and insertions alone reaches the end by p = m.
  for (std::int64_t p = 0; fp[target] < n; ++p) {
    if (p > m) return {};
    for (std::int64_t k = -p; k <= delta - 1; ++k) step(k);
    for (std::int64_t k = delta + p; k >= delta + 1; --k) step(k);
    step(delta);
    // Crafted saved data must not stall a load: give up on comparisons this costly, in time
    // or in the runs kept for the paths.
    if (work > maxSteps || pool.allocated() > static_cast<std::size_t>(kMaxComparedLength)) return {};
  }
  // Runs were recorded with the caller's ranges; the chain gives them in forward order.
  return pool.collect(path[target]);
}

}  // namespace kiv
