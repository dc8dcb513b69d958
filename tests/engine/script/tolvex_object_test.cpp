/*
 * Exercises reference-counted script objects, the positions and views that address part of one,
 * and strings stored as arrays of character units. Objects are created from a type description, a
 * position walks through records, arrays or tuples to a part, and values are then read or written
 * raw. Storing a pointer into a slot takes no count, so the tests retain by hand and check that
 * releasing the holder gives the count back. The string tests pair a unit size with a code page
 * and compare the resulting narrow or wide text.
 */
#include "engine/script/tolvex_object.h"

#include <gtest/gtest.h>

#include "tests/support/script_test_util.h"

#include <stdexcept>

#include "engine/script/execution_context.h"
#include "engine/script/vm_exception.h"
#include "engine/script/vm_string.h"

namespace tolvex {
namespace {

using scripttest::prim;
using scripttest::vmError;

// A record {s: object, r: reference, n: int32}.
struct Fixture {
  TypePtr int32 = prim(2);
  // Members lie one after another, so n starts at kObjectSlotSize + kReferenceSlotSize.
  TypePtr record = std::make_shared<RecordType>(
      std::vector<RecordType::Member>{{"s", prim(6)}, {"r", prim(7)}, {"n", int32}});
};

TEST(TolvexObject, CreateZeroesAndCounts) {
  Fixture f;
  ObjectRef o = Object::create(f.record);
  EXPECT_EQ(o->count(), 1);
  EXPECT_EQ(o->type(), f.record.get());
  for (std::uint32_t i = 0; i < o->byteSize(); ++i) ASSERT_EQ(o->data()[i], 0);
  {
    ObjectRef second = o;
    EXPECT_EQ(o->count(), 2);
  }
  EXPECT_EQ(o->count(), 1);
}

// The last count of a record that holds a string (held nowhere else) and a reference frees the
// string and drops one count of the referenced object.
TEST(TolvexObject, ReleasingARecordReleasesWhatItHolds) {
  Fixture f;
  const char text[] = "abc";
  ObjectRef str = newStringObject(prim(0), text, 3);
  ObjectRef target = Object::create(f.int32);
  {
    ObjectRef rec = Object::create(f.record);
    ObjectPosition s = ObjectPosition::ofObject(rec);
    s.selectMember(0);
    // The store writes the bare pointer; the retain below supplies the count that the record gives
    // up when it is destroyed.
    storeObjectSlot(primitivePointer(s), str.get());
    str->retain();
    ObjectPosition r = ObjectPosition::ofObject(rec);
    r.selectMember(1);
    storeReferenceSlot(r.primitiveDataKind7(), {target.get(), 0, target->type()});
    target->retain();
    EXPECT_EQ(str->count(), 2);
    EXPECT_EQ(target->count(), 2);
    // Positions hold counts of their own.
    EXPECT_EQ(rec->count(), 3);
  }
  // Leaving the block drops r, s and rec, so the record's last count goes and its two slots
  // release what they hold; the outer references keep both objects alive.
  EXPECT_EQ(str->count(), 1);
  EXPECT_EQ(target->count(), 1);
}

TEST(TolvexObject, RetainAndDestroyValueWalkComposites) {
  Fixture f;
  auto arr = std::make_shared<ArrayType>(f.record, 3);
  ObjectRef o = Object::create(arr);
  ObjectRef held = Object::create(f.int32);
  // Elements 0 and 2 get the pointer in their object slot, element 1 at the start of its reference
  // slot. None of these stores takes a count, so held stays at 1 until the walk below adds three.
  for (std::uint32_t i = 0; i < 3; ++i) {
    ObjectPosition p = ObjectPosition::ofObject(o);
    p.moveToMember(i);
    p.selectMember(i == 1 ? 1 : 0);
    storeObjectSlot(p.object->data() + p.offset, held.get());
  }
  retainValue(o.get(), 0, arr.get());
  EXPECT_EQ(held->count(), 4);
  // Walks just the record at element 2, where a single slot is filled: 4 becomes 5, and the
  // matching destroyValue brings it back to 4.
  retainValue(o.get(), arr->memberOffset(2), f.record.get());
  EXPECT_EQ(held->count(), 5);
  destroyValue(o.get(), arr->memberOffset(2), f.record.get());
  EXPECT_EQ(held->count(), 4);
  // Leave the array holding exactly its three counts for its own release.
}

// A chain of a million objects, each holding the next: the release must not recurse.
TEST(TolvexObject, LongChainsAreReleasedIteratively) {
  auto node = std::make_shared<RecordType>(std::vector<RecordType::Member>{{"next", prim(6)}});
  ObjectRef head = Object::create(node);
  Object* last = head.get();
  for (int i = 0; i < 1000000; ++i) {
    ObjectRef next = Object::create(node);
    // The node's one member sits at offset 0, so data() is the slot itself. Once next goes out of
    // scope, the slot's count alone keeps the new object alive, which is why the bare pointer in
    // last stays valid.
    storeObjectSlot(last->data(), next.get());
    next->retain();
    last = next.get();
  }
  ObjectRef tail(last);
  EXPECT_EQ(tail->count(), 2);
  // Dropping the head releases the whole chain down to the last object, which loses the count of
  // the slot before it and survives through tail.
  head.reset();
  EXPECT_EQ(tail->count(), 1);
}

TEST(TolvexObject, PositionsCheckFormsAndKinds) {
  Fixture f;
  auto tuple = std::make_shared<TupleType>(std::vector<TypePtr>{f.int32, f.record});
  ObjectRef o = Object::create(tuple);
  ObjectPosition p = ObjectPosition::ofObject(o);
  // Each form has its own step: selectMember for records, moveToMember for arrays,
  // moveToTupleMember for tuples. A refused step leaves the position where it was, as the later
  // steps from the same p show.
  EXPECT_EQ(vmError([&] { p.selectMember(0); }), msg::kNotCompositionType);
  EXPECT_EQ(vmError([&] { p.moveToMember(0); }), msg::kNotCompositionType);
  EXPECT_EQ(vmError([&] { p.moveToTupleMember(2); }), msg::kTupleIndexOutOfRange);
  p.moveToTupleMember(1);
  EXPECT_EQ(p.offset, 4u);
  EXPECT_EQ(vmError([&] { p.selectMember(3); }), msg::kInvalidMemberIndex);
  p.selectMember(2);
  // With 4-byte pointers this is 4 + 4 + 12 = 20: the tuple's int32, then the s and r slots.
  EXPECT_EQ(p.offset, 4u + kObjectSlotSize + kReferenceSlotSize);
  EXPECT_EQ(vmError([&] { p.primitiveDataKind3(); }), msg::kPrimitiveTypeMismatch);
  storeRaw<std::int32_t>(p.primitiveDataKind2(), -7);
  EXPECT_EQ(loadRaw<std::int32_t>(o->data() + p.offset), -7);
  EXPECT_EQ(vmError([&] { p.moveToMember(0); }), msg::kNotCompositionType);

  ObjectPosition whole = ObjectPosition::ofObject(o);
  EXPECT_EQ(vmError([&] { whole.primitiveDataKind2(); }), msg::kNotPrimitiveType);
  ObjectPosition nullPos(nullptr, 0, f.int32.get());
  EXPECT_EQ(vmError([&] { nullPos.primitiveDataKind2(); }), msg::kNullObjectReference);
  // Without a type the form check fails first, so the error is not the one for a null object.
  ObjectPosition noType;
  EXPECT_EQ(vmError([&] { noType.moveToTupleMember(0); }), msg::kNotCompositionType);
}

TEST(TolvexObject, VariableRefRings) {
  Fixture f;
  ObjectRef o = Object::create(f.int32);
  VariableRef a(ObjectPosition::ofObject(o));
  VariableRef b;
  VariableRef c;
  EXPECT_EQ(b.next(), &b);
  // Takes over the position with a count of its own (o, a and b make 3) and links b in just before
  // a.
  b.assign(a);
  EXPECT_EQ(o->count(), 3);
  EXPECT_EQ(a.prev(), &b);
  EXPECT_EQ(b.next(), &a);
  c.assign(a);  // c becomes a's new previous entry: ring a, b, c
  EXPECT_EQ(a.prev(), &c);
  EXPECT_EQ(c.prev(), &b);
  EXPECT_EQ(b.prev(), &a);
  c.assign(c);  // nothing
  EXPECT_EQ(a.prev(), &c);
  VariableRef other;
  b.assign(other);  // b leaves the ring of a and drops its count
  EXPECT_EQ(o->count(), 3);  // a, c and o itself
  EXPECT_EQ(a.next(), &c);
  EXPECT_EQ(other.prev(), &b);
  EXPECT_TRUE(b.empty());
}

TEST(TolvexObject, ArrayViews) {
  auto arr = std::make_shared<ArrayType>(prim(1), 4);
  ArrayView v = ArrayView::ofObject(Object::create(arr));
  EXPECT_EQ(v.count(), 4u);
  // Elements are 2 bytes wide, so element 3 starts at 3 * 2 = 6.
  EXPECT_EQ(v.at(3).offset, 6u);
  try {
    v.at(4);
    FAIL();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), msg::kIndexOutOfRange);
  }
  // A null object gives an empty view, while an object that is not an array is refused.
  EXPECT_EQ(ArrayView::ofObject(nullptr).count(), 0u);
  EXPECT_EQ(vmError([] { ArrayView::ofObject(Object::create(prim(2))); }), msg::kNotCompositionType);
}

