// The layer manager's commands 0x170-0x174 and its ten natives, and the image layer commands
// 0x180, 0x181 and 0x183, played from written scenarios.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/script/tolvex_object.h"
#include "engine/script/tolvex_type.h"
#include "framework/core/log.h"
#include "tests/support/log_capture.h"
#include "tests/support/layer_scene.h"

namespace layerstest {
namespace {

using kiv::ColorLayer;
using kiv::ImageLayer;
namespace attr = kiv::attr;
namespace interp = vell::testsupport::interp;
namespace gv = vell::testsupport::gv;

Expr text(std::u16string_view t) { return value::string(interp::kI8, t, 65001); }
// Names game variable k as the place where a command writes a result; the tests read it afterwards
// with intVar, doubleVar or byteVar.
Expr ref(std::uint32_t k) { return value::variable(0, {k}); }

// Fixture that plays a written command stream and then inspects the layer manager, the script
// variables and the captured log lines.
class LayerCommands : public vell::testsupport::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    // The reset comes before the two levels are set, so that it cannot undo them, and before the
    // capture is created.
    vell::core::testing::resetLogOutputs();
    vell::core::setLogOutputLevel(u"MessageBox", 1);
    vell::core::setLogOutputLevel(u"DebugString", 1);
    reports = std::make_unique<kiv::testing::LogCapture>(2);
  }
  void TearDown() override {
    // The scene goes first, while the log setup and the base fixture it ran with are still in
    // place.
    scene.reset();
    vell::core::testing::resetLogOutputs();
    HeadlessTest::TearDown();
  }
  // Plays the stream (an end command is added) with one 8 x 6 picture, "pic", as resource 0.
  void play(StreamBuilder& s, InterpScenarioPlan plan = {}) {
    // The end command goes into the caller's builder, so a builder is good for one play; a second
    // scenario in a test needs a new one.
    s.command(0x01);
    scene = std::make_unique<LayerScene>(folder.path, s, std::move(plan),
                                         std::vector<NamedPicture>{{"pic", filled<vell::image::ImageBRGB>(8, 6, 0x102030)}});
    // A failed ASSERT leaves this function but not the test that called it. The tests therefore
    // check a layer with ASSERT before they use its pointer.
    ASSERT_TRUE(scene->play());
  }
  // Gives the id of the parent through its component. When the layer or its parent is missing, the
  // short circuit avoids the null pointer, a failure is recorded and 0 comes back.
  std::int32_t parentOf(std::int32_t id) const {
    std::int32_t parent = 0;
    vell::imagecompo::Component* c = scene->layers.getComponent(id);
    EXPECT_TRUE(c && c->getParent() && scene->layers.findIdByComponent(c->getParent(), parent));
    return parent;
  }

  // Declared first and so destroyed last, after the scene that was built on its path.
  TempFolder folder;
  std::unique_ptr<kiv::testing::LogCapture> reports;
  std::unique_ptr<LayerScene> scene;
};

Command createLayer(const char* type, std::int32_t id, std::int32_t parent) {
  // Widens character by character, which is right for plain ASCII type names such as the ones used
  // here.
  std::u16string wide(type, type + std::char_traits<char>::length(type));
  return Command(0x170).option(0, text(wide)).option(1, value::integer(id)).option(2, value::integer(parent));
}

