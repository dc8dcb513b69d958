/*
 * Tests the manager that holds a scenario's game and system variables, its stack of frame objects
 * and the references into them. Setup opens a scenario built in memory and creates the manager on
 * it; tests then set members by name, write a context to a byte block and read it back, either
 * into the same manager or into one on a changed scenario. References are written after the game
 * block and must be read after it in the same order. The rest covers frame serials, mismatched
 * types and blocks that must be refused.
 */
#include "engine/script/variable_manager.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "engine/script/code_pointer.h"
#include "engine/script/object_graph.h"
#include "engine/script/vm_exception.h"
#include "engine/script/vm_string.h"
#include "framework/core/log.h"
#include "framework/io/io_exception.h"
#include "framework/io/stream_memory.h"
#include "tests/support/rebuilt_scenario.h"

namespace kiv {
namespace {

using scripttest::Build;
using scripttest::typeIndexes;
using tolvex::Object;
using tolvex::ObjectPosition;
using tolvex::VariableRef;
using vell::testsupport::Bytes;
using vell::testsupport::ByteVector;

// Collects the text of each log message and ignores the first argument, so a test can count
// reports and search their wording.
class Recorder : public vell::core::Output {
 public:
  void write(const char16_t*, const char16_t* text) override { lines.emplace_back(text); }
  std::vector<std::u16string> lines;
};

ByteVector bytesOf(const vell::io::ByteArrayOutputStream& out) {
  return ByteVector(out.buffer(), out.buffer() + out.length());
}

// The position of a record member of an object by name (members of members through dots are
// not needed here).
ObjectPosition member(Object* o, const std::string& name) {
  // The temporary reference takes its own count, so the position keeps the object alive without
  // using up the caller's count.
  ObjectPosition p = ObjectPosition::ofObject(tolvex::ObjectRef(o));
  // The cast is unchecked: o must be an object of a record type.
  const auto* r = static_cast<const tolvex::RecordType*>(o->type());
  const std::uint32_t i = r->memberIndexByName(name);
  // An unknown name yields the member count. The expectation records the failure but does not
  // stop, and selectMember then refuses that index with a script error.
  EXPECT_LT(i, r->memberCount()) << name;
  p.selectMember(i);
  return p;
}
// Reads the bytes at the member as a T without checking the member's kind, so T must match it.
// Reading an Object* takes no count.
template <class T>
T get(Object* o, const std::string& name) {
  return tolvex::loadRaw<T>(member(o, name).object->data() + member(o, name).offset);
}
// Overwrites the member raw: nothing is released and nothing retained. A test that stores an
// Object* must therefore retain the object itself, or the slot would later give up a count it
// never had.
template <class T>
void set(Object* o, const std::string& name, T v) {
  const ObjectPosition p = member(o, name);
  tolvex::storeRaw(p.object->data() + p.offset, v);
}

class VariableManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Code pointer settings and log outputs are shared by the whole process, so they are reset
    // before and after each test to keep one test from affecting the next.
    testing::resetCodePointerSettings();
    vell::core::testing::resetLogOutputs();
    vell::core::setLogOutputLevel(u"MessageBox", 1);
    vell::core::setLogOutputLevel(u"DebugString", 1);
    recorder = std::make_shared<Recorder>();
    vell::core::addLogOutput(u"Recorder", recorder, 2);
    scenario = scripttest::openRebuilt(Build());
    ASSERT_TRUE(scenario);
    // The manager enters itself as a listener of the scenario, so the scenario has to exist first
    // and outlive it. The declaration order of the members gives the same order on destruction.
    vm = std::make_unique<VariableManager>(*scenario);
  }
  void TearDown() override {
    vm.reset();
    vell::core::testing::resetLogOutputs();
    testing::resetCodePointerSettings();
  }

  Object* game() const { return vm->gameVariables(); }
  VariableRef ref(Object* o, const std::string& name) { return vm->makeVariableRef(member(o, name)); }

  // Writes the game block and, as a later holder would, the references given.
  ByteVector saveGame(const std::vector<const VariableRef*>& heldRefs = {}) {
    vell::io::ByteArrayOutputStream out;
    // The block comes first because the references after it are stored as indexes that are
    // resolved once the block has been read.
    vm->gameContext().write(out);
    for (const VariableRef* r : heldRefs) vm->writeVariableRef(out, *r);
    return bytesOf(out);
  }

