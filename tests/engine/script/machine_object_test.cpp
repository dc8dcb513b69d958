// Object, reference and array instructions.
#include <cmath>
#include <limits>

#include "tests/engine/script/machine_harness.h"

namespace scripttest {
namespace {

using namespace tolvex;
namespace op = vell::testsupport::op;
namespace kind = vell::testsupport::kind;

// Fixture whose type table is laid out so that scripts can name types by index and tests can
// compute byte offsets by hand. A test typically places values in the game variables record, runs
// a short program built with Expr, then reads the cells, the record bytes or the reference counts.
// Cell 0 is the top of the stack.
class ObjectInstructionTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // These must be added before the composite types below, because t() and the tests use a kind
    // number directly as a type index.
    for (int k = 0; k <= 8; ++k) addPrim(k);  // type index k is the primitive of kind k
    auto t = [&](int k) { return types->typeAt(static_cast<std::uint32_t>(k)); };
    std::vector<RecordType::Member> all;
    for (int k = 0; k <= 8; ++k) all.push_back({"k" + std::to_string(k), t(k)});
    // One member per kind, in kind order, so the member number in a var(0, {k}) path is also the
    // kind of the value found there.
    kAll = addType(std::make_shared<RecordType>(all));
    // Members are packed without padding: n is at 0, s at 4 and f at 4 + kObjectSlotSize. Tests
    // below write these offsets out, so changing the member order breaks them.
    kRec = addType(std::make_shared<RecordType>(
        std::vector<RecordType::Member>{{"n", t(kind::i32)}, {"s", t(kind::object)}, {"f", t(kind::i8)}}));
    kTuple = addType(std::make_shared<TupleType>(std::vector<TypePtr>{t(kind::i32), t(kind::f64)}));
    // Same member types as kTuple but a record, which lets the copy test show that equal layout
    // does not make equal types.
    kPair = addType(std::make_shared<RecordType>(
        std::vector<RecordType::Member>{{"x", t(kind::i32)}, {"y", t(kind::f64)}}));
    kObjArray = addType(std::make_shared<ArrayType>(t(kind::object), 2));
    vars.game = Object::create(types->typeAt(kAll));
  }
  // Byte offset of member k of the all-kinds record.
  std::uint8_t* slot(int k) {
    const auto* r = static_cast<const RecordType*>(vars.game->type());
    return vars.game->data() + r->memberOffset(static_cast<std::uint32_t>(k));
  }
  // Builds an i8 array object holding the given bytes without a terminator. Its array type gets no
  // index in the table, so a script can handle the object but cannot name its type as an operand.
  ObjectRef string(std::string_view bytes) {
    ObjectRef s = Object::create(std::make_shared<ArrayType>(types->typeAt(kind::i8), static_cast<std::uint32_t>(bytes.size())));
    // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (!bytes.empty()) std::memcpy(s->data(), bytes.data(), bytes.size());
    return s;
  }
  // Pushes an object held by the game variables' kind-6 member.
  Expr pushHeld(const ObjectRef& o) {
    // The object is placed in the slot now, but the returned code loads it only when it runs.
    // Calling this again with another object therefore changes what an earlier expression pushes.
    storeObject(o);
    return Expr().var(0, {kind::object}).load(kind::object);
  }
  // Keeps the slot's count right by hand, since storeObjectSlot writes the bare pointer and takes
  // no count. Releasing the old object first is harmless even when it is the same one, because the
  // caller's ObjectRef still holds a count.
  void storeObject(const ObjectRef& o) {
    if (Object* old = loadObjectSlot(slot(kind::object))) old->release();
    if (o) o->retain();
    storeObjectSlot(slot(kind::object), o.get());
  }

  // Table indices, passed as the u32 operand of instructions that create objects.
  std::uint32_t kAll = 0, kRec = 0, kTuple = 0, kPair = 0, kObjArray = 0;
};

