// The settings window of a small game, played headless as the player plays it (F2, clicks,
// keys, the wheel) in the program's built-in style sheet: the key tab's addition panel and its
// lists, the binding list's scrolling and keys, the message font's drop-down list and the face
// it gives the message, the layout of the general and sound tabs, the tabs' reset buttons and
// what the tabs show after a reset or a change on another tab, and the message preview's pace
// and text. Failing pictures are written into the test's output folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/app/app_base.h"
#include "engine/app/app_base_traits.h"
#include "engine/layers/virtual_font.h"
#include "engine/media/audio_manager.h"
#include "engine/script/user_settings.h"
#include "engine/text/text_area_layer.h"
#include "engine/windows/key_map_config_panel.h"
#include "framework/core/key_names.h"
#include "framework/platform/utf.h"
#include "framework/ui/drop_down.h"
#include "framework/ui/key_command_map.h"
#include "framework/ui/list_box.h"
#include "framework/ui/slider.h"
#include "framework/ui/text_label.h"
#include "tests/support/app_test_env.h"
#include "tests/support/image_dump.h"
#include "tests/support/played_game.h"
#include "tests/support/settings_game.h"

namespace tessaro09sys::testing {
namespace {

namespace game = vell::testsupport::settingsgame;
using vell::Point;
using vell::Rect;

constexpr char kFontList[] = "font_VirtualFontName_MsgFont";
constexpr char kFontBox[] = "font_VirtualFontName_MsgFont--kiv-config-setting-item-font--dropbox";
constexpr char kBindings[] = "current-list-box";

class SettingsWindow : public kiv::testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(game::useGameFonts());
  }
  Played play(const std::vector<PlayStep>& steps, const game::Plan& plan = {}) {
    Played p = playHeadless(writeScenario(game::scenario(plan)), steps);
    EXPECT_TRUE(p.ran);
    EXPECT_TRUE(p.complete) << p.failure;
    return p;
  }
};

template <class T>
T* find(kiv::AppBase& app, const std::string& id) {
  return dynamic_cast<T*>(findComponent(app, id));
}

bool inside(const Rect& inner, const Rect& outer) {
  return !inner.isEmpty() && inner.x >= outer.x && inner.y >= outer.y && inner.right() <= outer.right() &&
         inner.bottom() <= outer.bottom();
}

Rect rectOf(kiv::AppBase& app, const std::string& id) {
  const auto* c = findComponent(app, id);
  return c ? windowRect(app, *c) : Rect();
}

// The part of a picture in that rectangle.
Picture crop(const Picture& from, const Rect& r) {
  auto out = vell::image::ImageBRGB::create(std::max(r.width, 1), std::max(r.height, 1), 4);
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) out->setPixel(x, y, 0xFF000000u | from->getPixelRgb(r.x + x, r.y + y));
  return out;
}

bool uniform(const Picture& picture, const Rect& r) {
  const std::uint32_t first = picture->getPixelRgb(r.x, r.y);
  for (int y = r.y; y < r.bottom(); ++y)
    for (int x = r.x; x < r.right(); ++x)
      if (picture->getPixelRgb(x, y) != first) return false;
  return true;
}

// The window x at which a label's text ends, drawn from the left of its content.
std::int64_t textEnd(kiv::AppBase& app, vell::wul::TextLabel& label) {
  const std::int32_t inset = label.getContentRect().x - label.getRect().x;
  return windowRect(app, label).x + inset +
         label.getTextRenderer()->measureText(label.getText(), label.getLineSpace()).width;
}

std::string dumped(const Picture& picture, const std::string& name) {
  return picture ? vell::testsupport::dumpImage(*picture, name) : "(no picture)";
}

// The slider of that id in the shown tab.
std::int32_t sliderValue(kiv::AppBase& app, const std::string& id) {
  auto* s = find<vell::wul::SliderBase>(app, id);
  return s ? s->getValue() : -1;
}

// ---------------------------------------------------------------- the key tab

