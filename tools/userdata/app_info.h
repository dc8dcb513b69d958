#pragma once
// The save-data tool's view of its game: the identity read from the scenario file, the rule of
// its save folder, and the names of its save files.
#include <string>
#include <vector>

#include "tools/common/scenario_lookup.h"
#include "tools/userdata/save_files.h"

namespace userdata {

struct AppInfo : kivtools::GameIdentity {
  int defaultSaveFolderKind = 2;         // "ContextDirTypeDefault"; outside 1 to 3 it is 2
  SaveFileNames saveFiles;              // with the save-file extension ("ContextFileDotExtension")

  // Finds and reads the scenario file (the lookup of tools/common/scenario_lookup.h); false
  // after the lookup's box, or after box 143 when the file does not open as a scenario.
  bool load(const std::vector<std::u16string>& arguments, kivtools::ToolUi& ui);
  // The fields from an open scenario.
  void fill(const kiv::SecReader& reader);
};

// The folder of the tool's own executable, with a trailing separator.
std::u16string getProgramFolder();

struct SaveFolder {
  int kind = 0;                // the rule that gave the folder (1 to 3), 0 for none
  std::u16string folder;       // empty: the rule found none
  std::u16string root;         // the folder nothing is removed above (see UserDataFolder::rootFolder)
};
// The save folder as the game computes it (framework/io/user_data_folder.h, creating it as the
// game would).
SaveFolder getSaveFolder(const AppInfo& info);
// Stores the player's choice for the game and the tool; false when it cannot be stored.
bool setSaveFolder(const AppInfo& info, int kind, const std::u16string& folder);
// The stored choice as the save-folder dialog shows it: the default kind and an empty text
// when nothing is stored.
std::pair<int, std::u16string> readSaveFolderChoice(const AppInfo& info);

}  // namespace userdata
