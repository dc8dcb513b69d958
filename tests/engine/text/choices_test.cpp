// Choices in the message window of a played scenario: what 0x71 writes, the highlight moved by
// the pointer and the direction keys, choosing by a press or Enter, the jump, call and push
// modes, two text areas, and saves taken while choosing.
#include "engine/events/select_wait.h"

#include <gtest/gtest.h>

#include "engine/script/decoder.h"
#include "framework/ui/key_command_map.h"
#include "tests/engine/text/text_scene.h"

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
    scene_.reset();
    TextAreaTest::TearDown();
  }
  // The scene on the stream, with game variables v0 to v3 and the selection's executor (a game
  // holder after the scene's).
  void load(const StreamBuilder& s) {
    InterpScenarioPlan plan;
    for (int i = 0; i < 4; ++i) plan.gameMembers.emplace_back("v" + std::to_string(i), vell::testsupport::TypeDesc::prim(kind::i32));
    scene_ = std::make_unique<TextScene>(folder.path, s, plan, std::vector<NamedPicture>{});
    select = std::make_unique<kiv::SelectCmdExecutor>(scene_->selector.get(), &scene_->layers, nullptr,
                                                      &scene_->run->execSpeed, nullptr, &scene_->run->reader,
                                                      scene_->run->variables.get());
    scene_->run->decoder->addExecutor(select.get());
    scene_->run->context->addGameHolder(select.get());
  }
  // Plays until the selection waits (false when the scenario ended before).
  bool play(const StreamBuilder& s) {
    load(s);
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
