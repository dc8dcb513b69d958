// The cursor over the scenario stream: units by code page, text runs, option skipping, the
// call stack, option values and the saved block.
#include "engine/script/code_reader.h"

#include <gtest/gtest.h>

#include "engine/script/vm_exception.h"
#include "framework/io/stream.h"
#include "tests/support/interp_harness.h"

namespace interptest {
namespace {

namespace value = vell::testsupport::value;

class CodeReaderTest : public InterpTest {
 protected:
  // Asks the decoder each time instead of keeping a reference, since some tests load several
  // scenarios in a row.
  kiv::CodeReader& r() { return decoder->reader(); }
};

TEST_F(CodeReaderTest, UnitsFollowTheTextCodePage) {
  InterpScenarioPlan plan;
  plan.textCodePage = 1200;
  // The builder has to use the same code page as the plan, here 1200, which is UTF-16
  // little-endian.
  StreamBuilder s(1200);
  s.text(u"Hello").command(0x60).raw(CodeBuilder().u8(0x41));  // a lone byte at the end
  load(s, plan);
  std::u16string t;
  r().readText(t);
  EXPECT_EQ(t, u"Hello");
  // Positions count bytes: five units of two bytes.
  EXPECT_EQ(r().position(), 10u);
  // 27 is the unit that introduces a command. Peeking does not move past it.
  EXPECT_EQ(r().peekChar(), 27u) << "the text stops on the command";
  r().setPosition(r().codeLength() - 1);
  EXPECT_EQ(r().peekChar(), 26u) << "one byte left is no 16-bit unit: the end";
  r().readText(t);
  EXPECT_EQ(t, u"");
  // Beyond the code (a jump can put the position there): the end, and no text.
  r().setPosition(r().codeLength() + 100);
  EXPECT_EQ(r().peekChar(), 26u);
  r().readText(t);
  EXPECT_EQ(t, u"");
}

// Code page 12000 is UTF-32 little-endian. The emoji is a single unit in the stream and becomes a
// surrogate pair in the text.
TEST_F(CodeReaderTest, ThirtyTwoBitUnitsAndTheStopUnits) {
  InterpScenarioPlan plan;
  plan.textCodePage = 12000;
  StreamBuilder s(12000);
  s.text(u"ab\U0001F600").filler().text(u"c").end();
  load(s, plan);
  std::u16string t;
  r().readText(t);
  EXPECT_EQ(t, u"ab\U0001F600");
  EXPECT_EQ(r().peekChar(), 0u);
  // A zero unit ends a text run without being consumed, so it has to be stepped over; otherwise
  // the next read would come back empty.
  r().nextChar();
  r().readText(t);
  EXPECT_EQ(t, u"c");
  EXPECT_EQ(r().peekChar(), 26u);
}

TEST_F(CodeReaderTest, SkipArgsStepsOverWholeOptions) {
  // One option: number 0, the length 2 in two bytes, then two data bytes. With the closing 0xFF
  // that makes six bytes, which leaves the position on 0x41.
  load(StreamBuilder().raw(CodeBuilder().bytes({0x00, 0x02, 0x00, 0xAA, 0xBB, 0xFF, 0x41})));
  r().skipArgs();
  EXPECT_EQ(r().position(), 6u);
  // A list that runs past the end stops at the end; so does a cut-off length field.
  load(StreamBuilder().raw(CodeBuilder().bytes({0x01, 0x10, 0x00, 0xAA})));
  r().skipArgs();
  EXPECT_EQ(r().position(), r().codeLength());
  load(StreamBuilder().raw(CodeBuilder().bytes({0x01, 0x10})));
  r().skipArgs();
  EXPECT_EQ(r().position(), r().codeLength());
}

TEST_F(CodeReaderTest, TheCallStackKeepsTheSixtyFourNewest) {
  load(StreamBuilder().end());
  for (std::uint32_t i = 1; i <= 65; ++i) {
    // call saves the current position as the return address, so this makes the addresses 1 to 65.
    // The 65th call pushes out address 1.
    r().setPosition(i);
    r().call(1000 + i);
  }
  EXPECT_EQ(r().returnStack().size(), 64u);
  EXPECT_EQ(r().returnStack().front(), 2u) << "the first return address was dropped";
  std::uint32_t back = 0;
  for (std::uint32_t i = 65; i >= 2; --i) {
    ASSERT_TRUE(r().popReturn(back));
    EXPECT_EQ(back, i);
  }
  EXPECT_FALSE(r().popReturn(back));
  EXPECT_FALSE(r().dropReturn());
}

// The reads below must follow the order of these expressions, as each one starts where the last
// ended.
TEST_F(CodeReaderTest, OptionValuesTakeTheirDefaultsForOtherForms) {
  StreamBuilder s;
  // Options back to back: each read advances past its expression.
  CodeBuilder c;
  c.append(value::real(2.5).expression());
  c.append(value::integer(7).expression());
  c.append(Expr().i64(1).halt().expression());
  c.append(value::integer(3).expression());
  c.append(Expr().i32(1).op(vell::testsupport::op::add32).halt().expression());  // fails: stack empty
  c.append(value::address("there").expression());
  c.label("there");
  load(s.raw(c));
  EXPECT_EQ(r().readInt(), 0) << "a double is no int32";
  // An int32 widens to a double, while the double before it was not narrowed to an int32.
  EXPECT_EQ(r().readDouble(), 7.0);
  EXPECT_FALSE(r().readBool()) << "a 64-bit integer is not read as a flag";
  // Starts at 99 to show that a refused read writes 0.
  std::uint32_t a = 99;
  EXPECT_FALSE(r().readCodeAddressChecked(a)) << "an int32 is no code address";
  EXPECT_EQ(a, 0u);
  // The first three reads, wrong form included, reported nothing; only the code address reports
  // its mismatch.
  ASSERT_EQ(reports->lines.size(), 1u);
  EXPECT_NE(reports->lines[0].find(u"Type mismatch."), std::u16string::npos);
  EXPECT_EQ(r().readInt(), 0) << "a failed evaluation gives the default";
  EXPECT_EQ(reports->lines.size(), 2u);
  EXPECT_TRUE(r().readCodeAddressChecked(a));
  EXPECT_EQ(a, c.offsetOf("there"));
  // Even the failed evaluation moved past its whole expression, or the later reads would have
  // begun in the middle of it.
  EXPECT_EQ(r().position(), r().codeLength());
}

TEST_F(CodeReaderTest, AnExpressionCutOffAtTheEndRaises) {
  load(StreamBuilder().raw(CodeBuilder().u8(0x05)));
  // Without the rest of the expression there is no place to continue from, so this raises instead
  // of giving a default.
  EXPECT_THROW(r().readInt(), tolvex::VMException);
}

TEST_F(CodeReaderTest, SavedBlockRoundTripsAndRefusesBadData) {
  load(StreamBuilder().raw(CodeBuilder().fill(40, 0x41)).end());
  r().setPosition(5);
  for (std::uint32_t a : {10u, 20u, 30u}) r().pushReturn(a);
  vell::io::ByteArrayOutputStream out;
  r().write(out);
  const ByteVector saved(out.buffer(), out.buffer() + out.length());
  ASSERT_GE(saved.size(), 4u);
  EXPECT_EQ(std::string(saved.begin(), saved.begin() + 4), "CoRd");

  auto readBack = [&](const ByteVector& b) {
    vell::io::MemoryInputStream in(std::span<const std::uint8_t>(b.data(), b.size()));
    return r().read(in);
  };
  // Empties the state, so what is checked next can only come from the saved block.
  r().clear();
  ASSERT_TRUE(readBack(saved));
  EXPECT_EQ(r().position(), 5u);
  EXPECT_EQ(std::vector<std::uint32_t>(r().returnStack().begin(), r().returnStack().end()),
            (std::vector<std::uint32_t>{10, 20, 30}));

  ByteVector wrongMagic = saved;
  wrongMagic[0] = 'X';
  r().setPosition(7);
  EXPECT_FALSE(readBack(wrongMagic));
  EXPECT_EQ(r().position(), 7u) << "nothing changed";
  EXPECT_EQ(r().returnStack().size(), 3u);

  // "CoRd", kind 0 position 9, count 65.
  ByteVector tooMany = Bytes().raw("CoRd").u8(0).u32(9).u32(65).take();
  // 65 is one more than the stack holds. The refusal comes after the position was read, so the
  // position is already 9 and the stack is left empty, unlike the wrong tag, which changes
  // nothing.
  EXPECT_FALSE(readBack(tooMany));
  EXPECT_EQ(r().position(), 9u);
  EXPECT_TRUE(r().returnStack().empty());

  // Data that ends too early raises, be it within the last address or within the tag.
  EXPECT_THROW(readBack(truncated(saved, saved.size() - 1)), vell::io::IOFormatException);
  EXPECT_THROW(readBack(ByteVector{'C', 'o'}), vell::io::IOFormatException);
}

}  // namespace
}  // namespace interptest
