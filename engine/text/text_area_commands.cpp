// The text command executor: text output, reveal, clearing, selection and modes.
#include "engine/text/text_area_commands.h"

#include <algorithm>

#include "engine/events/exec_speed.h"
#include "engine/layers/layer_manager.h"
#include "engine/script/calc_commands.h"
#include "engine/script/command_options.h"
#include "engine/text/text_area_selector.h"
#include "framework/io/number_text.h"
#include "framework/io/stream.h"

namespace kiv {

using textarealayer::TextAreaLayer;

namespace {

// A repeatable id option keeping the first ids.
struct IdList {
  // Refers to the caller's list, which must outlive the option reading. An id is read even when
  // the list is full, so the reader moves past it and surplus ids are dropped without disturbing
  // what follows.
  std::vector<std::int32_t>& ids;
  void operator()(CodeReader& r) const {
    const std::int32_t id = r.readInt();
    if (ids.size() < TextAreaLayerCmdExecutor::kMaxTargets) ids.push_back(id);
  }
};

}  // namespace

// execSpeed may be null, which counts as fast-forward being off, and pushSavePoint may be empty,
// in which case no save point is made.
TextAreaLayerCmdExecutor::TextAreaLayerCmdExecutor(LayerManager& layers, TextAreaLayerSelector& selector,
                                                   const ExecSpeed* execSpeed, PushSavePoint pushSavePoint)
    : layers_(layers), selector_(selector), execSpeed_(execSpeed), pushSavePoint_(std::move(pushSavePoint)) {}

// The areas are shared and can outlive this executor, so they must not keep a pointer to it as
// listener.
TextAreaLayerCmdExecutor::~TextAreaLayerCmdExecutor() {
  for (const auto& area : waiting_) area->removeListener(this);
}

const TextAreaLayerCmdExecutor::CommandRow* TextAreaLayerCmdExecutor::commandTable() {
  using E = TextAreaLayerCmdExecutor;
  // The last row has no handler and marks the end, needed because callers get a bare pointer
  // without a count. New rows go before it.
  static const CommandRow rows[] = {
      {kTextCode, false, &E::outputText},
      {0x1F0, false, &E::createTextArea},
      {0x1F1, false, &E::modifyTextArea},
      {0x1F3, false, &E::removeBackground},
      {0x1F4, false, &E::setBackgroundSingle},
      {0x1F5, false, &E::setBackgroundTile},
      {0x1F6, false, &E::outputTextExpr},
      {0x1F7, false, &E::clearText},
      {0x1F8, false, &E::newLine},
      {0x1F9, false, &E::outputRubyText},
      {0x1FA, false, &E::setRubyAttributes},
      {0x1FB, false, &E::setTabStops},
      {0x1FC, false, &E::clearTabStops},
      {0x1FD, false, &E::addTab},
      {0x1FE, false, &E::setAlignment},
      {0x1FF, false, &E::setLineMode},
      {0x200, false, &E::pushCharAttributes},
      {0x201, false, &E::popCharAttributes},
      {0x202, false, &E::enlargeText},
      {0x203, false, &E::shrinkText},
      {0x204, false, &E::setItalicOn},
      {0x205, false, &E::setItalicOff},
      {0x206, false, &E::setBoldOn},
      {0x207, false, &E::setBoldOff},
      {0x208, false, &E::setCharFlagBOn},
      {0x209, false, &E::setCharFlagBOff},
      {0x20A, false, &E::setCharFlagCOn},
      {0x20B, false, &E::setCharFlagCOff},
      {0x20C, false, &E::setShadowOn},
      {0x20D, false, &E::setEdgeOff},
      {0x20E, false, &E::setEdgeOn},
      {0x20F, false, &E::setEdgeOff},
      {0x210, false, &E::addInlineImage},
      {0x211, false, &E::setAutoIndent},
      {0x212, false, &E::selectTextArea},
      {0x213, false, &E::revealTextAreas},
      {0x214, false, &E::waitForTextAreas},
      {0x215, false, &E::setAutoUpdate},
      {0x216, false, &E::pushRevealWait},
      {0x217, false, &E::popRevealWait},
      {0x218, false, &E::pushNoRevealWait},
      {0x219, false, &E::setHistoryRecording},
      {0x21A, false, &E::clearTextAreas},
      {0, false, nullptr},
  };
  return rows;
}

// ---- Targets

std::shared_ptr<TextAreaLayer> TextAreaLayerCmdExecutor::getTextArea(std::int32_t id) const {
  // Null both for an unknown id and for a layer of another type, so callers need a single check.
  return std::dynamic_pointer_cast<TextAreaLayer>(layers_.getLayer(id));
}

std::shared_ptr<TextAreaLayer> TextAreaLayerCmdExecutor::getSelectedTextArea() const { return selector_.getSelected(); }

std::shared_ptr<TextAreaLayer> TextAreaLayerCmdExecutor::targetOf(const std::optional<std::int32_t>& id) const {
  // An id that names no text area gives null; it does not fall back to the selected area.
  return id ? getTextArea(*id) : getSelectedTextArea();
}

std::shared_ptr<TextAreaLayer> TextAreaLayerCmdExecutor::readTargetTextArea() {
  std::optional<std::int32_t> id;
  readOptions(*reader_, {{0, id}});
  return targetOf(id);
}

// The selected area stands in only when no ids were given. Unknown ids are skipped, so a list of
// nothing but unknown ids yields no targets at all. Repeated ids stay repeated.
std::vector<std::shared_ptr<TextAreaLayer>> TextAreaLayerCmdExecutor::targetsOf(
    const std::vector<std::int32_t>& ids) const {
  std::vector<std::shared_ptr<TextAreaLayer>> out;
  if (ids.empty()) {
    if (auto area = getSelectedTextArea()) out.push_back(std::move(area));
    return out;
  }
  for (std::int32_t id : ids)
    if (auto area = getTextArea(id)) out.push_back(std::move(area));
  return out;
}

// ---- Waiting

void TextAreaLayerCmdExecutor::await(const std::shared_ptr<TextAreaLayer>& area) {
  // Each area is listed once, because its event removes one entry; a second entry would keep the
  // command blocked. The shared pointer also keeps the area alive while it is awaited.
  if (std::find(waiting_.begin(), waiting_.end(), area) == waiting_.end()) waiting_.push_back(area);
  area->addListener(this);
}

// Leaves the command open: callers that want it finished call endBlockingCommand() themselves.
void TextAreaLayerCmdExecutor::stopWaiting() {
  for (const auto& area : waiting_) area->removeListener(this);
  waiting_.clear();
}

// True means that there is nothing to wait for and the caller may end the command. With any
// automatic update mode but 1 the reveal is not started here. On false the area has been put on
// the waiting list, and onTextAreaLayerEvent() ends the command later.
bool TextAreaLayerCmdExecutor::waitForReveal(const std::shared_ptr<TextAreaLayer>& area) {
  if (area->autoUpdate() != 1) return true;
  area->revealAppended(execSpeed_ && execSpeed_->isOn());
  if (!area->isRevealing()) return true;
  await(area);
  return false;
}

// Common ending of the commands that add content; it also ends the command when there is no area.
void TextAreaLayerCmdExecutor::endOrWait(const std::shared_ptr<TextAreaLayer>& area) {
  if (!area || waitForReveal(area)) endBlockingCommand();
}

void TextAreaLayerCmdExecutor::onTextAreaLayerEvent(const textarealayer::TextAreaLayerEvent& event) {
  // Only the pointers of the areas held in the list are compared: an event of an area that has
  // gone since is not looked into.
  const auto it = std::find_if(waiting_.begin(), waiting_.end(),
                               [&](const std::shared_ptr<TextAreaLayer>& a) { return a.get() == event.layer; });
  if (it == waiting_.end()) return;
  (*it)->removeListener(this);
  // The listener is removed first, since erasing the entry may release the last reference to the
  // area. With three areas awaited, the first two events only shorten the list and the third ends
  // the command.
  waiting_.erase(it);
  if (waiting_.empty()) endBlockingCommand();
}

// The areas stay on the list with their listeners, so resume() can start exactly these again.
void TextAreaLayerCmdExecutor::pause() {
  for (const auto& area : waiting_) area->stopReveal();
}

void TextAreaLayerCmdExecutor::resume() {
  for (const auto& area : waiting_) area->startReveal();
}

void TextAreaLayerCmdExecutor::skipFeed() {
  if (waiting_.empty()) return;
  // Works on a copy and empties the waiting list before showing the text. An event raised by
  // showAll() then finds nothing to remove, so it can neither change the list during the loop nor
  // end the command a second time.
  const auto areas = waiting_;
  stopWaiting();
  for (const auto& area : areas) area->showAll();
  endBlockingCommand();
}

// Ends the wait but leaves the text as far as it has been revealed, whereas skipFeed() shows all
// of it.
void TextAreaLayerCmdExecutor::abort() {
  if (waiting_.empty()) return;
  stopWaiting();
  endBlockingCommand();
}

void TextAreaLayerCmdExecutor::writeState(vell::io::OutputStream& out) {
  // There is state to write only while the command is blocked on at least one area.
  if (waiting_.empty()) throw vell::io::IOException();
  std::vector<std::int32_t> ids;
  for (const auto& area : waiting_) {
    std::int32_t id = 0;
    // Areas that are no longer among the layers have no id and are left out. The count is
    // therefore taken from the collected ids, not from the waiting list, and may be 0.
    if (layers_.findId(area.get(), id)) ids.push_back(id);
  }
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(ids.size()));
  for (std::int32_t id : ids) vell::io::writeInt32(out, id);
}

