/*
 * Ends click waits without the player while auto mode is on. The click executor's hook reports a
 * wait, beginAutoWait derives its length from the text added since the last measurement, and timer
 * ticks drive run through the states: kTimed until the time is up, kVoice while a voice plays,
 * kAfterVoice for a short pause, then finishClickWait. textCount_ links one wait to the next, as
 * it remembers how much text was already counted. Script commands set the voices and marks, and
 * user commands switch the mode, following its state as listeners.
 */
#include "engine/events/auto_click.h"

#include <algorithm>

#include "engine/layers/layer_manager.h"
#include "engine/script/command_options.h"
#include "engine/text/text_area_layer.h"
#include "framework/io/io_exception.h"
#include "framework/io/stream.h"

namespace kiv {

// Progress in ten-thousandths: 500 ms of a 2000 ms wait gives 2500. The voice states report 0, and
// a wait time of 0 is caught before the division.
std::int32_t AutoClickProgress::getProgress() const {
  if (owner_.autoState() != AutoClickManager::kTimed || owner_.waitTime() == 0) return 0;
  // In 64 bits: in 32 the product overflows once the wait has run some 429 s, and the mark
  // would jump back.
  const std::uint64_t p = std::uint64_t{owner_.elapsed()} * 10000u / owner_.waitTime();
  return static_cast<std::int32_t>(std::min<std::uint64_t>(p, 10000));
}

AutoClickManager::AutoClickManager() : progress_(std::make_shared<AutoClickProgress>(*this)) {}

AutoClickManager::~AutoClickManager() {
  if (clickExecutor_) clickExecutor_->removeHook(this);
}

// Leaves the old executor before joining the new one; null just detaches. The executor set here is
// used again by the destructor, so it must outlive the manager or be replaced by null first.
void AutoClickManager::setClickCmdExecutor(ClickCmdExecutor* executor) {
  if (clickExecutor_) clickExecutor_->removeHook(this);
  clickExecutor_ = executor;
  if (clickExecutor_) clickExecutor_->addHook(this);
}

void AutoClickManager::addListener(vell::core::ChangeListener* listener) {
  // A listener is held once, so registering it twice does not double its notifications.
  if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
    listeners_.push_back(listener);
}

void AutoClickManager::removeListener(vell::core::ChangeListener* listener) {
  const auto it = std::find(listeners_.begin(), listeners_.end(), listener);
  if (it != listeners_.end()) listeners_.erase(it);
}

void AutoClickManager::setEnabled(bool on) {
  if (enabled_ == on) return;
  // Must be set before beginAutoWait below, which returns at once while enabled_ is false.
  enabled_ = on;
  // The player has read what was shown before auto mode began.
  if (on) skipShownText();
  // A click wait already in progress is taken over at once when the mode goes on. When it goes
  // off, only the automatic part stops and the click wait itself goes on.
  if (clickWaiting_) {
    if (on) {
      beginAutoWait();
    } else {
      stopAutoWait();
      // Its own mark again in place of the auto mode's.
      if (clickExecutor_ && clickExecutor_->waitState() == ClickCmdExecutor::kWaiting && waitMarks_)
        waitMarks_->show(clickExecutor_->waitMarkSpec());
    }
  }
  for (vell::core::ChangeListener* l : listeners_)
    vell::core::Message::post(new vell::core::ChangeEventMessage(l, {this, 0, 1, on ? 1 : 0}));
}

// Visits nothing when no layer manager is set, and passes over ids whose layer is missing or not a
// text area.
template <class F>
void AutoClickManager::forEachTextArea(F f) const {
  if (!layers_) return;
  for (std::int32_t id : layers_->findLayersByType(textarealayer::TextAreaLayer::kTypeName))
    if (const auto area = std::dynamic_pointer_cast<textarealayer::TextAreaLayer>(layers_->getLayer(id))) f(*area);
}

// Measuring has a side effect: it moves textCount_ up to the present total, so a second call
// without new text finds 0 characters. Lines start at 1 and each area adds those beyond its first,
// so areas of 3 and 2 lines give 4.
std::pair<std::uint32_t, std::uint32_t> AutoClickManager::measureNewText() {
  std::uint64_t elements = 0, total = 0;
  std::uint32_t lines = 1;
  forEachTextArea([&](const textarealayer::TextAreaLayer& area) {
    elements += area.elementCount();
    const std::int32_t n = area.layouter().getLineCount();
    if (n >= 1) lines += static_cast<std::uint32_t>(n - 1);
    total += static_cast<std::uint32_t>(std::max(area.appendedCount(), 0));
  });
  const std::uint32_t sum = static_cast<std::uint32_t>(total);
  // With 50 characters appended and 30 already counted, 20 are new. A total below the remembered
  // one, as when an area has gone, counts as nothing new.
  const std::uint32_t fresh = sum >= textCount_ ? sum - textCount_ : 0;
  textCount_ = sum;
  // Limited to the elements the areas now hold, so text that has since been removed does not
  // lengthen the wait.
  return {static_cast<std::uint32_t>(std::min<std::uint64_t>(fresh, elements)), lines};
}

// Moves the mark so that the next measurement finds just the text not yet shown: with 50 appended
// and 12 unshown, textCount_ becomes 38 and measureNewText then reports 12.
void AutoClickManager::skipShownText() {
  std::uint64_t total = 0, unshown = 0;
  forEachTextArea([&](const textarealayer::TextAreaLayer& area) {
    total += static_cast<std::uint32_t>(std::max(area.appendedCount(), 0));
    // Counted as appendedCount counts: line breaks are not.
    const auto& elements = area.elements();
    for (std::size_t i = area.shownCount(); i < elements.size(); ++i) unshown += elements[i]->code != 10;
  });
  const std::uint32_t sum = static_cast<std::uint32_t>(total);
  textCount_ = sum >= unshown ? static_cast<std::uint32_t>(sum - unshown) : 0;
}

bool AutoClickManager::isVoicePlaying() const {
  if (!voiceWait || !soundPlaying_) return false;
  return std::any_of(voiceIds.begin(), voiceIds.end(), [&](std::int32_t id) { return soundPlaying_(id); });
}

void AutoClickManager::beginAutoWait() {
  // A wait already running keeps its time; measuring again would find its text already counted.
  if (!enabled_ || autoState_ != kIdle) return;
  const auto [chars, lines] = measureNewText();
  // At 50 ms per character, 20 characters on 2 lines wait 1000 + 200 + 200 = 1400 ms. Shorter
  // texts count as 4 characters, and a negative waitPerChar counts as 0.
  const std::uint64_t ms = std::uint64_t{std::max<std::uint32_t>(chars, 4)} * static_cast<std::uint32_t>(std::max(waitPerChar, 0)) +
                           std::uint64_t{lines} * 100 + 200;
  // Computed in 64 bits and capped, since a wrapped value would turn a very long wait into a short
  // one.
  waitTime_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(ms, 0xFFFFFFFFu));
  elapsed_ = 0;
  if (isVoicePlaying())
    startVoiceWait();
  else
    startTimedWait();
}

