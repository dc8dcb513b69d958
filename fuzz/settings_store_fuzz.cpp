// The settings store's file reader over arbitrary bytes: it must stop at the first broken line
// and say where, and whatever it took must come back unchanged through the writer (the next
// write of the key replaces the file with exactly these values).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/io/settings_store.h"

namespace {

bool same(const vell::util::StoredValue& a, const vell::util::StoredValue& b) {
  return a.name == b.name && a.type == b.type && a.dword == b.dword && a.text == b.text && a.line == b.line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vell::util;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const settingsstore::ParseResult read = settingsstore::parse(bytes);
  if (read.damaged && read.badLine < 1) __builtin_trap();
  if (!read.damaged && !read.values.empty() && read.badLine != 0) __builtin_trap();
  const std::string written = settingsstore::format(read.values);
  const settingsstore::ParseResult again = settingsstore::parse(written);
  if (again.damaged || again.values.size() != read.values.size()) __builtin_trap();
  for (std::size_t i = 0; i < read.values.size(); ++i) {
    if (!same(read.values[i], again.values[i])) __builtin_trap();
    for (std::size_t j = 0; j < i; ++j) {
      // One value a name, whatever its spelling.
      if (settingsstore::sameValueName(read.values[i].name, read.values[j].name)) __builtin_trap();
    }
  }
  return 0;
}
