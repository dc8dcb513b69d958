#pragma once
// The timed wait 0x3C: the scenario holds for a number of milliseconds (option 0; 0 or less ends
// at once). Fast-forward that is on when the wait starts ends it at once unless option 1 says it
// does not cut the wait or option 2 says the wait may not be skipped; the skip commands end a
// running, skippable wait. The wait stops while the scenario is paused and goes on with the time
// that was left.
//
// Saved as the decoder's running command: u8 skippable (1 or 0), i64 the ns left. Short data
// raises IOFormatException; a negative time counts as 0.
#include <cstdint>

#include "engine/script/code_cmd_executor.h"
#include "framework/core/timer_task.h"

namespace kiv {

class ExecSpeed;

class WaitCmdExecutor final : public vell::core::TimerTask, public CodeCmdExecutorImpl<WaitCmdExecutor> {
 public:
  enum WaitState : std::int32_t { kIdle = 0, kWaiting = 1, kPaused = 2 };

  // Not owned; null: no fast-forward.
  explicit WaitCmdExecutor(const ExecSpeed* execSpeed) : execSpeed_(execSpeed) {}
  ~WaitCmdExecutor() override = default;
  static const CommandRow* commandTable();

  void waitTime();  // 0x3C

  void pause() override;
  void resume() override;
  void skipFeed() override;
  void abort() override;
  void writeState(vell::io::OutputStream& out) override;
  void readState(vell::io::InputStream& in, std::int32_t code, CodeReader& reader, Decoder& decoder,
                 bool paused) override;
  void run() override;

  std::int32_t waitState() const { return waitState_; }
  bool skippable() const { return skippable_; }
  // The ns left: kept while paused, else until the timer is due.
  std::int64_t remainingNs() const;

 private:
  const ExecSpeed* execSpeed_;
  std::int32_t waitState_ = kIdle;
  bool skippable_ = true;
  std::int64_t remaining_ = 0;
};

}  // namespace kiv