TEST_F(ObjectInstructionTest, NewObjectsAreZeroedAndOwnedByTheirCell) {
  ASSERT_TRUE(run(Expr().op(op::newObject).u32(kRec).halt())) << error();
  Object* o = cell(0).object();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->type(), types->typeAt(kRec).get());
  // The stack cell is the sole owner, so the count is exactly 1.
  EXPECT_EQ(o->count(), 1);
  EXPECT_EQ(loadRaw<std::int32_t>(o->data()), 0);
  EXPECT_EQ(failure(Expr().op(op::newObject).u32(999).halt()), msg::kInvalidTypeIndex);
  // The operand is four bytes wide and just one follows the opcode, so decoding runs off the end
  // of the code before any type is looked up.
  EXPECT_EQ(failure(Expr().op(op::newObject).u8(0)), msg::kInstructionBufferOverrun);
  // 0x78 leaves the object and a reference to it.
  ASSERT_TRUE(run(Expr().op(op::newObjectRef).u32(kRec).halt()));
  ASSERT_EQ(depth(), 2u);
  EXPECT_EQ(cell(0).tag(), kTagReference);
  EXPECT_EQ(cell(0).object(), cell(1).object());
  EXPECT_EQ(cell(0).referenceType(), types->typeAt(kRec).get());
  // The object cell and the reference cell each hold a count: 1 + 1 = 2.
  EXPECT_EQ(cell(1).object()->count(), 2);
  ASSERT_TRUE(run(Expr().op(op::pushNull).halt()));
  EXPECT_EQ(cell(0).tag(), kTagObject);
  EXPECT_EQ(cell(0).object(), nullptr);
}

TEST_F(ObjectInstructionTest, CopyingARecordSharesItsStringWithOneMoreCount) {
  ObjectRef s = string("abc");
  ObjectRef rec = Object::create(types->typeAt(kRec));
  storeRaw<std::int32_t>(rec->data(), 5);
  // The record will release s when it is destroyed, so the slot needs a count of its own.
  s->retain();
  storeObjectSlot(rec->data() + 4, s.get());
  // Copy, then change the copy's number through a reference.
  Expr e = pushHeld(rec);
  // The dup duplicates the cell and not the object, so the write of 9 through the reference shows
  // up in the copy still left on the stack. The original must keep 5.
  e.op(op::copyObject).dup().op(op::objectToRef).member(0).i32(9).store(kind::i32).halt();
  ASSERT_TRUE(run(e)) << error();
  Object* copy = cell(0).object();
  ASSERT_NE(copy, rec.get());
  EXPECT_EQ(loadRaw<std::int32_t>(copy->data()), 9);
  EXPECT_EQ(loadRaw<std::int32_t>(rec->data()), 5);
  // The copy is shallow: the string pointer is carried over and no second string is made.
  EXPECT_EQ(loadObjectSlot(copy->data() + 4), s.get());
  EXPECT_EQ(s->count(), 3) << "ours, the record's, the copy's";
  // Dropping the evaluator destroys the copy in its cell, which must give back the count it took
  // on s, so 3 becomes 2.
  evaluator.reset();
  EXPECT_EQ(s->count(), 2);

  ASSERT_TRUE(run(Expr().null().op(op::copyObject).halt()));
  EXPECT_EQ(cell(0).object(), nullptr);
  EXPECT_EQ(failure(Expr().i32(1).op(op::copyObject).halt()), msg::kTypeMismatch);
  EXPECT_EQ(failure(Expr().op(op::copyObject).halt()), msg::kShortStackSize);
}

