// The built-in style sheet: it parses, styles every class of the engine windows, and the windows
// drawn with it on headless screens from 640 x 480 to 1920 x 1080 fit the screen, keep their
// parts inside their frames and show their texts. With VELL_STYLE_DUMP set, every picture is
// written to the test's output folder (as on a failure) to be looked at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/context/context_manager.h"
#include "engine/events/user_cmd.h"
#include "engine/text/message_history.h"
#include "engine/windows/input_string.h"
#include "engine/windows/main_menu.h"
#include "engine/windows/message_box.h"
#include "engine/windows/message_history_window.h"
#include "engine/windows/style_sheet_loader.h"
#include "framework/core/message.h"
#include "framework/io/i18n.h"
#include "framework/io/text_encoding.h"
#include "framework/screen/screen_input_component.h"
#include "framework/screen/screen_memory.h"
#include "framework/ui/button_group.h"
#include "framework/ui/drop_down.h"
#include "framework/ui/edit_box.h"
#include "framework/ui/image_label.h"
#include "framework/ui/list_box.h"
#include "framework/ui/scrollable_panel.h"
#include "framework/ui/slider.h"
#include "framework/ui/style_sheet.h"
#include "tests/support/widget_fixture.h"
#include "tests/support/headless_test.h"
#include "tests/support/image_dump.h"
#include "tests/support/temp_folder.h"
#include "title/save_window.h"

