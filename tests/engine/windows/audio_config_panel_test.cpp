// The audio rows of the settings window against a real audio manager: their order along the
// class tree, nesting, the controls' values and what they change, Cancel, "Reset Tab", the test
// sound, and the tree lines.
#include "engine/windows/audio_config_panel.h"

#include <gtest/gtest.h>

#include "engine/media/audio_manager.h"
#include "framework/image/image.h"
#include "tests/engine/windows/config_test_support.h"

namespace kiv {
namespace {

using namespace configtest;

// A negative testResource leaves the sample's entries out, so the class has a name but no test
// sound; 0 is a real resource number and counts. The sample's id is 900 plus the class id, so
// class 3 plays as sound 903.
Opt audioClass(std::int32_t id, std::u16string name, std::int32_t testResource = -1) {
  std::vector<Opt::Entry> e = {{"Id", Opt::integer(id)}, {"Name", Opt::str(std::move(name))}};
  if (testResource >= 0) {
    e.emplace_back("TestResource", Opt::resource(static_cast<std::uint32_t>(testResource)));
    e.emplace_back("TestAudioId", Opt::integer(900 + id));
    e.emplace_back("TestVolume", Opt::integer(5000));
  }
  return Opt::map(std::move(e));
}

class AudioPanelTest : public vell::wul::widgettest::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    parent = vell::imagecompo::makeComponent<vell::wul::Panel>(root.get(), "", "");
  }
  // The panel goes first because it was given the audio manager and a raw pointer to the scenario
  // reader. All four are released before the base class takes the widget world down.
  void TearDown() override {
    panel.reset();
    parent.reset();
    audio.reset();
    scenario.reset();
    WidgetTest::TearDown();
  }
  // Returns void because ASSERT_TRUE needs that. The manager is fully set up before init(), so the
  // rows are built from these values: class 5 under class 3, and class 4 with defaults (2000, off)
  // that differ from its starting state (10000, on).
  void build(std::vector<Opt> classes, const std::string& sheet = "") {
    // The extra rules follow the fixture sheet in one text and are loaded before the panel is
    // made.
    if (!sheet.empty()) loadSheet(std::string(vell::wul::widgettest::kFixtureSheet) + sheet);
    scenario = std::make_unique<ScenarioHolder>(Opt::map({{"AudioClasses", Opt::tuple(std::move(classes))}}));
    ASSERT_TRUE(scenario->ok());
    audio = std::make_shared<AudioManager>(*scenario->get());
    audio->setClassParent(5, 3);
    // Not a multiple of 100 on purpose: the slider shows 73, so a test can tell the exact volume
    // from one rounded by the slider.
    audio->setClassVolume(3, 7350);
    audio->audioClass(4)->defaultVolume = 2000;
    audio->audioClass(4)->defaultEnabled = false;
    panel = vell::imagecompo::makeComponent<AudioConfigPanel>(parent.get(), "", "kiv-config-audio-panel-content");
    panel->init(audio, scenario->get());
    drain();
  }
  // Null when the class has no row or the component is not a slider.
  vell::wul::Slider* volume(std::int32_t c) {
    return dynamic_cast<vell::wul::Slider*>(panel->findById("sound-class" + std::to_string(c) + "-volume"));
  }
  // The last part of the id picks the control: button(4, "up") looks for sound-class4-up. The
  // on/off switch is found here too, and the tests cast it on to ToggleButton.
  vell::wul::AbstractButton* button(std::int32_t c, const char* what) {
    return dynamic_cast<vell::wul::AbstractButton*>(panel->findById("sound-class" + std::to_string(c) + "-" + what));
  }
  // Fires the action without the mouse, so the button needs no layout. The drain lets the
  // listeners run before the test reads the result.
  void pressAction(vell::wul::AbstractButton* b) {
    ASSERT_NE(b, nullptr);
    b->fireActionPerformed();
    drain();
  }

  boost::intrusive_ptr<vell::wul::Panel> parent;
  std::unique_ptr<ScenarioHolder> scenario;
  std::shared_ptr<AudioManager> audio;
  boost::intrusive_ptr<AudioConfigPanel> panel;
};

