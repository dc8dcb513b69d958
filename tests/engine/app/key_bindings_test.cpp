/*
 * Checks that key bindings survive the way through the settings store. writeKeyBindings puts them
 * as values bind0, bind1 and so on into the "keybindings" sub key, each a command and a stroke
 * joined by a colon, and readKeyBindings counts up from bind0 until something doesn't fit. Because
 * reading depends on an unbroken row of numbers, writing must also remove what an older, longer
 * list left behind. The store helper writes raw values past these two functions, which is how
 * broken and outdated lists are made.
 */
#include "engine/app/key_bindings.h"

#include "engine/app/app_settings.h"
#include "tests/support/app_test_env.h"

namespace kiv::testing {
namespace {

using vell::wul::KeyCommandMap;
using vell::wul::KeyStroke;

using Bindings = std::vector<std::pair<std::u16string, KeyStroke>>;

class KeyBindings : public AppTest {
 protected:
  std::shared_ptr<SecReader> scenario() {
    return openScenario(scenarioWith(identity({{"Registry", registry(u"M", u"A", u"C")}})));
  }
  // Adds to the sub key and overwrites equal names, but removes nothing that is already there.
  void store(const std::vector<std::pair<std::string, std::u16string>>& values) {
    AppSettingsWriter w(reader.get(), u"keybindings");
    for (const auto& [name, text] : values) w.writeString(name, text);
  }
  static KeyCommandMap base() {
    KeyCommandMap m;
    m.addCommand(u"Basic.Enter");
    m.addBinding(u"Basic.Enter", KeyStroke::parse(u"Enter"));
    m.addCommand(u"Basic.Escape");
    m.addBinding(u"Basic.Escape", KeyStroke::parse(u"Esc"));
    return m;
  }
  // Opened while the fixture is constructed, so each test starts with its own scenario.
  std::shared_ptr<SecReader> reader = scenario();
};

TEST_F(KeyBindings, WrittenBindingsReadBack) {
  KeyCommandMap map;
  map.addCommand(u"Basic.Enter");
  map.addBinding(u"Basic.Enter", KeyStroke::parse(u"Enter"));
  // A second stroke for the same command needs a value of its own; both must come back.
  map.addBinding(u"Basic.Enter", KeyStroke::parse(u"Ctrl+Shift+/A"));
  map.addCommand(u"Scenario.Save");
  map.addBinding(u"Scenario.Save", KeyStroke::parse(u"F5"));
  writeKeyBindings(reader.get(), map);
  EXPECT_TRUE(std::filesystem::exists(storeFile("SOFTWARE/M/A/C/keybindings")));
  // The defaults are empty here, so everything in the result has come from the store.
  const KeyCommandMap back = readKeyBindings(reader.get(), KeyCommandMap());
  EXPECT_EQ(back.getAllBindings(), map.getAllBindings());
}

// Where reading stops: the bindings before the stop are kept, nothing after it.
TEST_F(KeyBindings, ReadingStopsAtAGapAValueWithoutColonOrAnUnknownKey) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::u16string>> values;
    std::size_t expected;
  };
  // With bind2 missing, bind3 is never reached and 2 bindings remain. The value without a colon
  // stops the second list after 1, and the unknown key stops the third before its good bind1 is
  // seen.
  const Case cases[] = {
      {"gap", {{"bind0", u"Basic.Up:ArrowUp"}, {"bind1", u"Basic.Down:ArrowDown"}, {"bind3", u"Basic.Left:ArrowLeft"}}, 2},
      {"no colon", {{"bind0", u"Basic.Up:ArrowUp"}, {"bind1", u"Basic.Down Down"}, {"bind2", u"Basic.Left:ArrowLeft"}}, 1},
      {"bad stroke", {{"bind0", u"Basic.Up:NoSuchKey"}, {"bind1", u"Basic.Down:ArrowDown"}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The sub key is removed first, because values left by the case before could fill a gap or
    // lengthen the list.
    std::filesystem::remove_all(storeFile("SOFTWARE/M/A/C/keybindings"));
    store(c.values);
    EXPECT_EQ(readKeyBindings(reader.get(), KeyCommandMap()).getAllBindings().size(), c.expected);
  }
}

TEST_F(KeyBindings, StoredBindingsReplaceTheDefaultsAMissingSubKeyKeepsThem) {
  // With no sub key the result is an empty map and not a copy of the defaults. That differs from
  // the next case, where the command names are there and only the keys are missing.
  EXPECT_TRUE(readKeyBindings(reader.get(), base()).empty());

  // The sub key without bind0: every default command, none with a key.
  store({{"other", u"x"}});
  KeyCommandMap none = readKeyBindings(reader.get(), base());
  EXPECT_EQ(none.getCommandNames(), base().getCommandNames());
  EXPECT_TRUE(none.getAllBindings().empty());

  // Basic.Enter loses its default key because the stored list doesn't mention it. Scenario.Auto is
  // no default command and is accepted all the same.
  store({{"bind0", u"Basic.Escape:Space"}, {"bind1", u"Scenario.Auto:A"}});
  const Bindings read = readKeyBindings(reader.get(), base()).getAllBindings();
  const Bindings expected = {{u"Basic.Escape", KeyStroke::parse(u"Space")},
                             {u"Scenario.Auto", KeyStroke::parse(u"A")}};
  EXPECT_EQ(read, expected);
}

// A binding the player removed must not come back at the next start, however long the list
// stored before was.
TEST_F(KeyBindings, AShorterListDeletesEveryOlderValueBehindIt) {
  // "Bind5" lies behind the gap at 4 and is spelt with a capital, so deleting can't simply count
  // up until a value is missing. "bindings" starts with the same letters but has no number and
  // must stay.
  store({{"bind0", u"Basic.Up:ArrowUp"},
         {"bind1", u"Basic.Down:ArrowDown"},
         {"bind2", u"Basic.Left:ArrowLeft"},
         {"bind3", u"Basic.Right:ArrowRight"},
         {"Bind5", u"Basic.Enter:Enter"},
         {"bindings", u"kept"}});
  KeyCommandMap one;
  one.addCommand(u"Basic.Up");
  one.addBinding(u"Basic.Up", KeyStroke::parse(u"ArrowUp"));
  writeKeyBindings(reader.get(), one);
  EXPECT_EQ(readKeyBindings(reader.get(), KeyCommandMap()).getAllBindings(), one.getAllBindings());

  // Even with the gap filled later, the old tail is gone.
  store({{"bind1", u"Basic.Down:ArrowDown"}, {"bind2", u"Basic.Left:ArrowLeft"}});
  writeKeyBindings(reader.get(), one);
  {
    AppSettingsReader r(reader.get(), u"keybindings");
    for (const char* gone : {"bind1", "bind2", "bind3", "bind5"}) EXPECT_FALSE(r.hasValue(gone)) << gone;
    EXPECT_TRUE(r.hasValue("bindings"));
  }

  // An empty map leaves nothing to write, so here even bind0 has to be deleted.
  writeKeyBindings(reader.get(), KeyCommandMap());
  AppSettingsReader r(reader.get(), u"keybindings");
  EXPECT_FALSE(r.hasValue("bind0"));
}

}  // namespace
}  // namespace kiv::testing