// All reading and id lookups come before the first change, so a short block or an unknown id
// throws with the present waiting list intact.
void TextAreaLayerCmdExecutor::readState(vell::io::InputStream& in, std::int32_t, CodeReader& reader, Decoder& decoder,
                                         bool paused) {
  const std::uint32_t count = vell::io::readUInt32(in);
  std::vector<std::int32_t> ids;
  for (std::uint32_t i = 0; i < count; ++i) ids.push_back(vell::io::readInt32(in));
  std::vector<std::shared_ptr<TextAreaLayer>> areas;
  for (std::int32_t id : ids) {
    auto area = getTextArea(id);
    if (!area) throw vell::io::IOException();
    areas.push_back(std::move(area));
  }
  // Waits from before the load are dropped first, otherwise their areas would still hold this
  // executor as listener and mix with the restored ones.
  stopWaiting();
  attach(reader, decoder);
  // An area whose every element is shown has ended its reveal already: there is nothing to
  // wait for (and a save whose awaited areas were all deleted still loads).
  for (const auto& area : areas)
    if (area->isRevealing() || area->shownCount() < area->elementCount()) await(area);
  if (waiting_.empty()) {
    endBlockingCommand();
    return;
  }
  // A command restored in the paused state must not have running reveals; resume() starts them
  // again from the waiting list.
  if (paused)
    for (const auto& area : waiting_) area->stopReveal();
}

