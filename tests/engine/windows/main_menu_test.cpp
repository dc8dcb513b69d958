// The main menu on a headless screen: where it and its sub-menus open, what each kind of button
// does, hovering, the keys and presses that close it, and the pause it holds while open.
#include "engine/windows/main_menu.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/events/pause_state.h"
#include "engine/script/sec_reader.h"
#include "tests/support/sec_writer.h"
#include "tests/support/widget_fixture.h"
#include "tests/support/image_dump.h"

namespace kiv {
namespace {

using vell::Point;
using vell::Rect;
using namespace mainmenu;

// Buttons 100 x 20 in columns; sub-menus beside them.
const char* const kMenuSheet = R"(
abs = @position-absolute;
column = FlowLayout { flow-dir: 1; gap-col: 0px; gap-line: 0px; exclude-abs-children: 1; };
.kiv-mainmenu { background-shape: FilledRectShape { color: #ff204060; border-width: 0px; }; layout: column; }
.kiv-mainmenu-submenu { position: abs; layout: column;
                        background-shape: FilledRectShape { color: #ff406020; border-width: 0px; }; }
.kiv-mainmenu-item-button { view: ButtonView { shape: FilledRectShape { color: #ff808080; border-width: 0px; }; };
                            width: 100px; height: 20px; }
.kiv-mainmenu-item-button-submenu { view: ButtonView { shape: FilledRectShape { color: #ffa0a0a0; border-width: 0px; }; };
                                    width: 100px; height: 20px; }
)";

// Finishes at once, or runs until the test ends it.
class TestCmd final : public UserCmd {
 public:
  TestCmd(std::u16string name, bool finishAtOnce) : UserCmd(std::move(name)), finishAtOnce_(finishAtOnce) {}
  void execute() override {
    ++runs;
    if (finishAtOnce_) finish(1);
  }
  int runs = 0;

 private:
  bool finishAtOnce_;
};

ItemPtr single(const std::string& id) {
  return std::make_shared<ItemSingleCommand>(id, std::u16string(id.begin(), id.end()), std::u16string(id.begin(), id.end()));
}
ItemPtr toggle(const std::string& id, const std::u16string& on, const std::u16string& off) {
  return std::make_shared<ItemToggleCommand>(id, u"toggle", on, off);
}
ItemPtr sub(const std::string& id, ItemList items) {
  return std::make_shared<ItemSubMenu>(id, std::u16string(id.begin(), id.end()), std::move(items));
}
ItemList singles(int n, const std::string& prefix = "c") {
  ItemList items;
  for (int i = 0; i < n; ++i) items.push_back(single(prefix + std::to_string(i)));
  return items;
}

class MainMenuTest : public vell::wul::widgettest::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    loadSheet(kMenuSheet);
    commands = std::make_shared<UserCmdManager>();
    for (int i = 0; i < 30; ++i) add("c" + std::to_string(i), true);
    for (const char* n : {"AutoOn", "AutoOff"}) add(n, true);
    add("Window", false);
    add("Slow", false);
    menu = std::make_shared<UserCmdMainMenuWul>(root.get(), pause, commands, nullptr, &loop);
    commands->add(menu);
  }
  void TearDown() override {
    menu.reset();
    WidgetTest::TearDown();
  }
  std::shared_ptr<TestCmd> add(const std::string& name, bool finishAtOnce) {
    auto c = std::make_shared<TestCmd>(std::u16string(name.begin(), name.end()), finishAtOnce);
    commands->add(c);
    cmds[name] = c;
    return c;
  }
  // Opens the menu with the pointer at (x, y).
  MainMenuWindowWul& openAt(ItemList items, std::int32_t x, std::int32_t y) {
    menu->setItems(std::move(items));
    in().mouseMoved(x, y);
    drain();
    EXPECT_TRUE(commands->execute(u"MainMenu"));
    drain();
    return *menu->getWindow();
  }
  Rect screenRect(const vell::imagecompo::Component& c) const {
    Point p{c.getRect().x, c.getRect().y};
    root->convertPointFrom(&c, p);
    return Rect(p.x, p.y, c.getRect().width, c.getRect().height);
  }
  Point centre(const vell::imagecompo::Component& c) const {
    const Rect r = screenRect(c);
    return Point{r.x + r.width / 2, r.y + r.height / 2};
  }
  void clickOn(const vell::imagecompo::Component& c) {
    const Point p = centre(c);
    click(p.x, p.y);
  }
  void hover(const vell::imagecompo::Component& c) {
    const Point p = centre(c);
    in().mouseMoved(p.x, p.y);
    drain();
  }
  void rightClick(std::int32_t x, std::int32_t y) {
    in().mouseMoved(x, y);
    in().mousePressed(1, x, y, 2);
    in().mouseReleased(1, x, y, 0);
    drain();
  }
  bool closed() const { return menu->getWindow() == nullptr; }
  // The desktop's answer about an outside item, heard on the loop as the game hears it.
  void hearDesktop() {
    ASSERT_FALSE(closed());
    ASSERT_EQ(menu->getWindow()->getState(), MainMenuWindowWul::kBusy) << "not waiting for the desktop";
    loop.runPass();
    drain();
  }

  vell::core::MainLoop loop;
  std::shared_ptr<PauseState> pause = std::make_shared<PauseState>();
  std::shared_ptr<UserCmdManager> commands;
  std::map<std::string, std::shared_ptr<TestCmd>> cmds;
  std::shared_ptr<UserCmdMainMenuWul> menu;
};

TEST_F(MainMenuTest, OpensAtThePointerWithinTheScreen) {
  const struct Case {
    const char* extraStyle;
    int buttons;
    Point pointer;
    Rect expected;
  } cases[] = {
      {"", 3, {10, 20}, {10, 20, 100, 60}},
      {"", 3, {600, 470}, {540, 420, 100, 60}},   // the bottom right corner: moved left and up
      {"", 30, {5, 5}, {5, -120, 100, 600}},      // taller than the screen: its bottom on the edge
      {".kiv-mainmenu { width: 700px; }", 2, {50, 50}, {-60, 50, 700, 40}},
      {".kiv-mainmenu { left: 7px; top: 9px; }", 2, {50, 50}, {57, 59, 100, 40}},
      {".kiv-mainmenu { position: abs; left: 30px; top: 40px; }", 2, {500, 400}, {30, 40, 100, 40}},
  };
  for (const Case& c : cases) {
    loadSheet(std::string(kMenuSheet) + c.extraStyle);
    MainMenuWindowWul& w = openAt(singles(c.buttons), c.pointer.x, c.pointer.y);
    EXPECT_EQ(screenRect(w), c.expected) << c.extraStyle << " " << c.buttons;
    EXPECT_EQ(pause->count(), 1);
    w.close();
    drain();
    EXPECT_TRUE(closed());
    EXPECT_EQ(pause->count(), 0);
  }
}

TEST_F(MainMenuTest, SubMenusOpenBesideTheirButtonsWithinTheScreen) {
  const struct Case {
    const char* extraStyle;
    Point pointer;
    int subItems;
    Rect expected;
  } cases[] = {
      {"", {10, 10}, 2, {110, 30, 100, 40}},      // right of the button, tops aligned
      {"", {540, 10}, 2, {440, 30, 100, 40}},     // no room on the right: on the left
      {".kiv-mainmenu-submenu { width: 300px; }", {250, 10}, 2, {340, 30, 300, 40}},  // neither: pushed in
      {"", {10, 440}, 2, {110, 440, 100, 40}},    // no room below: bottoms aligned
      {"", {10, 100}, 30, {110, -120, 100, 600}},  // taller than the screen
      {".kiv-mainmenu-submenu { left: 5px; top: 3px; }", {10, 10}, 2, {115, 33, 100, 40}},
  };
  for (const Case& c : cases) {
    loadSheet(std::string(kMenuSheet) + c.extraStyle);
    MainMenuWindowWul& w = openAt({single("c0"), sub("more", singles(c.subItems, "c")), single("c1")}, c.pointer.x,
                                  c.pointer.y);
    clickOn(*w.findButton("buttonmore"));
    ASSERT_EQ(w.openSubMenus().size(), 1u);
    EXPECT_EQ(screenRect(*w.openSubMenus()[0]), c.expected) << c.extraStyle << " " << c.pointer.x;
    EXPECT_TRUE(w.openSubMenus()[0]->isVisible());
    w.close();
    drain();
  }
}

TEST_F(MainMenuTest, RestingOnAButtonOpensAndClosesSubMenus) {
  MainMenuWindowWul& w =
      openAt({single("c0"), sub("a", {single("c1"), sub("b", {single("c2")}), single("c3")}), single("c4")}, 10, 10);
  vell::wul::AbstractButton& a = *w.findButton("buttona");
  hover(a);
  advance(249);
  EXPECT_TRUE(w.openSubMenus().empty());
  advance(1);
  ASSERT_EQ(w.openSubMenus().size(), 1u);
  vell::wul::Panel* first = w.openSubMenus()[0];

  // Into the open sub-menu, then onto its own sub-menu button: only a deeper level opens.
  hover(*w.findButton("buttonc1"));
  advance(300);
  EXPECT_EQ(w.openSubMenus(), std::vector<vell::wul::Panel*>{first});
  hover(*w.findButton("buttonb"));
  advance(250);
  ASSERT_EQ(w.openSubMenus().size(), 2u);
  EXPECT_TRUE(w.openSubMenus()[1]->isVisible());
  vell::wul::Panel* second = w.openSubMenus()[1];
  // Back in the first level: the deeper one closes, the first stays.
  hover(*w.findButton("buttonc3"));
  advance(250);
  EXPECT_EQ(w.openSubMenus(), std::vector<vell::wul::Panel*>{first});
  EXPECT_FALSE(second->isVisible());
  // On a top-level button every sub-menu closes.
  hover(*w.findButton("buttonc4"));
  advance(250);
  EXPECT_TRUE(w.openSubMenus().empty());
  EXPECT_FALSE(first->isVisible());
}

// The menu is placed before it shows: the pointer at (50, 30) is over the sub-menu button only
// where the menu would stand unplaced, and leaving a button counts as resting on it.
TEST_F(MainMenuTest, OpeningAtThePointerRestsOnNoButtonOfAnotherPlace) {
  MainMenuWindowWul& w = openAt({single("c0"), sub("a", {single("c1")}), single("c2")}, 50, 30);
  EXPECT_EQ(screenRect(w).x, 50);
  advance(300);
  EXPECT_TRUE(w.openSubMenus().empty());
}

// Opened from a button at the bottom right, the menu is pushed back into the screen and its
// sub-menu button comes to lie under the pointer: that is no pointing at it. Moving onto it is.
TEST_F(MainMenuTest, AButtonThatCameUnderTheRestingPointerOpensNothing) {
  MainMenuWindowWul& w = openAt({single("c0"), single("c1"), sub("more", {single("c2")})}, 600, 470);
  ASSERT_EQ(screenRect(*w.findButton("buttonmore")), Rect(540, 460, 100, 20));
  paint();
  advance(300);
  EXPECT_TRUE(w.openSubMenus().empty()) << "the sub-menu opened by itself";
  hover(*w.findButton("buttonc1"));
  hover(*w.findButton("buttonmore"));
  advance(250);
  EXPECT_EQ(w.openSubMenus().size(), 1u);
}

// The arrow of a sub-menu button shows the side its panel opens on: the style's
// "view-opening-left" where the panel has no room on the right.
TEST_F(MainMenuTest, TheSubMenuArrowPointsTheWayThePanelOpens) {
  loadSheet(std::string(kMenuSheet) + R"(
.kiv-mainmenu-item-button-submenu { view-opening-left: ButtonView { shape: FilledRectShape { color: #ff00a000;
                                                                      border-width: 0px; }; }; })");
  for (const auto& [x, left] : {std::pair{10, false}, std::pair{540, true}}) {
    MainMenuWindowWul& w = openAt({single("c0"), sub("more", {single("c1")})}, x, 10);
    paint();
    const Rect b = screenRect(*w.findButton("buttonmore"));
    EXPECT_EQ(screen->presented()->getPixelRgb(b.x + 50, b.y + 10), left ? 0x00a000u : 0xa0a0a0u) << x;
    clickOn(*w.findButton("buttonmore"));
    ASSERT_EQ(w.openSubMenus().size(), 1u);
    EXPECT_EQ(screenRect(*w.openSubMenus()[0]).x < b.x, left) << x;
    if (HasFailure()) vell::testsupport::dumpImage(*screen->presented(), "submenu_arrow");
    w.close();
    drain();
  }
}

TEST_F(MainMenuTest, ButtonsStartTheirCommands) {
  cmds["c1"]->disable();
  MainMenuWindowWul& w = openAt({single("c0"), single("c1"), single("missing"), std::make_shared<ItemCancel>("x", u"Close")},
                                10, 10);
  EXPECT_EQ(w.buttons().size(), 3u);  // an unknown command has no button
  EXPECT_TRUE(w.findButton("buttonc0")->isEnabled());
  EXPECT_FALSE(w.findButton("buttonc1")->isEnabled());  // cannot start
  clickOn(*w.findButton("buttonc1"));
  EXPECT_FALSE(closed());
  EXPECT_EQ(cmds["c1"]->runs, 0);
  // A command done at once: the menu closes with it.
  clickOn(*w.findButton("buttonc0"));
  EXPECT_EQ(cmds["c0"]->runs, 1);
  EXPECT_TRUE(closed());
  EXPECT_EQ(pause->count(), 0);
  EXPECT_FALSE(menu->isRunning());

  MainMenuWindowWul& again = openAt({std::make_shared<ItemCancel>("x", u"Close")}, 10, 10);
  clickOn(*again.findButton("buttonx"));
  EXPECT_TRUE(closed());
}

TEST_F(MainMenuTest, ACommandWithItsOwnWindowHidesTheMenuUntilItEnds) {
  MainMenuWindowWul& w = openAt({single("Window")}, 10, 10);
  clickOn(*w.findButton("buttonWindow"));
  EXPECT_FALSE(closed());
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.getState(), MainMenuWindowWul::kBusy);
  EXPECT_EQ(pause->count(), 1);
  // A second menu is refused while this one runs; presses do nothing to the hidden menu.
  EXPECT_FALSE(commands->execute(u"MainMenu"));
  rightClick(300, 300);
  EXPECT_FALSE(closed());
  cmds["Window"]->finish(1);
  drain();
  EXPECT_TRUE(closed());
  EXPECT_EQ(pause->count(), 0);
  EXPECT_FALSE(menu->isRunning());
}

TEST_F(MainMenuTest, ToggleButtons) {
  // Only the off command can start: the state is on, shown selected.
  cmds["AutoOn"]->disable();
  MainMenuWindowWul& w = openAt({toggle("t", u"AutoOn", u"AutoOff"), toggle("u", u"AutoOn", u"Missing")}, 10, 10);
  ASSERT_EQ(w.buttons().size(), 1u);
  vell::wul::AbstractButton& t = *w.findButton("buttont");
  EXPECT_TRUE(t.isSelected());
  EXPECT_TRUE(t.isEnabled());
  clickOn(t);
  EXPECT_EQ(cmds["AutoOff"]->runs, 1);
  EXPECT_EQ(cmds["AutoOn"]->runs, 0);
  EXPECT_TRUE(closed());  // on the button's action

  cmds["AutoOn"]->enable();
  MainMenuWindowWul& w2 = openAt({toggle("t", u"AutoOn", u"AutoOff")}, 10, 10);
  EXPECT_FALSE(w2.findButton("buttont")->isSelected());
  cmds["AutoOn"]->disable();
  cmds["AutoOff"]->disable();
  w2.close();
  drain();
  MainMenuWindowWul& w3 = openAt({toggle("t", u"AutoOn", u"AutoOff")}, 10, 10);
  EXPECT_FALSE(w3.findButton("buttont")->isEnabled());
}

TEST_F(MainMenuTest, WhileAToggleCommandRunsKeysAndPressesAreIgnored) {
  MainMenuWindowWul& w = openAt({toggle("t", u"Slow", u"AutoOff")}, 10, 10);
  vell::wul::AbstractButton& t = *w.findButton("buttont");
  const Point p = centre(t);
  in().mouseMoved(p.x, p.y);
  in().mousePressed(0, p.x, p.y, 1);
  drain();
  EXPECT_EQ(cmds["Slow"]->runs, 1);
  EXPECT_EQ(w.getState(), MainMenuWindowWul::kBusy);
  EXPECT_TRUE(w.isVisible());
  press(27);
  rightClick(400, 400);
  EXPECT_FALSE(closed());
  cmds["Slow"]->finish(1);
  drain();
  EXPECT_EQ(w.getState(), MainMenuWindowWul::kIdle);
  press(27);
  EXPECT_TRUE(closed());
}

TEST_F(MainMenuTest, EscapeAndPressesClose) {
  enum Input { kEscape, kRightOutside, kLeftOutside, kLeftOnBackground, kEscapeOnButton };
  const struct Case {
    Input input;
    bool closes;
  } cases[] = {{kEscape, true}, {kRightOutside, true}, {kLeftOutside, true}, {kLeftOnBackground, true},
               {kEscapeOnButton, false}};
  for (const Case& c : cases) {
    // A wider frame than its buttons leaves background to press on.
    loadSheet(std::string(kMenuSheet) + ".kiv-mainmenu { width: 150px; }");
    MainMenuWindowWul& w = openAt({single("c0"), single("c1")}, 10, 10);
    switch (c.input) {
      case kEscape: press(27); break;
      case kRightOutside: rightClick(400, 400); break;
      case kLeftOutside: click(400, 400); break;
      case kLeftOnBackground: click(140, 15); break;
      case kEscapeOnButton:
        press(40);  // the focus moves onto a button
        ASSERT_NE(w.getFocusedChild(), nullptr);
        press(27);
        break;
    }
    EXPECT_EQ(closed(), c.closes) << c.input;
    if (!closed()) {
      w.close();
      drain();
    }
  }
  // A menu without buttons still closes.
  openAt({}, 10, 10);
  press(27);
  EXPECT_TRUE(closed());
}

// The desktop's opener replaced by a recorder of its folder and arguments, and a scenario whose
// folder the menu's outside items are in.
class MainMenuOutsideItems : public MainMenuTest {
 protected:
  void SetUp() override {
    MainMenuTest::SetUp();
    dir = vell::testsupport::testOutputDir();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "bin");
    std::filesystem::create_directories(dir / "game" / "Docs");
    const auto file = vell::testsupport::SecWriter().charset(65001, 65001, 65001).bytes();
    std::ofstream(dir / "game" / "game.sec5", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    ASSERT_TRUE(scenario.open((dir / "game" / "game.sec5").u16string()));
    commands = std::make_shared<UserCmdManager>();
    menu = std::make_shared<UserCmdMainMenuWul>(root.get(), pause, commands, &scenario, &loop);
    commands->add(menu);
    savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir / "bin").c_str(), 1);
    recorder("xdg-open");
  }
  void TearDown() override {
    ::setenv("PATH", savedPath.c_str(), 1);
    MainMenuTest::TearDown();
  }
  void recorder(const std::string& name, const std::filesystem::path& at = {}) {
    const auto path = at.empty() ? dir / "bin" / name : at;
    const std::string out = (dir / (name + ".args")).string();
    std::ofstream(path) << "#!/bin/sh\n{ pwd; echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" << out
                        << ".part'\n/bin/mv '" << out << ".part' '" << out << "'\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  // What the program wrote once it ran (empty after 10 s).
  std::string recorded(const std::string& name) {
    const auto file = dir / (name + ".args");
    for (int i = 0; i < 1000 && !std::filesystem::exists(file); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(file);
    return text;
  }
  std::filesystem::path dir;
  SecReader scenario;
  std::string savedPath;
};

// No program takes the folder (the desktop's opener fails): the player is told, and the menu
// closes with the message.
TEST_F(MainMenuOutsideItems, WhatNothingCanOpenIsTold) {
  std::ofstream(dir / "bin" / "xdg-open") << "#!/bin/sh\nexit 3\n";
  const struct Case {
    std::u16string path;
    std::u16string told;
  } cases[] = {
      {u".", u"The folder could not be opened."},
      {u"Docs", u"The folder could not be opened."},
      {u"docs\\none.html", u"The file could not be opened."},
  };
  for (const Case& c : cases) {
    MainMenuWindowWul& w = openAt({std::make_shared<ItemOpenExternal>("e", u"Open", c.path)}, 10, 10);
    clickOn(*w.findButton("buttone"));
    hearDesktop();
    ASSERT_NE(w.notOpenedBox(), nullptr) << "nothing told";
    EXPECT_EQ(w.notOpenedBox()->frame().textLabel()->getText(), c.told);
    EXPECT_FALSE(closed());
    press(13);
    EXPECT_TRUE(closed());
    EXPECT_EQ(pause->count(), 0);
  }
}

TEST_F(MainMenuOutsideItems, PathsReachTheDesktopAsOneArgumentAndProgramsRunDirectly) {
  std::ofstream(dir / "game" / "Docs" / "Read Me.html") << "x";
  recorder("settings", dir / "game" / "kiv5_settings");
  const std::string g = (dir / "game").string();
  const struct Case {
    std::u16string path;
    std::string program;
    std::string recorded;
  } cases[] = {
      {u"docs\\read me.HTML", "xdg-open", g + "\n1\n" + g + "/Docs/Read Me.html\n"},
      {u"https://example.org/a b;\"c\"", "xdg-open", g + "\n1\nhttps://example.org/a b;\"c\"\n"},
      {u"it's \"quoted\"; rm -rf x.txt", "xdg-open", g + "\n1\n" + g + "/it's \"quoted\"; rm -rf x.txt\n"},
      {u"KIV5_Settings.exe", "settings", g + "\n0\n"},
  };
  for (const Case& c : cases) {
    MainMenuWindowWul& w = openAt({std::make_shared<ItemOpenExternal>("e", u"Open", c.path)}, 10, 10);
    clickOn(*w.findButton("buttone"));
    if (c.program == "xdg-open") hearDesktop();
    EXPECT_TRUE(closed());
    EXPECT_EQ(recorded(c.program), c.recorded);
  }
}

// The desktop's opener answers on the loop: the click returns at once, the menu waits for the
// answer meanwhile (keys ignored), and a failure told late is still told.
TEST_F(MainMenuOutsideItems, TheDesktopAnswersOnTheLoopAndALateFailureIsTold) {
  const auto release = dir / "release";
  std::ofstream(dir / "bin" / "xdg-open") << "#!/bin/sh\nwhile [ ! -e '" << release.string()
                                          << "' ]; do sleep 0.01; done\nexit 3\n";
  MainMenuWindowWul& w = openAt({std::make_shared<ItemOpenExternal>("e", u"Open", u".")}, 10, 10);
  clickOn(*w.findButton("buttone"));
  ASSERT_FALSE(closed()) << "the click waited for the opener";
  EXPECT_EQ(w.notOpenedBox(), nullptr);
  press(27);
  EXPECT_FALSE(closed()) << "the menu waits for the answer";
  std::ofstream(release) << "go";
  hearDesktop();
  ASSERT_NE(w.notOpenedBox(), nullptr) << "nothing told";
  EXPECT_EQ(w.notOpenedBox()->frame().textLabel()->getText(), u"The folder could not be opened.");
  press(13);
  EXPECT_TRUE(closed());
  EXPECT_EQ(pause->count(), 0);
}

}  // namespace
}  // namespace kiv
