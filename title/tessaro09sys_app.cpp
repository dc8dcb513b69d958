#include "title/tessaro09sys_app.h"

#include "engine/app/app_base_traits.h"
#include "engine/context/context_manager.h"
#include "framework/io/path.h"
#include "title/autosave_recovery.h"

namespace tessaro09sys {

Tessaro09SysApp::Tessaro09SysApp(const std::u16string& name) : AppBase(name) {}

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
}

void Tessaro09SysApp::onExit() {
  AppBase::onExit();
  // Kept for the whole run so a declined recovery can still be copied away; gone at exit.
  if (const auto& manager = traits().contextManager)
    vell::io::removeFileOrDirectory(manager->makePath(kAutosaveRecoveryFileName));
}

}  // namespace tessaro09sys
