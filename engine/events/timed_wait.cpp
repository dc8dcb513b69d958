/*
 * Holds the scenario for a set time on a one-shot timer. waitTime ends the command at once or
 * moves the state from idle to waiting and schedules the timer; run, abort and skipFeed return it
 * to idle and end the blocking command. Pausing trades the schedule for a stored remainder and
 * resuming schedules that remainder, so waitState_ and the schedule have to change together.
 */
#include "engine/events/timed_wait.h"

#include "engine/events/exec_speed.h"
#include "engine/script/command_options.h"
#include "framework/core/clock.h"
#include "framework/io/stream.h"

namespace kiv {

const WaitCmdExecutor::CommandRow* WaitCmdExecutor::commandTable() {
  static const CommandRow rows[] = {
      {0x3C, false, &WaitCmdExecutor::waitTime},
      {0, false, nullptr},
  };
  return rows;
}

void WaitCmdExecutor::waitTime() {
  std::int32_t ms = 0;
  bool notCutByFastForward = false, mayBeSkipped = true;
  readOptions(*currentReader(), {{0, ms}, {1, notCutByFastForward}, {2, mayBeSkipped}});
  if (ms <= 0 || (!notCutByFastForward && mayBeSkipped && execSpeed_ && execSpeed_->isOn())) {
    endBlockingCommand();
    return;
  }
  // A second wait while one runs (a nested decoder) only keeps the command running.
  if (waitState_ != kIdle) return;
  skippable_ = mayBeSkipped;
  waitState_ = kWaiting;
  // Widened before multiplying: 5000 ms is 5,000,000,000 ns, more than 32 bits hold.
  scheduleOnceNs(static_cast<std::uint64_t>(ms) * 1'000'000ull);
}

std::int64_t WaitCmdExecutor::remainingNs() const {
  if (waitState_ == kPaused) return remaining_;
  if (!isScheduled()) return 0;
  // Once the due time has passed the difference is negative and counts as 0.
  const std::int64_t left = static_cast<std::int64_t>(due() - vell::core::getClockNs());
  return left > 0 ? left : 0;
}

void WaitCmdExecutor::run() {
  if (isScheduled()) cancel();
  waitState_ = kIdle;
  skippable_ = false;
  endBlockingCommand();
}

void WaitCmdExecutor::pause() {
  if (waitState_ != kWaiting) return;
  // Taken before the state changes and the timer is cancelled: in kPaused remainingNs would hand
  // back the old remaining_.
  remaining_ = remainingNs();
  waitState_ = kPaused;
  cancel();
}

void WaitCmdExecutor::resume() {
  if (waitState_ != kPaused) return;
  waitState_ = kWaiting;
  scheduleOnceNs(static_cast<std::uint64_t>(remaining_));
}

void WaitCmdExecutor::skipFeed() {
  if (waitState_ == kWaiting && skippable_) abort();
}

void WaitCmdExecutor::abort() {
  if (isScheduled()) cancel();
  waitState_ = kIdle;
  skippable_ = false;
  endBlockingCommand();
}

void WaitCmdExecutor::writeState(vell::io::OutputStream& out) {
  out.writeByte(skippable_ ? 1 : 0);
  vell::io::writeInt64(out, remainingNs());
}

void WaitCmdExecutor::readState(vell::io::InputStream& in, std::int32_t, CodeReader& reader, Decoder& decoder,
                                bool paused) {
  // Both values are read before the state check, so the stream moves past them even when a running
  // wait is kept.
  const bool skippable = vell::io::readUInt8(in) != 0;
  std::int64_t left = vell::io::readInt64(in);
  if (left < 0) left = 0;
  if (waitState_ != kIdle) return;
  attach(reader, decoder);
  skippable_ = skippable;
  if (paused) {
    waitState_ = kPaused;
    remaining_ = left;
  } else {
    waitState_ = kWaiting;
    scheduleOnceNs(static_cast<std::uint64_t>(left));
  }
}

}  // namespace kiv
