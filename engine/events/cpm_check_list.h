#pragma once
// Which check points of the scenario the player has ever read: one bit per check point, kept in
// the system context. Check-point ids change when the scenario is rebuilt, so the scenario
// groups them into named zones ("CPM_ZONES": maps of "Name", "IdLower", "IdUpper") and the
// saved bits follow the zone names; "CPM_COUNT" is the number of check points.
//
// Zones follow each other without gaps from id 0; the first one that breaks that (or runs past
// the count) ends the list. The ids from the last zone's upper bound to the count are the tail.
//
// Saved block (little-endian)
//   u32 0xB14C4343 (bytes 43 43 4C B1), u32 n, (n + 7) / 8 bytes of bits (bit i is bit i % 8 of
//   byte i / 8), u32 zone count, per zone: u32 name length in UTF-16 units, the units, u32 size.
// Reading
//   A foreign magic, short data, a name over kMaxNameUnits and zone sizes beyond n raise
//   IOFormatException. Each saved zone's bits go to the start of the current zone of that name
//   (at most its size); the rest of the saved bits go to the tail when both have the same length.
//   Zones that no longer exist and tails of another length are dropped.
//
// Check-point reference (the fast-forward state's saved current point)
//   u32 name length, the units, u32 offset: an offset in the named zone, or with an empty name
//   the absolute id. It resolves to -1 when the zone is gone, the offset lies beyond the zone
//   (it shrank in a rebuild; the offset would name a point of the next zone) or the id is not
//   below the count.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/script/context_holder.h"

namespace kiv {

class SecReader;

// A fixed number of bits, least significant bit first in each byte.
class BitArray {
 public:
  BitArray() = default;
  explicit BitArray(std::uint32_t bitCount) : data_((bitCount + 7) / 8, 0), bitCount_(bitCount) {}

  std::uint32_t bitCount() const { return bitCount_; }
  std::uint32_t byteCount() const { return static_cast<std::uint32_t>(data_.size()); }
  const std::uint8_t* data() const { return data_.data(); }

  bool get(std::uint32_t i) const { return i < bitCount_ && (data_[i / 8] >> (i % 8) & 1) != 0; }
  void set(std::uint32_t i, bool value = true) {
    if (i >= bitCount_) return;
    if (value) {
      data_[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
    } else {
      data_[i / 8] &= static_cast<std::uint8_t>(~(1u << (i % 8)));
    }
  }

  // Exactly (count + 7) / 8 bytes, bounded as vell::io::readExactly: short data raises
  // IOFormatException, and a corrupt count cannot take more memory than the data holds.
  void read(vell::io::InputStream& in, std::uint32_t count);
  void write(vell::io::OutputStream& out) const;

  // Bits [first, last) of this array from the source's bits from sourceStart. Nothing when the
  // range is empty, runs past this array, or the source holds fewer bits from sourceStart.
  void copyRange(std::uint32_t first, std::uint32_t last, const BitArray& source, std::uint32_t sourceStart);
  // The two ways copyRange works: whole bytes between partial ends when both starts share the
  // bit position in their byte, else bit by bit.
  void copyAligned(std::uint32_t first, std::uint32_t last, const BitArray& source, std::uint32_t sourceStart);
  void copyBits(std::uint32_t first, std::uint32_t last, const BitArray& source, std::uint32_t sourceStart);

 private:
  std::vector<std::uint8_t> data_;
  std::uint32_t bitCount_ = 0;
};

class CpmCheckList final : public ContextHolder {
 public:
  static constexpr std::uint32_t kMagic = 0xB14C4343;
  static constexpr std::uint32_t kMaxNameUnits = 0x100000;
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;

  struct Zone {
    std::u16string name;
    std::uint32_t idLower = 0;
    std::uint32_t idUpper = 0;
    bool contains(std::uint32_t id) const { return idLower <= id && id < idUpper; }
  };

  // Starts cleared from the scenario's options (none without a scenario).
  explicit CpmCheckList(const SecReader* secReader);

  bool isRead(std::uint32_t id) const { return bits_.get(id); }
  void markRead(std::uint32_t id) { bits_.set(id); }
  const Zone* findZone(const std::u16string& name) const;
  std::uint32_t checkPointCount() const { return checkPointCount_; }
  std::uint32_t bitCount() const { return bits_.bitCount(); }
  const std::vector<Zone>& zones() const { return zones_; }

  void writeCheckPoint(vell::io::OutputStream& out, std::uint32_t id) const;
  // The id the reference names now, or kNone.
  std::uint32_t readCheckPoint(vell::io::InputStream& in) const;

  bool clear() override;
  void write(vell::io::OutputStream& out) override;
  bool read(vell::io::InputStream& in) override;

 private:
  const SecReader* secReader_;
  std::vector<Zone> zones_;
  BitArray bits_;
  std::uint32_t checkPointCount_ = 0;
};

}  // namespace kiv