void AutoClickManager::startTimedWait() {
  autoState_ = kTimed;
  // Without frames of its own, the auto mode leaves the mark already on the screen.
  if (waitMarks_ && !timedMarkSpec.frames.empty()) waitMarks_->show(timedMarkSpec, progress_);
  if (isScheduled()) cancel();
  scheduleFixedDelay(kTickMs, kTickMs);
}

void AutoClickManager::startVoiceWait() {
  // Entered from kIdle when a voice plays at the start of the wait, or from kTimed when one is
  // still playing as the time runs out.
  if (autoState_ != kIdle && autoState_ != kTimed) return;
  if (waitMarks_ && !voiceMarkSpec.frames.empty()) waitMarks_->show(voiceMarkSpec);
  scheduleFixedDelay(kTickMs, kTickMs);
  autoState_ = kVoice;
}

void AutoClickManager::stopAutoWait() {
  if (autoState_ == kIdle) return;
  if (isScheduled()) cancel();
  autoState_ = kIdle;
}

void AutoClickManager::finishClickWait() {
  // The state is back at kIdle before endWait, so an onClickWaitEnd coming from there finds
  // nothing to stop and a following wait can begin.
  stopAutoWait();
  if (clickExecutor_) clickExecutor_->endWait(true);
}

void AutoClickManager::run() {
  // Adds the nominal tick and not measured time, so the wait ends on the first tick that reaches
  // waitTime_.
  elapsed_ += kTickMs;
  switch (autoState_) {
    case kTimed:
      if (elapsed_ < waitTime_) return;
      // Asked again at the end, because a voice may have started after the wait began.
      if (isVoicePlaying())
        startVoiceWait();
      else
        finishClickWait();
      return;
    case kVoice:
      if (isVoicePlaying()) return;
      // The repeating ticks give way to a single call after kAfterVoiceMs. The voice is not asked
      // about again after that.
      cancel();
      scheduleOnce(kAfterVoiceMs);
      autoState_ = kAfterVoice;
      return;
    case kAfterVoice:
      finishClickWait();
      return;
    default:
      cancel();
  }
}

