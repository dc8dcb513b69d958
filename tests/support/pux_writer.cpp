/*
 * Builds pux archives in memory, writing every number low byte first. The property encoders feed
 * the child plans, puxCollection turns a plan into the bytes of one data block, and writePuxLayout
 * places such blocks between the header and the table. Overrides go out as given, with no check
 * against the real sizes, so an archive can contradict itself on purpose.
 */
#include "tests/support/pux_writer.h"

#include <map>

namespace vell::testsupport {
namespace {

// Bytes above the requested count are dropped: 0x0102 in 2 bytes gives 02 01. The count must not
// exceed 8, the width of the value.
void putLe(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

// The value holds no length of its own; puxCollection writes that in front of it.
std::string puxString(std::string_view text) { return std::string(1, '\x01') + std::string(text); }

std::string puxInt32(std::int32_t value) {
  std::string out(1, '\x05');
  putLe(out, static_cast<std::uint32_t>(value), 4);
  return out;
}

std::string puxInt64(std::uint64_t value) {
  std::string out(1, '\x0A');
  putLe(out, value, 8);
  return out;
}

PuxChildPlan puxDataChild(std::string_view name, std::int32_t blockId) {
  return {{{"NAME", puxString(name)}, {"BID", puxInt32(blockId)}}};
}

PuxChildPlan puxCollectionChild(std::string_view name, std::int32_t blockId) {
  return {{{"NAME", puxString(name)}, {"CTYPE", puxInt32(1)}, {"BID", puxInt32(blockId)}}};
}

PuxChildPlan puxExternalChild(std::string_view name, std::string_view path, std::uint64_t offset, std::uint64_t size) {
  return {{{"NAME", puxString(name)},
           {"CTYPE", puxInt32(2)},
           {"EXTF-PATH", puxString(path)},
           {"EXTF-OFF", puxInt64(offset)},
           {"EXTF-SIZE", puxInt64(size)}}};
}

std::string puxCollection(const PuxCollectionPlan& plan) {
  std::string names;
  std::map<std::string, std::uint32_t> nameOffsets;
  for (const PuxChildPlan& child : plan.children) {
    for (const PuxProperty& p : child.properties) {
      if (nameOffsets.count(p.name)) continue;
      // Offsets count from the start of the name table and point at the length byte: after NAME (1
      // + 4 bytes) the next name is at 5. One length byte limits a name to 255 characters.
      nameOffsets[p.name] = static_cast<std::uint32_t>(names.size());
      names.push_back(static_cast<char>(p.name.size()));
      names += p.name;
    }
  }
  std::string out;
  putLe(out, 0x12345678u, 4);
  putLe(out, plan.nameTableSize.value_or(static_cast<std::uint32_t>(names.size())), 4);
  out += names;
  putLe(out, 0x9ABCDEF0u, 4);
  putLe(out, plan.childCount.value_or(static_cast<std::uint32_t>(plan.children.size())), 4);
  for (const PuxChildPlan& child : plan.children) {
    putLe(out, child.properties.size(), 4);
    for (const PuxProperty& p : child.properties) {
      putLe(out, p.nameOffset.value_or(nameOffsets[p.name]), 4);
      putLe(out, p.valueLength.value_or(static_cast<std::uint32_t>(p.value.size())), 4);
      out += p.value;
    }
  }
  return out;
}

PuxLayout writePuxLayout(const PuxArchive& archive) {
  constexpr std::uint64_t kHeaderSize = 28;
  PuxLayout layout;
  PuxBlockTable table;
  table.entries.push_back({-1, 0, kHeaderSize});
  std::uint64_t offset = kHeaderSize;
  for (const auto& block : archive.blocks) {
    layout.blockOffsets.push_back(offset);
    table.entries.push_back({block.id, offset, block.data.size()});
    offset += block.data.size();
  }
  layout.tableOffset = offset;
  // Count and end offset take 12 bytes, each entry 20; the added 1 is the table's own entry,
  // pushed next. One block of 10 bytes puts the table at 38 with size 72, ending at 110.
  const std::uint64_t tableSize = 12 + 20 * (table.entries.size() + 1);
  table.entries.push_back({-1, offset, tableSize});
  table.count = static_cast<std::int32_t>(table.entries.size());
  table.endOffset = offset + tableSize;
  // Edits come after the layout is fixed, so the header still points to the real table. Entries
  // added here are written, but the count stays unless it is edited too.
  if (archive.editTable) archive.editTable(table);

  std::string& out = layout.bytes;
  // Cut or padded to exactly four bytes, which keeps the header at kHeaderSize and the block
  // offsets true.
  out += archive.magic.substr(0, 4);
  out.resize(4, ' ');
  putLe(out, archive.major, 2);
  putLe(out, archive.minor, 2);
  putLe(out, layout.tableOffset, 8);
  putLe(out, archive.headerValue1, 4);
  putLe(out, archive.headerValue2, 4);
  putLe(out, static_cast<std::uint32_t>(archive.rootBlockId), 4);
  for (const auto& block : archive.blocks) out += block.data;
  putLe(out, static_cast<std::uint32_t>(table.count), 4);
  putLe(out, table.endOffset, 8);
  for (const PuxBlockEntry& e : table.entries) {
    putLe(out, static_cast<std::uint32_t>(e.id), 4);
    putLe(out, e.offset, 8);
    putLe(out, e.size, 8);
  }
  return layout;
}

std::string writePux(const PuxArchive& archive) { return writePuxLayout(archive).bytes; }

}  // namespace vell::testsupport