TEST_F(ObjectInstructionTest, ReferencesWalkMembers) {
  ObjectRef prim = Object::create(types->typeAt(kind::i32));
  storeRaw<std::int32_t>(prim->data(), -77);
  Expr e = pushHeld(prim);
  // A reference to a primitive object can be loaded directly, with no member step in between.
  ASSERT_TRUE(run(e.op(op::objectToRef).load(kind::i32).halt())) << error();
  EXPECT_EQ(cell(0).int32(), -77);

  // Converting null is not an error in itself. It gives a reference cell with neither object nor
  // type, and it is the later use that fails.
  ASSERT_TRUE(run(Expr().null().op(op::objectToRef).halt()));
  EXPECT_EQ(cell(0).tag(), kTagReference);
  EXPECT_EQ(cell(0).object(), nullptr);
  EXPECT_EQ(cell(0).referenceType(), nullptr);

  // Tuple member 1 of a tuple, array element 1, record member through 0x79.
  ASSERT_TRUE(run(Expr().op(op::newObjectRef).u32(kTuple).tupleMember(1).halt()));
  EXPECT_EQ(cell(0).referenceOffset(), 4u);
  EXPECT_EQ(cell(0).referenceType(), types->typeAt(kind::f64).get());
  ASSERT_TRUE(run(Expr().op(op::newObjectRef).u32(kObjArray).element(1).halt()));
  EXPECT_EQ(cell(0).referenceOffset(), kObjectSlotSize);
  // Three cells are expected: the object, the starting reference and the new one. Member 2 lies
  // behind the i32 and the object slot, hence 4 + kObjectSlotSize.
  ASSERT_TRUE(run(Expr().op(op::newObjectRef).u32(kRec).op(op::memberRef).u8(2).halt()));
  ASSERT_EQ(depth(), 3u);
  EXPECT_EQ(cell(0).referenceOffset(), 4 + kObjectSlotSize);
  EXPECT_EQ(cell(1).referenceOffset(), 0u) << "0x79 keeps the reference it started from";

  // A program and the message it must stop with.
  struct Bad {
    Expr code;
    const char* error;
  };
  // The rows cover four causes: an index outside the type, as with member 3 of kRec whose last is
  // 2; a step that does not fit the composite type; a cell of the wrong tag; and too few cells or
  // code bytes. A null reference has no type to walk into, so it reports a non-composite type
  // rather than a null object.
  const Bad bad[] = {
      {Expr().op(op::newObjectRef).u32(kRec).member(5).halt(), msg::kInvalidMemberIndex},
      {Expr().op(op::newObjectRef).u32(kRec).element(0).halt(), msg::kNotCompositionType},
      {Expr().op(op::newObjectRef).u32(kRec).tupleMember(0).halt(), msg::kNotCompositionType},
      {Expr().op(op::newObjectRef).u32(kTuple).tupleMember(2).halt(), msg::kTupleIndexOutOfRange},
      {Expr().op(op::newObjectRef).u32(kObjArray).element(2).halt(), msg::kArrayIndexOutOfRange},
      {Expr().op(op::newObjectRef).u32(kObjArray).i32(-1).op(op::arrayElement).halt(), msg::kArrayIndexOutOfRange},
      {Expr().op(op::newObjectRef).u32(kRec).f64(0).op(op::recordMember).halt(), msg::kTypeMismatch},
      {Expr().op(op::newObject).u32(kRec).i32(0).op(op::recordMember).halt(), msg::kTypeMismatch},
      {Expr().i32(0).op(op::recordMember).halt(), msg::kShortStackSize},
      {Expr().null().op(op::objectToRef).member(0).halt(), msg::kNotCompositionType},
      {Expr().op(op::newObject).u32(kRec).op(op::memberRef).u8(0).halt(), msg::kTypeMismatch},
      {Expr().op(op::memberRef).u8(0).halt(), msg::kShortStackSize},
      {Expr().op(op::newObjectRef).u32(kRec).op(op::memberRef).u8(3).halt(), msg::kInvalidMemberIndex},
      {Expr().op(op::newObjectRef).u32(kRec).op(op::memberRef), msg::kInstructionBufferOverrun},
  };
  for (const Bad& b : bad) EXPECT_EQ(failure(b.code), b.error);
}

TEST_F(ObjectInstructionTest, SetFlagWritesOneIntoAByteMember) {
  // The member number is an inline byte operand and the reference stays on the stack, so the depth
  // is still 2 afterwards.
  ASSERT_TRUE(run(Expr().op(op::newObjectRef).u32(kRec).op(op::setFlag).u8(2).halt())) << error();
  ASSERT_EQ(depth(), 2u);
  EXPECT_EQ(loadRaw<std::int8_t>(cell(1).object()->data() + 4 + kObjectSlotSize), 1);
  // Member 0 is an i32, and the flag is written to a member of the byte kind; the mismatch is
  // refused.
  EXPECT_EQ(failure(Expr().op(op::newObjectRef).u32(kRec).op(op::setFlag).u8(0).halt()), msg::kPrimitiveTypeMismatch);
  EXPECT_EQ(failure(Expr().op(op::setFlag).u8(0).halt()), msg::kShortStackSize);
}

