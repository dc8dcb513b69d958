/*
 * Keeps a process-wide list of resource tables and looks up byte blocks by type and name. Tables
 * are added at the end and searched from the end, which is how newer entries hide older ones. A
 * scoped resource uses the same path by registering a table of one entry that points into its own
 * members. One mutex guards the list, but not the bytes a lookup hands out.
 */
#include "framework/platform/resources.h"

#include <algorithm>
#include <mutex>

namespace vell::platform {
namespace {

struct Table {
  const ResourceEntry* entries;
  std::size_t count;
};

struct Registry {
  std::mutex lock;
  std::vector<Table> tables;
};

Registry& registry() {
  // Never destroyed: static initializers of other objects register into it before main.
  static Registry* r = new Registry;
  return *r;
}

char16_t upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// "#115" names the integer id 115, as the Windows resource functions read it.
std::u16string_view normalized(std::u16string_view s) {
  // A lone "#" or a mixed name such as "#12a" is left as it is and compared literally.
  if (s.size() > 1 && s[0] == u'#' &&
      std::all_of(s.begin() + 1, s.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
    s.remove_prefix(1);
  }
  return s;
}

bool sameName(std::u16string_view a, std::u16string_view b) {
  a = normalized(a);
  b = normalized(b);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

}  // namespace

bool registerResources(const ResourceEntry* entries, std::size_t count) {
  auto& r = registry();
  std::lock_guard<std::mutex> l(r.lock);
  r.tables.push_back({entries, count});
  return true;
}

void unregisterResources(const ResourceEntry* entries) {
  auto& r = registry();
  std::lock_guard<std::mutex> l(r.lock);
  // Searched from the back, so if the same table was registered twice, the latest registration
  // goes first. An unknown pointer changes nothing.
  auto it = std::find_if(r.tables.rbegin(), r.tables.rend(), [&](const Table& t) { return t.entries == entries; });
  // erase needs a forward iterator, and a reverse iterator's base() lies one past its element.
  // With tables A, B, A the match is index 2 and its base() is the end, so stepping on once first
  // gives index 2.
  if (it != r.tables.rend()) r.tables.erase(std::next(it).base());
}

std::optional<std::span<const std::uint8_t>> findResource(std::u16string_view type, std::u16string_view name) {
  auto& r = registry();
  std::lock_guard<std::mutex> l(r.lock);
  for (auto t = r.tables.rbegin(); t != r.tables.rend(); ++t) {
    // Counts down from the table's size, so the last of two equal entries in one table wins too; i
    // - 1 keeps the unsigned index from passing below zero.
    for (std::size_t i = t->count; i > 0; --i) {
      const ResourceEntry& e = t->entries[i - 1];
      if (sameName(e.type, type) && sameName(e.name, name)) {
        return std::span<const std::uint8_t>(e.begin, static_cast<std::size_t>(e.end - e.begin));
      }
    }
  }
  return std::nullopt;
}

ScopedResource::ScopedResource(std::u16string type, std::u16string name, std::vector<std::uint8_t> bytes)
    : type_(std::move(type)), name_(std::move(name)), bytes_(std::move(bytes)) {
  // The pointers are taken from the members, after the moves, because the arguments no longer hold
  // the data. They stay valid only while the members are unchanged, and spans from `findResource`
  // end with this object.
  entry_ = {type_.c_str(), name_.c_str(), bytes_.data(), bytes_.data() + bytes_.size()};
  registerResources(&entry_, 1);
}

ScopedResource::ScopedResource(std::u16string type, std::u16string name, std::string_view bytes)
    : ScopedResource(std::move(type), std::move(name), std::vector<std::uint8_t>(bytes.begin(), bytes.end())) {}

ScopedResource::~ScopedResource() { unregisterResources(&entry_); }

}  // namespace vell::platform
