/*
 * Collects options as ranges of text in text areas, then lets the player pick one and carries out
 * its code block and target. addChoice records options while the state is idle; beginSelect hands
 * over to startChoosing, which attaches the listeners. Mouse and key handlers all lead to
 * setHighlighted and choose, and endSelection detaches, forgets the choices and releases the
 * blocked command. Saving is in two parts: write and read carry the choices and settings,
 * writeState and readState only the mode, so read must run before readState.
 */
#include "engine/events/select_wait.h"

#include <algorithm>

#include "engine/events/click_wait.h"
#include "engine/events/exec_speed.h"
#include "engine/layers/layer_manager.h"
#include "engine/script/command_options.h"
#include "engine/script/variable_manager.h"
#include "engine/text/text_area_selector.h"
#include "framework/io/stream.h"
#include "framework/ui/key_command_map.h"

namespace kiv {

using textarealayer::CharAtr;
using vell::imagecompo::KeyEvent;
using vell::imagecompo::RoutedEventArgs;

namespace {

// Used for both adding and removing listeners, so the two stay matched; the lists correspond to
// onExited, onMoved and onLeftPressed.
constexpr int kAreaLists[] = {vell::imagecompo::kListExited, vell::imagecompo::kListMoved,
                              vell::imagecompo::kListLeftPressed};

}  // namespace

SelectCmdExecutor::SelectCmdExecutor(TextAreaLayerSelector* selector, LayerManager* layers,
                                     vell::imagecompo::InputableComponent* screenArea, ExecSpeed* execSpeed,
                                     TextWaitMarkManager* waitMarks, const SecReader* reader,
                                     VariableManager* variables)
    : selector_(selector),
      layers_(layers),
      screenArea_(screenArea),
      execSpeed_(execSpeed),
      waitMarks_(waitMarks),
      reader_(reader),
      variables_(variables) {}

// Takes the listeners off directly instead of through endSelection, which would also report the
// command as ended.
SelectCmdExecutor::~SelectCmdExecutor() {
  if (screenArea_) screenArea_->removeKeyListener(this);
  for (const auto& area : textAreas_)
    for (int list : kAreaLists) area->removeRoutedListener(list, this);
}

const SelectCmdExecutor::CommandRow* SelectCmdExecutor::commandTable() {
  using E = SelectCmdExecutor;
  static const CommandRow rows[] = {
      {0x70, false, &E::beginSelect},
      {0x71, false, &E::addChoice},
      {0x72, false, &E::setMarkFrames},
      {0x73, false, &E::setMarkPlace},
      {0, false, nullptr},
  };
  return rows;
}

// The settings stay in spec_ for later selections until clear(); they reach the mark when
// startChoosing shows it.
void SelectCmdExecutor::setMarkFrames() {
  readWaitMarkFrames(*currentReader(), spec_);
  endBlockingCommand();
}

void SelectCmdExecutor::setMarkPlace() {
  readWaitMarkPlace(*currentReader(), spec_);
  endBlockingCommand();
}

void SelectCmdExecutor::record(const std::shared_ptr<TextAreaLayer>& area, std::uint32_t first, std::uint32_t end,
                               std::uint32_t codeBlock, std::uint64_t serial, std::uint32_t target) {
  choices_.push_back({area, area->createInlineRange(first, end), codeBlock, serial, target});
  // Each area is listed once however many choices it holds, so startChoosing attaches one set of
  // listeners per area: three choices in one area make one entry.
  if (std::find(textAreas_.begin(), textAreas_.end(), area) == textAreas_.end()) textAreas_.push_back(area);
}

void SelectCmdExecutor::addChoice() {
  bool available = true;
  std::u16string text;
  CodeAddress target;
  std::optional<OptionBlock> block;
  const auto colour = [&](CodeReader& r) {
    const std::uint32_t c = static_cast<std::uint32_t>(r.readInt());
    // The unsigned cast makes negative values large, so -1 becomes 0xFFFFFFFF and switches the
    // colour off. colour_ then keeps its old value, unused.
    colourEnabled_ = c <= 0xFFFFFF;
    if (colourEnabled_) colour_ = c;
  };
  readOptions(*currentReader(), {{0, available}, {1, text}, {2, target}, {3, block}, {4, colour}});
  // Runs before the availability check, so even an unavailable option sets the text that a later
  // option without text repeats.
  if (!text.empty())
    lastText_ = text;
  else
    text = lastText_;
  const auto area = selector_ ? selector_->getSelected() : nullptr;
  if ((target.valid || block) && available && !text.empty() && area) {
    // Holds the area's attributes from before the colour change, so that message text written
    // after the option gets its own look back.
    std::shared_ptr<const CharAtr> previous;
    if (colourEnabled_) {
      CharAtr coloured = area->getCharAtr();
      previous = std::make_shared<const CharAtr>(coloured);
      // The script gives only RGB; the top byte makes it opaque, so 0x336699 becomes 0xFF336699.
      coloured.color = 0xFF000000u | colour_;
      area->setCharAtr(coloured);
    }
    // The element counts before and after the text bound the choice's range: with 10 elements
    // before and 15 after, first is 10 and end is 15.
    const std::uint32_t first = area->elementCount();
    area->addText(text);
    const std::uint32_t end = area->elementCount();
    if (area->autoUpdate() == 1) {
      area->invalidate();
      area->showAll();
    }
    if (previous) area->setCharAtr(*previous);
    // The serial of the current variable frame is kept because the code block runs later, in
    // choose(), and has to see the variables that were current here.
    const VariableManager::AutoVariableFrame* frame = variables_ ? variables_->currentFrame() : nullptr;
    record(area, first, end, block ? block->at : kNoCodePosition, frame ? frame->serial : 0,
           target.valid ? target.offset : kNoCodePosition);
  }
  endBlockingCommand();
}

void SelectCmdExecutor::beginSelect() {
  bool push = false, call = false;
  readOptions(*currentReader(), {{1, push}, {2, call}});
  // Without a choice nothing could ever be picked, so the command ends at once instead of
  // blocking.
  if (choices_.empty()) {
    endBlockingCommand();
    return;
  }
  startChoosing(call ? kCall : push ? kPush : kJump);
}

// Common entry for a fresh selection and one restored by readState. choices_ must not be empty,
// and the listeners stay attached until endSelection or the destructor.
void SelectCmdExecutor::startChoosing(std::int32_t mode) {
  selectionMode_ = mode;
  if (execSpeed_ && execSpeed_->isOn()) execSpeed_->turnOff();
  if (screenArea_) screenArea_->addKeyListener(this);
  for (const auto& area : textAreas_)
    for (int list : kAreaLists) area->addRoutedListener(list, this);
  highlighted_ = -1;
  selectState_ = kChoosing;
  if (waitMarks_) waitMarks_->show(spec_);
}

// The idle test makes a second call do nothing, so the blocking command is ended once per
// selection. The listeners must come off before textAreas_ is cleared, as the loop needs that
// list. endBlockingCommand comes last, when the state is idle and the lists are empty for the next
// options.
void SelectCmdExecutor::endSelection() {
  if (selectState_ == kIdle) return;
  if (waitMarks_) waitMarks_->hide();
  if (screenArea_) screenArea_->removeKeyListener(this);
  for (const auto& area : textAreas_)
    for (int list : kAreaLists) area->removeRoutedListener(list, this);
  choices_.clear();
  textAreas_.clear();
  highlighted_ = -1;
  selectState_ = kIdle;
  endBlockingCommand();
}

// The old highlight is removed before the new one is set, so at most one choice is lit by this
// method. Passing -1 only removes.
void SelectCmdExecutor::setHighlighted(std::int32_t i) {
  const auto valid = [&](std::int32_t n) { return n >= 0 && static_cast<std::size_t>(n) < choices_.size(); };
  if (valid(highlighted_)) {
    const Choice& c = choices_[static_cast<std::size_t>(highlighted_)];
    c.layer->unhighlightRange(c.range);
    c.layer->invalidate();
  }
  highlighted_ = i;
  if (valid(i)) {
    const Choice& c = choices_[static_cast<std::size_t>(i)];
    // A range that no longer names this area as its layer is not highlighted, though highlighted_
    // still records the index.
    if (c.range->layer == c.layer.get()) {
      c.layer->highlightRange(c.range);
      c.layer->invalidate();
    }
  }
}

void SelectCmdExecutor::choose(std::int32_t i) {
  if (i < 0 || static_cast<std::size_t>(i) >= choices_.size()) return;
  // A copy, so the area, range and target remain valid whatever the code block does to choices_.
  const Choice c = choices_[static_cast<std::size_t>(i)];
  CodeReader* reader = currentReader();
  if (c.codeBlock != kNoCodePosition && reader) {
    // The block runs in the frame that was current when the option was added; afterwards the
    // newest frame is selected again for the code that follows.
    if (variables_) variables_->selectFrame(c.frameSerial);
    reader->evalVoidAt(c.codeBlock, nullptr);
    if (variables_ && !variables_->frames().empty()) variables_->selectFrame(variables_->frames().back().serial);
  }
  // The target is applied after the code block and before endSelection, so the reader is already
  // in place when the command is released. Without a target, execution continues after the select
  // command.
  if (c.target != kNoCodePosition && reader) {
    if (selectionMode_ == kCall)
      reader->call(c.target);
    else if (selectionMode_ == kPush)
      reader->pushReturn(c.target);
    else
      reader->setPosition(c.target);
  }
  endSelection();
}

// Returns the index of the choice under the pointer, or -1. The point arrives in the coordinates
// of the event's source and is converted to the area's own before testing. The layer comparison
// matters because element numbers are per area: two areas can both hold a range from 0 to 5. If
// ranges overlap, the earliest choice wins.
std::int32_t SelectCmdExecutor::hitTest(const RoutedEventArgs& args) const {
  if (selectState_ != kChoosing) return -1;
  const auto area = std::find_if(textAreas_.begin(), textAreas_.end(),
                                 [&](const std::shared_ptr<TextAreaLayer>& a) { return a.get() == args.current; });
  if (area == textAreas_.end()) return -1;
  vell::Point p{args.event.x, args.event.y};
  if (!(*area)->convertPointFrom(args.event.source, p)) return -1;
  for (std::size_t i = 0; i < choices_.size(); ++i)
    if (choices_[i].layer == *area && (*area)->hitInlineRange(*choices_[i].range, p.x, p.y))
      return static_cast<std::int32_t>(i);
  return -1;
}

void SelectCmdExecutor::onExited(RoutedEventArgs&) {
  if (selectState_ == kChoosing) setHighlighted(-1);
}

void SelectCmdExecutor::onMoved(RoutedEventArgs& args) {
  if (selectState_ != kChoosing) return;
  const std::int32_t i = hitTest(args);
  // Moving within one choice changes nothing, which spares the area a repaint per mouse move.
  if (i != highlighted_) setHighlighted(i);
  args.handled = true;
}

// A press beside the choices gives -1: the highlight goes, choose() does nothing and the selection
// continues, but the event still counts as handled.
void SelectCmdExecutor::onLeftPressed(RoutedEventArgs& args) {
  if (selectState_ != kChoosing) return;
  const std::int32_t i = hitTest(args);
  setHighlighted(i);
  args.handled = true;
  choose(i);
}

void SelectCmdExecutor::onKeyPressed(const KeyEvent& event) {
  if (selectState_ != kChoosing || choices_.empty()) return;
  const std::int32_t n = static_cast<std::int32_t>(choices_.size());
  // With nothing highlighted, backward keys start at the last choice and forward keys at the
  // first. With three choices, up from 0 goes to 2 and down from 2 goes to 0. Enter without a
  // highlight passes -1 to choose(), which ignores it.
  const bool none = highlighted_ < 0 || highlighted_ >= n;
  if (vell::wul::matchKeyCommand(u"Basic.DirLeft", event) || vell::wul::matchKeyCommand(u"Basic.DirUp", event)) {
    setHighlighted(none || highlighted_ == 0 ? n - 1 : highlighted_ - 1);
  } else if (vell::wul::matchKeyCommand(u"Basic.DirRight", event) ||
             vell::wul::matchKeyCommand(u"Basic.DirDown", event)) {
    setHighlighted(none || highlighted_ == n - 1 ? 0 : highlighted_ + 1);
  } else if (vell::wul::matchKeyCommand(u"Basic.Enter", event)) {
    choose(highlighted_);
  }
}

bool SelectCmdExecutor::acceptKey(const KeyEvent&) { return selectState_ == kChoosing; }

// Only the state changes: listeners, choices and highlight stay, and the handlers ignore input
// until resume().
void SelectCmdExecutor::pause() {
  if (selectState_ == kChoosing) selectState_ = kChoosingPaused;
}

void SelectCmdExecutor::resume() {
  if (selectState_ == kChoosingPaused) selectState_ = kChoosing;
}

// A paused selection is written like a running one; the pause itself is not stored but comes back
// through readState's paused argument.
void SelectCmdExecutor::writeState(vell::io::OutputStream& out) {
  if (selectState_ == kIdle) throw vell::io::IOException();
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(selectionMode_));
}

