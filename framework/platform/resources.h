#pragma once
// Program resources (FindResource, SizeofResource, LoadResource, LockResource): byte blocks
// compiled into the executable by vell_add_resources (cmake/vell_resources.cmake) from the
// files <folder>/<TYPE>/<NAME>[.ext], found by (type, name). Types and names match
// case-insensitively (ASCII letters), and a name "#115" is the same as "115". The bytes are never
// copied: the pointers stay valid for the whole process. A later registration of the same type
// and name hides an earlier one until it is removed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vell::platform {

struct ResourceEntry {
  const char16_t* type;
  const char16_t* name;
  const unsigned char* begin;
  const unsigned char* end;
};

// Adds a table of entries with static storage (kept by pointer). Answers true, so generated
// code can call it from a static initializer. Any thread.
bool registerResources(const ResourceEntry* entries, std::size_t count);
void unregisterResources(const ResourceEntry* entries);

// The bytes of the resource; nothing when no resource has that type and name.
std::optional<std::span<const std::uint8_t>> findResource(std::u16string_view type, std::u16string_view name);

// A resource that lives as long as this object, with bytes of its own (tests and tools).
class ScopedResource {
 public:
  ScopedResource(std::u16string type, std::u16string name, std::vector<std::uint8_t> bytes);
  ScopedResource(std::u16string type, std::u16string name, std::string_view bytes);
  ~ScopedResource();
  ScopedResource(const ScopedResource&) = delete;
  ScopedResource& operator=(const ScopedResource&) = delete;

 private:
  std::u16string type_;
  std::u16string name_;
  std::vector<std::uint8_t> bytes_;
  ResourceEntry entry_;
};

}  // namespace vell::platform
