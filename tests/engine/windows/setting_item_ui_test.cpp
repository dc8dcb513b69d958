// The general tab's widgets, the tab itself and its message preview on a headless screen.
#include "engine/windows/setting_item_ui.h"

#include <gtest/gtest.h>

#include "engine/layers/virtual_font.h"
#include "engine/windows/general_config_panel.h"
#include "framework/image/image.h"
#include "tests/engine/windows/config_test_support.h"
#include "tests/support/image_dump.h"

namespace kiv {
namespace {

using namespace configtest;

// Records each notified name in arrival order, so a test can check how many times the callback was
// told as well as which items changed. An unwanted extra notification shows up as an extra entry.
class Callback final : public SettingItemUI::SettingItemValueChangedCallback {
 public:
  void valueChanged(const std::u16string& name) override { names.push_back(name); }
  std::vector<std::u16string> names;
};

// Shared fixture for the widget tests. The item under test stays a local of the test body, while
// the fixture owns the widget built for it, the panel it sits in and the callback that records its
// changes.
class SettingItemUITest : public vell::wul::widgettest::WidgetTest {
 protected:
  void SetUp() override {
    // The base SetUp runs first because the parent panel is created under root. The font samples
    // are static state of SettingItemUIFontString, so they are cleared both here and in TearDown
    // to keep one test's height, text or cached images out of the next.
    WidgetTest::SetUp();
    parent = vell::imagecompo::makeComponent<vell::wul::Panel>(root.get(), "", "");
    SettingItemUIFontString::resetSamples();
  }
  void TearDown() override {
    // The fixture gives up its panel before the base class tears down the screen the panel was
    // created on.
    parent.reset();
    SettingItemUIFontString::resetSamples();
    WidgetTest::TearDown();
  }
  template <class W>
  W* widget(SettingItem& item) {
    // The factory chooses the widget class from the item, and the cast below checks that choice
    // against W. The returned pointer does not own anything: it stays usable while made holds the
    // widget, and a second call to widget() replaces that one.
    made = makeSettingItemUI(parent.get(), item, &callback);
    auto* w = dynamic_cast<W*>(made.get());
    EXPECT_NE(w, nullptr);
    // Handles the events queued while building, so that what a test sees afterwards comes from its
    // own actions.
    drain();
    return w;
  }
  boost::intrusive_ptr<vell::wul::Panel> parent;
  boost::intrusive_ptr<SettingItemUI> made;
  Callback callback;
};

TEST(SettingItemUISliderSteps, FollowTheRange) {
  // The expected units fit one rule: 1 while the span is below 1000, and a hundredth of the span
  // from there on. So -500 to 1500 spans 2000 and gives 20, 0 to 999 still gives 1 rather than 9,
  // and an empty span such as 5 to 5 gives 1, never 0.
  struct Case {
    std::int32_t min, max, unit;
  } const cases[] = {{0, 10000, 100}, {0, 20, 1}, {0, 999, 1}, {0, 1000, 10}, {-500, 1500, 20}, {5, 5, 1}};
  for (const Case& c : cases) EXPECT_EQ(SettingItemUISlider::unitStep(c.min, c.max), c.unit) << c.min << ".." << c.max;
}

TEST_F(SettingItemUITest, SliderShowsTheValueAndWritesAMoveAtOnce) {
  LinearItem item(u"Speed", 0, 20, 7);
  auto* w = widget<SettingItemUISlider>(item);
  EXPECT_EQ(w->getId(), "panel_Speed");
  EXPECT_NE(w->findById("name_Speed"), nullptr);
  EXPECT_EQ(w->slider()->getValue(), 7);
  EXPECT_EQ(w->slider()->getUnitIncrement(), 1);
  EXPECT_EQ(w->slider()->getBlockIncrement(), 2);
  w->slider()->setValue(8, true);
  drain();
  EXPECT_EQ(item.getValue(), 8);
  // Exactly one entry: showing the initial 7 told the callback nothing, and the move to 8 told it
  // once.
  EXPECT_EQ(callback.names, std::vector<std::u16string>{u"Speed"});
  // Cancel: the value of the build, told as a change.
  w->revert();
  EXPECT_EQ(item.getValue(), 7);
  EXPECT_EQ(callback.names.size(), 2u);
  // A value outside the range is not stored, though the callback hears of it.
  w->setIntValue(21);
  EXPECT_EQ(item.getValue(), 7);
  EXPECT_EQ(callback.names.size(), 3u);
}

TEST_F(SettingItemUITest, RadioButtonsFromTheMinimum) {
  // Values 1 to 3 (a choice item whose range starts at 1).
  class FromOne final : public SettingItemInt {
   public:
    // The item is written out here because its minimum is 1, which separates the three numbers a
    // radio button deals with: its index in the group, the item's value and the caption derived
    // from that value.
    FromOne() : SettingItemInt(u"Mode", u"") {}
    std::int32_t getKind() const override { return kChoice; }
    std::int32_t getMin() const override { return 1; }
    std::int32_t getMax() const override { return 3; }
    std::int32_t getValue() override { return value; }
    void setValue(std::int32_t v) override { value = v; }
    std::optional<std::u16string> getChoiceCaption(std::int32_t i) const override {
      // The argument is the value, not the button's index. The third button stands for value 3, so
      // its caption is 'a' + 3, which is the "d" expected below; an index passed by mistake would
      // give "c".
      return std::u16string(1, static_cast<char16_t>(u'a' + i));
    }
    std::int32_t value = 2;
  } item;
  auto* w = widget<SettingItemUIRadioButton>(item);
  ASSERT_EQ(w->group().size(), 3);
  EXPECT_EQ(w->group().getButton(0)->getId(), "choice1");
  EXPECT_EQ(w->group().getButton(2)->getId(), "choice3");
  EXPECT_EQ(w->group().getButton(2)->getText(), u"d");
  // Index is value minus minimum: the starting value 2 selects index 1. In the other direction,
  // choosing index 2 further down must store 3.
  EXPECT_EQ(w->group().getSelectedIndex(), 1);
  EXPECT_TRUE(callback.names.empty()) << "showing the value is no change";
  w->group().setSelectedIndex(2);
  drain();
  EXPECT_EQ(item.value, 3);
  // Changes the item behind the widget's back; refresh() then has to read it again and select
  // index 0 for value 1.
  item.value = 1;
  w->refresh();
  drain();
  EXPECT_EQ(w->group().getSelectedIndex(), 0);
}

TEST_F(SettingItemUITest, CheckboxRevertTellsTheCallback) {
  FlagItem item(u"Skip", true);
  auto* w = widget<SettingItemUICheckbox>(item);
  EXPECT_EQ(w->button()->getId(), "checkbox_Skip");
  EXPECT_EQ(w->findById("name_Skip"), nullptr) << "the checkbox carries the title itself";
  EXPECT_TRUE(w->button()->isSelected());
  w->button()->setSelected(false);
  drain();
  EXPECT_FALSE(item.getBool());
  w->revert();
  EXPECT_TRUE(item.getBool());
  // One entry is from the click and one from the revert. A revert that restored the value silently
  // would leave whoever listens with the state from before it.
  EXPECT_EQ(callback.names, (std::vector<std::u16string>{u"Skip", u"Skip"}));
}

TEST_F(SettingItemUITest, DropDownWithAValueNotAmongItsChoices) {
  StringItem item(u"Voice", {u"A", u"B", u"C"}, u"Z");
  item.setStringDefault(u"C");
  auto* w = widget<SettingItemUIDropDownListString>(item);
  EXPECT_EQ(w->list()->getId(), "dropdown_Voice");
  EXPECT_EQ(w->list()->getItemCount(), 3);
  // An index equal to the item count stands for no selection, so the unknown value "Z" is neither
  // replaced by the first choice nor added to the list.
  EXPECT_EQ(w->list()->getSelectedIndex(), 3) << "no selection";
  w->list()->setSelectedIndex(1);
  drain();
  EXPECT_EQ(item.getString(), u"B");
  // "Reset Tab": the default, and the list shows it.
  w->resetToDefaults();
  // The list is compared with the item after refresh() and drain(). That moves its selection from
  // index 1 to 2, and the callback check below shows that this movement is not reported as a
  // user's choice either.
  w->refresh();
  drain();
  EXPECT_EQ(item.getString(), u"C");
  EXPECT_EQ(w->list()->getSelectedIndex(), 2);
  EXPECT_EQ(callback.names, std::vector<std::u16string>{u"Voice"}) << "a reset tells no one";
}

TEST_F(SettingItemUITest, FontSampleOptions) {
  struct Case {
    Opt height;
    std::int32_t expected;
  };
  // Heights of 0 and 2048 are refused and leave the default of 16, 24 is accepted, and the string
  // "24" is not converted to a number.
  const Case cases[] = {{Opt::integer(0), 16}, {Opt::integer(2048), 16}, {Opt::integer(24), 24},
                        {Opt::str(u"24"), 16}};
  for (const Case& c : cases) {
    // Needed in each round because the options are static: the string case follows the one that
    // sets 24, and without the reset that 24 could remain and hide whether the string was refused.
    SettingItemUIFontString::resetSamples();
    ScenarioHolder s(Opt::map({{"ConfigWindow", Opt::map({{"FontSampleHeight", c.height}})}}));
    ASSERT_TRUE(s.ok());
    SettingItemUIFontString::loadSampleOptions(s.get());
    EXPECT_EQ(SettingItemUIFontString::sampleHeight(), c.expected);
    // The scenario sets a height and no text, so the built-in sample text has to survive loading.
    EXPECT_EQ(SettingItemUIFontString::sampleText(), u"\u3042\u30a2Aa01");
  }
  ScenarioHolder s(Opt::map({{"ConfigWindow", Opt::map({{"FontSampleText", Opt::str(u"Xy")}})}}));
  SettingItemUIFontString::loadSampleOptions(s.get());
  EXPECT_EQ(SettingItemUIFontString::sampleText(), u"Xy");
}

TEST_F(SettingItemUITest, FontSamplesAreDrawnOncePerFace) {
  StringItem item(u"VirtualFontName_msg", {u"IPAGothic", u"DejaVu Sans"}, u"IPAGothic", SettingItem::kStringChoice);
  auto* w = widget<SettingItemUIFontString>(item);
  EXPECT_EQ(w->list()->getId(), "font_VirtualFontName_msg");
  EXPECT_EQ(SettingItemUIFontString::cachedSampleCount(), 0u) << "drawn when the list opens";
  w->list()->openDropBox();
  drain();
  ASSERT_NE(w->list()->getDropBox(), nullptr);
  EXPECT_EQ(w->list()->getDropBox()->getItemCount(), 2);
  EXPECT_EQ(SettingItemUIFontString::cachedSampleCount(), 2u);
  // Asks for green on purpose after the list has already drawn this face. The pixel search below
  // still expects white, which proves that the cached image is returned and the colour of a later
  // request is ignored.
  const auto sample = SettingItemUIFontString::getSampleImage(u"IPAGothic", 0xFF00FF00);
  EXPECT_EQ(sample->width(), 64);
  EXPECT_EQ(sample->height(), 16);
  // Drawn in the first request's colour (white without a style), kept for later requests.
  bool inked = false;
  // One fully opaque white pixel is enough; blended pixels at glyph edges do not match the
  // comparison. The search proves that text was drawn, not just that an image of the right size
  // exists.
  for (int y = 0; y < sample->height(); ++y)
    for (int x = 0; x < sample->width(); ++x) inked = inked || sample->getPixel(x, y) == 0xFFFFFFFFu;
  EXPECT_TRUE(inked);
  w->list()->closeDropBox();
  w->list()->openDropBox();
  drain();
  // Compares the image references, not the pixels: reopening the list and asking with another
  // colour must give the same object, and the count of two shows that no further sample was added.
  EXPECT_EQ(SettingItemUIFontString::getSampleImage(u"IPAGothic", 0), sample);
  EXPECT_EQ(SettingItemUIFontString::cachedSampleCount(), 2u);
  w->list()->closeDropBox();
}

// ---------------------------------------------------------------- the general tab

class GeneralPanelTest : public SettingItemUITest {
 protected:
  void SetUp() override {
    SettingItemUITest::SetUp();
    settings = std::make_shared<UserSettingManager>();
    // The speed item shares this percentage. In the tests below a setting s corresponds to (20 -
    // s) x 10 percent, so 100 is the middle setting 10, 15 gives 50 percent and 20 gives 0.
    speedValue = std::make_shared<std::int32_t>(100);
    settings->add(std::make_shared<ChoiceItem>(u"ScreenMode", std::vector<std::u16string>{u"W", u"F"}, 0));
    settings->add(std::make_shared<SettingItemUserMessageSpeed>(speedValue));
    settings->add(std::make_shared<LinearItem>(u"Other", 0, 20, 3));
  }
  GeneralConfigPanel* build(const Opt& tabMap, const Opt& more = Opt::map({})) {
    // The scenario is kept in the fixture because the context receives a plain pointer from get().
    // "Tab" holds the options of this one tab, while "ConfigWindow" holds those for the window,
    // such as the preview's mode and message.
    scenario = std::make_unique<ScenarioHolder>(Opt::map({{"Tab", tabMap}, {"ConfigWindow", more}}));
    EXPECT_TRUE(scenario->ok());
    general = vell::imagecompo::makeComponent<GeneralConfigPanel>(parent.get(), "tab0-panel", "kiv-config-general-panel");
    ConfigContext context;
    context.scenario = scenario->get();
    context.settings = settings;
    general->init(context, scenario->get()->getOptionMap("Tab"));
    drain();
    return general.get();
  }
  std::shared_ptr<UserSettingManager> settings;
  std::shared_ptr<std::int32_t> speedValue;
  std::unique_ptr<ScenarioHolder> scenario;
  boost::intrusive_ptr<GeneralConfigPanel> general;
};

TEST_F(GeneralPanelTest, CategoriesWidgetsAndPreviewFromTheItems) {
  GeneralConfigPanel* g = build(Opt::map({{"Items", Opt::tuple({Opt::str(u"ScreenMode"), Opt::str(u"-"),
                                                                Opt::str(u"UserMessageSpeed"), Opt::str(u"@MessagePreview"),
                                                                Opt::str(u"-"), Opt::str(u"-"), Opt::str(u"screenmode"),
                                                                Opt::integer(4), Opt::str(u"@Unknown")})}}));
  // Three "-" entries split the list into four categories, and two in a row leave an empty one
  // between them. The unmatched name, the integer and the unknown "@" entry add no widget and
  // cause no failure.
  ASSERT_EQ(g->categories().size(), 4u);
  EXPECT_EQ(g->categories()[3]->getId(), "tab0-panel-cat3");
  EXPECT_NE(dynamic_cast<SettingItemUIRadioButton*>(g->categories()[0]->findById("panel_ScreenMode")), nullptr);
  EXPECT_NE(dynamic_cast<SettingItemUISlider*>(g->categories()[1]->findById("panel_UserMessageSpeed")), nullptr);
  ASSERT_EQ(g->previews().size(), 1u);
  EXPECT_EQ(g->previews()[0]->getParent(), g->categories()[1]);
  EXPECT_TRUE(g->categories()[2]->getChildren().empty());
  EXPECT_TRUE(g->categories()[3]->getChildren().empty()) << "a name in other letter case is no item";
  // Counts the two setting widgets; the preview is listed in previews() and is not one of the
  // child panels.
  EXPECT_EQ(g->childPanels().size(), 2u);
}

TEST_F(GeneralPanelTest, ATabWithoutItemsHasOneEmptyCategory) {
  GeneralConfigPanel* g = build(Opt::map({{"Name", Opt::str(u"x")}}));
  ASSERT_EQ(g->categories().size(), 1u);
  EXPECT_TRUE(g->categories()[0]->getChildren().empty());
}

TEST_F(GeneralPanelTest, TheSpeedRestartsThePreviewOtherItemsDoNot) {
  GeneralConfigPanel* g = build(Opt::map({{"Items", Opt::tuple(words({u"UserMessageSpeed", u"Other", u"@MessagePreview"}))}}),
                                Opt::map({{"MessagePreviewManualMode", Opt::integer(1)}}));
  MessagePreviewPanel* p = g->previews()[0];
  EXPECT_FALSE(p->isRunning()) << "manual mode waits for its button";
  dynamic_cast<SettingItemUISlider*>(g->findById("panel_Other"))->slider()->setValue(9, true);
  drain();
  EXPECT_FALSE(p->isRunning());
  // The path under test runs from the slider through the item's change notification to the general
  // panel, which starts the preview although manual mode has kept it idle so far.
  dynamic_cast<SettingItemUISlider*>(g->findById("panel_UserMessageSpeed"))->slider()->setValue(15, true);
  drain();
  EXPECT_TRUE(p->isRunning());
  EXPECT_EQ(p->position(), 0);
  // Half of 15 ms is 7.5, cut to 7 by integer arithmetic.
  EXPECT_EQ(p->periodInUse(), 7) << "speed 15: 5 x 10 percent of 15 ms";
  // The first character waits for the restart delay of 100 ms, not for the 7 ms period. The two
  // steps of 99 and 1 pin the exact moment.
  advance(99);
  EXPECT_EQ(p->position(), 0);
  advance(1);
  EXPECT_EQ(p->position(), 1) << "100 ms after the change";
}

// ---------------------------------------------------------------- the message preview

class PreviewTest : public GeneralPanelTest {
 protected:
  // Makes a preview directly, without a general panel or scenario, and gives it the fixture's
  // settings. The returned pointer is held by previewRef; another call moves that reference to the
  // new preview.
  MessagePreviewPanel* preview() {
    auto p = vell::imagecompo::makeComponent<MessagePreviewPanel>(parent.get(), "", "kiv-config-message-preview");
    previewRef = p;
    p->setSettings(settings);
    return p.get();
  }
  boost::intrusive_ptr<MessagePreviewPanel> previewRef;
};

// The engine's wait per character, 60 ms.
class AutoClickWaitItem final : public SettingItemIntLinear {
 public:
  AutoClickWaitItem() : SettingItemIntLinear(u"AutoClickWait", u"", 0, 200, u"Short", u"Long") {}
  std::int32_t getValue() override { return 60; }
  void setValue(std::int32_t) override {}
};

TEST_F(PreviewTest, PeriodFollowsTheMessageSpeed) {
  struct Case {
    // The period is what the speed gives and inUse what the timer runs with. Setting 20 means 0
    // percent and so a period of 0, which the running timer raises to 1 ms. Setting 0 means 200
    // percent, hence 30.
    std::int32_t setting, period, inUse;
  } const cases[] = {{10, 15, 15}, {20, 0, 1}, {0, 30, 30}};
  for (const Case& c : cases) {
    settings->findItem(u"UserMessageSpeed")->setValue(c.setting);
    MessagePreviewPanel* p = preview();
    EXPECT_EQ(p->characterPeriod(), c.period) << c.setting;
    p->start(0);
    EXPECT_EQ(p->periodInUse(), c.inUse) << c.setting;
    p->stop();
  }
  MessagePreviewPanel* bare = preview();
  // Without settings the period falls back to the plain 15 ms, the same as 100 percent.
  bare->setSettings(nullptr);
  EXPECT_EQ(bare->characterPeriod(), 15);
}

TEST_F(PreviewTest, WaitCountsCharactersSurrogatePairsAsOne) {
  MessagePreviewPanel* p = preview();
  EXPECT_EQ(p->waitTime(), 500) << "no auto-click wait item";
  settings->add(std::make_shared<AutoClickWaitItem>());
  // With the item present the wait is 60 ms per character plus a fixed 300: twenty characters give
  // 1200 + 300 = 1500, and an empty message still waits the 300. The surrogate pair below has four
  // units in total but counts as three characters.
  p->setMessage(u"01234567890123456789");
  EXPECT_EQ(p->waitTime(), 1500);
  p->setMessage(u"");
  EXPECT_EQ(p->waitTime(), 300);
  p->setMessage(u"a\U0001F600b");
  EXPECT_EQ(p->waitTime(), 3 * 60 + 300);
  p->setSettings(nullptr);
  EXPECT_EQ(p->waitTime(), 500);
}

TEST_F(PreviewTest, RevealStepsOverASurrogatePairAndRunsAgainAfterTheWait) {
  settings->findItem(u"UserMessageSpeed")->setValue(10);
  settings->add(std::make_shared<AutoClickWaitItem>());
  MessagePreviewPanel* p = preview();
  p->setMessage(u"a\U0001F600b");
  p->start(0);
  advance(1);
  // With a start delay of 0 the first character appears at 1 ms, and the next ones follow at 16
  // and 31 ms.
  EXPECT_EQ(p->position(), 1);
  EXPECT_EQ(p->label()->getText(), u"a");
  advance(15);
  EXPECT_EQ(p->position(), 3) << "both units of the pair at once";
  advance(15);
  EXPECT_EQ(p->state(), MessagePreviewPanel::kWaiting);
  EXPECT_EQ(p->label()->getText(), u"a\U0001F600b");
  // Whole at 30 ms, then the wait of three characters.
  advance(30 + 3 * 60 + 300 - 31 - 1);
  // The clock stands at 509 ms: 31 ms of revealing and the 478 just added. The wait of 480 ms is
  // counted from 30 ms, so it ends at 510, one step further on.
  EXPECT_EQ(p->state(), MessagePreviewPanel::kWaiting);
  advance(1);
  EXPECT_EQ(p->state(), MessagePreviewPanel::kRevealing) << "runs without end";
  EXPECT_EQ(p->position(), 0);
}

TEST_F(PreviewTest, ManualModesRunOnceOrTwice) {
  for (std::int32_t mode : {1, 2}) {
    SCOPED_TRACE(mode);
    // The fastest speed keeps the reveal to a few milliseconds, so nearly the whole run is the 500
    // ms wait used when no auto-click item exists. Two runs therefore fit well inside the 5000 ms
    // limit of the loop.
    settings->findItem(u"UserMessageSpeed")->setValue(20);
    GeneralConfigPanel* g = build(Opt::map({{"Items", Opt::tuple(words({u"@MessagePreview"}))}}),
                                  Opt::map({{"MessagePreviewManualMode", Opt::integer(mode)},
                                            {"MessagePreviewMessage", Opt::str(u"ab")}}));
    MessagePreviewPanel* p = g->previews()[0];
    EXPECT_FALSE(p->isRunning());
    EXPECT_EQ(p->label()->getText(), u"ab") << "idle shows the whole text";
    vell::wul::AbstractButton* test = nullptr;
    for (auto* c : p->getChildren())
      if (auto* b = dynamic_cast<MessagePreviewControlButton*>(c)) test = b;
    ASSERT_NE(test, nullptr);
    test->fireActionPerformed();
    drain();
    std::int32_t runs = 0;
    for (int ms = 0; ms < 5000 && p->isRunning(); ++ms) {
      // The state is read before the clock moves, so leaving the wait is noticed on the very
      // millisecond it happens. That counts a finished run whether the preview then reveals again
      // or stops. The limit on ms ends the loop even if the preview never stops.
      const bool waiting = p->state() == MessagePreviewPanel::kWaiting;
      advance(1);
      if (waiting && p->state() != MessagePreviewPanel::kWaiting) ++runs;
    }
    EXPECT_FALSE(p->isRunning());
    EXPECT_EQ(runs, mode) << "the last run ends in a stop";
    EXPECT_EQ(p->label()->getText(), u"ab");
    general.reset();
  }
}

TEST_F(PreviewTest, AClickRestartsFromTheFirstCharacter) {
  settings->findItem(u"UserMessageSpeed")->setValue(10);
  MessagePreviewPanel* p = preview();
  p->setMessage(u"abcdef");
  p->start(0);
  advance(31);
  // Characters appear at 1, 16 and 31 ms.
  EXPECT_EQ(p->position(), 3);
  vell::imagecompo::RoutedEventArgs args{};
  p->onLeftPressed(args);
  EXPECT_EQ(p->position(), 0);
  // After a click the first character comes 1 ms later, without the 100 ms delay that follows a
  // change of the speed slider.
  advance(1);
  EXPECT_EQ(p->position(), 1);
}

TEST_F(PreviewTest, BackgroundOpacityFollowsTheScenarioSetting) {
  auto any = std::make_shared<SettingItemAnyInt>(u"Glass", u"t", SettingItem::kLinear, 0, 4, u"", u"",
                                                 std::vector<std::u16string>{}, 2);
  settings->add(any);
  settings->add(std::make_shared<LinearItem>(u"Engine", 0, 4, 2));
  // The opacity is value x 255 / divisor in integers: 2 x 255 / 4 = 127. A divisor of 0 gives full
  // opacity instead of a division. "Engine" is not a SettingItemAnyInt and "Nothing" does not
  // exist, so both leave the label as it was.
  struct Case {
    const char16_t* name;
    std::int32_t divisor, opacity;
  } const cases[] = {{u"Glass", 4, 127}, {u"Glass", 0, 255}, {u"Engine", 4, 33}, {u"Nothing", 4, 33}};
  for (const Case& c : cases) {
    MessagePreviewPanel* p = preview();
    // 33 is a marker that no calculation in these cases produces, so finding it again proves the
    // label was left untouched.
    p->label()->setBackgroundOpacity(33);
    p->setBGOpacitySetting(c.name, c.divisor);
    EXPECT_EQ(p->label()->getEffectiveBackgroundOpacity(), c.opacity) << c.divisor;
  }
  MessagePreviewPanel* p = preview();
  p->setBGOpacitySetting(u"Glass", 4);
  any->setValue(4);
  EXPECT_EQ(p->label()->getEffectiveBackgroundOpacity(), 255) << "follows the item";
  // A preview that is gone has left the item's observers.
  parent->removeChild(p);
  previewRef.reset();
  // There is no value to compare here. The change makes the item call its observers, which must no
  // longer include the preview released just above.
  any->setValue(1);
}


// The preview's font follows the virtual font; the other labels of the window keep the style's
// font, which they share.
TEST_F(PreviewTest, TheVirtualFontChangesThePreviewOnly) {
  MessagePreviewPanel* p = preview();
  // Uses the same style as the preview's own label, so it would show a change made to the shared
  // text renderer.
  auto other = vell::imagecompo::makeComponent<vell::wul::TextLabel>(parent.get(), "", "kiv-config-message-preview-text");
  ASSERT_TRUE(p->label()->getTextRenderer() && other->getTextRenderer());
  const std::u16string before = other->getTextRenderer()->getFaceName();
  auto fonts = std::make_shared<VirtualFontNameTable>();
  fonts->add(u"Sample", u"Message font", 0, u"Preview Face");
  p->setVirtualFont(fonts, u"Sample");
  EXPECT_EQ(p->label()->getTextRenderer()->getFaceName(), u"Preview Face");
  EXPECT_EQ(other->getTextRenderer()->getFaceName(), before);
  // Changes the table after the preview was connected to it. The preview has to pick up the new
  // face by itself, without a second setVirtualFont(), once the queued events are handled.
  fonts->setFontName(u"Sample", u"Chosen Face");
  drain();
  EXPECT_EQ(p->label()->getTextRenderer()->getFaceName(), u"Chosen Face");
  EXPECT_EQ(other->getTextRenderer()->getFaceName(), before);
}
}  // namespace
}  // namespace kiv
