// A save made by the scenario's command 0x40 against the same file written by hand from the
// format's tables: every byte, then the file loaded back into a fresh engine.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/context/context_commands.h"
#include "engine/context/use_time.h"
#include "framework/screen/screen_input_component.h"
#include "framework/screen/screen_memory.h"
#include "tests/engine/context/screen_picture.h"
#include "tests/support/runner_harness.h"
#include "tests/support/temp_folder.h"
#include "tests/support/save_file_writer.h"

namespace kiv {
namespace {

namespace sf = vell::testsupport::savefile;
using namespace interptest;

const std::u16string kGoldenHeader = u"KIV5 GAME CONTEXT FILE:Golden:1";
const GuidBytes kGoldenGuid = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                         0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
constexpr std::uint8_t kKey = 0x5A;

// The only text the "textarea" item can hold: with hasVisibleText fixed to true, the golden file
// can expect "Hello" whatever the scenario does.
class Message : public SummaryTextSource {
 public:
  bool hasVisibleText() const override { return true; }
  std::u16string getText() const override { return u"Hello"; }
};

// Holds what two runners share. configure gives the same screen tree, message and play time first
// to the runner that saves, then to the fresh one that loads.
class GoldenSave : public RunnerTest {
 protected:
  void SetUp() override {
    RunnerTest::SetUp();
    root->setVisible(true);
    picture->setRect(vell::Rect(0, 0, 64, 48));
    picture->setVisible(true);
    root->addChild(picture.get());
  }
  // Undoes SetUp in reverse. The picture is declared after root and so is released before it;
  // taking it out of the tree here keeps that order harmless.
  void TearDown() override {
    root->removeChild(picture.get());
    RunnerTest::TearDown();
  }
  // Variable 0 tells the points apart: it is 1 at the first 0x47, 2 at the second, 3 at the save
  // and 9 after it. A load that restores another point, or resumes at another place, shows in
  // intVar(0). The 7 given to 0x40 is the slot, hence slot007.sdt.
  static StreamBuilder scenario() {
    StreamBuilder s;
    s.command(Command(0x44).option(0, value::string(interp::kI8, u"\u7b2c\u4e00\u7ae0", 65001)))
        .command(set(0, 1))
        .command(Command(0x47))
        .command(set(0, 2))
        .command(Command(0x47))
        .command(set(0, 3))
        .command(Command(0x40)
                     .option(0, value::integer(7))
                     .option(2, value::string(interp::kI8, u"Before the gate", 65001)))
        .command(set(0, 9))
        .command(0x01);
    return s;
  }
  // The game's save set-up on a runner: a scrambling key, three points kept in the files, the
  // rich header and every summarizer of the engine.
  void configure(ScenarioRunner& r) {
    ContextManager& m = *r.context;
    m.setContextFolder(folder.wide() + u"/");
    m.setGameHeaderText(kGoldenHeader);
    m.setContextKey(kKey);
    // Four points are taken in all, clearAll's included, so the first one drops out and serials 2
    // to 4 stay.
    m.setQueueLength(3);
    m.setSaveQueueInFiles(true);
    // One object serves both as summarizer and as the header's thumbnail, so the header can point
    // at the image stored among the items.
    auto thumbnail = std::make_shared<ContextSummarizerThumbnail>(root.get(), 16, 12);
    m.addSummarizer(thumbnail);
    m.addSummarizer(std::make_shared<ContextSummarizerTextArea>(message));
    m.addSummarizer(std::make_shared<tessaro09sys::ContextSummarizerUseTime>(playTime));
    m.setHeaderProvider(std::make_shared<ContextFileHeaderRich>(kGoldenGuid, u"Golden", r.chapter,
                                                                std::make_shared<ContextSummarizerComment>(), thumbnail));
    // Takes the point with serial 1, before the scenario has started.
    ASSERT_TRUE(m.clearAll());
  }

