#pragma once
// The button family: the state model every button shares, the drawing through a ButtonView, the
// base widget with its pointer, key and focus handling, the push, toggle and radio buttons, and
// the repeater that fires while a button is held. Every notification is posted through the
// message pump, so listeners run later, in posting order.
#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/event_message.h"
#include "framework/core/timer_task.h"
#include "framework/image/image.h"
#include "framework/ui/style_objects.h"
#include "framework/ui/ui_component.h"

namespace vell::wul {

using core::ActionEvent;
using core::ActionListener;
using core::ChangeEvent;
using core::ChangeListener;

// What widget events carry as their source: the component, seen as a plain component.
inline const void* eventSourceOf(const imagecompo::Component* component) { return component; }

// Listeners in the order they were added, each at most once; firing posts one message per
// listener in list order.
template <class Listener, class Event, class EventMessage>
class PostingListenerList {
 public:
  void add(Listener* l) {
    if (!l) return;
    for (Listener* e : list_)
      if (e == l) return;
    list_.push_back(l);
  }
  void remove(Listener* l) {
    for (auto it = list_.begin(); it != list_.end(); ++it)
      if (*it == l) {
        list_.erase(it);
        return;
      }
  }
  bool contains(const Listener* l) const {
    for (Listener* e : list_)
      if (e == l) return true;
    return false;
  }
  void fire(const Event& event) const {
    for (Listener* l : std::vector<Listener*>(list_)) core::Message::post(new EventMessage(l, event));
  }
  bool empty() const { return list_.empty(); }
  std::size_t size() const { return list_.size(); }

 private:
  std::vector<Listener*> list_;
};

using ChangeListenerList = PostingListenerList<ChangeListener, ChangeEvent, core::ChangeEventMessage>;
using ActionListenerList = PostingListenerList<ActionListener, ActionEvent, core::ActionEventMessage>;

class ButtonModel {
 public:
  static constexpr std::uint32_t kEnabled = 1;
  static constexpr std::uint32_t kArmed = 2;
  static constexpr std::uint32_t kPressed = 4;
  static constexpr std::uint32_t kRollover = 8;
  static constexpr std::uint32_t kSelected = 16;
  static constexpr std::uint32_t kFocused = 32;

  explicit ButtonModel(const void* source = nullptr) : source_(source) {}
  virtual ~ButtonModel() = default;

  void setSource(const void* source) { source_ = source; }
  const void* getSource() const { return source_; }

  void addChangeListener(ChangeListener* l) { changeListeners_.add(l); }
  void removeChangeListener(ChangeListener* l) { changeListeners_.remove(l); }
  void addActionListener(ActionListener* l) { actionListeners_.add(l); }
  void removeActionListener(ActionListener* l) { actionListeners_.remove(l); }
  const ChangeListenerList& changeListeners() const { return changeListeners_; }

  // Stores the values every ActionEvent carries and enables ActionEvents.
  void setActionEvent(std::int32_t a, std::int32_t b, std::int32_t c);
  bool isActionEnabled() const { return actionEnabled_; }

  // Disabling also clears armed, pressed and rollover.
  void setEnabled(bool on);
  // Ignored while disabled; releasing while armed fires the action.
  void setPressed(bool on);
  void setSelected(bool on);
  void setArmed(bool on);
  void setRollover(bool on);
  void setFocused(bool on);

  bool isEnabled() const { return enabled_; }
  bool isArmed() const { return armed_; }
  bool isPressed() const { return pressed_; }
  bool isRollover() const { return rollover_; }
  bool isSelected() const { return selected_; }
  bool isFocused() const { return focused_; }

  std::uint32_t getStateBits() const;
  // Posts {source, 0, old XOR new, new} and remembers the new bits.
  void fireStateChanged();
  void fireActionPerformed();

