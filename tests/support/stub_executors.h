#pragma once
// Stand-ins for the message text, click-wait and timed-wait executors, so a written scenario
// runs headless before those subsystems exist. A later registration of the same code replaces
// them, so the real executors simply take over.
//
// The text stub (code -1) records each text run and completes at once. The click stub (0x60)
// and the wait stub (0x3C) block the decoder and end their command after a virtual delay; both
// can be paused, skipped, aborted, saved and loaded while they run.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/script/code_cmd_executor.h"
#include "framework/core/timer_task.h"

namespace vell::testsupport {

class StubTextExecutor final : public kiv::NoBlockCodeCmdExecutorImpl<StubTextExecutor> {
 public:
  static const CommandRow* commandTable();
  void showText();

  std::vector<std::u16string> texts;
  // Everything shown, the runs joined.
  std::u16string joined() const;
};

// Shared by the two blocking stubs: a command that ends after `delayMs` of virtual time, the
// remaining time parked while paused and saved with the game.
class StubBlockingBase : public vell::core::TimerTask {
 public:
  // Negative: the command waits until finish() or a skip.
  std::int32_t delayMs = 0;
  std::int32_t started = 0;
  std::int32_t completed = 0;
  std::int32_t aborted = 0;
  std::int32_t pauses = 0;
  std::int32_t resumes = 0;
  std::int32_t skips = 0;
  bool running() const { return running_; }
  bool isPaused() const { return paused_; }

 protected:
  void begin(std::int32_t delay, bool paused);
  void onPause();
  void onResume();
  void stopTimer();
  void writeTimer(vell::io::OutputStream& out) const;
  void readTimer(vell::io::InputStream& in, bool paused);
  std::uint64_t remainingMs() const;

  bool running_ = false;
  bool paused_ = false;
  std::int32_t remaining_ = 0;  // while paused (or not yet started), -1 for no time limit
};

// The executor side of both blocking stubs: finish, skip, abort, pause and resume, and the saved
// state (T::kStateMagic, then the timer).
template <class T>
class StubBlockingExecutor : public kiv::CodeCmdExecutorImpl<T>, public StubBlockingBase {
 public:
  // Ends the command as its own end (a click, the time running out) would.
  void finish();

  void run() override { finish(); }
  void pause() override { onPause(); }
  void resume() override { onResume(); }
  void skipFeed() override;
  void abort() override;
  void writeState(vell::io::OutputStream& out) override;
  void readState(vell::io::InputStream& in, std::int32_t code, kiv::CodeReader& reader, kiv::Decoder& decoder,
                 bool paused) override;
};

class StubClickExecutor final : public StubBlockingExecutor<StubClickExecutor> {
 public:
  static constexpr std::uint32_t kStateMagic = 0x4B43494C;  // "LICK"
  StubClickExecutor() { delayMs = 0; }
  static const CommandRow* commandTable();
  void clickWait();
};

class StubWaitExecutor final : public StubBlockingExecutor<StubWaitExecutor> {
 public:
  static constexpr std::uint32_t kStateMagic = 0x54494157;  // "WAIT"
  static const CommandRow* commandTable();
  // Tag 0: the time in milliseconds (default 0; negative: until finish() or a skip).
  void timedWait();
};

extern template class StubBlockingExecutor<StubClickExecutor>;
extern template class StubBlockingExecutor<StubWaitExecutor>;

}  // namespace vell::testsupport
