#pragma once
// The settings tool's view of its game: the identity read from the scenario file, the game's
// client size (the smallest full-screen resolution worth offering) and the forced settings of
// the scenario.
#include <string>
#include <vector>

#include "engine/script/sec_option.h"
#include "tools/common/scenario_lookup.h"

namespace proptool {

struct AppInfo : kivtools::GameIdentity {
  int clientWidth = 640;   // "MainWindow"."ClientWidth"; below 1 it is 0
  int clientHeight = 480;  // "MainWindow"."ClientHeight"
  kiv::SecOptionMapPtr forcedStatus;  // "SettingItemForcedStatus"

  // Opens the scenario file and fills the record; false when it does not open as one.
  bool load(const std::u16string& path);
  // The scenario's forced default of a setting: the integer "DefaultValue" of its entry in
  // "SettingItemForcedStatus", else `defaultValue`.
  int getDefaultValue(const std::string& name, int defaultValue) const;
};

// The settings tool's lookup: its texts with tools/common/scenario_lookup.h.
std::u16string findScenarioFile(const std::vector<std::u16string>& arguments, kivtools::ToolUi& ui);

// The program folder: the folder of the tool's own executable.
std::u16string getProgramFolder();

// The captions of the tool's boxes.
inline constexpr char16_t kErrorCaption[] = u"エラー報告";
inline constexpr char16_t kConfirmCaption[] = u"確認";

}  // namespace proptool
