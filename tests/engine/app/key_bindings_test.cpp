#include "engine/app/key_bindings.h"

#include "engine/app/app_settings.h"
#include "tests/support/app_test_env.h"

namespace kiv::testing {
namespace {

using vell::wul::KeyCommandMap;
using vell::wul::KeyStroke;

class KeyBindings : public AppTest {
 protected:
  std::shared_ptr<SecReader> scenario() {
    return openScenario(scenarioWith(identity({{"Registry", registry(u"M", u"A", u"C")}})));
  }
};

TEST_F(KeyBindings, WrittenBindingsReadBack) {
  auto r = scenario();
  KeyCommandMap map;
  map.addCommand(u"Basic.Enter");
  map.addBinding(u"Basic.Enter", KeyStroke::parse(u"Enter"));
  map.addBinding(u"Basic.Enter", KeyStroke::parse(u"Ctrl+Shift+/A"));
  map.addCommand(u"Scenario.Save");
  map.addBinding(u"Scenario.Save", KeyStroke::parse(u"F5"));
  writeKeyBindings(r.get(), map);
  EXPECT_TRUE(std::filesystem::exists(storeFile("SOFTWARE/M/A/C/keybindings")));
  KeyCommandMap back;
  readKeyBindings(r.get(), back);
  EXPECT_EQ(back.getAllBindings(), map.getAllBindings());
}

TEST_F(KeyBindings, ReadingStopsAtTheFirstBadValueAndAShorterListCutsTheOldOne) {
  auto r = scenario();
  {
    AppSettingsWriter w(r.get(), u"keybindings");
    w.writeString("bind0", u"Basic.Enter:Enter");
    w.writeString("bind1", u"Basic.Cancel:NoSuchKey");
    w.writeString("bind2", u"Basic.Up:ArrowUp");
  }
  KeyCommandMap partial;
  readKeyBindings(r.get(), partial);
  ASSERT_EQ(partial.getAllBindings().size(), 1u);

  KeyCommandMap one;
  one.addCommand(u"Basic.Up");
  one.addBinding(u"Basic.Up", KeyStroke::parse(u"ArrowUp"));
  {
    AppSettingsWriter w(r.get(), u"keybindings");
    w.writeString("bind1", u"Basic.Enter:Enter");
  }
  writeKeyBindings(r.get(), one);
  KeyCommandMap back;
  readKeyBindings(r.get(), back);
  EXPECT_EQ(back.getAllBindings(), one.getAllBindings());
}

}  // namespace
}  // namespace kiv::testing
