#pragma once
// Code positions in saved data. A position is saved relative to a named code zone and one of its
// numbered marks when the scenario has one before it; otherwise with a window of the code bytes
// around it, which a rebuilt scenario locates again by comparing byte sequences; a position
// outside every zone is saved as the bare offset. So a save survives code inserted or removed
// before or around the positions it holds.
//
// Stream form: a kind byte, then
//   0: offset (u32)
//   1: zone name (sized string, empty for no zone), relative offset (u32), back length L (u32),
//      fore length R (u32), L + R code bytes
//   2: zone name (sized string), mark index (u32), distance from the mark (u32)
// Every read failure raises IOFormatException, so the load that reads the pointer fails.
#include <cstdint>
#include <vector>

namespace vell::io {
class InputStream;
class OutputStream;
}  // namespace vell::io

namespace kiv {

class SecReader;

// No position; valid everywhere.
inline constexpr std::uint32_t kNoCodePosition = 0xFFFFFFFFu;
// The format's bound of the saved context on either side of a position.
inline constexpr std::int32_t kMaxCodePointerContext = 65536;
// Zone names of mark pointers are read with this limit.
inline constexpr std::uint32_t kMaxCodeZoneNameBytes = 1048576;

// The scenario's option map "CodePointer", read from the first scenario that asks and kept for
// the rest of the process. The context lengths are clamped to 0..65536, so no pointer is ever
// written that the reader refuses.
struct CodePointerSettings {
  std::int32_t contextLenBack = 256;
  std::int32_t contextLenFore = 256;
  std::int32_t completelyMatchingLenBack = 2;
  std::int32_t completelyMatchingLenFore = 4;
};
const CodePointerSettings& codePointerSettings(const SecReader& reader);

void writeCodePointer(vell::io::OutputStream& out, const SecReader& reader, std::uint32_t offset);
// The offset in the current scenario: kNoCodePosition or at most the code length.
std::uint32_t readCodePointer(vell::io::InputStream& in, const SecReader& reader);

// The three writing forms (writeCodePointer chooses).
void writeMarkCodePointer(vell::io::OutputStream& out, const SecReader& reader, std::size_t zone,
                          std::uint32_t markIndex, std::uint32_t distance);
void writeContextCodePointer(vell::io::OutputStream& out, const SecReader& reader, std::size_t zone,
                             std::uint32_t offset);
std::uint32_t readMarkCodePointer(vell::io::InputStream& in, const SecReader& reader);
std::uint32_t readContextCodePointer(vell::io::InputStream& in, const SecReader& reader);

// A run common to both sequences: a[a0, a1) equals b[b0, b0 + a1 - a0).
struct CommonRun {
  std::uint32_t a0;
  std::uint32_t a1;
  std::uint32_t b0;
  bool operator==(const CommonRun&) const = default;
};
// The common runs of at least minRun bytes along the path of an O(NP) sequence comparison (Wu,
// Manber, Myers and Miller), in order. Shorter runs count as unequal. The work is bounded:
// sequences that would need more than maxSteps steps (diagonals visited and bytes compared)
// compare as having nothing in common, so a crafted save against a large zone cannot stall a
// load. The default allows a default window to be found in a zone of several MB after edits.
inline constexpr std::uint64_t kDefaultCompareSteps = std::uint64_t{1} << 28;
// Sequences whose lengths add up to more than this are not compared (no runs).
inline constexpr std::int64_t kMaxComparedLength = std::int64_t{1} << 25;
std::vector<CommonRun> compareByteSequences(const std::uint8_t* a, std::uint32_t aLength, const std::uint8_t* b,
                                            std::uint32_t bLength, std::uint32_t minRun,
                                            std::uint64_t maxSteps = kDefaultCompareSteps);

namespace testing {
// Forgets the settings read, so the next scenario is read again.
void resetCodePointerSettings();
}  // namespace testing

}  // namespace kiv