void SelectCmdExecutor::readState(vell::io::InputStream& in, std::int32_t, CodeReader& reader, Decoder& decoder,
                                  bool paused) {
  if (selectState_ != kIdle || choices_.empty()) throw vell::io::IOException();
  const std::uint32_t mode = vell::io::readUInt32(in);
  if (mode > kPush) throw vell::io::IOException();
  // The reader and decoder must be attached before choosing starts, since choose() and
  // endSelection work through them.
  attach(reader, decoder);
  startChoosing(static_cast<std::int32_t>(mode));
  // pause() acts only on the choosing state, so it has to follow startChoosing.
  if (paused) pause();
}

bool SelectCmdExecutor::clear() {
  // Ending a selection here would end a command of a decoder being cleared too.
  if (selectState_ != kIdle) endSelection();
  // Options added before any selection began are held while the state is idle, so the lists are
  // emptied here whatever the state.
  choices_.clear();
  textAreas_.clear();
  lastText_.clear();
  colourEnabled_ = false;
  colour_ = 0;
  spec_ = TextWaitMarkSpec();
  return true;
}

// The field order must match read() exactly.
void SelectCmdExecutor::write(vell::io::OutputStream& out) {
  vell::io::writeWString(out, lastText_);
  out.writeByte(colourEnabled_ ? 1 : 0);
  vell::io::writeUInt32(out, colour_);
  saveTextWaitMarkSpec(out, spec_, reader_);
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(choices_.size()));
  for (const Choice& c : choices_) {
    std::int32_t id = 0;
    const bool known = layers_ && layers_->findId(c.layer.get(), id);
    vell::io::writeUInt32(out, known ? static_cast<std::uint32_t>(id) : kNoLayerId);
    vell::io::writeUInt32(out, c.range->first);
    vell::io::writeUInt32(out, c.range->end);
    // Without a reader, a zero byte and the raw position stand in for the code pointer; read()
    // expects the same form.
    if (reader_) {
      writeCodePointer(out, *reader_, c.codeBlock);
    } else {
      out.writeByte(0);
      vell::io::writeUInt32(out, c.codeBlock);
    }
    vell::io::writeInt64(out, static_cast<std::int64_t>(c.frameSerial));
    if (reader_) {
      writeCodePointer(out, *reader_, c.target);
    } else {
      out.writeByte(0);
      vell::io::writeUInt32(out, c.target);
    }
  }
}

