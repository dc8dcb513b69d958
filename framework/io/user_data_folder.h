#pragma once
// Where the per-user data (saves, the system file, the log) lives. Three rules, each falling
// through to the next when it gives nothing:
//   1 the folder named by the setting "UserDataDirStr" (it must exist);
//   2 the application data folder (XDG data home) + manufacturer + application [+ category];
//   3 beside the program: programFolder (or the program's own folder) + "UserData" + the login
//     name (or "UnknownUserName").
// The rule comes from the setting "UserDataDirType" (current user first, then the machine) or
// else `defaultType`. Names from the scenario are used only when they are plain folder names,
// so the folder can never be moved outside these places.
#include <string>
#include <utility>

namespace vell::util {

struct UserDataFolder {
  UserDataFolder() = default;
  UserDataFolder(std::u16string manufacturer, std::u16string application, std::u16string category, int defaultType);

  std::u16string manufacturer;
  std::u16string application;
  std::u16string category;  // may be empty
  // Only compute the folders, never create them.
  bool computeOnly = false;
  // The base of rule 3; empty means the program's own folder.
  std::u16string programFolder;
  // The rule when the settings hold no valid one.
  int defaultType = 2;
  // Set when a stored "UserDataDirType" was outside 1-3.
  bool invalidSettingSeen = false;

  // (type, folder text) from the settings, or (defaultType, empty).
  std::pair<int, std::u16string> readSetting();
  // The user data folder without trailing separator; empty when every rule failed. Reads the
  // settings again on every call.
  std::u16string getPath();
  // (the rule that produced the path, the path), or (0, empty).
  std::pair<int, std::u16string> resolve(int type, const std::u16string& explicitFolder);
  // The folder that a rule's folders are made in and that nothing may remove: rule 1 the
  // chosen folder itself (`path`), rule 2 the application data folder, rule 3 the program
  // folder; empty for any other rule. No trailing separator.
  std::u16string rootFolder(int type, const std::u16string& path) const;

  // Stores the player's choice as "UserDataDirType" (DWORD) and "UserDataDirStr" (string) in
  // the current user's key, creating it; false when a name is empty or a write fails.
  bool writeSetting(int type, const std::u16string& folderText);
};

}  // namespace vell::util
