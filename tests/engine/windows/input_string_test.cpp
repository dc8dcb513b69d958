// Command 0x150 in a played scenario on a headless screen: what closes the frame and what is
// stored, the length limit, a save and load while the frame is open, and its saved state.
#include "engine/windows/input_string.h"

#include <gtest/gtest.h>

#include <memory>

#include "framework/io/stream_memory.h"
#include "tests/support/widget_fixture.h"
#include "tests/support/command_builder.h"
#include "tests/support/context_blocks.h"
#include "tests/support/expr_builder.h"
#include "tests/support/image_dump.h"
#include "tests/support/scenario_runner.h"

namespace kiv {
namespace {

using namespace vell::testsupport;

// The fixed sizes and 4-pixel gaps give the rectangles that TheFrameAsDrawn checks; change them
// together.
const char* const kInputSheet = R"(
font = TextRenderer { face: "IPAGothic"; height: 16px; color: #ff000000; };
.kiv-inputs { background-shape: FilledRectShape { color: #ffe0e0e0; border-width: 0px; };
              view: FrameView { };
              layout: FlowLayout { flow-dir: 1; gap-col: 4px; };
              padding-left: 8px; padding-top: 8px; padding-right: 8px; padding-bottom: 8px; }
.kiv-inputs-prompt { text-renderer: font; width: 200px; height: 20px; }
.kiv-inputs-body { layout: FlowLayout { gap-col: 4px; }; }
.kiv-inputs-edit { view: EditBoxView { shape: FilledRectShape { color: #ffffffff; border-width: 0px; }; text-renderer: font; };
                   width: 160px; height: 20px; }
.kiv-inputs-ok { view: ButtonView { shape: FilledRectShape { color: #ff8080c0; border-width: 0px; }; text-renderer: font; };
                 width: 36px; height: 20px; }
)";

Expr wide(std::u16string_view text) { return value::string(interp::kI8, text, 65001); }
Expr stringVar() { return Expr().var(0, {gv::kS}).halt(); }

// Plays the command through a real decoder with the window executor added to it, so a test sees
// both the frame and how the scenario goes on.
class InputStringTest : public vell::wul::widgettest::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    loadSheet(kInputSheet);
  }
  // Both are released while the widget root given to the executor still exists.
  void TearDown() override {
    executor.reset();
    run.reset();
    WidgetTest::TearDown();
  }
  // The command, then a text that shows the scenario went on.
  void play(const Command& input) {
    StreamBuilder s;
    s.command(input).text(u"after").command(0x01);
    // A new run for each call, so a test can play several scenarios in a loop, each with fresh
    // variables.
    run = std::make_unique<ScenarioRunner>(interpScenario(s).bytes());
    ASSERT_TRUE(run->ok());
    executor = std::make_unique<InputStringCmdExecutorWul>(run->variables.get(), root.get());
    // Added before start(), so the decoder knows the executor when it reaches the command.
    run->decoder->addExecutor(executor.get());
    run->start();
  }
  // Runs until the frame is open.
  InputStringWindowWul& waitForWindow() {
    // EXPECT and not ASSERT, because a function that returns a reference cannot use ASSERT.
    EXPECT_TRUE(run->runUntilExecuting(0x150));
    drain();
    EXPECT_NE(executor->getWindow(), nullptr);
    return *executor->getWindow();
  }
  // Needs the frame closed. The joined text must be exactly "after", so text left from an earlier
  // play of the same run has to be cleared first.
  void finishScenario() {
    ASSERT_EQ(executor->getWindow(), nullptr);
    ASSERT_TRUE(run->runUntilStopped());
    EXPECT_EQ(run->text.joined(), u"after");
  }
  // Option 1 names the variable that takes the text, and option 2 is a number the window merely
  // keeps (7). A negative maxLength leaves option 3 out, while 0 is passed on as a real limit.
  static Command input(std::int32_t maxLength = -1) {
    Command c(0x150);
    c.option(0, wide(u"Your name?")).option(1, stringVar()).option(2, value::integer(7));
    if (maxLength >= 0) c.option(3, value::integer(maxLength));
    return c;
  }

  std::unique_ptr<ScenarioRunner> run;
  std::unique_ptr<InputStringCmdExecutorWul> executor;
};

TEST_F(InputStringTest, WithoutAVariableTheScenarioGoesOn) {
  // Only the prompt is given. With nowhere to store a text, no frame opens and the scenario runs
  // to its end.
  play(Command(0x150).option(0, wide(u"Name?")));
  ASSERT_TRUE(run->runUntilStopped());
  EXPECT_EQ(run->text.joined(), u"after");
  EXPECT_EQ(root->getChildren().size(), 0u);
}

TEST_F(InputStringTest, EnterOkAndEscapeAllStoreTheText) {
  enum Close { kEnter, kOk, kEscape };
  for (const Close how : {kEnter, kOk, kEscape}) {
    play(input());
    InputStringWindowWul& w = waitForWindow();
    EXPECT_TRUE(w.isVisible());
    // The frame has the focus without a click, so typing reaches the edit box at once.
    EXPECT_EQ(root->getFocusedChild(), &w);
    // Mixes Latin letters, a space and two characters beyond ASCII, which must arrive in the
    // variable unchanged.
    type(U"Kei \u548c\u4eba");
    EXPECT_EQ(w.editBox()->getText(), u"Kei \u548c\u4eba");
    switch (how) {
      case kEnter: press(13); break;
      case kOk: {
        // A point 5, 5 inside the button, then converted to the root's coordinates, since a
        // rectangle is relative to its parent.
        vell::Point p{w.okButton()->getRect().x + 5, w.okButton()->getRect().y + 5};
        root->convertPointFrom(w.okButton(), p);
        click(p.x, p.y);
        break;
      }
      case kEscape: press(27); break;
    }
    drain();
    EXPECT_EQ(run->stringVar(gv::kS), u"Kei \u548c\u4eba") << how;
    finishScenario();
    EXPECT_EQ(root->getChildren().size(), 0u);
  }
}

TEST_F(InputStringTest, TheTextIsCutAtTheMaximumLength) {
  // Without option 3 the limit is 20 characters, so "a" to "t" remain. A limit of 0 stores an
  // empty text and does not mean "no limit".
  const struct Case {
    std::int32_t maxLength;  // -1: the default
    std::u16string stored;
  } cases[] = {{-1, u"abcdefghijklmnopqrst"}, {3, u"abc"}, {0, u""}};
  for (const Case& c : cases) {
    play(input(c.maxLength));
    waitForWindow();
    type(U"abcdefghijklmnopqrstuvwxyz");
    press(13);
    EXPECT_EQ(run->stringVar(gv::kS), c.stored) << c.maxLength;
    finishScenario();
  }
}

TEST_F(InputStringTest, ASaveDuringInputReopensTheFrameWithTheSamePrompt) {
  play(input(5));
  EXPECT_EQ(waitForWindow().getPrompt(), u"Your name?");
  // Typed before the save, to show that the half-written text is not part of it: the reopened box
  // is empty.
  type(U"ab");
  ByteVector saved;
  ASSERT_TRUE(run->save(saved));
  // Finish this game, then go back to the save.
  press(13);
  finishScenario();
  EXPECT_EQ(run->stringVar(gv::kS), u"ab");
  // The finished game left "after" here; without clearing, the second finishScenario() would see
  // it twice.
  run->text.texts.clear();

  run->start();
  ASSERT_TRUE(run->load(saved));
  drain();
  ASSERT_NE(executor->getWindow(), nullptr);
  InputStringWindowWul& again = *executor->getWindow();
  EXPECT_TRUE(again.isVisible());
  EXPECT_EQ(again.getPrompt(), u"Your name?");
  // Prompt, kept value and length limit all return from the save, as the command is not run again
  // to supply them.
  EXPECT_EQ(again.getKeptValue(), 7);
  EXPECT_EQ(again.editBox()->getText(), u"");
  EXPECT_EQ(again.editBox()->getMaxLength(), 5);
  type(U"Sakura");
  // Six letters against the restored limit of 5.
  EXPECT_EQ(again.editBox()->getText(), u"Sakur");
  press(13);
  EXPECT_EQ(run->stringVar(gv::kS), u"Sakur");
  finishScenario();
}

TEST_F(InputStringTest, TheFrameAsDrawn) {
  play(input());
  InputStringWindowWul& w = waitForWindow();
  paint();
  // Prompt above, the edit box and the button beside it below, inside the padding; centred.
  auto screenRect = [&](const vell::imagecompo::Component& c) {
    vell::Point p{c.getRect().x, c.getRect().y};
    root->convertPointFrom(&c, p);
    return vell::Rect(p.x, p.y, c.getRect().width, c.getRect().height);
  };
  // Width 8 + 200 + 8 = 216 and height 8 + 20 + 4 + 20 + 8 = 60. Centred on 640 x 480 that gives
  // (640 - 216) / 2 = 212 and (480 - 60) / 2 = 210.
  EXPECT_EQ(screenRect(w), vell::Rect(212, 210, 216, 60));
  // Below the prompt: 210 + 8 + 20 + 4 = 242. The button follows at 220 + 160 + 4 = 384.
  EXPECT_EQ(screenRect(*w.editBox()), vell::Rect(220, 242, 160, 20));
  EXPECT_EQ(screenRect(*w.okButton()), vell::Rect(384, 242, 36, 20));
  const auto& image = *screen->getCanvas()->getImage();
  EXPECT_EQ(image.getPixelRgb(213, 211), 0xe0e0e0u) << "frame";
  // Close to the lower right corner of each control, where no text gets in the way.
  EXPECT_EQ(image.getPixelRgb(378, 260), 0xffffffu) << "edit box";
  EXPECT_EQ(image.getPixelRgb(418, 260), 0x8080c0u) << "OK button";
  bool promptInk = false;
  // Scans the prompt's line for the font's pure black, without relying on exact glyph shapes.
  for (int y = 218; y < 238; ++y)
    for (int x = 220; x < 300; ++x) promptInk |= image.getPixelRgb(x, y) == 0;
  EXPECT_TRUE(promptInk) << "the prompt is drawn";
  if (HasFailure()) dumpImage(image, "input_string_frame");
  press(27);
}

TEST_F(InputStringTest, ItsStateIsRefusedWhenIdleOrCutShort) {
  play(input());
  waitForWindow();
  vell::io::ByteArrayOutputStream out;
  executor->writeState(out);
  const ByteVector state(out.buffer(), out.buffer() + out.length());
  // The game variables as saved with it: they hold the reference the state names.
  ByteVector variables;
  // Kept from the same moment as the state, because reading the state needs the reference to be
  // there.
  ASSERT_TRUE(saveHolders({&run->variables->gameContext()}, variables));
  press(13);
  finishScenario();
  vell::io::ByteArrayOutputStream idle;
  // With the command finished there is nothing to save, so writing must fail and not produce an
  // empty state.
  EXPECT_THROW(executor->writeState(idle), vell::io::IOException);

  // Tries every cut from no bytes at all to one byte short of the whole state.
  for (std::size_t n = 0; n < state.size(); ++n) {
    // Put back before each try, so that one failed read cannot influence the next.
    ASSERT_TRUE(restoreHolders({&run->variables->gameContext()}, variables));
    vell::io::MemoryInputStream in(std::span<const std::uint8_t>(state.data(), n));
    EXPECT_THROW(executor->readState(in, 0x150, run->decoder->reader(), *run->decoder, false),
                 vell::io::IOFormatException)
        << n;
    // A failed read must leave the executor idle, with no half-built window on the screen.
    EXPECT_FALSE(executor->isRunning());
    EXPECT_EQ(executor->getWindow(), nullptr);
  }
}

}  // namespace
}  // namespace kiv