  std::shared_ptr<Recorder> recorder;
  std::unique_ptr<SecReader> scenario;
  std::unique_ptr<VariableManager> vm;
};

TEST_F(VariableManagerTest, StartsWithZeroedVariablesOfTheScenarioTypes) {
  const auto t = typeIndexes(false);
  ASSERT_TRUE(game());
  EXPECT_EQ(game()->type(), scenario->types()->typeAt(t.game).get());
  EXPECT_EQ(vm->systemVariables()->type(), scenario->types()->typeAt(t.system).get());
  EXPECT_EQ(get<std::int32_t>(game(), "count"), 0);
  EXPECT_EQ(vm->currentFrameObject(), nullptr);
  EXPECT_EQ(vm->serialCounter(), 1u);
  // The new manager has registered itself as the scenario's only listener.
  EXPECT_EQ(scenario->listeners(), (std::vector<SecReaderEventListener*>{vm.get()}));

  set<std::int32_t>(game(), "count", 5);
  vm->resetGameState();
  EXPECT_EQ(get<std::int32_t>(game(), "count"), 0);
}

TEST_F(VariableManagerTest, Frames) {
  const auto t = typeIndexes(false);
  vm->enterFrame(t.frame);
  vm->enterFrame(t.unnamedFrame);
  vm->enterFrame(t.frame);
  ASSERT_EQ(vm->frames().size(), 3u);
  // Serials count up from 1 with each frame entered, independent of the frame's type.
  EXPECT_EQ(vm->frames()[0].serial, 1u);
  EXPECT_EQ(vm->frames()[2].serial, 3u);
  EXPECT_EQ(vm->currentFrameObject(), vm->frames()[2].object.get());

  // The argument is a serial, not a position in the stack: serial 2 is frames()[1]. A serial that
  // no frame has, such as 9, leaves no current frame.
  vm->selectFrame(2);
  EXPECT_EQ(vm->currentFrameObject(), vm->frames()[1].object.get());
  vm->selectFrame(9);
  EXPECT_EQ(vm->currentFrameObject(), nullptr);

  // The newest frame is of the named frame type: the unnamed index does not leave it.
  recorder->lines.clear();
  vm->leaveFrame(t.unnamedFrame);
  EXPECT_EQ(vm->frames().size(), 3u);
  ASSERT_EQ(recorder->lines.size(), 1u);
  EXPECT_NE(recorder->lines[0].find(u"Auto variable stack has lost consistency."), std::u16string::npos);

  // With frames on the stack, the index is checked and a bad one raises an error; on an empty
  // stack the same call just logs a line, as the end of this test shows.
  EXPECT_EQ(scripttest::vmError([&] { vm->leaveFrame(-1); }), "Invalid type index.");
  EXPECT_EQ(scripttest::vmError([&] { vm->enterFrame(99); }), "Invalid type index.");

  vm->leaveFrame(t.frame);
  vm->leaveFrame(t.unnamedFrame);
  ASSERT_EQ(vm->frames().size(), 1u);
  // Leaving a frame makes the newest remaining one current, even though selectFrame(9) had left
  // none selected.
  EXPECT_EQ(vm->currentFrameObject(), vm->frames()[0].object.get());
  vm->leaveFrame(t.frame);
  EXPECT_TRUE(vm->frames().empty());
  EXPECT_EQ(vm->currentFrameObject(), nullptr);

  recorder->lines.clear();
  vm->leaveFrame(-1);  // empty stack: reported before the index is looked at
  ASSERT_EQ(recorder->lines.size(), 1u);
  EXPECT_NE(recorder->lines[0].find(u"Auto variable stack is empty."), std::u16string::npos);
}

