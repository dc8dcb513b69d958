/*
 * Checks the stack, frame and operand-reading layer of the script machine by calling it directly,
 * without running instructions. The fixture places a fresh context over a byte vector; tests then
 * push, copy and drop cells, or read operands from the stream, and compare object counts, error
 * messages and reader positions. Object counts are exact throughout, because a wrong cell copy
 * shows only there. Tests that need operand bytes call make first, which also discards the earlier
 * stack.
 */
#include "engine/script/execution_context.h"

#include <gtest/gtest.h>

#include "tests/support/script_test_util.h"

#include "engine/script/vm_exception.h"

namespace tolvex {
namespace {

using scripttest::prim;
using scripttest::vmError;

// The reader holds a raw pointer into code, so the bytes have to live in the fixture as long as
// the context does. ctx is declared last and is therefore destroyed first.
struct ContextFixture : ::testing::Test {
  std::vector<std::uint8_t> code;
  std::shared_ptr<TypeManager> types = std::make_shared<TypeManager>();
  std::unique_ptr<ExecutionContext> ctx;
  void make(std::vector<std::uint8_t> bytes = {}) {
    code = std::move(bytes);
    ctx = std::make_unique<ExecutionContext>(
        types, std::make_shared<InstructionReader>(code.data(), static_cast<std::uint32_t>(code.size()), 0));
  }
  void SetUp() override { make(); }
};

// The test's own ObjectRef is the first count, and each object or reference cell adds one more, so
// every expected number is one plus the cells that hold o.
TEST_F(ContextFixture, CopiesCountObjectsExactly) {
  ObjectRef o = Object::create(prim(2));
  ctx->push(StackValue::ofObject(o.get()));
  EXPECT_EQ(o->count(), 2);
  ctx->pushCopy(0);
  EXPECT_EQ(o->count(), 3);
  ctx->dup();
  EXPECT_EQ(o->count(), 4);
  ctx->pop();
  ctx->pop();
  EXPECT_EQ(o->count(), 2);
  ctx->push(StackValue::ofReference(ObjectPosition::ofObject(o)));
  EXPECT_EQ(o->count(), 3);
  ctx->copyCell(1, 0);  // the reference over the object cell
  EXPECT_EQ(o->count(), 3);
  EXPECT_EQ(ctx->cellAt(0).tag(), kTagReference);
  // Copying a cell onto itself must leave its count alone, whatever order the release and the copy
  // take.
  ctx->copyCell(0, 0);
  EXPECT_EQ(o->count(), 3);
  ctx->swapTop();
  EXPECT_EQ(o->count(), 3);
  // The stack is two reference cells here. Overwriting the lower one with an int drops its count,
  // 3 to 2, and the top stays where it is.
  ctx->setSecondInt32(9);
  EXPECT_EQ(o->count(), 2);
  ctx->setSecondObject(o.get());
  EXPECT_EQ(o->count(), 3);
  ctx->clearStack();
  EXPECT_EQ(o->count(), 1);
}

// An empty stack has its own message for pop, while dup and the typed pops report a short stack.
// The single double pushed later must survive each failing call, which the last depth and value
// checks confirm.
TEST_F(ContextFixture, StackErrors) {
  EXPECT_EQ(vmError([&] { ctx->pop(); }), msg::kStackEmpty);
  EXPECT_EQ(vmError([&] { ctx->dup(); }), msg::kShortStackSize);
  EXPECT_EQ(vmError([&] { ctx->popInt32(); }), msg::kShortStackSize);
  ctx->push(StackValue::ofDouble(1.5));
  EXPECT_EQ(vmError([&] { ctx->popMany(2); }), msg::kShortStackSize);
  EXPECT_EQ(vmError([&] { ctx->swapTop(); }), msg::kShortStackSize);
  EXPECT_EQ(vmError([&] { ctx->pushCopy(1); }), msg::kOutOfStackIndexRange);
  EXPECT_EQ(vmError([&] { ctx->cellAt(1); }), msg::kOutOfStackIndexRange);
  EXPECT_EQ(vmError([&] { ctx->copyCell(0, 1); }), msg::kOutOfStackIndexRange);
  EXPECT_EQ(vmError([&] { ctx->popInt32(); }), msg::kTypeMismatch);
  EXPECT_EQ(vmError([&] { ctx->popCodeAddress(); }), msg::kTypeMismatch);
  EXPECT_EQ(vmError([&] { ctx->topInt32(); }), msg::kTypeMismatch);
  EXPECT_EQ(ctx->topDouble(), 1.5);
  // Preset slots run from 0 to 3, so 4 is the first index refused.
  EXPECT_EQ(vmError([&] { ctx->preset(4); }), msg::kInvalidPresetObjectIndex);
  EXPECT_EQ(ctx->depth(), 1u);
}

// Frame base 2 and five cells: cells 4 and 3 go, the base comes back from cell 2.
TEST_F(ContextFixture, LeaveLocalFrame) {
  ctx->pushInt32(10);
  ctx->pushInt32(11);
  ctx->pushInt32(7);  // the saved frame base
  ctx->pushInt32(12);
  ctx->pushInt32(13);
  ctx->setFrameBase(2);
  ctx->leaveLocalFrame();
  EXPECT_EQ(ctx->depth(), 2u);
  EXPECT_EQ(ctx->frameBase(), 7);
  // The restored base 7 lies beyond the two remaining cells, so there is no saved base to read.
  EXPECT_EQ(vmError([&] { ctx->leaveLocalFrame(); }), msg::kLocalFrameUnderflow);
  ctx->setFrameBase(1);
  // A cell above the base makes the frame deep enough, so the failure comes from the saved base in
  // cell 1, which is a double now.
  ctx->push(StackValue::ofDouble(0));
  ctx->cellAt(1).setDouble(2);
  EXPECT_EQ(vmError([&] { ctx->leaveLocalFrame(); }), msg::kTypeMismatch);
}

TEST_F(ContextFixture, OperandReaders) {
  make({0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0, 0, 0x80, 0x3F, 9});
  EXPECT_EQ(ctx->readU8(), 1);
  EXPECT_EQ(ctx->readU16(), 0x1234);
  EXPECT_EQ(ctx->readU32(), 0x12345678u);
  EXPECT_EQ(ctx->readFloat(), 1.0f);
  // One byte is left and two are needed. The failed read consumes nothing, so the 9 can still be
  // read next.
  EXPECT_EQ(vmError([&] { ctx->readU16(); }), msg::kInstructionBufferOverrun);
  EXPECT_EQ(ctx->readU8(), 9);
  EXPECT_EQ(vmError([&] { ctx->readU8(); }), msg::kInstructionBufferOverrun);
}

// A record {kind 0, kind 4} takes exactly 5 bytes of the stream.
TEST_F(ContextFixture, ConstantsAreThePlainConcatenationOfTheirMembers) {
  make({0xFE, 0x00, 0x00, 0x20, 0x40, 0xAA});
  auto rec = std::make_shared<RecordType>(std::vector<RecordType::Member>{{"a", prim(0)}, {"b", prim(4)}});
  ObjectRef o = Object::create(rec);
  readConstantValue(o.get(), 0, rec.get(), *ctx);
  EXPECT_EQ(ctx->reader()->position(), 5u);
  EXPECT_EQ(static_cast<std::int8_t>(o->data()[0]), -2);
  // The float sits at offset 1, directly behind the one-byte member: records have no padding.
  // Bytes 00 00 20 40 are 0x40200000, which is 2.5.
  EXPECT_EQ(loadRaw<float>(o->data() + 1), 2.5f);

  make({1, 0, 2, 0, 3, 0});
  auto arr = std::make_shared<ArrayType>(prim(1), 3);
  ObjectRef a = Object::create(arr);
  readConstantValue(a.get(), 0, arr.get(), *ctx);
  EXPECT_EQ(loadRaw<std::uint16_t>(a->data() + 4), 3);
  // Three two-byte elements need 6 bytes and only 2 are there.
  make({1, 0});
  EXPECT_EQ(vmError([&] { readConstantValue(a.get(), 0, arr.get(), *ctx); }), msg::kInstructionBufferOverrun);

  auto objs = std::make_shared<ArrayType>(prim(6), 1);
  ObjectRef b = Object::create(objs);
  EXPECT_EQ(vmError([&] { readConstantValue(b.get(), 0, objs.get(), *ctx); }), msg::kCannotReadObjectReference);
  // An object with an unknown element kind can be created; the error appears only when a value is
  // read into it.
  auto bad = std::make_shared<ArrayType>(prim(9), 1);
  ObjectRef c = Object::create(bad);
  EXPECT_EQ(vmError([&] { readConstantValue(c.get(), 0, bad.get(), *ctx); }), msg::kUnknownPrimitiveType);
}

// For a the count is the test's own, the preset's and the reference cell's, 3 in all. Destroying
// the context has to give back the last two.
TEST_F(ContextFixture, DestructionReleasesPresetsAndCells) {
  ObjectRef a = Object::create(prim(2));
  ObjectRef b = Object::create(prim(2));
  ctx->setPreset(3, a);
  ctx->push(StackValue::ofObject(b.get()));
  ctx->push(StackValue::ofReference(ObjectPosition::ofObject(a)));
  EXPECT_EQ(a->count(), 3);
  ctx.reset();
  EXPECT_EQ(a->count(), 1);
  EXPECT_EQ(b->count(), 1);
}

}  // namespace
}  // namespace tolvex
