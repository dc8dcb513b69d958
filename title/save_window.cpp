/*
 * Drives a paged window of save slots in which the player saves, loads, deletes, moves or copies
 * save files. Button clicks arrive in onAction as one numeric action value, which becomes a mode
 * change or an entry number handled according to mode_. Operations that need an answer open a
 * confirmation window or a message box and return at once; the work is finished in onConfirmClosed
 * or onBoxClosed from the paths stored when the question was asked. state_ and accepting_ keep a
 * second operation from starting meanwhile, and endQuestion puts both back. After files change,
 * findNewest must run before refreshPage, because the newest marks are drawn from the date it
 * stores.
 */
#include "title/save_window.h"

#include <cstdio>
#include <functional>
#include <vector>

#include "engine/events/user_cmd.h"
#include "framework/io/i18n.h"
#include "framework/io/path.h"
#include "framework/io/stream_file.h"
#include "framework/platform/file.h"
#include "framework/ui/key_command_map.h"
#include "framework/ui/shape.h"
#include "framework/ui/style_sheet.h"

namespace tessaro09sys {

using vell::imagecompo::makeComponent;

namespace {

// The position in this table is the mode number: the constructor compares it with kSave and kLoad
// and adds it to kActFirstMode. The captions and the help image properties must keep the same
// order.
constexpr const char* kModeItemIds[] = {"menu-item-save", "menu-item-load", "menu-item-delete", "menu-item-move",
                                        "menu-item-copy"};
constexpr const char* kHelpImageProperties[] = {"image-help-save", "image-help-load", "image-help-delete",
                                                "image-help-move", "image-help-copy"};
// Action values of the window's buttons.
constexpr std::int32_t kActSaveOnExit = 0, kActQuick = 1, kActClose = 2, kActFirstMode = 3, kActFirstSlot = 8;

// The Japanese questions of this title's window, shown as they are.
constexpr char16_t kAskDelete[] = u"削除します。よろしいですか？";
constexpr char16_t kAskMoveOver[] = u"移動先にデータがあります。\n上書きしますが、よろしいですか？";
constexpr char16_t kAskCopyOver[] = u"コピー先にデータがあります。\n上書きしますが、よろしいですか？";

// Separates numbered slots from the save-on-exit and quick entries. entryPath tests for a slot
// first, so the numbers of those two entries must stay outside 0 to kSlots - 1.
bool isSlot(std::int32_t entry) { return entry >= 0 && entry < SaveWindow::kSlots; }

// Widens byte by byte, which is right only for ASCII; a UTF-8 sequence would fall apart into
// several units. The callers pass nothing but digits.
std::u16string ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A style that lacks the property hands -1 to loadImage. fillEntry takes a null normal image to
// mean that there is no no-data picture and writes words instead.
std::shared_ptr<vell::image::Image> styleImage(const vell::wul::StyleTarget* target, const char* property) {
  return vell::wul::loadImage(vell::wul::getStyleInt(target, property, -1));
}

// The whole file; false when it cannot be read.
bool readWhole(const std::u16string& path, std::vector<std::uint8_t>& bytes) {
  // Bytes are appended, so the caller starts with an empty vector. After a failure the vector may
  // hold part of the file and must not be used.
  try {
    vell::io::FileInputStream in(path);
    if (!in.isOpen()) return false;
    std::uint8_t buffer[65536];
    for (;;) {
      const std::uint32_t n = in.read(buffer, sizeof buffer);
      // Only a read of 0 bytes ends the loop; a read shorter than the buffer is appended and
      // followed by another.
      if (n == 0) break;
      bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

// Moves or copies one save file over whatever stands at the destination, and returns false on
// failure. The source is checked first, so a missing source never costs the destination its
// folder.
bool transferSaveFile(const std::u16string& from, const std::u16string& to, bool move) {
  if (vell::platform::getPathKind(from) != vell::platform::PathKind::File) return false;
  // A folder in the way would refuse the rename; a file there is replaced in one step below.
  if (vell::platform::getPathKind(to) == vell::platform::PathKind::Directory &&
      !vell::io::removeFileOrDirectory(to))
    return false;
  if (move) {
    if (!vell::platform::replaceFile(from, to)) return false;
    // The rename changes the destination's directory entry, so that directory is synced as well;
    // the result does not depend on the sync.
    vell::platform::syncDirectory(vell::io::getDirectoryPart(to));
    return true;
  }
  std::vector<std::uint8_t> bytes;
  // The source is read completely before the output is opened, so a source that cannot be read
  // leaves the destination file alone.
  if (!readWhole(from, bytes)) return false;
  try {
    vell::io::AtomicFileOutputStream out(to);
    // An empty source skips the write but still reaches commit, so it counts as a successful copy.
    // An exception from opening, writing or committing gives false.
    if (!bytes.empty()) out.write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    out.commit();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// ---------------------------------------------------------------- construction

SaveWindow::SaveWindow(vell::imagecompo::Component* parent, bool saveWindow, std::u16string saveOnExitName,
                       kiv::UserSaveLoadProxy& proxy, kiv::MessageBoxFactory* boxes)
    : Frame(parent, saveWindow ? "save-window" : "load-window", "kiv-save"),
      saveWindow_(saveWindow),
      saveOnExitName_(std::move(saveOnExitName)),
      proxy_(proxy),
      boxes_(boxes),
      mode_(saveWindow ? kSave : kLoad) {
  // The tip is a child of the window's parent, not of the window. Closing or destroying the window
  // therefore does not take it along: close hides it and the destructor removes it.
  tip_ = makeComponent<SaveInfoTip>(parent, saveWindow ? "save-info-tip" : "load-info-tip", "kiv-save-info-tip");
  // Above the window (smaller z values are drawn on top), wherever its style puts it.
  tip_->setZ(getZ() - 100);
  tip_->setPosition(0, 0);

  menu_ = makeComponent<vell::wul::Panel>(this, "menu-panel", "kiv-save-menu");
  menu_->setVisible(true);
  const char* const captions[] = {"Save", "Load", "Delete", "Move", "Copy"};
  for (std::int32_t m = 0; m < 5; ++m) {
    // The save window has no Load item and the load window no Save item. The skipped place in
    // modeItems_ stays null, which is why the destructor tests each item.
    if ((m == kSave && !saveWindow_) || (m == kLoad && saveWindow_)) continue;
    auto item = makeComponent<vell::wul::RadioButton>(menu_.get(), kModeItemIds[m], "kiv-save-menu-button");
    item->setText(vell::i18n::translate(captions[m]));
    // The mode travels in the action value because the group's index differs from it: in the load
    // window Delete is the group's second item, index 1, but has table position 2 and so action
    // value 3 + 2 = 5.
    item->setActionEvent(kActFirstMode + m, 0, 0);
    item->addActionListener(this);
    item->setVisible(true);
    modeGroup_.append(item);
    modeItems_[static_cast<std::size_t>(m)] = item;
  }

  pageSelector_ = makeComponent<vell::wul::Panel>(this, "page-selector", "kiv-save-page-panel");
  pageSelector_->setVisible(true);
  for (std::int32_t p = 0; p < kPages; ++p) {
    char id[16];
    std::snprintf(id, sizeof id, "page%02d", p);
    auto button = makeComponent<vell::wul::RadioButton>(pageSelector_.get(), id, "kiv-save-page-button");
    button->setText(ascii(std::to_string(p + 1)));
    button->setVisible(true);
    pageGroup_.append(button);
    pages_[static_cast<std::size_t>(p)] = button;
  }
  pageGroup_.addChangeListener(this);

  body_ = makeComponent<vell::wul::Panel>(this, "body", "kiv-save-body");
  body_->setVisible(true);
  for (std::int32_t i = 0; i < kSlotsPerPage; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "slot%02d", i);
    auto slot = makeComponent<SaveSlotButton>(body_.get(), id, "kiv-save-slot");
    slot->setActionEvent(kActFirstSlot + i, 0, 0);
    slots_[static_cast<std::size_t>(i)] = slot;
  }
  // Only the load window offers these two entries. In the save window both pointers stay null, and
  // the code that walks the buttons has to allow for that.
  if (!saveWindow_) {
    saveOnExit_ = makeComponent<SaveSlotButton>(body_.get(), "save-on-exit-button", "kiv-save-slot");
    saveOnExit_->setActionEvent(kActSaveOnExit, 0, 0);
    saveOnExit_->setText(vell::i18n::translate("SaveOnExit"));
    quick_ = makeComponent<SaveSlotButton>(body_.get(), "quick-button", "kiv-save-slot");
    quick_->setActionEvent(kActQuick, 0, 0);
    quick_->setText(vell::i18n::translate("Quick"));
  }
  for (SaveSlotButton* b : std::initializer_list<SaveSlotButton*>{
           slots_[0].get(), slots_[1].get(), slots_[2].get(), slots_[3].get(), slots_[4].get(), slots_[5].get(),
           slots_[6].get(), slots_[7].get(), slots_[8].get(), saveOnExit_.get(), quick_.get()}) {
    if (!b) continue;
    b->addActionListener(this);
    b->addChangeListener(this);
    b->setVisible(true);
  }

  help_ = makeComponent<vell::wul::ImageLabel>(this, "help-tip", "kiv-save-help-tip");
  help_->setPointerTransparent(true);
  help_->setVisible(true);
  close_ = makeComponent<vell::wul::PushButton>(this, "close-button", "kiv-save-close");
  close_->setText(vell::i18n::translate("Close"));
  close_->setActionEvent(kActClose, 0, 0);
  close_->addActionListener(this);
  close_->setVisible(true);
  // Index 0 is the first item appended, Save or Load depending on the window, so the marked item
  // agrees with the initial mode_.
  modeGroup_.setSelectedIndex(0);

  setFocusable(true);
  addKeyListener(&keys_);
  addRoutedListener(vell::imagecompo::kListRightPressed, this);

  // These images must be loaded before setPage below, which fills the slots and hands them out.
  noDataNormal_ = styleImage(this, "image-nodata-thumb-normal");
  noDataDisabled_ = styleImage(this, "image-nodata-thumb-disable");
  for (std::size_t m = 0; m < helpImages_.size(); ++m) helpImages_[m] = styleImage(this, kHelpImageProperties[m]);

  // Runs before setPage, which needs newestSlot_ to choose the page and newestDate_ to draw the
  // marks. With nine slots to a page, a newest save in slot 20 opens page index 2; with no dated
  // save the first page opens.
  findNewest();
  setPage(newestSlot_ < 0 ? 0 : std::min(newestSlot_ / kSlotsPerPage, kPages - 1));
  setVisible(false);
}

// The listeners were registered as plain pointers to this object or its members, so they are taken
// off before it goes.
SaveWindow::~SaveWindow() {
  if (confirm_) {
    // The listener goes before the close, so that closing the confirmation does not call back into
    // a window that is being destroyed.
    confirm_->removeFrameListener(&answers_, &Answers::onConfirmClosed);
    confirm_->close();
  }
  box_.reset();
  removeKeyListener(&keys_);
  removeRoutedListener(vell::imagecompo::kListRightPressed, this);
  pageGroup_.removeChangeListener(this);
  for (auto& item : modeItems_)
    if (item) item->removeActionListener(this);
  for (SaveSlotButton* b : std::initializer_list<SaveSlotButton*>{
           slots_[0].get(), slots_[1].get(), slots_[2].get(), slots_[3].get(), slots_[4].get(), slots_[5].get(),
           slots_[6].get(), slots_[7].get(), slots_[8].get(), saveOnExit_.get(), quick_.get()}) {
    if (!b) continue;
    b->removeActionListener(this);
    b->removeChangeListener(this);
  }
  if (close_) close_->removeActionListener(this);
  if (tip_) {
    tip_->cancel();
    if (vell::imagecompo::Component* p = tip_->getParent()) p->removeChild(tip_.get());
  }
}

void SaveWindow::open(bool takeFocus) {
  // The size has to be settled first, because centring depends on it.
  pack();
  centerInParent();
  show(takeFocus);
}

void SaveWindow::close() {
  if (!isOpen()) return;
  if (tip_) {
    // Hiding alone would not do: a scheduled tip would still run and appear after the window had
    // gone.
    tip_->cancel();
    tip_->hide();
  }
  Frame::close();
}

// ---------------------------------------------------------------- the page

void SaveWindow::findNewest() {
  // Asks each summary for its date only, which spares loading thumbnails for all the slots. The
  // quick and save-on-exit saves take no part in the comparison.
  const std::vector<std::string> wanted{"date"};
  newestSlot_ = -1;
  newestDate_ = 0;
  kiv::ContextManager& manager = proxy_.manager();
  for (std::int32_t slot = 0; slot < kSlots; ++slot) {
    const kiv::ContextSummaryPtr summary = manager.readSlotSummary(slot, &wanted);
    const auto* date = summary ? summary->findAs<kiv::ContextSummaryDate>("date") : nullptr;
    // The strict comparison leaves a tie with the lowest slot and ignores dates of 0 or less:
    // dates 50, 70, 70 in slots 0 to 2 give newestSlot_ 1 and newestDate_ 70.
    if (date && date->time() > newestDate_) {
      newestDate_ = date->time();
      newestSlot_ = slot;
    }
  }
}

void SaveWindow::setPage(std::int32_t page) {
  if (page < 0 || page >= kPages) return;
  // page_ is set before the group's selection, so the change notice that the selection may send
  // finds the page already current in onChanged and goes no further.
  page_ = page;
  refreshPage();
  pageGroup_.setSelectedIndex(page);
}

// Gives the path an entry stands for now, or an empty string when there is none. The quick entry
// is looked up afresh on each call and may name another file later, so operations that wait for an
// answer keep the string they were given.
std::u16string SaveWindow::entryPath(std::int32_t entry) {
  kiv::ContextManager& manager = proxy_.manager();
  if (isSlot(entry)) return manager.makeSlotPath(entry);
  if (entry == kSaveOnExitEntry) return saveOnExitName_.empty() ? std::u16string() : manager.makePath(saveOnExitName_);
  if (entry == kQuickEntry) {
    // Only the dates choose the newest: the thumbnails stay in the files.
    static const std::vector<std::string> dateOnly{"date"};
    const auto quick = manager.listQuickSavesByDate(&dateOnly);
    return quick.empty() ? std::u16string() : quick.front().path;
  }
  return {};
}

SaveSlotButton* SaveWindow::buttonOf(std::int32_t entry) const {
  if (entry == kSaveOnExitEntry) return saveOnExit_.get();
  if (entry == kQuickEntry) return quick_.get();
  // A slot has a button only while its page is shown; for a slot on another page the result is
  // null.
  if (!isSlot(entry) || entry / kSlotsPerPage != page_) return nullptr;
  return slots_[static_cast<std::size_t>(entry % kSlotsPerPage)].get();
}

// Reads the entry's file and brings its button up to date. The data state must be set first, since
// the enabling rules below ask the button whether it has data or a file.
void SaveWindow::fillEntry(std::int32_t entry, SaveSlotButton& button) {
  const std::u16string path = entryPath(entry);
  const kiv::ContextSummaryPtr summary = path.empty() ? nullptr : proxy_.manager().readSummary(path);
  if (summary) {
    const SaveSummaryTexts t = readSaveSummaryTexts(*summary);
    // A save without a date shows none on its button.
    button.setSlotData(t.thumbnail, t.hasDate ? t.dateText : std::u16string(), t.date, t.chapter, t.comment, t.useTime);
  } else if (!path.empty() && vell::platform::getPathKind(path) == vell::platform::PathKind::File) {
    // There, but not readable as a save: it must not look free.
    button.setDamaged(noDataNormal_, noDataDisabled_, vell::i18n::translate("Damaged Data"));
  } else {
    // Without a no-data picture the slot says so in words.
    button.setEmpty(noDataNormal_, noDataDisabled_, noDataNormal_ ? std::u16string() : vell::i18n::translate("NO DATA"));
  }
  bool enabled = false;
  switch (mode_) {
    case kSave: enabled = isSlot(entry); break;
    case kLoad: enabled = button.hasData(); break;
    // A damaged file can be deleted, moved and copied like any other.
    case kDelete: enabled = button.hasFile(); break;
    case kMove:
    // Before a source is picked only entries with a file can be chosen. Afterwards all are
    // enabled, so that empty slots can be destinations and the source itself can be clicked again
    // to drop it.
    case kCopy: enabled = source_ == kNoEntry ? button.hasFile() : true; break;
    default: break;
  }
  button.setSlotEnabled(enabled);
  // The selected look marks the source of a pending move or copy, and is touched only when it has
  // to change.
  if (button.isSelected() != (entry == source_)) button.setSelected(entry == source_);
  // The mark goes by date, not by slot number, so two slots with the same newest date both carry
  // it.
  button.latestMark()->setVisible(isSlot(entry) && newestDate_ != 0 && button.getDate() == newestDate_);
}

void SaveWindow::refreshPage() {
  // A negative page_ means no page has been set yet, and there is nothing to fill.
  if (page_ < 0) return;
  for (std::int32_t i = 0; i < kSlotsPerPage; ++i)
    fillEntry(page_ * kSlotsPerPage + i, *slots_[static_cast<std::size_t>(i)]);
  if (saveOnExit_) fillEntry(kSaveOnExitEntry, *saveOnExit_);
  if (quick_) fillEntry(kQuickEntry, *quick_);
  // New contents can change the size of the buttons, so the window is laid out and centred again.
  pack();
  centerInParent();
  help_->setImage(mode_ >= 0 && mode_ < 5 ? helpImages_[static_cast<std::size_t>(mode_)] : nullptr);
  invalidate();
}

void SaveWindow::setMode(std::int32_t mode) {
  if (mode == mode_) return;
  // What the old mode had pending goes.
  if (confirm_ || box_) endQuestion();
  // A picked source belongs to the mode it was picked in: even going from Move to Copy drops it.
  if (mode_ == kMove || mode_ == kCopy) source_ = kNoEntry;
  mode_ = mode;
  refreshPage();
}

// ---------------------------------------------------------------- the player's choices

void SaveWindow::onAction(const vell::core::ActionEvent& event) {
  if (!isOpen() || !accepting_) return;
  const std::int32_t v = event.values[0];
  if (v == kActSaveOnExit) {
    holdTip(saveOnExit_.get());
    activateEntry(kSaveOnExitEntry);
  } else if (v == kActQuick) {
    holdTip(quick_.get());
    activateEntry(kQuickEntry);
  } else if (v == kActClose) {
    close();
  } else if (v >= kActFirstMode && v < kActFirstSlot) {
    setMode(v - kActFirstMode);
  } else if (v >= kActFirstSlot && v < kActFirstSlot + kSlotsPerPage) {
    holdTip(slots_[static_cast<std::size_t>(v - kActFirstSlot)].get());
    // With nine slots to a page, value 10 on page index 1 is button 2 and so entry 1 * 9 + 2 = 11.
    activateEntry(page_ * kSlotsPerPage + v - kActFirstSlot);
  }
}

void SaveWindow::holdTip(SaveSlotButton* button) {
  // A click is a choice, not a question about the slot: the tip keeps away until the pointer
  // has left the button.
  tip_->cancel();
  tip_->hide();
  tipHeld_ = button;
}

void SaveWindow::activateEntry(std::int32_t entry) {
  switch (mode_) {
    case kSave:
    case kLoad: askSaveLoad(entry); break;
    case kDelete: askDelete(entry); break;
    case kMove:
    case kCopy: moveOrCopy(entry); break;
    default: break;
  }
}

// Opens the confirmation for a save or a load and returns; onConfirmClosed does the work once the
// player has answered.
void SaveWindow::askSaveLoad(std::int32_t entry) {
  std::u16string title;
  if (entry == kSaveOnExitEntry) {
    title = vell::i18n::translate("Load From SaveOnExit");
  } else if (entry == kQuickEntry) {
    title = vell::i18n::translate("Quick Load");
  } else {
    char digits[16];
    // The title shows the zero-based slot number, so entry 7 reads "007".
    std::snprintf(digits, sizeof digits, "%03d", entry);
    title = ascii(digits);
  }
  if (!accepting_ || state_ != kIdle) return;
  const std::u16string path = entryPath(entry);
  if (path.empty()) return;
  auto confirm = makeComponent<SaveConfirmWindow>(getParent(), mode_ == kSave, &proxy_.manager());
  confirm->setCaption(title);
  bool filled = false;
  if (mode_ == kSave)
    // The thumbnail shows what the save will: the game's screen, not this window over it.
    withoutWindow([&] { filled = confirm->fillFromCurrent(); });
  else
    filled = confirm->fillFromFile(path);
  if (!filled) {
    // The new window is already a child of the parent, so dropping the local pointer would not be
    // enough to take it away.
    if (vell::imagecompo::Component* p = confirm->getParent()) p->removeChild(confirm.get());
    return;
  }
  confirm->addFrameListener(&answers_, &Answers::onConfirmClosed);
  confirm->open(true);
  accepting_ = false;
  confirm_ = std::move(confirm);
  askedPath_ = path;
  askedEntry_ = entry;
  state_ = kAsking;
}

void SaveWindow::onConfirmClosed(const vell::wul::FrameEvent& event) {
  // Acts only on the closing of the confirmation now being waited for; a late notice, or one from
  // another frame, is ignored.
  if (!isOpen() || (mode_ != kSave && mode_ != kLoad) || state_ != kAsking || !confirm_ ||
      event.source != confirm_.get())
    return;
  // Nothing has been written or loaded yet, so an unconfirmed close needs only the reset.
  if (!confirm_->isConfirmed()) {
    endQuestion();
    return;
  }
  if (mode_ == kLoad) {
    if (!proxy_.loadGroup()->isEnabled()) {
      endQuestion();
      return;
    }
    const kiv::ContextManager::LoadResult result = proxy_.load(askedPath_);
    refreshPage();
    if (result == kiv::ContextManager::LoadResult::kLoaded) {
      // The question is ended before the window closes, so it is left idle and accepting clicks
      // when next opened.
      endQuestion();
      close();
    } else {
      // A refused file left the game as it was; a broken one has restarted it.
      tell(kiv::loadFailureText(result));
    }
    return;
  }
  // The thumbnail is the screen as it is now: the game's, not this window over it.
  const std::u16string comment = confirm_->getComment();
  bool saved = false;
  withoutWindow([&] { saved = proxy_.save(askedPath_, comment); });
  // Only numbered slots count for the newest mark, so saving to one is the only case that needs a
  // new search.
  if (saved && isSlot(askedEntry_)) findNewest();
  refreshPage();
  if (saved)
    endQuestion();
  else
    tell(vell::i18n::translate("Failed to save game."));
}

// Runs the work with the window and its tip out of the picture, then restores the visibility found
// on entry, so a window that was already hidden stays hidden. The tip is hidden separately because
// it is not the window's child.
void SaveWindow::withoutWindow(const std::function<void()>& work) {
  tip_->cancel();
  tip_->hide();
  const bool shown = isVisible();
  setVisible(false);
  work();
  setVisible(shown);
}

// Only stores the target and asks; onBoxClosed deletes the file after a Yes. When no box can be
// shown, nothing is deleted and the window stays idle.
void SaveWindow::askDelete(std::int32_t entry) {
  const std::u16string path = entryPath(entry);
  if (state_ != kIdle || path.empty()) return;
  askedPath_ = path;
  askedEntry_ = entry;
  ask(kAskDelete);
}

void SaveWindow::moveOrCopy(std::int32_t entry) {
  // The first click picks the source, a second on the same entry drops it, and one on another
  // entry starts the transfer: clicks on 4 and then 9 give transfer(4, 9).
  if (source_ == kNoEntry)
    source_ = entry;
  else if (entry == source_)
    source_ = kNoEntry;
  else
    transfer(source_, entry);
  refreshPage();
}

void SaveWindow::transfer(std::int32_t from, std::int32_t to) {
  const std::u16string source = entryPath(from);
  const std::u16string destination = entryPath(to);
  if (source.empty() || destination.empty()) return;
  transferFrom_ = source;
  transferTo_ = destination;
  transferFromEntry_ = from;
  transferToEntry_ = to;
  // With no file at the destination there is nothing to ask about. source_ is cleared first, so
  // the refresh in performTransfer no longer shows a picked entry.
  if (vell::platform::getPathKind(destination) != vell::platform::PathKind::File) {
    source_ = kNoEntry;
    performTransfer();
    return;
  }
  if (state_ != kIdle) return;
  // source_ stays set while the question is open. After a No the same source is still picked, and
  // the player can choose another destination.
  ask(mode_ == kMove ? kAskMoveOver : kAskCopyOver);
}

void SaveWindow::performTransfer() {
  // Different entries could name one path, and a file is not transferred onto itself.
  if (transferFrom_ == transferTo_) return;
  const bool ok = transferSaveFile(transferFrom_, transferTo_, mode_ == kMove);
  // The marks follow the newest date wherever the files went.
  findNewest();
  refreshPage();
  if (!ok) tell(vell::i18n::translate(mode_ == kMove ? "Failed to move the save data." : "Failed to copy the save data."));
}

void SaveWindow::ask(const std::u16string& text) {
  // Without a factory or a box the state stays idle, so the window keeps taking clicks and the
  // question counts as not asked.
  if (!boxes_) return;
  box_ = boxes_->create(getParent(), text, kiv::MessageBoxFactory::kYesNo);
  if (!box_) return;
  box_->addListener(&answers_, &Answers::onBoxClosed);
  box_->show();
  accepting_ = false;
  state_ = kAsking;
}

void SaveWindow::tell(const std::u16string& text) {
  // The message takes the place of the confirmation, so that one is closed and released first.
  if (confirm_) {
    if (confirm_->isOpen()) confirm_->close();
    confirm_.reset();
  }
  box_ = boxes_ ? boxes_->create(getParent(), text, kiv::MessageBoxFactory::kOk) : nullptr;
  if (!box_) {
    // With no message to wait for, nothing would call onBoxClosed, so the window is released here;
    // otherwise it would go on refusing clicks.
    endQuestion();
    return;
  }
  box_->addListener(&answers_, &Answers::onBoxClosed);
  box_->show();
  accepting_ = false;
  state_ = kTelling;
}

void SaveWindow::onBoxClosed(const kiv::MessageBoxEvent& event) {
  if (!isOpen() || !box_) return;
  if (state_ == kTelling) {
    // A message has only one way out, so its result is not looked at.
    endQuestion();
    return;
  }
  if (state_ != kAsking) return;
  // The answer is read before endQuestion releases the box. endQuestion in turn has to precede the
  // work, because a failure there opens a new message through tell, which a later reset would
  // throw away.
  const bool yes = event.result == kiv::MessageBoxBase::kYes;
  endQuestion();
  if (!yes) return;
  if (mode_ == kDelete) {
    const bool ok = vell::io::removeFileOrDirectory(askedPath_);
    findNewest();
    refreshPage();
    if (!ok) tell(vell::i18n::translate("Failed to delete the save data."));
  } else if (mode_ == kMove || mode_ == kCopy) {
    source_ = kNoEntry;
    performTransfer();
    refreshPage();
  }
}

// Ends whatever is pending and returns the window to idle with its buttons active. It can be
// called with neither a confirmation nor a box present.
void SaveWindow::endQuestion() {
  if (confirm_) {
    // With the listener gone, this close is not mistaken for an answer from the player.
    confirm_->removeFrameListener(&answers_, &Answers::onConfirmClosed);
    if (confirm_->isOpen()) confirm_->close();
    confirm_.reset();
  }
  box_.reset();
  state_ = kIdle;
  accepting_ = true;
}

// ---------------------------------------------------------------- pages, tips, keys, mouse

void SaveWindow::onChanged(const vell::core::ChangeEvent& event) {
  if (!isOpen()) return;
  if (event.source == &pageGroup_) {
    const std::int32_t page = event.value;
    // A notice for the page already shown is dropped, which is what stops the one caused by
    // setPage itself.
    if (page >= 0 && page < kPages && page != page_) setPage(page);
    return;
  }
  for (std::int32_t entry : {kSaveOnExitEntry, kQuickEntry}) {
    SaveSlotButton* b = buttonOf(entry);
    // In the save window buttonOf gives null for both special entries, and the search goes on to
    // the slots.
    if (b && event.source == vell::wul::eventSourceOf(b)) return onSlotStateChanged(entry, *b, event);
  }
  for (std::int32_t i = 0; i < kSlotsPerPage; ++i) {
    SaveSlotButton* b = slots_[static_cast<std::size_t>(i)].get();
    if (event.source == vell::wul::eventSourceOf(b)) return onSlotStateChanged(page_ * kSlotsPerPage + i, *b, event);
  }
}

// Shows or withdraws the tip as the pointer or the focus comes and goes. changed tells which bits
// differ and value holds the new ones; changes in other bits, such as pressing, are ignored.
void SaveWindow::onSlotStateChanged(std::int32_t, SaveSlotButton& button, const vell::core::ChangeEvent& event) {
  constexpr std::uint32_t kHoverBits = vell::wul::ButtonModel::kRollover | vell::wul::ButtonModel::kFocused;
  if (!(event.changed & kHoverBits)) return;
  const std::uint32_t bits = static_cast<std::uint32_t>(event.value);
  if (&button == tipHeld_) {
    // The notice that ends the hold shows no tip either, even if the button keeps the focus; the
    // tip can return with the next hover or focus change.
    if (!(bits & vell::wul::ButtonModel::kRollover)) tipHeld_ = nullptr;
    return;
  }
  if ((bits & kHoverBits) && button.hasData()) {
    // An earlier tip is withdrawn before it gets new texts, so it is not seen changing and jumping
    // to another button.
    tip_->cancel();
    tip_->hide();
    // The texts come before the placing because they decide the tip's size, which the position is
    // computed from.
    tip_->setTexts(button.getChapter(), button.getComment(), button.getUseTime());
    vell::imagecompo::Component* parent = tip_->getParent();
    // In the tip's parent: where the button is, and what the tip must leave in sight.
    const auto placed = [parent](const vell::imagecompo::Component& c) {
      vell::Point at{c.getRect().x, c.getRect().y};
      if (parent) parent->convertPointFrom(&c, at);
      return vell::Rect(at.x, at.y, c.getRect().width, c.getRect().height);
    };
    const vell::Rect b = placed(button);
    const vell::Rect& t = tip_->getRect();
    // Centred over the button, its lower edge 20 pixels below the button's top; over a top row
    // that would hide the modes or the pages, it hangs below the button instead, its upper edge
    // 20 pixels above the button's bottom.
    const std::int32_t x = b.x + b.width / 2 - t.width / 2;
    // For a button at (100, 300) of 80 by 90 and a tip of 200 by 60, x is 100 + 40 - 100 = 40 and
    // y is 300 - 60 + 20 = 260. If that covers the modes or pages, y becomes 300 + 90 - 20 = 370.
    std::int32_t y = b.y - t.height + 20;
    const vell::Rect above(x, y, t.width, t.height);
    const auto overlaps = [&](const vell::imagecompo::Component* c) {
      return c && c->isVisible() && !vell::Rect::intersection(above, placed(*c)).isEmpty();
    };
    if (overlaps(menu_.get()) || overlaps(pageSelector_.get())) y = b.y + b.height - 20;
    tip_->setPosition(x - t.x, y - t.y);
    // The tip's own task makes it visible after the delay; leaving the button sooner cancels it.
    tip_->scheduleOnce(kTipDelayMs);
  } else {
    tip_->cancel();
    tip_->hide();
  }
}

bool SaveWindow::KeyHandler::acceptKey(const vell::imagecompo::KeyEvent& event) {
  // Escape is claimed only while nothing is being asked, so a confirmation or message on top can
  // have the key to itself.
  return window_.isOpen() && window_.state_ == kIdle && vell::wul::matchKeyCommand(u"Basic.Escape", event);
}

void SaveWindow::KeyHandler::onKeyPressed(const vell::imagecompo::KeyEvent& event) {
  if (window_.isOpen() && window_.state_ == kIdle && vell::wul::matchKeyCommand(u"Basic.Escape", event))
    window_.close();
}

void SaveWindow::onRightPressed(vell::imagecompo::RoutedEventArgs& args) {
  // While a question is open the event is left unhandled for others.
  if (!isOpen() || state_ != kIdle) return;
  args.handled = true;
  // A right click steps back once: it first drops a picked source, and closes the window only when
  // none is picked.
  if (source_ == kNoEntry) {
    close();
    return;
  }
  source_ = kNoEntry;
  refreshPage();
}

}  // namespace tessaro09sys
