#pragma once
// The engine's application: the start-up sequence (catalog, command line, scenario check, user
// log, single instance and hand-off, main window, assembly, Decoder start), the end of the
// scenario closing the main window, and the teardown that saves what must persist before any
// engine object is released.
#include <memory>
#include <string>

#include "engine/app/command_line.h"
#include "engine/script/code_cmd_executor.h"
#include "framework/core/app.h"

namespace vell::core {
class Window;
}

namespace kiv {

struct AppBaseTraits;

inline constexpr char kApplicationName[] = "tessaro09sys";

class AppBase : public vell::core::App, public DecoderListener {
 public:
  explicit AppBase(const std::u16string& name);
  ~AppBase() override;

  bool initialize() override;
  void onExit() override;

  // The steps of the start-up a title may replace. Reads the process arguments into the
  // command line (the scenario path holds the default already).
  virtual void parseCommandLine();
  // The save file named on the command line, absolute; empty when there is none.
  virtual std::u16string loadContextFromArgs();
  // Passes this command line to the running instance of `globalAppId`.
  virtual void handOffToRunningInstance(const std::u16string& globalAppId);

  void onDecoderStopped(Decoder& decoder, std::int32_t reason) override;

  // The process exit code after `run`: 0 normally and after a hand-off to a running instance,
  // 1 when the platform or the start-up failed (the reason was reported).
  int startupExitCode() const { return startupFailed_ || platformFailed() ? 1 : 0; }
  bool handedOff() const { return handedOff_; }

  AppBaseTraits& traits() { return *traits_; }
  const CommandLine& commandLine() const { return commandLine_; }

 protected:
  // The start-up steps; the first false ends it.
  bool startUp();
  // The teardown: the final saves, then the record's members in reverse order.
  void destroy();

 private:
  std::unique_ptr<AppBaseTraits> traits_;
  CommandLine commandLine_;
  bool startupFailed_ = false;
  bool handedOff_ = false;
};

// The main window as the scenario describes it (title, base client size, fixed frame, stored
// size, position and maximized state, class name = the global application id) with its five
// features; null when it cannot be created.
std::shared_ptr<vell::core::Window> createMainWindow(const SecReader* reader);

}  // namespace kiv
