#include "title/tessaro09sys_app.h"

#include "framework/core/log.h"

namespace tessaro09sys {

Tessaro09SysApp::Tessaro09SysApp(const std::u16string& name) : AppBase(name) {}

bool Tessaro09SysApp::initialize() {
  if (!AppBase::initialize()) return false;
  offerAutosaveRecovery();
  return true;
}

// Reading the file as a save file, loading it and removing it all go through the context
// manager. Until it exists the file is left alone: it may hold the player's game, which this
// program cannot read yet.
void Tessaro09SysApp::offerAutosaveRecovery() {
  vell::core::logPrintf(4, u"Autosave recovery offer (%s): not built", kAutosaveRecoveryFileName);
}

void Tessaro09SysApp::onExit() {
  AppBase::onExit();
  vell::core::logPrintf(4, u"Autosave removal at exit (%s): not built", kAutosaveRecoveryFileName);
}

}  // namespace tessaro09sys
