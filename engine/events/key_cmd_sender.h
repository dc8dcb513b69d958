#pragma once
// Keys, mouse buttons and the wheel running user commands. Every user command has the key
// command "Scenario." + its name; the player's bindings (and the scenario's "InitialKeyMap"
// defaults) bind strokes to those names. A stroke that reaches the sender runs the commands bound
// to it by descending priority (equal priorities in the order the key command map lists them);
// an exclusive command that ran skips the commands of lower priority on that stroke, one that
// was disabled or running skips nothing.
//
// The sender listens on the screen area, under which every layer lies: to the normal phase of
// the button and wheel events, so a press reaches it only when no layer handler marked it
// handled, and to the keys that no component deeper in the focus chain takes. Mouse strokes use
// the key codes 1 (left), 2 (right), 4 (middle) with press or release, and 256 (wheel away from
// the player) or 257 (towards, or no movement), always presses; their modifiers are the event's.
//
// "InitialKeyMap" entries: "<stroke>:<key command name>", the stroke being tokens separated by
// space, tab, '+' or ':', modifiers ("Shift", "Alt", "Ctrl") first and the key name last; a
// leading '/' marks the key's release (before a modifier it makes that token count for
// nothing). An entry without ':' or with nothing after it, an unknown key name, another key
// used as a modifier or a stroke that does not end with its key (a trailing separator) adds
// nothing. Nothing here reports an error.
#include <cstdint>
#include <string>

#include "framework/screen/input_component.h"

namespace kiv {

class UserCmdManager;

class KeyCmdSender final : public vell::imagecompo::RoutedMouseEventListener, public vell::imagecompo::KeyListener {
 public:
  static constexpr char16_t kPrefix[] = u"Scenario.";
  static constexpr std::int32_t kLeftButton = 1, kRightButton = 2, kMiddleButton = 4;

  // Not owned. Registers the key command names of the commands that exist now.
  explicit KeyCmdSender(UserCmdManager* commands);

  // Listens on the component (each list once).
  void attachTo(vell::imagecompo::InputableComponent& area);
  void detachFrom(vell::imagecompo::InputableComponent& area);

  // "Scenario." + the name of every registered command into the default key command map, and
  // into the current one once that exists (names already there are kept, with their keys), and
  // its title, translate("Scenario.") + translate(name), into the catalog.
  void registerUserCmdKeyNames();
  // One "InitialKeyMap" entry into the default key command map.
  void parseKeyMapEntry(const std::u16string& entry);
  // Runs the commands bound to the stroke; true when at least one ran.
  bool send(vell::imagecompo::InputableComponent* component, std::int32_t keyCode, bool press, std::int32_t modifiers);

  void onLeftPressed(vell::imagecompo::RoutedEventArgs& args) override;
  void onLeftReleased(vell::imagecompo::RoutedEventArgs& args) override;
  void onRightPressed(vell::imagecompo::RoutedEventArgs& args) override;
  void onRightReleased(vell::imagecompo::RoutedEventArgs& args) override;
  void onMiddlePressed(vell::imagecompo::RoutedEventArgs& args) override;
  void onMiddleReleased(vell::imagecompo::RoutedEventArgs& args) override;
  void onWheel(vell::imagecompo::RoutedEventArgs& args) override;
  void onKeyPressed(const vell::imagecompo::KeyEvent& event) override;
  void onKeyReleased(const vell::imagecompo::KeyEvent& event) override;
  // A key whose stroke is bound to a "Scenario." name, whatever the command's state.
  bool acceptKey(const vell::imagecompo::KeyEvent& event) override;

 private:
  void sendMouse(vell::imagecompo::RoutedEventArgs& args, std::int32_t keyCode, bool press);

  UserCmdManager* commands_;
};

}  // namespace kiv