  vell::io::testing::TempFolder folder;
  std::shared_ptr<vell::screen2d::MemoryScreen2D> screen = std::make_shared<vell::screen2d::MemoryScreen2D>(64, 48);
  boost::intrusive_ptr<vell::imagecompo::ScreenInputComponent> root =
      vell::imagecompo::makeComponent<vell::imagecompo::ScreenInputComponent>(screen);
  boost::intrusive_ptr<testing::Picture> picture = vell::imagecompo::makeComponent<testing::Picture>();
  std::shared_ptr<Message> message = std::make_shared<Message>();
  // Declared before playTime, whose clock reads it, as members are initialised in this order.
  std::int64_t now = 5000;
  std::shared_ptr<tessaro09sys::UseTimeCounter> playTime =
      std::make_shared<tessaro09sys::UseTimeCounter>([this] { return now; });
};

TEST_F(GoldenSave, Slot007IsTheFileOfTheTables) {
  play(scenario());
  configure(*run);
  // Moved on only after configure, so the play time is 5090 - 5000 = 90, the "use_time" expected
  // below.
  now = 5090;
  run->start();
  ASSERT_TRUE(run->runUntilStopped());
  const auto path = folder.path() / "slot007.sdt";
  ASSERT_TRUE(std::filesystem::exists(path));
  std::ifstream in(path, std::ios::binary);
  const ByteVector written((std::istreambuf_iterator<char>(in)), {});

  // The points pushed by the two 0x47 and by the save itself; the save holds the newest.
  const std::deque<ContextBlock>& points = run->context->savePoints();
  ASSERT_EQ(points.size(), 3u);
  ASSERT_EQ(run->context->getSerial(), 4u);

  sf::GameFile golden;
  golden.rich = sf::RichHeader{};
  std::memcpy(golden.rich->guid.data(), kGoldenGuid.data(), 16);
  golden.rich->title = u"Golden";
  golden.rich->chapter = u"\u7b2c\u4e00\u7ae0";
  golden.rich->comment = u"Before the gate";
  golden.headerText = kGoldenHeader;
  // The order counts, as the files are compared byte by byte; the last three follow the
  // addSummarizer calls in configure. The date comes from the runner's own clock, so it can be
  // known here.
  golden.items = {
      sf::dateItem("date", run->wallClock),
      sf::stringItem("chapter", u"\u7b2c\u4e00\u7ae0"),
      sf::stringItem("comment", u"Before the gate"),
      sf::imageItem("thumbnail", sf::bmp(16, 12, [](int x, int y) { return testing::pattern(x, y, 16, 12, false); })),
      sf::stringItem("textarea", u"Hello"),
      sf::intItem("use_time", 90),
  };
  golden.key = kKey;
  // The blocks are taken from the running engine, not written by hand: what is checked is the file
  // built around them. The newest block appears twice, as the data and as the last one in the
  // queue.
  golden.data.assign(points.back()->begin(), points.back()->end());
  golden.queue = sf::GameFile::Queue{4, {}};
  for (const ContextBlock& b : points) golden.queue->blocks.emplace_back(b->begin(), b->end());
  const ByteVector expected = golden.bytes();
  // Equal sizes first, so that the loop below cannot index past the end of what was written.
  ASSERT_EQ(written.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(written[i], expected[i]) << "first difference at byte " << i;
  // The thumbnail lies where the header says.
  EXPECT_EQ(std::memcmp(written.data() + 8232 + golden.thumbnailOffset("thumbnail"), "BM", 2), 0);

  // A fresh engine over the same scenario loads it: the queue, the serial and the holders.
  ScenarioRunner loaded(interpScenario(scenario()).bytes());
  configure(loaded);
  loaded.start();
  ASSERT_EQ(loaded.context->load(folder.wide("slot007.sdt")), ContextManager::LoadResult::kLoaded);
  EXPECT_EQ(loaded.context->getSerial(), 4u);
  EXPECT_EQ(loaded.context->getQueuedCount(), 3u);
  EXPECT_EQ(loaded.chapter->text(), u"\u7b2c\u4e00\u7ae0");
  EXPECT_EQ(loaded.intVar(0), 3) << "the state at the save point";
  ASSERT_TRUE(loaded.runUntilStopped());
  EXPECT_EQ(loaded.intVar(0), 9) << "and the game goes on after the command";
  // Serial 2 is the oldest point kept, pushed by the first 0x47 while the variable was 1. Reaching
  // it shows that the file brought back the older blocks too, not just the newest.
  ASSERT_EQ(loaded.context->loadQueuedPoint(2), ContextManager::LoadResult::kLoaded);
  EXPECT_EQ(loaded.intVar(0), 1);
}

}  // namespace
}  // namespace kiv