namespace kiv {
namespace {

using vell::Point;
using vell::Rect;
using vell::imagecompo::Component;
using vell::imagecompo::makeComponent;
namespace wul = vell::wul;

// Every class the engine windows, the save screens and the settings window use.
const char* const kEngineClasses[] = {
    "kiv-config", "kiv-config-audio-panel", "kiv-config-audio-panel-content", "kiv-config-audio-type-panel",
    "kiv-config-body", "kiv-config-cancel", "kiv-config-caption", "kiv-config-category-panel", "kiv-config-footer",
    "kiv-config-general-panel", "kiv-config-header", "kiv-config-key-map-panel", "kiv-config-keymap-addition-body",
    "kiv-config-keymap-addition-panel", "kiv-config-keymap-current-list-box", "kiv-config-keymap-current-panel",
    "kiv-config-message-preview", "kiv-config-message-preview-start", "kiv-config-message-preview-text",
    "kiv-config-ok", "kiv-config-reset", "kiv-config-setting-item-checkbox", "kiv-config-setting-item-dropdownlist",
    "kiv-config-setting-item-font", "kiv-config-setting-item-font-item", "kiv-config-setting-item-font-item-fontname",
    "kiv-config-setting-item-font-item-sample", "kiv-config-setting-item-name", "kiv-config-setting-item-panel",
    "kiv-config-setting-item-radio-button", "kiv-config-setting-item-radio-panel", "kiv-config-setting-item-slider",
    "kiv-config-setting-item-slider-dec-text", "kiv-config-setting-item-slider-inc-text",
    "kiv-config-setting-item-slider-panel", "kiv-config-sound-class-children-panel",
    "kiv-config-sound-class-control-panel", "kiv-config-sound-class-dec-text", "kiv-config-sound-class-down",
    "kiv-config-sound-class-enabled", "kiv-config-sound-class-icon", "kiv-config-sound-class-inc-text",
    "kiv-config-sound-class-max", "kiv-config-sound-class-min", "kiv-config-sound-class-panel",
    "kiv-config-sound-class-test", "kiv-config-sound-class-text", "kiv-config-sound-class-up",
    "kiv-config-sound-class-volume", "kiv-config-sound-class-name-l0", "kiv-config-tab-footer",
    "kiv-config-tab-header", "tab-header-button", "tab-body-panel", "kiv-inputs", "kiv-inputs-body",
    "kiv-inputs-edit", "kiv-inputs-ok", "kiv-inputs-prompt", "kiv-mainmenu", "kiv-mainmenu-item-button",
    "kiv-mainmenu-item-button-submenu", "kiv-mainmenu-submenu", "kiv-msgbox", "kiv-msgbox-button",
    "kiv-msgbox-button-panel", "kiv-msgbox-text", "kiv-msghist", "kiv-msghist-body", "kiv-msghist-box",
    "kiv-msghist-caption", "kiv-msghist-close", "kiv-msghist-footer", "kiv-msghist-header",
    "kiv-msghist-load-button", "kiv-msghist-msgsync-button", "kiv-msghist-page-button-active",
    "kiv-msghist-page-button-inactive", "kiv-msghist-scroll", "kiv-save", "kiv-save-body", "kiv-save-close",
    "kiv-save-help-tip", "kiv-save-info-tip", "kiv-save-menu", "kiv-save-menu-button", "kiv-save-page-button",
    "kiv-save-page-panel", "kiv-save-slot", "kiv-saveconfirm", "kiv-saveconfirm-body", "kiv-saveconfirm-cancel",
    "kiv-saveconfirm-caption", "kiv-saveconfirm-chapter", "kiv-saveconfirm-comment-edit",
    "kiv-saveconfirm-comment-text", "kiv-saveconfirm-date", "kiv-saveconfirm-date-list", "kiv-saveconfirm-footer",
    "kiv-saveconfirm-header", "kiv-saveconfirm-info-panel", "kiv-saveconfirm-message", "kiv-saveconfirm-ok",
    "kiv-saveconfirm-thumbnail", "kiv-saveconfirm-usetime",
};

// Right and bottom edges are exclusive, so a part may touch the border: in a 640 wide outer box, x
// = 600 with width 40 ends at 640 and passes, width 41 does not.
bool inside(const Rect& outer, const Rect& r) {
  return r.x >= outer.x && r.y >= outer.y && r.x + r.width <= outer.x + outer.width &&
         r.y + r.height <= outer.y + outer.height;
}

// The widget fixture's fonts, key commands and clock, with the built-in sheet in place of its own.
class BuiltInStyle : public vell::wul::widgettest::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    // A fatal failure here keeps the test body from running, so no test goes on to judge windows
    // drawn with the base fixture's sheet.
    ASSERT_TRUE(loadStyleSheet(u"", nullptr));
  }
  // A screen of that size over a dark scene (or a scene of one colour).
  void makeScreen(std::int32_t w, std::int32_t h, std::uint32_t colour = 0) {
    // The old root is let go while `screen` still holds the screen it was made on. Windows and
    // factories built on root.get() belong to the old tree, so tests create them after this call.
    root.reset();
    screen = std::make_shared<vell::screen2d::MemoryScreen2D>(w, h);
    root = makeComponent<vell::imagecompo::ScreenInputComponent>(screen);
    root->setVisible(true);
    root->setFocusable(true);
    auto scene = makeComponent<wul::Panel>(root.get(), "", "");
    // A colour of 0 selects the two default shades, one for the edge and one for the body; another
    // value is made opaque and used for both. The text check needs the default shades, because
    // their brightness lies below its ink limit.
    const std::uint32_t edge = colour ? 0xFF000000 | colour : 0xFF6B5A48, body = colour ? 0xFF000000 | colour : 0xFF4A5D6E;
    scene->setBackgroundShape(std::make_shared<wul::FilledRectShape>(
        wul::FilledRectShapeProps{wul::EdgeColors{edge, edge, edge, edge, body}, 0, 0, 0, 0, wul::Insets{}}));
    scene->setRect(Rect(0, 0, w, h));
    scene->setVisible(true);
  }
  // Gives the component's rectangle in root coordinates: the position goes through root's
  // conversion, the size is carried over unchanged. This lets parts from different depths of the
  // tree be compared with each other and with canvas pixels.
  Rect screenRect(const Component& c) const {
    Point p{c.getRect().x, c.getRect().y};
    root->convertPointFrom(&c, p);
    return Rect(p.x, p.y, c.getRect().width, c.getRect().height);
  }
  // The frame within the screen, its visible descendants within the frame (the main menu's
  // sub-menus stand beside it: they are checked against the screen only).
  void expectContained(const Component& frame, const std::string& what) {
    const Rect screenBox(0, 0, root->getRect().width, root->getRect().height);
    const Rect f = screenRect(frame);
    EXPECT_TRUE(inside(screenBox, f)) << what << ": " << f.x << "," << f.y << " " << f.width << "x" << f.height;
    // Each part against the nearest frame or sub-menu around it.
    std::vector<std::pair<const Component*, Rect>> todo{{&frame, f}};
    while (!todo.empty()) {
      // Copied out by value, since pop_back destroys the element that a reference would point
      // into.
      const auto [c, around] = todo.back();
      todo.pop_back();
      for (const Component* child : c->getChildren()) {
        // A hidden child is dropped together with its whole subtree, so visible parts under a
        // hidden panel are not checked.
        if (!child->isVisible()) continue;
        const auto* ui = dynamic_cast<const wul::UIComponent*>(child);
        const bool beside = ui && ui->getClassName() == "kiv-mainmenu-submenu";
        const Rect r = screenRect(*child);
        // A part without an area has nothing to place, yet its children are still visited against
        // the same rectangle.
        if (!r.isEmpty()) {
          EXPECT_TRUE(inside(beside ? screenBox : around, r))
              << what << ": " << (ui ? ui->getClassName() + "#" + ui->getId() : "?") << " at " << r.x << "," << r.y
              << " " << r.width << "x" << r.height;
        }
        // From a sub-menu downwards the sub-menu's own rectangle becomes the limit, so its buttons
        // are held to it and not to the main menu beside it.
        todo.push_back({child, beside ? r : around});
      }
    }
  }
  // Every visible label with a text shows some light ink (the texts are light on dark).
  void expectTextsShown(const Component& frame, const std::string& what) {
    const auto& image = *screen->getCanvas()->getImage();
    std::vector<const Component*> todo{&frame};
    while (!todo.empty()) {
      const Component* c = todo.back();
      todo.pop_back();
      for (const Component* child : c->getChildren())
        if (child->isVisible()) todo.push_back(child);
      const auto* label = dynamic_cast<const wul::TextLabel*>(c);
      if (!label || label->getText().empty()) continue;
      const Rect r = screenRect(*c);
      int ink = 0;
      // Clamped to the picture, so a label that sticks out is counted by its visible part and does
      // not read outside the image.
      for (int y = std::max(0, r.y); y < std::min(image.height(), r.y + r.height); ++y)
        for (int x = std::max(0, r.x); x < std::min(image.width(), r.x + r.width); ++x) {
          const std::uint32_t px = image.getPixelRgb(x, y);
          // The mean of the three channels must exceed 144. The default scene's body 0x4A5D6E has
          // (74 + 93 + 110) / 3 = 92 and does not count, while a text pixel of 0xC0C0C0 has 192
          // and does. Over a white scene the background itself would count and the check would
          // prove nothing.
          ink += ((px >> 16 & 0xFF) + (px >> 8 & 0xFF) + (px & 0xFF)) / 3 > 0x90 ? 1 : 0;
        }
      // Five light pixels are enough: this catches a text that is missing or dark, not one that is
      // partly cut off.
      EXPECT_GT(ink, 4) << what << ": the text of " << label->getClassName() << "#" << label->getId();
    }
  }
  // The common last step for a window that is already open: let pending events run, repaint the
  // whole screen, then check places and texts. `what` names the window in the failure messages and
  // is also the name of the dumped picture, so it has to differ between windows and sizes.
  void paintAndCheck(const Component& frame, const std::string& what) {
    drain();
    root->invalidate();
    root->paintDirtyRects();
    root->present();
    expectContained(frame, what);
    expectTextsShown(frame, what);
    // HasFailure() covers the whole test so far, so after a first failure the later pictures of
    // the same test are written too.
    if (HasFailure() || std::getenv("VELL_STYLE_DUMP")) vell::testsupport::dumpImage(*screen->getCanvas()->getImage(), what);
  }
};

