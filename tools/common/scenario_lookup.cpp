/*
 * Finds the scenario file and reads the game's identity from it. The candidates come from the
 * arguments or, without any, from the program folder; their number decides between a box, a direct
 * answer and the choice dialog. An empty path tells the caller to stop, and the box, where one is
 * due, has been shown by then.
 */
#include "tools/common/scenario_lookup.h"

#include <algorithm>

#include "engine/script/game_identity.h"
#include "engine/script/sec_reader.h"
#include "framework/io/path.h"
#include "framework/platform/file.h"

namespace kivtools {

// The extension is compared exactly, so "game.SEC5" is left out.
std::vector<std::u16string> listScenarioFiles(const std::u16string& folder) {
  std::vector<std::u16string> names = vell::platform::listDirectory(folder);
  // The listing has no order of its own; the choice dialog shows the files sorted.
  std::sort(names.begin(), names.end());
  std::vector<std::u16string> paths;
  for (const std::u16string& name : names) {
    if (vell::io::getExtension(name) == u".sec5") paths.push_back(vell::io::joinPath(folder, name));
  }
  return paths;
}

std::u16string findScenarioFile(const std::vector<std::u16string>& arguments, const std::u16string& programFolder,
                                const LookupTexts& texts, ToolUi& ui) {
  // Arguments replace the folder listing entirely; the two are not merged.
  const std::vector<std::u16string> candidates = arguments.empty() ? listScenarioFiles(programFolder) : arguments;
  if (candidates.empty()) {
    ui.messageBox(texts.notFound, texts.errorCaption, MessageButtons::Ok);
    return {};
  }
  // A single argument is returned unchecked; whether it opens shows only when the caller loads it.
  if (candidates.size() == 1) return candidates.front();
  const int chosen = ui.chooseScenario(texts.chooserCaption, candidates);
  // Covers the -1 of a cancelled dialog and keeps an index past the end from reaching the vector.
  if (chosen < 0 || static_cast<std::size_t>(chosen) >= candidates.size()) return {};
  return candidates[static_cast<std::size_t>(chosen)];
}

// The reader must already have opened the scenario.
GameIdentity readGameIdentity(const kiv::SecReader& reader) {
  GameIdentity id;
  id.title = kiv::getSecOptionString(&reader, "Title", u"");
  id.globalAppId = kiv::makeGlobalAppId(&reader);
  const kiv::GameRegistryNames names = kiv::readRegistryNames(&reader);
  id.manufacturer = names.manufacturer;
  id.application = names.application;
  id.category = names.category;
  id.programFolder = reader.folder();
  return id;
}

}  // namespace kivtools
