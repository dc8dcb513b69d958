/*
 * Takes the game's lock, asking the player to close the game as long as something else holds it.
 */
#include "tools/common/running_game.h"

#include "framework/core/wformat.h"

namespace kivtools {

bool takeGameLock(vell::platform::InstanceLock& lock, const std::u16string& globalAppId, const std::u16string& title,
                  const RunningGameTexts& texts, ToolUi& ui) {
  if (globalAppId.empty()) return true;
  // Only HeldElsewhere keeps the loop going; another result ends it with true, and each OK tries
  // the lock again.
  while (lock.acquire(globalAppId) == vell::platform::InstanceLockResult::HeldElsewhere) {
    const std::u16string text = vell::core::wformat(texts.format.c_str(), title);
    if (ui.messageBox(text, texts.caption, MessageButtons::OkCancel) != MessageAnswer::Ok) return false;
  }
  return true;
}

}  // namespace kivtools
