/*
 * Builds the archive front to back in one byte vector: header, entry data, then the table, whose
 * offset is patched into the header once it is known. Offsets and sizes are noted while the data
 * is written, because the table that repeats them comes last. An override changes only the field
 * it names; the bytes around it keep their computed layout.
 */
#include "tests/support/war_writer.h"

#include "tests/support/byte_buffer.h"

namespace vell::testsupport {

std::vector<std::uint8_t> writeWar(const WarArchive& archive) {
  std::vector<std::uint8_t> out{'w', 'a', 'r', ' '};
  put32(out, 0);
  put32(out, archive.count.value_or(static_cast<std::uint32_t>(archive.entries.size())));
  put32(out, archive.stride);
  std::vector<std::uint32_t> offsets;
  std::vector<std::uint32_t> sizes;
  for (const WarEntryPlan& e : archive.entries) {
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    const std::size_t start = out.size();
    if (e.codec == 0 || e.codec == 1) {
      put32(out, e.formatLength.value_or(static_cast<std::uint32_t>(e.format.size())));
      put32(out, static_cast<std::uint32_t>(e.samples.size()));
      out.insert(out.end(), e.format.begin(), e.format.end());
    }
    out.insert(out.end(), e.samples.begin(), e.samples.end());
    sizes.push_back(static_cast<std::uint32_t>(out.size() - start));
  }
  const auto table = static_cast<std::uint32_t>(out.size());
  // One codec 2 entry with 10 sample bytes puts the table at 16 + 10 = 26. The offset names the
  // eight zero bytes, not the first entry after them.
  put32At(out, 4, archive.table.value_or(table));
  out.insert(out.end(), 8, 0);
  for (std::size_t i = 0; i < archive.entries.size(); ++i) {
    const WarEntryPlan& e = archive.entries[i];
    const std::size_t start = out.size();
    put32(out, e.dataOffset.value_or(offsets[i]));
    put32(out, e.dataSize.value_or(sizes[i]));
    put32(out, e.loopStart);
    put32(out, e.loopEnd);
    put32(out, static_cast<std::uint32_t>(e.loopCount));
    out.push_back(e.codec);
    out.push_back(e.flags);
    out.push_back(0);
    out.push_back(0);
    while (out.size() - start < archive.stride) out.push_back(0xEE);
  }
  return out;
}

}  // namespace vell::testsupport
