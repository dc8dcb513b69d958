#pragma once
// The tools refuse to work while their game runs: they take the game's own single-instance lock
// (framework/platform/single_instance.h, named by the game's global application id) and hold it
// for their whole run, so the game cannot start meanwhile either. While the game holds it, a box
// asks the player to close the game: OK tries again, Cancel gives up.
#include <string>

#include "framework/platform/single_instance.h"
#include "tools/common/tool_ui.h"

namespace kivtools {

struct RunningGameTexts {
  std::u16string format;   // the box's text; its "%s" is replaced by the game's title
  std::u16string caption;
};

// True when the lock is held now, or when the id is empty (a game without one cannot be
// checked); false when the player cancelled. A lock that cannot be taken for another reason
// (no private runtime folder) does not hold the tool back: the game could not take it either.
bool takeGameLock(vell::platform::InstanceLock& lock, const std::u16string& globalAppId, const std::u16string& title,
                  const RunningGameTexts& texts, ToolUi& ui);

}  // namespace kivtools