TEST_F(LayerCommands, CreateMakesALayerOfTheTypeUnderItsParentAndSparesSystemIds) {
  StreamBuilder s;
  // Three of these commands must leave nothing behind: an unknown type (7), a command without a
  // parent (8) and an id that belongs to a system layer (-1). The last one reuses id 5 under
  // another parent, while layer 6 still hangs under the old 5.
  s.command(createLayer("ColorLayer", 5, -3))
      .command(createLayer("ImageLayer", 6, 5))
      .command(createLayer("NoSuchLayer", 7, -3))
      .command(createLayer("ColorLayer", -1, -3))
      .command(Command(0x170).option(0, text(u"ColorLayer")).option(1, value::integer(8)))  // no parent
      .command(createLayer("ColorLayer", 5, -1));  // the id again: a new layer replaces the old
  play(s);
  ASSERT_TRUE(scene->layer<ColorLayer>(5));
  EXPECT_EQ(parentOf(5), -1);
  ASSERT_TRUE(scene->layers.getLayer(6)) << "only its parent went";
  // Replacing layer 5 does not delete its children: layer 6 stays registered but its component has
  // no parent any more.
  EXPECT_FALSE(scene->layers.getComponent(6)->getParent());
  EXPECT_FALSE(scene->layers.getLayer(7));
  EXPECT_FALSE(scene->layers.getLayer(8));
  EXPECT_TRUE(scene->layers.isSystemLayer(-1));
  // The component under -1 is still the scene's own screen area, so the create command did not
  // replace it.
  EXPECT_EQ(scene->layers.getComponent(-1), scene->screenArea.get());
  // The refused commands are passed over silently and leave no line in the log.
  EXPECT_TRUE(reports->lines().empty());
}

// 0x172 sets integers scaled by the attribute's descriptor and reals as they are, only where
// the condition holds; 0x173 reads them back scaled or as reals, and says whether it found the
// layer.
TEST_F(LayerCommands, AttributesByIndexAreScaledByTheirDescriptors) {
  StreamBuilder s;
  // In 0x172, indices, values and conditions are matched by position, and options 3 and 4 share
  // one sequence of values. The fourth value is the real -2.5 and so belongs to X, the fifth is 40
  // for Y, whose condition is false. 0x173 matches its target variables with its indices in the
  // same way.
  s.command(Command(0x180).option(0, value::integer(6)).option(attrTag(attr::kImage), value::real(0)))
      .command(createLayer("ColorLayer", 5, -3))
      .command(Command(0x172)
                   .option(0, value::integer(6))
                   .option(2, value::integer(attr::kAngle))
                   .option(2, value::integer(attr::kSX))
                   .option(2, value::integer(attr::kOpacity))
                   .option(2, value::integer(attr::kX))
                   .option(2, value::integer(attr::kY))
                   .option(3, value::integer(900))
                   .option(3, value::integer(1024))
                   .option(3, value::integer(128))
                   .option(4, value::real(-2.5))
                   .option(3, value::integer(40))
                   .option(5, value::boolean(true))
                   .option(5, value::boolean(true))
                   .option(5, value::boolean(true))
                   .option(5, value::boolean(true))
                   .option(5, value::boolean(false)))
      .command(Command(0x172).option(0, value::integer(5)).option(1, value::integer(6)))  // only the parent
      .command(Command(0x173)
                   .option(0, value::integer(6))
                   .option(1, ref(gv::kB))
                   .option(2, value::integer(attr::kAngle))
                   .option(2, value::integer(attr::kSX))
                   .option(2, value::integer(attr::kX))
                   .option(2, value::integer(attr::kOpacity))
                   .option(3, ref(0))
                   .option(4, ref(1))
                   .option(5, ref(gv::kD))
                   .option(3, ref(2)))
      .command(Command(0x173).option(0, value::integer(99)).option(1, ref(3)).option(2, value::integer(1)).option(3, ref(4)));
  play(s);
  auto image = scene->layer<ImageLayer>(6);
  ASSERT_TRUE(image);
  // The integers are divided by the scale of their attribute: 900 / 10 = 90, 1024 / 2048 = 0.5 and
  // 128 / 255.
  EXPECT_DOUBLE_EQ(image->getValue(attr::kAngle), 90);
  EXPECT_DOUBLE_EQ(image->getValue(attr::kSX), 0.5);
  EXPECT_DOUBLE_EQ(image->getValue(attr::kOpacity), 128 / 255.0);
  EXPECT_EQ(image->getX(), -3) << "a real is set unscaled (and floors)";
  EXPECT_EQ(image->getY(), 0) << "its condition was false";
  EXPECT_EQ(parentOf(5), 6);
  // Reading multiplies by the same scales, so the integers that were set come back unchanged: 90 *
  // 10 = 900 and 0.5 * 2048 = 1024.
  EXPECT_EQ(scene->run->intVar(0), 900);
  EXPECT_EQ(scene->run->intVar(1), 1024);
  EXPECT_DOUBLE_EQ(scene->run->doubleVar(gv::kD), -3) << "X as the layer holds it";
  EXPECT_EQ(scene->run->intVar(2), 128);
  EXPECT_EQ(scene->run->byteVar(gv::kB), 1);
  EXPECT_EQ(scene->run->byteVar(3), 0) << "no layer 99: the flag is cleared";
  EXPECT_EQ(scene->run->intVar(4), 0) << "and nothing is read";
}

