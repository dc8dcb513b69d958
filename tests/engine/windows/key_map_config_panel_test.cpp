// The key tab on a headless screen: the bindings list in both orders, adding and removing
// bindings, scrolling to a chosen key, Cancel and "Reset Tab".
#include "engine/windows/key_map_config_panel.h"

#include <gtest/gtest.h>

#include "framework/core/key_names.h"
#include "tests/support/widget_fixture.h"

namespace kiv {
namespace {

using vell::wul::KeyCommandMap;
using vell::wul::KeyStroke;

// Each test starts from a current map of three commands with four bindings, a smaller default map,
// and a panel built over both. Tests change the panel's controls, call drain(), and then compare
// what the panel lists with what the global key command map holds. The current map has to be set
// before the panel is made, since the tests read its rows without a refresh.
class KeyMapPanelTest : public vell::wul::widgettest::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    KeyCommandMap current;
    current.addCommand(u"Basic.Enter");
    current.addBinding(u"Basic.Enter", KeyStroke::parse(u"Enter"));
    current.addBinding(u"Basic.Enter", KeyStroke::parse(u"Space"));
    current.addCommand(u"Scenario.Auto");
    current.addBinding(u"Scenario.Auto", KeyStroke::parse(u"A"));
    current.addBinding(u"Scenario.Auto", KeyStroke::parse(u"Ctrl+Enter"));
    current.addCommand(u"Scenario.Skip");
    current.makeCurrent();
    KeyCommandMap defaults;
    defaults.addCommand(u"Basic.Enter");
    defaults.addBinding(u"Basic.Enter", KeyStroke::parse(u"Enter"));
    // The defaults hold one binding against four in the current map, so a reset (1 row) cannot be
    // mistaken for a revert (4 bindings).
    vell::wul::getDefaultKeyCommandMap() = defaults;
    panel = vell::imagecompo::makeComponent<KeyMapConfigPanel>(root.get(), "tab0-panel", "kiv-config-key-map-panel");
    drain();
  }
  void TearDown() override {
    panel.reset();
    WidgetTest::TearDown();
  }
  // Flattens each binding to "command stroke" in the panel's present order, so one comparison
  // checks both the content and the sorting.
  std::vector<std::u16string> rows() const {
    std::vector<std::u16string> out;
    for (const auto& [name, stroke] : panel->bindings()) out.push_back(name + u" " + vell::wul::keyStrokeToWideText(stroke));
    return out;
  }
  // Tests name a command and get its row, so they do not depend on where the panel puts it. An
  // unknown name gives -1, which is also what the key list reports when nothing is selected.
  std::int32_t commandRow(const std::u16string& name) const {
    for (std::size_t i = 0; i < panel->commands().size(); ++i)
      if (panel->commands()[i]->name == name) return static_cast<std::int32_t>(i);
    return -1;
  }
  // The index in keyCodes() is used as the row of keyList(), so the two must stay parallel.
  std::int32_t keyRow(const char* name) const {
    const std::int32_t code = vell::core::findKeyCodeByName(name);
    for (std::size_t i = 0; i < panel->keyCodes().size(); ++i)
      if (panel->keyCodes()[i] == code) return static_cast<std::int32_t>(i);
    return -1;
  }
  // Fires the action directly instead of clicking, so it proves nothing about the button being
  // enabled; tests check isEnabled() separately.
  void pressAction(vell::wul::AbstractButton* b) {
    b->fireActionPerformed();
    drain();
  }
  boost::intrusive_ptr<KeyMapConfigPanel> panel;
};

TEST_F(KeyMapPanelTest, BothOrdersOfTheBindings) {
  EXPECT_EQ(rows(), (std::vector<std::u16string>{u"Basic.Enter Enter", u"Basic.Enter Space", u"Scenario.Auto A",
                                                 u"Scenario.Auto Ctrl+Enter"}));
  EXPECT_EQ(panel->bindingList()->getItemCount(), 4);
  EXPECT_EQ(panel->commandSortButton()->getText(), u"Command (Sort)");
  panel->strokeSortButton()->setSelected(true);
  drain();
  EXPECT_EQ(panel->sortMode(), KeyMapConfigPanel::kByStroke);
  // Key code, then modifiers: the two Enter strokes side by side.
  EXPECT_EQ(rows(), (std::vector<std::u16string>{u"Basic.Enter Enter", u"Scenario.Auto Ctrl+Enter", u"Basic.Enter Space",
                                                 u"Scenario.Auto A"}));
  EXPECT_EQ(panel->strokeSortButton()->getText(), u"Key stroke (Sort)");
  EXPECT_EQ(panel->commandSortButton()->getText(), u"Command");
  // Every named key is offered, in code order.
  EXPECT_TRUE(std::is_sorted(panel->keyCodes().begin(), panel->keyCodes().end()));
  EXPECT_EQ(panel->keyList()->getItemCount(), static_cast<std::int32_t>(panel->keyCodes().size()));
  // Three commands although only two have bindings: Scenario.Skip must be listed, or it could
  // never be given its first stroke.
  EXPECT_EQ(panel->commandList()->getItemCount(), 3);
}