void AutoClickManager::onClickWaitBegin() {
  beginAutoWait();
  // Noted even while auto mode is off, so that setEnabled can start the automatic wait in the
  // middle of a click wait.
  clickWaiting_ = true;
}

void AutoClickManager::onClickWaitEnd() {
  stopAutoWait();
  clickWaiting_ = false;
}

bool AutoClickManager::clear() {
  stopAutoWait();
  // Goes through setEnabled so that listeners hear of the change; if the mode was already off,
  // nothing is sent.
  setEnabled(false);
  voiceIds.clear();
  timedMarkSpec = TextWaitMarkSpec();
  voiceMarkSpec = TextWaitMarkSpec();
  return true;
}

// The enabled state is not part of the data. The flag byte tells read whether the two mark specs
// follow, timed first and then voice.
void AutoClickManager::write(vell::io::OutputStream& out) {
  vell::io::writeUInt32(out, kTag);
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(voiceIds.size()));
  for (std::int32_t id : voiceIds) vell::io::writeUInt32(out, static_cast<std::uint32_t>(id));
  out.writeByte(waitMarks_ ? 1 : 0);
  if (!waitMarks_) return;
  saveTextWaitMarkSpec(out, timedMarkSpec, reader_);
  saveTextWaitMarkSpec(out, voiceMarkSpec, reader_);
}

bool AutoClickManager::read(vell::io::InputStream& in) {
  // Emptied first, so data refused further down leaves no voice ids behind.
  voiceIds.clear();
  if (vell::io::readUInt32(in) != kTag) return false;
  const std::uint32_t n = vell::io::readUInt32(in);
  // Checked before the loop, so a damaged count cannot make it read and store a huge list.
  if (n > kMaxVoiceIds) return false;
  std::vector<std::int32_t> ids;
  for (std::uint32_t i = 0; i < n; ++i) ids.push_back(static_cast<std::int32_t>(vell::io::readUInt32(in)));
  const std::uint8_t marks = vell::io::readUInt8(in);
  if (marks == 1 && !waitMarks_) return false;
  if (marks == 1) {
    // Both specs are loaded into locals, so an exception in the second does not leave a new timed
    // mark beside an old voice mark.
    TextWaitMarkSpec timed, voice;
    loadTextWaitMarkSpec(in, timed, reader_);
    loadTextWaitMarkSpec(in, voice, reader_);
    timedMarkSpec = std::move(timed);
    voiceMarkSpec = std::move(voice);
  }
  voiceIds = std::move(ids);
  return true;
}

// ---- Commands

const AutoClickCmdExecutor::CommandRow* AutoClickCmdExecutor::commandTable() {
  using E = AutoClickCmdExecutor;
  static const CommandRow rows[] = {
      {0x68, false, &E::setVoiceIds},
      {0x69, true, &E::turnOff},
      {0x6A, false, &E::setMark},
      {0, false, nullptr},
  };
  return rows;
}