TEST_F(SettingsWindow, TheKeyTabShowsItsAdditionPanelAndAddsABinding) {
  std::u16string command;
  Rect addition;
  Played p = play({
      key("F2"),
      checked(click(centreOf("tab2"), "keys"),
              [&addition](kiv::AppBase& app) {
                addition = rectOf(app, "addition-panel");
                const Rect panel = rectOf(app, "tab2-panel");
                const Rect reset = rectOf(app, "reset-button");
                for (const char* id : {"addition-command-list", "addition-key-list", "addition-modifier-ctrl",
                                       "addition-modifier-shift", "addition-modifier-press", "addition-button-add",
                                       kBindings, "current-button-remove"}) {
                  const Rect r = rectOf(app, id);
                  EXPECT_TRUE(inside(r, panel) && r.bottom() <= reset.y) << id << " is not above the tab's footer";
                  EXPECT_TRUE(centreOf(id)(app)) << id << " is covered";
                }
                // The keys in view (the mouse buttons first) show their names whole.
                auto* keys = find<vell::wul::ListBox>(app, "addition-key-list");
                ASSERT_NE(keys, nullptr);
                std::int32_t seen = 0;
                for (std::int32_t i = 0; i < keys->getItemCount(); ++i) {
                  vell::wul::AbstractButton* item = keys->getGroup().getButton(i);
                  if (!inside(windowRect(app, *item), windowRect(app, *keys))) continue;
                  ++seen;
                  const auto& view = item->getView();
                  ASSERT_TRUE(view && view->textRenderer);
                  const std::int32_t width = view->textRenderer->measureText(item->getText(), 0).width;
                  EXPECT_LE(view->textLeft[vell::wul::ButtonView::Normal] + width, item->getContentRect().width)
                      << vell::platform::utf16ToUtf8(item->getText()) << " is cut";
                }
                EXPECT_GE(seen, 3);
              }),
      click(entryOf("addition-command-list", 1)),
      checked(click(entryOf("addition-key-list", 3)),
              [](kiv::AppBase& app) {
                EXPECT_EQ(find<vell::wul::ListBox>(app, "addition-key-list")->getItemText(3), u"BackSpace");
              }),
      click(centreOf("addition-modifier-ctrl")),
      checked(click(centreOf("addition-button-add"), "added"),
              [&command](kiv::AppBase& app) {
                command = vell::wul::getKeyCommandMap().getCommandNames().at(1);
                vell::wul::KeyStroke stroke;
                stroke.keyCode = vell::core::findKeyCodeByName("BackSpace");
                stroke.modifiers = vell::wul::KeyStroke::kCtrl;
                stroke.press = true;
                const auto all = vell::wul::getKeyCommandMap().getAllBindings();
                EXPECT_NE(std::find(all.begin(), all.end(), std::make_pair(command, stroke)), all.end());
                auto* panel = find<kiv::KeyMapConfigPanel>(app, "tab2-panel");
                auto* list = find<vell::wul::ListBox>(app, kBindings);
                ASSERT_TRUE(panel && list);
                const std::int32_t row = list->getSelectedIndex();
                ASSERT_GE(row, 0);
                EXPECT_EQ(panel->bindings().at(static_cast<std::size_t>(row)), std::make_pair(command, stroke));
                EXPECT_TRUE(entryOf(kBindings, row)(app)) << "the new row is out of sight";
              }),
  });
  ASSERT_TRUE(p.looks[1] && p.looks[5]);
  ASSERT_FALSE(addition.isEmpty());
  // The addition panel shows the choices made in it.
  EXPECT_FALSE(vell::testsupport::imagesEqual(*crop(p.looks[1], addition), *crop(p.looks[5], addition),
                                              "addition-unchanged"));
}

