#pragma once
// A writer of the filter sequence's saved form for tests and fuzz seeds, written from the
// format's description (engine/layers/filter_sequence.h) and independent of the sequence's own
// writer. The entry count and the flags can be broken on purpose.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/sec_writer.h"

namespace layerstest {

struct SavedParameter {
  static SavedParameter value(std::int32_t v) { return {0, v, {}}; }
  static SavedParameter resource(std::string name) { return {1, 0, std::move(name)}; }
  std::uint8_t flag = 0;
  std::int32_t integer = 0;
  std::string name;
};

struct SavedFilter {
  std::int32_t id = 0;
  std::int32_t orderKey = 0;
  std::int32_t firstParameterIndex = 100;
  std::string typeName;
  std::vector<SavedParameter> parameters;
};

inline vell::testsupport::ByteVector writeSavedFilters(const std::vector<SavedFilter>& filters,
                                                       std::optional<std::uint32_t> count = std::nullopt) {
  vell::testsupport::Bytes b;
  b.u32(count.value_or(static_cast<std::uint32_t>(filters.size())));
  for (const SavedFilter& f : filters) {
    b.i32(f.id).i32(f.orderKey).i32(f.firstParameterIndex).sized(f.typeName);
    b.u32(static_cast<std::uint32_t>(f.parameters.size()));
    for (const SavedParameter& p : f.parameters) {
      b.u8(p.flag);
      if (p.flag == 1) {
        b.sized(p.name);
      } else {
        b.i32(p.integer);
      }
    }
  }
  return b.take();
}

}  // namespace layerstest