// Collects class names from all parts of all selectors, so a class counts as styled even where it
// stands only as the ancestor in a longer selector. The names are expected one by one, and a
// single run therefore lists every class that is missing.
TEST_F(BuiltInStyle, StylesEveryClassOfTheEngineWindows) {
  std::set<std::string> styled;
  const wul::StyleSheet& sheet = wul::getStyleSheet();
  for (std::size_t i = 0; i < sheet.size(); ++i)
    for (const wul::SelectorPart& part : sheet.rule(i).selector.parts) styled.insert(part.className);
  for (const char* c : kEngineClasses) EXPECT_TRUE(styled.count(c)) << c;
  // And the toolkit's own parts.
  for (const char* c : {"-wul-v-scrollbar-up", "-wul-v-scrollbar-down", "-wul-v-scrollbar-track", "-wul-h-scrollbar-up",
                        "-wul-h-scrollbar-down", "-wul-h-scrollbar-track", "-wul-listbox-content", "-wul-listbox-vscroll",
                        "-wul-listbox-item-button", "-wul-listbox-item-text1", "-wul-listbox-item-text2",
                        "-wul-dropdownlist-selected-text", "-wul-dropdownlist-button", "-wul-dropdownlist-listbox",
                        "-wul-scrollablepanel-window", "-wul-scrollablepanel-vscroll", "-wul-scrollablepanel-hscroll"})
    EXPECT_TRUE(styled.count(c)) << c;
}

struct ScreenSize {
  std::int32_t width, height;
  // Used both for the trace and in picture names, as in "msgbox-640x480".
  std::string name() const { return std::to_string(width) + "x" + std::to_string(height); }
};
// The smallest size is where windows are most likely to overflow; the last is 16:9, where the
// others are 4:3.
const ScreenSize kSizes[] = {{640, 480}, {1024, 768}, {1920, 1080}};

// Draws two windows one after the other on the same screen at each size. The first has to be gone
// before the second is painted, or its pixels could count as ink for the other's labels.
TEST_F(BuiltInStyle, MessageBoxesAndTheStringInput) {
  for (const ScreenSize& s : kSizes) {
    SCOPED_TRACE(s.name());
    makeScreen(s.width, s.height);
    MessageBoxFactoryWul boxes(root.get());
    auto box = boxes.create(u"セーブデータを上書きしますか？\nこの操作は元に戻せません。", MessageBoxFactory::kYesNo);
    box->show();
    // The factory returns a box object and not its component, so the frame is taken from the tree:
    // the scene was added to root first and the box's frame last.
    const Component* frame = root->getChildren().back();
    paintAndCheck(*frame, "msgbox-" + s.name());
    // Giving up the box and draining clears the screen for the input window that follows.
    box.reset();
    drain();

    auto input = makeComponent<InputStringWindowWul>(root.get(), u"主人公の名前を入力してください。", 0, 20);
    input->open(true);
    input->editBox()->setText(u"桜井 ひなた");
    paintAndCheck(*input, "inputs-" + s.name());
    input->close();
    drain();
  }
}

// A stand-by command that reports its end as soon as it is executed. The menu items refer to
// commands by name, so the manager needs one under each name, but these tests do not run what the
// real commands would do.
class NoCmd final : public UserCmd {
 public:
  explicit NoCmd(std::u16string name) : UserCmd(std::move(name)) {}
  void execute() override { finish(1); }
};

TEST_F(BuiltInStyle, TheMainMenuWithASubMenu) {
  using namespace mainmenu;
  for (const ScreenSize& s : kSizes) {
    SCOPED_TRACE(s.name());
    makeScreen(s.width, s.height);
    UserCmdManager commands;
    for (const char16_t* n : {u"Save", u"Load", u"Config", u"MessageHistory", u"Skip"})
      commands.add(std::make_shared<NoCmd>(n));
    // The commands of the sub-menu's items are looked up by the same names as those of the main
    // menu, so "Skip" and "MessageHistory" have to be in `commands` as well.
    ItemList more = {std::make_shared<ItemSingleCommand>("skip", u"既読スキップ", u"Skip"),
                     std::make_shared<ItemSingleCommand>("hist", u"メッセージ履歴", u"MessageHistory")};
    ItemList items = {std::make_shared<ItemSingleCommand>("save", u"セーブ", u"Save"),
                      std::make_shared<ItemSingleCommand>("load", u"ロード", u"Load"),
                      std::make_shared<ItemSubMenu>("more", u"その他", more),
                      std::make_shared<ItemSingleCommand>("config", u"環境設定", u"Config"),
                      std::make_shared<ItemCancel>("cancel", u"閉じる")};
    auto menu = makeComponent<MainMenuWindowWul>(root.get(), items, commands, nullptr);
    menu->open(true);
    // Away from the corner, so that there is room for the sub-menu: on 640 x 480 the menu goes to
    // (213, 120).
    menu->locateAt(s.width / 3, s.height / 4);
    drain();
    // The sub-menu opens beside its button.
    wul::AbstractButton* button = menu->findButton("buttonmore");
    ASSERT_TRUE(button);
    // Read after the drain, when the menu stands at its new place. The click goes 10 pixels in
    // from the button's top left corner, and as real input: move, press, release.
    const Rect b = screenRect(*button);
    screen->input().mouseMoved(b.x + 10, b.y + 10);
    screen->input().mousePressed(0, b.x + 10, b.y + 10, 1);
    screen->input().mouseReleased(0, b.x + 10, b.y + 10, 0);
    drain();
    // Without an open sub-menu the containment check below would pass without having looked at
    // one.
    EXPECT_EQ(menu->openSubMenus().size(), 1u);
    paintAndCheck(*menu, "mainmenu-" + s.name());
    menu->close();
    drain();
  }
}

// Low byte first and without a terminator: 春 (U+6625) becomes 25 66. This is the form in which the
// tests hand text to the history buffer.
std::vector<std::uint8_t> utf16(const std::u16string& t) {
  std::vector<std::uint8_t> out;
  for (char16_t u : t) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return out;
}
// Starts a record and adds its bytes. Marks such as a page break have none, and then appendBytes
// is not called at all.
void record(MessageHistoryBuffer& h, std::uint16_t kind, const std::vector<std::uint8_t>& bytes = {}) {
  h.beginRecord(kind);
  if (!bytes.empty()) h.appendBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}