TEST_F(ObjectInstructionTest, LoadsByKind) {
  // Negative values are used because they tell sign extension from zero extension.
  storeRaw<std::int8_t>(slot(0), -3);
  storeRaw<std::int16_t>(slot(1), -300);
  storeRaw<std::int32_t>(slot(2), -70000);
  storeRaw<std::int64_t>(slot(3), -(1LL << 40));
  storeRaw<float>(slot(4), -0.5f);
  storeRaw<double>(slot(5), 1e300);
  storeRaw<std::uint32_t>(slot(8), 0xABCD);
  // One load: the opcode, the member it reads, the expected cell tag and the expected value as a
  // double.
  struct L {
    std::uint8_t opcode;
    int member;
    std::int32_t tag;
    double value;
  };
  // Opcodes 0x34 and 0x35 zero-extend into an int32 cell, so -3 becomes 256 - 3 = 253 and -300
  // becomes 65536 - 300 = 65236. At 32 and 64 bits the cell has no spare room, so 0x36 and 0x37
  // give the same negative numbers as 0x32 and 0x33.
  const L loads[] = {
      {0x30, 0, kTagInt32, -3},       {0x34, 0, kTagInt32, 253},     {0x31, 1, kTagInt32, -300},
      {0x35, 1, kTagInt32, 65236},    {0x32, 2, kTagInt32, -70000},  {0x36, 2, kTagInt32, -70000},
      {0x33, 3, kTagInt64, -1099511627776.0}, {0x37, 3, kTagInt64, -1099511627776.0},
      {0x38, 4, kTagFloat, -0.5},     {0x39, 5, kTagDouble, 1e300},  {0x71, 8, kTagCodeAddress, 0xABCD},
  };
  for (const L& l : loads) {
    SCOPED_TRACE(int(l.opcode));
    ASSERT_TRUE(run(Expr().var(0, {static_cast<std::uint32_t>(l.member)}).op(l.opcode).halt())) << error();
    ASSERT_EQ(depth(), 1u);
    EXPECT_EQ(cell(0).tag(), l.tag);
    // A code address is not delivered by resultAsDouble, so it is added from the cell. The sum
    // matches 0xABCD just when the double result of such a cell is 0.
    EXPECT_EQ(evaluator->resultAsDouble() + (l.tag == kTagCodeAddress ? cell(0).codeAddress() : 0), l.value);
    // Through a member of another kind.
    const std::uint32_t other = l.member == 2 ? 3 : 2;
    EXPECT_EQ(failure(Expr().var(0, {other}).op(l.opcode).halt()), msg::kPrimitiveTypeMismatch);
  }
  // An empty path refers to the whole record, which is no primitive to load from.
  EXPECT_EQ(failure(Expr().var(0, {}).load(kind::i32).halt()), msg::kNotPrimitiveType);
  EXPECT_EQ(failure(Expr().null().op(op::objectToRef).load(kind::i32).halt()), msg::kNullObjectReference);
  EXPECT_EQ(failure(Expr().i32(0).load(kind::i32).halt()), msg::kTypeMismatch);
  EXPECT_EQ(failure(Expr().load(kind::i32).halt()), msg::kShortStackSize);
}