// ---- ContextHolder

bool TextAreaLayerCmdExecutor::clear() {
  // Resets the setting to its default, under which clearTextAreas() makes a save point unless told
  // otherwise.
  savePointOnClear_ = true;
  return true;
}

void TextAreaLayerCmdExecutor::write(vell::io::OutputStream& out) { out.writeByte(savePointOnClear_ ? 1 : 0); }

bool TextAreaLayerCmdExecutor::read(vell::io::InputStream& in) {
  savePointOnClear_ = vell::io::readUInt8(in) != 0;
  return true;
}

// ---- Text output

void TextAreaLayerCmdExecutor::outputText() {
  std::u16string text;
  // The text is read before any check, so the reader gets past it even when no area is selected.
  reader_->readText(text);
  const auto area = getSelectedTextArea();
  if (text.empty() || !area) {
    endBlockingCommand();
    return;
  }
  area->addText(text);
  endOrWait(area);
}

void TextAreaLayerCmdExecutor::outputTextExpr() {
  std::optional<std::int32_t> target;
  std::u16string text;
  std::int32_t width = 0;
  // Shared by the option handlers below: a width or condition applies to the pieces handled after
  // it, until it is changed again.
  bool on = true;
  const auto number = [&](CodeReader& r) {
    // The value is read even while the condition is off, because the reader has to move past it;
    // only the appending is skipped. The string and real handlers follow the same rule.
    const std::int32_t v = r.readInt();
    if (on) text += vell::text::intToWString(v, width, u'0');
  };
  const auto string = [&](CodeReader& r) {
    const std::u16string v = r.readWString();
    if (!on) return;
    text += v;
    // Pads on the right with spaces: width 5 and "abc" give "abc" plus two spaces. A longer string
    // is kept whole. Length is counted in UTF-16 units, and the test for width >= 1 comes before
    // the cast to an unsigned type.
    if (width >= 1 && v.size() < static_cast<std::size_t>(width)) text.append(width - v.size(), u' ');
  };
  // Limits the width to 0 through kMaxFieldWidth, so a script cannot ask for negative or enormous
  // padding.
  const auto setWidth = [&](CodeReader& r) { width = std::clamp(r.readInt(), 0, kMaxFieldWidth); };
  const auto condition = [&](CodeReader& r) { on = r.readBool(); };
  const auto real = [&](CodeReader& r) {
    const double v = r.readDouble();
    if (on) text += formatNumber(v, width, 6, 'g', '0');
  };
  readOptions(*reader_, {{0, target}, {1, number}, {2, string}, {3, setWidth}, {4, condition}, {5, real}});
  const auto area = targetOf(target);
  if (!area) {
    endBlockingCommand();
    return;
  }
  // Unlike outputText(), an empty result is still passed on, so the area's pending reveal is
  // started or awaited even when every piece was switched off.
  area->addText(text);
  endOrWait(area);
}

