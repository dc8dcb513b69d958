/*
 * Checks how key strokes are read from and written to text, and how they are bound to commands and
 * matched against key events. A stroke is a key code, a set of modifier bits (1 Shift, 2 Alt, 4
 * Ctrl) and a flag for press or release. Bindings pass from text to stroke to map, and a map
 * answers which commands an event triggers. The default map, the current map and the command
 * catalog are shared by the whole process, so a test that changes them can affect those run after
 * it.
 */
#include <gtest/gtest.h>

#include "framework/core/key_names.h"
#include "framework/ui/key_command_map.h"
#include "framework/ui/key_stroke.h"

namespace vell::wul {
namespace {

// A slash before the key name means the release, and an empty part between plus signs is skipped.
// An unknown key gives code -1 but keeps the modifiers read so far ("Ctrl+Nothing" keeps 4). If a
// leading part is no modifier or the key name is empty, the result is -1 with no modifiers at all.
TEST(KeyStroke, ParsesTextForms) {
  struct Case {
    const char* text;
    KeyStroke expected;
  };
  const Case cases[] = {
      {"Shift+Tab", {9, 1, true}},
      {"/Enter", {13, 0, false}},
      {"Ctrl+Shift+/A", {65, 5, false}},
      {"Ctrl++A", {65, 4, true}},
      {"Ctrl+Nothing", {-1, 4, true}},
      {"Shift", {16, 0, true}},
      {"Alt+Joy2Trig16", {335, 2, true}},
      {"A+", {-1, 0, true}},
      {"", {-1, 0, true}},
      {"A+B", {-1, 0, true}},       // a first part that is no modifier
      {"ctrl+A", {-1, 0, true}},    // names are case-sensitive
      // An empty key name must not find the unnamed entry of code 0.
      {"/", {-1, 0, true}},
      {"Ctrl+/", {-1, 0, true}},
      {"Ctrl+", {-1, 0, true}},
      {"+", {-1, 0, true}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KeyStroke::parseNarrow(c.text), c.expected) << c.text;
    // The texts are plain ASCII, so widening them character by character gives valid UTF-16, and
    // both parsers must agree on it.
    const std::string t = c.text;
    EXPECT_EQ(KeyStroke::parse(std::u16string(t.begin(), t.end())), c.expected) << c.text;
  }
}

TEST(KeyStroke, PrintsTextForms) {
  EXPECT_EQ((KeyStroke{9, 1, true}.toString()), "Shift+Tab");
  EXPECT_EQ((KeyStroke{13, 0, false}.toString()), "/Enter");
  EXPECT_EQ((KeyStroke{65, 5, false}.toString()), "Ctrl+Shift+/A");
  // Modifiers are written as Ctrl, Shift, Alt whatever their bit values; 7 is all three (4 + 1 +
  // 2).
  EXPECT_EQ((KeyStroke{9, 7, false}.toString()), "Ctrl+Shift+Alt+/Tab");
  // Codes without a name, here 0, -1 and 336, print a fixed text, while their modifiers are still
  // written out.
  EXPECT_EQ((KeyStroke{0, 0, true}.toString()), "(unknown keycode)");
  EXPECT_EQ((KeyStroke{-1, 4, true}.toString()), "Ctrl+(unknown keycode)");
  EXPECT_EQ((KeyStroke{336, 0, true}.toString()), "(unknown keycode)");
  EXPECT_EQ(keyStrokeToWideText(KeyStroke{256, 4, false}), u"Ctrl+/MouseWheelPositive");
}

// Going through text must lose nothing for any named key, with all eight modifier sets, pressed
// and released. Two codes sharing a name would fail here, since one text cannot give back both.
TEST(KeyStroke, EveryNamedStrokeRoundTrips) {
  for (int code = 0; code < core::kKeyCodeCount; ++code) {
    // Unnamed codes print as unknown and cannot be read back, so they are left out.
    if (!core::getKeyName(code)) continue;
    for (int mods = 0; mods < 8; ++mods) {
      for (bool press : {true, false}) {
        const KeyStroke stroke{code, mods, press};
        EXPECT_EQ(KeyStroke::parse(keyStrokeToWideText(stroke)), stroke) << stroke.toString();
      }
    }
  }
}

KeyEvent keyEvent(int kind, int code, int mods) {
  KeyEvent e;
  e.kind = kind;
  e.keyCode = code;
  e.modifiers = mods;
  return e;
}

// Modifiers have to match exactly: a binding with Shift (1) does not answer to Ctrl and Shift
// together (5). Typed events match no binding, whatever their key code.
TEST(KeyCommandMap, MatchesByCodePressAndModifiers) {
  KeyCommandMap map;
  map.addBinding(u"Prev", KeyStroke::parseNarrow("Shift+Tab"));
  map.addBinding(u"ShiftKey", KeyStroke{16, 0, true});
  map.addBinding(u"ShiftUp", KeyStroke{16, 1, false});
  EXPECT_TRUE(map.matches(u"Prev", keyEvent(KeyEvent::kPressed, 9, 1)));
  EXPECT_FALSE(map.matches(u"Prev", keyEvent(KeyEvent::kPressed, 9, 0)));
  EXPECT_FALSE(map.matches(u"Prev", keyEvent(KeyEvent::kReleased, 9, 1)));
  EXPECT_FALSE(map.matches(u"Prev", keyEvent(KeyEvent::kTyped, 9, 1)));
  EXPECT_FALSE(map.matches(u"Prev", keyEvent(KeyEvent::kPressed, 9, 5)));
  // A stroke on the Shift key itself, with or without the Shift bit on either side.
  EXPECT_TRUE(map.matches(u"ShiftKey", keyEvent(KeyEvent::kPressed, 16, 0)));
  // When the stroke's key is itself a modifier, its own bit is ignored, because it may or may not
  // be set while that key goes down or up. Other modifiers still count, so the 4 below fails.
  EXPECT_TRUE(map.matches(u"ShiftKey", keyEvent(KeyEvent::kPressed, 16, 1)));
  EXPECT_FALSE(map.matches(u"ShiftKey", keyEvent(KeyEvent::kPressed, 16, 4)));
  EXPECT_TRUE(map.matches(u"ShiftUp", keyEvent(KeyEvent::kReleased, 16, 0)));
  EXPECT_FALSE(map.matches(u"Missing", keyEvent(KeyEvent::kPressed, 9, 1)));
  // "ShiftUp" is bound to the same key but to its release, so a press finds just the one command.
  EXPECT_EQ(map.findCommandsForKey(keyEvent(KeyEvent::kPressed, 16, 1)), std::vector<std::u16string>{u"ShiftKey"});
  EXPECT_TRUE(map.findCommandsForKey(keyEvent(KeyEvent::kTyped, 16, 0)).empty());
}

TEST(KeyCommandMap, BindingsAreAListWithoutDuplicates) {
  KeyCommandMap map;
  EXPECT_TRUE(map.addCommand(u"Empty"));
  EXPECT_FALSE(map.addCommand(u"Empty"));
  // A command without bindings gives an empty list, an unknown one a null pointer; callers must
  // check for null before using the list.
  ASSERT_NE(map.findBindings(u"Empty"), nullptr);
  EXPECT_TRUE(map.findBindings(u"Empty")->empty());
  EXPECT_EQ(map.findBindings(u"Nope"), nullptr);
  // No addCommand is needed first: adding a binding creates the command. The same stroke is
  // refused a second time, but press and release of one key count as different strokes.
  EXPECT_TRUE(map.addBinding(u"Go", KeyStroke{65, 0, true}));
  EXPECT_FALSE(map.addBinding(u"Go", KeyStroke{65, 0, true}));
  EXPECT_TRUE(map.addBinding(u"Go", KeyStroke{65, 0, false}));
  EXPECT_EQ(map.findBindings(u"Go")->size(), 2u);
  // Removal reports false both for an unknown command and for a stroke that is not bound to it.
  EXPECT_FALSE(map.removeBinding(u"Nope", KeyStroke{65, 0, true}));
  EXPECT_FALSE(map.removeBinding(u"Go", KeyStroke{66, 0, true}));
  EXPECT_TRUE(map.removeBinding(u"Go", KeyStroke{65, 0, true}));
  EXPECT_EQ(*map.findBindings(u"Go"), (std::vector<KeyStroke>{{65, 0, false}}));
}

TEST(KeyCommandMap, BasicBindingsRoundTripThroughText) {
  KeyCommandMap map;
  map.addBasicBindings();
  // The names come back in sorted order, not in the order they were added.
  EXPECT_EQ(map.getCommandNames(),
            (std::vector<std::u16string>{u"Basic.DirDown", u"Basic.DirLeft", u"Basic.DirRight", u"Basic.DirUp",
                                         u"Basic.End", u"Basic.Enter", u"Basic.Escape", u"Basic.FocusNext",
                                         u"Basic.FocusPrev", u"Basic.Home"}));
  EXPECT_EQ(*map.findBindings(u"Basic.DirLeft"), (std::vector<KeyStroke>{{37, 0, true}, {272, 0, true}, {304, 0, true}}));
  EXPECT_EQ(*map.findBindings(u"Basic.FocusPrev"), (std::vector<KeyStroke>{{9, 1, true}}));
  EXPECT_EQ(*map.findBindings(u"Basic.Enter"), (std::vector<KeyStroke>{{13, 0, true}, {288, 0, true}, {320, 0, true}}));
  ASSERT_NE(getKeyCommandCatalog().find(u"Basic.FocusPrev"), nullptr);

  // What is written back at exit reads into an equal map.
  KeyCommandMap reread;
  const auto all = map.getAllBindings();
  EXPECT_EQ(all.size(), 22u);
  for (const auto& [name, stroke] : all) {
    const KeyStroke back = KeyStroke::parse(keyStrokeToWideText(stroke));
    // A stroke whose key has no name would come back as -1 and be lost on saving, so each basic
    // binding must use a named key.
    ASSERT_NE(back.keyCode, -1) << stroke.toString();
    reread.addBinding(name, back);
  }
  EXPECT_EQ(reread.getAllBindings(), all);
}

TEST(KeyCommandMap, CurrentMapStartsAsDefaultCopyAndTakesMakeCurrent) {
  // The default map is filled before this test first asks for the current one, which is taken to
  // start as its copy.
  getDefaultKeyCommandMap().addBasicBindings();
  KeyCommandMap& current = getKeyCommandMap();
  EXPECT_TRUE(matchKeyCommand(u"Basic.Enter", keyEvent(KeyEvent::kPressed, 13, 0)));
  const auto before = current.getAllBindings();
  // Making the current map current again copies it onto itself and must not empty it on the way.
  current.makeCurrent();
  EXPECT_EQ(current.getAllBindings(), before);

  KeyCommandMap stored;
  stored.addBinding(u"Basic.Enter", KeyStroke{32, 0, true});
  // makeCurrent copies the bindings into the existing current map, so references taken earlier
  // stay valid and see the new content. It replaces and does not merge: Enter answers to key 32
  // only, and Escape, which `stored` lacks, no longer matches.
  stored.makeCurrent();
  EXPECT_EQ(&getKeyCommandMap(), &current);
  EXPECT_FALSE(matchKeyCommand(u"Basic.Enter", keyEvent(KeyEvent::kPressed, 13, 0)));
  EXPECT_TRUE(matchKeyCommand(u"Basic.Enter", keyEvent(KeyEvent::kPressed, 32, 0)));
  EXPECT_FALSE(matchKeyCommand(u"Basic.Escape", keyEvent(KeyEvent::kPressed, 27, 0)));
  // The default map is untouched.
  EXPECT_TRUE(getDefaultKeyCommandMap().matches(u"Basic.Escape", keyEvent(KeyEvent::kPressed, 27, 0)));
  // Puts the default bindings back, since the current map lives on into the tests that follow.
  getDefaultKeyCommandMap().makeCurrent();
}

TEST(KeyCommandCatalog, DefineSetsTitlesAndIgnoresEmptyNames) {
  defineKeyCommand(u"", u"x");
  EXPECT_EQ(getKeyCommandCatalog().find(u""), nullptr);
  defineKeyCommand(u"Game.Skip", u"Skip");
  auto entry = getKeyCommandCatalog().find(u"Game.Skip");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->title, u"Skip");
  // Asking for a known name returns the existing entry, title included, and does not make a second
  // one.
  EXPECT_EQ(getKeyCommandCatalog().getOrCreate(u"Game.Skip"), entry);
}

}  // namespace
}  // namespace vell::wul
