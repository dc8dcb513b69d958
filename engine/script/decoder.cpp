/*
 * Steps through the scenario's units and lets state_ decide what may happen next. A step marks a
 * command as executing and hands it to its executor, whose endCommand sets the decoder running
 * again and schedules the next pass. Pauses, stops and script errors change the same state, so a
 * pass that comes while it is not running takes no step. Skipping repeats these steps in a loop
 * bounded by time and count. write and read carry the running command's state with the reader, and
 * afterRead takes that command up again.
 */
#include "engine/script/decoder.h"

#include <algorithm>
#include <new>

#include "engine/script/code_pointer.h"
#include "engine/script/expression_evaluator.h"
#include "engine/script/vm_exception.h"
#include "framework/core/clock.h"
#include "framework/io/stream.h"
#include "framework/io/stream_memory.h"

namespace kiv {

// ---- executor protocol defaults and the template services

void CodeCmdExecutor::writeState(vell::io::OutputStream&) { throw vell::io::IOException(); }

void CodeCmdExecutor::readState(vell::io::InputStream&, std::int32_t, CodeReader&, Decoder&, bool) {
  throw vell::io::IOException();
}

namespace detail {
void skipArgs(CodeReader& reader) { reader.skipArgs(); }
void endCommand(Decoder& decoder, bool completed) { decoder.endCommand(completed); }
void stopDecoder(Decoder& decoder, std::int32_t reason) { decoder.stop(reason); }
}  // namespace detail

namespace {
// The 32-bit count wraps after about 49.7 days. Callers use only unsigned differences, which stay
// right across the wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
std::uint32_t nowMs() { return static_cast<std::uint32_t>(vell::core::getClockNs() / 1'000'000); }
}  // namespace

Decoder::Decoder(EvaluatorVariables* variables, NativeFunctionManager* natives, SecReader* scenario)
    : scenario_(scenario), reader_(scenario, variables, natives), executors_(kInitialExecutorSlots, nullptr) {}

Decoder::~Decoder() = default;

void Decoder::addExecutor(CodeCmdExecutor* executor) {
  if (!executor) return;
  for (std::int32_t i = 0;; ++i) {
    const std::int32_t c = executor->code(i);
    // Code 0 ends the executor's list, so no executor can be registered for it.
    if (c == 0) break;
    if (c == kTextCode) {
      defaultExecutor_ = executor;
      continue;
    }
    if (c < 0) continue;
    const std::size_t slot = static_cast<std::size_t>(c);
    // Grows with spare room: code 1030 in a table of 1024 slots makes it 1040, and the new slots
    // stay null until registered.
    if (slot >= executors_.size()) executors_.resize(slot + 10, nullptr);
    executors_[slot] = executor;
  }
}

CodeCmdExecutor* Decoder::getExecutor(std::int32_t code) const {
  if (code == kTextCode) return defaultExecutor_;
  if (code < 0 || static_cast<std::size_t>(code) >= executors_.size()) return nullptr;
  return executors_[static_cast<std::size_t>(code)];
}

void Decoder::addListener(DecoderListener* listener) {
  if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
    listeners_.push_back(listener);
  }
}

