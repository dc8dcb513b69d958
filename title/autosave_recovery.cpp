/*
 * Offers a save file through a chain of questions in which stage_ tells what the next answer
 * means. offer() asks, answer() loads the file or asks for a plain notice, and finish() ends the
 * chain. Engine boxes come back later through onAnswer(), while the system box gives its answer
 * inside ask(), so the chain then goes on within that same call.
 */
#include "title/autosave_recovery.h"

#include "engine/context/context_manager.h"
#include "engine/events/pause_state.h"
#include "engine/windows/message_box.h"
#include "framework/platform/message_box.h"

namespace tessaro09sys {

AutosaveRecovery::AutosaveRecovery(std::shared_ptr<kiv::ContextManager> manager,
                                   std::shared_ptr<kiv::MessageBoxFactory> boxes, std::shared_ptr<kiv::PauseState> pause)
    : manager_(std::move(manager)), boxes_(std::move(boxes)), pause_(std::move(pause)) {}

AutosaveRecovery::~AutosaveRecovery() {
  // The box goes first, as its listener is this object; the pause is given back here only when
  // finish() has not done so.
  box_.reset();
  if (paused_ && pause_) pause_->resume();
}

void AutosaveRecovery::offer(const std::u16string& path) {
  // finish() leaves the stage at kTold, so an object makes one offer; an unreadable file leaves
  // kNone, and offer() may be called again.
  if (!manager_ || stage_ != Stage::kNone || !manager_->readSummary(path)) return;
  path_ = path;
  if (boxes_ && pause_) {
    pause_->pause();
    paused_ = true;
  }
  ask(kRecoveryOffer, true, Stage::kOffer);
}

void AutosaveRecovery::ask(const char16_t* text, bool yesNo, Stage stage) {
  stage_ = stage;
  if (boxes_) {
    box_ = boxes_->create(text, yesNo ? kiv::MessageBoxFactory::kYesNo : kiv::MessageBoxFactory::kOk);
    if (box_) {
      box_->addListener(this, &AutosaveRecovery::onAnswer);
      box_->show();
      return;
    }
  }
  using namespace vell::platform;
  const int id = messageBox(0, text, kRecoveryCaption,
                            yesNo ? (MB_YESNO | MB_ICONQUESTION) : (MB_OK | MB_ICONINFORMATION));
  if (stage == Stage::kOffer)
    answer(id == IDYES);
  else
    finish();
}

void AutosaveRecovery::onAnswer(const kiv::MessageBoxEvent& event) {
  // The box has closed; it goes before the next one is made.
  box_.reset();
  if (stage_ == Stage::kOffer)
    answer(event.result == kiv::MessageBoxBase::kYes);
  else
    finish();
}

void AutosaveRecovery::answer(bool yes) {
  if (!yes) {
    ask(kRecoveryDeclined, false, Stage::kTold);
    return;
  }
  const kiv::ContextManager::LoadResult result = manager_->load(path_);
  if (result == kiv::ContextManager::LoadResult::kLoaded) {
    finish();
    return;
  }
  // A file that failed part-way leaves a broken game: it starts over. A refused one changed
  // nothing.
  if (result == kiv::ContextManager::LoadResult::kBroken) manager_->clearAll();
  ask(kRecoveryFailed, false, Stage::kTold);
}

void AutosaveRecovery::finish() {
  stage_ = Stage::kTold;
  if (paused_ && pause_) {
    // Cleared so that the destructor does not resume a second time.
    paused_ = false;
    pause_->resume();
  }
}

}  // namespace tessaro09sys