// The thumb's length is the visible share of the rows; the wheel reaches the last row and a drag
// of the thumb the first one again.
TEST_F(SettingsWindow, TheBindingListScrollsToEveryRow) {
  Played p = play({
      key("F2"),
      checked(click(centreOf("tab2"), "top"),
              [](kiv::AppBase& app) {
                auto* list = find<vell::wul::ListBox>(app, kBindings);
                ASSERT_NE(list, nullptr);
                vell::wul::ScrollTrack* track = list->getScrollbar()->getTrack();
                const std::int32_t range = track->getMaximum() - track->getMinimum();
                ASSERT_GT(range, 2 * track->getExtent()) << "too few rows to scroll";
                const std::int32_t length = track->getRect().height;
                const std::int32_t thumb = track->getView()->getThumbRect(*track).height;
                EXPECT_NEAR(thumb, static_cast<std::int64_t>(length) * track->getExtent() / range, 2);
                // The bar keeps to the list's height.
                EXPECT_LT(list->getScrollbar()->getRect().height, list->getRect().height);
                EXPECT_GT(list->getScrollbar()->getRect().height, list->getRect().height - 8);
              }),
      checked(wheel(centreOf(kBindings), -30, "wheeled"),
              [](kiv::AppBase& app) {
                auto* list = find<vell::wul::ListBox>(app, kBindings);
                EXPECT_TRUE(entryOf(kBindings, list->getItemCount() - 1)(app)) << "the last row is out of sight";
                EXPECT_FALSE(entryOf(kBindings, 0)(app));
              }),
      press(thumbOf(kBindings)),
      moveTo(trackPointOf(kBindings, 10)),
      checked(release(trackPointOf(kBindings, 10), "dragged"),
              [](kiv::AppBase& app) {
                auto* list = find<vell::wul::ListBox>(app, kBindings);
                EXPECT_EQ(list->getScrollbar()->getTrack()->getValue(), 0);
                EXPECT_TRUE(entryOf(kBindings, 0)(app)) << "the first row is out of sight";
              }),
      press(thumbOf(kBindings)),
      moveTo(trackPointOf(kBindings, 990)),
      checked(release(trackPointOf(kBindings, 990), "dragged-down"),
              [](kiv::AppBase& app) {
                auto* list = find<vell::wul::ListBox>(app, kBindings);
                EXPECT_TRUE(entryOf(kBindings, list->getItemCount() - 1)(app)) << "the last row is out of sight";
              }),
  });
  ASSERT_TRUE(p.looks[1] && p.looks[2]);
  const Rect list = Rect(p.points[2]->x - 100, p.points[2]->y - 80, 200, 160);
  EXPECT_FALSE(vell::testsupport::imagesEqual(*crop(p.looks[1], list), *crop(p.looks[2], list), "wheel-unseen"));
}

// A click on a row gives the list the keys: Down, End, Home and Page Down move the selection,
// and the row chosen comes into sight with the selection's colour; the list keeps it while
// another tab is shown.
TEST_F(SettingsWindow, DownEndHomeAndPageDownMoveTheSelection) {
  const auto selected = [](std::int32_t want) {
    return [want](kiv::AppBase& app) {
      auto* list = find<vell::wul::ListBox>(app, kBindings);
      ASSERT_NE(list, nullptr);
      const std::int32_t row = want < 0 ? list->getItemCount() + want : want;
      EXPECT_EQ(list->getSelectedIndex(), row);
      EXPECT_TRUE(entryOf(kBindings, row)(app)) << "row " << row << " is out of sight";
    };
  };
  std::vector<Rect> rows;
  std::int32_t paged = -1;
  Played p = play({
      key("F2"),
      click(centreOf("tab2")),
      checked(click(entryOf(kBindings, 0)), selected(0)),
      checked(key("Down", "down"),
              [&](kiv::AppBase& app) {
                selected(1)(app);
                auto* list = find<vell::wul::ListBox>(app, kBindings);
                for (std::int32_t i = 0; i < 3; ++i) rows.push_back(windowRect(app, *list->getGroup().getButton(i)));
              }),
      checked(key("End", "end"), selected(-1)),
      checked(key("Home", "home"), selected(0)),
      checked(key("Next", "page-down"),
              [&paged](kiv::AppBase& app) {
                auto* list = find<vell::wul::ListBox>(app, kBindings);
                paged = list->getSelectedIndex();
                EXPECT_GT(paged, 4);
                EXPECT_TRUE(entryOf(kBindings, paged)(app));
              }),
      // Back from another tab, the list keeps its choice.
      click(centreOf("tab0")),
      checked(click(centreOf("tab2")), [&paged, selected](kiv::AppBase& app) { selected(paged)(app); }),
  });
  ASSERT_TRUE(p.looks[3]);
  ASSERT_EQ(rows.size(), 3u);
  // After Down row 1 has the selection's colour at its left edge, rows 0 and 2 the plain one.
  const auto edge = [&](std::size_t row) { return p.looks[3]->getPixelRgb(rows[row].x + 3, rows[row].y + 3); };
  EXPECT_NE(edge(1), edge(2)) << dumped(p.looks[3], "down");
  EXPECT_EQ(edge(0), edge(2)) << dumped(p.looks[3], "down");
}

