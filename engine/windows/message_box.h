#pragma once
// How the engine asks the player something during play: a small modal box inside the game
// screen, built from the toolkit's widgets, with one OK button or Yes and No. The caller owns the
// box, adds one listener, shows it and learns the answer later from a posted MessageBoxEvent;
// the listener always runs from the message pump, never inside the input that decided.
//
//   auto box = factory.create(u"Save failed.", MessageBoxFactory::kOk);
//   box->addListener(this, &Owner::onAnswer);
//   box->show();
//   ... void Owner::onAnswer(const MessageBoxEvent& e) { if (e.result == MessageBoxBase::kYes) ... }
//
// Keys are matched by command name: "Basic.Enter" takes the enter button (OK, or Yes),
// "Basic.Escape" the escape button (OK, or No); a right-button press on the box, or anywhere
// outside it while it is the top modal component, acts as Escape. Other keys are not consumed.
// Style classes: "kiv-msgbox" (the frame), "kiv-msgbox-text", "kiv-msgbox-button-panel",
// "kiv-msgbox-button" (ids "ok-button", "yes-button", "no-button").
#include <cstdint>
#include <memory>
#include <string>

#include "framework/core/event_message.h"
#include "framework/screen/input_component.h"
#include "framework/ui/button.h"
#include "framework/ui/frame.h"
#include "framework/ui/panel.h"
#include "framework/ui/text_label.h"

namespace kiv {

// Posted once per listener when the box has closed.
struct MessageBoxEvent {
  static constexpr std::int32_t kClosed = 0;
  std::int32_t kind = kClosed;
  std::int32_t result = 0;
};

class MessageBoxBase {
 public:
  // Results.
  static constexpr std::int32_t kNone = 0;  // no button decided (yet)
  static constexpr std::int32_t kOk = 1;
  static constexpr std::int32_t kYes = 2;
  static constexpr std::int32_t kNo = 3;

  using Listeners = vell::core::MemFunListenerList<MessageBoxEvent>;

  virtual ~MessageBoxBase() = default;
  // Makes the box the modal part of the screen and gives it the keyboard focus.
  virtual void show() = 0;
  // Keeps the binding unless its receiver is null or an equal binding is kept already.
  virtual void addListener(const Listeners::Binding& binding) = 0;
  virtual std::int32_t getResult() const = 0;

  template <class Receiver>
  void addListener(Receiver* receiver, void (Receiver::*member)(const MessageBoxEvent&)) {
    addListener(Listeners::bind(receiver, member));
  }
};

class MessageBoxFactory {
 public:
  // Flags of create: bit 0 one OK button (it wins over bit 1), bit 1 Yes and No, neither: no
  // button.
  static constexpr std::int32_t kOk = 1;
  static constexpr std::int32_t kYesNo = 2;

  virtual ~MessageBoxFactory() = default;
  // A new hidden box in the parent's tree; the text is shown as given (translate first). Null
  // when it cannot be made.
  virtual std::unique_ptr<MessageBoxBase> create(vell::imagecompo::Component* parent, const std::u16string& text,
                                                 std::int32_t flags) = 0;
  // The same in the factory's default parent.
  virtual std::unique_ptr<MessageBoxBase> create(const std::u16string& text, std::int32_t flags) = 0;
};

// The visible part of a box: the frame with its text, button panel and buttons. Closing it
// (Frame::close) also takes it off the modal stack.
class MessageBoxWulImpl final : public vell::wul::Frame,
                                public vell::core::ActionListener,
                                public vell::imagecompo::RoutedMouseEventListener {
 public:
  MessageBoxWulImpl(vell::imagecompo::Component* parent, const std::u16string& text, std::int32_t flags);
  ~MessageBoxWulImpl() override;

  // Takes the modal place, shows the frame and asks for the focus.
  void showModal();
  std::int32_t getResult() const { return result_; }

  // Present buttons only; the rest are null.
  vell::wul::PushButton* okButton() const { return ok_.get(); }
  vell::wul::PushButton* yesButton() const { return yes_.get(); }
  vell::wul::PushButton* noButton() const { return no_.get(); }
  vell::wul::TextLabel* textLabel() const { return text_.get(); }
  vell::wul::Panel* buttonPanel() const { return panel_.get(); }

  void onAction(const vell::core::ActionEvent& event) override;
  void onRightPressed(vell::imagecompo::RoutedEventArgs& args) override;

 private:
  // The frame's key listener (a member, since a component's own acceptKey has the listener's
  // signature): it accepts and takes exactly the keys that choose a button.
  class KeyHandler final : public vell::imagecompo::KeyListener {
   public:
    explicit KeyHandler(MessageBoxWulImpl& box) : box_(box) {}
    void onKeyPressed(const vell::imagecompo::KeyEvent& event) override;
    bool acceptKey(const vell::imagecompo::KeyEvent& event) override;

   private:
    MessageBoxWulImpl& box_;
  };

  boost::intrusive_ptr<vell::wul::PushButton> makeButton(const char* id, const char* caption, std::int32_t value);
  // The button a key takes: the enter button for "Basic.Enter", else the escape button for
  // "Basic.Escape"; null for other keys or when that button is absent.
  vell::wul::PushButton* buttonForKey(const vell::imagecompo::KeyEvent& event) const;
  void decide(const vell::wul::PushButton* button);

  boost::intrusive_ptr<vell::wul::TextLabel> text_;
  boost::intrusive_ptr<vell::wul::Panel> panel_;
  boost::intrusive_ptr<vell::wul::PushButton> ok_, yes_, no_;
  vell::wul::PushButton* enter_ = nullptr;
  vell::wul::PushButton* escape_ = nullptr;
  std::int32_t result_ = MessageBoxBase::kNone;
  KeyHandler keys_{*this};
};

class MessageBoxWul final : public MessageBoxBase, public vell::core::MessageListener {
 public:
  MessageBoxWul(vell::imagecompo::Component* parent, const std::u16string& text, std::int32_t flags);
  // Takes a box still shown off the screen without telling anyone.
  ~MessageBoxWul() override;

  void show() override;
  void addListener(const Listeners::Binding& binding) override;
  using MessageBoxBase::addListener;
  std::int32_t getResult() const override { return frame_->getResult(); }

  MessageBoxWulImpl& frame() const { return *frame_; }

 private:
  void onFrameEvent(const vell::wul::FrameEvent& event);

  boost::intrusive_ptr<MessageBoxWulImpl> frame_;
  Listeners listeners_;
};

class MessageBoxFactoryWul final : public MessageBoxFactory {
 public:
  // The default parent is not owned: the screen's input component, which outlives the factory.
  explicit MessageBoxFactoryWul(vell::imagecompo::Component* defaultParent) : defaultParent_(defaultParent) {}

  std::unique_ptr<MessageBoxBase> create(vell::imagecompo::Component* parent, const std::u16string& text,
                                         std::int32_t flags) override;
  std::unique_ptr<MessageBoxBase> create(const std::u16string& text, std::int32_t flags) override;

 private:
  vell::imagecompo::Component* defaultParent_;
};

}  // namespace kiv
