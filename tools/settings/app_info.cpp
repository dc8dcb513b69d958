/*
 * Fills the settings tool's record of its game from the scenario file and gives the shared
 * scenario lookup this tool's texts and folder. The forced settings are kept as a map and looked
 * up by name when a default is needed.
 */
#include "tools/settings/app_info.h"

#include "engine/script/sec_reader.h"
#include "framework/core/app_win32.h"

namespace proptool {

bool AppInfo::load(const std::u16string& path) {
  kiv::SecReader reader;
  // A failed open returns before anything is assigned, so the record keeps its earlier contents.
  if (!reader.open(path)) return false;
  // Assigns only the inherited identity part; the client size and the forced settings are filled
  // below.
  static_cast<kivtools::GameIdentity&>(*this) = kivtools::readGameIdentity(reader);
  const kiv::SecOptionMapPtr window = reader.getOptionMap("MainWindow");
  clientWidth = kiv::getMapOptionInt(window, "ClientWidth", 640);
  clientHeight = kiv::getMapOptionInt(window, "ClientHeight", 480);
  // A size below 1 becomes 0, a minimum that filters out no display mode: a width of -5 gives 0.
  if (clientWidth < 1) clientWidth = 0;
  if (clientHeight < 1) clientHeight = 0;
  forcedStatus = reader.getOptionMap("SettingItemForcedStatus");
  return true;
}

int AppInfo::getDefaultValue(const std::string& name, int defaultValue) const {
  // A scenario without forced settings leaves the caller's default in force.
  if (!forcedStatus) return defaultValue;
  return kiv::getMapOptionInt(forcedStatus->findAs<kiv::SecOptionMap>(name), "DefaultValue", defaultValue);
}

std::u16string findScenarioFile(const std::vector<std::u16string>& arguments, kivtools::ToolUi& ui) {
  const kivtools::LookupTexts texts{u"シナリオファイルが見つかりませんでした。", kErrorCaption,
                                    u"シナリオファイルを選択してください"};
  return kivtools::findScenarioFile(arguments, getProgramFolder(), texts, ui);
}

std::u16string getProgramFolder() { return vell::core::getModuleDirectory(); }

}  // namespace proptool