// Sorted by key, the rows' long command titles end before the key column: the key text starts
// after a gap in which nothing is drawn.
TEST_F(SettingsWindow, InKeySortLongTitlesStopBeforeTheKeyColumn) {
  bool someCut = false;
  Picture seen;
  std::vector<Rect> gaps;
  Played p = play({
      key("F2"),
      click(centreOf("tab2")),
      checked(click(centreOf("current-list-title-key"), "by-key"),
              [&](kiv::AppBase& app) {
                auto* list = find<vell::wul::ListBox>(app, kBindings);
                ASSERT_NE(list, nullptr);
                const Rect box = windowRect(app, *list);
                for (std::int32_t i = 0; i < list->getItemCount(); ++i) {
                  auto* item = list->getGroup().getButton(i);
                  const Rect row = windowRect(app, *item);
                  if (!inside(row, box)) continue;
                  ASSERT_EQ(item->getChildren().size(), 2u);
                  auto* title = dynamic_cast<vell::wul::TextLabel*>(item->getChildren()[0]);
                  auto* keyText = dynamic_cast<vell::wul::TextLabel*>(item->getChildren()[1]);
                  ASSERT_TRUE(title && keyText);
                  if (title->getTextRenderer()->measureText(title->getText(), 0).width > title->getContentRect().width)
                    someCut = true;
                  const Rect k = windowRect(app, *keyText);
                  gaps.push_back(Rect(k.x, row.y + 1, 8, row.height - 2));
                }
              }),
  });
  ASSERT_TRUE(p.looks[2]);
  EXPECT_TRUE(someCut) << "no title is long enough to be cut";
  ASSERT_FALSE(gaps.empty());
  std::vector<std::int32_t> crossed;
  for (const Rect& g : gaps)
    if (!uniform(p.looks[2], g)) crossed.push_back(g.y);
  EXPECT_TRUE(crossed.empty()) << "text in the gap of the rows at y " << ::testing::PrintToString(crossed) << ": "
                               << dumped(p.looks[2], "by-key");
}

// ---------------------------------------------------------------- the message font

// The list opens on a click, on a press still held, on Down (the list has the keys again after
// Escape closed it) and on the wheel; open, its box stands over the window with the installed
// faces, whole within the window, and a press outside closes it.
TEST_F(SettingsWindow, TheFontListOpensOnAClickAPressDownAndTheWheel) {
  const auto open = [](bool want) {
    return [want](kiv::AppBase& app) {
      auto* list = find<vell::wul::DropDownList>(app, kFontList);
      ASSERT_NE(list, nullptr);
      EXPECT_EQ(list->getDropBox() != nullptr, want);
      if (!want || !list->getDropBox()) return;
      EXPECT_TRUE(centreOf(kFontBox)(app)) << "the box is covered";
      ASSERT_EQ(list->getDropBox()->getItemCount(), list->getItemCount());
      EXPECT_NE(list->findItem(game::kDefaultFace), list->getItemCount());
      EXPECT_NE(list->findItem(u"IPAMincho"), list->getItemCount());
    };
  };
  Rect box;
  Played p = play({
      checked(key("F2", "closed"), open(false)),
      checked(click(centreOf(kFontList), "clicked"),
              [&](kiv::AppBase& app) {
                open(true)(app);
                box = rectOf(app, kFontBox);
              }),
      checked(key("Escape"), open(false)),
      checked(key("Down", "key"), open(true)),
      checked(click(centreOf("header")), open(false)),
      checked(press(centreOf(kFontList), "held"), open(true)),
      checked(release(centreOf(kFontList)), open(true)),
      checked(click(centreOf("header")), open(false)),
      checked(wheel(centreOf(kFontList), -1, "wheel"), open(true)),
  });
  ASSERT_TRUE(p.looks[0] && p.looks[1] && p.looks[3] && p.looks[8]);
  ASSERT_FALSE(box.isEmpty());
  // The list stands low in the window: its box opens above it rather than past the window's edge.
  EXPECT_TRUE(inside(box, Rect(0, 0, game::kWidth, game::kHeight))) << dumped(p.looks[1], "clicked");
  const Picture closed = crop(p.looks[0], box);
  EXPECT_FALSE(vell::testsupport::imagesEqual(*closed, *crop(p.looks[1], box), "click-shows-no-box"));
  // Opened by a key or the wheel, with the pointer resting, the box looks as opened by the click.
  EXPECT_TRUE(vell::testsupport::imagesEqual(*crop(p.looks[1], box), *crop(p.looks[3], box), "key-box"));
  EXPECT_TRUE(vell::testsupport::imagesEqual(*crop(p.looks[1], box), *crop(p.looks[8], box), "wheel-box"));
}

