// Read marks of check points across scenario rebuilds, the bit container, and the fast-forward
// state with its user commands.
#include <gtest/gtest.h>

#include "engine/events/cpm_check_list.h"
#include "engine/events/exec_speed.h"
#include "engine/events/fast_forward_user_cmd.h"
#include "engine/events/user_cmd.h"
#include "framework/io/stream_memory.h"
#include "tests/support/runner_harness.h"

namespace {

using namespace interptest;
using kiv::BitArray;
using kiv::CpmCheckList;
using kiv::ExecSpeed;
using Bytes = std::vector<std::uint8_t>;

// Runs the callback on a memory stream and copies the bytes out, because the stream and its buffer
// end with this call.
template <class F>
Bytes written(F&& write) {
  vell::io::ByteArrayOutputStream out;
  write(out);
  return Bytes(out.buffer(), out.buffer() + out.length());
}

// The range is half-open: {10, 30} covers the ids 10 to 29, so the next zone has to start at 30 to
// adjoin it.
struct ZoneSpec {
  std::u16string name;
  std::int32_t lower, upper;
};

// A scenario that holds only the check-point options.
std::unique_ptr<kiv::SecReader> scenarioWith(std::int32_t count, const std::vector<ZoneSpec>& zones) {
  InterpScenarioPlan plan;
  std::vector<Opt> list;
  for (const ZoneSpec& z : zones) {
    list.push_back(Opt::map({{"Name", Opt::str(z.name)}, {"IdLower", Opt::integer(z.lower)},
                             {"IdUpper", Opt::integer(z.upper)}}));
  }
  plan.extraOptions = {{"CPM_COUNT", Opt::integer(count)}, {"CPM_ZONES", Opt::tuple(list)}};
  const auto bytes = interpScenario(StreamBuilder().end(), plan).bytes();
  // The reader goes back to the caller as its owner. The tests hold it in a local declared before
  // the list built on it, so it is destroyed after that list.
  auto reader = std::make_unique<kiv::SecReader>();
  vell::io::MemoryInputStream in(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
  // EXPECT and not ASSERT, since a fatal gtest assertion returns without a value and does not
  // compile in a function that returns one.
  EXPECT_TRUE(reader->open(in, u"/tmp/h5-scenario/game.sec5"));
  return reader;
}

TEST(BitArrayTest, CopyRangeAlignedAndBitwise) {
  BitArray source(40);
  for (std::uint32_t i = 0; i < 40; i += 3) source.set(i);
  struct Case {
    std::uint32_t first, last, from;
  };
  // Same bit position (aligned, also with partial ends), other positions, a range too short for
  // the aligned form.
  for (const Case k : {Case{3, 37, 3}, Case{8, 32, 16}, Case{0, 40, 0}, Case{5, 30, 2}, Case{9, 12, 1}, Case{3, 6, 11}}) {
    BitArray to(40);
    // The target starts with every even bit set, so a bit changed outside the range shows up as
    // well as one missed inside it.
    for (std::uint32_t i = 0; i < 40; ++i) to.set(i, i % 2 == 0);
    BitArray expect = to;
    // The expected result is built one bit at a time, independent of how copyRange moves them. For
    // {5, 30, 2}, bit 5 takes source bit 2 and bit 29 takes source bit 26.
    for (std::uint32_t i = k.first; i < k.last; ++i) expect.set(i, source.get(k.from + i - k.first));
    to.copyRange(k.first, k.last, source, k.from);
    for (std::uint32_t i = 0; i < 40; ++i) ASSERT_EQ(to.get(i), expect.get(i)) << k.first << ".." << k.last << " bit " << i;
  }
  BitArray to(40);
  to.copyRange(10, 41, source, 0);   // past this array
  // Bits 35 to 44 would be needed and the source ends at 39. Source bits 36 and 39 are set, so a
  // partial copy would show as bits 1 and 4.
  to.copyRange(0, 10, source, 35);   // source too short
  to.copyRange(5, 5, source, 0);     // empty
  // A range that does not fit is refused as a whole, without an exception and without copying the
  // part that would fit.
  for (std::uint32_t i = 0; i < 40; ++i) EXPECT_FALSE(to.get(i));
}

TEST(BitArrayTest, ReadTakesOnlyWhatTheDataHolds) {
  const Bytes two{0xA5, 0x01};
  BitArray b;
  vell::io::MemoryInputStream in(two);
  b.read(in, 9);
  EXPECT_EQ(b.bitCount(), 9u);
  EXPECT_TRUE(b.get(0));
  // Bit 8 is the lowest bit of the second byte, so bits count from the low end of each byte. Bit 0
  // alone would not prove that, as 0xA5 has both its end bits set.
  EXPECT_TRUE(b.get(8));
  // A corrupt count of 2^32 - 1 bits over two bytes fails without taking 512 MB.
  vell::io::MemoryInputStream corrupt(two);
  EXPECT_THROW(b.read(corrupt, 0xFFFFFFFF), vell::io::IOFormatException);
  EXPECT_EQ(b.bitCount(), 9u) << "unchanged";
}

TEST(CpmCheckListTest, ZonesFollowEachOtherFromZero) {
  // B ends at 30 and C starts at 40. D adjoins C but is dropped too, because nothing after the
  // first gap is taken.
  const auto reader = scenarioWith(60, {{u"A", 0, 10}, {u"B", 10, 30}, {u"C", 40, 50}, {u"D", 50, 60}});
  CpmCheckList list(reader.get());
  ASSERT_EQ(list.zones().size(), 2u) << "the gap at 30 ends the list";
  EXPECT_EQ(list.zones()[1].idUpper, 30u);
  EXPECT_EQ(list.checkPointCount(), 60u);
  // A negative count acts as 0, which leaves even the one-id zone A out of range.
  const auto none = scenarioWith(-4, {{u"A", 0, 1}});
  CpmCheckList empty(none.get());
  EXPECT_EQ(empty.checkPointCount(), 0u);
  EXPECT_TRUE(empty.zones().empty()) << "a zone beyond the count";
  EXPECT_FALSE(empty.isRead(0));
}

// Marks written by one build of the scenario and read by another.
TEST(CpmCheckListTest, MarksFollowTheZonesAcrossRebuilds) {
  // "Gone" is empty, so it owns no id. The ids 30 to 34 lie behind the last zone and form a tail
  // of 5.
  const auto oldBuild = scenarioWith(35, {{u"A", 0, 10}, {u"B", 10, 30}, {u"Gone", 30, 30}});
  CpmCheckList old(oldBuild.get());
  // These are the first and last ids of A, of B and of the tail, so a shift by one at either end
  // changes the result.
  for (std::uint32_t id : {0u, 9u, 10u, 29u, 30u, 34u}) old.markRead(id);
  const Bytes saved = written([&](auto& out) { old.write(out); });
  EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 4), (Bytes{0x43, 0x43, 0x4C, 0xB1}));