// Little-endian like the text: u32(3) is 03 00 00 00.
std::vector<std::uint8_t> u32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}

// Fills one history with each kind of record the window draws, then shows it at every size. The
// history and the context are handed over as pointers and are declared outside the loop, so they
// outlive the windows.
TEST_F(BuiltInStyle, TheMessageHistory) {
  using H = MessageHistoryBuffer;
  ContextManager context;
  context.setQueueLength(4);
  // Gives the context a save point, whose serial the load point record further down refers to.
  context.pushSavePoint();
  MessageHistoryBuffer history;
  // Eight bytes in the end: 03 00 00 00 01 00 00 00.
  std::vector<std::uint8_t> voice = u32(3);  // a voice number, then its class
  for (std::uint8_t b : u32(1)) voice.push_back(b);
  const std::u16string lines[] = {u"春の風が、桜の花びらを運んできた。", u"「おはよう。今日は早いんだね」",
                                  u"彼女はそう言って、いつものように笑った。"};
  // Nine pages. Voices come at i = 1, 4 and 7, ruby text at 2, 5 and 8, the numbered group spans
  // pages 4 to 6, and the load point stands on the last page, 8. Voice and load point are recorded
  // before the text of the page they belong to.
  for (int i = 0; i < 9; ++i) {
    if (i == 4) record(history, H::kNumberedGroupOpen);
    if (i % 3 == 1) record(history, H::kVoice, voice);
    if (i == 8) record(history, H::kLoadPoint, u32(context.getSerial()));
    record(history, H::kText, utf16(lines[i % 3]));
    if (i % 3 == 2) {
      record(history, H::kLineBreak);
      // Base text and its reading have to lie between the open and close marks, base first; the
      // plain text after them continues the same line.
      record(history, H::kRubyGroupOpen);
      record(history, H::kRubyBase, utf16(u"約束"));
      record(history, H::kRuby, utf16(u"やくそく"));
      record(history, H::kRubyGroupClose);
      record(history, H::kText, utf16(u"を、忘れないで。"));
    }
    record(history, H::kPageBreak);
    // After the page break, so that the group encloses page 6 whole, as it was opened before page
    // 4's first record.
    if (i == 6) record(history, H::kNumberedGroupClose);
  }
  for (const ScreenSize& s : kSizes) {
    SCOPED_TRACE(s.name());
    makeScreen(s.width, s.height);
    auto window = makeComponent<MessageHistoryWindowWul>(root.get(), &history, false, &context, nullptr);
    window->open(true);
    paintAndCheck(*window, "msghist-" + s.name());
    // Pages and their load button inside the box.
    ASSERT_FALSE(window->box()->pageButtons().empty());
    // The last page is the one that holds the load point record, so its button is the one that
    // must offer a load button.
    EXPECT_TRUE(window->box()->pageButtons().back()->loadButton());
    window->close();
    drain();
  }
}

// Widens char by char, which is right for ASCII alone; the mocks use it for numbers and dates, and
// write Japanese texts as u"" literals.
std::u16string ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Every part shown, the frame packed and centred, as the windows do when they open.
boost::intrusive_ptr<wul::Frame> shownAndPacked(boost::intrusive_ptr<wul::Frame> w) {
  // Visits hidden components too, unlike the checks above, since its purpose is to show them. The
  // order at the end matters: centring uses the size that packing has just given the frame.
  std::vector<Component*> todo{w.get()};
  while (!todo.empty()) {
    Component* c = todo.back();
    todo.pop_back();
    c->setVisible(true);
    for (Component* child : c->getChildren()) todo.push_back(child);
  }
  w->pack();
  w->centerInParent();
  return w;
}

// The save and load window and the settings window are built by their own work; here their trees
// are put together from plain widgets with the same types, ids and classes, so the sheet can be
// seen on them.
boost::intrusive_ptr<wul::Frame> mockSaveWindow(Component* parent) {
  // Builds the four menu entries, the page buttons, the slots, the help tip and the close button.
  // The widgets hang on their parents, so the local pointers may end with the function; only the
  // frame is returned.
  auto w = makeComponent<wul::Frame>(parent, "load-window", "kiv-save");
  auto menu = makeComponent<wul::Panel>(w.get(), "menu-panel", "kiv-save-menu");
  for (const auto& [id, text] : std::vector<std::pair<std::string, std::u16string>>{
           {"menu-item-load", u"ロード"}, {"menu-item-delete", u"削除"}, {"menu-item-move", u"移動"},
           {"menu-item-copy", u"コピー"}})
    makeComponent<wul::RadioButton>(menu.get(), id, "kiv-save-menu-button")->setText(text);
  // The buttons were not kept in variables, so the first is reached through the panel's child
  // list. The cast holds because the loop above put nothing but radio buttons there.
  static_cast<wul::RadioButton*>(menu->getChildren()[0])->setSelected(true);
  auto pages = makeComponent<wul::Panel>(w.get(), "page-selector", "kiv-save-page-panel");
  // Ids count from 0 and captions from 1: "page0" shows 1 and is the selected one, "page14" shows
  // 15. Two-digit captions are the widest the page buttons have to hold here.
  for (int p = 0; p < 15; ++p) {
    auto b = makeComponent<wul::RadioButton>(pages.get(), "page" + std::to_string(p), "kiv-save-page-button");
    b->setText(ascii(std::to_string(p + 1)));
    if (p == 0) b->setSelected(true);
  }
  auto body = makeComponent<wul::Panel>(w.get(), "body", "kiv-save-body");
  for (int i = 0; i < 9; ++i) {
    auto slot = makeComponent<wul::PushButton>(body.get(), "slot0" + std::to_string(i), "kiv-save-slot");
    const std::string n = std::to_string(i + 1);
    // The first four slots look used and the rest empty: i = 2 gives "No.3  2024/04/03 21:02", i =
    // 5 gives "No.6  ----".
    slot->setText(ascii("No." + n + (i < 4 ? "  2024/04/0" + n + " 21:0" + std::to_string(i) : "  ----")));
  }
  makeComponent<wul::ImageLabel>(w.get(), "help-tip", "kiv-save-help-tip");
  makeComponent<wul::PushButton>(w.get(), "close-button", "kiv-save-close")->setText(u"閉じる");
  return shownAndPacked(w);
}