// The face chosen in the list draws the message: after OK it looks as in a game whose message
// font has that face by default.
TEST_F(SettingsWindow, TheChosenFaceDrawsTheMessage) {
  const Rect message(game::kMessageX, game::kMessageY, game::kMessageWidth, game::kMessageHeight);
  game::Plan mincho;
  mincho.messageFace = u"IPAMincho";
  const Played reference = play({look("scene")}, mincho);
  // A game of its own: nothing stored by the first.
  std::filesystem::remove_all(root.path() / "config");
  const auto minchoEntry = [](kiv::AppBase& app) -> std::optional<Point> {
    auto* list = find<vell::wul::DropDownList>(app, kFontList);
    return list ? entryOf(kFontBox, list->findItem(u"IPAMincho"))(app) : std::nullopt;
  };
  Played p = play({
      look("gothic"),
      key("F2"),
      click(centreOf(kFontList)),
      checked(click(minchoEntry),
              [](kiv::AppBase& app) {
                EXPECT_EQ(app.traits().userSettingManager->findItem(game::kFontSetting)->getString(), u"IPAMincho");
                EXPECT_EQ(find<vell::wul::DropDownList>(app, kFontList)->getSelectedText(), u"IPAMincho");
              }),
      click(centreOf("ok-button"), "mincho"),
  });
  ASSERT_TRUE(reference.looks[0] && p.looks[0] && p.looks[4]);
  EXPECT_FALSE(vell::testsupport::imagesEqual(*crop(p.looks[0], message), *crop(p.looks[4], message), "unchanged"));
  EXPECT_TRUE(
      vell::testsupport::imagesEqual(*crop(reference.looks[0], message), *crop(p.looks[4], message), "message"));
}

// ---------------------------------------------------------------- layout

// Every tab ends in its footer with the reset button, inside the tab.
TEST_F(SettingsWindow, EveryTabHasItsResetButton) {
  const auto resetShown = [](const char* tab) {
    return [tab](kiv::AppBase& app) {
      EXPECT_TRUE(inside(rectOf(app, "reset-button"), rectOf(app, tab))) << tab;
      EXPECT_TRUE(centreOf("reset-button")(app)) << tab;
    };
  };
  play({
      checked(key("F2"), resetShown("tab0-panel")),
      checked(click(centreOf("tab1")), resetShown("tab1-panel")),
      checked(click(centreOf("tab2")), resetShown("tab2-panel")),
  });
}

// A class's controls stand on one line in order, the row as high as its controls, its name whole.
void expectRow(kiv::AppBase& app, std::int32_t c, bool fullSet) {
  const std::string base = "sound-class" + std::to_string(c) + "-";
  std::vector<std::string> parts = {"name", "enabled"};
  if (fullSet) parts.insert(parts.end(), {"down", "min"});
  parts.push_back("volume");
  if (fullSet) parts.insert(parts.end(), {"max", "up"});
  std::optional<Rect> last;
  for (const std::string& part : parts) {
    const Rect r = rectOf(app, base + part);
    ASSERT_FALSE(r.isEmpty()) << base + part;
    if (last) {
      EXPECT_NEAR(r.y + r.height / 2, last->y + last->height / 2, 1) << base + part << " is on another line";
      EXPECT_GE(r.x, last->right()) << base + part;
    }
    last = r;
  }
  EXPECT_EQ(rectOf(app, base + "control").height, 28) << base;
  // The name shows whole in its cell.
  auto* name = find<vell::wul::TextLabel>(app, base + "text");
  ASSERT_NE(name, nullptr) << base;
  EXPECT_LE(textEnd(app, *name), std::min(windowRect(app, *name).right(), rectOf(app, base + "name").right()))
      << base << "text is cut";
}