  struct Case {
    const char* what;
    std::int32_t count;
    std::vector<ZoneSpec> zones;
    std::vector<std::uint32_t> read;
  };
  // Marks move by zone name and offset. In the second case B starts at 0, so its offsets 0 and 19
  // become ids 0 and 19; A starts at 20, so 0 and 9 become 20 and 29, and its two new ids stay
  // unread. The tail has no name and is matched by length alone: 5 ids at 32 carry over, while a
  // tail of 6 loses all its marks.
  const Case cases[] = {
      {"the same build", 35, {{u"A", 0, 10}, {u"B", 10, 30}}, {0, 9, 10, 29, 30, 34}},
      {"zones reordered; A grew to 12", 37, {{u"B", 0, 20}, {u"A", 20, 32}}, {0, 19, 20, 29, 32, 36}},
      {"B shrank to 5: its first bits", 15, {{u"A", 0, 10}, {u"B", 10, 15}}, {0, 9, 10}},
      {"a tail of 6 where 5 were saved", 36, {{u"A", 0, 10}, {u"B", 10, 30}}, {0, 9, 10, 29}},
      {"B is gone; the saved tail fits the new one", 15, {{u"A", 0, 10}}, {0, 9, 10, 14}},
  };
  for (const Case& k : cases) {
    const auto build = scenarioWith(k.count, k.zones);
    CpmCheckList list(build.get());
    vell::io::MemoryInputStream in(saved);
    ASSERT_TRUE(list.read(in)) << k.what;
    std::vector<std::uint32_t> read;
    // Collecting all the read ids also catches marks that should not be there.
    for (std::uint32_t id = 0; id < list.checkPointCount(); ++id)
      if (list.isRead(id)) read.push_back(id);
    EXPECT_EQ(read, k.read) << k.what;
  }
}

