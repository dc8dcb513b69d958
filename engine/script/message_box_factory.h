#pragma once
// How the engine asks the player something during play: a small modal box inside the game
// screen with one OK button or Yes and No. The caller owns the box, adds one listener, shows it
// and learns the answer later from a posted MessageBoxEvent; the listener always runs from the
// message pump, never inside the input that decided.
//
//   auto box = factory.create(u"Save failed.", MessageBoxFactory::kOk);
//   box->addListener(this, &Owner::onAnswer);
//   box->show();
//   ... void Owner::onAnswer(const MessageBoxEvent& e) { if (e.result == MessageBoxBase::kYes) ... }
//
// The interface only: the engine windows make the boxes (engine/windows/message_box.h), and
// whoever asks needs nothing of them.
#include <cstdint>
#include <memory>
#include <string>

#include "framework/core/event_message.h"

namespace vell::imagecompo {
class Component;
}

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

}  // namespace kiv