TEST_F(AudioPanelTest, RowsFollowTheClassTree) {
  // Five entries give three rows: the map without a name (id 7) and the bare integer get none.
  build({audioClass(3, u"Music"), audioClass(5, u"Battle"), audioClass(4, u"Voice"), Opt::map({{"Id", Opt::integer(7)}}),
         Opt::integer(2)});
  ASSERT_EQ(panel->rows().size(), 3u);
  std::vector<std::int32_t> order, levels;
  for (const auto& r : panel->rows()) {
    order.push_back(r.audioClass);
    levels.push_back(r.level);
  }
  // By id alone the order would be 3, 4, 5; class 5 comes before 4 because it follows its parent.
  EXPECT_EQ(order, (std::vector<std::int32_t>{3, 5, 4}));
  EXPECT_EQ(levels, (std::vector<std::int32_t>{0, 1, 0}));
  EXPECT_EQ(panel->findById("sound-class5-name")->getClassName(), "kiv-config-sound-class-name-l1");
  EXPECT_EQ(panel->findById("sound-class3-panel"), nullptr) << "no nesting by default";
  // Each level takes one byte, the root in the highest: class 5 under 3 gives 0x0305000000000000.
  // That is below 0x0400000000000000 for class 4, so comparing keys as numbers puts a child right
  // after its parent.
  EXPECT_EQ(AudioConfigPanel::ancestryKey(audio.get(), 5), (std::uint64_t{3} << 56) | (std::uint64_t{5} << 48));
}

TEST_F(AudioPanelTest, NestedRowsSitInTheirParentsRow) {
  build({audioClass(3, u"Music"), audioClass(5, u"Battle"), audioClass(4, u"Voice")},
        ".kiv-config-audio-panel-content { nested-class-panel: 1; }");
  ASSERT_TRUE(panel->isNested());
  auto* children = panel->findById("sound-class3-children");
  ASSERT_NE(children, nullptr);
  // The child's panel hangs in the container inside the parent's row, while the root class 4 stays
  // directly in the config panel.
  EXPECT_EQ(panel->findById("sound-class5-panel")->getParent(), children);
  EXPECT_EQ(panel->findById("sound-class4-panel")->getParent(), panel.get());
  // A class without child classes gets no container at all.
  EXPECT_EQ(panel->findById("sound-class4-children"), nullptr);
}

TEST_F(AudioPanelTest, SlidersAndButtonsSetTheClassVolume) {
  build({audioClass(3, u"Music"), audioClass(4, u"Voice")});
  // 7350 / 100 is 73.5, shown as 73.
  EXPECT_EQ(volume(3)->getValue(), 73);
  // The step is 2, so 73 becomes 75 and the manager gets 7500. The odd 50 of 7350 is lost once the
  // slider moves.
  volume(3)->setValue(volume(3)->getValue() + volume(3)->getUnitIncrement(), true);
  drain();
  EXPECT_EQ(audio->getClassVolume(3), 7500);
  // Starts close to the top so that one press of "up" reaches the end of the range; 2 does the
  // same for "down" below.
  volume(4)->setValue(98, true);
  drain();
  pressAction(button(4, "up"));
  EXPECT_EQ(volume(4)->getValue(), 100) << "clamped";
  volume(4)->setValue(2, true);
  drain();
  pressAction(button(4, "down"));
  EXPECT_EQ(audio->getClassVolume(4), 0);
  pressAction(button(4, "max"));
  EXPECT_EQ(audio->getClassVolume(4), 10000);
  pressAction(button(4, "min"));
  EXPECT_EQ(audio->getClassVolume(4), 0);
}

// Class 5 lies under class 3: its row shows its own switch and volume, not as class 3 scales
// them, when built and when shown again; moving it leaves class 3's share out.
TEST_F(AudioPanelTest, AChildsRowShowsItsOwnSwitchAndVolume) {
  build({audioClass(3, u"Music"), audioClass(5, u"Battle")});
  audio->audioClass(3)->enabled = false;
  // The field was written directly, so the manager has to work out the effective switches again
  // before the panel reads them.
  audio->updateEnabled();
  panel->refresh();
  drain();
  auto* childSwitch = dynamic_cast<vell::wul::ToggleButton*>(button(5, "enabled"));
  ASSERT_NE(childSwitch, nullptr);
  // Still 100, though class 3 is off and its volume is 7350.
  EXPECT_EQ(volume(5)->getValue(), 100);
  EXPECT_TRUE(childSwitch->isSelected());
  volume(5)->setValue(volume(5)->getValue() - volume(5)->getUnitIncrement(), true);
  drain();
  // 100 - 2 is 98, stored as 9800. With class 3's share mixed in it would be 9800 * 0.735 = 7203,
  // and each refresh would shrink it further.
  EXPECT_EQ(audio->audioClass(5)->volume, 9800);
  panel->refresh();
  drain();
  EXPECT_EQ(volume(5)->getValue(), 98);
  EXPECT_EQ(volume(3)->getValue(), 73);
}

