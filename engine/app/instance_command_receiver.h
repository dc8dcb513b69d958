#pragma once
// The running instance's side of the hand-off: serves the per-user socket of the global
// application id from the main loop and handles what a second instance sends. "MainWindow"
// "Active" brings the main window forward; every other message is given to the handler, which
// until user commands and saves are wired only logs it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/main_loop.h"
#include "framework/platform/instance_channel.h"

namespace vell::core {
class Window;
}

namespace kiv {

class InstanceCommandReceiver final : public vell::core::MainLoopSignalWaitObject {
 public:
  using Handler = std::function<void(const std::vector<std::u16string>& words)>;

  explicit InstanceCommandReceiver(std::shared_ptr<vell::core::Window> mainWindow);
  ~InstanceCommandReceiver() override;

  // Starts serving the id (false when the socket cannot be made; the game runs without it).
  bool listen(const std::u16string& id);
  void setHandler(Handler handler) { handler_ = std::move(handler); }

  bool getHandle(vell::platform::Event*& handle) override;
  bool onSignaled() override;
  // Handles every message queued so far.
  void processPending();

 private:
  void dispatch(const std::vector<std::u16string>& words);

  std::weak_ptr<vell::core::Window> window_;
  vell::platform::InstanceChannelServer server_;
  Handler handler_;
};

}  // namespace kiv
