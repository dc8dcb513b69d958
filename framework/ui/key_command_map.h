#pragma once
// Named key commands ("Basic.Enter", ...) and the key strokes bound to them. Widgets ask whether
// a key event is a command, never which key it was, so the player's rebinding reaches them all.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/screen/input_component.h"
#include "framework/ui/key_stroke.h"

namespace vell::wul {

using KeyEvent = imagecompo::KeyEvent;

class KeyCommandMap {
 public:
  bool addCommand(const std::u16string& name);
  bool addBinding(const std::u16string& name, const KeyStroke& stroke);
  bool removeBinding(const std::u16string& name, const KeyStroke& stroke);
  // Null for a name that is not in the map.
  const std::vector<KeyStroke>* findBindings(const std::u16string& name) const;
  bool matches(const std::u16string& name, const KeyEvent& event) const;
  std::vector<std::u16string> findCommandsForKey(const KeyEvent& event) const;
  std::vector<std::u16string> getCommandNames() const;
  std::vector<std::pair<std::u16string, KeyStroke>> getAllBindings() const;
  // Replaces the current map's contents with a copy of this one.
  void makeCurrent() const;
  void addBasicBindings();

  bool empty() const { return commands_.empty(); }

  static bool strokeMatches(const KeyStroke& stroke, const KeyEvent& event);

 private:
  std::map<std::u16string, std::vector<KeyStroke>> commands_;
};

KeyCommandMap& getDefaultKeyCommandMap();
// Created on first use as a copy of the default map.
KeyCommandMap& getKeyCommandMap();
void initCurrentKeyCommandMap();
// Whether the current map has been created.
bool hasCurrentKeyCommandMap();
// Back to the start of the process: an empty default map and no current one (its next use copies
// the default again), for a program started anew within one process.
void resetKeyCommandMaps();
bool matchKeyCommand(const std::u16string& name, const KeyEvent& event);

struct KeyCommand {
  std::u16string name;
  std::u16string title;
};

class KeyCommandCatalog {
 public:
  std::shared_ptr<KeyCommand> getOrCreate(const std::u16string& name);
  std::shared_ptr<KeyCommand> find(const std::u16string& name) const;

 private:
  std::map<std::u16string, std::shared_ptr<KeyCommand>> entries_;
};

KeyCommandCatalog& getKeyCommandCatalog();
void defineKeyCommand(const std::u16string& name, const std::u16string& title);

}  // namespace vell::wul