TEST(TolvexString, UnitKindsFollowTheCodePage) {
  EXPECT_EQ(stringUnitKind(1200), 1);
  EXPECT_EQ(stringUnitKind(12000), 2);
  EXPECT_EQ(stringUnitKind(932), 0);
  EXPECT_EQ(stringUnitKind(65001), 0);
  const std::uint16_t wide[] = {0x3042, 0x0041, 0x01FF};
  ObjectRef s16 = newStringObject(prim(1), wide, 3);
  // Narrowing keeps the low byte of each unit, so 0x01FF becomes 0xFF. A code page that calls for
  // another unit size gives an empty string.
  EXPECT_EQ(kiv::vmStringToString(s16.get(), 1200), std::string("\x42\x41\xFF", 3));
  EXPECT_EQ(kiv::vmStringToString(s16.get(), 932), "");
  const std::uint32_t units32[] = {0x1F600, 0x42};
  ObjectRef s32 = newStringObject(prim(2), units32, 2);
  EXPECT_EQ(kiv::vmStringToString(s32.get(), 12000), std::string("\x00\x42", 2));
  EXPECT_EQ(kiv::vmStringToString(s32.get(), 1200), "");
  ObjectRef s8 = newStringObject(prim(0), "hi", 2);
  EXPECT_EQ(kiv::vmStringToString(s8.get(), 932), "hi");
  EXPECT_EQ(kiv::vmStringToString(newStringObject(prim(0), "", 0).get(), 932), "");
  EXPECT_EQ(kiv::vmStringToString(nullptr, 932), "");
}

}  // namespace
}  // namespace tolvex

namespace tolvex {
namespace {

TEST(TolvexString, WideTextFollowsTheCodePage) {
  const std::u16string text = u"あA";
  ObjectRef s16 = newStringObject(prim(1), text.data(), 2);
  EXPECT_EQ(kiv::vmStringToWString(s16.get(), 1200), text);
  EXPECT_EQ(kiv::vmStringToWString(s16.get(), 932), u"");
  const std::uint32_t units[] = {0x1F600, 0x41};
  // The unit above 0xFFFF becomes a surrogate pair, so two 32-bit units turn into three 16-bit
  // ones.
  EXPECT_EQ(kiv::vmStringToWString(newStringObject(prim(2), units, 2).get(), 12000), u"\U0001F600A");
  ObjectRef sjis = newStringObject(prim(0), "\x82\xa0\x41", 3);
  EXPECT_EQ(kiv::vmStringToWString(sjis.get(), 932), text);
  EXPECT_EQ(kiv::vmStringToWString(newStringObject(prim(0), "\xe3\x81\x82", 3).get(), 65001), u"あ");
  EXPECT_EQ(kiv::vmStringToWString(nullptr, 1200), u"");
}

}  // namespace
}  // namespace tolvex
