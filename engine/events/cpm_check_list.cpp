/*
 * Keeps one read bit per check point and carries the bits over when a rebuilt scenario moves the
 * ids. clear takes the count and the zones from the scenario's options and zeroes the bits. read
 * then copies saved bits into that layout by zone name; it does not clear first, so bits it has no
 * data for keep their value. Single check points are saved the same way, as an offset within a
 * named zone.
 */
#include "engine/events/cpm_check_list.h"

#include <algorithm>
#include <cstring>

#include "engine/script/sec_option.h"
#include "engine/script/sec_reader.h"
#include "framework/io/stream.h"

namespace kiv {

// ---- BitArray

void BitArray::read(vell::io::InputStream& in, std::uint32_t count) {
  // The sum is made in 64 bits because in 32 a count of 0xFFFFFFFF would wrap to 6 and ask for 0
  // bytes. If the read throws, both members keep their old values.
  data_ = vell::io::readExactly(in, (static_cast<std::uint64_t>(count) + 7) / 8);
  bitCount_ = count;
}

void BitArray::write(vell::io::OutputStream& out) const {
  if (!data_.empty()) out.write(data_.data(), byteCount());
}

void BitArray::copyRange(std::uint32_t first, std::uint32_t last, const BitArray& source, std::uint32_t sourceStart) {
  if (first >= last || last > bitCount_ || sourceStart > source.bitCount_) return;
  // Subtracting cannot wrap, as the line above has checked both orders; adding the length to
  // sourceStart could.
  if (source.bitCount_ - sourceStart < last - first) return;
  // Tests whether both starts have the same bit position in their byte: 13 ^ 5 is 8, whose low
  // three bits are 0, so whole bytes line up.
  if (((first ^ sourceStart) & 7) == 0) {
    copyAligned(first, last, source, sourceStart);
  } else {
    copyBits(first, last, source, sourceStart);
  }
}

// With first 5, last 20 and sourceStart 13, lead is 3 and tail is 4. Bits 5-7 of byte 0 come from
// source byte 1, byte 1 is copied whole from source byte 2, and the low four bits of byte 2 come
// from source byte 3.
void BitArray::copyAligned(std::uint32_t first, std::uint32_t last, const BitArray& source,
                           std::uint32_t sourceStart) {
  const std::uint32_t lead = (8 - first % 8) % 8;  // bits up to the first whole byte
  const std::uint32_t tail = last % 8;
  // A range inside one byte has no separate ends: for 2 to 5, lead is 6 and tail 5 but only 3 bits
  // are wanted, and the lead mask would also overwrite bits 5-7.
  if (last - first < lead + tail || (first % 8 != sourceStart % 8)) {
    copyBits(first, last, source, sourceStart);
    return;
  }
  std::uint32_t to = first / 8;
  std::uint32_t from = sourceStart / 8;
  if (lead != 0) {
    // The leading byte takes its high bits from the source and keeps its low ones.
    const std::uint8_t high = static_cast<std::uint8_t>(0xFF << (first % 8));
    data_[to] = static_cast<std::uint8_t>((data_[to] & ~high) | (source.data_[from] & high));
    ++to;
    ++from;
  }
  const std::uint32_t whole = (last - first - lead) / 8;
  if (whole) std::memcpy(data_.data() + to, source.data_.data() + from, whole);
  if (tail != 0) {
    const std::uint8_t low = static_cast<std::uint8_t>((1u << tail) - 1);
    data_[to + whole] = static_cast<std::uint8_t>((data_[to + whole] & ~low) | (source.data_[from + whole] & low));
  }
}

void BitArray::copyBits(std::uint32_t first, std::uint32_t last, const BitArray& source, std::uint32_t sourceStart) {
  for (std::uint32_t i = first; i < last && i < bitCount_; ++i) set(i, source.get(sourceStart + (i - first)));
}

// ---- CpmCheckList

CpmCheckList::CpmCheckList(const SecReader* secReader) : secReader_(secReader) { clear(); }

// The first zone of that name wins. The pointer goes into zones_ and is valid until clear rebuilds
// the list.
const CpmCheckList::Zone* CpmCheckList::findZone(const std::u16string& name) const {
  for (const Zone& z : zones_) {
    if (z.name == name) return &z;
  }
  return nullptr;
}

bool CpmCheckList::clear() {
  // A negative count is taken as 0.
  checkPointCount_ = static_cast<std::uint32_t>(std::max(0, getSecOptionInt(secReader_, "CPM_COUNT", 0)));
  bits_ = BitArray(checkPointCount_);
  zones_.clear();
  const SecOptionTuplePtr list = secReader_ ? secReader_->getOptionTuple("CPM_ZONES") : nullptr;
  if (!list) return true;
  std::int64_t previousUpper = 0;
  for (const SecOptionPtr& item : list->items) {
    const SecOptionMapPtr map = secOptionAs<SecOptionMap>(item);
    if (!map) continue;
    const auto name = map->findAs<SecOptionString>("Name");
    const auto lower = map->findAs<SecOptionInteger>("IdLower");
    const auto upper = map->findAs<SecOptionInteger>("IdUpper");
    // An incomplete entry is skipped without moving previousUpper, so the next one must still
    // start where the last accepted zone ended.
    if (!name || !lower || !upper) continue;
    // After a zone 0-100 the next must start at exactly 100; 110 ends the list. As previousUpper
    // starts at 0 and never falls, accepted bounds are never negative and the casts below keep
    // their value.
    if (lower->value != previousUpper || lower->value > upper->value ||
        static_cast<std::int64_t>(upper->value) > checkPointCount_) {
      break;
    }
    zones_.push_back({name->value, static_cast<std::uint32_t>(lower->value), static_cast<std::uint32_t>(upper->value)});
    previousUpper = upper->value;
  }
  return true;
}

void CpmCheckList::writeCheckPoint(vell::io::OutputStream& out, std::uint32_t id) const {
  for (const Zone& z : zones_) {
    if (z.contains(id)) {
      vell::io::writeWString(out, z.name);
      // Id 120 in a zone 100-250 is saved as 20, so it still resolves if the zone later starts
      // elsewhere.
      vell::io::writeUInt32(out, id - z.idLower);
      return;
    }
  }
  // A zero name length is the empty name, which readCheckPoint takes as an absolute id. kNone also
  // passes through here and reads back as kNone, being never below the count.
  vell::io::writeUInt32(out, 0);
  vell::io::writeUInt32(out, id);
}

std::uint32_t CpmCheckList::readCheckPoint(vell::io::InputStream& in) const {
  const std::u16string name = vell::io::readWString(in, kMaxNameUnits);
  const std::uint32_t offset = vell::io::readUInt32(in);
  std::uint32_t id = offset;
  if (!name.empty()) {
    const Zone* zone = findZone(name);
    // An offset past a zone that shrank would name a point of the next zone.
    if (!zone || offset >= zone->idUpper - zone->idLower) return kNone;
    id = zone->idLower + offset;
  }
  return id < checkPointCount_ ? id : kNone;
}

void CpmCheckList::write(vell::io::OutputStream& out) {
  vell::io::writeUInt32(out, kMagic);
  vell::io::writeUInt32(out, bits_.bitCount());
  bits_.write(out);
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(zones_.size()));
  for (const Zone& z : zones_) {
    vell::io::writeWString(out, z.name);
    // Sizes are enough: zones run without gaps from 0, so read finds each zone's saved bits by
    // adding up the sizes before it.
    vell::io::writeUInt32(out, z.idUpper - z.idLower);
  }
}