// The body holds the thumbnail and an info panel with the texts, while the footer with the two
// buttons is a child of the window itself. The comment is an edit box here, as when a save is
// about to be written.
boost::intrusive_ptr<wul::Frame> mockSaveConfirm(Component* parent) {
  auto w = makeComponent<wul::Frame>(parent, "save-confirm-window", "kiv-saveconfirm");
  auto header = makeComponent<wul::Panel>(w.get(), "header", "kiv-saveconfirm-header");
  makeComponent<wul::TextLabel>(header.get(), "caption", "kiv-saveconfirm-caption")->setText(u"セーブの確認");
  auto body = makeComponent<wul::Panel>(w.get(), "body", "kiv-saveconfirm-body");
  makeComponent<wul::ImageLabel>(body.get(), "thumbnail", "kiv-saveconfirm-thumbnail");
  auto info = makeComponent<wul::Panel>(body.get(), "info-panel", "kiv-saveconfirm-info-panel");
  makeComponent<wul::TextLabel>(info.get(), "chapter", "kiv-saveconfirm-chapter")->setText(u"第三章　約束の場所");
  makeComponent<wul::TextLabel>(info.get(), "message", "kiv-saveconfirm-message")->setText(u"「おはよう。今日は早いんだね」");
  makeComponent<wul::TextLabel>(info.get(), "usetime", "kiv-saveconfirm-usetime")->setText(u"プレイ時間 12:34:56");
  makeComponent<wul::EditBox>(info.get(), "comment", "kiv-saveconfirm-comment-edit")->setText(u"桜の木の下で");
  makeComponent<wul::TextLabel>(info.get(), "date", "kiv-saveconfirm-date")->setText(u"2024/04/01 21:05");
  auto footer = makeComponent<wul::Panel>(w.get(), "footer", "kiv-saveconfirm-footer");
  makeComponent<wul::PushButton>(footer.get(), "ok-button", "kiv-saveconfirm-ok")->setText(u"セーブ");
  makeComponent<wul::PushButton>(footer.get(), "cancel-button", "kiv-saveconfirm-cancel")->setText(u"キャンセル");
  return shownAndPacked(w);
}

// Puts together one settings page with one row for each common kind of control: radio buttons,
// slider, check box and drop-down list, beside a message preview. Rows follow one pattern of ids,
// "panel_" and "name_" before the setting's name, and the class "kiv-config-setting-item-panel".
boost::intrusive_ptr<wul::Frame> mockConfigWindow(Component* parent) {
  auto w = makeComponent<wul::Frame>(parent, "", "kiv-config");
  auto header = makeComponent<wul::Panel>(w.get(), "header", "kiv-config-header");
  makeComponent<wul::TextLabel>(header.get(), "caption", "kiv-config-caption")->setText(u"環境設定");
  auto body = makeComponent<wul::Panel>(w.get(), "body", "kiv-config-body");
  auto tabs = makeComponent<wul::Panel>(body.get(), "config-tab-header", "kiv-config-tab-header");
  // Three tab headers but a body for the first alone, which is why that one is selected.
  for (const auto& [id, text] : std::vector<std::pair<std::string, std::u16string>>{
           {"tab0", u"一般"}, {"tab1", u"サウンド"}, {"tab2", u"キー設定"}})
    makeComponent<wul::RadioButton>(tabs.get(), id, "tab-header-button")->setText(text);
  static_cast<wul::RadioButton*>(tabs->getChildren()[0])->setSelected(true);
  auto tabBody = makeComponent<wul::Panel>(body.get(), "config-tab-body", "tab-body-panel");
  auto general = makeComponent<wul::Panel>(tabBody.get(), "tab0-panel", "kiv-config-general-panel");
  auto left = makeComponent<wul::Panel>(general.get(), "tab0-panel-cat0", "kiv-config-category-panel");
  auto radio = makeComponent<wul::Panel>(left.get(), "panel_ScreenMode", "kiv-config-setting-item-panel");
  makeComponent<wul::TextLabel>(radio.get(), "name_ScreenMode", "kiv-config-setting-item-name")->setText(u"画面モード");
  auto choices = makeComponent<wul::Panel>(radio.get(), "", "kiv-config-setting-item-radio-panel");
  makeComponent<wul::RadioButton>(choices.get(), "choice0", "kiv-config-setting-item-radio-button")->setText(u"ウィンドウ");
  makeComponent<wul::RadioButton>(choices.get(), "choice1", "kiv-config-setting-item-radio-button")->setText(u"フルスクリーン");
  static_cast<wul::RadioButton*>(choices->getChildren()[0])->setSelected(true);
  auto slider = makeComponent<wul::Panel>(left.get(), "panel_UserMessageSpeed", "kiv-config-setting-item-panel");
  makeComponent<wul::TextLabel>(slider.get(), "name_UserMessageSpeed", "kiv-config-setting-item-name")->setText(u"文字の速さ");
  auto sp = makeComponent<wul::Panel>(slider.get(), "", "kiv-config-setting-item-slider-panel");
  // Parts without an id show up in a failure message as their class followed by a bare "#".
  makeComponent<wul::TextLabel>(sp.get(), "", "kiv-config-setting-item-slider-dec-text")->setText(u"遅い");
  makeComponent<wul::Slider>(sp.get(), "slider_UserMessageSpeed", "kiv-config-setting-item-slider");
  makeComponent<wul::TextLabel>(sp.get(), "", "kiv-config-setting-item-slider-inc-text")->setText(u"速い");
  auto check = makeComponent<wul::Panel>(left.get(), "panel_SkipUnread", "kiv-config-setting-item-panel");
  makeComponent<wul::ToggleButton>(check.get(), "checkbox_SkipUnread", "kiv-config-setting-item-checkbox")
      ->setText(u"未読もスキップする");
  auto right = makeComponent<wul::Panel>(general.get(), "tab0-panel-cat1", "kiv-config-category-panel");
  auto preview = makeComponent<wul::Panel>(right.get(), "", "kiv-config-message-preview");
  makeComponent<wul::TextLabel>(preview.get(), "", "kiv-config-message-preview-text")->setText(u"これは表示の見本です。");
  makeComponent<wul::PushButton>(preview.get(), "", "kiv-config-message-preview-start")->setText(u"テスト");
  auto drop = makeComponent<wul::Panel>(right.get(), "panel_Voice", "kiv-config-setting-item-panel");
  makeComponent<wul::TextLabel>(drop.get(), "name_Voice", "kiv-config-setting-item-name")->setText(u"書体");
  // Left without entries, so what is tested is the closed list's place in its row.
  makeComponent<wul::DropDownList>(drop.get(), "dropdown_Voice", "kiv-config-setting-item-dropdownlist");
  // This footer belongs to the tab's page and holds its reset button; the one made after it
  // belongs to the window and holds Cancel and OK.
  auto footerTab = makeComponent<wul::Panel>(general.get(), "", "kiv-config-tab-footer");
  makeComponent<wul::PushButton>(footerTab.get(), "reset-button", "kiv-config-reset")->setText(u"初期値に戻す");
  auto footer = makeComponent<wul::Panel>(w.get(), "footer", "kiv-config-footer");
  makeComponent<wul::PushButton>(footer.get(), "cancel-button", "kiv-config-cancel")->setText(u"キャンセル");
  makeComponent<wul::PushButton>(footer.get(), "ok-button", "kiv-config-ok")->setText(u"OK");
  return shownAndPacked(w);
}