TEST_F(LayerCommands, DeletionFollowsItsOptionsInOrderAndFocusIsSetAndCleared) {
  StreamBuilder s;
  for (std::int32_t id : {1, 2, 3, 40}) s.command(createLayer(id == 2 ? "ImageLayer" : "ColorLayer", id, -3));
  // Option 0 of 0x171 restricts the options after it. Layer 40 is deleted before the type is
  // named, so its own type does not matter; with the type first it would be kept. Layers 1 and 3
  // lie in the range -10 to 10 but are colour layers.
  s.command(Command(0x174).option(0, value::integer(3)))
      .command(Command(0x171)
                   .option(1, value::integer(40))      // any type
                   .option(0, text(u"ImageLayer"))
                   .option(1, value::integer(1))       // a colour layer: kept
                   .option(2, value::integer(-10))
                   .option(3, value::integer(10)));    // of the image type: 2 only
  play(s);
  EXPECT_FALSE(scene->layers.getLayer(40));
  EXPECT_TRUE(scene->layers.getLayer(1));
  EXPECT_FALSE(scene->layers.getLayer(2));
  EXPECT_TRUE(scene->layers.getLayer(3));
  EXPECT_TRUE(scene->layers.hasFocusLayer());
  // Layer 3 keeps the focus through the deletion of other layers.
  EXPECT_EQ(scene->layers.focusedId(), 3);

  StreamBuilder t;
  for (std::int32_t id : {1, 2}) t.command(createLayer("ColorLayer", id, -3));
  // The second 0x174 has no option and so takes the focus away again. Option 4 of 0x171 then
  // deletes the layers whatever their id, except the system layers.
  t.command(Command(0x174).option(0, value::integer(2)))
      .command(Command(0x174))
      .command(Command(0x171).option(4, value::boolean(true)));
  // Replaces the first scene, so the checks below see just the second scenario.
  play(t);
  EXPECT_FALSE(scene->layers.hasFocusLayer());
  EXPECT_FALSE(scene->layers.getLayer(1));
  EXPECT_FALSE(scene->layers.getLayer(2));
  EXPECT_TRUE(scene->layers.getLayer(-1) && scene->layers.getLayer(-3)) << "system layers stay";
}

// Image layers: 0x181 changes only image layers and may move one; 0x183 maps a point through
// the drawn and the local matrix.
TEST_F(LayerCommands, ImageLayersAreChangedAndTheirPointsMapped) {
  // 0x181 takes the new parent as option 1 and attributes after it. 0x183 takes the point in
  // options 2 and 3 and writes the drawn scale to option 1 and the mapped point to options 5 and
  // 6.
  StreamBuilder s;
  s.command(Command(0x180).option(0, value::integer(6)).option(attrTag(attr::kImage), value::real(0)))
      .command(createLayer("ColorLayer", 5, -3))
      .command(Command(0x181)
                   .option(0, value::integer(6))
                   .option(1, value::integer(5))
                   .option(attrTag(attr::kX), value::real(10))
                   .option(attrTag(attr::kSX), value::real(2)))
      .command(Command(0x181).option(0, value::integer(5)).option(attrTag(attr::kX), value::real(99)))
      .command(Command(0x183)
                   .option(0, value::integer(6))
                   .option(1, ref(gv::kD))
                   .option(2, value::real(3))
                   .option(3, value::real(4))
                   .option(5, ref(0))
                   .option(6, ref(1)));
  InterpScenarioPlan plan;
  // 0x183 writes reals to variables 0 and 1, which are read with doubleVar below. The plan
  // therefore gives r0 to r15 the type of d instead of the integers that the other tests read with
  // intVar.
  for (int i = 0; i < 16; ++i) plan.gameMembers.emplace_back("r" + std::to_string(i), vell::testsupport::TypeDesc::prim(5));
  plan.gameMembers.emplace_back("d", vell::testsupport::TypeDesc::prim(5));
  plan.gameMembers.emplace_back("s", vell::testsupport::TypeDesc::prim(6));
  plan.gameMembers.emplace_back("b", vell::testsupport::TypeDesc::prim(0));
  play(s, plan);
  auto image = scene->layer<ImageLayer>(6);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->getX(), 10);
  EXPECT_EQ(parentOf(6), 5);
  EXPECT_EQ(scene->layer<ColorLayer>(5)->getX(), 0) << "0x181 is for image layers";
  EXPECT_DOUBLE_EQ(scene->run->doubleVar(gv::kD), 2) << "one picture pixel is two screen pixels";
  // The point (3, 4) becomes (6, 4): SX 2 doubles x, and the layer's X of 10 is not added.
  EXPECT_DOUBLE_EQ(scene->run->doubleVar(0), 6);
  EXPECT_DOUBLE_EQ(scene->run->doubleVar(1), 4);
}