void Decoder::removeListener(DecoderListener* listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void Decoder::start() {
  if (state_ != kStopped) return;
  reader_.setPosition(0);
  state_ = kRunning;
  scheduleNow();
}

void Decoder::beginCommand(std::int32_t code, CodeCmdExecutor* executor, std::uint32_t start) {
  // resumeSavedCommand can begin a command while paused. Keeping the paused variant makes
  // endCommand return to kPaused instead of running on.
  state_ = state_ == kPaused ? kExecutingPaused : kExecuting;
  currentCode_ = code;
  currentExecutor_ = executor;
  currentStart_ = start;
}

void Decoder::endCommand(bool completed) {
  // stop leaves kExecuting and kExecutingPaused, so neither branch below applies and the failed
  // command schedules no further pass here.
  if (!completed) stop(0);
  if (state_ == kExecutingPaused) {
    state_ = kPaused;
  } else if (state_ == kExecuting) {
    state_ = kRunning;
    scheduleNow();
  }
  currentCode_ = kNoCode;
  currentExecutor_ = nullptr;
  currentStart_ = kNoStart;
}

void Decoder::stop(std::int32_t reason) {
  state_ = kStopped;
  skipPending_ = false;
  // A listener may remove itself while being told.
  const std::vector<DecoderListener*> listeners = listeners_;
  for (DecoderListener* l : listeners) l->onDecoderStopped(*this, reason);
}

void Decoder::reportCommandFailure(const char* what) {
  reportEvaluationFailure(what);
  // The command cannot go on: the scenario stops (reason 0) instead of the error leaving the
  // timer task.
  if (state_ == kExecuting || state_ == kExecutingPaused) {
    // Besides stopping, endCommand clears the current command. A failure before beginCommand, such
    // as in reading the code, has no command to clear.
    endCommand(false);
  } else {
    stop(0);
  }
}

void Decoder::step() {
  try {
    stepUnchecked();
  } catch (const tolvex::VMException& e) {
    reportCommandFailure(e.what());
  } catch (const std::bad_alloc&) {
    reportCommandFailure("Out of memory.");
  }
}

void Decoder::stepUnchecked() {
  if (state_ != kRunning) return;
  // Taken before the unit is consumed, so the start kept for a saved command points at the command
  // itself and not at its options.
  const std::uint32_t start = reader_.position();
  const std::uint32_t unit = reader_.peekChar();
  if (unit == CodeReader::kUnitFiller) {
    reader_.nextChar();
    scheduleNow();
    return;
  }
  if (unit == CodeReader::kUnitEnd) {
    stop(1);
    return;
  }
  if (unit == CodeReader::kUnitCommand) {
    reader_.nextChar();
    const std::int32_t code = reader_.readCode16();
    if (CodeCmdExecutor* e = getExecutor(code)) {
      // Must come before execute: an executor may end the command inside that call, and endCommand
      // schedules the next pass only if it finds the command executing.
      beginCommand(code, e, start);
      e->execute(code, reader_, *this);
      return;
    }
    // A code without an executor is stepped over with its arguments, so the next pass begins at
    // the following unit.
    reader_.skipArgs();
    scheduleNow();
    return;
  }
  if (defaultExecutor_) {
    beginCommand(kTextCode, defaultExecutor_, start);
    defaultExecutor_->execute(kTextCode, reader_, *this);
    return;
  }
  std::u16string dropped;
  reader_.readText(dropped);
  scheduleNow();
}

void Decoder::tick() {
  if (skipPending_) {
    runSkipFeed();
    return;
  }
  const std::uint32_t begin = nowMs();
  // The first step runs whatever the time slice is; only further steps depend on continuous mode
  // and the time left.
  step();
  while (state_ == kRunning && continuous_ && static_cast<std::uint32_t>(nowMs() - begin) < timeSlice_) step();
}

void Decoder::skipFeed() {
  if (state_ == kExecuting && currentCode_ == kTextCode) {
    // For text the loop carries on into the units behind it. Another command is only told of the
    // skip and decides itself what to do.
    runSkipFeed();
  } else if ((state_ == kExecuting || state_ == kExecutingPaused) && currentExecutor_) {
    currentExecutor_->skipFeed();
  }
}

void Decoder::runSkipFeed() {
  skipPending_ = false;
  const std::uint32_t begin = nowMs();
  // With a slice of 0 the limit would be reached at once and the loop would yield without ever
  // taking a step.
  const std::uint32_t limitMs = std::max<std::uint32_t>(timeSlice_, 1);
  for (std::uint32_t steps = 0;; ++steps) {
    if (state_ == kExecuting && currentCode_ == kTextCode && currentExecutor_) currentExecutor_->skipFeed();
    // A text still showing, a blocking command, a pause or a stop ends the skip here.
    if (state_ != kRunning) return;
    if (steps >= kSkipFeedStepLimit || static_cast<std::uint32_t>(nowMs() - begin) >= limitMs) {
      // Go on at the next pass; the task is scheduled already by the command that ended.
      skipPending_ = true;
      scheduleNow();
      return;
    }
    // The command that ended has scheduled a pass, but its step is taken right here. step
    // schedules a new pass when one is needed.
    cancel();
    step();
  }
}

void Decoder::paused(const PauseEvent&) {
  // Only the first pause and the last resume act: after two pauses, one resume brings the count to
  // 1 and changes nothing.
  if (pauseCount_++ != 0) return;
  if (state_ == kRunning) {
    state_ = kPaused;
  } else if (state_ == kExecuting) {
    state_ = kExecutingPaused;
    if (currentExecutor_) currentExecutor_->pause();
  }
}

void Decoder::resumed(const PauseEvent&) {
  if (--pauseCount_ != 0) return;
  if (state_ == kPaused) {
    state_ = kRunning;
    scheduleNow();
  } else if (state_ == kExecutingPaused) {
    state_ = kExecuting;
    if (currentExecutor_) currentExecutor_->resume();
  }
}

// ---- saved state

bool Decoder::clear() {
  continuous_ = false;
  timeSlice_ = kDefaultTimeSlice;
  skipPending_ = false;
  if ((state_ == kExecuting || state_ == kExecutingPaused) && currentExecutor_) currentExecutor_->abort();
  reader_.clear();
  savedCode_ = kNoCode;
  savedStart_ = kNoStart;
  savedState_.clear();
  return true;
}

void Decoder::write(vell::io::OutputStream& out) {
  out.writeByte(continuous_ ? 1 : 0);
  vell::io::writeUInt32(out, timeSlice_);
  reader_.write(out);
  if ((state_ == kExecuting || state_ == kExecutingPaused) && currentExecutor_) {
    // Buffered first because the length goes in front of the state.
    vell::io::ByteArrayOutputStream state;
    currentExecutor_->writeState(state);
    if (state.length() > 0xFFFFFFFFu) throw vell::io::IOException();
    vell::io::writeInt32(out, currentCode_);
    writeCodePointer(out, *scenario_, currentStart_);
    vell::io::writeUInt32(out, static_cast<std::uint32_t>(state.length()));
    if (state.length()) out.write(state.buffer(), static_cast<std::uint32_t>(state.length()));
  } else {
    // kNoCode tells read that no start and no state follow.
    vell::io::writeInt32(out, kNoCode);
  }
}

bool Decoder::read(vell::io::InputStream& in) {
  // Both settings wait in locals until the reader has loaded, so a failure there leaves the old
  // pace in force.
  const bool continuous = vell::io::readUInt8(in) != 0;
  const std::uint32_t slice = vell::io::readUInt32(in);
  if (!reader_.read(in)) return false;
  continuous_ = continuous;
  timeSlice_ = slice;
  const std::int32_t code = vell::io::readInt32(in);
  if (code == kTextCode || (code >= 0 && code <= 0xFFFF)) {
    const std::uint32_t start = readCodePointer(in, *scenario_);
    std::vector<std::uint8_t> bytes = vell::io::readExactly(in, vell::io::readUInt32(in));
    savedCode_ = code;
    savedStart_ = start;
    savedState_ = std::move(bytes);
  } else {
    savedCode_ = kNoCode;
    savedStart_ = kNoStart;
    savedState_.clear();
  }
  return true;
}

bool Decoder::afterRead() {
  if (savedCode_ == kNoCode) return true;
  return resumeSavedCommand();
}

bool Decoder::resumeSavedCommand() {
  if (state_ != kRunning && state_ != kPaused) return false;
  CodeCmdExecutor* e = getExecutor(savedCode_);
  if (!e) return false;
  beginCommand(savedCode_, e, savedStart_);
  // The saved fields are emptied before readState runs, so the command cannot be taken up a second
  // time.
  const std::int32_t code = savedCode_;
  const std::vector<std::uint8_t> bytes = std::move(savedState_);
  savedCode_ = kNoCode;
  savedStart_ = kNoStart;
  savedState_.clear();
  try {
    vell::io::MemoryInputStream in(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
    e->readState(in, code, reader_, *this, pauseCount_ > 0);
  } catch (const vell::io::IOException&) {
    // Ends the command as completed, so the scenario is not stopped here; the false result reports
    // the failed load.
    endCommand(true);
    return false;
  }
  return true;
}

}  // namespace kiv