TEST_F(BuiltInStyle, TheSaveAndSettingsWindowsAsTheyWillBeBuilt) {
  for (const ScreenSize& s : kSizes) {
    SCOPED_TRACE(s.name());
    makeScreen(s.width, s.height);
    // Plain function pointers suffice because the three builders have the same signature and
    // capture nothing. The names end in a hyphen, as the size is added to them: "config-1024x768".
    const struct {
      const char* name;
      boost::intrusive_ptr<wul::Frame> (*make)(Component*);
    } windows[] = {{"save-", mockSaveWindow}, {"saveconfirm-", mockSaveConfirm}, {"config-", mockConfigWindow}};
    for (const auto& window : windows) {
      auto w = window.make(root.get());
      w->show(true);
      paintAndCheck(*w, window.name + s.name());
      // Closed and drained before the next one is built, so that each picture shows a single
      // window over the scene.
      w->close();
      drain();
    }
  }
}

// Thumbnails of one colour, the size the sheet shows them.
class SolidThumbnail final : public ContextSummarizer {
 public:
  // Registers the image type when the summarizer is made, which in SetUp is before the manager
  // receives it and before any save is written.
  SolidThumbnail() { ContextSummaryImage::registerType(); }
  const std::string& typeName() const override {
    // Static because the function returns a reference; the name must outlive the call.
    static const std::string name = "thumbnail";
    return name;
  }
  ContextSummaryItemPtr summarize() override {
    auto image = vell::image::ImageBRGB::create(80, 60, 4, true);
    // Opaque pure red, which the slot test looks for pixel by pixel as 0xFF0000. A plain colour
    // stays the same under scaling, so whatever else appears in the well was drawn over it.
    image->setRect(0, 0, 80, 60, 0xFFFF0000);
    return std::make_shared<ContextSummaryImage>(image);
  }
};

// The save screens with the game's own saves behind them.
class BuiltInSaveScreens : public BuiltInStyle {
 protected:
  // Sets folder, header text and summarizers before clearAll(), so that the manager starts its
  // contexts fully configured. Tests then push a save point themselves before they save.
  void SetUp() override {
    BuiltInStyle::SetUp();
    manager->setContextFolder(folder.path().u16string() + u"/");
    manager->setGameHeaderText(u"KIV5 GAME CONTEXT FILE:Test:");
    // A fixed instant instead of the clock, so the date in the slots is the same text on each run
    // at a given time zone.
    manager->addSummarizer(std::make_shared<ContextSummarizerDate>([] { return std::int64_t{1766030139}; }));
    manager->addSummarizer(std::make_shared<SolidThumbnail>());
    ASSERT_TRUE(manager->clearAll());
    proxy.saveGroup()->setEnabled(true);
    proxy.loadGroup()->setEnabled(true);
  }
  boost::intrusive_ptr<tessaro09sys::SaveWindow> openSaveWindow(bool save) {
    auto w = makeComponent<tessaro09sys::SaveWindow>(root.get(), save, u"onexit.sdt", proxy, nullptr);
    w->open(true);
    drain();
    return w;
  }
  // Members are made in this order and destroyed in reverse: the proxy is built from the manager,
  // and the folder is removed after both are gone.
  vell::io::testing::TempFolder folder;
  std::shared_ptr<ContextManager> manager = std::make_shared<ContextManager>();
  UserSaveLoadProxy proxy{manager};
};