TEST(CpmCheckListTest, MalformedBlocksAreRefused) {
  const auto build = scenarioWith(16, {{u"A", 0, 16}});
  CpmCheckList list(build.get());
  // Little-endian, the byte order of the saved block.
  auto u32 = [](std::uint32_t v) { return Bytes{std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)}; };
  auto cat = [](std::vector<Bytes> parts) {
    Bytes all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  // Each block is built as magic, bit count, the bits, zone count, then per zone the name length
  // in UTF-16 units, the name and its upper id. The second claims 16 bits but holds one byte. In
  // the fourth, B ends at 4 although A already ended at 5, so the bounds run backwards.
  const Bytes cases[] = {
      cat({u32(0x12345678)}),                                       // magic
      cat({u32(CpmCheckList::kMagic), u32(16), {0xFF}}),            // short bits
      cat({u32(CpmCheckList::kMagic), u32(8), {0xFF}, u32(1), u32(1), {'A', 0}, u32(9)}),  // zone beyond n
      cat({u32(CpmCheckList::kMagic), u32(8), {0xFF}, u32(2), u32(1), {'A', 0}, u32(5), u32(1), {'B', 0}, u32(4)}),
      cat({u32(CpmCheckList::kMagic), u32(0), u32(1), u32(0x100001)}),  // name too long
  };
  for (const Bytes& b : cases) {
    vell::io::MemoryInputStream in(b);
    EXPECT_THROW(list.read(in), vell::io::IOFormatException);
  }
}

TEST(CpmCheckListTest, CheckPointReferences) {
  const auto oldBuild = scenarioWith(40, {{u"A", 0, 10}, {u"B", 10, 30}});
  CpmCheckList old(oldBuild.get());
  // Id 25 lies in B, which starts at 10, so the reference is the name length, the name and the
  // offset 15 instead of the id.
  const Bytes inB = written([&](auto& out) { old.writeCheckPoint(out, 25); });
  EXPECT_EQ(inB, (Bytes{1, 0, 0, 0, 'B', 0, 15, 0, 0, 0}));
  // Id 33 is behind both zones and has no name to hang on to, so it is saved as an absolute id.
  const Bytes inTail = written([&](auto& out) { old.writeCheckPoint(out, 33); });
  const Bytes none = written([&](auto& out) { old.writeCheckPoint(out, CpmCheckList::kNone); });

  struct Case {
    const char* what;
    std::int32_t count;
    std::vector<ZoneSpec> zones;
    const Bytes* reference;
    std::uint32_t id;
  };
  // In the first case B now starts at 12, so offset 15 gives id 27. A reference that no longer
  // resolves gives kNone and not some nearby id.
  const Case cases[] = {
      {"moved zone", 40, {{u"A", 0, 12}, {u"B", 12, 32}}, &inB, 27},
      // B shrank to 10 ids: offset 15 would name id 25 of zone C, whose text was never read.
      {"offset beyond its zone", 40, {{u"A", 0, 10}, {u"B", 10, 20}, {u"C", 20, 40}}, &inB, CpmCheckList::kNone},
      {"missing zone", 40, {{u"A", 0, 10}}, &inB, CpmCheckList::kNone},
      {"absolute id", 40, {}, &inTail, 33},
      {"absolute id beyond the count", 30, {}, &inTail, CpmCheckList::kNone},
      {"no point", 40, {}, &none, CpmCheckList::kNone},
  };
  for (const Case& k : cases) {
    const auto build = scenarioWith(k.count, k.zones);
    CpmCheckList list(build.get());
    vell::io::MemoryInputStream in(*k.reference);
    EXPECT_EQ(list.readCheckPoint(in), k.id) << k.what;
  }
}

// ---- fast-forward

