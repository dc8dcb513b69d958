// The expression builder of the scenario writer: encodings, labels across a whole CODE block,
// options and commands.
#include "tests/support/expr_builder.h"

#include <gtest/gtest.h>

#include "engine/script/sec_reader.h"
#include "tests/engine/script/machine_harness.h"
#include "tests/support/script_test_util.h"

namespace scripttest {
namespace {

using vell::testsupport::Command;
using vell::testsupport::Opt;
using vell::testsupport::TypeDesc;
namespace value = vell::testsupport::value;

TEST(ExprBuilder, ConstantsTakeTheirShortestForm) {
  EXPECT_EQ(Expr().i32(-128).bytes(), (ByteVector{0x13, 0x80}));
  EXPECT_EQ(Expr().i32(128).bytes(), (ByteVector{0x14, 0x80, 0x00}));
  EXPECT_EQ(Expr().i32(-32769).bytes(), (ByteVector{0x15, 0xFF, 0x7F, 0xFF, 0xFF}));
  EXPECT_EQ(Expr().f32(1.0f).bytes(), (ByteVector{0x1B, 0x00, 0x00, 0x80, 0x3F}));
  EXPECT_EQ(Expr().str(7, u"\u00e9", 1200).bytes(), (ByteVector{0x7A, 7, 1, 0xE9, 0x00}));
  EXPECT_EQ(Expr().str(7, u"\U0001F600", 12000).bytes(), (ByteVector{0x7A, 7, 1, 0x00, 0xF6, 0x01, 0x00}));
  EXPECT_EQ(Expr().str(300, u"a", 65001).bytes(), (ByteVector{0x1E, 0x2C, 1, 0, 0, 1, 0, 0, 0, 'a'}));
  EXPECT_EQ(value::variable(0, {3}).bytes(), (ByteVector{0x2A, 0, 0x13, 3, 0x24, 0xFF}));
  // A native call: placeholder, arguments, extra cell, the call, then n + 1 pops.
  EXPECT_EQ(Expr().nativeCall(2, {Expr().i32(1)}).bytes(),
            (ByteVector{0x54, 0x13, 1, 0x54, 0xFE, 3, 2, 0, 0, 0, 0x53, 2}));
}

TEST(ExprBuilder, CommandsCarryOptionsAndTheirEnd) {
  const CodeBuilder c = Command(0x1234).option(1, value::integer(5)).code();
  EXPECT_EQ(c.plain(), (ByteVector{27, 0x34, 0x12, 1, 3, 0, 0x13, 5, 0xFF, 0xFF}));
  EXPECT_EQ(Command(0x01).code(1200).plain(), (ByteVector{27, 0, 0x01, 0x00, 0xFF}));
  EXPECT_THROW(Command(1).option(0xFF, value::integer(0)), std::logic_error);
}

// Code addresses are absolute offsets into CODE: a label inside an option resolves to where
// the option ends up in the whole block, and the evaluator finds it there.
TEST_F(MachineTest, LabelsResolveAcrossTheWholeCodeBlock) {
  CodeBuilder block;
  block.fill(3, 0);  // filler before the command
  block.append(Command(0x10)
                   .option(0, Expr().jump("skip").i32(1).label("skip").address("sub").halt())
                   .option(1, Expr().callRel("sub").halt())
                   .code());
  block.label("sub").append(Expr().i32(42).op(0x51).ret().code());
  auto file = vell::testsupport::basicScenario().code(block).bytes();
  kiv::SecReader reader;
  ASSERT_TRUE(openBytes(reader, file));
  const kiv::SecCodeBlock& code = reader.code();
  const std::uint32_t sub = block.offsetOf("sub");
  ASSERT_EQ(code.data()[sub], 0x13);

  // Option 0 begins after the filler, unit 27, the code and the tag.
  std::uint32_t at = 3 + 3 + 1;
  kiv::ExpressionEvaluator first(&vars, code.data(), code.length(), at, reader.types(), &natives);
  first.evaluate();
  EXPECT_EQ(first.resultCodeAddress(), sub);
  EXPECT_EQ(first.context().depth(), 1u) << "the jump skipped the push";
  kiv::ExpressionEvaluator second(&vars, code.data(), code.length(), first.position() + 1, reader.types(), &natives);
  second.evaluate();
  EXPECT_EQ(second.resultInt32(), 42);
  EXPECT_EQ(code.data()[second.position()], 0xFF) << "the command's end";
  EXPECT_TRUE(recorder->lines.empty());
}

}  // namespace
}  // namespace scripttest