TEST_F(VariableManagerTest, LiveReferencesAreSavedOldestFirst) {
  VariableRef a = ref(game(), "count");
  VariableRef b = ref(game(), "flag");
  VariableRef copyOfA = a;  // right after a in save order
  VariableRef empty;
  // The empty reference is not counted. Save order is a, copyOfA, b, which gives them the indexes
  // 0, 1 and 2.
  EXPECT_EQ(vm->liveReferenceCount(), 3u);

  vell::io::ByteArrayOutputStream out;
  for (const VariableRef* r : {&a, &b, &copyOfA, &empty}) vm->writeVariableRef(out, *r);
  // A live reference is written as a 0 byte and its 32-bit index, an empty one as a single 1 byte.
  // b therefore gets index 2 although it is written second.
  EXPECT_EQ(bytesOf(out), Bytes().u8(0).u32(0).u8(0).u32(2).u8(0).u32(1).u8(1).take());

  // Made before a new game: still valid, no longer saved.
  vm->resetGameState();
  EXPECT_EQ(vm->liveReferenceCount(), 0u);
  vell::io::ByteArrayOutputStream after;
  vm->writeVariableRef(after, a);
  // A detached reference is written just like an empty one, although it still holds its object.
  EXPECT_EQ(bytesOf(after), Bytes().u8(1).take());
  EXPECT_FALSE(a.empty());
}

TEST_F(VariableManagerTest, SettersNeverFailLoudly) {
  VariableRef count = ref(game(), "count"), flag = ref(game(), "flag"), ratio = ref(game(), "ratio"),
              title = ref(game(), "title");
  // Each setter stores only into a member of its own kind and otherwise does nothing: count ends
  // as 7 despite the bool and the double, and flag as 1 despite the 9.
  setVariableInt(count, 7);
  setVariableInt(flag, 9);  // kind 0: not stored
  setVariableBool(flag, true);
  setVariableBool(count, true);  // kind 2: not stored
  setVariableDouble(ratio, 0.25);
  setVariableDouble(count, 1.5);
  setVariableInt(VariableRef(), 3);
  EXPECT_EQ(get<std::int32_t>(game(), "count"), 7);
  EXPECT_EQ(get<std::int8_t>(game(), "flag"), 1);
  EXPECT_EQ(get<double>(game(), "ratio"), 0.25);

  vm->setVariableString(title, u"Hello wörld");
  EXPECT_EQ(vm->getVariableString(title), u"Hello wörld");
  // Taken without a count, so it serves only for comparing addresses and must not be read after
  // the replacement.
  Object* first = tolvex::loadObjectSlot(title.object->data() + title.offset);
  vm->setVariableString(title, u"second");  // replaces (and releases) the first string
  EXPECT_NE(tolvex::loadObjectSlot(title.object->data() + title.offset), first);
  EXPECT_EQ(vm->getVariableString(title), u"second");
  vm->setVariableString(count, u"not a string slot");
  EXPECT_EQ(get<std::int32_t>(game(), "count"), 7);
  EXPECT_EQ(vm->getVariableString(count), u"");
  EXPECT_EQ(vm->getVariableString(VariableRef()), u"");

  // Empty text still yields an object, an array of zero elements, and not a null reference.
  tolvex::ObjectRef empty = vm->newString(u"");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->type()->form(), tolvex::kFormArray);
  EXPECT_EQ(static_cast<const tolvex::ArrayType*>(empty->type())->elementCount(), 0u);
}