 private:
  ChangeListenerList changeListeners_;
  ActionListenerList actionListeners_;
  std::int32_t actionValues_[3] = {0, 0, 0};
  bool actionEnabled_ = false;
  bool enabled_ = true;
  bool armed_ = false;
  bool pressed_ = false;
  bool rollover_ = false;
  bool selected_ = false;
  bool focused_ = false;
  std::uint32_t lastBits_ = 1;
  const void* source_;
};

// The shape of the model's state, or null.
Shape* getButtonStateShape(const ButtonView* view, const ButtonModel& model);
void attachButtonView(const ButtonView* view);
void detachButtonView(const ButtonView* view);

class AbstractButton : public UIComponent,
                       public ButtonModel,
                       public ChangeListener,
                       public imagecompo::RoutedMouseEventListener,
                       public imagecompo::KeyListener,
                       public imagecompo::FocusListener {
 public:
  AbstractButton(imagecompo::Component* parent, std::string id, std::string className, std::string typeName);
  ~AbstractButton() override;

  void setText(const std::u16string& text);
  const std::u16string& getText() const { return text_; }
  void setView(std::shared_ptr<ButtonView> view);
  const std::shared_ptr<ButtonView>& getView() const { return view_; }
  void setIcon(std::shared_ptr<image::Image> icon);
  const std::shared_ptr<image::Image>& getIcon() const { return icon_; }
  std::int32_t getPressingKeyCode() const { return pressingKey_; }

  // ---- Component
  void paint(imagecompo::Canvas& canvas) override;
  bool hitTest(std::int32_t x, std::int32_t y) override;
  Size getContentSize() override;
  Insets getBorderInsets() override;
  bool isFocusCandidate() const override { return isEnabled(); }
  bool acceptKey(const imagecompo::KeyEvent& event) override;

  // ---- Own model
  void onChanged(const ChangeEvent& event) override;

  // ---- Pointer
  void onEntered(imagecompo::RoutedEventArgs& a) override;
  void onExited(imagecompo::RoutedEventArgs& a) override;
  void onLeftPressed(imagecompo::RoutedEventArgs& a) override;
  void onLeftReleased(imagecompo::RoutedEventArgs& a) override;

  // ---- Keys and focus
  void onKeyPressed(const imagecompo::KeyEvent& e) override;
  void onKeyReleased(const imagecompo::KeyEvent& e) override;
  void onFocusGained(const imagecompo::FocusEvent& e) override;
  void onFocusLost(const imagecompo::FocusEvent& e) override;

 protected:
  static bool isEnter(const imagecompo::KeyEvent& e);

 private:
  std::shared_ptr<ButtonView> view_;
  std::shared_ptr<image::Image> icon_;
  std::u16string text_;
  std::int32_t pressingKey_ = 0;
};

class PushButton : public AbstractButton {
 public:
  PushButton(imagecompo::Component* parent, std::string id, std::string className)
      : AbstractButton(parent, std::move(id), std::move(className), "PushButton") {}
};

// Selected flips on the press; the action still comes on the release.
class ToggleButton : public AbstractButton {
 public:
  ToggleButton(imagecompo::Component* parent, std::string id, std::string className)
      : AbstractButton(parent, std::move(id), std::move(className), "ToggleButton") {}
  void onLeftPressed(imagecompo::RoutedEventArgs& a) override;
  void onKeyPressed(const imagecompo::KeyEvent& e) override;
};

// A completed click selects it; nothing here clears it (its group does).
class RadioButton : public AbstractButton {
 public:
  RadioButton(imagecompo::Component* parent, std::string id, std::string className)
      : AbstractButton(parent, std::move(id), std::move(className), "RadioButton") {}
  void onLeftReleased(imagecompo::RoutedEventArgs& a) override;
  void onKeyPressed(const imagecompo::KeyEvent& e) override;
};

using AbstractButtonRef = boost::intrusive_ptr<AbstractButton>;

// Fires at once when its button is pressed, again after 500 ms, then every 66 ms while held.
class ButtonRepeater : public core::TimerTask, public ChangeListener {
 public:
  static constexpr std::uint32_t kFirstDelayMs = 500;
  static constexpr std::uint32_t kIntervalMs = 66;

  ButtonRepeater() = default;
  ~ButtonRepeater() override;
  // Leaves the old button's listeners and cancels a running repeat. Not owned.
  void setButton(AbstractButton* button);
  AbstractButton* getButton() const { return button_; }

  void run() override;
  void onChanged(const ChangeEvent& event) override;

  ActionListenerList actionListeners;
  bool actionEnabled = false;
  std::int32_t actionValues[3] = {0, 0, 0};

 private:
  void fire();
  AbstractButton* button_ = nullptr;
};

}  // namespace vell::wul
