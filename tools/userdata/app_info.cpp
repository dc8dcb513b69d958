/*
 * Turns the scenario file into the tool's picture of its game and answers save-folder questions
 * from it. Loading finds and opens the scenario, then copies its identity, default folder kind and
 * file names. Each folder function afterwards builds a fresh rule from those fields, so the stored
 * choice is read anew on every call.
 */
#include "tools/userdata/app_info.h"

#include "engine/script/sec_reader.h"
#include "framework/core/app_win32.h"
#include "framework/io/user_data_folder.h"
#include "tools/userdata/string_table.h"

namespace userdata {
namespace {

vell::util::UserDataFolder folderRule(const AppInfo& info) {
  vell::util::UserDataFolder rule(info.manufacturer, info.application, info.category, info.defaultSaveFolderKind);
  // Set apart from the constructor's arguments, and before a caller can resolve a folder with the
  // rule.
  rule.programFolder = info.programFolder;
  return rule;
}

}  // namespace

void AppInfo::fill(const kiv::SecReader& reader) {
  // The cast assigns only the GameIdentity part; the fields AppInfo adds are set below.
  static_cast<kivtools::GameIdentity&>(*this) = kivtools::readGameIdentity(reader);
  defaultSaveFolderKind = kiv::getSecOptionInt(&reader, "ContextDirTypeDefault", 2);
  if (defaultSaveFolderKind < 1 || defaultSaveFolderKind > 3) defaultSaveFolderKind = 2;
  saveFiles = SaveFileNames::fromScenario(reader);
}

bool AppInfo::load(const std::vector<std::u16string>& arguments, kivtools::ToolUi& ui) {
  const kivtools::LookupTexts texts{loadString(IDS_SCENARIO_NOT_FOUND), errorCaption(),
                                    u"シナリオファイルを選択してください"};
  const std::u16string path = kivtools::findScenarioFile(arguments, getProgramFolder(), texts, ui);
  if (path.empty()) return false;
  kiv::SecReader reader;
  if (!reader.open(path)) {
    ui.messageBox(loadString(IDS_SCENARIO_OPEN_FAILED), errorCaption(), kivtools::MessageButtons::Ok);
    return false;
  }
  fill(reader);
  return true;
}

std::u16string getProgramFolder() { return vell::core::getModuleDirectory(); }

SaveFolder getSaveFolder(const AppInfo& info) {
  vell::util::UserDataFolder rule = folderRule(info);
  const auto [type, text] = rule.readSetting();
  const auto [kind, folder] = rule.resolve(type, text);
  SaveFolder out;
  // Without a folder the kind stays 0, whatever kind resolve gave.
  if (folder.empty()) return out;
  out.kind = kind;
  out.folder = folder;
  out.root = rule.rootFolder(kind, folder);
  return out;
}

bool setSaveFolder(const AppInfo& info, int kind, const std::u16string& folder) {
  return folderRule(info).writeSetting(kind, folder);
}

std::pair<int, std::u16string> readSaveFolderChoice(const AppInfo& info) { return folderRule(info).readSetting(); }

}  // namespace userdata
