/*
 * Checks how a scenario's "Registry" names become a key path and a global id, and how window and
 * fullscreen settings come back from that key. A test opens a scenario with openScenario, fills
 * the key through an AppSettingsWriter in a block of its own, and then reads through an
 * AppSettingsReader, a read function or the file in the store. Writer and reader find the same key
 * because both derive it from the scenario they are given. Values stay in the key from one block
 * to the next, so later steps of a test build on what earlier ones wrote.
 */
#include "engine/app/app_settings.h"

#include <fstream>
#include <sstream>

#include "framework/platform/headless/headless_window.h"
#include "framework/screen/screen_window.h"
#include "tests/support/app_test_env.h"

namespace kiv::testing {
namespace {

class RegistrySection : public AppTest {};

// Returns the whole content of the file. A file that can't be opened gives an empty string, so a
// search in the result finds nothing and the expectation fails.
std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(RegistrySection, KeyPathWithAndWithoutCategory) {
  auto plain = openScenario(scenarioWith(identity({{"Registry", registry(u"Maker", u"Game")}})));
  EXPECT_EQ(AppSettingsBase::keyPath(plain.get(), u""), u"SOFTWARE\\Maker\\Game");
  EXPECT_EQ(AppSettingsBase::keyPath(plain.get(), u"keybindings"), u"SOFTWARE\\Maker\\Game\\keybindings");
  {
    // The block ends the writer's life before the file is looked at.
    AppSettingsWriter w(plain.get(), u"keybindings");
    w.writeInt("bind0", 1);
  }
  // Keys are directories below the store, and a value is a line of type, name and number, here
  // "dword bind0=1".
  EXPECT_NE(readAll(storeFile("SOFTWARE/Maker/Game/keybindings")).find("dword bind0=1"), std::string::npos);

  auto withCategory = openScenario(scenarioWith(identity({{"Registry", registry(u"Maker", u"Game", u"Vol2")}})));
  EXPECT_EQ(AppSettingsBase::keyPath(withCategory.get(), u"keybindings"), u"SOFTWARE\\Maker\\Game\\Vol2\\keybindings");
  {
    AppSettingsWriter w(withCategory.get());
    w.writeInt("X", 7);
  }
  EXPECT_NE(readAll(storeFile("SOFTWARE/Maker/Game/Vol2")).find("dword X=7"), std::string::npos);
  // The section without category was not touched.
  AppSettingsReader r(plain.get());
  EXPECT_FALSE(r.hasValue("X"));
}

TEST_F(RegistrySection, ClosedWithoutBothNamesAndReaderCreatesNothing) {
  auto noApp = openScenario(scenarioWith(identity({{"Registry", registry(u"Maker", u"")}})));
  // An empty second name leaves the writer closed, and a write to it has to pass without effect.
  AppSettingsWriter w(noApp.get());
  EXPECT_FALSE(w.isOpen());
  w.writeInt("X", 1);
  // Looking for "Maker" rather than a deeper key shows that not even the upper part of the path
  // was made.
  EXPECT_FALSE(std::filesystem::exists(root.path() / "config" / "vell-registry" / "SOFTWARE" / "Maker"));

  auto named = openScenario(scenarioWith(identity({{"Registry", registry(u"Maker", u"Game")}})));
  AppSettingsReader r(named.get());
  // Nothing was ever written to this key. The reader stays closed, answers with the caller's
  // default of 42 and must not create the key by looking for it.
  EXPECT_FALSE(r.isOpen());
  EXPECT_EQ(r.readInt("X", 42), 42);
  EXPECT_FALSE(std::filesystem::exists(root.path() / "config" / "vell-registry" / "SOFTWARE" / "Maker"));
}

TEST_F(RegistrySection, HostileNamesStayInsideTheStore) {
  // These names climb out of a directory or start at the file system's root if they are used as
  // path parts unchanged.
  auto r = openScenario(scenarioWith(identity({{"Registry", registry(u"..", u"../../escape", u"/abs")}})));
  {
    AppSettingsWriter w(r.get());
    ASSERT_TRUE(w.isOpen());
    w.writeInt("X", 1);
  }
  // Both sides of the comparison are made canonical, so that links and ".." steps can't hide where
  // a file really lies.
  const auto store = std::filesystem::canonical(root.path() / "config" / "vell-registry");
  // The walk starts at the test's root and not at the store, because a file that landed beside the
  // store would otherwise go unseen.
  for (const auto& e : std::filesystem::recursive_directory_iterator(root.path())) {
    if (e.path().filename() != ".values") continue;
    const auto p = std::filesystem::canonical(e.path());
    // rfind with position 0 matches only at the start, so this asks whether the path begins with
    // the store's path.
    EXPECT_EQ(p.string().rfind(store.string(), 0), 0u) << p;
  }
  // The reader has to turn the same names into the same place as the writer did, or the value is
  // lost.
  AppSettingsReader back(r.get());
  EXPECT_EQ(back.readInt("X", 0), 1);
}

TEST_F(RegistrySection, GlobalAppId) {
  auto none = openScenario(scenarioWith(identity()));
  EXPECT_EQ(makeGlobalAppId(none.get()), u"");
  auto built = openScenario(scenarioWith(identity({{"Registry", registry(u"M", u"A")}})));
  EXPECT_EQ(makeGlobalAppId(built.get()), u"StudioVarnikAdventureSystemVersion5.GlobalAppId.M.A");

  // The prefix with its dot has 48 characters, so the full id would have 48 + 120 + 1 + 120 = 289
  // and must be cut to 250.
  const std::u16string longMaker(120, u'm'), longApp(120, u'a');
  auto cut = openScenario(scenarioWith(identity({{"Registry", registry(longMaker, longApp)}})));
  const std::u16string id = makeGlobalAppId(cut.get());
  EXPECT_EQ(id.size(), 250u);
  EXPECT_EQ(id.rfind(u"StudioVarnikAdventureSystemVersion5.GlobalAppId.m", 0), 0u);

  // An id given by the scenario wins over the one built from the names, and the limit of 250 does
  // not apply to it.
  const std::u16string explicitId(300, u'x');
  auto given = openScenario(
      scenarioWith(identity({{"GlobalAppId", Opt::str(explicitId)}, {"Registry", registry(u"M", u"A")}})));
  EXPECT_EQ(makeGlobalAppId(given.get()), explicitId);
}

TEST_F(RegistrySection, WindowPositionOnlyWhenOnAMonitor) {
  using vell::platform::RECT;
  vell::platform::headless::setMonitors({{RECT{0, 0, 1024, 768}, RECT{0, 0, 1024, 768}, {}, {}}});
  auto r = openScenario(scenarioWith(identity({{"Registry", registry(u"M", u"A")}})));
  EXPECT_FALSE(readWindowPosition(r.get(), 640, 480).valid);  // nothing stored
  // Two things must lie on a monitor: the strip at the top of the window and the centre, which for
  // 640 x 480 is at x + 320, y + 240. For (100, 50) the centre is (420, 290). For (100, -1) it is
  // (420, 239), which would do, but the strip fails.
  struct Case {
    std::int32_t x, y;
    bool valid;
  } const cases[] = {
      {100, 50, true},
      {-600, 10, false},    // the strip reaches onto the monitor, the centre (-280) does not
      {2000, 100, false},   // a monitor removed since
      {100, 767, false},    // strip on the last row, centre below the monitor
      {100, -1, false},     // strip above the monitor
  };
  for (const Case& c : cases) {
    {
      AppSettingsWriter w(r.get());
      w.writeInt("MainWindowPosX", c.x);
      w.writeInt("MainWindowPosY", c.y);
    }
    const StoredWindowPosition p = readWindowPosition(r.get(), 640, 480);
    EXPECT_EQ(p.valid, c.valid) << c.x << "," << c.y;
    if (c.valid) {
      EXPECT_EQ(p.x, c.x);
      EXPECT_EQ(p.y, c.y);
    }
  }
  // A second monitor to the right makes the far position valid again.
  vell::platform::headless::setMonitors({{RECT{0, 0, 1024, 768}, RECT{0, 0, 1024, 768}, {}, {}},
                                         {RECT{1024, 0, 3024, 1200}, RECT{1024, 0, 3024, 1200}, {}, {}}});
  {
    // The loop left (100, -1) in the store, so the far position is written again. Its centre is
    // (2320, 340), inside the second monitor's 1024 to 3024 and 0 to 1200.
    AppSettingsWriter w(r.get());
    w.writeInt("MainWindowPosX", 2000);
    w.writeInt("MainWindowPosY", 100);
  }
  EXPECT_TRUE(readWindowPosition(r.get(), 640, 480).valid);
}

TEST_F(RegistrySection, ClientSizeNeedsAResizableWindow) {
  auto r = openScenario(scenarioWith(identity({{"Registry", registry(u"M", u"A")}})));
  {
    AppSettingsWriter w(r.get());
    w.writeInt("MainWindowClientSizeX", 800);
    w.writeInt("MainWindowClientSizeY", 600);
    w.writeBool("MainWindowResizable", false);
    w.writeBool("MainWindowMaximized", true);
  }
  // The stored size is complete, yet the false "MainWindowResizable" makes it invalid. The
  // maximized flag is read without regard to it.
  EXPECT_FALSE(readWindowClientSize(r.get()).valid);
  EXPECT_TRUE(readWindowMaximized(r.get()));
  {
    // Only the flag changes; width and height are still those of the first writer.
    AppSettingsWriter w(r.get());
    w.writeBool("MainWindowResizable", true);
  }
  const StoredClientSize s = readWindowClientSize(r.get());
  EXPECT_TRUE(s.valid);
  EXPECT_EQ(s.width, 800);
  EXPECT_EQ(s.height, 600);
}

TEST_F(RegistrySection, FullscreenModeTakesOnlyCompleteValues) {
  auto r = openScenario(scenarioWith(identity({{"Registry", registry(u"M", u"A")}})));
  vell::screen2d::ScreenModeSettings s;
  // Start values that differ from everything stored later, so a field left alone can be told from
  // one that was read.
  s.width = 1;
  s.height = 2;
  s.fullscreenStretchMethod = 3;
  readFullscreenModeSettings(r.get(), s);  // key missing: nothing
  EXPECT_EQ(s.width, 1);
  {
    AppSettingsWriter w(r.get());
    // Width and height count only as a pair, while the frequency is taken by itself. A stretch
    // method of -1 is refused and the old 3 stays.
    w.writeInt("FullscreenWidth", 1024);  // no height
    w.writeInt("FullscreenFreq", 75);
    w.writeInt("FullscreenStretchMethod", -1);
  }
  readFullscreenModeSettings(r.get(), s);
  EXPECT_EQ(s.width, 1);
  EXPECT_EQ(s.height, 2);
  EXPECT_EQ(s.frequency, 75);
  EXPECT_EQ(s.fullscreenStretchMethod, 3);
  {
    AppSettingsWriter w(r.get());
    // The height completes the pair with the 1024 stored before. The stretch method 0 is a real
    // value and must not be taken for a missing one.
    w.writeInt("FullscreenHeight", 768);
    w.writeInt("FullscreenStretchMethod", 0);
  }
  readFullscreenModeSettings(r.get(), s);
  EXPECT_EQ(s.width, 1024);
  EXPECT_EQ(s.height, 768);
  EXPECT_EQ(s.fullscreenStretchMethod, 0);
}

}  // namespace
}  // namespace kiv::testing
