// The button layer for user commands: what a press and a release run, the look of each state,
// toggles following their commands, disabled buttons, the shared tooltip, the commands 0x140
// and 0x141, and the block "UCLy".
#include "engine/scene/user_cmd_layer.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/script/sec_image_resource.h"
#include "framework/image/image.h"
#include "framework/io/io_exception.h"
#include "framework/io/stream_memory.h"
#include "tests/engine/scene/special_scene.h"
#include "tests/support/image_dump.h"

namespace scenetest {
namespace {

using kiv::UserCmdLayer;
namespace uc = kiv::ucattr;
namespace attr = kiv::attr;
namespace ic = vell::imagecompo;

// A command that counts its runs; finishes at once unless told to keep running.
class CountingCmd final : public kiv::UserCmd {
 public:
  explicit CountingCmd(std::u16string name) : UserCmd(std::move(name)) {}
  // Counts the run first, then lets `whenRun` change which commands are available, and reports
  // finish last, so a test's switch has taken place by the time the command ends.
  void execute() override {
    ++runs;
    if (whenRun) whenRun();
    finish(0);
  }
  int runs = 0;
  // Optional, an empty function is skipped. The toggle test uses it to enable and disable the pair
  // from inside the run.
  std::function<void()> whenRun;
};

// Pictures: 0 NORMAL, 1 PRESSED, 2 ROLLOVER, 3 DISABLED, 4 TOOLTIP (6 x 4 each, distinct colours).
std::vector<NamedPicture> pictures() {
  // A picture's place in the returned vector is the index the buttons refer to it by. The colours
  // differ only in the red byte, so byte 2 of a drawn pixel tells them apart: 0x10 is "normal",
  // 0x20 "pressed".
  std::vector<NamedPicture> out;
  const std::uint32_t colours[] = {0x100000, 0x200000, 0x300000, 0x400000, 0x500000};
  const char* names[] = {"normal", "pressed", "rollover", "disabled", "tip"};
  for (int i = 0; i < 5; ++i) {
    auto p = vell::image::ImageBRGB::create(6, 4, 4);
    p->setRect(0, 0, 6, 4, colours[i]);
    out.push_back({names[i], p});
  }
  return out;
}

// A create command with the id and four of the looks. PRESROLL is left out on purpose, since two
// tests depend on it missing. Callers chain the rest: 1 the parent, 2 the command of a plain
// button, 3 and 4 the on and off commands of a toggle, 5 to 8 the tooltip's picture, x, y and z.
Command button(std::int32_t id) {
  Command c(0x140);
  c.option(0, value::integer(id));
  c.option(attrTag(uc::kNormal), value::real(0))
      .option(attrTag(uc::kPressed), value::real(1))
      .option(attrTag(uc::kRollover), value::real(2))
      .option(attrTag(uc::kDisabled), value::real(3));
  return c;
}

Expr wide(std::u16string_view t) { return value::string(vell::testsupport::interp::kI8, t, 65001); }

class Buttons : public SpecialSceneTest {
 protected:
  // Everything the button commands need has to be in place before `play()`, which runs them: the
  // user commands they name, the layer type that makes the buttons, and the executor that handles
  // 0x140 and 0x141.
  void playButtons(StreamBuilder& s) {
    build(s, {}, pictures(), 64, 48);
    // The commands are members of the fixture, so the shared pointers get a deleter that does
    // nothing. With the default one the list would delete objects it does not own.
    for (auto* c : {&click, &on, &off}) scene->run->userCmds->add(std::shared_ptr<kiv::UserCmd>(c, [](kiv::UserCmd*) {}));
    type = std::make_shared<kiv::UserCmdLayerType>(&scene->run->reader, &scene->cameras, scene->run->userCmds.get());
    scene->layers.registerType(type);
    commands = std::make_unique<kiv::UserCmdLayerCmdExecutor>(scene->layers);
    scene->run->decoder->addExecutor(commands.get());
    ASSERT_TRUE(scene->play());
  }
  // The order matters. Layers and tooltip leave the component tree while the scene still exists,
  // and the executor goes last because the decoder was given its bare pointer.
  void TearDown() override {
    if (scene) scene->layers.deleteAllLayers();
    // The tooltip belongs to the type, which the fixture keeps beyond the scene, but once shown it
    // hangs under the scene's root. It is taken out here so that neither side keeps a pointer to
    // the other.
    if (type && type->tooltip()->getParent()) type->tooltip()->getParent()->removeChild(type->tooltip().get());
    SpecialSceneTest::TearDown();
    commands.reset();
  }
  // One routed event straight to the layer's handler; answers whether it was marked handled.
  bool send(UserCmdLayer& layer, int list) {
    // Only `current` is set: no pointer position and no routing through parents, so a test decides
    // alone which events a button sees and in which order.
    ic::RoutedEventArgs args;
    args.current = &layer;
    (layer.*ic::routedHandlerOf(list))(args);
    return args.handled;
  }
  const vell::image::Image* shown(UserCmdLayer& layer) { return layer.getSourceImage().get(); }
  // Compared with `shown()` by address, so it relies on the loader giving the same object for the
  // same index. The result is kept in `image`, which holds it until the next call.
  const vell::image::Image* picture(std::int32_t index) {
    image = kiv::loadImageResource(index, scene->run->reader);
    return image.get();
  }