struct Events : kiv::ExecSpeedListener {
  // Both callbacks append to one vector, so the order between the two kinds of event can be
  // checked too.
  std::vector<std::int32_t> kinds;
  void modeChanged(const kiv::ExecSpeedEvent& e) override { kinds.push_back(e.kind); }
  void readStateChanged(const kiv::ExecSpeedEvent& e) override { kinds.push_back(e.kind); }
};

class ExecSpeedTest : public vell::testsupport::HeadlessTest {
 protected:
  // Events reach the listener only when messages are delivered. Clearing the vector afterwards
  // makes each check see just what happened since the one before.
  std::vector<std::int32_t> delivered() {
    vell::testsupport::deliverMessages();
    auto k = events.kinds;
    events.kinds.clear();
    return k;
  }
  // The order of these members matters: the list is built from the reader and the speed object
  // from the list, and destruction runs the other way round.
  std::unique_ptr<kiv::SecReader> reader = scenarioWith(8, {{u"Z", 0, 8}});
  CpmCheckList list{reader.get()};
  std::shared_ptr<ExecSpeed> speed = std::make_shared<ExecSpeed>(&list);
  Events events;
  static constexpr std::int32_t kMode = kiv::ExecSpeedEvent::kModeChanged;
  static constexpr std::int32_t kRead = kiv::ExecSpeedEvent::kReadStateChanged;
};

TEST_F(ExecSpeedTest, TurnOnNeedsAReadPointUnlessAlways) {
  speed->addListener(&events);
  speed->setCheckPoint(2);
  delivered();
  speed->turnOn(-1);
  EXPECT_EQ(speed->mode, ExecSpeed::kOff) << "unread point";
  EXPECT_TRUE(delivered().empty());
  speed->alwaysFastForward = true;
  // A given speed is clamped to 0 to 10000, except -1, which is kept as the sign to use
  // speedSetting.
  for (auto [given, stored] : {std::pair{20000, 10000}, {-5, 0}, {-1, -1}, {70, 70}}) {
    // Back to Off, so that each round tests a real switch to On.
    speed->mode = ExecSpeed::kOff;
    speed->turnOn(given);
    EXPECT_EQ(speed->speed, stored) << given;
    EXPECT_EQ(speed->mode, ExecSpeed::kOn);
  }
  speed->mode = ExecSpeed::kAuto;
  delivered();
  speed->turnOn(5);
  EXPECT_TRUE(delivered().empty()) << "Auto to On is silent";
  speed->speedSetting = 120;
  speed->speed = -1;
  EXPECT_EQ(speed->effectiveSpeed(), 120);
}

TEST_F(ExecSpeedTest, CheckPointsAndAuto) {
  speed->addListener(&events);
  speed->setCheckPoint(1);
  speed->setCheckPoint(2);
  EXPECT_TRUE(list.isRead(1)) << "the point left is read";
  EXPECT_TRUE(delivered().empty()) << "unread to unread: no read-state event";
  speed->autoFastForward = true;
  // Point 1 was marked when it was left, so coming back to it goes from unread to read and starts
  // Auto.
  speed->setCheckPoint(1);
  EXPECT_EQ(speed->mode, ExecSpeed::kAuto);
  EXPECT_EQ(speed->speed, -1);
  EXPECT_EQ(delivered(), (std::vector<std::int32_t>{kRead, kMode}));
  speed->alwaysFastForward = true;
  speed->setCheckPoint(5);
  EXPECT_EQ(speed->mode, ExecSpeed::kOff) << "Auto needs a read point even when always";
  speed->autoFastForward = false;
  // Point 1 is still read, so only the missing setting can keep the mode Off here.
  speed->setCheckPoint(1);
  EXPECT_EQ(speed->mode, ExecSpeed::kOff) << "no Auto without the setting";
}