// Every window the sheet styles, drawn over a black and over a white scene: inside its rounded
// frame not one pixel differs, so no scene shows through (message text under OK and Cancel or
// under the slots, the choice lines under the history).
TEST_F(BuiltInSaveScreens, TheWindowsHideTheSceneUnderThem) {
  UserCmdManager commands;
  for (const char16_t* n : {u"Save", u"Load", u"Config"}) commands.add(std::make_shared<NoCmd>(n));
  const mainmenu::ItemList items = {std::make_shared<mainmenu::ItemSingleCommand>("save", u"セーブ", u"Save"),
                                    std::make_shared<mainmenu::ItemSingleCommand>("load", u"ロード", u"Load"),
                                    std::make_shared<mainmenu::ItemCancel>("cancel", u"閉じる")};
  MessageHistoryBuffer history;
  history.beginRecord(MessageHistoryBuffer::kText);
  const std::vector<std::uint8_t> text = utf16(u"春の風が、桜の花びらを運んできた。");
  history.appendBytes(text.data(), static_cast<std::uint32_t>(text.size()));
  history.beginRecord(MessageHistoryBuffer::kPageBreak);
  ASSERT_TRUE(manager->pushSavePoint());
  // Puts data into one slot, so that the save and load windows are compared with a used slot as
  // well as empty ones.
  ASSERT_TRUE(proxy.save(manager->makeSlotPath(1), u""));
  // Each entry opens its window in its own way and returns it as a plain Component, so one loop
  // can treat them alike. The first two ignore the parent argument because openSaveWindow uses
  // `root`, which is the same component.
  const struct Window {
    const char* name;
    std::function<boost::intrusive_ptr<Component>(Component*)> open;
  } windows[] = {
      {"save", [&](Component*) { return boost::intrusive_ptr<Component>(openSaveWindow(true)); }},
      {"load", [&](Component*) { return boost::intrusive_ptr<Component>(openSaveWindow(false)); }},
      {"saveconfirm",
       [&](Component* parent) {
         auto w = makeComponent<tessaro09sys::SaveConfirmWindow>(parent, true, manager.get());
         w->fillFromCurrent();
         w->open(true);
         return boost::intrusive_ptr<Component>(w);
       }},
      {"config",
       [&](Component* parent) {
         auto w = mockConfigWindow(parent);
         w->show(true);
         return boost::intrusive_ptr<Component>(w);
       }},
      {"history",
       [&](Component* parent) {
         auto w = makeComponent<MessageHistoryWindowWul>(parent, &history, false, manager.get(), nullptr);
         w->open(true);
         return boost::intrusive_ptr<Component>(w);
       }},
      {"mainmenu",
       [&](Component* parent) {
         auto w = makeComponent<MainMenuWindowWul>(parent, items, commands, nullptr);
         w->open(true);
         w->locateAt(100, 100);
         return boost::intrusive_ptr<Component>(w);
       }},
  };
  // The excluded squares are 7 x 7 pixels. In a frame at x = 100 with width 200 they cover the
  // columns 100 to 106 and 293 to 299, in the top and bottom seven rows.
  constexpr std::int32_t kCorner = 7;  // the rounded corners show the scene by design
  for (const Window& win : windows) {
    std::shared_ptr<vell::image::ImageBRGB> over[2];
    Rect frame;
    for (int k = 0; k < 2; ++k) {
      // A new screen and a new window for each scene, so nothing of the first picture is left in
      // the second.
      makeScreen(640, 480, k ? 0xFFFFFF : 0x000000);
      auto w = win.open(root.get());
      drain();
      root->invalidate();
      root->paintDirtyRects();
      // Overwritten by the second pass: both windows are expected to open at the same place, and
      // the comparison below uses this one rectangle for both pictures.
      frame = screenRect(*w);
      over[k] = vell::image::ImageBRGB::create(640, 480);
      // The pixels are copied because the canvas belongs to a screen that the next makeScreen call
      // replaces.
      over[k]->drawImage(screen->getCanvas()->getImage().get(), 0, 0, 0, 0, 640, 480);
      if (auto* f = dynamic_cast<wul::Frame*>(w.get())) f->close();
      drain();
    }
    int differing = 0;
    for (int y = frame.y; y < frame.y + frame.height; ++y)
      for (int x = frame.x; x < frame.x + frame.width; ++x) {
        const bool corner = (x < frame.x + kCorner || x >= frame.x + frame.width - kCorner) &&
                            (y < frame.y + kCorner || y >= frame.y + frame.height - kCorner);
        if (!corner && over[0]->getPixelRgb(x, y) != over[1]->getPixelRgb(x, y)) ++differing;
      }
    EXPECT_EQ(differing, 0) << win.name << ": pixels that show the scene";
    // Both pictures are written, since the place that lets the scene through is seen by comparing
    // them.
    if (HasFailure()) {
      vell::testsupport::dumpImage(*over[0], std::string(win.name) + "-over-black");
      vell::testsupport::dumpImage(*over[1], std::string(win.name) + "-over-white");
    }
  }
}

// A slot shows its date over its time whole, the quick and save-on-exit entries their labels
// beside the thumbnail (not over it), and an empty slot says so.
TEST_F(BuiltInSaveScreens, TheSlotsShowTheirDatesLabelsAndEmptiness) {
  // Uses the translated texts when the catalogue is there, as those are the ones whose width
  // matters; without it the test goes on with the untranslated texts.
  if (vell::i18n::loadCatalog("tessaro09sys")) vell::i18n::selectDomain("tessaro09sys");
  ASSERT_TRUE(manager->pushSavePoint());
  ASSERT_TRUE(proxy.save(manager->makeSlotPath(0), u""));
  ASSERT_TRUE(proxy.save(manager->makeQuickPath(0), u""));
  makeScreen(640, 480);
  auto w = openSaveWindow(false);
  root->invalidate();
  root->paintDirtyRects();
  // A reference to the live canvas, so it shows the new pixels after each repaint below.
  const auto& image = *screen->getCanvas()->getImage();
  for (tessaro09sys::SaveSlotButton* slot : {w->slotButton(0), w->slotButton(1), w->quickButton(), w->saveOnExitButton()}) {
    const std::string what = slot->getId();
    // The date (or the note of an empty slot) fits its label.
    wul::TextLabel& date = *slot->dateLabel();
    ASSERT_TRUE(date.isVisible()) << what;
    // Measured with the label's own renderer and line spacing, so the result is what the label
    // needs to show its text whole.
    const wul::Size text = date.getTextRenderer()->measureText(date.getText(), date.getLineSpace());
    EXPECT_LE(text.width, date.getRect().width) << what << ": " << std::string(date.getText().begin(), date.getText().end());
    EXPECT_LE(text.height, date.getRect().height) << what;
    // Nothing is drawn over a saved thumbnail (inside the frame of its well).
    const Rect t = screenRect(*slot->thumbnailLabel());
    if (slot->hasData()) {
      int covered = 0;
      // One pixel is left out on each side for the frame of the well. An empty slot has no red
      // picture to compare with and skips this.
      for (int y = t.y + 1; y < t.y + t.height - 1; ++y)
        for (int x = t.x + 1; x < t.x + t.width - 1; ++x) covered += image.getPixelRgb(x, y) != 0xFF0000u;
      EXPECT_EQ(covered, 0) << what << ": the thumbnail is drawn over";
    }
    // A label is drawn, and beside the thumbnail: the pixels it changes lie outside it.
    if (!slot->getText().empty()) {
      // The label's ink is found by difference: keep a copy with the label, clear the text,
      // repaint, and every pixel that changed was part of the label. This works without knowing
      // the label's colour or position.
      const auto with = screen->getCanvas()->getImage()->clone();
      const std::u16string label = slot->getText();
      slot->setText(u"");
      root->paintDirtyRects();
      int changed = 0, overThumbnail = 0;
      for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
          // `with` is the kept copy and `image` the canvas, by now without the label.
          if (with->getPixel(x, y) == image.getPixel(x, y)) continue;
          ++changed;
          overThumbnail += x >= t.x && x < t.x + t.width && y >= t.y && y < t.y + t.height;
        }
      EXPECT_GT(changed, 4) << what << ": its label is not shown";
      EXPECT_EQ(overThumbnail, 0) << what << ": its label is drawn over the thumbnail";
      // Puts the label back, so that the following slots and the dumped picture are those of an
      // unchanged window.
      slot->setText(label);
      root->paintDirtyRects();
    }
  }
  // Confirms that the entries really covered both cases. The label check is needed because a quick
  // entry without text would have skipped the measurement above unnoticed.
  EXPECT_TRUE(w->quickButton()->hasData());
  EXPECT_FALSE(w->saveOnExitButton()->hasData());
  EXPECT_FALSE(w->quickButton()->getText().empty()) << "the quick entry has a label";
  if (HasFailure() || std::getenv("VELL_STYLE_DUMP")) vell::testsupport::dumpImage(image, "load-slots");
  w->close();
  drain();
}

