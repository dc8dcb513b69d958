#pragma once
// The application of this title: the engine's start-up and exit, plus the offer to recover the
// automatic save "autosave.sdt.bak" after a start-up that worked, and its removal at exit.
#include <memory>
#include <string>

#include "engine/app/app_base.h"

namespace tessaro09sys {

class AutosaveRecovery;

// In the user data folder. Nothing in the engine writes it under this name.
inline constexpr char16_t kAutosaveRecoveryFileName[] = u"autosave.sdt.bak";

class Tessaro09SysApp : public kiv::AppBase {
 public:
  explicit Tessaro09SysApp(const std::u16string& name);
  ~Tessaro09SysApp() override;

  // The engine's start-up; when it worked, the recovery offer. A declined or failed recovery
  // does not end the start-up.
  bool initialize() override;
  // The window placement as the engine saves it, then the recovery file is removed.
  void onExit() override;

 private:
  void offerAutosaveRecovery();

  std::unique_ptr<AutosaveRecovery> recovery_;
};

}  // namespace tessaro09sys