// ---- natives

// GUIDs of the layer manager's natives in import order.
const std::vector<std::string> kLayerNatives = {
    "{e37a3c61-09e3-4edf-bb19-3907e40c71b0}", "{eadd408e-672b-4701-b44f-9d3d31983822}",
    "{aafd2af5-1292-4d4f-b04d-566815d31835}", "{66eaf806-812f-4557-922a-e6075a888e31}",
    "{8dc7d659-9937-4b5e-b167-7e484d79b2c8}", "{df3d6551-8aea-4091-9a4b-2a79576cb449}",
    "{a08b1b59-a2a7-4bb6-af97-bd8c25f1ba2f}", "{ec702129-494a-4231-8e93-3db05b204259}",
    "{7e368cf7-b971-41ba-a7e1-7c57a1e090af}", "{a5503872-59b6-479a-b17f-dcf5a2a518fe}"};
// The values are positions in kLayerNatives, which becomes the import list of the scenario. Both
// lists need the same order, or a call reaches a different native.
enum Native { kCreate, kDelete, kDeleteRange, kDeleteAll, kSetAttributes, kAttach, kFocus, kClearFocus, kGet, kGetInt };

// A statement that calls a native for its effect; the pop takes the result off the stack before
// the halt.
Command call(Native n, std::vector<Expr> args) {
  return vell::testsupport::cmd::statement(Expr().nativeCall(n, args).pop().halt());
}
// A statement that calls a native and assigns its result to game variable k. The kind has to suit
// the variable: int32 by default, f64 for the double d.
Command store(std::uint32_t k, Native n, std::vector<Expr> args, std::uint8_t kindOf = kind::i32) {
  return vell::testsupport::cmd::statement(Expr().assign(0, {k}, Expr().nativeCall(n, args), kindOf).halt());
}
// Loads the object reference that playWithList() put into game variable s.
Expr listVar() { return Expr().var(0, {gv::kS}).load(kind::object); }