TEST_F(ObjectInstructionTest, StoresByKind) {
  // One store: the target member, code that pushes the value, the opcode, and the bytes that must
  // be found in memory.
  struct S {
    int member;
    Expr value;
    std::uint8_t store;
    std::uint64_t bytes;  // the member's bytes afterwards
  };
  std::vector<S> stores;
  // Narrow stores keep the low bits without a range check: 0x1FF leaves 0xFF in one byte, and
  // 0x12345 leaves 0x2345 in two.
  stores.push_back({0, Expr().i32(0x1FF), 0x3C, 0xFF});
  stores.push_back({1, Expr().i32(0x12345), 0x3D, 0x2345});
  stores.push_back({2, Expr().i32(-2), 0x3E, 0xFFFFFFFE});
  stores.push_back({3, Expr().i64(-2), 0x3F, ~1ull});
  stores.push_back({4, Expr().f32(1.0f), 0x40, 0x3F800000});
  stores.push_back({5, Expr().f64(-2.0), 0x41, 0xC000000000000000});
  stores.push_back({8, Expr().addressAt(77), 0x72, 77});
  for (const S& s : stores) {
    SCOPED_TRACE(int(s.store));
    ASSERT_TRUE(run(Expr().var(0, {static_cast<std::uint32_t>(s.member)}).append(s.value).op(s.store).halt())) << error();
    // A store takes both the reference and the value off the stack.
    EXPECT_EQ(depth(), 0u);
    // Starting from zero leaves the upper bytes clear when the member is shorter than eight bytes.
    // The comparison relies on a little-endian host.
    std::uint64_t got = 0;
    std::memcpy(&got, slot(s.member), primitiveKindSize(s.member));
    EXPECT_EQ(got, s.bytes);
    EXPECT_EQ(failure(Expr().var(0, {s.member == 2u ? 3u : 2u}).append(s.value).op(s.store).halt()),
              msg::kPrimitiveTypeMismatch);
    EXPECT_EQ(failure(Expr().var(0, {static_cast<std::uint32_t>(s.member)}).null().op(s.store).halt()), msg::kTypeMismatch);
  }
  // 0x3C of 0x1FF reads back as -1 signed and 255 unsigned.
  ASSERT_TRUE(run(Expr().var(0, {0}).op(0x30).var(0, {0}).op(0x34).halt()));
  EXPECT_EQ(cell(1).int32(), -1);
  EXPECT_EQ(cell(0).int32(), 255);
  EXPECT_EQ(failure(Expr().i32(1).i32(1).store(kind::i32).halt()), msg::kTypeMismatch);
  EXPECT_EQ(failure(Expr().var(0, {2}).store(kind::i32).halt()), msg::kShortStackSize);
}

TEST_F(ObjectInstructionTest, StoringTheHeldObjectAgainKeepsItAlive) {
  ObjectRef s = string("x");
  storeObject(s);
  EXPECT_EQ(s->count(), 2);
  // Loads the object from the slot and stores it back into the same slot. The test's own handle
  // keeps s alive throughout, so a count handled wrongly appears as a number other than 2 instead
  // of a dangling pointer.
  ASSERT_TRUE(run(Expr().var(0, {kind::object}).var(0, {kind::object}).load(kind::object).store(kind::object).halt()));
  EXPECT_EQ(s->count(), 2) << "the value cell's count went, the slot's stayed";
  EXPECT_EQ(loadObjectSlot(slot(kind::object)), s.get());
  // Replacing it with null releases the slot's count.
  ASSERT_TRUE(run(Expr().var(0, {kind::object}).null().store(kind::object).halt()));
  EXPECT_EQ(s->count(), 1);
  EXPECT_EQ(loadObjectSlot(slot(kind::object)), nullptr);
}

TEST_F(ObjectInstructionTest, StoredReferencesCountTheirObject) {
  ObjectRef target = Object::create(types->typeAt(kPair));
  storeObject(target);
  // k7 = reference to target.y; then load it back and read through it.
  ASSERT_TRUE(run(Expr()
                      .var(0, {kind::reference})
                      .var(0, {kind::object})
                      .load(kind::object)
                      .op(op::objectToRef)
                      .member(1)
                      .store(kind::reference)
                      .var(0, {kind::reference})
                      .load(kind::reference)
                      .f64(2.5)
                      .store(kind::f64)
                      .halt()))
      << error();
  // y follows the four-byte x, so the write through the stored reference lands at offset 4 of
  // target.
  EXPECT_EQ(loadRaw<double>(target->data() + 4), 2.5);
  EXPECT_EQ(target->count(), 3) << "ours, the object slot's, the reference slot's";
  const ReferenceSlot r = loadReferenceSlot(slot(kind::reference));
  EXPECT_EQ(r.object, target.get());
  EXPECT_EQ(r.offset, 4u);
  vars.game.reset();
  evaluator.reset();
  // With the variables and the evaluator gone, the object slot and the reference slot have each
  // given back their count: 3 - 2 = 1.
  EXPECT_EQ(target->count(), 1);
}

