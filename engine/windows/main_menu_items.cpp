/*
 * Turns the scenario's option elements into menu items. readItems walks a list and hands its
 * elements one by one to readElement, which sends strings to readItemFromString and looks up
 * records in a table of readers by their "Type". The submenu reader calls readItems again, so the
 * tree is built depth first, children before the item that holds them. A reader answers null where
 * no item can be made; readItems skips those and the nameless ones, so its result can be shorter
 * than the source. Nothing is kept between calls.
 */
#include "engine/windows/main_menu_items.h"

#include "engine/events/user_cmd.h"
#include "framework/io/i18n.h"
#include "framework/io/text_encoding.h"

namespace kiv::mainmenu {
namespace {

// Both the string element that asks for a cancel item and the default Id of a "Cancel" record, so
// the two forms share one id.
constexpr char16_t kCancelName[] = u"MainMenuCancel";

std::string idText(const std::u16string& text) { return vell::wideToMultiByte(text, 0); }

// A missing key reads as the empty string, so the callers treat it exactly like a key written with
// an empty value.
std::u16string field(const SecOptionMapPtr& record, const char* key) { return getMapOptionString(record, key, u""); }

ItemPtr readItemCancel(const SecOptionMapPtr& record, const UserCmdManager&) {
  return std::make_shared<ItemCancel>(idText(getMapOptionString(record, "Id", kCancelName)),
                                      getMapOptionString(record, "Name", vell::i18n::translate("MainMenuCancel")));
}

// The id and name of a command record: Id, else the on command; Name, else its caption.
std::pair<std::string, std::u16string> commandIdAndName(const SecOptionMapPtr& record, const std::u16string& on,
                                                        const UserCmdManager& commands) {
  const std::u16string id = field(record, "Id");
  std::u16string name = field(record, "Name");
  // An unknown command has no caption either: the name then stays empty and readItems drops the
  // item.
  if (name.empty()) name = captionOfUserCmd(commands, on);
  return {idText(id.empty() ? on : id), std::move(name)};
}

// The readers of a record by its "Type".
struct RecordReader {
  const char16_t* type;
  ItemPtr (*read)(const SecOptionMapPtr& record, const UserCmdManager& commands);
};
constexpr RecordReader kRecordReaders[] = {
    {u"Cancel", readItemCancel},
    {u"Single", readItemSingle},
    {u"Toggle", readItemToggle},
    {u"SubMenu", readItemSubMenu},
    {u"OpenExternal", [](const SecOptionMapPtr& record, const UserCmdManager&) { return readItemOpenExternal(record); }},
};

ItemPtr readElement(const SecOptionPtr& element, const UserCmdManager& commands) {
  if (const auto text = secOptionAs<SecOptionString>(element)) return readItemFromString(text->value, commands);
  const auto record = secOptionAs<SecOptionMap>(element);
  if (!record) return nullptr;
  // A record without "Type" goes to readItemToggle and must meet its demands: { On: "A" } alone
  // has no Off and gives null.
  const std::u16string type = getMapOptionString(record, "Type", u"Toggle");
  for (const RecordReader& r : kRecordReaders)
    if (type == r.type) return r.read(record, commands);
  return nullptr;
}

}  // namespace

std::u16string captionOfUserCmd(const UserCmdManager& commands, const std::u16string& name) {
  const std::shared_ptr<UserCmd> command = commands.find(name);
  return command ? std::u16string(vell::i18n::translateWide(command->getName().c_str())) : std::u16string();
}

ItemPtr readItemFromString(const std::u16string& text, const UserCmdManager& commands) {
  if (text.empty()) return nullptr;
  // Tested before the command lookup, so a string element cannot reach a user command of this same
  // name; a record's On still can.
  if (text == kCancelName) return std::make_shared<ItemCancel>(idText(text), vell::i18n::translate("MainMenuCancel"));
  return std::make_shared<ItemSingleCommand>(idText(text), captionOfUserCmd(commands, text), text);
}

ItemPtr readItemSingle(const SecOptionMapPtr& record, const UserCmdManager& commands) {
  const std::u16string on = field(record, "On");
  if (on.empty()) return nullptr;
  auto [id, name] = commandIdAndName(record, on, commands);
  return std::make_shared<ItemSingleCommand>(std::move(id), std::move(name), on);
}

ItemPtr readItemToggle(const SecOptionMapPtr& record, const UserCmdManager& commands) {
  const std::u16string on = field(record, "On");
  const std::u16string off = field(record, "Off");
  if (on.empty() || off.empty()) return nullptr;
  auto [id, name] = commandIdAndName(record, on, commands);
  return std::make_shared<ItemToggleCommand>(std::move(id), std::move(name), on, off);
}

ItemPtr readItemOpenExternal(const SecOptionMapPtr& record) {
  const std::u16string path = field(record, "Path");
  // There is no command to borrow a caption from here, so a record with a Path but no Name makes
  // an item that readItems then drops.
  if (path.empty()) return nullptr;
  return std::make_shared<ItemOpenExternal>(idText(field(record, "Id")), field(record, "Name"), path);
}

ItemPtr readItemSubMenu(const SecOptionMapPtr& record, const UserCmdManager& commands) {
  // The item is made even with no entries. Its children are read before readItems looks at its
  // name.
  return std::make_shared<ItemSubMenu>(idText(field(record, "Id")), field(record, "Name"),
                                       readItems(record ? record->findAs<SecOptionTuple>("Items") : nullptr, commands));
}

ItemList readItems(const SecOptionTuplePtr& list, const UserCmdManager& commands) {
  ItemList items;
  if (!list) return items;
  for (const SecOptionPtr& element : list->items) {
    ItemPtr item = readElement(element, commands);
    if (item && !item->getName().empty()) items.push_back(std::move(item));
  }
  return items;
}

}  // namespace kiv::mainmenu