// Areas are looked up by layer id, so the layers must be restored before this runs.
bool SelectCmdExecutor::read(vell::io::InputStream& in) {
  clear();
  const auto pointer = [&] {
    if (reader_) return readCodePointer(in, *reader_);
    if (vell::io::readUInt8(in) != 0) throw vell::io::IOFormatException();
    return vell::io::readUInt32(in);
  };
  lastText_ = vell::io::readWString(in, kMaxTextUnits);
  colourEnabled_ = vell::io::readUInt8(in) != 0;
  colour_ = vell::io::readUInt32(in);
  loadTextWaitMarkSpec(in, spec_, reader_);
  const std::uint32_t n = vell::io::readUInt32(in);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t id = vell::io::readUInt32(in);
    const std::uint32_t first = vell::io::readUInt32(in);
    const std::uint32_t end = vell::io::readUInt32(in);
    const std::uint32_t block = pointer();
    const auto serial = static_cast<std::uint64_t>(vell::io::readInt64(in));
    const std::uint32_t target = pointer();
    // Tested only after all fields of the choice are read, so dropping one leaves the stream at
    // the start of the next.
    if (id == kNoLayerId || !layers_) continue;
    // The cast also drops a choice whose id now belongs to a layer of another kind.
    if (auto area = std::dynamic_pointer_cast<TextAreaLayer>(layers_->getLayer(static_cast<std::int32_t>(id))))
      record(area, first, end, block, serial, target);
  }
  return true;
}

}  // namespace kiv
