// Choices in the message window of a played scenario: what 0x71 writes, the highlight moved by
// the pointer and the direction keys and how it is drawn, the choice mark, choosing by a press
// or Enter, the jump, call and push modes, two text areas, and saves taken while choosing.
#include "engine/events/select_wait.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/script/decoder.h"
#include "engine/text/text_wait_mark.h"
#include "framework/ui/key_command_map.h"
#include "tests/engine/text/text_scene.h"
#include "tests/support/image_dump.h"

namespace texttest {
namespace {

using vell::imagecompo::KeyEvent;
using vell::imagecompo::RoutedEventArgs;
namespace cmd = vell::testsupport::cmd;
namespace kind = vell::testsupport::kind;

Command choice(const std::u16string& label, const std::string& target) {
  Command c(0x71);
  if (!label.empty()) c.option(1, text(label));
  return c.option(2, value::address(target));
}
Command setV(std::uint32_t k, std::int32_t v) {
  return cmd::statement(Expr().assign(0, {k}, Expr().i32(v), kind::i32).halt());
}
// Ends the main line, then a branch at each label that sets v0 to its value and ends.
StreamBuilder& branches(StreamBuilder& s, std::initializer_list<std::pair<const char*, std::int32_t>> targets) {
  s.command(0x01);
  for (const auto& [label, v0] : targets) s.label(label).command(setV(0, v0)).command(0x01);
  return s;
}

class Choices : public TextAreaTest {
 protected:
  void SetUp() override {
    TextAreaTest::SetUp();
    vell::wul::KeyCommandMap map;
    map.addBasicBindings();
    map.makeCurrent();
  }
  void TearDown() override {
    if (scene_) scene_->run->decoder->stop(0);
    select.reset();
    marks.reset();
    scene_.reset();
    TextAreaTest::TearDown();
  }
  // The scene on the stream, with game variables v0 to v3, the pictures as its image resources,
  // the wait marks and the selection's executor (a game holder after the scene's).
  void load(const StreamBuilder& s, const std::vector<NamedPicture>& pictures = {}) {
    InterpScenarioPlan plan;
    for (int i = 0; i < 4; ++i) plan.gameMembers.emplace_back("v" + std::to_string(i), vell::testsupport::TypeDesc::prim(kind::i32));
    scene_ = std::make_unique<TextScene>(folder.path, s, plan, pictures);
    marks = std::make_unique<kiv::TextWaitMarkManager>(&scene_->run->reader, &scene_->layers, scene_->selector.get());
    select = std::make_unique<kiv::SelectCmdExecutor>(scene_->selector.get(), &scene_->layers, nullptr,
                                                      &scene_->run->execSpeed, marks.get(), &scene_->run->reader,
                                                      scene_->run->variables.get());
    scene_->run->decoder->addExecutor(select.get());
    scene_->run->context->addGameHolder(select.get());
  }
  // Plays until the selection waits (false when the scenario ended before).
  bool play(const StreamBuilder& s, const std::vector<NamedPicture>& pictures = {}) {
    load(s, pictures);
    return scene_->start() && scene_->run->runUntilExecuting(0x70);
  }
  // The standard stream: a line, then three choices (the second unavailable, the third red,
  // the fourth repeating its text) and the branches setting v0.
  StreamBuilder standard() {
    StreamBuilder s;
    s.text(u"Q:")
        .command(choice(u"Left", "left"))
        .command(choice(u"Gone", "left").option(0, value::boolean(false)))
        .command(choice(u"Right", "right").option(4, value::integer(0xFF0000)))
        .command(choice(u"", "third"))
        .command(0x70)
        .command(setV(1, 9));
    return branches(s, {{"left", 1}, {"right", 2}, {"third", 3}});
  }
  // A point of the choice, in its area's coordinates.
  vell::Point pointOf(std::size_t i) const {
    const auto& c = select->choices().at(i);
    for (std::int32_t y = 0; y < 400; ++y)
      for (std::int32_t x = 0; x < 640; ++x)
        if (c.layer->hitInlineRange(*c.range, x, y)) return {x, y};
    ADD_FAILURE() << "choice " << i << " has no point";
    return {-1, -1};
  }
  RoutedEventArgs at(TextAreaLayer& area, vell::Point p) {
    RoutedEventArgs a;
    a.event.source = &area;
    a.event.x = p.x;
    a.event.y = p.y;
    a.current = &area;
    return a;
  }
  void key(std::int32_t code) { select->onKeyPressed(KeyEvent{nullptr, KeyEvent::kPressed, code, false, 0}); }
  bool ended() {
    scene_->run->runUntilStopped(100000);
    return scene_->run->decoder->state() == kiv::Decoder::kStopped;
  }
  std::int32_t v(std::uint32_t k) const { return scene_->run->intVar(k); }