TEST_F(AudioPanelTest, CancelAndResetGiveBackTheSwitchesAndVolumes) {
  build({audioClass(3, u"Music"), audioClass(4, u"Voice")});
  auto* sw = dynamic_cast<vell::wul::ToggleButton*>(button(4, "enabled"));
  ASSERT_NE(sw, nullptr);
  sw->setSelected(false);
  volume(4)->setValue(10, true);
  drain();
  EXPECT_FALSE(audio->isClassEnabled(4));
  EXPECT_EQ(audio->getClassVolume(4), 1000);
  // Gives back the state from build(): class 4 on and at full volume, not its defaults.
  panel->revert();
  EXPECT_TRUE(audio->isClassEnabled(4));
  EXPECT_EQ(audio->getClassVolume(4), 10000);
  // The exact 7350, not the 7300 that slider position 73 would give.
  EXPECT_EQ(audio->getClassVolume(3), 7350);
  // The reset changes the manager; refresh() then brings the controls into line with it.
  panel->resetToDefaults();
  panel->refresh();
  drain();
  EXPECT_FALSE(audio->isClassEnabled(4));
  EXPECT_EQ(audio->getClassVolume(4), 2000);
  // The pointer was taken before refresh(), so refresh() must update the row's controls in place
  // and not rebuild them.
  EXPECT_FALSE(sw->isSelected());
  EXPECT_EQ(volume(4)->getValue(), 20);
  // build() sets no default for class 3, so it goes to the full 10000.
  EXPECT_EQ(volume(3)->getValue(), 100);
}

TEST_F(AudioPanelTest, TheTestButtonPlaysTheSampleAloneAndTheSampleGoesWithThePanel) {
  build({audioClass(3, u"Music", 0), audioClass(4, u"Voice")});
  EXPECT_FALSE(button(4, "test")->isVisible()) << "no test resource";
  EXPECT_FALSE(button(4, "test")->isEnabled());
  // A sound of the same class that does not belong to the panel, to show later that only the
  // sample is removed.
  audio->createSound(1, 3, 0, 10000, 0, 0);
  pressAction(button(3, "test"));
  Sound* sample = audio->findSound(903);
  ASSERT_NE(sample, nullptr);
  EXPECT_EQ(sample->audioClass(), 3);
  EXPECT_EQ(sample->volume(), 5000);
  EXPECT_TRUE(sample->deleteOnStop());
  // The parent's hold and the fixture's hold are both dropped, so the panel is destroyed here and
  // takes its sample along.
  parent->removeChild(panel.get());
  panel.reset();
  EXPECT_EQ(audio->findSound(903), nullptr);
  EXPECT_NE(audio->findSound(1), nullptr) << "the scenario's sound stays";
}

TEST_F(AudioPanelTest, TreeLinesJoinAChildToItsParent) {
  // The two names get fixed cells and the other controls are moved to x = 150, away from the
  // pixels checked below.
  const std::string sheet = R"(
.kiv-config-audio-panel-content { tree-line-color: #ffff0000; layout: OverLayout { }; width: 200px; height: 100px; }
#sound-class3-name { position: abs; left: 0px; top: 0px; width: 50px; height: 20px; }
#sound-class5-name { position: abs; left: 20px; top: 30px; width: 50px; height: 20px; }
.kiv-config-sound-class-enabled { position: abs; left: 150px; top: 0px; width: 1px; height: 1px; }
.kiv-config-sound-class-volume { position: abs; left: 150px; top: 0px; width: 1px; height: 1px; }
.kiv-config-sound-class-down { position: abs; left: 150px; top: 0px; width: 1px; height: 1px; }
.kiv-config-sound-class-up { position: abs; left: 150px; top: 0px; width: 1px; height: 1px; }
.kiv-config-sound-class-min { position: abs; left: 150px; top: 0px; width: 1px; height: 1px; }
.kiv-config-sound-class-max { position: abs; left: 150px; top: 0px; width: 1px; height: 1px; }
.kiv-config-sound-class-test { position: abs; left: 150px; top: 0px; width: 1px; height: 1px; }
)";
  build({audioClass(3, u"Music"), audioClass(5, u"Battle")}, sheet);
  parent->pack();
  panel->pack();
  auto image = vell::image::ImageBARGB::create(200, 100, true);
  vell::screen2d::Canvas canvas(image);
  panel->paint(canvas);
  // The level-1 anchor sits at 7 right of the parent's cell, 3 below it: (7, 23); the child's
  // middle line is 40.
  const vell::Point p = [&] {
    // The probes are offset by the panel's place in its parent.
    vell::Point o{panel->getRect().x, panel->getRect().y};
    return o;
  }();
  // The line runs from y = 23 down to 40, so y = 30 lies on it.
  EXPECT_EQ(image->getPixel(p.x + 7, p.y + 30), 0xFFFF0000u) << "the vertical line";
  // The child's cell starts at y = 30 and is 20 high, which puts its middle at 40.
  EXPECT_EQ(image->getPixel(p.x + 12, p.y + 40), 0xFFFF0000u) << "the horizontal line";
  // The cell starts at x = 20 and the line stops at 18, so 19 keeps the image's transparent 0.
  EXPECT_EQ(image->getPixel(p.x + 19, p.y + 40), 0u) << "ends 2 before the child's cell";
}

}  // namespace
}  // namespace kiv