TEST_F(ObjectInstructionTest, CopyValueReplacesEqualTypesOnly) {
  ObjectRef s = string("abc");
  ObjectRef a = Object::create(types->typeAt(kRec));
  ObjectRef b = Object::create(types->typeAt(kRec));
  storeRaw<std::int32_t>(b->data(), 42);
  s->retain();
  storeObjectSlot(b->data() + 4, s.get());
  // The system variables become a two-element array, so that both operands can be reached from
  // script as var 1, elements 0 and 1.
  vars.system = Object::create(types->typeAt(kObjArray));
  storeObjectSlot(vars.system->data(), a.get());
  storeObjectSlot(vars.system->data() + kObjectSlotSize, b.get());
  // The array slots were filled with bare pointers and need counts of their own.
  a->retain();
  b->retain();
  // Pushes a reference to the object in element i. The object is looked up at run time, so the
  // same helper serves again after the slots are refilled below.
  auto refTo = [](std::uint32_t i) {
    return Expr().var(1, {}).element(i).load(kind::object).op(op::objectToRef);
  };
  // The destination is pushed first and the source lies on top, so b is copied over a.
  ASSERT_TRUE(run(Expr().append(refTo(0)).append(refTo(1)).op(op::copyValue).halt())) << error();
  EXPECT_EQ(depth(), 0u);
  EXPECT_EQ(loadRaw<std::int32_t>(a->data()), 42);
  EXPECT_EQ(loadObjectSlot(a->data() + 4), s.get());
  // Ours, the one in b and the new one in a.
  EXPECT_EQ(s->count(), 3);
  // Onto itself: counts unchanged.
  ASSERT_TRUE(run(Expr().append(refTo(0)).append(refTo(0)).op(op::copyValue).halt()));
  // Copying onto itself must not release s without taking it again, nor count it twice.
  EXPECT_EQ(s->count(), 3);
  EXPECT_EQ(a->count(), 2);
  // A record and a tuple of the same member types are not equal: nothing is copied.
  ObjectRef pair = Object::create(types->typeAt(kPair));
  ObjectRef tuple = Object::create(types->typeAt(kTuple));
  storeRaw<std::int32_t>(tuple->data(), 5);
  storeObjectSlot(vars.system->data(), pair.get());
  storeObjectSlot(vars.system->data() + kObjectSlotSize, tuple.get());
  pair->retain();
  tuple->retain();
  // Writing over the slots dropped no counts, so the ones the array held on a and b are returned
  // by hand here.
  a->release();
  b->release();
  ASSERT_TRUE(run(Expr().append(refTo(0)).append(refTo(1)).op(op::copyValue).halt()));
  // The tuple holds 5, so a 0 here shows that the copy was skipped. The run itself still succeeds.
  EXPECT_EQ(loadRaw<std::int32_t>(pair->data()), 0);
  // A null reference copies nothing either.
  ASSERT_TRUE(run(Expr().append(refTo(0)).null().op(op::objectToRef).op(op::copyValue).halt()));
  EXPECT_EQ(failure(Expr().append(refTo(0)).i32(0).op(op::copyValue).halt()), msg::kTypeMismatch);
  EXPECT_EQ(failure(Expr().append(refTo(0)).op(op::copyValue).halt()), msg::kShortStackSize);
}

// ---- arrays

TEST_F(ObjectInstructionTest, NewArrayTakesItsCountFromTheStack) {
  // The count is popped and the element type is an inline index. The dup keeps the array for the
  // checks below, since arrayCount consumes its operand.
  ASSERT_TRUE(run(Expr().i32(3).op(op::newArray).u32(kind::i16).op(op::dup).op(op::arrayCount).halt())) << error();
  EXPECT_EQ(cell(0).int32(), 3);
  const auto* t = static_cast<const ArrayType*>(cell(1).object()->type());
  EXPECT_EQ(t->elementType().get(), types->typeAt(kind::i16).get());
  // A negative count is reported as a size that is too large and not as a bad range, unlike the
  // resize instruction.
  EXPECT_EQ(failure(Expr().i32(-1).op(op::newArray).u32(kind::i16).halt()), msg::kTypeSizeTooLarge);
  EXPECT_EQ(failure(Expr().f64(1).op(op::newArray).u32(kind::i16).halt()), msg::kTypeMismatch);
  EXPECT_EQ(failure(Expr().op(op::newArray).u32(kind::i16).halt()), msg::kShortStackSize);
  EXPECT_EQ(failure(Expr().i32(1).op(op::newArray).u32(99).halt()), msg::kInvalidTypeIndex);
  // An empty message means that the program ran without error, so its cell can be read afterwards.
  EXPECT_EQ(failure(Expr().null().op(op::arrayCount).halt()), "");
  EXPECT_EQ(cell(0).int32(), 0) << "the count of null is 0";
  EXPECT_EQ(failure(Expr().op(op::newObject).u32(kRec).op(op::arrayCount).halt()), msg::kOperandIsNotArrayType);
  EXPECT_EQ(failure(Expr().i32(1).op(op::arrayCount).halt()), msg::kTypeMismatch);
}

