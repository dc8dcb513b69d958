#pragma once
// The game's settings key, SOFTWARE\<manufacturer>\<application>[\<category>] in the current
// user's settings store (framework/io/settings.h): the key the game reads at start-up.
#include "framework/io/settings.h"
#include "tools/common/scenario_lookup.h"

namespace proptool {

class GameSettingsKey : public vell::util::AppSettings {
 public:
  // Opens the key for reading, or with `create` for writing (made when missing). Not open when
  // the manufacturer or the application is empty.
  GameSettingsKey(const kivtools::GameIdentity& game, bool create);
};

enum class ResetResult {
  Reset,      // the game's values and its key bindings are gone (or were never stored)
  NoKey,      // the game has no settings key (no manufacturer or application)
  Failed,     // a part could not be removed
};

// Removes what the game stores in its key: every value of the key (window placement, display
// mode, user settings, the save-folder choice) and its subkey "keybindings". Other subkeys stay:
// with an empty category the key is the family's key, whose subkeys are the sibling games.
ResetResult resetGameSettings(const kivtools::GameIdentity& game);

}  // namespace proptool
