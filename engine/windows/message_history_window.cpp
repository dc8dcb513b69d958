/*
 * Shows the message history in a scrolling window and runs that window as a user command. The
 * command pauses the game, opens the window and waits; a frame event from the window leads back to
 * end, which resumes and finishes. Scrolling goes through the scrollbar's track, whose change
 * events move the box. A load request from the box passes through a yes/no question, and the
 * failure text of the jump stays with the window until the command has copied it.
 */
#include "engine/windows/message_history_window.h"

#include "engine/context/context_commands.h"
#include "engine/events/pause_state.h"
#include "engine/script/sec_option.h"
#include "engine/script/sec_reader.h"
#include "framework/io/i18n.h"
#include "framework/ui/key_command_map.h"
#include "framework/ui/slider.h"

namespace kiv {

using vell::imagecompo::makeComponent;

// ---------------------------------------------------------------- MessageHistoryWindowWul

MessageHistoryWindowWul::MessageHistoryWindowWul(vell::imagecompo::Component* parent,
                                                 const MessageHistoryBuffer* history, bool copyEnabled,
                                                 ContextManager* context, MessageBoxFactory* boxes)
    : Frame(parent, "", "kiv-msghist"), history_(history), copyEnabled_(copyEnabled), context_(context), boxes_(boxes) {
  addRoutedListener(vell::imagecompo::kListWheel, this);
  addRoutedListener(vell::imagecompo::kListRightPressed, this);
  setFocusable(true);
  addKeyListener(&keys_);

  header_ = makeComponent<vell::wul::Panel>(this, "header", "kiv-msghist-header");
  header_->setVisible(true);
  caption_ = makeComponent<vell::wul::TextLabel>(header_.get(), "caption", "kiv-msghist-caption");
  caption_->setText(vell::i18n::translate("Message History"));
  caption_->setPointerTransparent(true);
  caption_->setVisible(true);
  body_ = makeComponent<vell::wul::Panel>(this, "body", "kiv-msghist-body");
  body_->setVisible(true);
  box_ = makeComponent<MessageHistoryBox>(body_.get(), "box", "kiv-msghist-box", history_, copyEnabled_, context_);
  // Kind 1 is what onAction matches for a load request; it has to differ from the 0 that the close
  // button sends.
  box_->setLoadEventKind(1);
  box_->addActionListener(this);
  box_->setVisible(true);
  scroll_ = makeComponent<vell::wul::Scrollbar>(body_.get(), "", "kiv-msghist-scroll", true);
  scroll_->getTrack()->addChangeListener(this);
  scroll_->setVisible(true);
  footer_ = makeComponent<vell::wul::Panel>(this, "footer", "kiv-msghist-footer");
  footer_->setVisible(true);
  close_ = makeComponent<vell::wul::PushButton>(footer_.get(), "close-button", "kiv-msghist-close");
  close_->setText(vell::i18n::translate("Close"));
  close_->setActionEvent(0, 0, 0);
  close_->setEnabled(true);
  close_->addActionListener(this);
  close_->setVisible(true);

  const std::int32_t boxHeight = box_->getRect().height;
  vell::wul::SliderBase* track = scroll_->getTrack();
  // The range is in book pixels: a block step is one view height, a unit step the same distance as
  // one wheel notch.
  scroll_->setMinimum(0);
  scroll_->setMaximum(box_->getTotalHeight());
  scroll_->setVisibleAmount(boxHeight);
  track->setBlockIncrement(boxHeight);
  track->setUnitIncrement(kLinesPerNotch * wheelLineHeight());
  if (track->isAnimating()) track->setValue(track->getAnimationTarget(), true);
  track->setAnimationEnabled(true);

  pack();
  centerInParent();
  track->setValue(box_->getScrollY(), true);
}

MessageHistoryWindowWul::~MessageHistoryWindowWul() {
  // A pending wheel-close timer must not run on a destroyed window, nor may these two widgets keep
  // it as a listener.
  cancel();
  if (scroll_) scroll_->getTrack()->removeChangeListener(this);
  if (close_) close_->removeActionListener(this);
}

std::int32_t MessageHistoryWindowWul::wheelLineHeight() const {
  return box_->getTextRenderer() ? box_->getTextRenderer()->getFontHeight() : 16;
}

void MessageHistoryWindowWul::setVoicePlayer(std::unique_ptr<MessageHistoryVoicePlayer> player) {
  voicePlayer_ = std::move(player);
  box_->setVoicePlayer(voicePlayer_.get());
}

// The capture taken here is given back in close, so the two must stay paired.
void MessageHistoryWindowWul::open(bool takeFocus) {
  show(takeFocus);
  pushCapture(this, false);
  scroll_->requestFocus();
}

// A second call does nothing, since the window is no longer open. A wheel-close still pending is
// undone first, so its timer cannot fire after the window has closed.
void MessageHistoryWindowWul::close() {
  if (!isOpen()) return;
  if (closing_) cancelWheelClose();
  releaseCapture(this);
  Frame::close();
}

void MessageHistoryWindowWul::cancelWheelClose() {
  closing_ = false;
  cancel();
  setVisible(true);
}

void MessageHistoryWindowWul::KeyHandler::onKeyPressed(const vell::imagecompo::KeyEvent& event) {
  // While the window is hidden and waiting for the wheel-close, Escape is ignored; a right press
  // still closes at once.
  if (!window_.isOpen() || window_.closing_) return;
  if (vell::wul::matchKeyCommand(u"Basic.Escape", event)) window_.close();
}

void MessageHistoryWindowWul::onRightPressed(vell::imagecompo::RoutedEventArgs& args) {
  if (!isOpen()) return;
  args.handled = true;
  close();
}

void MessageHistoryWindowWul::onWheel(vell::imagecompo::RoutedEventArgs& args) {
  if (!isOpen()) return;
  args.handled = true;
  const std::int32_t d = args.event.wheelDelta;
  // The window is hidden here but still handles the wheel: further downward turns restart the
  // delay, so a long spin is absorbed, and an upward turn brings the window back.
  if (closing_) {
    if (d < 0) {
      cancel();
      scheduleOnce(kWheelCloseMs);
    } else if (d > 0) {
      cancelWheelClose();
    }
    return;
  }
  // Turning down gives a negative delta and so a positive step. Two notches down with a 16-pixel
  // line give 2 * 16 * kLinesPerNotch pixels; a delta smaller than a notch divides to 0.
  const std::int32_t step = (d / -kWheelNotch) * wheelLineHeight() * kLinesPerNotch;
  // At the bottom a further downward turn hides the window at once but closes it only after
  // kWheelCloseMs, which leaves time to turn back.
  if (box_->getScrollY() >= box_->getMaxScrollY() && step > 0) {
    setVisible(false);
    closing_ = true;
    scheduleOnce(kWheelCloseMs);
    return;
  }
  vell::wul::SliderBase* track = scroll_->getTrack();
  track->animateToValue(track->getValue() + step);
}

void MessageHistoryWindowWul::run() {
  if (!closing_) return;
  // Cleared before close, which would otherwise take the wheel-close as still pending and make the
  // window visible again.
  closing_ = false;
  if (isOpen()) close();
}

void MessageHistoryWindowWul::onChanged(const vell::core::ChangeEvent& event) {
  if (!isOpen()) return;
  if (event.source != vell::wul::eventSourceOf(scroll_.get()) || event.changed != vell::wul::SliderBase::kValueEvent)
    return;
  box_->setScrollY(scroll_->getTrack()->getValue());
  box_->updateVisiblePages();
}

void MessageHistoryWindowWul::onAction(const vell::core::ActionEvent& event) {
  if (!isOpen()) return;
  if (event.values[0] == 0 && event.source == vell::wul::eventSourceOf(close_.get())) {
    close();
  } else if (event.values[0] == 1 && event.source == vell::wul::eventSourceOf(box_.get())) {
    askLoadPoint(static_cast<std::uint32_t>(event.values[1]));
  }
}

void MessageHistoryWindowWul::askLoadPoint(std::uint32_t serial) {
  if (question_ || !boxes_) return;
  question_ = boxes_->create(getParent(), vell::i18n::translate("Do you want to load the selected point?"),
                             MessageBoxFactory::kYesNo);
  if (!question_) return;
  question_->addListener(&answers_, &QuestionHandler::onAnswer);
  question_->show();
  setInputEnabled(false);
  askedSerial_ = serial;
}

void MessageHistoryWindowWul::onQuestionAnswered(const MessageBoxEvent& event) {
  if (!isOpen()) return;
  // Input comes back before the result is looked at, so a No leaves the history usable.
  question_.reset();
  setInputEnabled(true);
  if (event.result != MessageBoxBase::kYes) return;
  if (context_) {
    const ContextManager::LoadResult result = context_->loadQueuedPoint(askedSerial_);
    // A refused jump touched nothing: the game goes on as it was.
    if (result == ContextManager::LoadResult::kBroken) context_->clearAll();
    // Stored before close, because the command reads it when the window's frame event arrives.
    loadFailure_ = loadFailureText(result);
  }
  close();
}

// ---------------------------------------------------------------- UserCmdMsgHistWul

UserCmdMsgHistWul::Options UserCmdMsgHistWul::readOptions(const SecReader* scenario) {
  Options o;
  if (!scenario) return o;
  const SecOptionMapPtr map = scenario->getOptionMap("UserCmdMsgHist");
  o.copyEnabled = getMapOptionInt(map, "CopyEnabled", 0) != 0;
  o.audioVolume = getMapOptionInt(map, "AudioVolume", 10000);
  // This is the first sound id of the replay: the default 1 with at most 20 voices takes ids 1 to
  // 20. The class below serves voices recorded without one.
  o.audioObjectId = getMapOptionInt(map, "AudioObjectId", 1);
  o.audioClassId = getMapOptionInt(map, "AudioClassId", 0);
  return o;
}

UserCmdMsgHistWul::UserCmdMsgHistWul(const MessageHistoryBuffer* history, vell::imagecompo::Component* parent,
                                     std::shared_ptr<PauseState> pauseState, AudioManager* audio,
                                     const Options& options, ContextManager* context,
                                     std::shared_ptr<MessageBoxFactory> boxes)
    : UserCmd(u"MessageHistory"),
      history_(history),
      parent_(parent),
      pauseState_(std::move(pauseState)),
      audio_(audio),
      options_(options),
      context_(context),
      boxes_(std::move(boxes)) {}

UserCmdMsgHistWul::~UserCmdMsgHistWul() {
  if (window_ && window_->isOpen()) {
    // Unhooked first, or closing could call onFrameEvent and so resume and finish a command that
    // is being destroyed.
    window_->removeFrameListener(this, &UserCmdMsgHistWul::onFrameEvent);
    window_->close();
  }
}

void UserCmdMsgHistWul::execute() {
  pauseState_->pause();
  auto window =
      makeComponent<MessageHistoryWindowWul>(parent_, history_, options_.copyEnabled, context_, boxes_.get());
  if (window_ && window_->isOpen()) window_->close();
  window_ = std::move(window);
  window_->setVoicePlayer(std::make_unique<MessageHistoryVoicePlayer>(audio_, options_.audioClassId,
                                                                      options_.audioObjectId, options_.audioVolume));
  window_->addFrameListener(this, &UserCmdMsgHistWul::onFrameEvent);
  window_->open(true);
}

void UserCmdMsgHistWul::onFrameEvent(const vell::wul::FrameEvent& event) {
  if (!window_ || event.source != window_.get()) return;
  // A copy, because the text is kept by the window that the next line releases.
  const std::u16string failure = window_->loadFailure();
  window_.reset();
  if (!failure.empty() && boxes_) {
    // The scenario stays paused while the player reads why the jump failed.
    notice_ = boxes_->create(failure, MessageBoxFactory::kOk);
    if (notice_) {
      notice_->addListener(this, &UserCmdMsgHistWul::onNoticeClosed);
      notice_->show();
      return;
    }
  }
  // Also reached when the notice could not be created, so the pause is not left on.
  end();
}

void UserCmdMsgHistWul::onNoticeClosed(const MessageBoxEvent&) {
  notice_.reset();
  end();
}

// Undoes the pause taken in execute, so the two must stay paired.
void UserCmdMsgHistWul::end() {
  pauseState_->resume();
  finish(1);
}

}  // namespace kiv