bool CpmCheckList::read(vell::io::InputStream& in) {
  if (vell::io::readUInt32(in) != kMagic) vell::io::throwFormatError();
  const std::uint32_t n = vell::io::readUInt32(in);
  BitArray saved;
  saved.read(in, n);
  const std::uint32_t zoneCount = vell::io::readUInt32(in);
  std::uint32_t consumed = 0;
  for (std::uint32_t i = 0; i < zoneCount; ++i) {
    const std::u16string name = vell::io::readWString(in, kMaxNameUnits);
    const std::uint32_t size = vell::io::readUInt32(in);
    // consumed never exceeds n, so the subtraction cannot wrap.
    if (size > n || size > n - consumed) vell::io::throwFormatError();
    if (const Zone* zone = findZone(name)) {
      // A zone saved with 100 bits that now has 80 gets the first 80; one that grew keeps its
      // extra bits as they were.
      const std::uint32_t copied = std::min(size, zone->idUpper - zone->idLower);
      bits_.copyRange(zone->idLower, zone->idLower + copied, saved, consumed);
    }
    // Advances by the saved size, even for an unknown or shrunken zone, or the following zones
    // would read the wrong bits.
    consumed += size;
  }
  const std::uint32_t tailStart = zones_.empty() ? 0 : zones_.back().idUpper;
  // With n 300 and 250 bits used by zones, the saved tail is 50 long; it fits a current tail
  // 280-330 and lands there. Without current zones the tail starts at 0 and covers the whole
  // array.
  if (tailStart < checkPointCount_ && n - consumed == checkPointCount_ - tailStart) {
    bits_.copyRange(tailStart, checkPointCount_, saved, consumed);
  }
  return true;
}

}  // namespace kiv
