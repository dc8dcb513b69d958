#pragma once
// Writes pux archives for tests, including damaged ones. The layout is fixed: the 28-byte
// header (a block without id), the data blocks in the order given, then the block allocation
// table as the last block (without id). Every field can be replaced on purpose: the table through
// `PuxArchive::editTable`, a collection's sizes, name offsets and value lengths through the
// overrides of `PuxCollectionPlan` and `PuxProperty`.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vell::testsupport {

// Encoded property values: the type tag, then the payload.
std::string puxString(std::string_view text);
std::string puxInt32(std::int32_t value);
std::string puxInt64(std::uint64_t value);

struct PuxProperty {
  PuxProperty(std::string name, std::string value) : name(std::move(name)), value(std::move(value)) {}
  std::string name;
  std::string value;  // encoded, see above
  // Written in place of the offset of the name's length byte.
  std::optional<std::uint32_t> nameOffset;
  // Written in place of the value's length (the value's bytes are written as they are).
  std::optional<std::uint32_t> valueLength;
};

struct PuxChildPlan {
  std::vector<PuxProperty> properties;
};

// Common children.
PuxChildPlan puxDataChild(std::string_view name, std::int32_t blockId);
PuxChildPlan puxCollectionChild(std::string_view name, std::int32_t blockId);
PuxChildPlan puxExternalChild(std::string_view name, std::string_view path, std::uint64_t offset, std::uint64_t size);

struct PuxCollectionPlan {
  PuxCollectionPlan(std::vector<PuxChildPlan> children = {}, std::optional<std::uint32_t> nameTableSize = std::nullopt,
                    std::optional<std::uint32_t> childCount = std::nullopt)
      : children(std::move(children)), nameTableSize(nameTableSize), childCount(childCount) {}
  std::vector<PuxChildPlan> children;
  // Replace the name table's stored size N and the child count K.
  std::optional<std::uint32_t> nameTableSize;
  std::optional<std::uint32_t> childCount;
};
// A collection's bytes. The name table holds every property name once, in order of first use.
std::string puxCollection(const PuxCollectionPlan& plan);

struct PuxBlockEntry {
  std::int32_t id = -1;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

struct PuxBlockTable {
  std::int32_t count = 0;  // n as written
  std::uint64_t endOffset = 0;
  std::vector<PuxBlockEntry> entries;
};

struct PuxArchive {
  struct Block {
    std::int32_t id = -1;
    std::string data;
  };
  std::vector<Block> blocks;
  std::int32_t rootBlockId = 0;
  std::string magic = "PUX ";
  std::uint16_t major = 1;
  std::uint16_t minor = 0;
  std::uint32_t headerValue1 = 0;
  std::uint32_t headerValue2 = 0;
  // Called with the correct table before it is written.
  std::function<void(PuxBlockTable&)> editTable;
};

struct PuxLayout {
  std::string bytes;
  std::uint64_t tableOffset = 0;
  // Offset of each data block (in the order given).
  std::vector<std::uint64_t> blockOffsets;
};

PuxLayout writePuxLayout(const PuxArchive& archive);
std::string writePux(const PuxArchive& archive);

}  // namespace vell::testsupport
