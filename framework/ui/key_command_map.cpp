/*
 * Keeps key strokes under command names and tells whether a key event matches a command. Two maps
 * live for the whole process: the default one, and the current one, which is copied from it on
 * first use and which matchKeyCommand asks. Bindings added to the default map after that copy do
 * not reach the current map unless makeCurrent() is called. The catalog is separate: it holds one
 * shared object with a title for a command name and no strokes.
 */
#include "framework/ui/key_command_map.h"

#include <algorithm>

namespace vell::wul {

namespace {

// The modifier bit a key stands for itself: a stroke on Shift must match whether or not the
// event already counts Shift as held.
std::int32_t ownModifier(std::int32_t keyCode) {
  switch (keyCode) {
    case 16: return KeyStroke::kShift;
    case 17: return KeyStroke::kCtrl;
    case 18: return KeyStroke::kAlt;
    default: return 0;
  }
}

std::unique_ptr<KeyCommandMap>& currentSlot() {
  static std::unique_ptr<KeyCommandMap> current;
  return current;
}

}  // namespace

bool KeyCommandMap::addCommand(const std::u16string& name) {
  // An existing command keeps its strokes; the result is true only for a new name.
  return commands_.try_emplace(name).second;
}

bool KeyCommandMap::addBinding(const std::u16string& name, const KeyStroke& stroke) {
  // Creates the command if the name is new, so addCommand need not come first. False means that
  // the stroke was already bound.
  auto& list = commands_[name];
  if (std::find(list.begin(), list.end(), stroke) != list.end()) return false;
  list.push_back(stroke);
  return true;
}

bool KeyCommandMap::removeBinding(const std::u16string& name, const KeyStroke& stroke) {
  auto it = commands_.find(name);
  if (it == commands_.end()) return false;
  auto& list = it->second;
  auto found = std::find(list.begin(), list.end(), stroke);
  if (found == list.end()) return false;
  // The command stays in the map even when its last stroke goes, so findBindings then gives an
  // empty list, not null.
  list.erase(found);
  return true;
}

const std::vector<KeyStroke>* KeyCommandMap::findBindings(const std::u16string& name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

bool KeyCommandMap::strokeMatches(const KeyStroke& stroke, const KeyEvent& event) {
  if (event.kind != KeyEvent::kPressed && event.kind != KeyEvent::kReleased) return false;
  if (stroke.keyCode != event.keyCode) return false;
  if (stroke.press != (event.kind == KeyEvent::kPressed)) return false;
  // Apart from the key's own bit, the modifiers must be equal, not merely included. A stroke on
  // key 16 with modifiers 0 matches an event with modifiers 1, since the strip clears bit 1 on
  // both sides; a Ctrl stroke (4) on another key does not match an event with Ctrl and Shift (5).
  const std::int32_t strip = ~ownModifier(stroke.keyCode);
  return (stroke.modifiers & strip) == (event.modifiers & strip);
}

bool KeyCommandMap::matches(const std::u16string& name, const KeyEvent& event) const {
  const auto* list = findBindings(name);
  if (!list) return false;
  return std::any_of(list->begin(), list->end(), [&](const KeyStroke& s) { return strokeMatches(s, event); });
}

std::vector<std::u16string> KeyCommandMap::findCommandsForKey(const KeyEvent& event) const {
  std::vector<std::u16string> names;
  for (const auto& [name, list] : commands_) {
    if (std::any_of(list.begin(), list.end(), [&](const KeyStroke& s) { return strokeMatches(s, event); })) {
      names.push_back(name);
    }
  }
  return names;
}

std::vector<std::u16string> KeyCommandMap::getCommandNames() const {
  std::vector<std::u16string> names;
  for (const auto& entry : commands_) names.push_back(entry.first);
  return names;
}

std::vector<std::pair<std::u16string, KeyStroke>> KeyCommandMap::getAllBindings() const {
  std::vector<std::pair<std::u16string, KeyStroke>> all;
  for (const auto& [name, list] : commands_) {
    for (const auto& stroke : list) all.emplace_back(name, stroke);
  }
  return all;
}

void KeyCommandMap::makeCurrent() const {
  KeyCommandMap& current = getKeyCommandMap();
  if (&current == this) return;
  // Assigns into the existing object, so references from getKeyCommandMap() stay good and see the
  // new bindings.
  current.commands_ = commands_;
}

void KeyCommandMap::addBasicBindings() {
  static const char16_t* const kCatalogOrder[] = {
      u"Basic.Enter", u"Basic.Escape", u"Basic.DirUp",     u"Basic.DirDown",    u"Basic.DirLeft",
      u"Basic.DirRight", u"Basic.Home", u"Basic.End", u"Basic.FocusNext", u"Basic.FocusPrev"};
  for (const char16_t* name : kCatalogOrder) getKeyCommandCatalog().getOrCreate(name);

  struct Binding {
    const char16_t* name;
    std::int32_t key, joy1, joy2, modifiers;
  };
  static const Binding kBindings[] = {
      {u"Basic.Enter", 13, 288, 320, 0},     {u"Basic.Escape", 27, 289, 321, 0},
      {u"Basic.DirLeft", 37, 272, 304, 0},   {u"Basic.DirUp", 38, 273, 305, 0},
      {u"Basic.DirRight", 39, 274, 306, 0},  {u"Basic.DirDown", 40, 275, 307, 0},
      {u"Basic.Home", 36, -1, -1, 0},        {u"Basic.End", 35, -1, -1, 0},
      {u"Basic.FocusNext", 9, -1, -1, 0},    {u"Basic.FocusPrev", 9, -1, -1, KeyStroke::kShift},
  };
  // Calling this again adds nothing, as addBinding refuses duplicates. A joy code of -1 means no
  // such stroke: Basic.Enter gets three strokes, Basic.Home one. Key 9 serves two commands, told
  // apart by the Shift modifier alone.
  for (const auto& b : kBindings) {
    addBinding(b.name, KeyStroke{b.key, b.modifiers, true});
    if (b.joy1 >= 0) addBinding(b.name, KeyStroke{b.joy1, 0, true});
    if (b.joy2 >= 0) addBinding(b.name, KeyStroke{b.joy2, 0, true});
  }
}

KeyCommandMap& getDefaultKeyCommandMap() {
  static KeyCommandMap map;
  return map;
}

void initCurrentKeyCommandMap() {
  auto& slot = currentSlot();
  if (!slot) slot = std::make_unique<KeyCommandMap>(getDefaultKeyCommandMap());
}

bool hasCurrentKeyCommandMap() { return currentSlot() != nullptr; }

void resetKeyCommandMaps() {
  getDefaultKeyCommandMap() = KeyCommandMap();
  // Destroys the current map, so a reference from getKeyCommandMap() must not be kept across this
  // call. The catalog keeps its entries.
  currentSlot().reset();
}

KeyCommandMap& getKeyCommandMap() {
  initCurrentKeyCommandMap();
  return *currentSlot();
}

bool matchKeyCommand(const std::u16string& name, const KeyEvent& event) {
  return getKeyCommandMap().matches(name, event);
}

std::shared_ptr<KeyCommand> KeyCommandCatalog::getOrCreate(const std::u16string& name) {
  auto& entry = entries_[name];
  // Later calls return this same object, so a title set by defineKeyCommand shows up for whoever
  // already holds the pointer.
  if (!entry) entry = std::make_shared<KeyCommand>(KeyCommand{name, {}});
  return entry;
}

std::shared_ptr<KeyCommand> KeyCommandCatalog::find(const std::u16string& name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : it->second;
}

KeyCommandCatalog& getKeyCommandCatalog() {
  static KeyCommandCatalog catalog;
  return catalog;
}

void defineKeyCommand(const std::u16string& name, const std::u16string& title) {
  if (name.empty()) return;
  getKeyCommandCatalog().getOrCreate(name)->title = title;
}

}  // namespace vell::wul