// Option 0 replaces the list with one id, option 1 empties it if true, and option 2 gathers
// several. Gathered ids win whatever the order: option 0 with 7, then option 2 with 8 and 9,
// leaves 8 and 9.
void AutoClickCmdExecutor::setVoiceIds() {
  std::vector<std::int32_t>& ids = manager_.voiceIds;
  std::vector<std::int32_t> collected;
  bool anyCollected = false;
  const auto one = [&](CodeReader& r) {
    const std::int32_t id = r.readInt();
    ids.clear();
    ids.push_back(id);
  };
  const auto none = [&](CodeReader& r) {
    if (r.readBool()) ids.clear();
  };
  const auto collect = [&](CodeReader& r) {
    const std::int32_t id = r.readInt();
    anyCollected = true;
    // Ids beyond the limit are read but dropped, so a gathered list passes the count check in
    // read.
    if (collected.size() < AutoClickManager::kMaxVoiceIds) collected.push_back(id);
  };
  readOptions(*currentReader(), {{0, one}, {1, none}, {2, collect}});
  if (anyCollected) ids = std::move(collected);
}

void AutoClickCmdExecutor::turnOff() { manager_.setEnabled(false); }

void AutoClickCmdExecutor::setMark() {
  TextWaitMarkSpec desc;
  std::optional<std::int32_t> fixed;
  std::int32_t x = 0, y = 0, line = 2, along = 0, cross = 0, inlineOffset = 0, which = 0;
  std::int32_t ms = TextWaitMarkSpec::kDefaultFrameMs;
  const auto time = [&](CodeReader& r) { ms = r.readInt(); };
  // A frame takes the time in force when it is read, so one time option covers the frames after it
  // until the next: time 100, two frames, time 50, one frame gives 100, 100, 50.
  const auto frame = [&](CodeReader& r) { desc.frames.push_back({r.readInt(), ms}); };
  readOptions(*currentReader(), {{0, fixed},
                                 {1, x},
                                 {2, y},
                                 {3, line},
                                 {4, along},
                                 {5, cross},
                                 {6, inlineOffset},
                                 {16, time},
                                 {17, frame},
                                 {32, desc.allTextAreas},
                                 {33, desc.selectedTextArea},
                                 {34, desc.layerIds},
                                 {48, which},
                                 {49, desc.useProgress}});
  // Position options count only together with option 0 set to 0 or 1; otherwise the spec keeps its
  // own defaults. A placement outside its range likewise leaves the default.
  if (fixed && (*fixed == 0 || *fixed == 1)) {
    desc.fixedPosition = *fixed == 0;
    desc.x = x;
    desc.y = y;
    if (line >= 0 && line <= 4) desc.linePlacement = line;
    if (along >= 0 && along <= 3) desc.inlinePlacement = along;
    desc.crossOffset = cross;
    desc.inlineOffset = inlineOffset;
  }
  // The new spec replaces the old one whole, so a command without frames removes that mark. Any
  // other target number drops it.
  if (which == 0)
    manager_.timedMarkSpec = std::move(desc);
  else if (which == 1)
    manager_.voiceMarkSpec = std::move(desc);
}

// ---- User commands

UserCmdAutoClick::UserCmdAutoClick(std::shared_ptr<AutoClickManager> manager, Kind kind, std::u16string name,
                                   std::int32_t priority, bool exclusive)
    : UserCmd(std::move(name), priority, exclusive), manager_(std::move(manager)), kind_(kind) {
  // The toggle can run in either state and needs no notifications. The destructor tests the same
  // condition, so what was added is removed again. The first update is made by hand because no
  // change event has arrived yet.
  if (kind_ != kToggle && manager_) manager_->addListener(this);
  updateEnabled();
}

UserCmdAutoClick::~UserCmdAutoClick() {
  if (kind_ != kToggle && manager_) manager_->removeListener(this);
}

void UserCmdAutoClick::updateEnabled() {
  if (kind_ == kToggle || !manager_) return;
  // The on command is available while the mode is off, and the off command while it is on.
  disabler_.setEnabled(this, kind_ == kOn ? !manager_->isEnabled() : manager_->isEnabled());
}

void UserCmdAutoClick::onChanged(const vell::core::ChangeEvent& event) {
  if (event.changed & 1) updateEnabled();
}

void UserCmdAutoClick::execute() {
  if (manager_) manager_->setEnabled(kind_ == kOn ? true : kind_ == kOff ? false : !manager_->isEnabled());
  // Reached without a manager too, so the command still finishes.
  finish(1);
}

}  // namespace kiv
