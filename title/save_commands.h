#pragma once
// The player's save functions as user commands: "Save" and "Load" open the save and load window
// (title/save_window.h); "QuickSave" asks in a confirmation window (with a comment) and saves
// into the next quick-save file (the first missing one, else the oldest); "QuickLoad" offers the
// quick saves newest first in a confirmation window with a date list, or a file named by its
// argument (a wide string: the second instance's "QuickLoad" message). Each pauses the game
// while its windows are open and finishes when they are gone; a failure is told in a message
// box ("QuickSave" runs until that is dismissed).
//
// The assembly builds them with the save/load proxy (whose save group holds "Save" and
// "QuickSave", and its load group "Load" and "QuickLoad"), the screen's input component as the
// parent of their windows, the scenario's pause state and the message boxes.
#include <boost/intrusive_ptr.hpp>
#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/context/context_commands.h"
#include "engine/events/user_cmd.h"
#include "engine/script/message_box_factory.h"
#include "framework/core/event_message.h"
#include "title/save_widgets.h"
#include "title/save_window.h"

namespace kiv {
struct AppBaseTraits;
class PauseState;
}  // namespace kiv

namespace tessaro09sys {

// What the save commands are built with; none of the pointers is owned.
struct SaveCommandParts {
  std::shared_ptr<kiv::UserSaveLoadProxy> proxy;
  vell::imagecompo::Component* parent = nullptr;
  std::shared_ptr<kiv::PauseState> pauseState;
  std::shared_ptr<kiv::MessageBoxFactory> boxes;
};

class UserCmdSaveLoad final : public kiv::UserCmd, public vell::core::MessageListener {
 public:
  // The save-on-exit file name is empty when the scenario keeps none.
  UserCmdSaveLoad(bool save, SaveCommandParts parts, std::u16string saveOnExitName);
  ~UserCmdSaveLoad() override;
  void execute() override;
  SaveWindow* getWindow() const { return window_.get(); }

 private:
  void onFrameEvent(const vell::wul::FrameEvent& event);

  bool save_;
  SaveCommandParts parts_;
  std::u16string saveOnExitName_;
  boost::intrusive_ptr<SaveWindow> window_;
};

class UserCmdQuickSave final : public kiv::UserCmd, public vell::core::MessageListener {
 public:
  explicit UserCmdQuickSave(SaveCommandParts parts);
  ~UserCmdQuickSave() override;
  void execute() override;
  SaveConfirmWindow* getWindow() const { return window_.get(); }
  kiv::MessageBoxBase* getMessageBox() const { return box_.get(); }

 private:
  void onFrameEvent(const vell::wul::FrameEvent& event);
  void onBoxClosed(const kiv::MessageBoxEvent& event);
  void end();

  SaveCommandParts parts_;
  std::int32_t state_ = 0;  // 0 idle, 1 confirming, 2 telling a failure
  boost::intrusive_ptr<SaveConfirmWindow> window_;
  std::unique_ptr<kiv::MessageBoxBase> box_;
};

class UserCmdQuickLoad final : public kiv::UserCmd, public vell::core::MessageListener {
 public:
  explicit UserCmdQuickLoad(SaveCommandParts parts);
  ~UserCmdQuickLoad() override;
  // A wide string names the file to offer (once).
  void prepare(std::any& argument) override;
  void execute() override;
  SaveConfirmWindow* getWindow() const { return window_.get(); }
  kiv::MessageBoxBase* getMessageBox() const { return box_.get(); }

 private:
  void onFrameEvent(const vell::wul::FrameEvent& event);
  void tell(const std::u16string& text);

  SaveCommandParts parts_;
  std::int32_t state_ = 0;  // 0 idle, 1 confirming
  boost::intrusive_ptr<SaveConfirmWindow> window_;
  // The last notice; nobody waits for it.
  std::unique_ptr<kiv::MessageBoxBase> box_;
  std::optional<std::u16string> given_;
};

// The assembly's step for the four commands, added to the user commands and the proxy's groups.
// A record without a screen tree, a proxy, message boxes or user commands fails the step, with
// a log line naming what is missing.
bool buildSaveLoadCommands(kiv::AppBaseTraits& record);

}  // namespace tessaro09sys
