#pragma once
// Event messages: how listener lists deliver their events through the message pump.
#include <cstdint>
#include <memory>
#include <typeinfo>
#include <utility>
#include <vector>

#include "framework/core/message.h"

namespace vell::core {

struct ChangeEvent {
  const void* source = nullptr;
  std::int32_t handled = 0;
  std::uint32_t changed = 0;  // changed bits
  std::int32_t value = 0;     // new value (or new bits)
};

struct ActionEvent {
  const void* source = nullptr;
  std::int32_t handled = 0;
  std::int32_t values[3] = {0, 0, 0};
};

class ChangeListener : public MessageListener {
 public:
  virtual void onChanged(const ChangeEvent& event) = 0;
};

class ActionListener : public MessageListener {
 public:
  virtual void onAction(const ActionEvent& event) = 0;
};

// Calls a member of the target listener with a copy of the event.
template <class Listener, class Event>
class TemplateEventMessage final : public Message {
 public:
  using Handler = void (Listener::*)(const Event&);
  TemplateEventMessage(Listener* target, const Event& event, Handler handler)
      : target_(target), event_(event), handler_(handler) {}
  void invoke() override { (target_->*handler_)(event_); }
  MessageListener* getTarget() override { return target_; }

 private:
  Listener* target_;
  Event event_;
  Handler handler_;
};

template <class Listener, class Event>
void postEvent(Listener* target, const Event& event, void (Listener::*handler)(const Event&)) {
  if (target) Message::post(new TemplateEventMessage<Listener, Event>(target, event, handler));
}

class ChangeEventMessage final : public Message {
 public:
  ChangeEventMessage(ChangeListener* target, const ChangeEvent& event) : target_(target), event_(event) {}
  void invoke() override {
    if (event_.handled == 0) target_->onChanged(event_);
  }
  MessageListener* getTarget() override { return target_; }

 private:
  ChangeListener* target_;
  ChangeEvent event_;
};

class ActionEventMessage final : public Message {
 public:
  ActionEventMessage(ActionListener* target, const ActionEvent& event) : target_(target), event_(event) {}
  void invoke() override {
    if (event_.handled == 0) target_->onAction(event_);
  }
  MessageListener* getTarget() override { return target_; }

 private:
  ActionListener* target_;
  ActionEvent event_;
};

// A bound one-argument member function.
template <class Result, class Argument>
class MemFun1InvokerBase {
 public:
  virtual ~MemFun1InvokerBase() = default;
  virtual Result invoke(Argument argument) const = 0;
  virtual bool equals(const MemFun1InvokerBase& other) const = 0;
};

template <class Receiver, class Result, class Argument>
class MemFun1InvokerImpl final : public MemFun1InvokerBase<Result, Argument> {
 public:
  using Member = Result (Receiver::*)(Argument);
  MemFun1InvokerImpl(Receiver* receiver, Member member) : receiver_(receiver), member_(member) {}
  Result invoke(Argument argument) const override { return (receiver_->*member_)(std::forward<Argument>(argument)); }
  // Same object, or the same member of the same receiver (the receiver is not compared for a
  // null member).
  bool equals(const MemFun1InvokerBase<Result, Argument>& other) const override {
    if (&other == this) return true;
    auto* o = dynamic_cast<const MemFun1InvokerImpl*>(&other);
    if (!o || o->member_ != member_) return false;
    return member_ == nullptr || o->receiver_ == receiver_;
  }
  Receiver* receiver() const { return receiver_; }

 private:
  Receiver* receiver_;
  Member member_;
};

// Delivers an event to a registered callback; its target is the listener that registered it.
template <class Event, class Invoker>
class TemplateMemFunEventMessage final : public Message {
 public:
  TemplateMemFunEventMessage(const Event& event, const Invoker& invoker, MessageListener* registrant)
      : event_(event), invoker_(invoker), registrant_(registrant) {}
  void invoke() override { invoker_.invoke(event_); }
  MessageListener* getTarget() override { return registrant_; }

 private:
  Event event_;
  Invoker invoker_;
  MessageListener* registrant_;
};

// Bindings of (receiver, member function) for one event type, in the order added; posting sends
// one message per binding. Each receiver is a message listener, so events still queued for it go
// when it does. Frames and engine message boxes tell their listeners through one of these.
template <class Event>
class MemFunListenerList {
 public:
  using Invoker = MemFun1InvokerBase<void, const Event&>;
  struct Binding {
    std::shared_ptr<Invoker> invoker;
    MessageListener* registrant = nullptr;
  };

  template <class Receiver>
  static Binding bind(Receiver* receiver, void (Receiver::*member)(const Event&)) {
    return Binding{std::make_shared<MemFun1InvokerImpl<Receiver, void, const Event&>>(receiver, member), receiver};
  }
  bool find(const Binding& binding) const {
    for (const Binding& b : bindings_)
      if (same(b, binding)) return true;
    return false;
  }
  // Appends unless an equal binding is present; a binding without a receiver is not kept.
  void add(const Binding& binding) {
    if (binding.invoker && binding.registrant && !find(binding)) bindings_.push_back(binding);
  }
  void remove(const Binding& binding) {
    for (auto it = bindings_.begin(); it != bindings_.end(); ++it)
      if (same(*it, binding)) {
        bindings_.erase(it);
        return;
      }
  }
  void post(const Event& event) const {
    for (const Binding& b : bindings_)
      Message::post(new TemplateMemFunEventMessage<Event, SharedInvoker>(event, SharedInvoker{b.invoker}, b.registrant));
  }
  std::size_t size() const { return bindings_.size(); }

 private:
  // Carries the invoker by shared pointer, so the message outlives the list that posted it.
  struct SharedInvoker {
    std::shared_ptr<Invoker> invoker;
    void invoke(const Event& e) const { invoker->invoke(e); }
  };
  static bool same(const Binding& a, const Binding& b) {
    return a.registrant == b.registrant && a.invoker->equals(*b.invoker);
  }

  std::vector<Binding> bindings_;
};

}  // namespace vell::core
