/*
 * Checks how type descriptions compute size, member offsets and the need for destruction, and how
 * they refuse bad input. Layout is packed: a member starts where the previous one ends, and a size
 * or nesting depth beyond the limit is rejected on construction. Equality goes by structure,
 * whereas the type manager tells types apart by pointer and numbers them in order of registration.
 */
#include "engine/script/tolvex_type.h"

#include <gtest/gtest.h>

#include "tests/support/script_test_util.h"

#include <stdexcept>

#include "engine/script/vm_exception.h"

namespace tolvex {
namespace {

using scripttest::prim;
using scripttest::vmError;

TEST(TolvexType, PrimitiveSizesAndDestruction) {
  const std::uint32_t expected[] = {1, 2, 4, 8, 4, 8, kObjectSlotSize, kReferenceSlotSize, 4};
  for (int k = 0; k <= 8; ++k) {
    PrimitiveType t(k);
    EXPECT_EQ(t.byteSize(), expected[k]) << k;
    // Kinds 6 and 7 hold counted pointers, so they alone have something to release.
    EXPECT_EQ(t.needsDestruction(), k == 6 || k == 7) << k;
    EXPECT_EQ(t.form(), kFormPrimitive);
  }
  EXPECT_EQ(PrimitiveType(9).byteSize(), 0u);
  // A reference slot holds an object pointer, a 4-byte offset and a type pointer.
  EXPECT_EQ(kReferenceSlotSize, kObjectSlotSize + 4 + sizeof(void*));
}

TEST(TolvexType, TupleLayoutAndMemberIndexAt) {
  // Sizes 1, 8 and size7 give offsets 0, 1 and 9 with no padding, so members may be unaligned and
  // need raw loads and stores.
  TupleType t({prim(0), prim(3), prim(7)});
  const std::uint32_t size7 = primitiveKindSize(7);
  EXPECT_EQ(t.memberOffset(0), 0u);
  EXPECT_EQ(t.memberOffset(1), 1u);
  EXPECT_EQ(t.memberOffset(2), 9u);
  EXPECT_EQ(t.byteSize(), 9u + size7);
  EXPECT_TRUE(t.needsDestruction());
  EXPECT_EQ(t.memberIndexAt(0), 0u);
  // Member 1 covers offsets 1 to 8, so its last byte still maps to it.
  EXPECT_EQ(t.memberIndexAt(8), 1u);
  EXPECT_EQ(t.memberIndexAt(9), 2u);
  // The first offset past the last member (21 with 4-byte pointers) gives the member count.
  EXPECT_EQ(t.memberIndexAt(9 + size7), 3u);
  EXPECT_EQ(vmError([&] { t.memberOffset(3); }), msg::kTupleIndexOutOfRange);
  EXPECT_EQ(vmError([&] { t.memberType(3); }), msg::kTupleIndexOutOfRange);
}

TEST(TolvexType, ZeroSizeMembersShareTheSuccessorsOffset) {
  auto empty = std::make_shared<ArrayType>(prim(2), 0);
  TupleType t({prim(0), empty, prim(2)});
  EXPECT_EQ(t.memberOffset(1), 1u);
  EXPECT_EQ(t.memberOffset(2), 1u);
  EXPECT_EQ(t.memberIndexAt(1), 2u);  // the last member at that offset
}

TEST(TolvexType, RecordLayoutAndNames) {
  // Two members may share a name; the lookup returns the first. An unknown name gives the member
  // count, here 4, instead of an error, so callers must compare before using the index.
  RecordType r({{"a", prim(0)}, {"b", prim(5)}, {"c", prim(6)}, {"a", prim(2)}});
  EXPECT_EQ(r.memberOffset(1), 1u);
  EXPECT_EQ(r.memberOffset(2), 9u);
  EXPECT_EQ(r.byteSize(), 9u + kObjectSlotSize + 4);
  EXPECT_EQ(r.memberIndexByName("a"), 0u);
  EXPECT_EQ(r.memberIndexByName("c"), 2u);
  EXPECT_EQ(r.memberIndexByName("z"), 4u);
  EXPECT_EQ(r.member(1).name, "b");
  EXPECT_EQ(vmError([&] { r.member(4); }), msg::kInvalidMemberIndex);
  EXPECT_EQ(vmError([&] { r.memberOffset(4); }), msg::kInvalidMemberIndex);
}

TEST(TolvexType, ArrayLayout) {
  ArrayType a(prim(1), 5);
  EXPECT_EQ(a.byteSize(), 10u);
  EXPECT_EQ(a.memberOffset(4), 8u);
  // Any byte within an element maps to that element: 7 / 2 = 3.
  EXPECT_EQ(a.memberIndexAt(7), 3u);
  EXPECT_EQ(vmError([&] { a.memberOffset(5); }), msg::kArrayIndexOutOfRange);
  EXPECT_EQ(vmError([&] { a.memberType(5); }), msg::kArrayIndexOutOfRange);
  EXPECT_EQ(ArrayType(prim(2), 0).byteSize(), 0u);
  EXPECT_FALSE(a.needsDestruction());
  EXPECT_TRUE(ArrayType(prim(6), 2).needsDestruction());
}

TEST(TolvexType, NullMembersAreInvalidArguments) {
  try {
    // A null element type raises a standard exception, not the script error used for bad indexes.
    ArrayType(nullptr, 1);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), msg::kInvalidArgArrayType);
  }
  EXPECT_THROW(TupleType({prim(0), nullptr}), std::invalid_argument);
  EXPECT_THROW(RecordType({{"x", nullptr}}), std::invalid_argument);
}

