// The click-wait mark: the "TWMS" block, the frame timing of a mark and its progress mode, and
// the manager placing marks in text areas (which areas, where, what the animation repaints).
#include "engine/text/text_wait_mark.h"

#include <gtest/gtest.h>

#include "framework/core/clock.h"
#include "framework/core/timer_task.h"
#include "framework/io/io_exception.h"
#include "framework/io/stream_memory.h"
#include "framework/platform/headless/headless.h"
#include "tests/engine/text/text_scene.h"
#include "tests/support/headless_test.h"

namespace texttest {
namespace {

using kiv::TextWaitMark;
using kiv::TextWaitMarkSpec;

Bytes specBytes(const TextWaitMarkSpec& desc) {
  vell::io::ByteArrayOutputStream out;
  kiv::saveTextWaitMarkSpec(out, desc, nullptr);
  return Bytes(out.buffer(), out.buffer() + out.length());
}

TEST(TextWaitMarkSpecBlock, TheDefaultIs40BytesAndAWholeSpecComesBack) {
  const Bytes expected = {'T', 'W', 'M', 'S', 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,
                          0,   0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
  EXPECT_EQ(specBytes(TextWaitMarkSpec()), expected);

  TextWaitMarkSpec desc;
  desc.fixedPosition = true;
  desc.x = -3;
  desc.y = 70000;
  desc.linePlacement = 4;
  desc.inlinePlacement = 3;
  desc.crossOffset = 5;
  desc.inlineOffset = -6;
  desc.frames = {{-1, 100}, {-1, 50}};
  desc.allTextAreas = true;
  desc.selectedTextArea = false;
  desc.layerIds = {3, 1};
  desc.useProgress = true;
  const Bytes bytes = specBytes(desc);
  vell::io::MemoryInputStream in(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
  TextWaitMarkSpec back;
  kiv::loadTextWaitMarkSpec(in, back, nullptr);
  EXPECT_EQ(back, desc);

  // Cut anywhere, or with another tag, the block is refused and the description left at the
  // defaults.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    vell::io::MemoryInputStream cut(std::span<const std::uint8_t>(bytes.data(), n));
    TextWaitMarkSpec s = desc;
    EXPECT_THROW(kiv::loadTextWaitMarkSpec(cut, s, nullptr), vell::io::IOFormatException) << n;
    EXPECT_EQ(s, TextWaitMarkSpec()) << n;
  }
  Bytes other = bytes;
  other[0] = 'X';
  vell::io::MemoryInputStream wrong(std::span<const std::uint8_t>(other.data(), other.size()));
  EXPECT_THROW(kiv::loadTextWaitMarkSpec(wrong, back, nullptr), vell::io::IOFormatException);
  // A count the data cannot hold is refused before anything is reserved.
  Bytes huge = specBytes(TextWaitMarkSpec());
  huge[29] = huge[30] = huge[31] = huge[32] = 0xFF;
  vell::io::MemoryInputStream big(std::span<const std::uint8_t>(huge.data(), huge.size()));
  EXPECT_THROW(kiv::loadTextWaitMarkSpec(big, back, nullptr), vell::io::IOFormatException);
}

struct FixedProgress : kiv::TextWaitMarkProgress {
  std::int32_t getProgress() const override { return value; }
  std::int32_t value = 0;
};

// Frames of 100 and 50 ms counted in 33 ms ticks: the first change at the 4th tick (132 ms, 32
// carried over), the second at the 5th (165 ms, 15 carried over), the third at the 8th (264 ms);
// the main loop, on a hand-driven clock, wakes for the mark at those times only.
class TextWaitMarkTiming : public vell::testsupport::HeadlessTest {};

TEST_F(TextWaitMarkTiming, FramesAdvanceByTheirTimesAndProgressPicksTheFrame) {
  auto mark = vell::imagecompo::makeComponent<TextWaitMark>();
  mark->clearFrames(2);
  mark->addFrame(nullptr, 100);
  mark->addFrame(nullptr, 50);
  auto& timers = vell::core::GlobalTimerTaskManager::getInstance();
  const std::uint64_t start = vell::platform::headless::nowMs();
  mark->start();
  std::vector<std::uint64_t> changes, wakes;
  for (;;) {
    const std::uint32_t wait = timers.getTimeout(vell::core::getClockNs());
    ASSERT_NE(wait, vell::core::kNoTimeout);
    vell::platform::headless::advanceMs(wait);
    const std::uint64_t at = vell::platform::headless::nowMs() - start;
    if (at > 270) break;
    wakes.push_back(at);
    const std::int32_t before = mark->currentFrame();
    timers.process();
    if (mark->currentFrame() != before) changes.push_back(at);
  }
  EXPECT_EQ(changes, (std::vector<std::uint64_t>{132, 165, 264}));
  EXPECT_EQ(wakes, changes) << "a wake that changed no frame";
  EXPECT_EQ(mark->elapsed(), 114 - 100);
  mark->cancel();

  auto progress = std::make_shared<FixedProgress>();
  auto four = vell::imagecompo::makeComponent<TextWaitMark>();
  for (int i = 0; i < 4; ++i) four->addFrame(nullptr, 500);
  four->setProgressSource(progress);
  for (const auto& [value, frame] : {std::pair{9999, 3}, {0, 0}, {10000, 3}, {5000, 2}, {2499, 0}}) {
    progress->value = value;
    four->run();
    EXPECT_EQ(four->currentFrame(), frame) << value;
  }
  // Without its source the mark keeps its frame.
  progress.reset();
  four->run();
  EXPECT_EQ(four->currentFrame(), 0);
}

// A root that keeps every dirty rectangle that reaches it.
class DirtyRoot final : public vell::imagecompo::Component {
 public:
  void invalidateRect(const vell::Rect& r) override { dirty.push_back(r); }
  std::vector<vell::Rect> dirty;
};

class Marks : public TextAreaTest {
 protected:
  void SetUp() override {
    TextAreaTest::SetUp();
    root = vell::imagecompo::makeComponent<DirtyRoot>();
    root->setRect(vell::Rect(0, 0, 640, 480));
    root->setVisible(true);
  }
  void TearDown() override {
    scene_.reset();
    TextAreaTest::TearDown();
  }
  // A scene whose image resources 0 and 1 are mark frames of 10 x 12 and 6 x 6 pixels, with
  // text areas 1, 3 and 5 beside the main one (-2, selected).
  TextScene& scene() {
    StreamBuilder s;
    for (std::int32_t id : {1, 3, 5}) s.command(Command(0x1F0).option(0, value::integer(id)));
    s.text(u"\u3042\u3044").command(0x01);
    scene_ = std::make_unique<TextScene>(folder.path, s, InterpScenarioPlan{},
                                         std::vector<NamedPicture>{{"big", filled<vell::image::ImageBARGB>(10, 12, 0xFFFF0000)},
                                                                   {"small", filled<vell::image::ImageBARGB>(6, 6, 0xFF00FF00)}});
    EXPECT_TRUE(scene_->play());
    marks = std::make_unique<kiv::TextWaitMarkManager>(&scene_->run->reader, &scene_->layers, scene_->selector.get());
    return *scene_;
  }
  std::vector<std::int32_t> markedAreas() const {
    std::vector<std::int32_t> out;
    for (const auto& m : marks->marks()) {
      std::int32_t id = 0;
      if (scene_->layers.findIdByComponent(m->getParent(), id)) out.push_back(id);
    }
    return out;
  }

  TempFolder folder;
  boost::intrusive_ptr<DirtyRoot> root;
  std::unique_ptr<TextScene> scene_;
  std::unique_ptr<kiv::TextWaitMarkManager> marks;
};

TEST_F(Marks, TheManagerPlacesOneMarkPerNamedAreaAndTakesThemAway) {
  scene();
  TextWaitMarkSpec desc;
  marks->show(desc);
  EXPECT_FALSE(marks->isShown()) << "no frames, nothing placed";
  EXPECT_TRUE(marks->marks().empty());

  desc.frames = {{0, 100}};
  scene_->selector->select(3);
  desc.layerIds = {3, 1, 77};
  marks->show(desc);
  EXPECT_TRUE(marks->isShown());
  EXPECT_EQ(markedAreas(), (std::vector<std::int32_t>{1, 3})) << "ascending, once each, text areas only";
  for (const auto& m : marks->marks()) {
    EXPECT_TRUE(m->isVisible());
    EXPECT_FALSE(m->isScheduled()) << "a single frame needs no timer";
  }
  desc.allTextAreas = true;
  desc.frames.push_back({1, 100});
  marks->show(desc);
  EXPECT_EQ(markedAreas(), (std::vector<std::int32_t>{-2, 1, 3, 5}));
  for (const auto& m : marks->marks()) EXPECT_TRUE(m->isScheduled());
  const auto first = marks->marks()[0];
  marks->hide();
  EXPECT_FALSE(marks->isShown());
  EXPECT_TRUE(marks->marks().empty());
  EXPECT_EQ(first->getParent(), nullptr);
  EXPECT_FALSE(first->isScheduled());
}

// Placement 2 puts the mark after the last character while it fits, else on the next line; the
// mark's own point 0, 0 is its picture's origin.
TEST_F(Marks, TheMarkFollowsTheTextAndWrapsWhenItDoesNotFit) {
  scene();
  const auto area = scene_->area;
  TextWaitMarkSpec desc;
  desc.frames = {{0, 100}};
  marks->show(desc);
  ASSERT_EQ(marks->marks().size(), 1u);
  const auto& mark = marks->marks()[0];
  EXPECT_EQ(mark->bounds(), vell::Rect(0, 0, 10, 12));
  const vell::Point fits = area->markPosition(false, 0, 0, 2, 0, 0, 0, 10, 12);
  EXPECT_EQ(mark->getX(), fits.x);
  EXPECT_EQ(mark->getY(), fits.y);
  // A text rectangle that leaves less than the mark's width after the text.
  const std::int32_t used = fits.x - area->textBox().x;
  area->setTextRect(0, 0, used + 5, 200);
  area->applyValues();
  marks->show(desc);
  const auto& wrapped = marks->marks()[0];
  EXPECT_EQ(wrapped->getX(), area->textBox().x);
  EXPECT_GT(wrapped->getY(), fits.y);
}

// In vertical text the mark stands below the last character of the right-most column, and goes
// to the top of the next column to the left when less than its height is left below the text.
TEST_F(Marks, InVerticalTextTheMarkFollowsTheColumnAndWrapsToTheLeft) {
  scene();
  const auto area = scene_->area;
  area->setVertical(true);
  area->addText(u"\u3042\u3044");
  area->showAll();
  TextWaitMarkSpec desc;
  desc.frames = {{0, 100}};  // 10 wide, 12 high
  marks->show(desc);
  ASSERT_EQ(marks->marks().size(), 1u);
  const vell::Rect box = area->textBox();
  const auto& e = area->elements();
  const std::int32_t textEnd = e.back()->x + e.back()->advance;
  ASSERT_GT(textEnd, 20);
  EXPECT_EQ(marks->marks()[0]->getX(), box.x + box.width - 10) << "against the right edge";
  EXPECT_EQ(marks->marks()[0]->getY(), box.y + textEnd);
  // 11 pixels below the text: room for the mark's width, not for its height.
  area->setTextRect(0, 0, box.width, textEnd + 11);
  area->applyValues();
  marks->show(desc);
  const auto& wrapped = marks->marks()[0];
  EXPECT_EQ(wrapped->getY(), area->textBox().y);
  EXPECT_EQ(wrapped->getX(), area->textBox().right() - area->layouter().getLineCrossStart(1) - 10);
  EXPECT_LT(wrapped->getX() + 10, box.x + box.width - 10) << "left of the first column";
}

// A frame change repaints the mark's bounds and nothing else.
TEST_F(Marks, TheAnimationInvalidatesOnlyTheMark) {
  scene();
  const auto area = scene_->area;
  area->getParent()->removeChild(area.get());
  root->addChild(area.get());
  area->setPosition(100, 200);
  TextWaitMarkSpec desc;
  desc.frames = {{0, 33}, {1, 33}};
  marks->show(desc);
  const auto& mark = marks->marks()[0];
  EXPECT_EQ(mark->bounds(), vell::Rect(0, 0, 10, 12));
  root->dirty.clear();
  mark->run();
  ASSERT_EQ(mark->currentFrame(), 1);
  ASSERT_FALSE(root->dirty.empty());
  const vell::Rect expected(100 + mark->getX(), 200 + mark->getY(), 10, 12);
  for (const vell::Rect& r : root->dirty) EXPECT_EQ(r, expected);
  marks->hide();
  root->removeChild(area.get());
}

}  // namespace
}  // namespace texttest
