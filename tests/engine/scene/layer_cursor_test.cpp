// Per-layer cursors: the standard cursors behind the missing resources, the cursor of a layer,
// of a number that loads nothing and of a component that is no layer's, the override, the
// player's switch, the commands 0x1A0 and 0x1A1, and the block "LyCM".
#include "engine/scene/layer_cursor.h"

#include <gtest/gtest.h>

#include "framework/io/io_exception.h"
#include "framework/io/stream_memory.h"
#include "framework/platform/win32_defs.h"
#include "tests/engine/scene/special_scene.h"

namespace scenetest {
namespace {

using kiv::LayerCursorManager;
namespace pf = vell::platform;

// Plays short command streams over adjustment layers 1-3 and asks the manager which cursor a
// component shows, then writes the manager's state to bytes and reads it back. The fixture builds
// the scene, makes the manager over its layers, joins the cursor commands to the decoder and only
// then plays, so a stream's commands have taken effect when a test starts checking. The manager
// keeps a map from layer id to cursor number, an override with its own number, and the cursors it
// has loaded. The LayerCursorBlock tests fill a bare manager by hand and need no scene.
Command adjustment(std::int32_t id) { return std::move(Command(0x1E0).option(0, value::integer(id))); }

// Tag 0 names one layer id, tags 1 and 2 the first and last id of a range, tag 3 asks for the
// override and tag 4 carries the cursor number. For example {1, 10}, {2, 12}, {4, 1} gives layers
// 10, 11 and 12 cursor 1.
Command setCursor(std::initializer_list<std::pair<int, std::int32_t>> options) {
  Command c(0x1A0);
  for (const auto& [tag, v] : options) c.option(tag, value::integer(v));
  return c;
}
// Tags 0 to 2 pick ids as in setCursor; tag 3 set to 1 drops every entry and the override with
// them.
Command removeCursor(std::initializer_list<std::pair<int, std::int32_t>> options) {
  Command c(0x1A1);
  for (const auto& [tag, v] : options) c.option(tag, value::integer(v));
  return c;
}

// Adjustment layers 1-3 first.
StreamBuilder cursorScene() {
  StreamBuilder s;
  s.command(adjustment(1)).command(adjustment(2)).command(adjustment(3));
  return s;
}

// Owns the manager and the command executor beside the scene. The manager points at the scene's
// layers and the executor refers to the manager, so they are made in that order and taken down in
// reverse, before the base class lets the scene go.
class LayerCursors : public SpecialSceneTest {
 protected:
  // Plays the stream with the cursor commands joined; it starts with layers 1-3 (cursorScene).
  void playCursors(StreamBuilder& s) {
    build(s);
    cursors = std::make_unique<LayerCursorManager>(nullptr, nullptr, &scene->layers);
    commands = std::make_unique<kiv::LayerCursorCmdExecutor>(*cursors);
    // The decoder gets a bare pointer and the fixture stays the owner. Joined after play, the
    // commands would come too late for the stream.
    scene->run->decoder->addExecutor(commands.get());
    ASSERT_TRUE(scene->play());
  }
  void TearDown() override {
    commands.reset();
    cursors.reset();
    SpecialSceneTest::TearDown();
  }
  vell::imagecompo::Component* component(std::int32_t id) {
    auto layer = scene->layer<kiv::ManagedLayer>(id);
    return layer ? layer->getComponent() : nullptr;
  }
  std::unique_ptr<LayerCursorManager> cursors;
  std::unique_ptr<kiv::LayerCursorCmdExecutor> commands;
};

TEST_F(LayerCursors, MissingResourcesFallBackToTheStandardCursors) {
  LayerCursorManager c(nullptr, nullptr, nullptr);
  EXPECT_EQ(c.defaultCursor(), c.arrowCursor()) << "no ID_CURSOR_DEFAULT: the arrow";
  EXPECT_EQ(c.cached(0), pf::loadSystemCursor(pf::SystemCursor::kArrow));
  // The index is the cursor number: 3 is the I-beam and 4 the wait cursor, which the layer and
  // override tests below rely on.
  const pf::SystemCursor table[] = {
      pf::SystemCursor::kArrow,   pf::SystemCursor::kCross,    pf::SystemCursor::kHand,
      pf::SystemCursor::kIBeam,   pf::SystemCursor::kWait,     pf::SystemCursor::kHelp,
      pf::SystemCursor::kSizeAll, pf::SystemCursor::kSizeNESW, pf::SystemCursor::kSizeNS,
      pf::SystemCursor::kSizeNWSE, pf::SystemCursor::kSizeWE,
  };
  for (std::int32_t n = 0; n <= 10; ++n) {
    c.loadCursor(n);
    EXPECT_NE(c.cached(n), 0u) << n;
    EXPECT_EQ(c.cached(n), pf::loadSystemCursor(table[n])) << n;
  }
  c.loadCursor(11);
  c.loadCursor(50);
  c.loadCursor(100);
  c.loadCursor(-1);
  EXPECT_EQ(c.cached(11), 0u) << "no resource and no standard cursor";
  EXPECT_EQ(c.cached(50), 0u);
  EXPECT_EQ(c.cached(100), 0u);
  EXPECT_EQ(c.cached(-1), 0u);
}

TEST_F(LayerCursors, ALayerShowsItsCursorAndAnUnloadableNumberShowsCursorZero) {
  StreamBuilder s = cursorScene();
  s.command(setCursor({{0, 1}, {4, 3}})).command(setCursor({{0, 2}, {4, 50}}));
  playCursors(s);
  // The map keeps 50 although nothing loads for it; falling back to cursor 0 happens at the
  // lookup, not when the command runs.
  EXPECT_EQ(cursors->layerCursors(), (std::map<std::int32_t, std::int32_t>{{1, 3}, {2, 50}}));
  EXPECT_EQ(cursors->cursorFor(component(1)), pf::loadSystemCursor(pf::SystemCursor::kIBeam));
  EXPECT_EQ(cursors->cursorFor(component(2)), cursors->cached(0)) << "50 loads nothing";
  EXPECT_EQ(cursors->cursorFor(component(3)), cursors->cached(0)) << "a layer without an entry";
  vell::imagecompo::Component stranger;
  EXPECT_EQ(cursors->cursorFor(&stranger), cursors->defaultCursor()) << "no layer's component";
  EXPECT_EQ(cursors->cursorFor(nullptr), cursors->defaultCursor());
}

TEST_F(LayerCursors, TheOverrideWinsOverEveryLayerUntilCleared) {
  StreamBuilder s = cursorScene();
  // The second command names no layer, only the override and number 4, so layer 1's own cursor 3
  // has to give way to the wait cursor.
  s.command(setCursor({{0, 1}, {4, 3}})).command(setCursor({{3, 1}, {4, 4}}));
  playCursors(s);
  EXPECT_TRUE(cursors->isOverride());
  EXPECT_EQ(cursors->overrideNumber(), 4);
  const pf::HCURSOR wait = pf::loadSystemCursor(pf::SystemCursor::kWait);
  EXPECT_EQ(cursors->cursorFor(component(1)), wait);
  EXPECT_EQ(cursors->cursorFor(component(3)), wait);
  vell::imagecompo::Component stranger;
  EXPECT_EQ(cursors->cursorFor(&stranger), cursors->defaultCursor()) << "the override is the layers' only";
  cursors->clearAll();
  EXPECT_FALSE(cursors->isOverride());
  EXPECT_TRUE(cursors->layerCursors().empty());
  EXPECT_EQ(cursors->cursorFor(component(1)), cursors->cached(0));
}

TEST_F(LayerCursors, TheSwitchOffShowsTheArrow) {
  StreamBuilder s = cursorScene();
  playCursors(s);
  // An override alone does not change the shown cursor here, because it counts only for a layer's
  // component and none is under the pointer.
  cursors->setOverride(1);
  cursors->updateCursor();
  EXPECT_EQ(cursors->current(), cursors->defaultCursor()) << "no input: the default cursor";
  // Takes effect at once, both in the manager and on the platform, without a call to updateCursor.
  cursors->setEnabled(false);
  EXPECT_EQ(cursors->current(), cursors->arrowCursor());
  EXPECT_EQ(pf::currentCursor(), cursors->arrowCursor());
  bool consumed = true;
  // The low word 1 of the last parameter is HTCLIENT, and the result 1 tells Windows that the
  // cursor is already set.
  EXPECT_EQ(cursors->onMessage(0, pf::WM_SETCURSOR, 0, 1, consumed), 1) << "the client area's cursor is ours";
  EXPECT_EQ(pf::currentCursor(), cursors->arrowCursor());
  // Starts as true so that the check below proves the handler itself clears it and lets the move
  // go on to others.
  consumed = true;
  cursors->onMessage(0, pf::WM_MOUSEMOVE, 0, 0, consumed);
  EXPECT_FALSE(consumed);
  EXPECT_EQ(cursors->current(), cursors->arrowCursor()) << "a move while off changes nothing";
  cursors->setEnabled(true);
  EXPECT_EQ(cursors->current(), cursors->defaultCursor());
}

TEST_F(LayerCursors, TheCommandsNeedANumberAndTakeRanges) {
  StreamBuilder s = cursorScene();
  s.command(setCursor({{0, 1}}))                       // no number: nothing
      .command(setCursor({{3, 1}}))                    // nor an override
      .command(setCursor({{1, 10}, {2, 12}, {4, 1}}))  // 10, 11, 12
      .command(setCursor({{1, 20}, {2, 19}, {4, 1}}))  // empty range
      .command(setCursor({{0, 5}, {4, 2}}))
      .command(removeCursor({{1, 11}, {2, 100}}))
      .command(removeCursor({{0, 7}}));  // none there
  playCursors(s);
  EXPECT_FALSE(cursors->isOverride());
  // Ids 10 to 12 get cursor 1 and id 5 gets cursor 2; removing 11 to 100 then takes out 11 and 12,
  // and the ids without an entry do no harm.
  EXPECT_EQ(cursors->layerCursors(), (std::map<std::int32_t, std::int32_t>{{5, 2}, {10, 1}}));
}

TEST_F(LayerCursors, RemovingAllClearsTheOverrideToo) {
  StreamBuilder s = cursorScene();
  s.command(setCursor({{0, 1}, {3, 1}, {4, 2}})).command(removeCursor({{3, 1}}));
  playCursors(s);
  EXPECT_FALSE(cursors->isOverride());
  EXPECT_EQ(cursors->overrideNumber(), 0);
  EXPECT_TRUE(cursors->layerCursors().empty());
}

// ---- The block "LyCM".

std::vector<std::uint8_t> block(std::uint32_t tag, std::uint32_t second, std::uint8_t override, std::int32_t number,
                                std::uint32_t count, std::vector<std::pair<std::int32_t, std::int32_t>> entries) {
  // The order of the writes is the block's layout: two tags, the override byte, the override
  // number and the count take 4 + 4 + 1 + 4 + 4 = 17 bytes, and each entry adds 8. The count is
  // written as given, so a test can make it disagree with the entries.
  vell::io::ByteArrayOutputStream out;
  vell::io::writeUInt32(out, tag);
  vell::io::writeUInt32(out, second);
  out.writeByte(override);
  vell::io::writeInt32(out, number);
  vell::io::writeUInt32(out, count);
  for (const auto& [id, n] : entries) {
    vell::io::writeInt32(out, id);
    vell::io::writeInt32(out, n);
  }
  return std::vector<std::uint8_t>(out.buffer(), out.buffer() + out.length());
}

// A refused block comes back as false, while data that ends too early leaves as an exception.
bool readBlock(LayerCursorManager& c, const std::vector<std::uint8_t>& data) {
  vell::io::MemoryInputStream in(data.data(), data.data() + data.size());
  return c.read(in);
}

TEST(LayerCursorBlock, WritesAndReadsBack) {
  LayerCursorManager a(nullptr, nullptr, nullptr);
  // Set in the order 7, -2 but expected in the block as -2, 7: entries are written by ascending
  // id.
  a.setLayerCursor(7, 3);
  a.setLayerCursor(-2, 50);
  a.setOverride(9);
  vell::io::ByteArrayOutputStream out;
  a.write(out);
  const std::vector<std::uint8_t> written(out.buffer(), out.buffer() + out.length());
  EXPECT_EQ(written, block(LayerCursorManager::kTag, LayerCursorManager::kSecondTag, 1, 9, 2, {{-2, 50}, {7, 3}}));
  LayerCursorManager b(nullptr, nullptr, nullptr);
  // This entry must be gone after the read, which replaces the map instead of adding to it.
  b.setLayerCursor(1, 1);
  ASSERT_TRUE(readBlock(b, written));
  EXPECT_EQ(b.layerCursors(), a.layerCursors());
  EXPECT_TRUE(b.isOverride());
  EXPECT_EQ(b.overrideNumber(), 9);
  EXPECT_NE(b.cached(3), 0u) << "the read loads its numbers";
}

TEST(LayerCursorBlock, BadBlocksFailAndKeepWhatWasThere) {
  constexpr auto t1 = LayerCursorManager::kTag, t2 = LayerCursorManager::kSecondTag;
  LayerCursorManager c(nullptr, nullptr, nullptr);
  c.setLayerCursor(4, 2);
  const auto kept = c.layerCursors();
  EXPECT_FALSE(readBlock(c, block(t2, t2, 0, 0, 0, {})));
  EXPECT_FALSE(readBlock(c, block(t1, t1, 0, 0, 0, {})));
  // The block holds no entries, so false instead of an exception shows that the count is refused
  // before any entry is read.
  EXPECT_FALSE(readBlock(c, block(t1, t2, 0, 0, 65536, {})));
  EXPECT_EQ(c.layerCursors(), kept);
  EXPECT_FALSE(c.isOverride());
  EXPECT_TRUE(readBlock(c, block(t1, t2, 0, 100, 0, {}))) << "an unused override number is not checked";
  EXPECT_TRUE(c.layerCursors().empty());
}

// An override the command (or its native) sets to a number without a cursor, which shows
// cursor 0, reads back.
TEST_F(LayerCursors, OverridesOfAnyNumberReadBack) {
  StreamBuilder s = cursorScene();
  s.command(setCursor({{3, 1}, {4, 100}}));
  playCursors(s);
  for (const std::int32_t number : {100, -1}) {
    SCOPED_TRACE(number);
    // The command has already set 100, so the first pass covers the command's way in and the
    // second, with -1, the direct call.
    if (number != cursors->overrideNumber()) cursors->setOverride(number);
    vell::io::ByteArrayOutputStream out;
    cursors->write(out);
    LayerCursorManager again(nullptr, nullptr, nullptr);
    EXPECT_TRUE(readBlock(again, std::vector<std::uint8_t>(out.buffer(), out.buffer() + out.length())));
    EXPECT_TRUE(again.isOverride());
    EXPECT_EQ(again.overrideNumber(), number);
  }
}

TEST(LayerCursorBlock, ShortDataRaises) {
  constexpr auto t1 = LayerCursorManager::kTag, t2 = LayerCursorManager::kSecondTag;
  LayerCursorManager c(nullptr, nullptr, nullptr);
  c.setLayerCursor(4, 2);
  // The count promises two entries and one follows. The read fails after a good entry, yet layer 4
  // keeps its cursor, so nothing may be stored until the whole block is read.
  auto data = block(t1, t2, 0, 0, 2, {{1, 1}});
  EXPECT_THROW(readBlock(c, data), vell::io::IOFormatException);
  EXPECT_EQ(c.layerCursors(), (std::map<std::int32_t, std::int32_t>{{4, 2}})) << "nothing replaced";
  data = block(t1, t2, 0, 0, 0, {});
  // Leaves just the two tags, so the data ends where the override byte should start.
  data.resize(8);
  EXPECT_THROW(readBlock(c, data), vell::io::IOFormatException);
}

}  // namespace
}  // namespace scenetest
