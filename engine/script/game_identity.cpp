/*
 * Reads the game's naming options from the scenario and derives from them the name a running game
 * is found under, preferring an explicit one.
 */
#include "engine/script/game_identity.h"

#include "engine/script/sec_reader.h"

namespace kiv {

GameRegistryNames readRegistryNames(const SecReader* reader) {
  GameRegistryNames n;
  if (!reader) return n;
  const SecOptionMapPtr map = reader->getOptionMap("Registry");
  n.manufacturer = getMapOptionString(map, "Manufacturer", u"");
  n.application = getMapOptionString(map, "Application", u"");
  n.category = getMapOptionString(map, "Category", u"");
  return n;
}

std::u16string makeGlobalAppId(const SecReader* reader) {
  const std::u16string given = getSecOptionString(reader, "GlobalAppId", u"");
  if (!given.empty()) return given;
  const GameRegistryNames n = readRegistryNames(reader);
  // Both names are required, but the category plays no part in the name.
  if (n.manufacturer.empty() || n.application.empty()) return {};
  std::u16string id = u"StudioVarnikAdventureSystemVersion5.GlobalAppId." + n.manufacturer + u"." + n.application;
  // Cuts the end, so long names that differ only beyond 250 units give the same id.
  if (id.size() > kMaxBuiltGlobalAppIdLength) id.resize(kMaxBuiltGlobalAppIdLength);
  return id;
}

}  // namespace kiv