TEST_F(ExecSpeedTest, SavedStateNeverSkips) {
  speed->alwaysFastForward = true;
  speed->setCheckPoint(3);
  speed->turnOn(-1);
  speed->enabled = false;
  const Bytes saved = written([&](auto& out) { speed->write(out); });
  // The bytes are the enabled flag, then the check point as zone name and offset 3. The mode is On
  // at this moment but is not among them.
  EXPECT_EQ(saved, (Bytes{0, 1, 0, 0, 0, 'Z', 0, 3, 0, 0, 0}));
  // Set to the opposite of the saved value, so the check after the read proves that the flag was
  // restored.
  speed->enabled = true;
  speed->addListener(&events);
  vell::io::MemoryInputStream in(saved);
  ASSERT_TRUE(speed->read(in));
  EXPECT_EQ(speed->mode, ExecSpeed::kOff);
  EXPECT_EQ(speed->checkPoint, 3u);
  EXPECT_FALSE(speed->enabled);
  EXPECT_EQ(delivered(), (std::vector<std::int32_t>{kMode, kRead, kMode}));
  ASSERT_TRUE(speed->clear());
  EXPECT_EQ(speed->checkPoint, ExecSpeed::kNoCheckPoint);
  EXPECT_TRUE(speed->enabled);
  EXPECT_EQ(delivered(), (std::vector<std::int32_t>{kRead, kMode}));
  // The flag is there, but only two of the four bytes of the name length follow.
  const Bytes shortBlock{1, 1, 0};
  vell::io::MemoryInputStream s(shortBlock);
  EXPECT_THROW(speed->read(s), vell::io::IOFormatException);
}

// The six commands through the manager: enabled by their conditions once the events arrive.
TEST_F(ExecSpeedTest, UserCommandsRunThroughTheManager) {
  kiv::UserCmdManager m;
  m.add(std::make_shared<kiv::UserCmdFastForwardOn>(nullptr, speed));
  m.add(std::make_shared<kiv::UserCmdFastForwardOnForced>(nullptr, speed));
  m.add(std::make_shared<kiv::UserCmdFastForwardOnFastest>(nullptr, speed));
  // The last two arguments are the priority and whether the command is exclusive.
  m.add(std::make_shared<kiv::UserCmdFastForwardOff>(speed, u"FastForwardOff", 0, false));
  m.add(std::make_shared<kiv::UserCmdFastForwardOff>(speed, u"FastForwardOffExclusive", 1, true));
  m.add(std::make_shared<kiv::UserCmdFastForwardToggle>(nullptr, speed));
  EXPECT_EQ(m.find(u"FastForwardOffExclusive")->getPriority(), 1);
  EXPECT_TRUE(m.find(u"FastForwardOffExclusive")->isExclusive());

  speed->setCheckPoint(4);  // unread
  vell::testsupport::deliverMessages();
  // The mode is Off and the point unread, so there is nothing to toggle to.
  EXPECT_FALSE(m.find(u"FastForwardToggle")->isEnabled());
  EXPECT_FALSE(m.execute(u"FastForwardOn"));
  EXPECT_FALSE(m.execute(u"FastForwardOff"));
  EXPECT_TRUE(m.execute(u"FastForwardOnForced")) << "ignores read marks";
  EXPECT_EQ(speed->mode, ExecSpeed::kForced);
  // The commands update their enabled state from the events, so messages must be delivered after a
  // change before the next command is tried.
  vell::testsupport::deliverMessages();
  EXPECT_FALSE(m.find(u"FastForwardOnForced")->isEnabled());
  EXPECT_TRUE(m.execute(u"FastForwardOffExclusive"));
  EXPECT_EQ(speed->mode, ExecSpeed::kOff);

  speed->setCheckPoint(5);  // 4 becomes read
  // Returning to 4 makes the current point a read one, which the commands that respect read marks
  // need.
  speed->setCheckPoint(4);
  vell::testsupport::deliverMessages();
  EXPECT_TRUE(m.execute(u"FastForwardOnFastest"));
  EXPECT_EQ(speed->speed, 0);
  EXPECT_EQ(speed->mode, ExecSpeed::kOn);
  vell::testsupport::deliverMessages();
  EXPECT_TRUE(m.execute(u"FastForwardToggle"));
  EXPECT_EQ(speed->mode, ExecSpeed::kOff);
  vell::testsupport::deliverMessages();
  EXPECT_TRUE(m.execute(u"FastForwardToggle"));
  EXPECT_EQ(speed->mode, ExecSpeed::kOn);
  // Toggling on stores -1 again, so the speed 0 left by the fastest command does not stick.
  EXPECT_EQ(speed->speed, -1);
  for (const auto& c : m.commands()) EXPECT_FALSE(c->isRunning()) << "each finishes at once";
}

}  // namespace