// On the general tab the audio classes' rows are whole, with the name, the switch and the
// volume; the wheel brings the last one up and its slider takes a click.
TEST_F(SettingsWindow, TheGeneralTabsAudioRowsAreWholeAndScroll) {
  constexpr std::int32_t kLast = game::kClassCount - 1;
  Played p = play({
      checked(key("F2", "general"),
              [](kiv::AppBase& app) {
                for (std::int32_t c = 0; c < game::kClassCount; ++c) expectRow(app, c, false);
                for (std::int32_t c = 0; c < 4; ++c)
                  EXPECT_TRUE(centreOf("sound-class" + std::to_string(c) + "-volume")(app)) << c;
                EXPECT_EQ(findComponent(app, "sound-class0-min"), nullptr);
              }),
      checked(wheel(centreOf("sound-class2-enabled"), -10, "scrolled"),
              [](kiv::AppBase& app) {
                expectRow(app, kLast, false);
                EXPECT_TRUE(centreOf("sound-class" + std::to_string(kLast) + "-control")(app));
                EXPECT_LE(rectOf(app, "sound-class" + std::to_string(kLast) + "-control").bottom(),
                          rectOf(app, "reset-button").y);
              }),
      checked(click(pointOf("sound-class" + std::to_string(kLast) + "-volume", {3, 12})),
              [](kiv::AppBase& app) { EXPECT_LT(app.traits().audioManager->audioClass(kLast)->volume, 10000); }),
  });
  ASSERT_TRUE(p.looks[0] && p.looks[1]);
  const Rect pane(p.points[1]->x - 100, p.points[1]->y - 60, 200, 120);
  EXPECT_FALSE(vell::testsupport::imagesEqual(*crop(p.looks[0], pane), *crop(p.looks[1], pane), "wheel-unseen"));
}

// On the sound tab each class has one row of all its controls; the wheel scrolls the pane to
// the last class.
TEST_F(SettingsWindow, TheSoundTabsRowsHoldEachClassAndScroll) {
  constexpr std::int32_t kLast = game::kClassCount - 1;
  Played p = play({
      key("F2"),
      checked(click(centreOf("tab1"), "sound"),
              [](kiv::AppBase& app) {
                for (std::int32_t c = 0; c < game::kClassCount; ++c) expectRow(app, c, true);
              }),
      checked(wheel(centreOf("sound-class3-volume"), -10, "scrolled"),
              [](kiv::AppBase& app) {
                expectRow(app, kLast, true);
                EXPECT_TRUE(centreOf("sound-class" + std::to_string(kLast) + "-max")(app));
                EXPECT_LE(rectOf(app, "sound-class" + std::to_string(kLast) + "-control").bottom(),
                          rectOf(app, "reset-button").y);
              }),
  });
  ASSERT_TRUE(p.looks[1] && p.looks[2]);
  const Rect pane(p.points[2]->x - 150, p.points[2]->y - 60, 300, 120);
  EXPECT_FALSE(vell::testsupport::imagesEqual(*crop(p.looks[1], pane), *crop(p.looks[2], pane), "wheel-unseen"));
}

// ---------------------------------------------------------------- what the tabs show

// The music's volume lowered on the general tab shows on the sound tab; the sound tab's reset
// gives both tabs the defaults back, and the general tab then looks as when the window opened.
TEST_F(SettingsWindow, TabsShowTheValuesAnotherTabChangedOrReset) {
  std::int32_t lowered = -1;
  Played p = play({
      key("F2", "opened"),
      checked(click(pointOf("sound-class0-volume", {3, 12})),
              [&lowered](kiv::AppBase& app) { lowered = sliderValue(app, "sound-class0-volume"); }),
      checked(click(centreOf("tab1")),
              [&lowered](kiv::AppBase& app) {
                EXPECT_LT(lowered, 100);
                EXPECT_EQ(sliderValue(app, "sound-class0-volume"), lowered);
              }),
      click(centreOf("sound-class5-min")),
      click(centreOf("reset-button")),
      checked(click(centreOf("yes-button")),
              [](kiv::AppBase& app) {
                EXPECT_EQ(sliderValue(app, "sound-class0-volume"), 100);
                EXPECT_EQ(sliderValue(app, "sound-class5-volume"), 100);
              }),
      checked(click(centreOf("tab0"), "general"),
              [](kiv::AppBase& app) {
                EXPECT_EQ(sliderValue(app, "sound-class0-volume"), 100);
                EXPECT_EQ(sliderValue(app, "sound-class5-volume"), 100);
              }),
  });
  ASSERT_TRUE(p.looks[0] && p.looks[6]);
  const Rect pane(p.points[1]->x - 120, p.points[1]->y - 14, 260, 120);
  EXPECT_TRUE(vell::testsupport::imagesEqual(*crop(p.looks[0], pane), *crop(p.looks[6], pane), "general-after-reset"));
}