void TextAreaLayerCmdExecutor::outputRubyText() {
  std::optional<std::int32_t> target;
  std::vector<std::u16string> bases, rubies;
  readOptions(*reader_, {{0, target}, {1, bases}, {2, rubies}});
  const auto area = targetOf(target);
  // Bases and rubies are paired by position and the shorter list decides: three bases with two
  // rubies make two pairs, and the third base is not output.
  const std::size_t pairs = std::min({bases.size(), rubies.size(), kMaxRubyPairs});
  if (!area || pairs == 0) {
    endBlockingCommand();
    return;
  }
  area->addRubyText(bases.data(), rubies.data(), static_cast<std::uint32_t>(pairs));
  endOrWait(area);
}

void TextAreaLayerCmdExecutor::newLine() {
  if (const auto area = readTargetTextArea()) {
    // Character 10 is the line feed. The command updates the area and ends at once, without
    // waiting for a reveal as the text commands do.
    area->addCharacter(10);
    area->updateWhenAuto();
  }
  endBlockingCommand();
}

void TextAreaLayerCmdExecutor::addTab() {
  if (const auto area = readTargetTextArea()) {
    // Character 9 is the tab, handled in the same way as the line feed.
    area->addCharacter(9);
    area->updateWhenAuto();
  }
  endBlockingCommand();
}

void TextAreaLayerCmdExecutor::addInlineImage() {
  std::optional<std::int32_t> target;
  std::int32_t index = -1, offset = 0;
  readOptions(*reader_, {{0, target}, {1, index}, {2, offset}});
  const auto area = targetOf(target);
  // An image index of -1, also the value when the option is absent, means no image, and the area
  // is left unchanged.
  if (!area || index == -1) {
    endBlockingCommand();
    return;
  }
  area->addInlineImage(index, offset);
  endOrWait(area);
}

// ---- Reveal

void TextAreaLayerCmdExecutor::revealTextAreas() {
  std::vector<std::int32_t> ids;
  const IdList idList{ids};
  bool scaled = true, noWait = false, showAll = false;
  readOptions(*reader_, {{0, idList}, {1, scaled}, {2, noWait}, {3, showAll}});
  const bool fastForward = execSpeed_ && execSpeed_->isOn();
  for (const auto& area : targetsOf(ids)) {
    // Fast-forward shows the text at once only for a scaled reveal. With scaling switched off the
    // reveal runs even during fast-forward.
    if (showAll || (scaled && fastForward)) {
      area->showAll();
    } else {
      area->setSpeedScaling(scaled);
      area->startReveal();
    }
    // Asked after the reveal was started or skipped, so areas that have nothing left to reveal are
    // not awaited. If this holds for all of them, the command ends below.
    if (!noWait && area->isRevealing()) await(area);
  }
  if (waiting_.empty()) endBlockingCommand();
}