// The confirmation shows the whole message that was on screen and the whole comment, and so does
// a slot's tip with the comment: a message area's text (its lines joined) and a comment of the
// longest kind are wider than their labels, so they are shown over lines that each fit the
// label, all of them within it. A message longer than the label holds ends in "…" at its last
// line.
TEST_F(BuiltInSaveScreens, TheConfirmationAndTheTipShowTheWholeMessageAndComment) {
  // Mixes Japanese with spaced Latin words, so that lines have to break in both kinds of text.
  const std::u16string message = u"吾輩は猫である。名前はまだ無い。Latin text beside 日本語, with ruby over 漢字.";
  const std::u16string comment = u"桜の木の下で待っていると約束した日のこと。";
  // Counted in UTF-16 units. A comment over the limit would no longer be one that a player can
  // enter.
  ASSERT_LE(comment.size(), static_cast<std::size_t>(tessaro09sys::SaveConfirmWindow::kCommentUnits));
  const std::u16string novel = message + message + message + message + message;
  makeScreen(640, 480);
  // Each line fits the label's width, all of them its height; the lines joined.
  const auto shown = [](wul::TextLabel& label) {
    std::u16string joined;
    std::size_t lines = 0;
    // The bound is inclusive so that the last line, which has no break after it, is handled too:
    // "ab\ncd" gives the ranges 0 to 2 and 3 to 5, then `at` is 6 and the loop ends with two
    // lines. When find() has no match, min() turns npos into the text's end.
    for (std::size_t at = 0, end; at <= label.getText().size(); at = end + 1, ++lines) {
      end = std::min(label.getText().find(u'\n', at), label.getText().size());
      const std::u16string line = label.getText().substr(at, end - at);
      joined += line;
      // Spaces where a line breaks may hang past the edge: they show nothing.
      const std::u16string drawn = line.substr(0, line.find_last_not_of(u' ') + 1);
      EXPECT_LE(label.getTextRenderer()->measureText(drawn, label.getLineSpace()).width, label.getRect().width)
          << vell::text::wideToBytes(line, 65001);
    }
    // A text that stayed on one line would make the width checks say nothing about line breaking.
    EXPECT_GT(lines, 1u);
    EXPECT_LE(label.getTextRenderer()->measureText(label.getText(), label.getLineSpace()).height,
              label.getRect().height);
    return joined;
  };
  const struct Case {
    const char* what;
    bool saveForm;
    std::u16string message;
  } cases[] = {{"save form", true, message}, {"load form", false, message}, {"a novel's page", true, novel}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ContextSummary summary;
    // The summary is filled by hand under the names "textarea" and "comment", so the window is
    // tested without a real save behind it.
    summary.add("textarea", std::make_shared<ContextSummaryString>(c.message));
    summary.add("comment", std::make_shared<ContextSummaryString>(comment));
    auto w = makeComponent<tessaro09sys::SaveConfirmWindow>(root.get(), c.saveForm, manager.get());
    w->fill(summary);
    w->open(true);
    paintAndCheck(*w, std::string("confirm-") + c.what);
    const std::u16string text = shown(*w->messageLabel());
    // The shorter message must come back complete, spaces included; the novel's page is five times
    // as long and must be cut.
    if (c.message == message) {
      EXPECT_EQ(text, message) << "the whole message";
    } else {
      ASSERT_FALSE(text.empty());
      EXPECT_EQ(text.back(), u'…');
      // "…" is a single unit, so the text without its last unit must be exactly the beginning of
      // the message: nothing is left out before the cut.
      EXPECT_EQ(c.message.substr(0, text.size() - 1), text.substr(0, text.size() - 1));
    }
    // The comment label is looked at in the load form. getComment() must return the comment
    // without the breaks that were put in for display.
    if (!c.saveForm) {
      EXPECT_EQ(shown(*w->commentLabel()), comment) << "the whole comment";
      EXPECT_EQ(w->getComment(), comment);
    }
    w->close();
    drain();
  }
  auto tip = makeComponent<tessaro09sys::SaveInfoTip>(root.get(), "load-info-tip", "kiv-save-info-tip");
  tip->setTexts(u"第三章　約束の場所", comment, u"1:02:05");
  // The tip is not painted; its label's text and rectangle are enough for the measurements, and
  // setTexts alone has to have broken the comment into lines.
  EXPECT_EQ(shown(*tip->commentLabel()), comment) << "the tip's comment";
}

}  // namespace
}  // namespace kiv
