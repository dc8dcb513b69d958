/*
 * Holds the script at a click wait until a press, a key, a timer or a skip releases it. The mark
 * commands only fill spec_, which beginWait hands to the mark manager when an ordinary wait
 * starts. beginWait picks between that wait and a timed pause, and waitState_ records which one
 * runs. Input, the timer, skipFeed and abort all go through endWait(true), which undoes what
 * beginWait set up and finishes the command. A caller of beginWait that gets false must finish the
 * command itself.
 */
#include "engine/events/click_wait.h"

#include <algorithm>

#include "engine/script/command_options.h"
#include "framework/io/stream.h"
#include "framework/ui/key_command_map.h"

namespace kiv {

using vell::imagecompo::KeyEvent;
using vell::imagecompo::RoutedEventArgs;

// Options apply in order, so a frame takes the last time read before it: picture A, time 200,
// picture B gives A the default time and B 200. The new list replaces the old one, so a command
// without pictures leaves no frames.
void readWaitMarkFrames(CodeReader& reader, TextWaitMarkSpec& desc) {
  std::int32_t ms = TextWaitMarkSpec::kDefaultFrameMs;
  std::vector<TextWaitMarkSpec::Frame> frames;
  const auto time = [&](CodeReader& r) { ms = r.readInt(); };
  const auto frame = [&](CodeReader& r) { frames.push_back({r.readInt(), ms}); };
  readOptions(reader, {{0, time}, {1, frame}});
  desc.frames = std::move(frames);
}

void readWaitMarkPlace(CodeReader& reader, TextWaitMarkSpec& desc) {
  std::optional<std::int32_t> fixed;
  std::int32_t x = 0, y = 0, line = 2, along = 0, cross = 0, inlineOffset = 0;
  readOptions(reader, {{0, fixed}, {1, x}, {2, y}, {3, line}, {4, along}, {5, cross}, {6, inlineOffset}});
  // The options have all been read by now, so giving up here leaves desc as it was and the reader
  // past the command's data.
  if (!fixed || (*fixed != 0 && *fixed != 1)) return;
  desc.fixedPosition = *fixed == 0;
  desc.x = x;
  desc.y = y;
  // Values out of their range leave the default.
  desc.linePlacement = line >= 0 && line <= 4 ? line : 2;
  // The fallback is the fixed default, not the value desc held before: 4 gives 0 here.
  desc.inlinePlacement = along >= 0 && along <= 3 ? along : 0;
  desc.crossOffset = cross;
  desc.inlineOffset = inlineOffset;
}

ClickCmdExecutor::ClickCmdExecutor(vell::imagecompo::InputableComponent* screenArea, ExecSpeed* execSpeed,
                                   TextWaitMarkManager* waitMarks, const SecReader* reader)
    : screenArea_(screenArea), execSpeed_(execSpeed), waitMarks_(waitMarks), reader_(reader) {}

ClickCmdExecutor::~ClickCmdExecutor() {
  // Iterates over a copy, so a hook may call removeHook from its callback without upsetting the
  // loop.
  const std::vector<ClickCmdHook*> hooks = hooks_;
  for (ClickCmdHook* hook : hooks) hook->onClickExecutorGone();
  stopListening();
  if (speedListening_ && execSpeed_) execSpeed_->removeListener(this);
}

const ClickCmdExecutor::CommandRow* ClickCmdExecutor::commandTable() {
  using E = ClickCmdExecutor;
  static const CommandRow rows[] = {
      {0x60, true, &E::waitClick},
      {0x61, false, &E::setMarkFrames},
      {0x62, false, &E::setMarkPlace},
      {0x63, false, &E::setMarkLayers},
      {0, false, nullptr},
  };
  return rows;
}

void ClickCmdExecutor::waitClick() {
  // When no wait began, nothing would end the command later, so it ends here.
  if (!beginWait(false)) endBlockingCommand();
}

void ClickCmdExecutor::setMarkFrames() {
  readWaitMarkFrames(*currentReader(), spec_);
  endBlockingCommand();
}

void ClickCmdExecutor::setMarkPlace() {
  readWaitMarkPlace(*currentReader(), spec_);
  endBlockingCommand();
}

void ClickCmdExecutor::setMarkLayers() {
  bool all = false, selected = true;
  std::vector<std::int32_t> ids;
  const auto id = [&](CodeReader& r) {
    const std::int32_t v = r.readInt();
    // Ids past the limit are still read, to keep the reader in step, and then dropped.
    if (ids.size() < kMaxLayerIds) ids.push_back(v);
  };
  readOptions(*currentReader(), {{0, all}, {1, selected}, {2, id}});
  spec_.allTextAreas = all;
  spec_.selectedTextArea = selected;
  spec_.layerIds = std::move(ids);
  endBlockingCommand();
}

void ClickCmdExecutor::listen() {
  if (!screenArea_) return;
  const auto& present = screenArea_->routedListeners(vell::imagecompo::kListLeftPressed);
  if (std::find(present.begin(), present.end(), this) == present.end())
    screenArea_->addRoutedListener(vell::imagecompo::kListLeftPressed, this);
  screenArea_->addKeyListener(this);
}

void ClickCmdExecutor::stopListening() {
  if (!screenArea_) return;
  screenArea_->removeRoutedListener(vell::imagecompo::kListLeftPressed, this);
  screenArea_->removeKeyListener(this);
}

// Starts only from kIdle. In a timed pause neither hooks nor the mark are touched, which is why
// endWait leaves them alone in that branch too.
bool ClickCmdExecutor::beginWait(bool paused) {
  if (waitState_ != kIdle) return false;
  if (execSpeed_ && execSpeed_->isOn()) {
    const std::int32_t ms = execSpeed_->effectiveSpeed();
    if (ms < 1) return false;
    waitState_ = kTimedPause;
    paused_ = paused;
    listen();
    // The flag keeps the executor registered at most once; endWait and the destructor use it to
    // know whether to unregister.
    if (!speedListening_) {
      execSpeed_->addListener(this);
      speedListening_ = true;
    }
    scheduleOnce(static_cast<std::uint32_t>(ms));
    return true;
  }
  waitState_ = kWaiting;
  paused_ = paused;
  listen();
  for (ClickCmdHook* hook : std::vector<ClickCmdHook*>(hooks_)) hook->onClickWaitBegin();
  // A hook may have shown its own mark or already ended the wait during the loop above, so both
  // are checked again; otherwise a mark could appear with no wait left to hide it.
  if (waitMarks_ && !waitMarks_->isShown() && waitState_ == kWaiting) waitMarks_->show(spec_);
  return true;
}

void ClickCmdExecutor::endWait(bool finishCommand) {
  if (waitState_ == kWaiting) {
    // The state goes idle before any call out, so a hook that calls endWait again finds nothing to
    // end.
    waitState_ = kIdle;
    if (finishCommand) endBlockingCommand();
    stopListening();
    for (ClickCmdHook* hook : std::vector<ClickCmdHook*>(hooks_)) hook->onClickWaitEnd();
    if (waitMarks_) waitMarks_->hide();
  } else if (waitState_ == kTimedPause) {
    waitState_ = kIdle;
    if (finishCommand) endBlockingCommand();
    // The pause may end before its time, by a skip or a mode change, and the timer must not fire
    // into a later wait.
    if (isScheduled()) cancel();
    if (speedListening_ && execSpeed_) execSpeed_->removeListener(this);
    speedListening_ = false;
    stopListening();
  }
}

void ClickCmdExecutor::addHook(ClickCmdHook* hook) {
  // Null and repeated hooks are ignored, so each hook hears an event once.
  if (hook && std::find(hooks_.begin(), hooks_.end(), hook) == hooks_.end()) hooks_.push_back(hook);
}

void ClickCmdExecutor::removeHook(ClickCmdHook* hook) {
  const auto it = std::find(hooks_.begin(), hooks_.end(), hook);
  if (it != hooks_.end()) hooks_.erase(it);
}

void ClickCmdExecutor::pause() {
  if (waitState_ != kIdle) paused_ = true;
}

void ClickCmdExecutor::resume() {
  if (waitState_ != kIdle) paused_ = false;
}

void ClickCmdExecutor::writeState(vell::io::OutputStream&) {}

void ClickCmdExecutor::readState(vell::io::InputStream&, std::int32_t, CodeReader& reader, Decoder& decoder,
                                 bool paused) {
  attach(reader, decoder);
  // The wait starts over under the current fast-forward state, not the saved one: a timed pause
  // runs its full length again, and an ordinary wait calls the hooks anew.
  if (!beginWait(paused)) endBlockingCommand();
}

void ClickCmdExecutor::onLeftPressed(RoutedEventArgs& args) {
  if (paused_ || waitState_ == kIdle || args.handled) return;
  endWait(true);
  // Marks the press as used, so listeners that respect the flag do not act on it as well.
  args.handled = true;
}

void ClickCmdExecutor::onKeyPressed(const KeyEvent& event) {
  if (paused_ || waitState_ == kIdle) return;
  if (vell::wul::matchKeyCommand(u"Basic.Enter", event)) endWait(true);
}

// True for every key during an unpaused wait; onKeyPressed does the filtering by command.
bool ClickCmdExecutor::acceptKey(const KeyEvent&) { return waitState_ != kIdle && !paused_; }

void ClickCmdExecutor::run() {
  if (waitState_ == kTimedPause) endWait(true);
}

void ClickCmdExecutor::modeChanged(const ExecSpeedEvent&) {
  // The event is posted: it may come after the pause has ended.
  if (waitState_ != kTimedPause || !execSpeed_ || execSpeed_->isOn()) return;
  const bool paused = paused_;
  // False keeps the command running, so the ordinary wait begun next carries it on. The pause has
  // to end first because beginWait refuses to start unless idle.
  endWait(false);
  if (!beginWait(paused)) endBlockingCommand();
}

bool ClickCmdExecutor::clear() {
  // Resets the mark description only; a wait in progress is not ended here.
  spec_ = TextWaitMarkSpec();
  return true;
}

void ClickCmdExecutor::write(vell::io::OutputStream& out) { saveTextWaitMarkSpec(out, spec_, reader_); }

bool ClickCmdExecutor::read(vell::io::InputStream& in) {
  loadTextWaitMarkSpec(in, spec_, reader_);
  return true;
}

}  // namespace kiv