TEST_F(ObjectInstructionTest, ConcatenationJoinsArraysOfEqualElements) {
  // The left operand is the one pushed first: two elements and three elements give five.
  ASSERT_TRUE(run(Expr().byteStr(kind::i8, "ab").byteStr(kind::i8, "cde").op(op::concat).halt())) << error();
  EXPECT_EQ(evaluator->resultAsString(932), "abcde");
  // Null acts as an empty array on either side, and the result takes its element type from the
  // other operand.
  ASSERT_TRUE(run(Expr().null().byteStr(kind::i8, "xyz").op(op::concat).halt()));
  EXPECT_EQ(evaluator->resultAsString(932), "xyz");
  EXPECT_EQ(static_cast<const ArrayType*>(cell(0).object()->type())->elementType().get(), types->typeAt(kind::i8).get());
  ASSERT_TRUE(run(Expr().byteStr(kind::i8, "q").null().op(op::concat).halt()));
  EXPECT_EQ(evaluator->resultAsString(932), "q");
  ASSERT_TRUE(run(Expr().null().null().op(op::concat).halt()));
  EXPECT_EQ(cell(0).tag(), kTagObject);
  EXPECT_EQ(cell(0).object(), nullptr);
  // Element types: equal structure is enough; different kinds are refused.
  const std::uint32_t otherI8 = addPrim(kind::i8);
  ASSERT_TRUE(run(Expr().byteStr(kind::i8, "a").byteStr(otherI8, "b").op(op::concat).halt()));
  EXPECT_EQ(failure(Expr().byteStr(kind::i8, "a").str(kind::i16, u"b", 1200).op(op::concat).halt()),
            msg::kElementTypeMismatched);
  EXPECT_EQ(failure(Expr().byteStr(kind::i8, "a").op(op::newObject).u32(kRec).op(op::concat).halt()),
            msg::kOperandIsNotArrayType);
  EXPECT_EQ(failure(Expr().i32(1).null().op(op::concat).halt()), msg::kTypeMismatch);
  EXPECT_EQ(failure(Expr().null().op(op::concat).halt()), msg::kShortStackSize);
}

TEST_F(ObjectInstructionTest, ConcatenationAndResizeCountObjectElements) {
  ObjectRef s = string("s");
  ObjectRef arr = Object::create(types->typeAt(kObjArray));  // [s, null]
  s->retain();
  storeObjectSlot(arr->data(), s.get());
  Expr held = pushHeld(arr);
  ASSERT_TRUE(run(Expr().append(held).append(held).op(op::concat).halt())) << error();
  EXPECT_EQ(static_cast<const ArrayType*>(cell(0).object()->type())->elementCount(), 4u);
  // The joined array is [s, null, s, null], so s is counted twice in it even though both operands
  // are the same array.
  EXPECT_EQ(s->count(), 4) << "ours, arr's, two in the joined array";
  evaluator.reset();
  EXPECT_EQ(s->count(), 2);
  // Grow: the old elements are kept, the new ones zero; shrink: only the kept ones are counted.
  ASSERT_TRUE(run(Expr().append(held).i32(3).op(op::resize).halt())) << error();
  Object* grown = cell(0).object();
  EXPECT_EQ(static_cast<const ArrayType*>(grown->type())->elementCount(), 3u);
  EXPECT_EQ(loadObjectSlot(grown->data()), s.get());
  EXPECT_EQ(loadObjectSlot(grown->data() + 2 * kObjectSlotSize), nullptr);
  // Ours, the one in arr and the one in the resized array. The held array keeps its own count, so
  // resizing did not take its element away.
  EXPECT_EQ(s->count(), 3);
  ASSERT_TRUE(run(Expr().append(held).i32(0).op(op::resize).halt()));
  EXPECT_EQ(static_cast<const ArrayType*>(cell(0).object()->type())->elementCount(), 0u);
  // The array of zero elements takes no count on s, and arr keeps the one it has.
  EXPECT_EQ(s->count(), 2);
  EXPECT_EQ(failure(Expr().append(held).i32(-1).op(op::resize).halt()), msg::kInvalidNewcountRange);
  EXPECT_EQ(failure(Expr().null().i32(1).op(op::resize).halt()), msg::kNullObjectReferenceResize);
  EXPECT_EQ(failure(Expr().op(op::newObject).u32(kRec).i32(1).op(op::resize).halt()), msg::kOperandIsNotArrayType);
  EXPECT_EQ(failure(Expr().append(held).f64(1).op(op::resize).halt()), msg::kTypeMismatch);
  // A size beyond what the type system holds is refused as a script error.
  EXPECT_EQ(failure(Expr().i32(1).op(op::newArray).u32(kind::f64).i32(0x7FFFFFFF).op(op::resize).halt()),
            msg::kTypeSizeTooLarge);
}

