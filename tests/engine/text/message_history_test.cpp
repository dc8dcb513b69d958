// The message history: the circular record buffer, dropping whole groups, its saved form and
// the damage it refuses, the commands 0x80-0x84 and the natives.
#include "engine/text/message_history.h"

#include <gtest/gtest.h>

#include "framework/io/stream.h"
#include "framework/io/stream_memory.h"
#include "tests/engine/text/text_scene.h"

namespace texttest {
namespace {

using kiv::MessageHistoryBuffer;
using H = MessageHistoryBuffer;

std::vector<std::uint8_t> bytesAt(const H& h, std::uint32_t pos, std::uint32_t len) {
  std::vector<std::uint8_t> out(len);
  // The position and length count raw bytes, header included, so 0 and 14 cover a whole u"ab" text
  // record.
  h.readBytesAt(pos, out.data(), len);
  return out;
}

// The chain as the readers walk it: from first by the next fields, each record's prev naming the
// one before, ending on current and end.
void expectSoundChain(const H& h) {
  // An empty history has no record whose fields could be checked, so it counts as sound.
  if (h.empty()) return;
  const auto recs = h.records();
  // A failed ASSERT leaves this helper but not the test that called it, which goes on with its
  // next line.
  ASSERT_FALSE(recs.empty());
  EXPECT_EQ(recs.front(), h.first());
  EXPECT_EQ(recs.back(), h.current());
  // The oldest record has nothing before it, so its prev field names itself. Dropping older
  // records therefore has to rewrite the prev of the one that becomes first.
  EXPECT_EQ(h.recordPrev(recs.front()), recs.front());
  for (std::size_t i = 1; i < recs.size(); ++i) EXPECT_EQ(h.recordPrev(recs[i]), recs[i - 1]);
  EXPECT_EQ(h.recordNext(h.current()), h.end());
}

// Builds a save by hand in the layout the buffer reads: one enabled byte, four 32-bit fields in
// the order first, current, end, capacity, then the data array. Nothing is checked here, so a test
// can state positions that contradict the data.
Bytes savedForm(bool enabled, std::uint32_t first, std::uint32_t current, std::uint32_t end, std::uint32_t capacity,
                const std::vector<std::uint8_t>& data) {
  vell::io::ByteArrayOutputStream out;
  out.writeByte(enabled ? 1 : 0);
  for (std::uint32_t v : {first, current, end, capacity}) vell::io::writeUInt32(out, v);
  out.write(data.data(), static_cast<std::uint32_t>(data.size()));
  return Bytes(out.buffer(), out.buffer() + out.length());
}

// Returns what read answers: false for a save it refuses. Data that ends too early raises an
// exception instead, which passes through this helper.
bool readBack(H& h, const Bytes& bytes) {
  vell::io::MemoryInputStream in(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
  return h.read(in);
}

// Writes the ten header bytes, low byte first: prev at 0 to 3, kind at 4 and 5, next at 6 to 9.
// Each index is taken modulo the array size, so a header at 32760 of 32768 puts the last two bytes
// of next at 0 and 1. The payload has no length field; it is what lies between the header and
// next.
void putHeader(std::vector<std::uint8_t>& d, std::uint32_t at, std::uint32_t prev, std::uint16_t kind,
               std::uint32_t next) {
  for (int i = 0; i < 4; ++i) d[(at + i) % d.size()] = static_cast<std::uint8_t>(prev >> (8 * i));
  d[(at + 4) % d.size()] = static_cast<std::uint8_t>(kind);
  d[(at + 5) % d.size()] = static_cast<std::uint8_t>(kind >> 8);
  for (int i = 0; i < 4; ++i) d[(at + 6 + i) % d.size()] = static_cast<std::uint8_t>(next >> (8 * i));
}

TEST(MessageHistory, TheFirstTextRecordPointsToItselfAndEndsAfterItsUnits) {
  H h;
  ASSERT_TRUE(h.appendText(u"ab"));
  EXPECT_EQ(h.first(), 0u);
  EXPECT_EQ(h.current(), 0u);
  // Ten header bytes and two UTF-16 units of two bytes each make 14.
  EXPECT_EQ(h.end(), 14u);
  EXPECT_EQ(bytesAt(h, 0, 14), (std::vector<std::uint8_t>{0, 0, 0, 0, 3, 0, 14, 0, 0, 0, 'a', 0, 'b', 0}));
  // One byte always stays unused, so an empty default buffer offers 32767 bytes, not 32768.
  EXPECT_EQ(h.freeSpace(), 32768u - 14 - 1);
}

TEST(MessageHistory, TextContinuesItsRecordUntilAnotherRecordBegins) {
  H h;
  h.appendText(u"ab");
  // The newest record is still a text record, so the unit is added to it and its next field moves
  // on, with no second header.
  h.appendText(u"c");
  EXPECT_EQ(historyKinds(h), (std::vector<std::uint16_t>{H::kText}));
  EXPECT_EQ(historyText(h, 0), u"abc");
  h.beginRecord(H::kLineBreak);
  h.appendText(u"d");
  EXPECT_EQ(historyKinds(h), (std::vector<std::uint16_t>{H::kText, H::kLineBreak, H::kText}));
  EXPECT_EQ(historyText(h, h.current()), u"d");
  expectSoundChain(h);
}

TEST(MessageHistory, ARecordWithoutPayloadReadsAsNothing) {
  H h;
  ASSERT_TRUE(h.beginRecord(H::kPageBreak));
  EXPECT_TRUE(h.payload(h.current()).empty());
  // Appending zero bytes succeeds even with a null pointer, and end stays right after the bare
  // header.
  EXPECT_TRUE(h.appendBytes(nullptr, 0));
  EXPECT_EQ(h.end(), 10u);
}

TEST(MessageHistory, NothingIsWrittenWhileDisabled) {
  H h;
  h.setEnabled(false);
  // Both ways of writing report false while disabled, and neither moves end.
  EXPECT_FALSE(h.appendText(u"ab"));
  EXPECT_FALSE(h.beginRecord(H::kPageBreak));
  EXPECT_TRUE(h.empty());
  EXPECT_EQ(h.end(), 0u);
}

TEST(MessageHistory, ARecordWrapsPastTheEndOfTheArray) {
  H h(64);
  h.appendText(u"0123456789012345678");  // 10 + 38 bytes: end 48
  ASSERT_EQ(h.end(), 48u);
  // 64 - 48 - 1 leaves 15 bytes free, enough for this bare header without dropping anything.
  h.beginRecord(H::kLineBreak);  // 48..58
  // The new record needs 10 + 8 = 18 bytes and 5 are free, so the 48-byte text at 0 goes and first
  // moves to 48.
  h.appendText(u"wxyz");  // header 58..4 wrapped, units 4..12: the oldest records make room
  const std::uint32_t pos = h.current();
  EXPECT_EQ(pos, 58u);
  // A wrapped record can't be measured by next minus position alone; the capacity has to be added:
  // 12 - 58 + 64 = 18 bytes.
  EXPECT_LT(h.recordNext(pos), pos) << "its next field is smaller than its position";
  EXPECT_EQ(h.recordNext(pos), 12u);
  EXPECT_EQ(historyText(h, pos), u"wxyz");
  EXPECT_EQ(historyKinds(h), (std::vector<std::uint16_t>{H::kLineBreak, H::kText}));
  expectSoundChain(h);
}

TEST(MessageHistory, AnOpenMessageGroupIsDroppedUpToItsClose) {
  H h(128);
  h.beginRecord(H::kMessageGroupOpen);    // 0
  h.appendText(u"aa");                     // 10
  h.beginRecord(H::kNumberedGroupOpen);   // 24 (nested)
  // This close ends the nested group only. The drop has to track nesting, or it would stop here
  // and leave the outer group's close at 54 without its open.
  h.beginRecord(H::kNumberedGroupClose);  // 34
  h.beginRecord(H::kLineBreak);           // 44
  h.beginRecord(H::kMessageGroupClose);   // 54
  h.appendText(u"bb");                     // 64
  h.beginRecord(H::kPageBreak);           // 78 .. 88
  ASSERT_EQ(h.end(), 88u);
  // 39 bytes free: asking for 40 drops the oldest record, which opens a group, and with it
  // everything up to its close, although one record would have made room.
  ASSERT_TRUE(h.reserve(40));
  // Everything from 0 to 64 is gone: the open, the text, the nested pair, the line break and the
  // close.
  EXPECT_EQ(h.first(), 64u);
  EXPECT_EQ(historyKinds(h), (std::vector<std::uint16_t>{H::kText, H::kPageBreak}));
  // The text at 64 had named the record at 54 as its prev; as the new first record it must name
  // itself.
  EXPECT_EQ(h.recordPrev(64), 64u);
  expectSoundChain(h);
}

// A kind with both group bits opens its group and closes it at once: dropping it leaves no group
// open, so only what room needs goes.
TEST(MessageHistory, AKindWithBothGroupBitsClosesItsOwnGroup) {
  H h;
  // 0xC005 has the two top bits set, which mark a kind as opening and closing a group.
  h.beginRecord(0xC005);          // 0
  h.beginRecord(H::kLineBreak);   // 10
  h.beginRecord(H::kLineBreak);   // 20 .. 30
  // Three bare headers take 30 bytes, leaving 32737. Dropping the first one frees ten more, so the
  // two line breaks stay.
  ASSERT_TRUE(h.reserve(32738));  // one byte more than is free
  EXPECT_EQ(h.records(), (std::vector<std::uint32_t>{10, 20}));
  expectSoundChain(h);
}

TEST(MessageHistory, ReservingTheWholeBufferEmptiesItAndMoreIsRefused) {
  H h;
  while (h.freeSpace() > 100) h.appendText(std::u16string(40, u'x')), h.beginRecord(H::kLineBreak);
  // The request exceeds the 32767 bytes that can ever be free, so it is refused before any record
  // is dropped.
  EXPECT_FALSE(h.reserve(32768));
  EXPECT_FALSE(h.empty());
  // This much fits only in an empty buffer, so all records go and the positions return to 0.
  EXPECT_TRUE(h.reserve(32767));
  EXPECT_TRUE(h.empty());
  EXPECT_EQ(h.first(), 0u);
  EXPECT_EQ(h.end(), 0u);
}

TEST(MessageHistory, FillingTheBufferKeepsTheNewestRecordsInOneSoundChain) {
  H h;
  // Each round writes 46 to 58 bytes: two bare headers, a text header and 8 to 14 units. That is
  // about 156000 bytes in all, so the 32768-byte buffer wraps several times.
  for (int i = 0; i < 3000; ++i) {
    h.beginRecord(H::kMessageGroupOpen);
    h.appendText(u"message " + std::u16string(static_cast<std::size_t>(i % 7), u'.'));
    h.beginRecord(H::kMessageGroupClose);
  }
  expectSoundChain(h);
  EXPECT_EQ(h.recordKind(h.first()), H::kMessageGroupOpen) << "whole groups go";
  EXPECT_LT(h.freeSpace(), 200u);
}

// An append that could only fit by dropping the record it belongs to goes on in a new record of
// the same kind rather than writing its bytes without a header.
TEST(MessageHistory, AnAppendThatDropsItsOwnRecordStartsAFreshOne) {
  H h(64);
  ASSERT_TRUE(h.appendText(std::u16string(20, u'a')));  // 0..50
  ASSERT_EQ(h.end(), 50u);
  // The only record to drop is the one being continued, so the a's are lost and the b's start over
  // at 0, ending at 10 + 20 = 30.
  ASSERT_TRUE(h.appendText(std::u16string(10, u'b')));  // 20 bytes: the 13 free cannot take them
  EXPECT_EQ(h.first(), 0u);
  EXPECT_EQ(h.current(), 0u);
  EXPECT_EQ(h.end(), 30u);
  EXPECT_EQ(historyKinds(h), (std::vector<std::uint16_t>{H::kText}));
  EXPECT_EQ(historyText(h, 0), std::u16string(10, u'b'));
  expectSoundChain(h);
  // More than one record can ever hold is refused and changes nothing.
  const std::vector<std::uint8_t> big(64 - 10, 0x55);
  // With a fresh header, 54 bytes would need 64, one more than the 63 usable. The refusal must
  // come before the drop, or the b's would be lost for nothing.
  EXPECT_FALSE(h.appendBytes(big.data(), static_cast<std::uint32_t>(big.size())));
  EXPECT_EQ(h.end(), 30u);
  EXPECT_EQ(historyText(h, 0), std::u16string(10, u'b'));
  const std::vector<std::uint8_t> most(64 - 11, 0x55);
  // 10 + 53 = 63 fills the usable space exactly, at the price of the b's record.
  EXPECT_TRUE(h.appendBytes(most.data(), static_cast<std::uint32_t>(most.size())));
  expectSoundChain(h);
}

TEST(MessageHistory, RemovingTheLastRecordRelinksTheNewest) {
  H h;
  h.appendText(u"a");
  h.beginRecord(H::kVoice);
  // The voice record began at 12, so end returns to 12, which the text's next field already names.
  h.removeLastRecord();
  EXPECT_EQ(historyKinds(h), (std::vector<std::uint16_t>{H::kText}));
  EXPECT_EQ(h.end(), 12u);
  EXPECT_EQ(h.recordNext(0), 12u);
  h.removeLastRecord();
  EXPECT_TRUE(h.empty());
  EXPECT_EQ(h.end(), 0u);
}

TEST(MessageHistory, TheSavedFormRoundTripsByteForByte) {
  H h;
  h.appendText(u"hello");
  h.beginRecord(H::kPageBreak);
  h.setEnabled(false);
  const Bytes saved = saveBytes(h);
  // The whole array is saved, whatever part of it is in use, so each save of a default buffer has
  // the same size.
  ASSERT_EQ(saved.size(), 1 + 16 + 32768u);
  EXPECT_EQ(saved[0], 0);
  H back;
  ASSERT_TRUE(readBack(back, saved));
  EXPECT_FALSE(back.isEnabled());
  EXPECT_EQ(back.end(), h.end());
  EXPECT_EQ(saveBytes(back), saved);
}

// Records of kinds this program does not write are the project's own: they are saved and read
// back as they are.
TEST(MessageHistory, RecordsOfAnyKindReadBack) {
  H h;
  h.beginRecord(0x1234);
  h.appendText(u"x");
  h.beginRecord(77);
  const Bytes saved = saveBytes(h);
  H back;
  ASSERT_TRUE(readBack(back, saved));
  EXPECT_EQ(historyKinds(back), (std::vector<std::uint16_t>{0x1234, H::kText, 77}));
  EXPECT_EQ(saveBytes(back), saved);
}

TEST(MessageHistory, AForeignCapacityOrPositionLeavesTheBufferAsItWas) {
  H h;
  h.appendText(u"keep");
  const Bytes before = saveBytes(h);
  H small(16384);
  small.appendText(u"other");
  // The save is sound in itself, but its capacity of 16384 differs from this buffer's 32768.
  EXPECT_FALSE(readBack(h, saveBytes(small)));
  EXPECT_EQ(saveBytes(h), before);
  // An end of 40000 lies outside the 32768-byte array.
  EXPECT_FALSE(readBack(h, savedForm(true, 0, 0, 40000, 32768, std::vector<std::uint8_t>(32768))));
  EXPECT_EQ(saveBytes(h), before);
  // Short data raises and changes nothing either.
  const Bytes cut = savedForm(true, 0, 0, 0, 32768, std::vector<std::uint8_t>(100));
  vell::io::MemoryInputStream in(std::span<const std::uint8_t>(cut.data(), cut.size()));
  EXPECT_THROW(h.read(in), vell::io::IOFormatException);
  EXPECT_EQ(saveBytes(h), before);
}

// A damaged save must not leave a chain whose walks never end.
TEST(MessageHistory, AChainThatDoesNotRunFromFirstToEndIsRefused) {
  H h;
  h.appendText(u"keep");
  const Bytes before = saveBytes(h);
  std::vector<std::uint8_t> d(32768, 0);
  // Two records that name each other: 0 -> 10 -> 0, while end claims 20.
  putHeader(d, 0, 0, H::kPageBreak, 10);
  putHeader(d, 10, 0, H::kLineBreak, 0);
  // Following next from 0 gives 10, then 0 again, and never meets the claimed end of 20.
  EXPECT_FALSE(readBack(h, savedForm(true, 0, 10, 20, 32768, d)));
  // A record that points to itself as its next.
  std::vector<std::uint8_t> self(32768, 0);
  putHeader(self, 0, 0, H::kText, 0);
  EXPECT_FALSE(readBack(h, savedForm(true, 0, 0, 20, 32768, self)));
  // A prev field that names the wrong record.
  std::vector<std::uint8_t> wrongPrev(32768, 0);
  putHeader(wrongPrev, 0, 0, H::kPageBreak, 10);
  // The next fields run correctly from 0 to 10 to 20, so only the prev of 5, where 0 belongs,
  // gives this one away.
  putHeader(wrongPrev, 10, 5, H::kPageBreak, 20);
  EXPECT_FALSE(readBack(h, savedForm(true, 0, 10, 20, 32768, wrongPrev)));
  // current not the newest record.
  std::vector<std::uint8_t> wrongCurrent(32768, 0);
  putHeader(wrongCurrent, 0, 0, H::kPageBreak, 10);
  putHeader(wrongCurrent, 10, 0, H::kPageBreak, 20);
  // The chain is sound, but the save names 0 as current while the record that ends at 20 is the
  // one at 10.
  EXPECT_FALSE(readBack(h, savedForm(true, 0, 0, 20, 32768, wrongCurrent)));
  EXPECT_EQ(saveBytes(h), before);
  // The sound form of the same two records loads, wrapped around the end too.
  std::vector<std::uint8_t> sound(32768, 0);
  // The header covers 32760 to 32767 and then 0 and 1, so its next is 2 and the second record runs
  // from 2 to 12.
  putHeader(sound, 32760, 32760, H::kPageBreak, 2);
  putHeader(sound, 2, 32760, H::kLineBreak, 12);
  ASSERT_TRUE(readBack(h, savedForm(true, 32760, 2, 12, 32768, sound)));
  EXPECT_EQ(historyKinds(h), (std::vector<std::uint16_t>{H::kPageBreak, H::kLineBreak}));
  expectSoundChain(h);
}

TEST(MessageHistory, ClearingTheContextEnablesAndEmpties) {
  H h;
  h.appendText(u"a");
  h.setEnabled(false);
  EXPECT_TRUE(h.clear());
  EXPECT_TRUE(h.isEnabled());
  EXPECT_TRUE(h.empty());
}

// ---- Commands and natives, played

class HistoryCommands : public vell::testsupport::HeadlessTest {
 protected:
  void play(StreamBuilder& s, InterpScenarioPlan plan = {}) {
    // The closing command has to be in the stream before the scene is built from it.
    s.command(0x01);
    scene = std::make_unique<TextScene>(folder.path, s, std::move(plan), std::vector<NamedPicture>{});
    // The default window's reset left its page breaks.
    scene->history->clearRecords();
    ASSERT_TRUE(scene->play());
  }
  void TearDown() override {
    // The scene goes before the base fixture is torn down and while the folder it was built on
    // still exists.
    scene.reset();
    HeadlessTest::TearDown();
  }
  H& history() { return *scene->history; }
  TempFolder folder;
  std::unique_ptr<TextScene> scene;
};

TEST_F(HistoryCommands, TextBreaksVoicesGroupsAndLoadPoints) {
  StreamBuilder s;
  s.command(Command(0x81)
                .option(0, text(u"Hi"))
                .option(1, value::integer(2))
                .option(0, text(u"there"))
                .option(2, value::integer(1))
                .option(2, value::integer(0)))
      .command(Command(0x82)
                   .option(0, value::integer(5))
                   .option(0, value::integer(6))
                   .option(1, value::integer(3)))
      .command(Command(0x83).option(0, value::integer(2)))
      .command(Command(0x83).option(0, value::integer(3)))
      .command(Command(0x83).option(0, value::integer(9)))
      .command(Command(0x84).option(0, value::integer(123)));
  play(s);
  // A count of 2 in option 1 of 0x81 gives two line breaks, and a count of 0 in option 2 gives no
  // page break. The value 9 in 0x83 writes no record.
  EXPECT_EQ(historyKinds(history()),
            (std::vector<std::uint16_t>{H::kText, H::kLineBreak, H::kLineBreak, H::kText, H::kPageBreak, H::kVoice,
                                        H::kVoice, H::kNumberedGroupOpen, H::kNumberedGroupClose, H::kLoadPoint}));
  const auto recs = history().records();
  EXPECT_EQ(historyText(history(), recs[0]), u"Hi");
  EXPECT_EQ(historyText(history(), recs[3]), u"there");
  // The n-th option 1 belongs to the n-th option 0, wherever it stands: the 3 follows voice 6 in
  // the command but goes to voice 5. A voice without a partner gets -1.
  EXPECT_EQ(history().payload(recs[5]), (std::vector<std::uint8_t>{5, 0, 0, 0, 3, 0, 0, 0}));
  EXPECT_EQ(history().payload(recs[6]), (std::vector<std::uint8_t>{6, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
  // The 123 given to 0x84 isn't stored; the payload is the save point serial, still 0 here.
  EXPECT_EQ(history().payload(recs[9]), (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

TEST_F(HistoryCommands, TheLoadPointRecordsTheCurrentSavePointSerial) {
  StreamBuilder s;
  // Each of these commands raises the save point serial by one, so the load point after them
  // records 7.
  for (int i = 0; i < 7; ++i) s.command(Command(0x21A).option(2, value::boolean(true)));
  s.command(0x84);
  play(s);
  ASSERT_EQ(scene->savePoints, 7u);
  const auto recs = history().records();
  ASSERT_FALSE(recs.empty());
  EXPECT_EQ(history().recordKind(recs.back()), H::kLoadPoint);
  EXPECT_EQ(history().payload(recs.back()), (std::vector<std::uint8_t>{7, 0, 0, 0}));
}

TEST_F(HistoryCommands, StateCommandClearsAndSwitches) {
  StreamBuilder s;
  s.command(Command(0x81).option(0, text(u"gone")))
      .command(Command(0x80).option(0, value::boolean(true)).option(1, value::boolean(false)))
      .command(Command(0x81).option(0, text(u"dropped")));
  // The clear removes "gone", and switching off in the same command keeps "dropped" from being
  // written.
  play(s);
  EXPECT_TRUE(history().empty());
  EXPECT_FALSE(history().isEnabled());
}

// An entry's place in this list is the number callNative uses, so reordering it would make the
// test below call other natives.
const std::vector<std::string> kHistoryNatives = {
    "{075B14BA-5D68-4205-8560-16B6C41250F2}", "{0A284B72-DBAD-4D21-A2E8-AC2B8B2FE977}",
    "{B3713FF2-2AF5-4780-A767-9B0B3CBF96FA}", "{E5844480-6054-4F4D-B42C-73433927EEA6}",
    "{3F64A517-8483-49C2-9D37-74E25F2CAE4E}", "{EA33081E-B0EC-4DF9-95D5-8B19F791D67F}",
    "{A501BB5A-C49D-45FB-9EEC-3E43B72F4DF4}"};

Command callNative(std::uint32_t n, std::vector<Expr> args) {
  // The pop discards what the call leaves on the stack before the statement halts.
  return vell::testsupport::cmd::statement(Expr().nativeCall(n, args).pop().halt());
}

TEST_F(HistoryCommands, TheSevenNatives) {
  namespace interp = vell::testsupport::interp;
  StreamBuilder s;
  s.command(Command(0x81).option(0, text(u"old")))
      .command(callNative(0, {}))
      .command(callNative(2, {Expr().str(interp::kI8, u"日本", 65001)}))
      .command(callNative(3, {}))
      .command(callNative(4, {}))
      .command(callNative(5, {Expr().i32(9), Expr().i32(-1)}))
      .command(callNative(6, {Expr().i32(0)}))
      .command(callNative(6, {Expr().i32(1)}))
      .command(callNative(1, {Expr().i32(0)}))
      .command(callNative(3, {}));
  InterpScenarioPlan plan;
  plan.imports = kHistoryNatives;
  play(s, plan);
  // Native 0 removed "old", then 2, 3, 4 and 5 and the two calls of 6 wrote one record each.
  // Native 1 with 0 switched the history off, so the second call of 3 added no line break.
  EXPECT_EQ(historyKinds(history()), (std::vector<std::uint16_t>{H::kText, H::kLineBreak, H::kPageBreak, H::kVoice,
                                                          H::kMessageGroupOpen, H::kMessageGroupClose}));
  // The argument was passed as UTF-8 (code page 65001) and is stored as UTF-16 units.
  EXPECT_EQ(historyText(history(), history().first()), u"日本");
  EXPECT_FALSE(history().isEnabled());
}

}  // namespace
}  // namespace texttest