TEST_F(VariableManagerTest, GameContextRoundTrip) {
  const auto t = typeIndexes(false);
  set<std::int32_t>(game(), "count", 41);
  set<std::int32_t>(game(), "res", 1);
  vm->setVariableString(ref(game(), "title"), u"Chapter 2");
  tolvex::ObjectRef child = Object::create(scenario->types()->typeAt(t.child));
  set<std::int32_t>(child.get(), "v", 99);
  // set() stores the bare pointer, so this count belongs to the game's child slot.
  child->retain();
  set<Object*>(game(), "child", child.get());
  vm->enterFrame(t.frame);
  set<std::int32_t>(vm->currentFrameObject(), "x", 5);
  vm->enterFrame(t.unnamedFrame);
  VariableRef toCount = ref(game(), "count");
  VariableRef toChild = ref(child.get(), "v");
  // From here the child lives through the slot in the game variables and through toChild.
  child.reset();

  // toChild is written before toCount, so the reads below must take them in that order.
  const ByteVector saved = saveGame({&toChild, &toCount});
  EXPECT_TRUE(vm->referenceTable().empty());

  // Clearing puts fresh zeroed variables in place, so the values checked after the read can only
  // come from the block.
  ASSERT_TRUE(vm->gameContext().clear());
  EXPECT_EQ(get<std::int32_t>(game(), "count"), 0);
  vell::io::MemoryInputStream in(saved.data(), saved.data() + saved.size());
  ASSERT_TRUE(vm->gameContext().read(in));
  VariableRef backChild = vm->readVariableRef(in);
  VariableRef backCount = vm->readVariableRef(in);
  // Block and references together use up exactly the bytes that were written.
  EXPECT_EQ(in.remaining(), 0u);

  EXPECT_EQ(get<std::int32_t>(game(), "count"), 41);
  EXPECT_EQ(get<std::int32_t>(game(), "res"), 1);
  EXPECT_EQ(vm->getVariableString(ref(game(), "title")), u"Chapter 2");
  Object* child2 = get<Object*>(game(), "child");
  ASSERT_TRUE(child2);
  // The reference points at the same new object as the child slot: sharing within the saved data
  // is rebuilt, not duplicated.
  EXPECT_EQ(backChild.object.get(), child2);
  EXPECT_EQ(tolvex::loadRaw<std::int32_t>(child2->data() + backChild.offset), 99);
  EXPECT_EQ(backCount.object.get(), game());
  setVariableInt(backCount, 12);
  EXPECT_EQ(get<std::int32_t>(game(), "count"), 12);
  // The counter comes back with the block: two frames had taken serials 1 and 2, so the next is 3.
  EXPECT_EQ(vm->serialCounter(), 3u);
  ASSERT_EQ(vm->frames().size(), 2u);
  EXPECT_EQ(vm->frames()[0].serial, 1u);
  EXPECT_EQ(get<std::int32_t>(vm->frames()[0].object.get(), "x"), 5);
  EXPECT_EQ(vm->currentFrameObject(), vm->frames()[1].object.get());

  // Each saved index yields its object once.
  vell::io::MemoryInputStream again(saved.data() + saved.size() - 10, saved.data() + saved.size() - 5);
  EXPECT_TRUE(vm->readVariableRef(again).empty());
  // Two references were live at the save, so the valid indexes are 0 and 1, and 2 is a format
  // error.
  const ByteVector outOfRange = Bytes().u8(0).u32(2).take();
  vell::io::MemoryInputStream bad(outOfRange.data(), outOfRange.data() + outOfRange.size());
  EXPECT_THROW(vm->readVariableRef(bad), vell::io::IOFormatException);

  // The unnamed frame type read back leaves with its own index; the stack empties.
  vm->leaveFrame(t.unnamedFrame);
  vm->leaveFrame(t.frame);
  EXPECT_TRUE(vm->frames().empty());
}

