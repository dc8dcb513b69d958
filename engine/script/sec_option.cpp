/*
 * Looks options up by name in one map, without descending into nested maps. The reader getters
 * delegate to the map getters on the scenario's root map, and those filter by node kind through
 * findAs(). A null reader or null map also ends in the default, so callers need no check.
 */
#include "engine/script/sec_option.h"

#include "engine/script/sec_reader.h"

namespace kiv {

SecOptionPtr SecOptionMap::find(const std::string& name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : it->second;
}

// ---- getters

std::int32_t getMapOptionInt(const SecOptionMapPtr& map, const std::string& name, std::int32_t def) {
  if (!map) return def;
  auto v = map->findAs<SecOptionInteger>(name);
  return v ? v->value : def;
}

std::u16string getMapOptionString(const SecOptionMapPtr& map, const std::string& name, const std::u16string& def) {
  if (!map) return def;
  auto v = map->findAs<SecOptionString>(name);
  return v ? v->value : def;
}

std::int32_t getSecOptionInt(const SecReader* reader, const std::string& name, std::int32_t def) {
  return reader ? getMapOptionInt(reader->options(), name, def) : def;
}

std::u16string getSecOptionString(const SecReader* reader, const std::string& name, const std::u16string& def) {
  return reader ? getMapOptionString(reader->options(), name, def) : def;
}

}  // namespace kiv
