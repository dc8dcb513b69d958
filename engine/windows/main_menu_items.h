#pragma once
// The main menu's content as the scenario describes it in the option "MainMenu"/"Items": a list
// whose elements are read in order into a tree of items, read once at start-up and shown anew
// each time the menu opens (main_menu.h).
//
// An element is a string or a record:
//   "MainMenuCancel"              a cancel item (the name is the catalog's "MainMenuCancel")
//   any other non-empty string S  runs the user command S, named by that command's caption
//   { Type: ...; ... }            by "Type" (default "Toggle", compared exactly):
//     "Cancel"        Id (default "MainMenuCancel"), Name (default the catalog's "MainMenuCancel")
//     "Single"        On (required), Id (default On), Name (default the caption of On)
//     "Toggle"        On and Off (both required), Id (default On), Name (default the caption of On)
//     "SubMenu"       Id, Name, Items (a list read the same way; missing: no entries)
//     "OpenExternal"  Id, Name, Path (required): a file, folder, URL or program
// Every other element (another type, another option kind) gives nothing, and an item whose name
// is empty is dropped, with everything below it. The reader never fails and tells nobody.
#include <memory>
#include <string>
#include <vector>

#include "engine/script/sec_option.h"

namespace kiv {

class UserCmdManager;

namespace mainmenu {

// The kinds are told apart by their run-time type. Immutable.
class Item {
 public:
  Item(std::string id, std::u16string name) : id_(std::move(id)), name_(std::move(name)) {}
  virtual ~Item() = default;
  // In the system code page; the window forms its button's id from it.
  const std::string& getId() const { return id_; }
  // The caption of the item's button.
  const std::u16string& getName() const { return name_; }

 private:
  std::string id_;
  std::u16string name_;
};
using ItemPtr = std::shared_ptr<Item>;
using ItemList = std::vector<ItemPtr>;

// Closes the menu.
class ItemCancel final : public Item {
 public:
  using Item::Item;
};

// Runs one user command.
class ItemSingleCommand final : public Item {
 public:
  ItemSingleCommand(std::string id, std::u16string name, std::u16string command)
      : Item(std::move(id), std::move(name)), command_(std::move(command)) {}
  const std::u16string& getCommand() const { return command_; }

 private:
  std::u16string command_;
};

// A switch: the on command switches a state on, the off command off.
class ItemToggleCommand final : public Item {
 public:
  ItemToggleCommand(std::string id, std::u16string name, std::u16string onCommand, std::u16string offCommand)
      : Item(std::move(id), std::move(name)), on_(std::move(onCommand)), off_(std::move(offCommand)) {}
  const std::u16string& getOnCommand() const { return on_; }
  const std::u16string& getOffCommand() const { return off_; }

 private:
  std::u16string on_;
  std::u16string off_;
};

// Opens a file, folder, URL or program outside the game.
class ItemOpenExternal final : public Item {
 public:
  ItemOpenExternal(std::string id, std::u16string name, std::u16string path)
      : Item(std::move(id), std::move(name)), path_(std::move(path)) {}
  const std::u16string& getPath() const { return path_; }

 private:
  std::u16string path_;
};

// A further menu of its own items.
class ItemSubMenu final : public Item {
 public:
  ItemSubMenu(std::string id, std::u16string name, ItemList items)
      : Item(std::move(id), std::move(name)), items_(std::move(items)) {}
  const ItemList& getItems() const { return items_; }

 private:
  ItemList items_;
};

// The items of a list in its order; empty for a missing list.
ItemList readItems(const SecOptionTuplePtr& list, const UserCmdManager& commands);
// One record of its type; null when the record makes no item.
ItemPtr readItemSingle(const SecOptionMapPtr& record, const UserCmdManager& commands);
ItemPtr readItemToggle(const SecOptionMapPtr& record, const UserCmdManager& commands);
ItemPtr readItemOpenExternal(const SecOptionMapPtr& record);
ItemPtr readItemSubMenu(const SecOptionMapPtr& record, const UserCmdManager& commands);
// A string element; null for an empty string.
ItemPtr readItemFromString(const std::u16string& text, const UserCmdManager& commands);
// The catalog's translation of the name of the user command of exactly that name; empty when
// there is no such command.
std::u16string captionOfUserCmd(const UserCmdManager& commands, const std::u16string& name);

}  // namespace mainmenu
}  // namespace kiv