TEST_F(VariableManagerTest, AFirstBuildSaveLoadsIntoTheRebuiltScenario) {
  // The same types have different indexes in the two scenarios: t1 serves for everything before
  // the save, t2 for everything after the load.
  const auto t1 = typeIndexes(false), t2 = typeIndexes(true);
  set<std::int8_t>(game(), "flag", 1);
  set<std::int32_t>(game(), "count", -3);
  set<double>(game(), "ratio", 0.75);
  const ObjectPosition list = member(game(), "list");
  for (int i = 0; i < 3; ++i) tolvex::storeRaw<std::int32_t>(list.object->data() + list.offset + 4 * i, 10 + i);
  set<std::int32_t>(game(), "res", 0);  // "bg01": index 2 in the rebuilt table
  set<std::uint32_t>(game(), "at0", 3);                          // before every zone: kind 0
  set<std::uint32_t>(game(), "at1", scripttest::kMain + 60);     // no mark before it: kind 1
  set<std::uint32_t>(game(), "at2", scripttest::kMark0 + 4);     // after mark 5: kind 2
  vm->setVariableString(ref(game(), "title"), u"kept");
  tolvex::ObjectRef child = Object::create(scenario->types()->typeAt(t1.child));
  set<std::int32_t>(child.get(), "v", 8);
  child->retain();
  set<Object*>(game(), "child", child.get());
  {
    // A variable reference member into the child's "v".
    const ObjectPosition v = member(child.get(), "v");
    // The reference slot needs a count of its own, in addition to the one taken for the child
    // slot.
    child->retain();
    tolvex::storeReferenceSlot(member(game(), "ref").object->data() + member(game(), "ref").offset,
                               {child.get(), v.offset, v.type});
  }
  child.reset();
  // The unnamed frame goes in first, so the named one has to leave first after the load.
  vm->enterFrame(t1.unnamedFrame);
  vm->enterFrame(t1.frame);
  set<std::int32_t>(vm->systemVariables(), "seen", 6);

  const ByteVector saved = saveGame();
  // System variables travel in a block of their own, written and read apart from the game block.
  vell::io::ByteArrayOutputStream systemOut;
  vm->systemContext().write(systemOut);
  const ByteVector savedSystem = bytesOf(systemOut);
  vm.reset();

  // The rebuild inserted 100 bytes before the zones and 30 inside "main", reordered every type
  // and renumbered the resources.
  auto v2 = scripttest::openRebuilt(Build().before(100).inside(30).secondGeneration());
  ASSERT_TRUE(v2);
  VariableManager next(*v2);
  ASSERT_TRUE(next.gameContext().clear());
  vell::io::MemoryInputStream in(saved.data(), saved.data() + saved.size());
  ASSERT_TRUE(next.gameContext().read(in));
  vell::io::MemoryInputStream systemIn(savedSystem.data(), savedSystem.data() + savedSystem.size());
  ASSERT_TRUE(next.systemContext().read(systemIn));

  Object* g = next.gameVariables();
  // The loaded object takes the rebuilt scenario's type, so its members are found by name and not
  // at their saved offsets.
  EXPECT_EQ(g->type(), v2->types()->typeAt(t2.game).get());
  EXPECT_EQ(get<std::int8_t>(g, "flag"), 1);
  EXPECT_EQ(get<std::int32_t>(g, "count"), -3);
  EXPECT_EQ(get<double>(g, "ratio"), 0.75);
  // No saved value feeds this member, so it stays zero.
  EXPECT_EQ(get<std::int32_t>(g, "extra"), 0);
  const ObjectPosition list2 = member(g, "list");
  for (int i = 0; i < 5; ++i) {
    // The first three elements carry over as 10, 11 and 12; the remaining two read as zero.
    EXPECT_EQ(tolvex::loadRaw<std::int32_t>(list2.object->data() + list2.offset + 4 * i), i < 3 ? 10 + i : 0);
  }
  // Index 0 was saved by its resource name, and that name stands at index 2 in the rebuilt table.
  EXPECT_EQ(get<std::int32_t>(g, "res"), 2);
  // Position 3 lies before the insertions and stays as it is. The other two lie behind both of
  // them and move by 100 + 30 = 130.
  EXPECT_EQ(get<std::uint32_t>(g, "at0"), 3u);
  EXPECT_EQ(get<std::uint32_t>(g, "at1"), scripttest::kMain + 60 + 130);
  EXPECT_EQ(get<std::uint32_t>(g, "at2"), scripttest::kMark0 + 4 + 130);
  EXPECT_EQ(next.getVariableString(next.makeVariableRef(member(g, "title"))), u"kept");
  Object* child2 = get<Object*>(g, "child");
  ASSERT_TRUE(child2);
  EXPECT_EQ(get<std::int32_t>(child2, "v"), 8);
  const ObjectPosition refSlot = member(g, "ref");
  const tolvex::ReferenceSlot r = tolvex::loadReferenceSlot(refSlot.object->data() + refSlot.offset);
  EXPECT_EQ(r.object, child2);
  EXPECT_EQ(r.offset, member(child2, "v").offset) << "the path follows the moved member";
  EXPECT_EQ(get<std::int32_t>(next.systemVariables(), "seen"), 6);
  EXPECT_EQ(get<double>(next.systemVariables(), "more"), 0.0);

  // The frames leave with the rebuilt scenario's indexes: the named one by name, the unnamed
  // one by its structure.
  ASSERT_EQ(next.frames().size(), 2u);
  next.leaveFrame(t2.frame);
  next.leaveFrame(t2.unnamedFrame);
  EXPECT_TRUE(next.frames().empty());
}

