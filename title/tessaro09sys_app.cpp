#include "title/tessaro09sys_app.h"

#include "engine/app/app_base_traits.h"
#include "engine/context/context_manager.h"
#include "framework/core/message.h"
#include "framework/io/path.h"
#include "title/autosave_recovery.h"
#include "title/save_commands.h"

namespace tessaro09sys {

Tessaro09SysApp::Tessaro09SysApp(const std::u16string& name) : AppBase(name) {
  // The save screens are this title's: the engine's assembly builds them through this.
  traits().buildSaveLoadCommands = &buildSaveLoadCommands;
}

Tessaro09SysApp::~Tessaro09SysApp() = default;

bool Tessaro09SysApp::initialize() {
  if (!AppBase::initialize()) return false;
  offerAutosaveRecovery();
  return true;
}

void Tessaro09SysApp::offerAutosaveRecovery() {
  kiv::AppBaseTraits& r = traits();
  if (!r.contextManager) return;
  recovery_ = std::make_unique<AutosaveRecovery>(r.contextManager, r.messageBoxFactory, r.pauseState);
  recovery_->offer(r.contextManager->makePath(kAutosaveRecoveryFileName));
  // An engine box waits for the player while the game is paused. The pause reaches the Decoder
  // as a posted event, and the main loop runs due timers (the scenario's first step) before it
  // delivers posted events: deliver them now, so that the scenario waits from its first command.
  if (recovery_->asking()) vell::core::MessagePump::getInstance().process();
}

void Tessaro09SysApp::onExit() {
  AppBase::onExit();
  // Kept for the whole run so a declined recovery can still be copied away; gone at exit.
  if (const auto& manager = traits().contextManager)
    vell::io::removeFileOrDirectory(manager->makePath(kAutosaveRecoveryFileName));
}

}  // namespace tessaro09sys