// A script attribute list as the natives take it: an array of references to records
// {_, index, reference to {_, value}}, each value an int32 or a double.
struct ListEntry {
  std::int32_t index;
  // Held as a double for both kinds. Without isDouble it is cut to an int32 when the record is
  // written, so integer entries should be whole numbers.
  double value;
  bool isDouble;
};
// Builds the list from the inside out: the value record, the record that refers to it, then the
// array slot. Member "a" of both records is not filled in; it occupies the first place, so index
// and value sit at member 1.
tolvex::ObjectRef attributeList(const std::vector<ListEntry>& entries) {
  using namespace tolvex;
  const auto i32 = std::make_shared<PrimitiveType>(kKindInt32);
  const auto obj = std::make_shared<PrimitiveType>(kKindObject);
  const auto f64 = std::make_shared<PrimitiveType>(kKindDouble);
  const auto outer = std::make_shared<RecordType>(std::vector<RecordType::Member>{{"a", i32}, {"index", i32}, {"v", obj}});
  const auto list = std::make_shared<ArrayType>(obj, static_cast<std::uint32_t>(entries.size()));
  ObjectRef array = Object::create(list);
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    // The type of the value record is made anew for each entry, because its second member is a
    // double or an int32 depending on that entry.
    const auto inner = std::make_shared<RecordType>(
        std::vector<RecordType::Member>{{"a", i32}, {"value", entries[i].isDouble ? f64 : i32}});
    ObjectRef in = Object::create(inner);
    if (entries[i].isDouble) storeRaw<double>(in->data() + inner->memberOffset(1), entries[i].value);
    else storeRaw<std::int32_t>(in->data() + inner->memberOffset(1), static_cast<std::int32_t>(entries[i].value));
    ObjectRef out = Object::create(outer);
    storeRaw<std::int32_t>(out->data() + outer->memberOffset(1), entries[i].index);
    // The slot keeps a reference of its own. Without the extra retain, the local reference would
    // give up the object at the end of the loop pass while the slot still pointed to it. The same
    // holds for the outer record below.
    in->retain();
    storeObjectSlot(out->data() + outer->memberOffset(2), in.get());
    out->retain();
    storeObjectSlot(array->data() + list->memberOffset(i), out.get());
  }
  return array;
}

// Adds the native imports and a prepared attribute list to the command fixture, with play()
// replaced by a start in separate steps.
class LayerNatives : public LayerCommands {
 protected:
  // Plays with the natives imported; the list is in game variable s when the scenario starts.
  void playWithList(StreamBuilder& s, const std::vector<ListEntry>& list) {
    s.command(0x01);
    InterpScenarioPlan plan;
    plan.imports = kLayerNatives;
    scene = std::make_unique<LayerScene>(folder.path, s, plan, std::vector<NamedPicture>{});
    ASSERT_TRUE(scene->run->ok());
    // The list has to be stored between the construction of the scene, which creates the game
    // variables, and start(), after which the script may read them.
    tolvex::ObjectPosition slot = tolvex::ObjectPosition::ofObject(tolvex::ObjectRef(scene->run->variables->gameVariables()));
    slot.selectMember(gv::kS);
    tolvex::ObjectRef array = attributeList(list);
    // One reference for the slot and one for the local variable, which ends with this function.
    array->retain();
    tolvex::storeObjectSlot(slot.object->data() + slot.offset, array.get());
    scene->run->start();
    ASSERT_TRUE(scene->run->runUntilStopped());
  }
};

TEST_F(LayerNatives, CreateSetAttachFocusReadAndDelete) {
  StreamBuilder s;
  // The create native takes id, type, parent and an attribute list or null. Layer 8 gets the list
  // at creation, layer 9 later through the set native, and the attach call then moves 9 from -3 to
  // under 8.
  s.command(call(kCreate, {Expr().i32(7), Expr().str(interp::kI8, u"ImageLayer", 65001), Expr().i32(-3), Expr().null()}))
      .command(call(kCreate, {Expr().i32(8), Expr().str(interp::kI8, u"ColorLayer", 65001), Expr().i32(7), listVar()}))
      .command(call(kCreate, {Expr().i32(9), Expr().str(interp::kI8, u"ColorLayer", 65001), Expr().i32(-3), Expr().null()}))
      .command(call(kSetAttributes, {Expr().i32(9), listVar()}))
      .command(call(kAttach, {Expr().i32(9), Expr().i32(8)}))
      .command(store(0, kGetInt, {Expr().i32(8), Expr().i32(attr::kWidth)}))
      .command(store(1, kGetInt, {Expr().i32(8), Expr().i32(attr::kRed)}))
      .command(store(2, kGetInt, {Expr().i32(99), Expr().i32(attr::kX)}))
      .command(store(3, kGetInt, {Expr().i32(7), Expr().i32(attr::kZ)}))
      .command(store(gv::kD, kGet, {Expr().i32(8), Expr().i32(attr::kSX)}, kind::f64))
      .command(call(kFocus, {Expr().i32(9)}))
      .command(store(4, kGetInt, {Expr().i32(9), Expr().i32(attr::kVisible)}));
  // Integers and doubles alike are set as they are: no scaling in the natives.
  playWithList(s, {{attr::kWidth, 30, false}, {attr::kRed, 300.5, true}, {attr::kSX, 2048, false}});
  EXPECT_TRUE(reports->lines().empty());
  EXPECT_EQ(scene->run->intVar(0), 30);
  // 300.5 comes back as 300: the value is cut to an integer but not limited to 255.
  EXPECT_EQ(scene->run->intVar(1), 300);
  EXPECT_EQ(scene->run->intVar(2), -1) << "no layer";
  EXPECT_EQ(scene->run->intVar(3), -7) << "a new layer's z is minus its id";
  // The 0x172 command would have divided an integer 2048 by the scale of SX and set 1; the native
  // sets 2048 itself.
  EXPECT_DOUBLE_EQ(scene->run->doubleVar(gv::kD), 2048);
  EXPECT_EQ(scene->run->intVar(4), 1) << "created visible";
  EXPECT_EQ(parentOf(8), 7);
  EXPECT_EQ(parentOf(9), 8);
  // Layer 9 was created without a list, so the width of 30 shows that the set native reached it.
  EXPECT_EQ(scene->layer<ColorLayer>(9)->getValue(attr::kWidth), 30);
  EXPECT_EQ(scene->layers.focusedId(), 9);
}

