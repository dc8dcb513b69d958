// The main menu's items as the scenario's option list describes them: each element kind and
// record type, the defaults of their keys, and the elements that make nothing.
#include "engine/windows/main_menu_items.h"

#include <gtest/gtest.h>

#include "engine/events/user_cmd.h"
#include "framework/io/text_encoding.h"

namespace kiv::mainmenu {
namespace {

// A command looked up by its name. The tests here never call execute() themselves; they only need
// the manager to know, or not know, the name.
class NamedCmd final : public UserCmd {
 public:
  explicit NamedCmd(std::u16string name) : UserCmd(std::move(name)) {}
  void execute() override { finish(1); }
};

SecOptionPtr str(const std::u16string& s) { return std::make_shared<SecOptionString>(s); }
SecOptionPtr num(std::int32_t v) { return std::make_shared<SecOptionInteger>(v); }
SecOptionTuplePtr list(std::vector<SecOptionPtr> items) {
  auto t = std::make_shared<SecOptionTuple>();
  t->items = std::move(items);
  return t;
}
// Builds an option record from key and value pairs. Values may be of any option kind, which lets a
// case give a number where a string is expected.
SecOptionPtr record(std::vector<std::pair<std::string, SecOptionPtr>> entries) {
  auto m = std::make_shared<SecOptionMap>();
  for (auto& [k, v] : entries) m->insert(k, v);
  return m;
}

// Code page 65001 is UTF-8, so the descriptions can be compared as plain strings.
std::string narrow(const std::u16string& s) { return vell::wideToMultiByte(s, 65001); }

// "kind id/name[/fields]", sub-menus with their items in brackets.
std::string describe(const ItemList& items) {
  // Turns an item list into one line of text, so kind, fields, order and nesting are checked in a
  // single comparison. An item of a class not handled below adds no text of its own, and the
  // mismatch or stray separator makes the case fail.
  std::string out;
  for (const ItemPtr& item : items) {
    if (!out.empty()) out += ", ";
    // An empty id stays visible as a leading slash: a sub-menu named Bare without an id reads "sub
    // /Bare[]".
    const std::string head = item->getId() + "/" + narrow(item->getName());
    if (dynamic_cast<const ItemCancel*>(item.get())) {
      out += "cancel " + head;
    } else if (const auto* s = dynamic_cast<const ItemSingleCommand*>(item.get())) {
      out += "single " + head + "/" + narrow(s->getCommand());
    } else if (const auto* t = dynamic_cast<const ItemToggleCommand*>(item.get())) {
      out += "toggle " + head + "/" + narrow(t->getOnCommand()) + "/" + narrow(t->getOffCommand());
    } else if (const auto* e = dynamic_cast<const ItemOpenExternal*>(item.get())) {
      out += "external " + head + "/" + narrow(e->getPath());
    } else if (const auto* m = dynamic_cast<const ItemSubMenu*>(item.get())) {
      // Sub-menus are described by the same function, so a nested empty one gives "sub /Deep[]"
      // inside its parent's brackets.
      out += "sub " + head + "[" + describe(m->getItems()) + "]";
    }
  }
  return out;
}

TEST(MainMenuItems, ReadItems) {
  UserCmdManager commands;
  // Only these three names are known commands; others in the table, such as "Unknown", "X" or
  // "Missing", test what happens when the lookup fails.
  for (const char16_t* n : {u"Config", u"AutoClickOn", u"AutoClickOff"}) commands.add(std::make_shared<NamedCmd>(n));
  // The cases fix these rules. A record without a type is a toggle and needs both On and Off. A
  // missing name falls back to the caption of the On command, so a toggle of unknown commands
  // survives only with a name of its own. Sub-menus and outside items have no such fallback and
  // are dropped without a name. A sub-menu whose Items is missing or not a list is kept, but
  // empty.
  const struct Case {
    const char* what;
    SecOptionTuplePtr items;
    // An empty string means that the list makes no items at all.
    std::string expected;
  } cases[] = {
      {"strings", list({str(u"MainMenuCancel"), str(u"Config"), str(u"Unknown"), str(u"")}),
       "cancel MainMenuCancel/MainMenuCancel, single Config/Config/Config"},
      {"toggle by default",
       list({record({{"On", str(u"AutoClickOn")}, {"Off", str(u"AutoClickOff")}})}),
       "toggle AutoClickOn/AutoClickOn/AutoClickOn/AutoClickOff"},
      {"toggle without Off", list({record({{"Type", str(u"Toggle")}, {"On", str(u"AutoClickOn")}})}), ""},
      {"toggle of unknown commands without a name",
       list({record({{"On", str(u"X")}, {"Off", str(u"Y")}}),
             record({{"Id", str(u"t")}, {"Name", str(u"Auto")}, {"On", str(u"X")}, {"Off", str(u"Y")}})}),
       "toggle t/Auto/X/Y"},
      {"cancel record", list({record({{"Type", str(u"Cancel")}}), record({{"Type", str(u"Cancel")}, {"Id", str(u"c")},
                                                                           {"Name", str(u"Back")}})}),
       "cancel MainMenuCancel/MainMenuCancel, cancel c/Back"},
      {"single records",
       list({record({{"Type", str(u"Single")}, {"On", str(u"Config")}}),
             record({{"Type", str(u"Single")}, {"Id", str(u"cfg")}, {"Name", str(u"Settings")}, {"On", str(u"Config")}}),
             record({{"Type", str(u"Single")}, {"Name", str(u"Nothing")}}),
             record({{"Type", str(u"Single")}, {"On", str(u"Missing")}})}),
       "single Config/Config/Config, single cfg/Settings/Config"},
      {"lower-case type", list({record({{"Type", str(u"single")}, {"On", str(u"Config")}})}), ""},
      {"unknown type", list({record({{"Type", str(u"Button")}, {"On", str(u"Config")}, {"Name", str(u"n")}})}), ""},
      {"sub-menus",
       list({record({{"Type", str(u"SubMenu")}, {"Items", list({str(u"Config")})}}),
             record({{"Type", str(u"SubMenu")}, {"Id", str(u"m")}, {"Name", str(u"More")},
                     {"Items", list({str(u"Config"), record({{"Type", str(u"SubMenu")}, {"Name", str(u"Deep")}})})}}),
             record({{"Type", str(u"SubMenu")}, {"Name", str(u"Bare")}, {"Items", num(3)}})}),
       "sub m/More[single Config/Config/Config, sub /Deep[]], sub /Bare[]"},
      {"outside items",
       list({record({{"Type", str(u"OpenExternal")}, {"Name", str(u"Manual")}, {"Path", str(u"doc\\index.html")}}),
             record({{"Type", str(u"OpenExternal")}, {"Name", str(u"No path")}}),
             record({{"Type", str(u"OpenExternal")}, {"Path", str(u"x.exe")}})}),
       "external /Manual/doc\\index.html"},
      {"other kinds skipped, order kept",
       list({num(1), str(u"Config"), list({str(u"Config")}), record({{"Type", num(2)}}), str(u"MainMenuCancel")}),
       "single Config/Config/Config, cancel MainMenuCancel/MainMenuCancel"},
      {"keys of another kind take their defaults",
       list({record({{"Type", str(u"Single")}, {"On", str(u"Config")}, {"Name", num(5)}, {"Id", num(6)}})}),
       "single Config/Config/Config"},
      {"no list", nullptr, ""},
  };
  // All cases share one manager, and the case's label is printed on failure. The last one passes a
  // null list, which must give no items.
  for (const Case& c : cases) EXPECT_EQ(describe(readItems(c.items, commands)), c.expected) << c.what;
}

// The caption is found through the registered command, not made from the id alone. An unregistered
// name gives an empty caption, in keeping with the table above, where a single item for "Missing"
// without a name of its own disappears.
TEST(MainMenuItems, CaptionOfACommandIsItsTranslatedName) {
  UserCmdManager commands;
  commands.add(std::make_shared<NamedCmd>(u"Config"));
  EXPECT_EQ(captionOfUserCmd(commands, u"Config"), u"Config");  // no catalog here: the id itself
  EXPECT_EQ(captionOfUserCmd(commands, u"config"), u"");        // names compare exactly
  EXPECT_EQ(captionOfUserCmd(commands, u"Other"), u"");
}

}  // namespace
}  // namespace kiv::mainmenu