TEST_F(VariableManagerTest, BlocksOfTheOtherContextAreRefused) {
  vell::io::ByteArrayOutputStream system;
  vm->systemContext().write(system);
  const ByteVector s = bytesOf(system);
  ASSERT_GE(s.size(), 4u);
  EXPECT_EQ(ByteVector(s.begin(), s.begin() + 4), (ByteVector{'V', 'a', 'r', 'S'}));
  vell::io::MemoryInputStream in(s.data(), s.data() + s.size());
  // A foreign tag makes read return false without throwing and leaves the stream just behind the
  // tag; a tag cut short raises a format exception instead.
  EXPECT_FALSE(vm->gameContext().read(in));
  EXPECT_EQ(in.remaining(), s.size() - 4) << "only the tag is read";

  const ByteVector g = saveGame();
  vell::io::MemoryInputStream gin(g.data(), g.data() + g.size());
  EXPECT_FALSE(vm->systemContext().read(gin));

  const ByteVector shortTag = {'V', 'a'};
  vell::io::MemoryInputStream sin(shortTag.data(), shortTag.data() + shortTag.size());
  EXPECT_THROW(vm->gameContext().read(sin), vell::io::IOFormatException);
}

// Answers true only when the read throws an IOException. A read that merely returns false counts
// as not failing, and any other exception passes through to the caller.
bool loadFails(VariableManager& vm, const ByteVector& block) {
  vell::io::MemoryInputStream in(block.data(), block.data() + block.size());
  try {
    vm.gameContext().read(in);
  } catch (const vell::io::IOException&) {
    return true;
  }
  return false;
}

TEST_F(VariableManagerTest, GameVariablesMustBeOfTheGameType) {
  const ByteVector saved = saveGame();
  // The same types, but the scenario now names "System" as the game variable type.
  auto w = scripttest::rebuiltScenario(Build());
  const auto t = typeIndexes(false);
  w.variables(t.system, t.game);  // a later VARI replaces the first
  SecReader swapped;
  ASSERT_TRUE(scripttest::openBytes(swapped, w.bytes()));
  // Confirms that the swap took effect. The saved game object is still of the former game type, so
  // the load below has to fail on the type.
  ASSERT_EQ(swapped.gameVariableType(), static_cast<std::int32_t>(t.system));
  VariableManager other(swapped);
  EXPECT_TRUE(loadFails(other, saved));
  EXPECT_EQ(other.gameVariables()->type(), swapped.types()->typeAt(t.system).get()) << "nothing taken over";

  // No objects at all: no game variables to take.
  const ByteVector empty = Bytes().raw("VarG").u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).take();
  EXPECT_TRUE(loadFails(*vm, empty));
  // Script-level faults come out as IOException, not as script errors.
  const ByteVector badForm = Bytes().raw("VarG").u32(1).sized("").u8(7).take();
  EXPECT_TRUE(loadFails(*vm, badForm));
  // loadFails catches nothing but IOException, so a script error escaping from the read would show
  // up here.
  EXPECT_NO_THROW(loadFails(*vm, badForm));
}