TEST_F(LayerNatives, DeletionNativesAndTheirErrors) {
  StreamBuilder s;
  for (int id : {1, 2, 3, 4})
    s.command(call(kCreate, {Expr().i32(id), Expr().str(interp::kI8, u"ColorLayer", 65001), Expr().i32(-3), Expr().null()}));
  // The range -5 to 2 includes the system layers -1 and -3, which must survive, and layer 2, which
  // must not. The last three calls are wrong on purpose: a double as id, one argument where four
  // are needed, and a number as type. Each one is reported, has no effect on the layers and lets
  // the scenario go on.
  s.command(call(kFocus, {Expr().i32(4)}))
      .command(call(kClearFocus, {}))
      .command(call(kDelete, {Expr().i32(1)}))
      .command(call(kDeleteRange, {Expr().i32(-5), Expr().i32(2)}))
      .command(call(kDelete, {Expr().f64(3)}))            // "Type mismatch."
      .command(call(kCreate, {Expr().i32(5)}))            // "Short stack size."
      .command(call(kCreate, {Expr().i32(6), Expr().i32(0), Expr().i32(-3), Expr().null()}));  // a number for the type
  playWithList(s, {});
  EXPECT_FALSE(scene->layers.getLayer(1));
  EXPECT_FALSE(scene->layers.getLayer(2));
  EXPECT_TRUE(scene->layers.getLayer(3));
  EXPECT_TRUE(scene->layers.getLayer(4));
  EXPECT_FALSE(scene->layers.getLayer(5));
  EXPECT_FALSE(scene->layers.getLayer(6));
  EXPECT_FALSE(scene->layers.hasFocusLayer());
  EXPECT_TRUE(scene->layers.getLayer(-1) && scene->layers.getLayer(-3));
  // An ASSERT, because the lines below index the list. The messages come in the order of the three
  // wrong calls.
  ASSERT_EQ(reports->lines().size(), 3u);
  EXPECT_NE(reports->lines()[0].find(u"Type mismatch."), std::u16string::npos);
  EXPECT_NE(reports->lines()[1].find(u"Short stack size."), std::u16string::npos);
  EXPECT_NE(reports->lines()[2].find(u"Type mismatch."), std::u16string::npos);

  // A second scenario, since deleting everything would hide which of the earlier calls removed a
  // layer.
  StreamBuilder t;
  t.command(call(kCreate, {Expr().i32(1), Expr().str(interp::kI8, u"ColorLayer", 65001), Expr().i32(-3), Expr().null()}))
      .command(call(kDeleteAll, {}));
  playWithList(t, {});
  EXPECT_FALSE(scene->layers.getLayer(1));
  EXPECT_TRUE(scene->layers.getLayer(-3));
}

}  // namespace
}  // namespace layerstest