  TempFolder folder;
  std::unique_ptr<TextScene> scene_;
  std::unique_ptr<kiv::TextWaitMarkManager> marks;
  std::unique_ptr<kiv::SelectCmdExecutor> select;
};

TEST_F(Choices, OptionsAreWrittenAsTextAndKeepTheirColour) {
  StreamBuilder s = standard();
  ASSERT_TRUE(play(s));
  EXPECT_EQ(scene_->area->getText(), u"Q:LeftRightRight") << "the unavailable option left no trace";
  ASSERT_EQ(select->choices().size(), 3u);
  EXPECT_EQ(select->lastText(), u"Right");
  const auto colourOf = [&](std::size_t choiceIndex) {
    const auto& c = select->choices()[choiceIndex];
    const auto* ch = dynamic_cast<const kiv::textarealayer::Character*>(scene_->area->elements()[c.range->first].get());
    return ch ? ch->attributes->color : 0u;
  };
  EXPECT_EQ(colourOf(0), 0xFFFFFFFFu);
  EXPECT_EQ(colourOf(1), 0xFFFF0000u);
  EXPECT_EQ(colourOf(2), 0xFFFF0000u) << "the colour sticks";
  EXPECT_EQ(scene_->area->getCharAtr().color, 0xFFFFFFFFu) << "the area's own attributes come back";
  EXPECT_EQ(scene_->area->shownCount(), scene_->area->elementCount());
}

TEST_F(Choices, ArrowsWrapAndEnterChoosesTheHighlight) {
  StreamBuilder s = standard();
  ASSERT_TRUE(play(s));
  key(13);
  EXPECT_EQ(select->selectState(), kiv::SelectCmdExecutor::kChoosing) << "nothing highlighted";
  const struct {
    std::int32_t key, highlighted;
  } steps[] = {{37, 2}, {37, 1}, {38, 0}, {38, 2}, {39, 0}, {40, 1}, {40, 2}, {39, 0}, {38, 2}};
  for (const auto& st : steps) {
    key(st.key);
    EXPECT_EQ(select->highlighted(), st.highlighted) << st.key;
  }
  key(13);
  ASSERT_TRUE(ended());
  EXPECT_EQ(v(0), 3);
  EXPECT_EQ(v(1), 0) << "jumped, not continued";
}

TEST_F(Choices, ThePointerHighlightsAndAPressChooses) {
  StreamBuilder s = standard();
  ASSERT_TRUE(play(s));
  TextAreaLayer& area = *scene_->area;
  auto moved = at(area, pointOf(1));
  select->onMoved(moved);
  EXPECT_EQ(select->highlighted(), 1);
  EXPECT_TRUE(moved.handled);
  auto left = at(area, {0, 0});
  select->onExited(left);
  EXPECT_EQ(select->highlighted(), -1);
  // A press outside every option only clears the highlight.
  select->onMoved(moved);
  auto between = at(area, {static_cast<std::int32_t>(area.textBox().right() + 20), static_cast<std::int32_t>(area.textBox().bottom() + 20)});
  select->onLeftPressed(between);
  EXPECT_EQ(select->highlighted(), -1);
  EXPECT_EQ(select->selectState(), kiv::SelectCmdExecutor::kChoosing);
  auto press = at(area, pointOf(1));
  select->onLeftPressed(press);
  ASSERT_TRUE(ended());
  EXPECT_EQ(v(0), 2);
}

// What a pixel of the scene shows: the black screen, the text (white, green or blue ink, each
// with its shades), or something else (the yellow mark).
enum class InkLook { kScreen, kWhite, kGreen, kBlue, kOther };
InkLook lookOf(std::uint32_t rgb) {
  const std::uint32_t r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
  if (rgb == 0) return InkLook::kScreen;
  if (r == g && g == b) return InkLook::kWhite;
  if (r == 0 && b == 0) return InkLook::kGreen;
  if (r == 0 && g == 0) return InkLook::kBlue;
  return InkLook::kOther;
}

// "" when `shown` is `plain` with the red blend over exactly the text of one look: its ink
// changed, no pixel of other text did, and the screen where it changed shows the translucent
// red; else what differs.
std::string highlightFault(const vell::image::ImageBRGB& plain, const vell::image::ImageBRGB& shown, InkLook ink) {
  bool screenChanged = false;
  for (int y = 0; y < plain.height(); ++y)
    for (int x = 0; x < plain.width(); ++x) {
      const std::uint32_t before = plain.getPixelRgb(x, y), after = shown.getPixelRgb(x, y);
      const InkLook look = lookOf(before);
      const std::string at = " at " + std::to_string(x) + "," + std::to_string(y);
      // Faint shades of a glyph's edge may lie past the line's cells.
      const std::uint32_t strength = std::max({before >> 16 & 0xFF, before >> 8 & 0xFF, before & 0xFF});
      if (look == ink && after == before && strength >= 0x80)
        return "the highlighted option's ink is untouched" + at;
      if (look != ink && look != InkLook::kScreen && after != before) return "other text changed" + at;
      if (look == InkLook::kScreen && after != before) {
        // Red at half opacity over black.
        if ((after & 0xFFFF) != 0 || (after >> 16) < 0x7F || (after >> 16) > 0x80)
          return "the screen under the highlight is not the red blend" + at;
        screenChanged = true;
      }
    }
  return screenChanged ? "" : "no highlight around the option";
}

// The player sees a choice of a white, a green and a blue option: the pointer on the green one
// lays the red blend over it, Down moves it to the blue one and the green one is as before, the
// pointer leaving takes it away; the choice mark stands after the options until one is chosen.
// In horizontal and in vertical text, where the options stand in columns from the right.
TEST_F(Choices, TheHighlightAndTheMarkAreDrawnOverWhatThePlayerPoints) {
  constexpr std::uint32_t kYellow = 0xFFFF00;
  for (const bool vertical : {false, true}) {
    SCOPED_TRACE(vertical ? "vertical" : "horizontal");
    StreamBuilder s;
    s.command(Command(0x1F1)
                  .option(2, value::integer(10))
                  .option(3, value::integer(10))
                  .option(4, value::integer(300))
                  .option(5, value::integer(200))
                  .option(11, value::boolean(vertical)))
        .command(Command(0x72).option(1, value::integer(0)))
        .text(u"Q")
        .command(0x1F8)
        .command(choice(u"Left", "left"))
        .command(0x1F8)
        .command(choice(u"Middle", "middle").option(4, value::integer(0x00FF00)))
        .command(0x1F8)
        .command(choice(u"Right", "right").option(4, value::integer(0x0000FF)));
    s.command(0x70);
    ASSERT_TRUE(play(branches(s, {{"left", 1}, {"middle", 2}, {"right", 3}}),
                     {{"mark", filled<vell::image::ImageBARGB>(6, 6, 0xFF000000 | kYellow)}}));
    TextAreaLayer& area = *scene_->area;
    const auto plain = scene_->render();
    std::int32_t markPixels = 0;
    for (int y = 0; y < plain->height(); ++y)
      for (int x = 0; x < plain->width(); ++x) markPixels += plain->getPixelRgb(x, y) == kYellow;
    EXPECT_EQ(markPixels, 36) << "the choice mark " << vell::testsupport::dumpImage(*plain, "plain");

    auto overMiddle = at(area, pointOf(1));
    select->onMoved(overMiddle);
    const auto pointed = scene_->render();
    EXPECT_EQ(highlightFault(*plain, *pointed, InkLook::kGreen), "") << vell::testsupport::dumpImage(*pointed, "pointed");
    key(40);
    const auto keyed = scene_->render();
    EXPECT_EQ(highlightFault(*plain, *keyed, InkLook::kBlue), "") << vell::testsupport::dumpImage(*keyed, "keyed");
    auto left = at(area, {0, 0});
    select->onExited(left);
    EXPECT_TRUE(vell::testsupport::imagesEqual(*plain, *scene_->render(), "left"));

    key(38);
    key(13);
    ASSERT_TRUE(ended());
    EXPECT_EQ(v(0), 3);
    const auto chosen = scene_->render();
    for (int y = 0; y < chosen->height(); ++y)
      for (int x = 0; x < chosen->width(); ++x)
        ASSERT_NE(chosen->getPixelRgb(x, y), kYellow) << "the mark stays after the choice";
    scene_->run->decoder->stop(0);
    select.reset();
    marks.reset();
    scene_.reset();
  }
}

// Call mode returns after the 0x70 command; push mode goes on there and returns to the target.
TEST_F(Choices, CallAndPushModes) {
  for (const bool call : {true, false}) {
    // Call: the subroutine, then back after 0x70. Push: on after 0x70, whose return goes to the
    // target.
    StreamBuilder s;
    s.text(u"Q")
        .command(Command(0x71).option(1, text(u"A")).option(2, value::address("sub")))
        .command(Command(0x70).option(call ? 2 : 1, value::boolean(true)))
        .command(setV(1, 5));
    if (call)
      s.command(0x01).label("sub").command(setV(0, 7)).command(cmd::ret());
    else
      s.command(cmd::ret()).label("sub").command(setV(0, 7)).command(0x01);
    ASSERT_TRUE(play(s));
    EXPECT_EQ(select->selectionMode(), call ? kiv::SelectCmdExecutor::kCall : kiv::SelectCmdExecutor::kPush);
    key(40);
    key(13);
    ASSERT_TRUE(ended()) << call;
    EXPECT_EQ(v(0), 7) << call;
    EXPECT_EQ(v(1), 5) << call;
  }
}

// Options on two areas: each area's pointer highlights only its own options.
TEST_F(Choices, OptionsOnTwoTextAreas) {
  StreamBuilder s;
  s.command(Command(0x1F0).option(0, value::integer(4)).option(2, value::integer(0)).option(3, value::integer(100)))
      .command(choice(u"Here", "a"))
      .command(Command(0x212).option(0, value::integer(4)))
      .command(choice(u"There", "b"))
      .command(0x70);
  ASSERT_TRUE(play(branches(s, {{"a", 1}, {"b", 2}})));
  ASSERT_EQ(select->choices().size(), 2u);
  const auto other = scene_->layer<TextAreaLayer>(4);
  ASSERT_TRUE(other);
  EXPECT_EQ(select->choices()[1].layer, other);
  auto overFirst = at(*scene_->area, pointOf(0));
  select->onMoved(overFirst);
  EXPECT_EQ(select->highlighted(), 0);
  // The same point over the other area names nothing there.
  auto sameOnOther = at(*other, pointOf(0));
  select->onMoved(sameOnOther);
  EXPECT_EQ(select->highlighted(), pointOf(0) == pointOf(1) ? 1 : -1);
  auto overSecond = at(*other, pointOf(1));
  select->onMoved(overSecond);
  EXPECT_EQ(select->highlighted(), 1);
  select->onLeftPressed(overSecond);
  ASSERT_TRUE(ended());
  EXPECT_EQ(v(0), 2);
}

// A game saved while choosing loads back into the same choice with its options and mode; an
// option whose area was deleted before the save is gone.
TEST_F(Choices, ASaveWhileChoosingResumesIt) {
  StreamBuilder s;
  s.command(Command(0x1F0).option(0, value::integer(4)))
      .command(Command(0x212).option(0, value::integer(4)))
      .command(choice(u"Lost", "a"))
      .command(Command(0x212).option(0, value::integer(-2)))
      .command(choice(u"Kept", "b"))
      .command(Command(0x171).option(1, value::integer(4)))
      .command(Command(0x70).option(1, value::boolean(true)));
  ASSERT_TRUE(play(branches(s, {{"a", 1}, {"b", 2}})));
  ASSERT_FALSE(scene_->layer<TextAreaLayer>(4)) << "the area was deleted";
  vell::testsupport::ByteVector saved;
  ASSERT_TRUE(scene_->run->save(saved));
  key(40);

  ASSERT_TRUE(scene_->run->load(saved));
  scene_->run->runForMs(10);
  EXPECT_EQ(select->selectState(), kiv::SelectCmdExecutor::kChoosing);
  EXPECT_EQ(select->selectionMode(), kiv::SelectCmdExecutor::kPush);
  ASSERT_EQ(select->choices().size(), 1u);
  EXPECT_EQ(select->choices()[0].layer, scene_->area);
  EXPECT_EQ(select->lastText(), u"Kept");
  // Push mode: the scenario goes on after 0x70 (to its end), the target stays on the stack.
  key(39);
  key(13);
  ASSERT_TRUE(ended());
  EXPECT_EQ(v(0), 0);
  EXPECT_EQ(scene_->run->decoder->reader().returnStack().size(), 1u);

  // Nothing to save once the selection has ended.
  vell::io::ByteArrayOutputStream out;
  EXPECT_THROW(select->writeState(out), vell::io::IOException);
}

// Without a choice 0x70 ends at once, and fast-forward stays on; with one it goes off.
TEST_F(Choices, BeginningWithoutOptionsEndsAtOnce) {
  StreamBuilder s;
  s.command(0x70).command(setV(0, 1)).command(choice(u"A", "x")).command(0x70).label("x").command(0x01);
  load(s);
  scene_->run->execSpeed.mode = kiv::ExecSpeed::kOn;
  ASSERT_TRUE(scene_->start());
  ASSERT_TRUE(scene_->run->runUntilExecuting(0x70));
  EXPECT_EQ(v(0), 1);
  EXPECT_EQ(scene_->run->execSpeed.mode, kiv::ExecSpeed::kOff) << "switched off by the second";
}

}  // namespace
}  // namespace texttest
