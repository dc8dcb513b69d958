// The title's save screens on a headless screen: the save and load window over real save files
// (the newest mark and the opening page, saving into a slot with a comment and loading it back,
// moving, copying and deleting with their questions, failures told to the player), the comment
// field's limit, the info tip, the confirmation window's date list for quick loads, and the four
// user commands with the pause they hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/context/context_commands.h"
#include "engine/context/context_manager.h"
#include "engine/context/use_time.h"
#include "engine/events/pause_state.h"
#include "engine/events/user_cmd.h"
#include "engine/windows/message_box.h"
#include "framework/image/image.h"
#include "framework/io/shell.h"
#include "framework/io/stream.h"
#include "tests/support/image_dump.h"
#include "tests/support/save_file_writer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/widget_fixture.h"
#include "title/save_commands.h"
#include "title/save_widgets.h"
#include "title/save_window.h"

namespace tessaro09sys::testing {
namespace {

namespace fs = std::filesystem;
using vell::Point;
using vell::Rect;
constexpr std::int32_t kEnter = 13, kEscape = 27;

// Flat fills, fixed sizes. A slot is 100 x 50: its 8 x 6 thumbnail at its top left, the newest
// mark (green) in its top right corner. The window stacks the menu, the pages, the body (three
// slots a row) and the close button.
const char* const kSheet = R"(
cell = ButtonView { shape: FilledRectShape { color: #ff404040; border-width: 0px; };
                    shape-hovered: FilledRectShape { color: #ff404040; border-width: 0px; };
                    shape-disabled: FilledRectShape { color: #ff300000; border-width: 0px; };
                    shape-selected: FilledRectShape { color: #ff0000c0; border-width: 0px; };
                    shape-selhov: FilledRectShape { color: #ff0000c0; border-width: 0px; }; };
.kiv-save { layout: FlowLayout { flow-dir: 1; gap-col: 0px; gap-line: 0px; exclude-abs-children: 1; }; }
.kiv-save-menu { layout: FlowLayout { gap-col: 0px; gap-line: 0px; }; }
.kiv-save-menu-button { width: 40px; height: 20px; }
.kiv-save-page-panel { layout: FlowLayout { gap-col: 0px; gap-line: 0px; }; }
.kiv-save-page-button { width: 20px; height: 20px; }
.kiv-save-body { layout: GridLayout { cols: 3; gap-row: 0px; gap-col: 0px; }; }
.kiv-save-slot { view: cell; width: 100px; height: 50px; layout: OverLayout { }; }
.kiv-save-slot-body { layout: FlowLayout { gap-col: 0px; gap-line: 0px; align-line: 0; }; width: 100%; height: 100%; }
.kiv-save-slot-thumbnail { width: 8px; height: 6px; }
.kiv-save-slot-date { width: 0px; height: 0px; }
.kiv-save-slot-latest1 { position: @position-absolute; left: 90px; top: 0px; width: 10px; height: 10px;
                         background-shape: FilledRectShape { color: #ff00ff00; border-width: 0px; }; }
.kiv-save-help-tip { position: @position-absolute; left: 0px; top: 0px; width: 0px; height: 0px; }
.kiv-save-close { width: 40px; height: 20px; }
.kiv-save-info-tip { layout: FlowLayout { flow-dir: 1; gap-col: 0px; gap-line: 0px; }; }
.kiv-save-info-tip-usetime { width: 60px; height: 10px; }
.kiv-save-info-tip-chapter { width: 60px; height: 10px; }
.kiv-save-info-tip-comment { width: 60px; height: 10px; }
.kiv-saveconfirm { layout: FlowLayout { flow-dir: 1; gap-col: 0px; gap-line: 0px; }; }
.kiv-saveconfirm-header { layout: FlowLayout { gap-col: 0px; gap-line: 0px; }; }
.kiv-saveconfirm-body { layout: FlowLayout { gap-col: 0px; gap-line: 0px; }; }
.kiv-saveconfirm-footer { layout: FlowLayout { gap-col: 0px; gap-line: 0px; }; }
.kiv-saveconfirm-info-panel { layout: FlowLayout { flow-dir: 1; gap-col: 0px; gap-line: 0px; }; }
.kiv-saveconfirm-thumbnail { width: 8px; height: 6px; }
.kiv-saveconfirm-comment-edit { width: 200px; height: 20px; }
.kiv-saveconfirm-date-list { width: 120px; height: 20px; }
.kiv-saveconfirm-ok { width: 40px; height: 20px; }
.kiv-saveconfirm-cancel { width: 40px; height: 20px; }
.kiv-msgbox { width: 200px; height: 100px; }
)";

// The date over the time, as a slot shows them.
std::u16string twoLines(std::u16string date) {
  date[date.find(u' ')] = u'\n';
  return date;
}

const std::uint32_t kSlotColor = 0x404040, kDisabledColor = 0x300000, kSelectedColor = 0x0000c0,
                    kMarkColor = 0x00ff00;

// One number of game state.
class NumberHolder final : public kiv::ContextHolder {
 public:
  bool clear() override {
    value = 0;
    return true;
  }
  void write(vell::io::OutputStream& out) override { vell::io::writeInt32(out, value); }
  bool read(vell::io::InputStream& in) override {
    value = vell::io::readInt32(in);
    return true;
  }
  std::int32_t value = 0;
};

// A thumbnail of one colour, the colour set by the test before each save; or, given a screen,
// the screen as the game's thumbnails show it.
class ThumbnailOfColour final : public kiv::ContextSummarizer {
 public:
  ThumbnailOfColour() { kiv::ContextSummaryImage::registerType(); }
  const std::string& typeName() const override {
    static const std::string name = "thumbnail";
    return name;
  }
  kiv::ContextSummaryItemPtr summarize() override {
    if (screen) return kiv::ContextSummarizerThumbnail(screen, 8, 6).summarize();
    auto image = vell::image::ImageBRGB::create(8, 6, 4, true);
    image->setRect(0, 0, 8, 6, 0xFF000000u | colour);
    return std::make_shared<kiv::ContextSummaryImage>(image);
  }
  std::uint32_t colour = 0x112233;
  vell::imagecompo::Component* screen = nullptr;
};

class SaveScreens : public vell::wul::widgettest::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    // The toolkit's own parts (the date list's drop box among them) keep the fixture's looks.
    loadSheet(std::string(vell::wul::widgettest::kFixtureSheet) + kSheet);
    manager->setContextFolder(folder.path().u16string() + u"/");
    manager->setGameHeaderText(u"KIV5 GAME CONTEXT FILE:Test:");
    manager->addGameHolder(&state);
    manager->addSummarizer(std::make_shared<kiv::ContextSummarizerDate>([this] { return now; }));
    manager->addSummarizer(chapter);
    manager->addSummarizer(std::make_shared<kiv::ContextSummarizerComment>());
    manager->addSummarizer(thumbnail);
    manager->addSummarizer(std::make_shared<ContextSummarizerUseTime>(useTime));
    proxy = std::make_shared<kiv::UserSaveLoadProxy>(manager);
    manager->addGameHolder(proxy.get());
    boxes = std::make_shared<kiv::MessageBoxFactoryWul>(root.get());
    ASSERT_TRUE(manager->clearAll());
    // The scenario's switches, after the start's clear.
    proxy->saveGroup()->setEnabled(true);
    proxy->loadGroup()->setEnabled(true);
  }
  void TearDown() override {
    if (window) window->close();
    window.reset();
    drain();
    boxes.reset();
    WidgetTest::TearDown();
  }

  // The state `value` saved into the slot at the date.
  void saveSlot(std::int32_t slot, std::int64_t date, std::int32_t value, const std::u16string& comment = u"") {
    now = date;
    state.value = value;
    ASSERT_TRUE(manager->pushSavePoint());
    ASSERT_TRUE(proxy->save(manager->makeSlotPath(slot), comment));
  }
  fs::path slotFile(std::int32_t slot) const { return fs::path(manager->makeSlotPath(slot)); }

  // Quick saves 0, 1, ... dated as given, commented "q0", "q1", ..., each holding its date.
  void saveQuicks(std::initializer_list<std::int64_t> dates) {
    std::int32_t index = 0;
    for (const std::int64_t date : dates) {
      now = date;
      state.value = static_cast<std::int32_t>(date);
      ASSERT_TRUE(manager->pushSavePoint());
      ASSERT_TRUE(proxy->save(manager->makeQuickPath(index), u"q" + std::u16string(1, u'0' + index)));
      ++index;
    }
  }
  // The quick load found nothing to offer: no window, the player told, the command done and the
  // pause released; the message is dismissed.
  void expectToldNoQuickSaves(UserCmdQuickLoad& load, const kiv::PauseState& pause) {
    EXPECT_EQ(load.getWindow(), nullptr);
    ASSERT_NE(load.getMessageBox(), nullptr);
    EXPECT_EQ(dynamic_cast<kiv::MessageBoxWul*>(load.getMessageBox())->frame().textLabel()->getText(),
              u"There are no quick saved data.");
    EXPECT_FALSE(load.isRunning());
    EXPECT_EQ(pause.count(), 0);
    press(kEnter);
  }

  SaveWindow& open(bool save) {
    window = vell::imagecompo::makeComponent<SaveWindow>(root.get(), save, u"onexit.sdt", *proxy, boxes.get());
    window->open(true);
    drain();
    return *window;
  }
  Point centreOf(const vell::imagecompo::Component& c) const {
    Point p{c.getRect().x + c.getRect().width / 2, c.getRect().y + c.getRect().height / 2};
    root->convertPointFrom(&c, p);
    return p;
  }
  Rect screenRect(const vell::imagecompo::Component& c) const {
    Point p{c.getRect().x, c.getRect().y};
    root->convertPointFrom(&c, p);
    return Rect(p.x, p.y, c.getRect().width, c.getRect().height);
  }
  void clickOn(const vell::imagecompo::Component& c) {
    const Point p = centreOf(c);
    click(p.x, p.y);
    // Away, so no button stays hovered.
    in().mouseMoved(639, 479);
    drain();
  }
  void rightClick(std::int32_t x, std::int32_t y) {
    in().mouseMoved(x, y);
    in().mousePressed(1, x, y, 2);
    in().mouseReleased(1, x, y, 0);
    drain();
  }
  // On the window's own area, right of its menu.
  void rightClickInside(const vell::imagecompo::Component& w) {
    const Rect r = screenRect(w);
    rightClick(r.x + r.width - 3, r.y + 3);
  }
  // The slot's button when its page is shown.
  SaveSlotButton& slot(std::int32_t i) { return *window->slotButton(i % SaveWindow::kSlotsPerPage); }
  // The open box's text, or "" when none is open.
  std::u16string boxText() const {
    auto* box = dynamic_cast<kiv::MessageBoxWul*>(window ? window->messageBox() : nullptr);
    return box ? box->frame().textLabel()->getText() : std::u16string();
  }
  std::set<std::int32_t> markedSlots() {
    std::set<std::int32_t> out;
    for (std::int32_t i = 0; i < SaveWindow::kSlotsPerPage; ++i)
      if (window->slotButton(i)->latestMark()->isVisible()) out.insert(window->getPage() * 9 + i);
    return out;
  }

  vell::io::testing::TempFolder folder;
  std::int64_t now = 1000;
  NumberHolder state;
  std::shared_ptr<kiv::ContextManager> manager = std::make_shared<kiv::ContextManager>();
  std::shared_ptr<kiv::ContextSummarizerChapter> chapter = std::make_shared<kiv::ContextSummarizerChapter>();
  std::shared_ptr<ThumbnailOfColour> thumbnail = std::make_shared<ThumbnailOfColour>();
  std::shared_ptr<UseTimeCounter> useTime = std::make_shared<UseTimeCounter>([this] { return now; });
  std::shared_ptr<kiv::UserSaveLoadProxy> proxy;
  std::shared_ptr<kiv::MessageBoxFactoryWul> boxes;
  boost::intrusive_ptr<SaveWindow> window;
};

TEST_F(SaveScreens, TheWindowOpensOnTheNewestSlotsPageAndMarksEveryNewestSlot) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::int32_t, std::int64_t>> saves;  // slot, date
    std::int32_t page;
    std::set<std::int32_t> marked;  // on that page
  } const cases[] = {
      {"no save at all", {}, 0, {}},
      {"slot 130 newest", {{2, 500}, {130, 900}, {131, 800}}, 14, {130}},
      {"equal newest dates: the lower slot decides", {{20, 700}, {5, 700}, {6, 300}}, 0, {5}},
      {"an older save is not marked", {{9, 100}, {10, 200}}, 1, {10}},
  };
  for (const Case& c : cases) {
    for (const auto& entry : fs::directory_iterator(folder.path())) fs::remove_all(entry.path());
    for (const auto& [s, date] : c.saves) saveSlot(s, date, 1);
    SaveWindow& w = open(false);
    EXPECT_EQ(w.getPage(), c.page) << c.what;
    EXPECT_EQ(w.pageButton(c.page)->isSelected(), true) << c.what;
    EXPECT_EQ(markedSlots(), c.marked) << c.what;
    window->close();
    window.reset();
    drain();
  }
  // Both equal dates carry the mark, on their own pages.
  saveSlot(20, 800, 1);
  saveSlot(5, 800, 1);
  SaveWindow& w = open(false);
  EXPECT_EQ(markedSlots(), (std::set<std::int32_t>{5}));
  clickOn(*w.pageButton(2));
  EXPECT_EQ(w.getPage(), 2);
  EXPECT_EQ(markedSlots(), (std::set<std::int32_t>{20}));
}

// Notes whether the save window was on the screen when a summary was made.
class WindowProbe final : public kiv::ContextSummarizer {
 public:
  explicit WindowProbe(const boost::intrusive_ptr<SaveWindow>& window) : window_(window) {}
  const std::string& typeName() const override {
    static const std::string name = "probe";
    return name;
  }
  kiv::ContextSummaryItemPtr summarize() override {
    seen.push_back(window_ && window_->isVisible());
    return nullptr;
  }
  std::vector<bool> seen;

 private:
  const boost::intrusive_ptr<SaveWindow>& window_;
};

TEST_F(SaveScreens, ItSavesIntoSlot7WithACommentAndLoadsItBack) {
  chapter->setText(u"Chapter 1");
  auto probe = std::make_shared<WindowProbe>(window);
  SaveWindow& w = open(true);
  manager->addSummarizer(probe);
  EXPECT_TRUE(slot(7).isEnabled()) << "an empty slot can be saved into";
  now = 5000;
  state.value = 42;
  ASSERT_TRUE(manager->pushSavePoint());
  clickOn(slot(7));
  SaveConfirmWindow* confirm = w.confirmWindow();
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->captionLabel()->getText(), u"007");
  EXPECT_EQ(confirm->chapterLabel()->getText(), u"Chapter 1");
  EXPECT_FALSE(w.isAccepting());
  type(U"at the gate");
  press(kEnter);
  EXPECT_EQ(w.confirmWindow(), nullptr);
  EXPECT_TRUE(w.isAccepting());
  ASSERT_TRUE(fs::exists(slotFile(7)));
  const auto summary = manager->readSlotSummary(7);
  ASSERT_NE(summary, nullptr);
  EXPECT_EQ(summary->findAs<kiv::ContextSummaryString>("comment")->text(), u"at the gate");
  // The slot shows its date and thumbnail and carries the mark.
  EXPECT_TRUE(slot(7).hasData());
  EXPECT_EQ(slot(7).getDate(), 5000);
  EXPECT_EQ(slot(7).dateLabel()->getText(), twoLines(kiv::formatSummaryDate(summary->findAs<kiv::ContextSummaryDate>("date"))));
  EXPECT_TRUE(slot(7).latestMark()->isVisible());
  ASSERT_NE(slot(7).thumbnailLabel()->getImage(), nullptr);
  EXPECT_EQ(slot(7).thumbnailLabel()->getImage()->getPixelRgb(3, 3), thumbnail->colour);
  // The thumbnails, the confirmation's and the save's, are taken of the game without the window.
  EXPECT_EQ(probe->seen, (std::vector<bool>{false, false}));
  EXPECT_TRUE(w.isVisible());
  press(kEscape);
  EXPECT_FALSE(w.isOpen());
  drain();

  // The game goes on; the load window brings slot 7 back.
  state.value = 7;
  ASSERT_TRUE(manager->pushSavePoint());
  SaveWindow& l = open(false);
  EXPECT_FALSE(slot(0).isEnabled()) << "an empty slot cannot be loaded";
  clickOn(slot(7));
  ASSERT_NE(l.confirmWindow(), nullptr);
  EXPECT_EQ(l.confirmWindow()->getComment(), u"at the gate");
  press(kEnter);
  EXPECT_EQ(state.value, 42);
  EXPECT_FALSE(l.isOpen()) << "a load that worked closes the window";
}

TEST_F(SaveScreens, TheCommentTakes24Utf16UnitsAndNeverHalfAPair) {
  struct Case {
    const char* what;
    std::u32string typed;
    bool halves;  // the last character arrives as its two UTF-16 halves
    std::size_t units;
  } const cases[] = {
      {"23 units and a pair: the pair does not fit", std::u32string(23, U'a') + U"\U00020BB7", true, 23},
      {"23 units and a pair as one character", std::u32string(23, U'a') + U"\U00020BB7", false, 23},
      {"22 units and a pair fill it", std::u32string(22, U'a') + U"\U00020BB7", true, 24},
      {"more than 24 plain characters", std::u32string(30, U'b'), false, 24},
  };
  for (const Case& c : cases) {
    auto confirm = vell::imagecompo::makeComponent<SaveConfirmWindow>(root.get(), true, manager.get());
    confirm->open(true);
    drain();
    std::u32string head = c.typed;
    char32_t last = 0;
    if (c.halves) {
      last = head.back();
      head.pop_back();
    }
    type(head);
    if (last) {
      const char32_t v = last - 0x10000;
      in().character(static_cast<std::int32_t>(0xD800 + (v >> 10)));
      drain();
      in().character(static_cast<std::int32_t>(0xDC00 + (v & 0x3FF)));
      drain();
    }
    const std::u16string comment = confirm->getComment();
    EXPECT_EQ(comment.size(), c.units) << c.what;
    if (!comment.empty()) {
      EXPECT_FALSE(comment.back() >= 0xD800 && comment.back() <= 0xDBFF) << c.what;
    }
    confirm->close();
    drain();
  }
  // A paste that does not fit gives way, not the comment already typed around it.
  {
    auto confirm = vell::imagecompo::makeComponent<SaveConfirmWindow>(root.get(), true, manager.get());
    confirm->open(true);
    drain();
    type(std::u32string(20, U'a'));
    press(36);  // Home
    vell::util::copyTextToClipboard(u"\U00020BB7\U00020BB7\U00020BB7");
    in().keysDown.insert(17);
    press(86);  // Ctrl+V
    in().keysDown.erase(17);
    EXPECT_EQ(confirm->getComment(), u"\U00020BB7\U00020BB7" + std::u16string(20, u'a'));
    EXPECT_EQ(confirm->commentEdit()->getCaretPosition(), 2);
    confirm->close();
    drain();
  }
  EXPECT_EQ(cutToUnits(u"ab\U00020BB7", 3), u"ab");
  EXPECT_EQ(cutToUnits(u"ab\U00020BB7", 4), u"ab\U00020BB7");
}

TEST_F(SaveScreens, TheSaveConfirmationFollowsTheClockAndAFileWithoutADateShowsNone) {
  now = 1000;
  auto confirm = vell::imagecompo::makeComponent<SaveConfirmWindow>(root.get(), true, manager.get());
  ASSERT_TRUE(confirm->fillFromCurrent());
  confirm->open(true);
  drain();
  const kiv::ContextSummaryDate first(1000), later(1061);
  EXPECT_EQ(confirm->dateLabel()->getText(), kiv::formatSummaryDate(&first));
  now = 1061;
  advance(199);
  EXPECT_EQ(confirm->dateLabel()->getText(), kiv::formatSummaryDate(&first));
  advance(1);
  EXPECT_EQ(confirm->dateLabel()->getText(), kiv::formatSummaryDate(&later));
  EXPECT_EQ(confirm->useTimeLabel()->getText(), formatUseTime(61)) << "the play time follows too";
  confirm->close();
  drain();

  // A save made without a date summarizer.
  kiv::ContextManager plain;
  plain.setContextFolder(manager->contextFolder());
  plain.setGameHeaderText(manager->gameHeaderText());
  plain.addGameHolder(&state);
  plain.addSummarizer(chapter);
  ASSERT_TRUE(plain.clearAll());
  ASSERT_TRUE(plain.save(plain.makeSlotPath(1)));
  // A date of 0 is still a date (if never the newest).
  saveSlot(2, 0, 1);
  SaveWindow& w = open(false);
  EXPECT_TRUE(slot(1).hasData());
  EXPECT_EQ(slot(1).dateLabel()->getText(), u"");
  EXPECT_FALSE(slot(1).dateLabel()->isVisible());
  const kiv::ContextSummaryDate epoch(0);
  EXPECT_EQ(slot(2).dateLabel()->getText(), twoLines(kiv::formatSummaryDate(&epoch)));
  EXPECT_TRUE(slot(2).dateLabel()->isVisible());
  EXPECT_FALSE(slot(2).latestMark()->isVisible());
  clickOn(slot(1));
  ASSERT_NE(w.confirmWindow(), nullptr);
  EXPECT_EQ(w.confirmWindow()->dateLabel()->getText(), u"----/--/-- --:--:--");
  press(kEscape);
}

TEST_F(SaveScreens, MoveAndCopyAskBeforeOverwritingAndDeleteAsksFirst) {
  saveSlot(0, 100, 10);
  saveSlot(1, 300, 11);
  SaveWindow& w = open(false);
  clickOn(*w.modeItem(SaveWindow::kMove));
  EXPECT_EQ(w.getMode(), SaveWindow::kMove);
  EXPECT_FALSE(slot(2).isEnabled()) << "no source yet: only saves can be chosen";
  // Choosing the source again clears it; so does a right click, which does not close.
  clickOn(slot(0));
  EXPECT_EQ(w.getSource(), 0);
  EXPECT_TRUE(slot(0).isSelected());
  EXPECT_TRUE(slot(2).isEnabled());
  clickOn(slot(0));
  EXPECT_EQ(w.getSource(), -1);
  clickOn(slot(0));
  rightClickInside(w);
  EXPECT_EQ(w.getSource(), -1);
  EXPECT_TRUE(w.isOpen());

  // Onto an empty slot: at once.
  clickOn(slot(0));
  clickOn(slot(2));
  EXPECT_EQ(boxText(), u"");
  EXPECT_FALSE(fs::exists(slotFile(0)));
  EXPECT_TRUE(fs::exists(slotFile(2)));

  // Onto a save: asked, and No keeps both.
  clickOn(slot(2));
  clickOn(slot(1));
  EXPECT_EQ(boxText(), u"移動先にデータがあります。\n上書きしますが、よろしいですか？");
  press(kEscape);
  EXPECT_TRUE(fs::exists(slotFile(2)));
  EXPECT_EQ(manager->readSlotSummary(1)->findAs<kiv::ContextSummaryDate>("date")->time(), 300);
  EXPECT_EQ(w.getSource(), 2) << "a declined move keeps its source";
  clickOn(slot(1));
  press(kEnter);
  EXPECT_FALSE(fs::exists(slotFile(2)));
  EXPECT_EQ(manager->readSlotSummary(1)->findAs<kiv::ContextSummaryDate>("date")->time(), 100);
  EXPECT_EQ(w.getSource(), -1);

  // Copy: both slots hold the same save and, being the newest, both are marked.
  clickOn(*w.modeItem(SaveWindow::kCopy));
  clickOn(slot(1));
  clickOn(slot(5));
  EXPECT_TRUE(fs::exists(slotFile(1)));
  EXPECT_TRUE(fs::exists(slotFile(5)));
  EXPECT_EQ(markedSlots(), (std::set<std::int32_t>{1, 5}));

  // Delete asks; Yes removes.
  clickOn(*w.modeItem(SaveWindow::kDelete));
  clickOn(slot(5));
  EXPECT_EQ(boxText(), u"削除します。よろしいですか？");
  press(kEnter);
  EXPECT_FALSE(fs::exists(slotFile(5)));
  EXPECT_FALSE(slot(5).isEnabled());
}

// The load window's quick and save-on-exit entries: their confirmation titles, and, though their
// indexes are negative like "no source", chosen as a source they stay chosen until a
// destination, the same entry or a right click.
TEST_F(SaveScreens, TheQuickAndSaveOnExitEntriesLoadAndCanBeTheSourceOfAMoveOrCopy) {
  now = 900;
  ASSERT_TRUE(manager->pushSavePoint());
  ASSERT_TRUE(proxy->save(manager->makeQuickPath(0), u"quick"));
  now = 800;
  ASSERT_TRUE(manager->pushSavePoint());
  ASSERT_TRUE(proxy->save(manager->makePath(u"onexit.sdt"), u"on exit"));
  SaveWindow& w = open(false);
  for (const auto& [button, caption] : {std::pair{w.quickButton(), u"Quick Load"},
                                        std::pair{w.saveOnExitButton(), u"Load From SaveOnExit"}}) {
    clickOn(*button);
    ASSERT_NE(w.confirmWindow(), nullptr);
    EXPECT_EQ(w.confirmWindow()->captionLabel()->getText(), caption);
    press(kEscape);
  }
  EXPECT_FALSE(w.quickButton()->latestMark()->isVisible()) << "only numbered slots carry the mark";
  clickOn(*w.modeItem(SaveWindow::kCopy));
  clickOn(*w.quickButton());
  EXPECT_EQ(w.getSource(), SaveWindow::kQuickEntry);
  EXPECT_TRUE(w.quickButton()->isSelected());
  EXPECT_TRUE(slot(4).isEnabled()) << "with a source every entry is a destination";
  // A right click clears the choice and leaves the window open.
  rightClickInside(w);
  EXPECT_EQ(w.getSource(), SaveWindow::kNoEntry);
  EXPECT_TRUE(w.isOpen());
  EXPECT_FALSE(slot(4).isEnabled());

  clickOn(*w.quickButton());
  clickOn(slot(4));
  EXPECT_EQ(w.getSource(), SaveWindow::kNoEntry);
  ASSERT_TRUE(fs::exists(slotFile(4)));
  EXPECT_TRUE(fs::exists(fs::path(manager->makeQuickPath(0))));
  EXPECT_EQ(manager->readSlotSummary(4)->findAs<kiv::ContextSummaryString>("comment")->text(), u"quick");
  EXPECT_EQ(markedSlots(), (std::set<std::int32_t>{4})) << "a slot that came from elsewhere can be the newest";

  clickOn(*w.modeItem(SaveWindow::kMove));
  clickOn(*w.saveOnExitButton());
  EXPECT_EQ(w.getSource(), SaveWindow::kSaveOnExitEntry);
  clickOn(*w.saveOnExitButton());
  EXPECT_EQ(w.getSource(), SaveWindow::kNoEntry) << "chosen again: cleared";
  clickOn(*w.saveOnExitButton());
  clickOn(slot(4));
  EXPECT_EQ(boxText(), u"移動先にデータがあります。\n上書きしますが、よろしいですか？");
  press(kEnter);
  EXPECT_FALSE(fs::exists(fs::path(manager->makePath(u"onexit.sdt"))));
  EXPECT_EQ(manager->readSlotSummary(4)->findAs<kiv::ContextSummaryString>("comment")->text(), u"on exit");
  EXPECT_FALSE(w.saveOnExitButton()->isEnabled());
  EXPECT_EQ(markedSlots(), (std::set<std::int32_t>{4}));
}

// A move or copy whose source has gone (another program took it) fails: the save it would have
// replaced is still there, and the player is told.
TEST_F(SaveScreens, AFailedMoveOrCopyKeepsTheDestinationAndSaysSo) {
  for (const std::int32_t mode : {SaveWindow::kMove, SaveWindow::kCopy}) {
    for (const auto& entry : fs::directory_iterator(folder.path())) fs::remove_all(entry.path());
    saveSlot(0, 100, 10);
    saveSlot(1, 200, 11);
    SaveWindow& w = open(false);
    clickOn(*w.modeItem(mode));
    clickOn(slot(0));
    fs::remove(slotFile(0));
    clickOn(slot(1));
    press(kEnter);  // yes, overwrite
    EXPECT_EQ(boxText(), mode == SaveWindow::kMove ? u"Failed to move the save data." : u"Failed to copy the save data.");
    ASSERT_TRUE(fs::exists(slotFile(1))) << mode;
    EXPECT_EQ(manager->readSlotSummary(1)->findAs<kiv::ContextSummaryDate>("date")->time(), 200) << mode;
    press(kEnter);
    EXPECT_EQ(w.getDialogState(), SaveWindow::kIdle);
    EXPECT_TRUE(w.isAccepting());
    window->close();
    window.reset();
    drain();
  }
}

TEST_F(SaveScreens, TransfersReplaceTheDestinationWholeAndLeaveNoTemporaryFile) {
  const fs::path a = folder.path() / "a.sdt", b = folder.path() / "b.sdt";
  const auto put = [](const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; };
  const auto read = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  put(a, "new save");
  put(b, "old save, longer");
  EXPECT_TRUE(transferSaveFile(a.u16string(), b.u16string(), false));
  EXPECT_EQ(read(a), "new save");
  EXPECT_EQ(read(b), "new save");
  put(b, "old");
  EXPECT_TRUE(transferSaveFile(a.u16string(), b.u16string(), true));
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(read(b), "new save");
  // A missing source changes nothing.
  EXPECT_FALSE(transferSaveFile(a.u16string(), b.u16string(), false));
  EXPECT_EQ(read(b), "new save");
  // An empty folder in the way is replaced.
  fs::create_directory(a.string() + ".dir");
  EXPECT_TRUE(transferSaveFile(b.u16string(), a.u16string() + u".dir", false));
  EXPECT_EQ(read(a.string() + ".dir"), "new save");
  for (const auto& entry : fs::directory_iterator(folder.path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

TEST_F(SaveScreens, FailedSavesAndLoadsAreToldAndARefusedFileKeepsTheGame) {
  // A folder where slot 3's file would go: the save cannot replace it.
  fs::create_directory(slotFile(3));
  SaveWindow& s = open(true);
  clickOn(slot(3));
  ASSERT_NE(s.confirmWindow(), nullptr);
  press(kEnter);
  EXPECT_EQ(boxText(), u"Failed to save game.");
  EXPECT_TRUE(s.isOpen());
  press(kEnter);
  EXPECT_TRUE(s.isAccepting());
  s.close();
  window.reset();
  drain();

  // A file whose summary reads but whose game data is cut short.
  saveSlot(4, 100, 5);
  fs::resize_file(slotFile(4), fs::file_size(slotFile(4)) - 6);
  state.value = 99;
  ASSERT_TRUE(manager->pushSavePoint());
  SaveWindow& l = open(false);
  EXPECT_TRUE(slot(4).isEnabled()) << "it shows as a save";
  clickOn(slot(4));
  ASSERT_NE(l.confirmWindow(), nullptr);
  press(kEnter);
  EXPECT_EQ(boxText(), u"Failed to load game.");
  EXPECT_EQ(state.value, 99) << "the game goes on as it was";
  EXPECT_TRUE(l.isOpen());
  press(kEnter);
  EXPECT_EQ(l.getDialogState(), SaveWindow::kIdle);
}

// A save that reads but whose data the game refuses: the player is told and plays on from where
// they were, their progress since the last save point kept, from the load window and from the
// quick load alike.
TEST_F(SaveScreens, ASaveWhoseDataTheGameRefusesKeepsThePlayersGame) {
  namespace sf = vell::testsupport::savefile;
  sf::GameFile refused;
  refused.headerText = u"KIV5 GAME CONTEXT FILE:Test:";
  refused.items = {sf::dateItem("date", 0), sf::stringItem("comment", u"refused")};
  refused.data = {1};  // too short for the number it should hold
  const vell::testsupport::ByteVector bytes = refused.bytes();
  for (const fs::path& p : {slotFile(4), fs::path(manager->makeQuickPath(0))})
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
  state.value = 50;
  ASSERT_TRUE(manager->pushSavePoint());
  const std::uint32_t serial = manager->getSerial();
  state.value = 99;  // played on since

  SaveWindow& l = open(false);
  clickOn(slot(4));
  ASSERT_NE(l.confirmWindow(), nullptr);
  press(kEnter);
  EXPECT_EQ(boxText(), u"Failed to load game.");
  EXPECT_EQ(state.value, 99);
  EXPECT_EQ(manager->getSerial(), serial);
  press(kEnter);
  l.close();
  window.reset();
  drain();

  auto pause = std::make_shared<kiv::PauseState>();
  UserCmdQuickLoad load(SaveCommandParts{proxy, root.get(), pause, boxes});
  std::any none;
  ASSERT_TRUE(kiv::UserCmdManager::run(load, none));
  drain();
  ASSERT_NE(load.getWindow(), nullptr);
  press(kEnter);
  ASSERT_NE(load.getMessageBox(), nullptr);
  EXPECT_EQ(dynamic_cast<kiv::MessageBoxWul*>(load.getMessageBox())->frame().textLabel()->getText(),
            u"Failed to load game.");
  EXPECT_EQ(state.value, 99);
  EXPECT_EQ(manager->getSerial(), serial);
  press(kEnter);
}

TEST_F(SaveScreens, AHoveredSaveShowsItsTipAfter300Ms) {
  chapter->setText(u"The gate");
  now = 3725;  // play time 1:02:05 since the counter started at 0
  saveSlot(2, 3725, 1, u"note");
  saveSlot(5, 3725, 1, u"note");
  SaveWindow& w = open(false);
  SaveInfoTip& tip = *w.infoTip();
  const Point over = centreOf(slot(5));
  in().mouseMoved(over.x, over.y);
  drain();
  EXPECT_FALSE(tip.isVisible());
  advance(299);
  EXPECT_FALSE(tip.isVisible());
  advance(1);
  EXPECT_TRUE(tip.isVisible());
  EXPECT_EQ(tip.chapterLabel()->getText(), u"The gate");
  EXPECT_EQ(tip.commentLabel()->getText(), u"note");
  EXPECT_EQ(tip.useTimeLabel()->getText(), formatUseTime(3725 - 1000));
  // Centred over a slot of the second row, its lower edge 20 pixels below the slot's top.
  Rect b = screenRect(slot(5)), t = screenRect(tip);
  EXPECT_EQ(t.x + t.width / 2, b.x + b.width / 2);
  EXPECT_EQ(t.y + t.height, b.y + 20);
  // Over the top row that place would hide the pages: the tip hangs below the slot instead.
  const Point top = centreOf(slot(2));
  in().mouseMoved(top.x, top.y);
  advance(300);
  ASSERT_TRUE(tip.isVisible());
  b = screenRect(slot(2));
  t = screenRect(tip);
  EXPECT_EQ(t.x + t.width / 2, b.x + b.width / 2);
  EXPECT_EQ(t.y, b.y + b.height - 20);
  for (const vell::imagecompo::Component* kept : {w.pageButton(0)->getParent(), w.modeItem(1)->getParent()})
    EXPECT_TRUE(Rect::intersection(t, screenRect(*kept)).isEmpty());
  // Over an empty slot it goes.
  const Point empty = centreOf(slot(3));
  in().mouseMoved(empty.x, empty.y);
  drain();
  EXPECT_FALSE(tip.isVisible());
  advance(400);
  EXPECT_FALSE(tip.isVisible());
}

// Choosing a slot as the source or the destination of a move or copy is no question about it:
// the tip stays away until the pointer has left the slot, and comes again when it returns.
TEST_F(SaveScreens, AClickInMoveOrCopyModeOpensNoTip) {
  saveSlot(4, 300, 1);
  saveSlot(5, 200, 1);
  SaveWindow& w = open(false);
  SaveInfoTip& tip = *w.infoTip();
  for (const std::int32_t mode : {SaveWindow::kMove, SaveWindow::kCopy}) {
    clickOn(*w.modeItem(mode));
    const Point p = centreOf(slot(4));
    in().mouseMoved(p.x, p.y);
    advance(300);
    EXPECT_TRUE(tip.isVisible()) << mode;
    click(p.x, p.y);
    EXPECT_EQ(w.getSource(), 4) << mode;
    EXPECT_FALSE(tip.isVisible()) << mode;
    advance(600);
    EXPECT_FALSE(tip.isVisible()) << "no tip after the click " << mode;
    in().mouseMoved(5, 5);
    drain();
    in().mouseMoved(p.x, p.y);
    advance(300);
    EXPECT_TRUE(tip.isVisible()) << "back over the slot " << mode;
    click(p.x, p.y);  // the choice cleared
    EXPECT_EQ(w.getSource(), SaveWindow::kNoEntry) << mode;
    in().mouseMoved(5, 5);
    drain();
  }
}

// The window as drawn: slot buttons by their state, the saved thumbnails and the newest mark.
TEST_F(SaveScreens, TheSlotsAsDrawn) {
  thumbnail->colour = 0x2050a0;
  saveSlot(1, 400, 1);
  thumbnail->colour = 0xa05020;
  saveSlot(4, 300, 1);
  SaveWindow& w = open(false);
  clickOn(*w.modeItem(SaveWindow::kMove));
  clickOn(slot(4));
  paint();
  const auto& image = *screen->presented();
  struct Expect {
    const char* what;
    std::int32_t slot;
    Rect local;  // within the slot
    std::uint32_t colour;
  } const expects[] = {
      {"saved thumbnail", 1, Rect(0, 0, 8, 6), 0x2050a0},
      {"newest mark", 1, Rect(90, 0, 10, 10), kMarkColor},
      {"slot face", 1, Rect(10, 10, 80, 40), kSlotColor},
      {"the source, selected", 4, Rect(10, 10, 80, 40), kSelectedColor},
      {"its thumbnail", 4, Rect(0, 0, 8, 6), 0xa05020},
      {"no mark on an older save", 4, Rect(90, 0, 10, 10), kSelectedColor},
      {"an empty slot, enabled as a destination", 0, Rect(10, 10, 80, 40), kSlotColor},
  };
  for (const Expect& e : expects) {
    const Rect s = screenRect(slot(e.slot));
    for (int y = e.local.y; y < e.local.y + e.local.height; ++y)
      for (int x = e.local.x; x < e.local.x + e.local.width; ++x)
        if (image.getPixelRgb(s.x + x, s.y + y) != e.colour) {
          ADD_FAILURE() << e.what << " at " << x << "," << y;
          y = e.local.y + e.local.height;
          break;
        }
  }
  // Back to load mode: empty slots are disabled.
  clickOn(*w.modeItem(SaveWindow::kLoad));
  paint();
  const Rect s0 = screenRect(slot(0));
  EXPECT_EQ(screen->presented()->getPixelRgb(s0.x + 50, s0.y + 30), kDisabledColor);
  if (HasFailure()) vell::testsupport::dumpImage(*screen->presented(), "save_slots");
}

// The confirmation of a save shows what the save will keep: the game's screen, not the save
// window over it.
TEST_F(SaveScreens, TheSaveConfirmationShowsTheSceneWithoutTheWindow) {
  constexpr std::uint32_t kScene = 0x336699;
  auto scene = vell::imagecompo::makeComponent<vell::wul::Panel>(root.get(), "", "");
  scene->setBackgroundShape(std::make_shared<vell::wul::FilledRectShape>(vell::wul::FilledRectShapeProps{
      vell::wul::EdgeColors{0xFF000000 | kScene, 0xFF000000 | kScene, 0xFF000000 | kScene, 0xFF000000 | kScene,
                            0xFF000000 | kScene},
      0, 0, 0, 0, vell::wul::Insets{}}));
  scene->setRect(Rect(0, 0, 640, 480));
  scene->setVisible(true);
  thumbnail->screen = root.get();
  SaveWindow& w = open(true);
  clickOn(slot(4));
  ASSERT_NE(w.confirmWindow(), nullptr);
  const auto shown = w.confirmWindow()->thumbnailLabel()->getImage();
  ASSERT_NE(shown, nullptr);
  for (int y = 0; y < shown->height(); ++y)
    for (int x = 0; x < shown->width(); ++x) ASSERT_EQ(shown->getPixelRgb(x, y), kScene) << x << "," << y;
  // And so it is drawn.
  paint();
  const Rect r = screenRect(*w.confirmWindow()->thumbnailLabel());
  EXPECT_EQ(screen->presented()->getPixelRgb(r.x + 4, r.y + 3), kScene);
  if (HasFailure()) vell::testsupport::dumpImage(*screen->presented(), "save_confirm_thumbnail");
  press(kEscape);
}

// A file that is there but does not read as a save shows as damaged, never as a free slot: it
// cannot be loaded, and it can be deleted, moved or copied like any save. Empty slots say so.
TEST_F(SaveScreens, ADamagedFileShowsAsDamagedAndAnEmptySlotAsEmpty) {
  saveSlot(1, 100, 1);
  std::ofstream(slotFile(3), std::ios::binary) << "KIV5 GAME CONTEXT FILE:damaged";
  fs::resize_file(slotFile(1), 40);  // cut inside its header
  for (const bool save : {true, false}) {
    SaveWindow& w = open(save);
    for (const std::int32_t i : {1, 3}) {
      EXPECT_TRUE(slot(i).isDamaged()) << i;
      EXPECT_FALSE(slot(i).hasData()) << i;
      EXPECT_EQ(slot(i).dateLabel()->getText(), u"Damaged Data") << i;
      EXPECT_TRUE(slot(i).dateLabel()->isVisible()) << i;
      EXPECT_EQ(slot(i).isEnabled(), save) << "loadable only as a save " << i;
    }
    EXPECT_FALSE(slot(2).isDamaged());
    EXPECT_EQ(slot(2).dateLabel()->getText(), u"NO DATA");
    EXPECT_TRUE(slot(2).dateLabel()->isVisible());
    clickOn(*w.modeItem(SaveWindow::kDelete));
    EXPECT_TRUE(slot(3).isEnabled());
    EXPECT_FALSE(slot(2).isEnabled());
    clickOn(*w.modeItem(SaveWindow::kMove));
    EXPECT_TRUE(slot(3).isEnabled()) << "a damaged file can be moved away";
    window->close();
    window.reset();
    drain();
  }
  SaveWindow& w = open(false);
  clickOn(*w.modeItem(SaveWindow::kDelete));
  clickOn(slot(3));
  press(kEnter);
  EXPECT_FALSE(fs::exists(slotFile(3)));
  EXPECT_FALSE(slot(3).isDamaged());
}

// Reads of summaries, by file and by what was asked for.
class CountingManager final : public kiv::ContextManager {
 public:
  kiv::ContextSummaryPtr readSummary(const std::u16string& path, const std::vector<std::string>* wanted) override {
    reads.push_back({path, wanted ? *wanted : std::vector<std::string>{}, wanted == nullptr});
    return ContextManager::readSummary(path, wanted);
  }
  struct Read {
    std::u16string path;
    std::vector<std::string> wanted;
    bool whole;
  };
  std::vector<Read> reads;
};

// The load window finds the newest quick save by the dates alone; only the one it shows is read
// whole (its thumbnail and texts).
TEST_F(SaveScreens, TheLoadWindowReadsOnlyTheQuickSavesDates) {
  ASSERT_NO_FATAL_FAILURE(saveQuicks({100, 300, 200}));
  auto counting = std::make_shared<CountingManager>();
  counting->setContextFolder(manager->contextFolder());
  counting->setGameHeaderText(manager->gameHeaderText());
  counting->addGameHolder(&state);
  kiv::UserSaveLoadProxy countingProxy(counting);
  ASSERT_TRUE(counting->clearAll());
  window = vell::imagecompo::makeComponent<SaveWindow>(root.get(), false, u"onexit.sdt", countingProxy, boxes.get());
  window->open(true);
  drain();
  std::vector<std::u16string> whole;
  for (const auto& r : counting->reads) {
    if (r.path.find(u"quick") == std::u16string::npos) continue;
    if (r.whole)
      whole.push_back(r.path);
    else
      EXPECT_EQ(r.wanted, std::vector<std::string>{"date"});
  }
  EXPECT_EQ(whole, std::vector<std::u16string>{manager->makeQuickPath(1)});
  EXPECT_EQ(window->quickButton()->getDate(), 300);
  window->close();
  window.reset();
  drain();
}

TEST_F(SaveScreens, TheQuickLoadListsTheQuickSavesNewestFirstByDate) {
  ASSERT_NO_FATAL_FAILURE(saveQuicks({100, 300, 200}));
  auto pause = std::make_shared<kiv::PauseState>();
  UserCmdQuickLoad load(SaveCommandParts{proxy, root.get(), pause, boxes});
  std::any none;
  ASSERT_TRUE(kiv::UserCmdManager::run(load, none));
  drain();
  SaveConfirmWindow* w = load.getWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(pause->count(), 1);
  ASSERT_NE(w->dateList(), nullptr);
  EXPECT_EQ(w->dateLabel(), nullptr) << "the list stands in place of the date";
  ASSERT_EQ(w->dateList()->getItemCount(), 3);
  kiv::ContextSummaryDate d300(300), d200(200), d100(100);
  EXPECT_EQ(w->dateList()->getItemText(0), kiv::formatSummaryDate(&d300));
  EXPECT_EQ(w->dateList()->getItemText(1), kiv::formatSummaryDate(&d200));
  EXPECT_EQ(w->dateList()->getItemText(2), kiv::formatSummaryDate(&d100));
  EXPECT_EQ(w->getComment(), u"q1");
  // Pointing at a date in the open list shows it; closing without a choice goes back.
  w->onChanged(vell::core::ChangeEvent{w->dateList(), 0, vell::wul::DropDownList::kCurrentWord, 2});
  EXPECT_EQ(w->getComment(), u"q0");
  w->onChanged(vell::core::ChangeEvent{w->dateList(), 0, vell::wul::DropDownList::kOpenWord, 0});
  EXPECT_EQ(w->getComment(), u"q1");
  w->dateList()->setSelectedIndex(1);
  drain();
  EXPECT_EQ(w->getSelectedPath(), manager->makeQuickPath(2));
  press(kEnter);
  EXPECT_EQ(state.value, 200);
  EXPECT_EQ(pause->count(), 0);
  EXPECT_FALSE(load.isRunning());

  // One quick save: no list.
  fs::remove(fs::path(manager->makeQuickPath(0)));
  fs::remove(fs::path(manager->makeQuickPath(1)));
  ASSERT_TRUE(kiv::UserCmdManager::run(load, none));
  drain();
  ASSERT_NE(load.getWindow(), nullptr);
  EXPECT_EQ(load.getWindow()->dateList(), nullptr);
  EXPECT_NE(load.getWindow()->dateLabel(), nullptr);
  press(kEscape);
  EXPECT_EQ(state.value, 200) << "cancelled: nothing loaded";

  // None: the player is told, and the command is done at once.
  fs::remove(fs::path(manager->makeQuickPath(2)));
  ASSERT_TRUE(kiv::UserCmdManager::run(load, none));
  drain();
  expectToldNoQuickSaves(load, *pause);
}

TEST_F(SaveScreens, TheOpenDateListShowsTheSaveUnderThePointer) {
  ASSERT_NO_FATAL_FAILURE(saveQuicks({100, 300}));
  auto pause = std::make_shared<kiv::PauseState>();
  UserCmdQuickLoad load(SaveCommandParts{proxy, root.get(), pause, boxes});
  std::any none;
  ASSERT_TRUE(kiv::UserCmdManager::run(load, none));
  drain();
  SaveConfirmWindow* w = load.getWindow();
  ASSERT_NE(w, nullptr);
  ASSERT_NE(w->dateList(), nullptr);
  clickOn(*w->dateList()->getDropButton());
  vell::wul::ListBox* box = w->dateList()->getDropBox();
  ASSERT_NE(box, nullptr);
  const Point older = centreOf(*box->getGroup().getButton(1));
  in().mouseMoved(older.x, older.y);
  drain();
  EXPECT_EQ(w->getComment(), u"q0");
  // A press beside the list closes it without a choice.
  in().mousePressed(0, 1, 1, 1);
  in().mouseReleased(0, 1, 1, 0);
  drain();
  EXPECT_EQ(w->dateList()->getDropBox(), nullptr);
  EXPECT_EQ(w->getComment(), u"q1");
  EXPECT_TRUE(w->isOpen());
  press(kEscape);
  EXPECT_FALSE(load.isRunning());
}

// Given a file (the second instance's "QuickLoad"), the command offers that file alone, once.
TEST_F(SaveScreens, AQuickLoadOfAGivenFileOffersItAlone) {
  now = 500;
  state.value = 77;
  ASSERT_TRUE(manager->pushSavePoint());
  const std::u16string given = manager->makeSlotPath(9);
  ASSERT_TRUE(proxy->save(given, u"given"));
  ASSERT_TRUE(proxy->save(manager->makeQuickPath(0), u"quick"));
  ASSERT_TRUE(proxy->save(manager->makeQuickPath(1), u"quick"));
  state.value = 1;
  ASSERT_TRUE(manager->pushSavePoint());
  auto pause = std::make_shared<kiv::PauseState>();
  UserCmdQuickLoad load(SaveCommandParts{proxy, root.get(), pause, boxes});
  std::any file = given;
  ASSERT_TRUE(kiv::UserCmdManager::run(load, file));
  drain();
  ASSERT_NE(load.getWindow(), nullptr);
  EXPECT_EQ(load.getWindow()->captionLabel()->getText(), u"Quick Load Confirmation");
  EXPECT_EQ(load.getWindow()->dateList(), nullptr) << "one file: no date list";
  EXPECT_EQ(load.getWindow()->getComment(), u"given");
  press(kEnter);
  EXPECT_EQ(state.value, 77);

  // Forgotten after one run: the next offers the quick saves.
  std::any none;
  ASSERT_TRUE(kiv::UserCmdManager::run(load, none));
  drain();
  ASSERT_NE(load.getWindow(), nullptr);
  EXPECT_NE(load.getWindow()->dateList(), nullptr);
  press(kEscape);

  // A file that does not read counts as no quick save.
  std::any missing = std::u16string(folder.path().u16string() + u"/none.sdt");
  ASSERT_TRUE(kiv::UserCmdManager::run(load, missing));
  drain();
  expectToldNoQuickSaves(load, *pause);
}

TEST_F(SaveScreens, TheConfirmationClosesConfirmedByEnterOrOkOnlyAndByAnyRightClick) {
  enum How { kEnterKey, kOk, kEscapeKey, kCancel, kRightInside, kRightOutside };
  struct Case {
    const char* what;
    How how;
    bool confirmed;
  } const cases[] = {
      {"Enter", kEnterKey, true},       {"OK", kOk, true},
      {"Escape", kEscapeKey, false},    {"Cancel", kCancel, false},
      {"right click on it", kRightInside, false}, {"right click beside it", kRightOutside, false},
  };
  for (const Case& c : cases) {
    auto confirm = vell::imagecompo::makeComponent<SaveConfirmWindow>(root.get(), true, manager.get());
    ASSERT_TRUE(confirm->fillFromCurrent());
    confirm->open(true);
    drain();
    switch (c.how) {
      case kEnterKey: press(kEnter); break;
      case kOk: clickOn(*confirm->okButton()); break;
      case kEscapeKey: press(kEscape); break;
      case kCancel: clickOn(*confirm->cancelButton()); break;
      case kRightInside: {
        const Point p = centreOf(*confirm->thumbnailLabel());
        rightClick(p.x, p.y);
        break;
      }
      case kRightOutside: rightClick(1, 1); break;
    }
    EXPECT_FALSE(confirm->isOpen()) << c.what;
    EXPECT_EQ(confirm->isConfirmed(), c.confirmed) << c.what;
    drain();
  }
}

TEST_F(SaveScreens, QuickSaveAsksWithACommentAndCancelSavesNothing) {
  auto pause = std::make_shared<kiv::PauseState>();
  UserCmdQuickSave quick(SaveCommandParts{proxy, root.get(), pause, boxes});
  std::any none;
  ASSERT_TRUE(kiv::UserCmdManager::run(quick, none));
  drain();
  ASSERT_NE(quick.getWindow(), nullptr);
  EXPECT_EQ(pause->count(), 1);
  EXPECT_FALSE(kiv::UserCmdManager::run(quick, none)) << "running: refused";
  press(kEscape);
  EXPECT_FALSE(fs::exists(fs::path(manager->makeQuickPath(0))));
  EXPECT_EQ(pause->count(), 0);
  EXPECT_FALSE(quick.isRunning());

  ASSERT_TRUE(kiv::UserCmdManager::run(quick, none));
  drain();
  type(U"quick");
  press(kEnter);
  const auto summary = manager->readSummary(manager->makeQuickPath(0));
  ASSERT_NE(summary, nullptr);
  EXPECT_EQ(summary->findAs<kiv::ContextSummaryString>("comment")->text(), u"quick");
  EXPECT_EQ(pause->count(), 0);
  EXPECT_FALSE(quick.isRunning());

  // A failed save is told, and the command runs until the player has read it.
  proxy->saveGroup()->setEnabled(false);
  ASSERT_TRUE(kiv::UserCmdManager::run(quick, none));
  drain();
  press(kEnter);
  ASSERT_NE(quick.getMessageBox(), nullptr);
  EXPECT_EQ(dynamic_cast<kiv::MessageBoxWul*>(quick.getMessageBox())->frame().textLabel()->getText(),
            u"Failed to save game!");
  EXPECT_TRUE(quick.isRunning());
  EXPECT_EQ(pause->count(), 1);
  press(kEnter);
  EXPECT_FALSE(quick.isRunning());
  EXPECT_EQ(pause->count(), 0);
}

TEST_F(SaveScreens, SaveAndLoadPauseWhileTheirWindowIsOpenAndObeyTheirGroups) {
  auto pause = std::make_shared<kiv::PauseState>();
  auto commands = std::make_shared<kiv::UserCmdManager>();
  const SaveCommandParts parts{proxy, root.get(), pause, boxes};
  auto save = std::make_shared<UserCmdSaveLoad>(true, parts, u"");
  auto load = std::make_shared<UserCmdSaveLoad>(false, parts, u"");
  commands->add(save);
  commands->add(load);
  proxy->saveGroup()->add(save);
  proxy->loadGroup()->add(load);
  ASSERT_TRUE(commands->execute(u"Save"));
  drain();
  ASSERT_NE(save->getWindow(), nullptr);
  EXPECT_EQ(save->getWindow()->getId(), "save-window");
  EXPECT_EQ(save->getWindow()->saveOnExitButton(), nullptr) << "the save window offers no special entries";
  EXPECT_EQ(pause->count(), 1);
  press(kEscape);
  EXPECT_EQ(pause->count(), 0);
  EXPECT_FALSE(save->isRunning());
  EXPECT_EQ(save->getWindow(), nullptr);

  ASSERT_TRUE(commands->execute(u"Load"));
  drain();
  ASSERT_NE(load->getWindow(), nullptr);
  EXPECT_EQ(load->getWindow()->entryPath(SaveWindow::kSaveOnExitEntry), u"") << "no save-on-exit file";
  EXPECT_FALSE(load->getWindow()->saveOnExitButton()->isEnabled());
  rightClickInside(*load->getWindow());
  EXPECT_EQ(pause->count(), 0);
  EXPECT_FALSE(load->isRunning());

  proxy->saveGroup()->setEnabled(false);
  proxy->loadGroup()->setEnabled(false);
  EXPECT_FALSE(commands->execute(u"Save"));
  EXPECT_FALSE(commands->execute(u"Load"));
  EXPECT_EQ(pause->count(), 0);
}

}  // namespace
}  // namespace tessaro09sys::testing