TEST(TolvexType, StructuralEquality) {
  auto r1 = std::make_shared<RecordType>(std::vector<RecordType::Member>{{"x", prim(2)}, {"y", prim(5)}});
  auto r2 = std::make_shared<RecordType>(std::vector<RecordType::Member>{{"x", prim(2)}, {"y", prim(5)}});
  auto r3 = std::make_shared<RecordType>(std::vector<RecordType::Member>{{"x", prim(2)}, {"z", prim(5)}});
  TupleType t({prim(2), prim(5)});
  // Separate objects with the same member names and types are equal. A different name (y against
  // z) or a different form (record against tuple) is enough to make them unequal.
  EXPECT_TRUE(r1->equals(r2.get()));
  EXPECT_FALSE(r1->equals(r3.get()));
  EXPECT_FALSE(r1->equals(&t));
  EXPECT_FALSE(t.equals(r1.get()));
  EXPECT_FALSE(r1->equals(nullptr));
  // The element types are distinct objects too, so equality has to descend into them.
  EXPECT_TRUE(ArrayType(r1, 3).equals(std::make_shared<ArrayType>(r2, 3).get()));
  EXPECT_FALSE(ArrayType(r1, 3).equals(std::make_shared<ArrayType>(r2, 4).get()));
  EXPECT_TRUE(PrimitiveType(3).equals(prim(3).get()));
  EXPECT_FALSE(PrimitiveType(3).equals(prim(2).get()));
}

// Sizes are computed wide: a size that does not fit below 2^31 is refused instead of wrapping
// into a small object that later accesses would overrun.
TEST(TolvexType, OversizedTypesAreRefused) {
  // 8 * 0x10000000 is exactly 2^31, one more than the largest size accepted.
  EXPECT_EQ(vmError([] { ArrayType(prim(3), 0x10000000u); }), msg::kTypeSizeTooLarge);
  EXPECT_EQ(vmError([] { ArrayType(prim(0), 0xFFFFFFFFu); }), msg::kTypeSizeTooLarge);
  auto big = std::make_shared<ArrayType>(prim(0), 0x40000000u);
  // Each member fits alone, but the sum 0x40000000 + 0x40000000 reaches 2^31, so the running total
  // must be checked as well.
  EXPECT_EQ(vmError([&] { TupleType({big, big}); }), msg::kTypeSizeTooLarge);
  EXPECT_EQ(vmError([&] { RecordType({{"a", big}, {"b", big}}); }), msg::kTypeSizeTooLarge);
  EXPECT_EQ(ArrayType(prim(0), 0x7FFFFFFFu).byteSize(), 0x7FFFFFFFu);
}

TEST(TolvexType, NestingIsBounded) {
  TypePtr t = prim(2);
  // A primitive has depth 1 and each array around it adds one, so starting at 2 ends exactly on
  // the limit; one more level is refused.
  for (std::uint32_t d = 2; d <= kMaxTypeDepth; ++d) t = std::make_shared<ArrayType>(t, 1);
  EXPECT_EQ(t->depth(), kMaxTypeDepth);
  EXPECT_EQ(vmError([&] { ArrayType(t, 1); }), msg::kTypeNestingTooDeep);
  EXPECT_EQ(vmError([&] { RecordType({{"deep", t}}); }), msg::kTypeNestingTooDeep);
}

TEST(TolvexTypeManager, RegistrationRules) {
  TypeManager m;
  // a and b are equal in structure, yet both can be registered, because only the same pointer
  // counts as already registered.
  auto a = prim(2), b = prim(2), c = prim(5);
  EXPECT_EQ(m.addNamedType(a, "int"), 0);
  EXPECT_EQ(m.addType(c), 1);
  EXPECT_EQ(vmError([&] { m.addNamedType(b, "int"); }), msg::kTypeNameDuplicated);
  EXPECT_EQ(vmError([&] { m.addNamedType(a, "other"); }), msg::kTypeAlreadyRegistered);
  EXPECT_EQ(vmError([&] { m.addType(c); }), msg::kTypeAlreadyRegistered);
  EXPECT_EQ(vmError([&] { m.addType(nullptr); }), msg::kNullTypePointer);
  // The refused calls used up no index, so the next registration gets 2.
  EXPECT_EQ(m.size(), 2u);
  EXPECT_EQ(m.addNamedType(b, ""), 2);  // an empty name registers without a name
  EXPECT_EQ(m.typeAt(2), b);
  EXPECT_EQ(vmError([&] { m.typeAt(3); }), msg::kInvalidTypeIndex);
  EXPECT_EQ(m.typeByName("int"), a);
  // findTypeByName answers null for an unknown name, where typeByName raises an error.
  EXPECT_EQ(m.findTypeByName("none"), nullptr);
  EXPECT_EQ(vmError([&] { m.typeByName("none"); }), msg::kInvalidTypeName);
  EXPECT_EQ(m.typeName(a.get()), "int");
  EXPECT_EQ(m.typeName(b.get()), "");
}

}  // namespace
}  // namespace tolvex
