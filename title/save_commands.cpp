/*
 * Runs the save and load commands, each built around a window that outlives the call that opens
 * it. execute() pauses the game, opens the window and returns; the window's frame event later
 * reaches onFrameEvent(), which does what is left to do, resumes the game and calls finish(1).
 * Saving and loading go through one shared proxy, whose groups also hold the commands.
 * buildSaveLoadCommands() checks the record first, then makes, registers and groups the four
 * commands.
 */
#include "title/save_commands.h"

#include "engine/app/app_base_traits.h"
#include "engine/events/pause_state.h"
#include "engine/script/sec_option.h"
#include "framework/core/log.h"
#include "framework/io/i18n.h"
#include "framework/screen/screen_input_component.h"

namespace tessaro09sys {

using vell::imagecompo::makeComponent;

namespace {

// Takes a window off the screen without telling its listener.
template <class Window, class Receiver>
void dropWindow(boost::intrusive_ptr<Window>& window, Receiver* receiver,
                void (Receiver::*member)(const vell::wul::FrameEvent&)) {
  if (!window) return;
  // The listener is taken off before close(), so closing here does not come back into
  // onFrameEvent() and finish the command again.
  window->removeFrameListener(receiver, member);
  if (window->isOpen()) window->close();
  window.reset();
}

}  // namespace

// ---------------------------------------------------------------- "Save" and "Load"

UserCmdSaveLoad::UserCmdSaveLoad(bool save, SaveCommandParts parts, std::u16string saveOnExitName)
    : UserCmd(save ? u"Save" : u"Load"), save_(save), parts_(std::move(parts)), saveOnExitName_(std::move(saveOnExitName)) {}

// The window holds this command as its listener, so it is dropped before the command goes.
UserCmdSaveLoad::~UserCmdSaveLoad() { dropWindow(window_, this, &UserCmdSaveLoad::onFrameEvent); }

void UserCmdSaveLoad::execute() {
  parts_.pauseState->pause();
  dropWindow(window_, this, &UserCmdSaveLoad::onFrameEvent);
  window_ = makeComponent<SaveWindow>(parts_.parent, save_, saveOnExitName_, *parts_.proxy, parts_.boxes.get());
  window_->addFrameListener(this, &UserCmdSaveLoad::onFrameEvent);
  window_->open(true);
}

void UserCmdSaveLoad::onFrameEvent(const vell::wul::FrameEvent& event) {
  // An event from a window already replaced or dropped is ignored; it must not resume the game or
  // finish the command.
  if (!window_ || event.source != window_.get()) return;
  parts_.pauseState->resume();
  finish(1);
  window_.reset();
}

// ---------------------------------------------------------------- "QuickSave"

UserCmdQuickSave::UserCmdQuickSave(SaveCommandParts parts) : UserCmd(u"QuickSave"), parts_(std::move(parts)) {}

UserCmdQuickSave::~UserCmdQuickSave() { dropWindow(window_, this, &UserCmdQuickSave::onFrameEvent); }

void UserCmdQuickSave::execute() {
  // One run at a time: a call while confirming or telling a failure must not pause again, since
  // end() resumes once.
  if (state_ != 0) return;
  parts_.pauseState->pause();
  window_ = makeComponent<SaveConfirmWindow>(parts_.parent, true, &parts_.proxy->manager());
  window_->setCaption(vell::i18n::translate("Quick Save Confirmation"));
  window_->fillFromCurrent();
  window_->addFrameListener(this, &UserCmdQuickSave::onFrameEvent);
  window_->open(true);
  state_ = 1;
}

void UserCmdQuickSave::onFrameEvent(const vell::wul::FrameEvent& event) {
  if (state_ != 1 || !window_ || event.source != window_.get()) return;
  if (window_->isConfirmed()) {
    // The comment is read before dropWindow() lets go of the window that holds it.
    const std::u16string comment = window_->getComment();
    dropWindow(window_, this, &UserCmdQuickSave::onFrameEvent);
    kiv::ContextManager& manager = parts_.proxy->manager();
    if (!parts_.proxy->save(manager.nextQuickSavePath(), comment) && parts_.boxes) {
      box_ = parts_.boxes->create(parts_.parent, vell::i18n::translate("Failed to save game!"),
                                  kiv::MessageBoxFactory::kOk);
      if (box_) {
        box_->addListener(this, &UserCmdQuickSave::onBoxClosed);
        box_->show();
        // The game stays paused and the command unfinished until onBoxClosed() sees state 2 and
        // calls end().
        state_ = 2;
        return;
      }
    }
  }
  // Reached on cancel, after a good save, and after a failed save for which no box could be made.
  end();
}

void UserCmdQuickSave::onBoxClosed(const kiv::MessageBoxEvent&) {
  if (state_ == 2) end();
}

void UserCmdQuickSave::end() {
  box_.reset();
  // Does nothing after a confirmed save, where the window is already gone; after a cancel it lets
  // the window go.
  dropWindow(window_, this, &UserCmdQuickSave::onFrameEvent);
  parts_.pauseState->resume();
  finish(1);
  state_ = 0;
}

// ---------------------------------------------------------------- "QuickLoad"

UserCmdQuickLoad::UserCmdQuickLoad(SaveCommandParts parts) : UserCmd(u"QuickLoad"), parts_(std::move(parts)) {}

UserCmdQuickLoad::~UserCmdQuickLoad() { dropWindow(window_, this, &UserCmdQuickLoad::onFrameEvent); }

void UserCmdQuickLoad::prepare(std::any& argument) {
  // The pointer form of any_cast gives null for another type, so such an argument leaves given_ as
  // it was instead of throwing.
  if (const auto* path = std::any_cast<std::u16string>(&argument)) given_ = *path;
}

void UserCmdQuickLoad::execute() {
  parts_.pauseState->pause();
  kiv::ContextManager& manager = parts_.proxy->manager();
  std::vector<SaveConfirmWindow::Entry> entries;
  if (given_) {
    if (kiv::ContextSummaryPtr summary = manager.readSummary(*given_)) entries.push_back({*given_, std::move(summary)});
    // Used up even when the file could not be read, so the next run lists the quick saves again.
    given_.reset();
  } else {
    for (auto& q : manager.listQuickSavesByDate()) entries.push_back({std::move(q.path), std::move(q.summary)});
  }
  // A given file without a readable summary ends here too, with the same notice as an empty list.
  if (entries.empty()) {
    tell(vell::i18n::translate("There are no quick saved data."));
    finish(1);
    parts_.pauseState->resume();
    return;
  }
  dropWindow(window_, this, &UserCmdQuickLoad::onFrameEvent);
  window_ = makeComponent<SaveConfirmWindow>(parts_.parent, false, &manager);
  window_->setCaption(vell::i18n::translate("Quick Load Confirmation"));
  window_->setEntries(entries);
  window_->addFrameListener(this, &UserCmdQuickLoad::onFrameEvent);
  window_->open(true);
  state_ = 1;
}

void UserCmdQuickLoad::onFrameEvent(const vell::wul::FrameEvent& event) {
  if (state_ != 1 || !window_ || event.source != window_.get()) return;
  // The load group may have been disabled while the window was open; a confirmed choice then loads
  // nothing and the command just finishes.
  if (window_->isConfirmed() && parts_.proxy->loadGroup()->isEnabled()) {
    const kiv::ContextManager::LoadResult result = parts_.proxy->load(window_->getSelectedPath());
    // A refused file left the game as it was; a broken one has restarted it.
    if (result != kiv::ContextManager::LoadResult::kLoaded) tell(kiv::loadFailureText(result));
  }
  dropWindow(window_, this, &UserCmdQuickLoad::onFrameEvent);
  finish(1);
  parts_.pauseState->resume();
  state_ = 0;
}

void UserCmdQuickLoad::tell(const std::u16string& text) {
  // Kept in a member, as a local box would be destroyed on return. It has no listener, so the
  // command finishes without waiting for it.
  box_ = parts_.boxes ? parts_.boxes->create(parts_.parent, text, kiv::MessageBoxFactory::kOk) : nullptr;
  if (box_) box_->show();
}

// ---------------------------------------------------------------- the assembly's step

bool buildSaveLoadCommands(kiv::AppBaseTraits& r) {
  // A game that could not be saved or loaded is not started: the start-up ends and says why.
  const char16_t* missing = !r.screenInputComponent ? u"a screen tree"
                            : !r.userSaveLoadProxy  ? u"the save and load proxy"
                            : !r.messageBoxFactory  ? u"message boxes"
                            : !r.userCmdManager     ? u"the user commands"
                                                    : nullptr;
  // The chain above names the first part found missing. Nothing is registered yet, so a failure
  // leaves the managers and groups unchanged.
  if (missing) {
    vell::core::logPrintf(2, vell::i18n::translate("The engine could not be started.\n%s"),
                          u"The save and load commands need " + std::u16string(missing) + u".");
    return false;
  }
  const SaveCommandParts parts{r.userSaveLoadProxy, r.screenInputComponent.get(), r.pauseState, r.messageBoxFactory};
  const bool saveOnExit = kiv::getSecOptionInt(r.secReader.get(), "SaveOnExitEnabled", 0) != 0;
  const std::u16string saveOnExitName = saveOnExit ? r.getSaveOnExitFileName() : std::u16string();
  const auto save = std::make_shared<UserCmdSaveLoad>(true, parts, saveOnExitName);
  const auto load = std::make_shared<UserCmdSaveLoad>(false, parts, saveOnExitName);
  const auto quickSave = std::make_shared<UserCmdQuickSave>(parts);
  const auto quickLoad = std::make_shared<UserCmdQuickLoad>(parts);
  for (const std::shared_ptr<kiv::UserCmd>& c : std::initializer_list<std::shared_ptr<kiv::UserCmd>>{save, load, quickSave, quickLoad})
    r.userCmdManager->add(c);
  r.userSaveLoadProxy->saveGroup()->add(save);
  r.userSaveLoadProxy->saveGroup()->add(quickSave);
  r.userSaveLoadProxy->loadGroup()->add(load);
  r.userSaveLoadProxy->loadGroup()->add(quickLoad);
  return true;
}

}  // namespace tessaro09sys
