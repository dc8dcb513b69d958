/*
 * Builds the modal question box and carries the player's choice to the listeners. Button actions,
 * the Enter and Escape commands and the right button all end in MessageBoxWulImpl::decide, which
 * stores the result and closes the frame. The frame's closed event then reaches
 * MessageBoxWul::onFrameEvent, which reads the result and posts it on. The input paths check
 * isOpen, so the first choice counts and later input changes nothing.
 */
#include "engine/windows/message_box.h"

#include "framework/io/i18n.h"
#include "framework/ui/key_command_map.h"

namespace kiv {

using vell::imagecompo::KeyEvent;
using vell::wul::PushButton;

// ---------------------------------------------------------------- MessageBoxWulImpl

MessageBoxWulImpl::MessageBoxWulImpl(vell::imagecompo::Component* parent, const std::u16string& text,
                                     std::int32_t flags)
    : Frame(parent, "", "kiv-msgbox") {
  setFocusable(true);
  // Registered by address although keys_ is a member of this object, so the destructor has to take
  // it out again.
  addKeyListener(&keys_);
  addRoutedListener(vell::imagecompo::kListRightPressed, this);

  text_ = vell::imagecompo::makeComponent<vell::wul::TextLabel>(this, "", "kiv-msgbox-text");
  text_->setText(text);
  text_->setVisible(true);
  panel_ = vell::imagecompo::makeComponent<vell::wul::Panel>(this, "", "kiv-msgbox-button-panel");
  panel_->setVisible(true);

  // With neither flag, enter_ and escape_ stay null: keys are not accepted, a right press is
  // ignored, and no input handled here closes the box.
  if (flags & MessageBoxFactory::kOk) {
    ok_ = makeButton("ok-button", "OK", MessageBoxBase::kOk);
    enter_ = escape_ = ok_.get();
  } else if (flags & MessageBoxFactory::kYesNo) {
    yes_ = makeButton("yes-button", "Yes", MessageBoxBase::kYes);
    no_ = makeButton("no-button", "No", MessageBoxBase::kNo);
    enter_ = yes_.get();
    escape_ = no_.get();
  }
  // Comes after the text and buttons are in place; centring follows, since the position depends on
  // the final size.
  pack();
  centerInParent();
}

MessageBoxWulImpl::~MessageBoxWulImpl() {
  removeKeyListener(&keys_);
  removeRoutedListener(vell::imagecompo::kListRightPressed, this);
  // The buttons are reference counted and may outlive this object, so they must not keep it as a
  // listener.
  for (PushButton* b : {ok_.get(), yes_.get(), no_.get()})
    if (b) b->removeActionListener(this);
}

boost::intrusive_ptr<PushButton> MessageBoxWulImpl::makeButton(const char* id, const char* caption,
                                                               std::int32_t value) {
  auto button = vell::imagecompo::makeComponent<PushButton>(panel_.get(), id, "kiv-msgbox-button");
  button->setText(vell::i18n::translate(caption));
  button->setActionEvent(value, 0, 0);
  button->addActionListener(this);
  button->setVisible(true);
  return button;
}

void MessageBoxWulImpl::showModal() {
  // Not exclusive: input inside the box reaches its buttons, input elsewhere comes to the box.
  pushCapture(this, false);
  show(true);
}

void MessageBoxWulImpl::decide(const PushButton* button) {
  if (!button || !isOpen()) return;
  // Whatever is neither OK nor Yes counts as No, so callers must pass one of this box's own
  // buttons. The result is stored before close, because onFrameEvent reads it once the closed
  // event arrives.
  result_ = button == ok_.get() ? MessageBoxBase::kOk : button == yes_.get() ? MessageBoxBase::kYes : MessageBoxBase::kNo;
  close();
}

void MessageBoxWulImpl::onAction(const vell::core::ActionEvent& event) {
  if (!isOpen()) return;
  for (PushButton* b : {ok_.get(), yes_.get(), no_.get()})
    if (b && event.source == vell::wul::eventSourceOf(b)) decide(b);
}

void MessageBoxWulImpl::onRightPressed(vell::imagecompo::RoutedEventArgs& args) {
  if (!isOpen() || !escape_) return;
  // Set only when the press is used; with the box closed or no escape button it stays open to
  // other handlers.
  args.handled = true;
  decide(escape_);
}

PushButton* MessageBoxWulImpl::buttonForKey(const KeyEvent& event) const {
  if (event.kind != KeyEvent::kPressed) return nullptr;
  // Enter is tested first: a key bound to both commands takes the enter button, so in a Yes/No box
  // it means Yes.
  if (vell::wul::matchKeyCommand(u"Basic.Enter", event)) return enter_;
  if (vell::wul::matchKeyCommand(u"Basic.Escape", event)) return escape_;
  return nullptr;
}

bool MessageBoxWulImpl::KeyHandler::acceptKey(const KeyEvent& event) {
  // Uses the same lookup as onKeyPressed, so a key is accepted exactly when it would decide.
  return box_.isOpen() && box_.buttonForKey(event) != nullptr;
}

void MessageBoxWulImpl::KeyHandler::onKeyPressed(const KeyEvent& event) {
  if (box_.isOpen()) box_.decide(box_.buttonForKey(event));
}

// ---------------------------------------------------------------- MessageBoxWul

MessageBoxWul::MessageBoxWul(vell::imagecompo::Component* parent, const std::u16string& text, std::int32_t flags)
    : frame_(vell::imagecompo::makeComponent<MessageBoxWulImpl>(parent, text, flags)) {
  frame_->addFrameListener(this, &MessageBoxWul::onFrameEvent);
}

MessageBoxWul::~MessageBoxWul() {
  // The frame's closed event is queued for this listener, which goes now: nobody hears it.
  frame_->close();
}

void MessageBoxWul::show() { frame_->showModal(); }

void MessageBoxWul::addListener(const Listeners::Binding& binding) { listeners_.add(binding); }

void MessageBoxWul::onFrameEvent(const vell::wul::FrameEvent& event) {
  if (event.source != frame_.get()) return;
  listeners_.post(MessageBoxEvent{MessageBoxEvent::kClosed, frame_->getResult()});
}

// ---------------------------------------------------------------- MessageBoxFactoryWul

std::unique_ptr<MessageBoxBase> MessageBoxFactoryWul::create(vell::imagecompo::Component* parent,
                                                             const std::u16string& text, std::int32_t flags) {
  try {
    // Only running out of memory becomes null; other exceptions pass through to the caller.
    return std::make_unique<MessageBoxWul>(parent, text, flags);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::unique_ptr<MessageBoxBase> MessageBoxFactoryWul::create(const std::u16string& text, std::int32_t flags) {
  return create(defaultParent_, text, flags);
}

}  // namespace kiv
