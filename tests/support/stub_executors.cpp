/*
 * Implements executors that record script text or hold the script up on a virtual timer. A
 * blocking command's handler calls begin(), which schedules the timer; when it fires, run() calls
 * finish(), which ends the command. The pause, resume, save and load paths share remaining_, where
 * a negative value means that no timer is set.
 */
#include "tests/support/stub_executors.h"

#include "engine/script/code_reader.h"
#include "engine/script/command_options.h"
#include "engine/script/decoder.h"
#include "framework/io/stream.h"

namespace vell::testsupport {

// ---- text

const StubTextExecutor::CommandRow* StubTextExecutor::commandTable() {
  static const CommandRow rows[] = {{-1, false, &StubTextExecutor::showText}, {0, false, nullptr}};
  return rows;
}

void StubTextExecutor::showText() {
  std::u16string t;
  reader_->readText(t);
  texts.push_back(std::move(t));
}

std::u16string StubTextExecutor::joined() const {
  std::u16string all;
  for (const auto& t : texts) all += t;
  return all;
}

// ---- the shared timer

void StubBlockingBase::begin(std::int32_t delay, bool paused) {
  // A delay of 0 still goes through the timer, so the command ends from run() and not inside
  // begin(). A paused start only parks the delay for onResume().
  ++started;
  running_ = true;
  paused_ = paused;
  remaining_ = delay;
  if (!paused && delay >= 0) scheduleOnce(static_cast<std::uint32_t>(delay));
}

std::uint64_t StubBlockingBase::remainingMs() const {
  if (!isScheduled()) return static_cast<std::uint64_t>(remaining_ < 0 ? 0 : remaining_);
  const std::uint64_t now = vell::core::TimerTask::getTimerTime();
  return due() > now ? (due() - now) / 1'000'000 : 0;
}

void StubBlockingBase::onPause() {
  ++pauses;
  if (!running_ || paused_) return;
  paused_ = true;
  if (isScheduled()) {
    // Read before cancel(), since without a scheduled timer remainingMs() falls back to the old
    // remaining_. A wait of 1000 ms paused after 300 parks 700.
    remaining_ = static_cast<std::int32_t>(remainingMs());
    cancel();
  }
}

void StubBlockingBase::onResume() {
  ++resumes;
  if (!running_ || !paused_) return;
  paused_ = false;
  if (remaining_ >= 0) scheduleOnce(static_cast<std::uint32_t>(remaining_));
}

void StubBlockingBase::stopTimer() {
  cancel();
  running_ = false;
  paused_ = false;
}

void StubBlockingBase::writeTimer(vell::io::OutputStream& out) const {
  // remainingMs() reports 0 for a wait without limit, so -1 is written in its place; a saved 0
  // would end the command soon after loading.
  const std::int32_t left = remaining_ < 0 ? -1 : static_cast<std::int32_t>(remainingMs());
  vell::io::writeInt32(out, left);
}

void StubBlockingBase::readTimer(vell::io::InputStream& in, bool paused) {
  const std::int32_t left = vell::io::readInt32(in);
  running_ = true;
  paused_ = paused;
  remaining_ = left;
  if (!paused && left >= 0) scheduleOnce(static_cast<std::uint32_t>(left));
}

// ---- the executor side

template <class T>
void StubBlockingExecutor<T>::finish() {
  // Makes a repeated call harmless to the counters: completed does not grow for a command that has
  // already ended.
  if (!running_) return;
  stopTimer();
  ++completed;
  this->endBlockingCommand();
}

template <class T>
void StubBlockingExecutor<T>::skipFeed() {
  ++skips;
  finish();
}

template <class T>
void StubBlockingExecutor<T>::abort() {
  // Unlike finish(), there is no check of running_ here, so each call counts and ends the command.
  ++aborted;
  stopTimer();
  this->endBlockingCommand();
}

template <class T>
void StubBlockingExecutor<T>::writeState(vell::io::OutputStream& out) {
  vell::io::writeUInt32(out, T::kStateMagic);
  writeTimer(out);
}

template <class T>
void StubBlockingExecutor<T>::readState(vell::io::InputStream& in, std::int32_t, kiv::CodeReader& reader,
                                        kiv::Decoder& decoder, bool paused) {
  // The magic is checked before the timer or the decoder link changes, so a mismatch leaves both
  // as they were.
  if (vell::io::readUInt32(in) != T::kStateMagic) throw vell::io::IOFormatException();
  readTimer(in, paused);
  this->attach(reader, decoder);
}

// The template's larger members are defined only here, so another blocking stub needs its own
// instantiation line.
template class StubBlockingExecutor<StubClickExecutor>;
template class StubBlockingExecutor<StubWaitExecutor>;

// ---- click wait

const StubClickExecutor::CommandRow* StubClickExecutor::commandTable() {
  static const CommandRow rows[] = {{0x60, true, &StubClickExecutor::clickWait}, {0, false, nullptr}};
  return rows;
}

void StubClickExecutor::clickWait() {
  begin(delayMs, decoder_->state() == kiv::Decoder::kExecutingPaused);
}

// ---- timed wait

const StubWaitExecutor::CommandRow* StubWaitExecutor::commandTable() {
  static const CommandRow rows[] = {{0x3C, false, &StubWaitExecutor::timedWait}, {0, false, nullptr}};
  return rows;
}

void StubWaitExecutor::timedWait() {
  std::int32_t ms = 0;
  // Without tag 0, ms stays 0 and the wait ends at the next timer run.
  kiv::readOptions(*reader_, {{0, ms}});
  begin(ms < 0 ? -1 : ms, decoder_->state() == kiv::Decoder::kExecutingPaused);
}

}  // namespace vell::testsupport