TEST_F(VariableManagerTest, SavedSerialCounters) {
  // A block as the proxy writes it for that many frames, with its counter and frame serials
  // replaced.
  auto block = [&](std::uint64_t counter, std::vector<std::uint64_t> frameSerials, std::size_t frameObjects) {
    // Clearing and then entering frameObjects frames gives the block that many real frame objects,
    // whatever number of serials is put in afterwards.
    vm->gameContext().clear();
    for (std::size_t i = 0; i < frameObjects; ++i) vm->enterFrame(typeIndexes(false).frame);
    ByteVector b = saveGame();
    // Cuts off the end of the block: an 8-byte counter, a 4-byte frame count, 8 bytes per frame
    // serial and a last 4-byte field. With two frames that is 8 + 4 + 16 + 4 = 32 bytes.
    b.resize(b.size() - (8 + 4 + 8 * frameObjects + 4));
    Bytes tail;
    // 64-bit values are stored as two 32-bit halves, the low one first.
    tail.u32(static_cast<std::uint32_t>(counter)).u32(static_cast<std::uint32_t>(counter >> 32));
    tail.u32(static_cast<std::uint32_t>(frameSerials.size()));
    for (std::uint64_t f : frameSerials) tail.u32(static_cast<std::uint32_t>(f)).u32(static_cast<std::uint32_t>(f >> 32));
    tail.u32(0);
    b.insert(b.end(), tail.data().begin(), tail.data().end());
    return b;
  };
  auto load = [&](const ByteVector& b) {
    vm->gameContext().clear();
    vell::io::MemoryInputStream in(b.data(), b.data() + b.size());
    // A failed assertion returns from this lambda only; the test around it carries on.
    ASSERT_TRUE(vm->gameContext().read(in));
  };
  const auto t = typeIndexes(false);
  // The first frame takes the largest serial. The counter then wraps to 1, not to 0, so the second
  // frame gets 1.
  load(block(std::numeric_limits<std::uint64_t>::max(), {}, 0));
  vm->enterFrame(t.frame);
  vm->enterFrame(t.frame);
  EXPECT_EQ(vm->frames()[0].serial, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(vm->frames()[1].serial, 1u);

  // A counter saved as 0 never advances, so the frames entered afterwards all get serial 0.
  load(block(0, {}, 0));
  vm->enterFrame(t.frame);
  vm->enterFrame(t.frame);
  EXPECT_EQ(vm->frames()[1].serial, 0u);
  EXPECT_EQ(vm->serialCounter(), 0u);

  // Two frames of one serial: the newer is selected.
  load(block(5, {4, 4}, 2));
  // Both frames match serial 4, and the one nearer the top of the stack is chosen.
  vm->selectFrame(4);
  EXPECT_EQ(vm->currentFrameObject(), vm->frames()[1].object.get());
  EXPECT_NE(vm->frames()[0].object, vm->frames()[1].object);
  // More frames than objects: the extra frames have no object.
  load(block(5, {4, 4, 4}, 1));
  ASSERT_EQ(vm->frames().size(), 3u);
  EXPECT_NE(vm->frames()[0].object, nullptr);
  EXPECT_EQ(vm->frames()[1].object, nullptr);
  EXPECT_EQ(vm->currentFrameObject(), nullptr);
  // Saved again, the frames without objects keep the later frames in place.
  vm->enterFrame(t.frame);
  // The marker value goes into the fourth frame, above two frames without objects. If the save
  // dropped those gaps, 31 would come back in the wrong frame.
  set<std::int32_t>(vm->currentFrameObject(), "x", 31);
  const ByteVector again = saveGame();
  vm->gameContext().clear();
  vell::io::MemoryInputStream in(again.data(), again.data() + again.size());
  ASSERT_TRUE(vm->gameContext().read(in));
  ASSERT_EQ(vm->frames().size(), 4u);
  ASSERT_NE(vm->currentFrameObject(), nullptr);
  EXPECT_EQ(get<std::int32_t>(vm->currentFrameObject(), "x"), 31);
  // The frame read back still matches its type index, so it leaves normally and the three below it
  // stay.
  vm->leaveFrame(t.frame);
  EXPECT_EQ(vm->frames().size(), 3u);
}

TEST_F(VariableManagerTest, ResourceNamesThatNoLongerExistFailTheLoad) {
  set<std::int32_t>(game(), "res", 1);  // "bg02"
  const ByteVector saved = saveGame();
  auto w = scripttest::rebuiltScenario(Build());
  // The new table has no entry under the saved name, so the index cannot be translated and the
  // load fails instead of picking another resource.
  w.resources({{"other", "image", "file", {}}});
  SecReader renamed;
  ASSERT_TRUE(scripttest::openBytes(renamed, w.bytes()));
  VariableManager other(renamed);
  EXPECT_TRUE(loadFails(other, saved));
  // -1 is saved as the empty name and read back as -1.
  set<std::int32_t>(game(), "res", -1);
  const ByteVector none = saveGame();
  vell::io::MemoryInputStream in(none.data(), none.data() + none.size());
  // The same manager has just failed a load and was not cleared since, yet it takes this block.
  ASSERT_TRUE(other.gameContext().read(in));
  EXPECT_EQ(get<std::int32_t>(other.gameVariables(), "res"), -1);
}

}  // namespace
}  // namespace kiv
