/*
 * Runs user commands that skip the decoder's output, hide the frames until a click or key, or ask
 * a question first, and each reports its outcome through finish with 1 or 0. Hiding the frames is
 * the long path: a window over the whole root waits for input while a message fades in and out on
 * it, and the command moves from hiding to hidden to showing and back to idle. It holds one pause
 * count over that time. The hider may answer at once or through a later notification, so the state
 * decides which callbacks still count.
 */
#include "engine/events/play_mode_user_cmds.h"

#include "engine/events/pause_state.h"
#include "engine/script/decoder.h"
#include "framework/core/window.h"
#include "framework/image/image.h"
#include "framework/io/i18n.h"
#include "framework/screen/canvas.h"

namespace kiv {
namespace {

constexpr std::uint32_t kBodyColor = 0xCCFFFFFFu;
constexpr std::int32_t kCornerInset = 8;
// Above everything of the scene (a smaller z lies on top).
constexpr std::int32_t kWindowZ = -0x10000000;

}  // namespace

// ---- SkipFeed, SkipCommand

void UserCmdSkipFeed::execute() {
  if (decoder_) decoder_->skipFeed();
  finish(1);
}

// Succeeds even when there is nothing to skip; the executor is only asked while the decoder is
// executing or paused in execution.
void UserCmdSkipCommand::execute() {
  if (decoder_ && (decoder_->state() == Decoder::kExecuting || decoder_->state() == Decoder::kExecutingPaused)) {
    if (CodeCmdExecutor* executor = decoder_->currentExecutor()) executor->skipFeed();
  }
  finish(1);
}

// ---- ClickWaitMessage

ClickWaitMessage::ClickWaitMessage() {
  rasterizer_.setFontParams(u"sans-serif", 20, 0, 400, false, false, false);
  rasterizer_.setBodyColor(kBodyColor);
  rasterizer_.setDecorBlur(2, 2, 2);
}

const std::u16string& ClickWaitMessage::text() {
  static const std::u16string t = vell::i18n::translate("Please click to return...");
  return t;
}

vell::Rect ClickWaitMessage::textRect() const { return measured_.translated(x_, y_); }

void ClickWaitMessage::start(ClickWaitWindow* window) {
  if (fadeState_ != kIdle || !window) return;
  window_ = window;
  rasterizer_.setBodyColor(kBodyColor);
  measured_ = rasterizer_.measurePaint(text());
  const vell::Rect& r = window->getRect();
  // Subtracting the measured offset puts the painted edge, not the text origin, 8 inside the
  // window. With a window at 0 of width 800 and a measured x of 2 and width of 180, x_ is 610 and
  // the paint spans 612 to 792.
  x_ = r.x + r.width - measured_.width - measured_.x - kCornerInset;
  y_ = r.y + r.height - measured_.height - measured_.y - kCornerInset;
  alpha_ = 0;
  lastDrawn_ = vell::Rect();
  fadeState_ = kFadingIn;
  scheduleFixedRate(20, 10);
}

void ClickWaitMessage::stop() {
  cancel();
  fadeState_ = kIdle;
}

void ClickWaitMessage::run() {
  if (fadeState_ == kFadingIn) {
    alpha_ += 7;
    if (alpha_ >= kMaxAlpha) {
      alpha_ = kMaxAlpha;
      fadeState_ = kHolding;
      scheduleFixedRate(1500, 10);
    }
  } else if (fadeState_ == kHolding) {
    // The holding state also does the fading out, one step of alpha per tick. The tick after alpha
    // reaches 0 ends the timer, and the state stays faded out, so start does nothing until stop
    // has made it idle again.
    if (--alpha_ < 0) {
      alpha_ = 0;
      fadeState_ = kFadedOut;
      cancel();
    }
  }
  if (!window_) return;
  const vell::Rect now = textRect();
  // Both the area painted last and the current one are invalidated, so no old pixels stay behind
  // if the text has moved.
  window_->invalidate(lastDrawn_);
  window_->invalidate(now);
  lastDrawn_ = now;
}

void ClickWaitMessage::draw(vell::imagecompo::Canvas& canvas) {
  if (fadeState_ == kIdle) return;
  vell::image::Image* img = canvas.getImage().get();
  if (!img || alpha_ <= 0) return;
  // Alpha goes into the top byte over the unchanged color bits: an alpha of 7 gives 0x07FFFFFF.
  rasterizer_.setBodyColor(static_cast<std::uint32_t>(alpha_) << 24 | (kBodyColor & 0x00FFFFFFu));
  rasterizer_.draw(*img, x_, y_, text());
  lastDrawn_ = textRect();
}

// ---- ClickWaitWindow

ClickWaitWindow::ClickWaitWindow(ClickWaitWindowListener* listener, bool messageVisible)
    : listener_(listener), message_(messageVisible ? std::make_unique<ClickWaitMessage>() : nullptr) {
  setFocusable(true);
  setZ(kWindowZ);
  addRoutedListener(vell::imagecompo::kListLeftPressed, this);
  addRoutedListener(vell::imagecompo::kListRightPressed, this);
  addKeyListener(this);
}

ClickWaitWindow::~ClickWaitWindow() {
  if (message_) message_->stop();
  removeKeyListener(this);
  removeRoutedListener(vell::imagecompo::kListLeftPressed, this);
  removeRoutedListener(vell::imagecompo::kListRightPressed, this);
}

bool ClickWaitWindow::isCloseKey(std::int32_t code) {
  return code == 13 || code == 27 || code == 32 || code == 288 || code == 320;
}

void ClickWaitWindow::open(vell::imagecompo::InputableComponent& root) {
  setRect(root.getRect());
  // The window can be opened again while it is still a child of the root, without being added
  // twice.
  if (getParent() != &root) root.addChild(this);
  setVisible(true);
  requestFocus();
  active_ = true;
}

void ClickWaitWindow::startMessage() {
  if (message_) message_->start(this);
}

void ClickWaitWindow::close() {
  if (!active_) return;
  // Cleared before the listener is called, so a nested or second close returns at once and the
  // listener hears of each opening once.
  active_ = false;
  if (message_) message_->stop();
  // Kept alive while it leaves the tree: the parent holds the only other reference.
  boost::intrusive_ptr<ClickWaitWindow> self(this);
  if (listener_) listener_->clickWaitWindowClosed(*this);
  releaseFocus();
  if (vell::imagecompo::Component* parent = getParent()) parent->removeChild(this);
}

void ClickWaitWindow::paint(vell::imagecompo::Canvas& canvas) {
  if (message_) message_->draw(canvas);
}

void ClickWaitWindow::onLeftPressed(vell::imagecompo::RoutedEventArgs& args) {
  args.handled = true;
  close();
}

void ClickWaitWindow::onRightPressed(vell::imagecompo::RoutedEventArgs& args) {
  args.handled = true;
  close();
}

void ClickWaitWindow::onKeyPressed(const vell::imagecompo::KeyEvent& event) {
  if (isCloseKey(event.keyCode)) close();
}

bool ClickWaitWindow::acceptKey(const vell::imagecompo::KeyEvent& event) {
  // Takes only presses of the closing keys; releases and other keys are not claimed.
  return event.kind == vell::imagecompo::KeyEvent::kPressed && isCloseKey(event.keyCode);
}

// ---- HideFrames

UserCmdHideFrames::UserCmdHideFrames(bool messageVisible, FrameHider* hider, vell::imagecompo::InputableComponent* root,
                                     std::shared_ptr<PauseState> pause)
    : UserCmd(u"HideFrames"), messageVisible_(messageVisible), hider_(hider), root_(root), pause_(std::move(pause)) {}

UserCmdHideFrames::~UserCmdHideFrames() {
  // Leaving quietly: the hider and the pause state may be gone already at exit.
  if (window_ && window_->getParent()) window_->getParent()->removeChild(window_.get());
}

void UserCmdHideFrames::execute() {
  if (!hider_ || !root_) {
    finish(0);
    return;
  }
  if (!window_) window_ = vell::imagecompo::makeComponent<ClickWaitWindow>(this, messageVisible_);
  window_->open(*root_);
  // Set before the hider is called, because hidden() ignores notifications in any other state. The
  // state test after the call keeps the message from being started again if hidden() already ran.
  hideState_ = kHiding;
  // Already hidden by someone else: only the count grows, and no notification comes.
  if (!hider_->hide(this, false) && hideState_ == kHiding) {
    hideState_ = kHidden;
    window_->startMessage();
  }
  if (pause_) pause_->pause();
}

void UserCmdHideFrames::hidden(FrameHider&) {
  // A notification that comes after the user has closed the window finds the state at showing and
  // must not start the message.
  if (hideState_ != kHiding) return;
  hideState_ = kHidden;
  if (window_) window_->startMessage();
}

void UserCmdHideFrames::clickWaitWindowClosed(ClickWaitWindow& window) {
  // Closing is accepted while the frames are still hiding too, so an early click turns straight to
  // showing them.
  if (&window != window_.get() || (hideState_ != kHiding && hideState_ != kHidden)) return;
  hideState_ = kShowing;
  // With no notification to wait for, the command ends here; the state test avoids a second done()
  // if shown() ran during the call.
  if (!hider_->show(this, false) && hideState_ == kShowing) done();
}

void UserCmdHideFrames::shown(FrameHider&) {
  if (hideState_ == kShowing) done();
}

// Gives back the count taken in execute and finishes last, when the command is idle again and
// could be run anew.
void UserCmdHideFrames::done() {
  hideState_ = kIdle;
  if (pause_) pause_->resume();
  finish(1);
}

// ---- questions

void UserCmdWithQuestion::execute() {
  // A box still open from an earlier run goes first.
  box_.reset();
  box_ = boxes_ ? boxes_->create(vell::i18n::translate(question_), MessageBoxFactory::kYesNo) : nullptr;
  if (!box_) {
    finish(0);
    return;
  }
  box_->addListener(this, &UserCmdWithQuestion::onAnswer);
  box_->show();
}

void UserCmdWithQuestion::onAnswer(const MessageBoxEvent& event) {
  // Moved out first, so box_ is already empty when onYes and finish run, while the box itself
  // lives until this method returns.
  std::unique_ptr<MessageBoxBase> box = std::move(box_);
  if (event.result == MessageBoxBase::kYes) {
    onYes();
    finish(1);
  } else {
    finish(0);
  }
}

void UserCmdExit::onYes() {
  if (mainWindow_) mainWindow_->destroy();
}

}  // namespace kiv
