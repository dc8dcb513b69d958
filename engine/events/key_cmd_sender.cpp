/*
 * Turns keys, buttons and wheel movement into strokes and starts the user commands bound to them.
 * Mouse and key listeners meet in send(), where the key command map gives the names, the
 * UserCmdManager turns them into commands, and priority decides which of them run.
 * registerUserCmdKeyNames and parseKeyMapEntry fill the default map; send and acceptKey call
 * initCurrentKeyCommandMap() before they look anything up.
 */
#include "engine/events/key_cmd_sender.h"

#include <algorithm>
#include <any>
#include <limits>
#include <memory>
#include <vector>

#include "engine/events/user_cmd.h"
#include "framework/core/key_names.h"
#include "framework/io/i18n.h"
#include "framework/io/text_encoding.h"
#include "framework/ui/key_command_map.h"

namespace kiv {

using vell::imagecompo::InputableComponent;
using vell::imagecompo::KeyEvent;
using vell::imagecompo::RoutedEventArgs;

namespace {

// Entering, leaving and moving are not listed, so attachTo does not register the sender for them.
constexpr int kMouseLists[] = {vell::imagecompo::kListLeftPressed,   vell::imagecompo::kListLeftReleased,
                               vell::imagecompo::kListRightPressed,  vell::imagecompo::kListRightReleased,
                               vell::imagecompo::kListMiddlePressed, vell::imagecompo::kListMiddleReleased,
                               vell::imagecompo::kListWheel};

bool hasPrefix(const std::u16string& name) { return name.starts_with(KeyCmdSender::kPrefix); }

constexpr std::int32_t kShiftKey = 16, kCtrlKey = 17, kAltKey = 18;

}  // namespace

// A command created later has no key name until registerUserCmdKeyNames() is called again.
KeyCmdSender::KeyCmdSender(UserCmdManager* commands) : commands_(commands) { registerUserCmdKeyNames(); }

void KeyCmdSender::attachTo(InputableComponent& area) {
  for (const int list : kMouseLists) {
    const auto& present = area.routedListeners(list);
    if (std::find(present.begin(), present.end(), this) == present.end()) area.addRoutedListener(list, this);
  }
  const auto& keys = area.keyListeners();
  if (std::find(keys.begin(), keys.end(), this) == keys.end()) area.addKeyListener(this);
}

void KeyCmdSender::detachFrom(InputableComponent& area) {
  for (const int list : kMouseLists) area.removeRoutedListener(list, this);
  area.removeKeyListener(this);
}

void KeyCmdSender::registerUserCmdKeyNames() {
  if (!commands_) return;
  vell::wul::KeyCommandMap& map = vell::wul::getDefaultKeyCommandMap();
  // The current map, once made, is what the player binds in: a command built after it (or after
  // the stored bindings replaced it) must be there too, without keys, so its stored bindings win.
  vell::wul::KeyCommandMap* current = vell::wul::hasCurrentKeyCommandMap() ? &vell::wul::getKeyCommandMap() : nullptr;
  const std::u16string prefixTitle = vell::i18n::translate("Scenario.");
  for (const std::shared_ptr<UserCmd>& command : commands_->commands()) {
    const std::u16string name = kPrefix + command->getName();
    map.addCommand(name);
    if (current) current->addCommand(name);
    // The title is translated from the bare command name; the prefix contributes its own
    // translation in front.
    const std::string id = vell::text::wideToBytes(command->getName(), 0);
    vell::wul::getKeyCommandCatalog().getOrCreate(name)->title = prefixTitle + vell::i18n::translate(id.c_str());
  }
}

void KeyCmdSender::parseKeyMapEntry(const std::u16string& entry) {
  const std::size_t colon = entry.find(u':');
  // The first colon divides the entry, so further colons belong to the command name.
  // "Ctrl+A:Scenario.Save" gives the stroke "Ctrl+A" and the command "Scenario.Save".
  if (colon == std::u16string::npos || colon + 1 == entry.size()) return;
  const std::u16string strokeText = entry.substr(0, colon);
  const std::u16string command = entry.substr(colon + 1);
  auto separator = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'+' || c == u':'; };
  vell::wul::KeyStroke stroke;
  // -1 means that no key has been found yet. "Ctrl+" leaves it so: "Ctrl" does not reach the end
  // of the text and counts as a modifier, the '+' is skipped, and nothing is bound.
  stroke.keyCode = -1;
  std::size_t i = 0;
  while (i < strokeText.size()) {
    if (separator(strokeText[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < strokeText.size() && !separator(strokeText[end])) ++end;
    std::u16string token = strokeText.substr(i, end - i);
    // i stands on a character that is no separator, so the token has at least one character and
    // token[0] exists.
    const bool release = token[0] == u'/';
    if (release) token.erase(0, 1);
    const std::int32_t code = vell::core::findKeyCodeByName(vell::text::wideToBytes(token, 0));
    if (code < 0) return;
    // Only the token that reaches the end of the text is the key. In "Ctrl+/A" the first token
    // sets kCtrl and the second gives the key A with press false; a lone "Shift" is the key
    // itself, not a modifier.
    if (end == strokeText.size()) {
      stroke.keyCode = code;
      stroke.press = !release;
    } else if (!release) {
      if (code == kShiftKey)
        stroke.modifiers |= vell::wul::KeyStroke::kShift;
      else if (code == kAltKey)
        stroke.modifiers |= vell::wul::KeyStroke::kAlt;
      else if (code == kCtrlKey)
        stroke.modifiers |= vell::wul::KeyStroke::kCtrl;
      else
        return;
    }
    i = end;
  }
  if (stroke.keyCode < 0) return;
  // The command name is not checked here; send() passes over names that lack the prefix or that no
  // registered command has.
  vell::wul::getDefaultKeyCommandMap().addBinding(command, stroke);
}

bool KeyCmdSender::send(InputableComponent*, std::int32_t keyCode, bool press, std::int32_t modifiers) {
  if (!commands_) return false;
  vell::wul::initCurrentKeyCommandMap();
  const KeyEvent stroke{nullptr, press ? KeyEvent::kPressed : KeyEvent::kReleased, keyCode, false, modifiers};
  // Shared pointers keep the commands alive through the loop below, even if one that is started
  // makes the manager drop another.
  std::vector<std::shared_ptr<UserCmd>> found;
  for (const std::u16string& name : vell::wul::getKeyCommandMap().findCommandsForKey(stroke)) {
    if (!hasPrefix(name)) continue;
    if (std::shared_ptr<UserCmd> command = commands_->find(name.substr(std::char_traits<char16_t>::length(kPrefix))))
      found.push_back(std::move(command));
  }
  // The sort must be stable, or commands of equal priority would lose the order in which the map
  // lists them.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a->getPriority() > b->getPriority(); });
  std::int32_t threshold = std::numeric_limits<std::int32_t>::min();
  bool ran = false;
  for (const std::shared_ptr<UserCmd>& command : found) {
    const std::int32_t priority = command->getPriority();
    // The starting threshold lets any priority through. With an exclusive command of priority 5,
    // another of 5 and one of 1, the first raises the threshold to 5, the second still runs
    // because 5 < 5 is false, and the third ends the loop.
    if (priority < threshold) break;
    // Tested at the command's turn and not while collecting, since a command started earlier on
    // this stroke may have changed the state of this one.
    if (!command->isEnabled() || command->isRunning()) continue;
    std::any none;
    command->start(none);
    ran = true;
    if (command->isExclusive()) threshold = priority;
  }
  return ran;
}

void KeyCmdSender::sendMouse(RoutedEventArgs& args, std::int32_t keyCode, bool press) {
  // A stroke that ran nothing leaves the handled flag untouched, so other listeners can still use
  // the action.
  if (send(args.current, keyCode, press, args.event.modifiers)) args.handled = true;
}

void KeyCmdSender::onLeftPressed(RoutedEventArgs& args) { sendMouse(args, kLeftButton, true); }
void KeyCmdSender::onLeftReleased(RoutedEventArgs& args) { sendMouse(args, kLeftButton, false); }
void KeyCmdSender::onRightPressed(RoutedEventArgs& args) { sendMouse(args, kRightButton, true); }
void KeyCmdSender::onRightReleased(RoutedEventArgs& args) { sendMouse(args, kRightButton, false); }
void KeyCmdSender::onMiddlePressed(RoutedEventArgs& args) { sendMouse(args, kMiddleButton, true); }
void KeyCmdSender::onMiddleReleased(RoutedEventArgs& args) { sendMouse(args, kMiddleButton, false); }

void KeyCmdSender::onWheel(RoutedEventArgs& args) {
  sendMouse(args, args.event.wheelDelta > 0 ? vell::core::kKeyWheelPositive : vell::core::kKeyWheelNegative, true);
}

void KeyCmdSender::onKeyPressed(const KeyEvent& event) {
  // Key strokes count only while their target has the focus; mouse strokes have no such condition.
  if (!event.target || !event.target->hasFocus()) return;
  // A held Ctrl repeats: its commands run once.
  if (event.keyCode == kCtrlKey && event.repeat) return;
  send(event.target, event.keyCode, true, event.modifiers);
}

void KeyCmdSender::onKeyReleased(const KeyEvent& event) {
  if (!event.target || !event.target->hasFocus()) return;
  send(event.target, event.keyCode, false, event.modifiers);
}

bool KeyCmdSender::acceptKey(const KeyEvent& event) {
  if (event.kind != KeyEvent::kPressed && event.kind != KeyEvent::kReleased) return false;
  vell::wul::initCurrentKeyCommandMap();
  // Looks at bindings alone, so a key can be accepted here although send() then finds no command
  // able to run.
  for (const std::u16string& name : vell::wul::getKeyCommandMap().findCommandsForKey(event))
    if (hasPrefix(name)) return true;
  return false;
}

}  // namespace kiv
