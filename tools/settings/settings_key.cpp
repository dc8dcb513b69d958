/*
 * Opens one game's key in the current user's store through the base class's key helper, and
 * empties that key on request. A key that does not open counts as already reset.
 */
#include "tools/settings/settings_key.h"

namespace proptool {

using vell::util::AppSettings;
using vell::util::SettingsKey;

GameSettingsKey::GameSettingsKey(const kivtools::GameIdentity& game, bool create)
    : AppSettings(game.manufacturer, game.application) {
  if (create)
    impl().createKey(vell::util::HKEY_CURRENT_USER, game.category);
  else
    impl().openKey(vell::util::HKEY_CURRENT_USER, game.category);
}

ResetResult resetGameSettings(const kivtools::GameIdentity& game) {
  const std::u16string path = AppSettings::Impl::keyPath(game.manufacturer, game.application, game.category);
  if (path.empty()) return ResetResult::NoKey;
  std::optional<SettingsKey> key = SettingsKey::open(vell::util::HKEY_CURRENT_USER, path, false);
  if (!key) return ResetResult::Reset;  // nothing stored
  bool ok = key->clearValues();
  // The delete stands left of && so that it runs even when clearing the values failed.
  ok = SettingsKey::deleteKey(vell::util::HKEY_CURRENT_USER, path + u"\\keybindings") && ok;
  return ok ? ResetResult::Reset : ResetResult::Failed;
}

}  // namespace proptool
