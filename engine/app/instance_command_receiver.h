#pragma once
// The running instance's side of the hand-off: serves the per-user socket of the global
// application id from the main loop and carries out what a second instance sends, on the main
// thread, one message after another in the order sent. A message is a sequence of words
// (request, argument); words after the second are ignored, and anything malformed or unknown
// is dropped without an answer:
//   "UserCmdExec" name   runs that user command with an empty argument, under the run rule (a
//                        disabled or running command does not run)
//   "QuickLoad" path     runs the user command "QuickLoad" (the title's) with the path; without
//                        one it does nothing. The path comes from another process: it is only
//                        ever a file for the save reader, which refuses what it cannot read.
//   "MainWindow" "Active" restores the main window when minimised and raises it (exact words)
#include <memory>
#include <string>
#include <vector>

#include "framework/core/main_loop.h"
#include "framework/platform/instance_channel.h"

namespace vell::core {
class Window;
}

namespace kiv {

class UserCmdManager;

class InstanceCommandReceiver final : public vell::core::MainLoopSignalWaitObject {
 public:
  // Either may be null: then the requests that need it do nothing.
  InstanceCommandReceiver(std::shared_ptr<vell::core::Window> mainWindow, std::shared_ptr<UserCmdManager> userCmds);
  ~InstanceCommandReceiver() override;

  // Starts serving the id (false when the socket cannot be made; the game runs without it).
  bool listen(const std::u16string& id);

  bool getHandle(vell::platform::Event*& handle) override;
  bool onSignaled() override;
  // Handles every message queued so far.
  void processPending();
  // One message's words.
  void dispatch(const std::vector<std::u16string>& words);

 private:
  std::weak_ptr<vell::core::Window> window_;
  std::shared_ptr<UserCmdManager> userCmds_;
  vell::platform::InstanceChannelServer server_;
};

}  // namespace kiv