  CountingCmd click{u"Click"}, on{u"On"}, off{u"Off"};
  std::shared_ptr<kiv::UserCmdLayerType> type;
  std::unique_ptr<kiv::UserCmdLayerCmdExecutor> commands;
  std::shared_ptr<vell::image::Image> image;
};

TEST_F(Buttons, APlainButtonRunsItsCommandOnReleaseOverItAndNothingAfterLeaving) {
  StreamBuilder s;
  // Option 2 without option 3 makes a plain button, with no on command to run at the press.
  s.command(button(1).option(2, wide(u"Click")));
  playButtons(s);
  auto layer = scene->layer<UserCmdLayer>(1);
  ASSERT_TRUE(layer);
  EXPECT_FALSE(layer->isToggle());
  EXPECT_EQ(shown(*layer), picture(0));
  EXPECT_TRUE(send(*layer, ic::kListLeftPressed));
  EXPECT_EQ(layer->look(), UserCmdLayer::kLookPressed);
  EXPECT_EQ(shown(*layer), picture(1));
  EXPECT_EQ(click.runs, 0) << "a press runs the absent on command";
  EXPECT_TRUE(send(*layer, ic::kListLeftReleased));
  EXPECT_EQ(click.runs, 1);
  EXPECT_EQ(layer->look(), UserCmdLayer::kLookNormal);

  // The same click again with the pointer over the button: the looks now go from ROLLOVER to
  // PRESROLL and back, where the first click went from NORMAL to PRESSED and back.
  send(*layer, ic::kListEntered);
  EXPECT_EQ(shown(*layer), picture(2));
  send(*layer, ic::kListLeftPressed);
  EXPECT_EQ(layer->look(), UserCmdLayer::kLookPresroll);
  EXPECT_EQ(shown(*layer), nullptr) << "no PRESROLL image: nothing is shown, no fallback";
  send(*layer, ic::kListLeftReleased);
  EXPECT_EQ(click.runs, 2);
  EXPECT_EQ(layer->look(), UserCmdLayer::kLookRollover);

  // Leaving drops the press itself and not just the look, which is why the release after it finds
  // nothing to run.
  send(*layer, ic::kListLeftPressed);
  send(*layer, ic::kListExited);
  EXPECT_EQ(layer->look(), UserCmdLayer::kLookNormal);
  send(*layer, ic::kListLeftReleased);
  EXPECT_EQ(click.runs, 2) << "pressing, leaving and releasing outside runs nothing";
}

TEST_F(Buttons, AMissingPresrollImageDrawsNothing) {
  StreamBuilder s;
  s.command(button(1).option(1, value::integer(-3)).option(2, wide(u"Click")).option(attrTag(attr::kX), value::real(10)));
  playButtons(s);
  auto layer = scene->layer<UserCmdLayer>(1);
  const auto before = scene->render();
  // The button is 6 x 4 at x 10, so it covers x 10 to 15 and y 0 to 3, and (12, 2) lies inside it.
  // Byte 2 is the red of 0x100000.
  EXPECT_EQ(before->pixelAddress(12, 2)[2], 0x10) << "NORMAL drawn";
  send(*layer, ic::kListEntered);
  send(*layer, ic::kListLeftPressed);
  // The whole frame is compared with black, so a fallback to any other look would show as a
  // difference.
  auto black = vell::image::ImageBRGB::create(64, 48, 4);
  black->setRect(0, 0, 64, 48, 0);
  EXPECT_TRUE(vell::testsupport::imagesEqual(*black, *scene->render(), "presroll-missing"));
}

// A pair as the engine's mode commands are: switching on disables the on command and enables the
// off command, switching off the reverse.
TEST_F(Buttons, AToggleFollowsItsCommands) {
  // The starting state of the pair is "off": only the on command can run, so the button must come
  // up unpressed.
  off.disable();
  on.whenRun = [&] {
    on.disable();
    off.enable();
  };
  off.whenRun = [&] {
    off.disable();
    on.enable();
  };
  StreamBuilder s;
  // "Nope" names no registered command. It stands in option 2 to show that the later option 4
  // replaces the off command's name.
  s.command(button(1).option(3, wide(u"On")).option(2, wide(u"Nope")).option(4, wide(u"Off")));
  playButtons(s);
  auto layer = scene->layer<UserCmdLayer>(1);
  ASSERT_TRUE(layer->isToggle());
  EXPECT_EQ(layer->offCommandName(), u"Off") << "tag 4 after tag 2 wins";
  EXPECT_FALSE(layer->isPressed()) << "on command available: unpressed";
  send(*layer, ic::kListEntered);
  // Well past the 100 ms tooltip delay. This button has no option 5, so the wait must not bring a
  // tooltip up.
  scene->run->runForMs(150);
  send(*layer, ic::kListLeftPressed);
  EXPECT_EQ(on.runs, 1);
  EXPECT_TRUE(layer->isPressed());
  EXPECT_FALSE(type->tooltip()->isVisible());
  send(*layer, ic::kListLeftReleased);
  EXPECT_TRUE(layer->isPressed()) << "a toggle does nothing on release";
  send(*layer, ic::kListExited);
  EXPECT_TRUE(layer->isPressed()) << "nor when the pointer leaves";
  send(*layer, ic::kListLeftPressed);
  EXPECT_EQ(off.runs, 1);
  EXPECT_FALSE(layer->isPressed());
  // The off command has just disabled itself and enabled the on command. Taking that one away too
  // leaves nothing to run, and the press below must keep the sum at 2.
  on.disable();
  EXPECT_FALSE(layer->isEnabled()) << "neither command available";
  EXPECT_EQ(layer->look(), UserCmdLayer::kLookDisabled);
  send(*layer, ic::kListLeftPressed);
  EXPECT_EQ(on.runs + off.runs, 2);
  on.whenRun = off.whenRun = nullptr;
}

TEST_F(Buttons, ADisabledButtonConsumesClicksAndStillShowsItsTooltip) {
  // Disabled before the script plays, so the button is created in this state instead of changing
  // to it.
  click.disable();
  StreamBuilder s;
  s.command(button(1)
                .option(1, value::integer(-3))
                .option(2, wide(u"Click"))
                .option(5, value::integer(4))
                .option(6, value::integer(3))
                .option(7, value::integer(-2))
                .option(8, value::integer(50))
                .option(attrTag(attr::kX), value::real(10))
                .option(attrTag(attr::kY), value::real(20)));
  playButtons(s);
  auto layer = scene->layer<UserCmdLayer>(1);
  EXPECT_FALSE(layer->isEnabled());
  EXPECT_EQ(shown(*layer), picture(3));
  EXPECT_TRUE(send(*layer, ic::kListLeftPressed));
  EXPECT_TRUE(send(*layer, ic::kListLeftReleased));
  EXPECT_EQ(click.runs, 0);
  send(*layer, ic::kListEntered);
  const auto& tip = type->tooltip();
  EXPECT_FALSE(tip->isVisible());
  scene->run->runForMs(60);
  EXPECT_FALSE(tip->isVisible()) << "not before 100 ms";
  // 60 + 60 = 120 ms since the pointer entered, now past the delay of 100.
  scene->run->runForMs(60);
  EXPECT_TRUE(tip->isVisible());
  EXPECT_EQ(tip->getParent(), scene->root.get());
  // x is 10 + 3 = 13 and y is 20 - 2 = 18; z is option 8 as given.
  EXPECT_EQ(tip->getX(), 13) << "the layer's place in root coordinates plus the offset";
  EXPECT_EQ(tip->getY(), 18);
  EXPECT_EQ(tip->getZ(), 50);
  send(*layer, ic::kListExited);
  EXPECT_FALSE(tip->isVisible());
  click.enable();
}

TEST_F(Buttons, PressingHidesTheTooltipAndAButtonWithoutOneHidesAnothers) {
  StreamBuilder s;
  s.command(button(1).option(2, wide(u"Click")).option(5, value::integer(4))).command(button(2).option(2, wide(u"Click")));
  playButtons(s);
  auto first = scene->layer<UserCmdLayer>(1);
  auto second = scene->layer<UserCmdLayer>(2);
  const auto& tip = type->tooltip();
  send(*first, ic::kListEntered);
  scene->run->runForMs(150);
  EXPECT_TRUE(tip->isVisible());
  send(*first, ic::kListLeftPressed);
  EXPECT_FALSE(tip->isVisible());
  // Brings the tooltip up again after the press hid it. The first button then gets no exit event,
  // so only the second one's enter can hide it.
  send(*first, ic::kListEntered);
  scene->run->runForMs(150);
  send(*second, ic::kListEntered);
  EXPECT_FALSE(tip->isVisible());
  EXPECT_EQ(tip->image(), nullptr);
}

TEST_F(Buttons, CreatingAttachesOnlyUnderAGivenParentAndDeletingWorksByIdOrType) {
  StreamBuilder s;
  // Button 1 has an on command but no off command, which is not enough for a toggle. Buttons 3 and
  // 4 differ only in their ids, so the delete command's effect can be told from button 4 staying.
  s.command(button(1).option(3, wide(u"Click")))
      .command(button(2).option(1, value::integer(-3)).option(2, wide(u"Click")))
      .command(button(3).option(2, wide(u"Click")))
      .command(button(4).option(2, wide(u"Click")))
      .command(Command(0x141).option(0, value::integer(3)).option(1, value::boolean(false)));
  playButtons(s);
  auto plain = scene->layer<UserCmdLayer>(1);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->getParent(), nullptr) << "no tag 1: attached nowhere (not under the message window -2)";
  EXPECT_EQ(plain->getZ(), -1);
  EXPECT_EQ(plain->getX(), 0);
  EXPECT_FALSE(plain->isToggle());
  EXPECT_EQ(scene->layer<UserCmdLayer>(2)->getParent(), scene->graphArea.get());
  EXPECT_FALSE(scene->layers.getLayer(3)) << "deleted by id";
  EXPECT_TRUE(scene->layers.getLayer(4)) << "option 1 false deletes nothing";
  EXPECT_EQ(scene->layer<UserCmdLayer>(4)->toolTipZ(), -1) << "the third setting defaults to -1";
}

// A button made under the id of another layer takes its place; under a system layer's id none is
// made.
TEST_F(Buttons, CreatingOverAnotherLayerReplacesItButNotASystemLayer) {
  StreamBuilder s;
  // An image layer takes id 5 in the graph area first, so that the button made next finds the id
  // in use.
  s.command(Command(0x180).option(0, value::integer(5)).option(attrTag(attr::kImage), value::real(0)))
      .command(button(5).option(1, value::integer(-3)).option(2, wide(u"Click")))
      .command(button(-3).option(2, wide(u"Click")));
  playButtons(s);
  const auto replaced = scene->layer<UserCmdLayer>(5);
  ASSERT_TRUE(replaced);
  // The exact list checks both halves of the replacement: the button is attached and the old layer
  // is detached.
  EXPECT_EQ(scene->graphArea->getChildren(), (std::vector<ic::Component*>{replaced.get()}))
      << "the image layer left the graph area";
  EXPECT_EQ(scene->layers.getComponent(-3), scene->graphArea.get());
  // Id -3 missing from the list shows that no button was registered there, besides the graph area
  // keeping its id.
  EXPECT_EQ(scene->layers.findLayersByType(UserCmdLayer::kTypeName), (std::vector<std::int32_t>{5}));
}

TEST_F(Buttons, SavingKeepsNamesToggleTooltipAndImagesAndTheLookFollowsTheCommands) {
  StreamBuilder s;
  // With option 3 present and no option 4, the name in option 2 serves as the off command, so this
  // is a toggle.
  s.command(button(1)
                .option(3, wide(u"On"))
                .option(2, wide(u"Off"))
                .option(5, value::integer(4))
                .option(6, value::integer(3))
                .option(7, value::integer(4))
                .option(8, value::integer(5)));
  playButtons(s);
  auto layer = scene->layer<UserCmdLayer>(1);
  vell::io::ByteArrayOutputStream out;
  layer->save(out);
  // Changed between save and load: the button was unpressed when saved, so a pressed one after
  // loading shows that the state comes from the commands and not from the block.
  on.disable();  // the loaded toggle shows the pressed look: its off command is the one that applies
  vell::io::MemoryInputStream in(out.buffer(), out.buffer() + out.length());
  auto loaded = std::dynamic_pointer_cast<UserCmdLayer>(type->load(in));
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->isToggle());
  EXPECT_EQ(loaded->onCommandName(), u"On");
  EXPECT_EQ(loaded->offCommandName(), u"Off");
  EXPECT_EQ(loaded->toolTipX(), 3);
  EXPECT_EQ(loaded->toolTipY(), 4);
  EXPECT_EQ(loaded->toolTipZ(), 5);
  // Takes in PRESROLL too, so an image that was never set has to come back as unset.
  for (int i = uc::kNormal; i < uc::kCount; ++i) EXPECT_EQ(loaded->getValue(i), layer->getValue(i)) << i;
  EXPECT_TRUE(loaded->isPressed());
  EXPECT_EQ(shown(*loaded), picture(1));
  on.enable();

  // Each damaged block starts from the good one and differs in one place, so the exception can be
  // put down to that change.
  std::vector<std::uint8_t> foreign(out.buffer(), out.buffer() + out.length());
  foreign[4] = 1;  // version 1
  vell::io::MemoryInputStream foreignIn(foreign.data(), foreign.data() + foreign.size());
  EXPECT_THROW(type->load(foreignIn), vell::io::IOFormatException);
  std::vector<std::uint8_t> longName(out.buffer(), out.buffer() + out.length());
  // Whichever byte order is used, three bytes of 0xFF make a count of over sixteen million, far
  // more than the stream has left.
  longName[12] = 0xFF, longName[13] = 0xFF, longName[14] = 0xFF;  // the on-command count
  vell::io::MemoryInputStream longIn(longName.data(), longName.data() + longName.size());
  EXPECT_THROW(type->load(longIn), vell::io::IOFormatException);
  // Two bytes short at the end: a block cut off in its last field must fail as a format error and
  // give no half-read button.
  vell::io::MemoryInputStream shortIn(out.buffer(), out.buffer() + out.length() - 2);
  EXPECT_THROW(type->load(shortIn), vell::io::IOFormatException);
}

}  // namespace
}  // namespace scenetest
