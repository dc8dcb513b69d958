/*
 * Finds the folder for per-user data and stores the player's choice of it. getPath passes the pair
 * from readSetting to resolve, which tries the chosen rule and falls through to later ones, so the
 * rule number it answers can differ from the one asked for. rootFolder needs that answered number
 * and path, not the stored ones. writeSetting stores what readSetting finds on the next call.
 */
#include "framework/io/user_data_folder.h"

#include "framework/core/app_win32.h"
#include "framework/io/path.h"
#include "framework/io/settings.h"
#include "framework/io/settings_detail.h"
#include "framework/io/shell.h"
#include "framework/platform/file.h"

namespace vell::util {
namespace {

// Opens the application's key (its category key when there is one), or creates it for writing.
class ChoiceKey : public AppSettings {
 public:
  using AppSettings::AppSettings;
  bool openFor(SettingsRoot root, const std::u16string& category) { return impl().openKey(root, category); }
  bool createFor(const std::u16string& category) { return impl().createKey(HKEY_CURRENT_USER, category); }
};

// Shared by resolve and rootFolder, so both name the same base for rule 3.
std::u16string programBase(const std::u16string& programFolder) {
  return io::removeTrailingSeparator(programFolder.empty() ? core::getModuleDirectory() : programFolder);
}

// joinFolder, with a report when a scenario name is not a plain folder name.
std::u16string joinChecked(const std::u16string& folder, const std::u16string& name, bool computeOnly) {
  // An empty name is not reported here but left to joinFolder. A refused name gives an empty path,
  // which resolve takes as the failure of that rule.
  if (!name.empty() && !io::isPlainPathComponent(name)) {
    detail::reportUnusableFolderName(name);
    return {};
  }
  return joinFolder(folder, name, computeOnly);
}

}  // namespace

UserDataFolder::UserDataFolder(std::u16string m, std::u16string a, std::u16string c, int type)
    : manufacturer(std::move(m)), application(std::move(a)), category(std::move(c)), defaultType(type) {}

std::pair<int, std::u16string> UserDataFolder::readSetting() {
  // The type and the text come from the same key, never one from each root. With 7 stored for the
  // user and 2 for the machine, the flag is set and the machine's pair is used.
  for (SettingsRoot root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    ChoiceKey settings(manufacturer, application);
    if (!settings.openFor(root, category) || !settings.hasValue("UserDataDirType")) continue;
    const int type = settings.readInt("UserDataDirType", 0);
    const std::u16string text = settings.readString("UserDataDirStr", u"");
    if (type >= 1 && type <= 3) return {type, text};
    invalidSettingSeen = true;
  }
  return {defaultType, u""};
}

std::u16string UserDataFolder::getPath() {
  const auto [type, text] = readSetting();
  return resolve(type, text).second;
}

std::pair<int, std::u16string> UserDataFolder::resolve(int type, const std::u16string& explicitFolder) {
  // An empty text or a folder that does not exist leaves type at 1, so the next block tries rule
  // 2. The folder must exist even when computeOnly is set.
  if (type == 1 && !explicitFolder.empty()) {
    const std::u16string full = io::getFullPath(explicitFolder);
    if (!full.empty() && platform::getPathKind(full) == platform::PathKind::Directory) {
      return {1, io::removeTrailingSeparator(full)};
    }
  }
  // Type 3 skips this block, so a failed rule 3 never comes back to rule 2.
  if (type != 3) {
    std::u16string path = getAppDataFolder();
    // The data home may be missing on a fresh account; it is made for its owner alone.
    if (!path.empty() && !computeOnly) platform::createDirectories(path, true);
    // Each level is joined to the one before, so the order matters, and the first failure ends the
    // loop with an empty path. Only an empty category is skipped.
    for (const std::u16string* level : {&manufacturer, &application, &category}) {
      if (path.empty()) break;
      if (level == &category && category.empty()) continue;
      path = joinChecked(path, *level, computeOnly);
    }
    if (!path.empty()) return {2, path};
  }
  const std::u16string base = programBase(programFolder);
  if (!base.empty()) {
    std::u16string user = getUserName();
    // The login name passes the same folder-name check as the scenario names; when it is refused,
    // the answer is (0, empty).
    if (user.empty()) user = u"UnknownUserName";
    std::u16string path = joinFolder(base, u"UserData", computeOnly);
    if (!path.empty()) path = joinChecked(path, user, computeOnly);
    if (!path.empty()) return {3, path};
  }
  return {0, u""};
}

std::u16string UserDataFolder::rootFolder(int type, const std::u16string& path) const {
  switch (type) {
    case 1: return io::removeTrailingSeparator(path);
    case 2: return getAppDataFolder();
    case 3: return programBase(programFolder);
    default: return {};
  }
}

bool UserDataFolder::writeSetting(int type, const std::u16string& folderText) {
  ChoiceKey settings(manufacturer, application);
  // Written under the current user, the root that readSetting tries first, so the choice wins over
  // a machine-wide one.
  if (!settings.createFor(category)) return false;
  settings.writeInt("UserDataDirType", type);
  settings.writeString("UserDataDirStr", folderText);
  return !settings.hasError();
}

}  // namespace vell::util