TEST_F(ObjectInstructionTest, ArrayComparison) {
  // Two operands and either the expected result or the expected message. Where a message is given,
  // the result is not looked at.
  struct Cmp {
    Expr left, right;
    std::int32_t result;
    const char* error;
  };
  auto s8 = [](std::string_view b) { return Expr().byteStr(kind::i8, b); };
  // Builds a constant array of doubles in code, so that NaN and negative zero can be compared as
  // well.
  auto f64s = [](std::vector<double> v) {
    ConstData d;
    for (double x : v) d.f64(x);
    return Expr().arrayConstant(kind::f64, static_cast<std::uint32_t>(v.size()), d);
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<Cmp> cases;
  // Elements are compared first and length decides when the shorter array is a prefix. So "ab" is
  // less than "abc", while "b" is greater than "abc" despite being shorter.
  cases.push_back({s8("ab"), s8("abc"), -1, ""});
  cases.push_back({s8("b"), s8("abc"), 1, ""});
  cases.push_back({s8(""), s8(""), 0, ""});
  cases.push_back({s8("abc"), s8("abc"), 0, ""});
  // As signed bytes these are -128 and 127, so the left one is less.
  cases.push_back({s8("\x80"), s8("\x7F"), -1, ""});  // units compare signed
  cases.push_back({Expr().null(), s8("a"), -1, ""});
  cases.push_back({Expr().null(), Expr().null(), 0, ""});
  // The NaN in the second place does not end the comparison, and 3.0 < 4.0 then gives -1.
  cases.push_back({f64s({1.0, nan, 3.0}), f64s({1.0, 2.0, 4.0}), -1, ""});  // a NaN pair counts as equal
  cases.push_back({f64s({-0.0}), f64s({0.0}), 0, ""});
  cases.push_back({s8("a"), Expr().str(kind::i16, u"a", 1200), 0, msg::kComparedTypesMismatched});
  // The element type is checked even when the other side is null, so null does not hide an array
  // of objects.
  cases.push_back({Expr().op(op::newObject).u32(kObjArray), Expr().null(), 0,
                   msg::kUncomparablePrimitiveType});
  cases.push_back({Expr().op(op::newObject).u32(kRec), s8("a"), 0, msg::kOperandIsNotArrayType});
  cases.push_back({Expr().i32(1).op(op::newArray).u32(kPair), s8("a"), 0, msg::kElementOfArrayIsNotPrimitive});
  cases.push_back({Expr().i32(1), s8("a"), 0, msg::kTypeMismatch});
  for (const Cmp& c : cases) {
    // Stops at the first wrong row, because the cell read below is meaningful only after the
    // expected outcome.
    ASSERT_EQ(failure(Expr().append(c.left).append(c.right).op(op::compareArrays).halt()), c.error);
    if (*c.error) continue;
    ASSERT_EQ(depth(), 1u);
    EXPECT_EQ(cell(0).int32(), c.result);
  }
}

}  // namespace
}  // namespace scripttest
