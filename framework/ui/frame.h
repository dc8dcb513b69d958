#pragma once
// The top-level window of the toolkit: a background and a frame view, hidden until shown, entered
// by the keyboard's navigation keys, and closed once: it then leaves the tree and tells its
// listeners with a FrameEvent.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/event_message.h"
#include "framework/screen/input_component.h"
#include "framework/ui/background.h"

namespace vell::wul {

class Frame;

struct FrameEvent {
  static constexpr std::int32_t kClosed = 0;
  Frame* source = nullptr;
  std::int32_t kind = kClosed;
};

// The frame's closed-event listeners.
using FrameListenerList = core::MemFunListenerList<FrameEvent>;

class Frame : public UIComponentWithBG {
 public:
  Frame(imagecompo::Component* parent, std::string id, std::string className);
  ~Frame() override;

  void setView(std::shared_ptr<FrameView> view);
  const std::shared_ptr<FrameView>& getView() const { return view_; }
  void show(bool takeFocus);
  // Chained by windows that add their own closing steps.
  virtual void close();
  bool isOpen() const { return open_; }

  template <class Receiver>
  void addFrameListener(Receiver* receiver, void (Receiver::*member)(const FrameEvent&)) {
    listeners_.add(FrameListenerList::bind(receiver, member));
  }
  template <class Receiver>
  void removeFrameListener(Receiver* receiver, void (Receiver::*member)(const FrameEvent&)) {
    listeners_.remove(FrameListenerList::bind(receiver, member));
  }
  FrameListenerList& frameListeners() { return listeners_; }

  void paint(imagecompo::Canvas& canvas) override;
  Size getContentSize() override;
  // A frame that holds the focus itself (no focused child) takes the navigation keys, so the
  // keyboard can enter it.
  bool acceptKey(const imagecompo::KeyEvent& event) override;

  class FrameKeyListener : public imagecompo::KeyListener {
   public:
    explicit FrameKeyListener(Frame& frame) : frame_(frame) {}
    void onKeyPressed(const imagecompo::KeyEvent& e) override;
    // The navigation keys of the event's target (false while the target is not yet known).
    bool acceptKey(const imagecompo::KeyEvent& e) override;

   private:
    Frame& frame_;
  };

 private:
  std::shared_ptr<FrameView> view_;
  bool open_ = true;
  FrameListenerList listeners_;
  FrameKeyListener keyListener_{*this};
};

}  // namespace vell::wul