// ---------------------------------------------------------------- the message preview

// The preview and the game's message reveal their text at one pace: at the slowest speed and
// at the middle one, as many characters after the same time from what starts them (the
// preview's button acts on the release, the click on the scene on the press; the preview shows
// its first character at once, the message after one period), 30 and 15 ms a character.
TEST_F(SettingsWindow, ThePreviewRevealsAtTheGamesPace) {
  const auto setSpeed = [](std::int32_t v) {
    return [v](kiv::AppBase& app) { app.traits().userSettingManager->findItem(u"UserMessageSpeed")->setValue(v); };
  };
  std::vector<std::int32_t> preview, message;
  const auto previewShown = [&preview](kiv::AppBase& app) {
    auto* label = dynamic_cast<vell::wul::TextLabel*>(findComponentOfClass(app, "kiv-config-message-preview-text"));
    ASSERT_NE(label, nullptr);
    preview.push_back(static_cast<std::int32_t>(label->getText().size()));
  };
  const auto messageShown = [&message](kiv::AppBase& app) {
    message.push_back(static_cast<std::int32_t>(app.traits().textAreaLayer->shownCount()));
  };
  const auto scene = fixedPoint({320, 200});
  play({
      checked(key("F2"), setSpeed(0)),
      checked(lookedAfter(click(centreOfClass("kiv-config-message-preview-start")), 300 + kClickHoldMs), previewShown),
      click(centreOf("ok-button")),
      checked(lookedAfter(click(scene), 300), messageShown),
      checked(key("F2"), setSpeed(10)),
      checked(lookedAfter(click(centreOfClass("kiv-config-message-preview-start")), 150 + kClickHoldMs), previewShown),
      click(centreOf("ok-button")),
      checked(lookedAfter(click(scene), 150), messageShown),
  });
  ASSERT_EQ(preview.size(), 2u);
  ASSERT_EQ(message.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_NEAR(preview[i], 11, 1) << i;
    EXPECT_NEAR(message[i], 10, 1) << i;
  }
}

// Running by itself, the preview keeps its whole text until its first character's turn: when
// the general tab opens and when a speed change restarts it.
TEST_F(SettingsWindow, ThePreviewKeepsItsTextWhileItRestarts) {
  const auto whole = [](kiv::AppBase& app) {
    auto* label = dynamic_cast<vell::wul::TextLabel*>(findComponentOfClass(app, "kiv-config-message-preview-text"));
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->getText().empty());
    EXPECT_EQ(label->getText().size(), std::u16string(u"メッセージ表示のプレビューです。").size());
  };
  Rect text;
  game::Plan running;
  running.previewManualMode = 0;
  Played p = play({
      checked(lookedAfter(key("F2", "opened"), 200),
              [&](kiv::AppBase& app) {
                whole(app);
                if (auto* c = findComponentOfClass(app, "kiv-config-message-preview-text")) text = windowRect(app, *c);
              }),
      checked(lookedAfter(click(pointOf("slider_UserMessageSpeed", {3, 12}), "restarted"), 50), whole),
  }, running);
  ASSERT_TRUE(p.looks[0] && p.looks[1]);
  ASSERT_FALSE(text.isEmpty());
  const Rect firstLine(text.x + 4, text.y + 4, text.width - 8, 22);
  EXPECT_FALSE(uniform(p.looks[0], firstLine)) << dumped(p.looks[0], "opened");
  EXPECT_FALSE(uniform(p.looks[1], firstLine)) << dumped(p.looks[1], "restarted");
}

}  // namespace
}  // namespace tessaro09sys::testing