// Starts no reveal itself: it only waits for those already running, and ends at once if there are
// none.
void TextAreaLayerCmdExecutor::waitForTextAreas() {
  std::vector<std::int32_t> ids;
  const IdList idList{ids};
  bool all = false;
  readOptions(*reader_, {{0, idList}, {1, all}});
  if (all) {
    // Replaces any ids given in the options, and the list is cut to the same limit that IdList
    // keeps.
    ids = layers_.findLayersByType(TextAreaLayer::kTypeName);
    if (ids.size() > kMaxTargets) ids.resize(kMaxTargets);
  }
  // Every text area when asked for, even when there is none (then nothing is awaited).
  const auto areas = all && ids.empty() ? std::vector<std::shared_ptr<TextAreaLayer>>() : targetsOf(ids);
  for (const auto& area : areas)
    if (area->isRevealing()) await(area);
  if (waiting_.empty()) endBlockingCommand();
}

void TextAreaLayerCmdExecutor::pushRevealWait() {
  std::optional<std::int32_t> target, ms;
  readOptions(*reader_, {{0, target}, {1, ms}});
  const auto area = targetOf(target);
  // Needs the value as well as an area; without the value nothing is pushed, so a later
  // popRevealWait() has no entry from this command to take off.
  if (area && ms) area->pushRevealWait(*ms);
  endBlockingCommand();
}

void TextAreaLayerCmdExecutor::popRevealWait() {
  if (const auto area = readTargetTextArea()) area->popRevealWait();
  endBlockingCommand();
}

void TextAreaLayerCmdExecutor::pushNoRevealWait() {
  // Pushes a wait of 0 onto the same stack, so popRevealWait() undoes it like any other.
  if (const auto area = readTargetTextArea()) area->pushRevealWait(0);
  endBlockingCommand();
}

// ---- Modes

void TextAreaLayerCmdExecutor::setAutoUpdate() {
  // Each option counts only when its flag is true; a false flag leaves the value unset and the
  // mode as it was. The value 1 is the mode in which waitForReveal() starts the reveal and waits.
  std::optional<std::int32_t> target, value;
  const auto off = [&](CodeReader& r) {
    if (r.readBool()) value = 0;
  };
  const auto on = [&](CodeReader& r) {
    if (r.readBool()) value = 1;
  };
  readOptions(*reader_, {{0, target}, {1, off}, {2, on}});
  const auto area = targetOf(target);
  if (area && value) area->setAutoUpdate(*value);
  endBlockingCommand();
}

void TextAreaLayerCmdExecutor::setHistoryRecording() {
  std::optional<std::int32_t> target;
  // Optional, so that an absent option leaves the recording as it is instead of turning it off.
  std::optional<bool> recording;
  readOptions(*reader_, {{0, target}, {1, recording}});
  const auto area = targetOf(target);
  if (area && recording) area->setHistoryRecording(*recording);
  endBlockingCommand();
}

// ---- Clearing and selection

void TextAreaLayerCmdExecutor::clearText() {
  if (const auto area = readTargetTextArea()) {
    // Text and inline ranges are cleared together before the update, so no range is left referring
    // to removed text. This command makes no save point; clearTextAreas() can.
    area->clearText();
    area->clearInlineRanges();
    area->updateWhenAuto();
  }
  endBlockingCommand();
}

void TextAreaLayerCmdExecutor::clearTextAreas() {
  std::vector<std::int32_t> ids;
  const IdList idList{ids};
  std::optional<bool> keep, push;
  readOptions(*reader_, {{0, idList}, {1, keep}, {2, push}});
  for (const auto& area : targetsOf(ids)) {
    area->clearText();
    area->clearInlineRanges();
    area->updateWhenAuto();
  }
  // The first option changes the lasting setting, the second overrides it for this command only.
  // With keep false and push true a save point is made now, but the next clear without options
  // makes none.
  if (keep) savePointOnClear_ = *keep;
  const bool savePoint = push.value_or(savePointOnClear_);
  // The save point sees this command as finished.
  endBlockingCommand();
  if (savePoint && pushSavePoint_) pushSavePoint_();
}

void TextAreaLayerCmdExecutor::selectTextArea() {
  std::optional<std::int32_t> id;
  readOptions(*reader_, {{0, id}});
  // Without an id the selection is dropped, and commands that name no target then find no area and
  // end without effect.
  if (id)
    selector_.select(*id);
  else
    selector_.deselect();
  endBlockingCommand();
}

}  // namespace kiv