TEST_F(KeyMapPanelTest, AddRefusesAStrokeTheCommandHasRemoveTakesTheRow) {
  EXPECT_FALSE(panel->addButton()->isEnabled());
  panel->commandList()->setSelectedIndex(commandRow(u"Scenario.Skip"));
  drain();
  EXPECT_FALSE(panel->addButton()->isEnabled()) << "no key chosen yet";
  // The new stroke is put together from the key row and the modifier buttons: F5 with Shift gives
  // Shift+F5. A command alone is not enough to enable the add button.
  panel->keyList()->setSelectedIndex(keyRow("F5"));
  panel->shiftButton()->setSelected(true);
  drain();
  EXPECT_TRUE(panel->addButton()->isEnabled());
  pressAction(panel->addButton());
  const auto* skip = vell::wul::getKeyCommandMap().findBindings(u"Scenario.Skip");
  ASSERT_NE(skip, nullptr);
  ASSERT_EQ(skip->size(), 1u);
  EXPECT_EQ((*skip)[0], KeyStroke::parse(u"Shift+F5"));
  EXPECT_EQ(rows().back(), u"Scenario.Skip Shift+F5");
  // Scenario.Skip comes last in command order, so its row follows the four old ones, at index 4,
  // and is selected.
  EXPECT_EQ(panel->bindingList()->getSelectedIndex(), 4);
  EXPECT_FALSE(panel->shiftButton()->isSelected()) << "the addition controls start again";
  EXPECT_TRUE(panel->pressButton()->isSelected());
  EXPECT_EQ(panel->keyList()->getSelectedIndex(), -1);

  // The same stroke again: refused, no row.
  panel->keyList()->setSelectedIndex(keyRow("F5"));
  // A successful addition cleared the key and the modifier, so both are set again; the command is
  // not chosen anew.
  panel->shiftButton()->setSelected(true);
  drain();
  pressAction(panel->addButton());
  EXPECT_EQ(panel->bindings().size(), 5u);
  EXPECT_EQ(panel->bindingList()->getItemCount(), 5);
  // The same stroke for another command is taken, in command order.
  panel->commandList()->setSelectedIndex(commandRow(u"Basic.Enter"));
  drain();
  // Neither key nor Shift is set again here: the refused addition left them as they were, so this
  // one adds Shift+F5 to Basic.Enter.
  pressAction(panel->addButton());
  EXPECT_EQ(rows()[0], u"Basic.Enter Shift+F5") << "before the first binding of its command";
  EXPECT_EQ(panel->bindingList()->getSelectedIndex(), 0);

  // With Shift+F5 now in row 0, row 1 is "Basic.Enter Enter". Removing it moves Space up into row
  // 1 and takes the list from six rows to five.
  panel->bindingList()->setSelectedIndex(1);
  drain();
  EXPECT_TRUE(panel->removeButton()->isEnabled());
  pressAction(panel->removeButton());
  EXPECT_EQ(rows()[1], u"Basic.Enter Space");
  EXPECT_EQ(panel->bindingList()->getItemCount(), 5);
  EXPECT_EQ(vell::wul::getKeyCommandMap().findBindings(u"Basic.Enter")->size(), 2u);
  EXPECT_FALSE(panel->removeButton()->isEnabled()) << "nothing selected after the removal";
}

TEST_F(KeyMapPanelTest, ChoosingAKeyScrollsToItsFirstBindingWhenSortedByStroke) {
  KeyCommandMap many;
  // One command for each letter gives 26 rows, with M well down the list.
  for (char16_t c = u'A'; c <= u'Z'; ++c) {
    const std::u16string name = u"Cmd." + std::u16string(1, c);
    many.addCommand(name);
    many.addBinding(name, KeyStroke::parse(std::u16string(1, c)));
  }
  many.makeCurrent();
  // At 60 pixels high the list cannot show all the rows, so the scrollbar has somewhere to go. Map
  // and sheet are both in place before the second panel is made.
  loadSheet(std::string(vell::wul::widgettest::kFixtureSheet) + "#current-list-box { width: 200px; height: 60px; }");
  panel = vell::imagecompo::makeComponent<KeyMapConfigPanel>(root.get(), "tab1-panel", "kiv-config-key-map-panel");
  panel->pack();
  panel->strokeSortButton()->setSelected(true);
  drain();
  auto* track = panel->bindingList()->getScrollbar()->getTrack();
  // The track has to start at 0, otherwise a value above 0 later would not prove that choosing M
  // scrolled the list.
  EXPECT_EQ(track->getValue(), 0);
  panel->keyList()->setSelectedIndex(keyRow("M"));
  drain();
  EXPECT_GT(track->getValue(), 0) << "scrolled to M";
}

TEST_F(KeyMapPanelTest, CancelGivesBackTheMapResetGivesTheDefaults) {
  panel->bindingList()->setSelectedIndex(0);
  drain();
  pressAction(panel->removeButton());
  // Removing acts on the current map at once, not on some later confirmation; that is why Cancel
  // needs revert() to bring the fourth binding back.
  EXPECT_EQ(vell::wul::getKeyCommandMap().getAllBindings().size(), 3u);
  panel->revert();
  EXPECT_EQ(vell::wul::getKeyCommandMap().getAllBindings().size(), 4u);
  panel->resetToDefaults();
  // The rows are read only after refresh(), which follows the reset.
  panel->refresh();
  EXPECT_EQ(rows(), std::vector<std::u16string>{u"Basic.Enter Enter"});
  EXPECT_EQ(panel->bindingList()->getItemCount(), 1);
}

}  // namespace
}  // namespace kiv
