/*
 * Checks how script objects are saved to a byte stream and read back, through full round trips and
 * through streams built byte by byte. Objects go into write(), and read() turns the bytes into new
 * objects, often against a changed type table that stands for a newer scenario. readError() and
 * readIsShort() separate two kinds of failure: a script error with its message, and a format error
 * for data that ends early. Object slots hold counted references that the tests manage by hand, so
 * a test retains an object before storing its pointer and breaks a cycle it built before letting
 * go.
 */
#include "engine/script/object_graph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "engine/script/sec_reader.h"
#include "engine/script/vm_exception.h"
#include "framework/io/io_exception.h"
#include "framework/io/stream_memory.h"
#include "tests/support/script_test_util.h"
#include "tests/support/sec_writer.h"

namespace tolvex {
namespace {

using scripttest::prim;
using scripttest::vmError;
using vell::testsupport::ByteVector;
using vell::testsupport::Bytes;

using Members = std::vector<RecordType::Member>;
TypePtr record(Members m) { return std::make_shared<RecordType>(std::move(m)); }
TypePtr array(TypePtr e, std::uint32_t n) { return std::make_shared<ArrayType>(std::move(e), n); }

// A type table with the given named types, in order.
std::shared_ptr<TypeManager> table(std::vector<std::pair<std::string, TypePtr>> named) {
  // A type's place in the list is its typeAt() index, which the tests rely on when they create
  // objects by number.
  auto t = std::make_shared<TypeManager>();
  for (auto& [name, type] : named) t->addNamedType(type, name);
  return t;
}

std::uint8_t* at(const ObjectRef& o, std::uint32_t offset) { return o->data() + offset; }
// Offsets depend on the layout of the record passed in, so they must be looked up again for each
// version of a type. The argument has to be a record that contains the name, because the cast is
// unchecked.
std::uint32_t memberAt(const TypePtr& record, const std::string& name) {
  const auto* r = static_cast<const RecordType*>(record.get());
  return r->memberOffset(r->memberIndexByName(name));
}

// Runs the writer's steps in the order they depend on each other: roots first, then the objects
// reachable from them, then the types those objects use. The type section precedes the objects,
// since each object starts with an index into it.
ByteVector write(const std::shared_ptr<TypeManager>& types, const std::vector<Object*>& roots,
                 const kiv::SecReader* scenario = nullptr) {
  vell::io::ByteArrayOutputStream out;
  ObjectWriter w(kiv::ObjectWriterKIV5Stream{out, scenario}, types);
  for (Object* r : roots) w.addObject(r);
  w.collectObjects();
  w.collectTypes();
  w.writeTypes();
  w.writeObjects();
  // The bytes are copied out because the stream that owns the buffer ends with this function.
  return ByteVector(out.buffer(), out.buffer() + out.length());
}

// Reads a whole graph; its objects stay alive in the result.
struct Read {
  std::vector<ObjectRef> objects;
};
// Runs the reader's three steps in order. An object may refer to one that comes later in the
// stream, so such slots can only be filled by resolvePending() once all objects exist.
Read read(const ByteVector& bytes, const std::shared_ptr<TypeManager>& types, const kiv::SecReader* scenario = nullptr) {
  vell::io::MemoryInputStream in(bytes.data(), bytes.data() + bytes.size());
  ObjectReader r(kiv::ObjectReaderKIV5Stream{in, scenario}, types);
  r.readTypes();
  r.readObjects();
  r.resolvePending();
  Read out;
  // Each counted reference is copied into the result, which keeps the objects alive after the
  // reader is destroyed on return.
  for (std::uint32_t i = 0; i < r.objectCount(); ++i) out.objects.push_back(r.objectAt(i));
  // One past the last index must give an empty reference, not an error.
  EXPECT_FALSE(r.objectAt(r.objectCount()));
  // A successful read has to consume the whole stream, so a reader that stops early or miscounts a
  // field is caught in each round trip.
  EXPECT_EQ(in.remaining(), 0u);
  return out;
}

std::string readError(const ByteVector& bytes, const std::shared_ptr<TypeManager>& types) {
  return vmError([&] { read(bytes, types); });
}

// Only a format error counts as short data. Another exception type leaves this function and fails
// the calling test, so a wrongly classified error is not hidden.
bool readIsShort(const ByteVector& bytes, const std::shared_ptr<TypeManager>& types) {
  try {
    read(bytes, types);
  } catch (const vell::io::IOFormatException&) {
    return true;
  }
  return false;
}

// addObject() returns the object's index in the stream: a gets 0, b gets 1, and a second a gets 0
// again. Null yields -1 and leaves the count at 2.
TEST(ObjectWriter, RootsAreIndexedOnceAndNullAddsNothing) {
  auto t = table({{"R", record({{"a", prim(2)}})}});
  ObjectRef a = Object::create(t->typeAt(0)), b = Object::create(t->typeAt(0));
  vell::io::ByteArrayOutputStream out;
  ObjectWriter w(kiv::ObjectWriterKIV5Stream{out, nullptr}, t);
  EXPECT_EQ(w.addObject(a.get()), 0);
  EXPECT_EQ(w.addObject(nullptr), -1);
  EXPECT_EQ(w.addObject(b.get()), 1);
  EXPECT_EQ(w.addObject(a.get()), 0);
  EXPECT_EQ(w.objectCount(), 2u);
}

// The exact stream of a small graph, written by hand from the format.
TEST(ObjectWriter, StreamLayout) {
  TypePtr inner = record({{"v", prim(kKindInt16)}});
  auto t = table({{"Outer", record({{"n", prim(kKindInt8)}, {"p", prim(kKindObject)}})}, {"Inner", inner}});
  ObjectRef outer = Object::create(t->typeAt(0));
  ObjectRef child = Object::create(inner);
  storeRaw<std::int8_t>(at(outer, 0), -2);
  // The slot owns one count on the child, and the raw store does not add it, so it is taken here.
  child->retain();
  // Members are packed without padding: the int8 fills byte 0 and the object slot starts at byte
  // 1.
  storeObjectSlot(at(outer, 1), child.get());
  storeRaw<std::int16_t>(at(child, 0), 0x1234);
  // Types are numbered as they are first met: Outer is 0, its members' types are 1 and 2, Inner is
  // 3 and its int16 is 4. In the object section the first object is type 0 with -2 stored as 0xFE
  // and the child as index 1; the second is type 3 with its int16.
  const ByteVector expected =
      Bytes()
          .u32(5)                                                                      // types
          .sized("Outer").u8(3).u32(2).sized("n").u32(1).sized("p").u32(2)
          .sized("").u8(0).u8(0)                                                       // int8 member
          .sized("").u8(0).u8(6)                                                       // object member
          .sized("Inner").u8(3).u32(1).sized("v").u32(4)
          .sized("").u8(0).u8(1)
          .u32(2)                                                                      // objects
          .u32(0).u8(0xFE).u32(1)
          .u32(3).u16(0x1234)
          .take();
  EXPECT_EQ(write(t, {outer.get()}), expected);
}

// An object that holds itself is the smallest cycle, so the reader must be able to fill a slot
// with the object it is still building.
TEST(ObjectGraph, SelfReferenceSurvives) {
  TypePtr node = record({{"self", prim(kKindObject)}, {"v", prim(kKindInt32)}});
  auto t = table({{"Node", node}});
  ObjectRef o = Object::create(node);
  o->retain();
  storeObjectSlot(at(o, 0), o.get());
  storeRaw<std::int32_t>(at(o, memberAt(node, "v")), 77);
  // The same root is passed twice, so the single object read back also proves that duplicates are
  // dropped.
  const ByteVector bytes = write(t, {o.get(), o.get()});
  // While the slot holds its own object the count cannot reach zero. Clearing the slot and giving
  // back its count by hand lets the object be freed.
  storeObjectSlot(at(o, 0), nullptr);  // break the cycle
  o->release();

  Read r = read(bytes, t);
  ASSERT_EQ(r.objects.size(), 1u) << "written once";
  Object* back = r.objects[0].get();
  EXPECT_EQ(loadObjectSlot(back->data()), back);
  EXPECT_EQ(loadRaw<std::int32_t>(back->data() + memberAt(node, "v")), 77);
  EXPECT_EQ(back->count(), 2);  // the reader's and its own
  storeObjectSlot(back->data(), nullptr);
  back->release();
}

// Two slots and a variable reference all lead to one leaf. After loading they must still share a
// single object, and the reference must still point at the same element although the leaf's layout
// has changed.
TEST(ObjectGraph, SharedObjectsAndReferencesKeepTheirIdentity) {
  TypePtr leaf = record({{"x", prim(kKindInt32)}, {"list", array(prim(kKindInt32), 4)}});
  TypePtr root = record({{"a", prim(kKindObject)}, {"b", prim(kKindObject)}, {"r", prim(kKindReference)}});
  auto t = table({{"Root", root}, {"Leaf", leaf}});
  ObjectRef top = Object::create(root), shared = Object::create(leaf);
  for (std::uint32_t slot : {memberAt(root, "a"), memberAt(root, "b")}) {
    shared->retain();
    storeObjectSlot(at(top, slot), shared.get());
  }
  // A variable reference into element 2 of the leaf's list.
  const std::uint32_t element2 = memberAt(leaf, "list") + 2 * 4;
  shared->retain();
  // The reference's type is the element type itself, kept alive by the leaf's type.
  const Type* elementType =
      static_cast<const ArrayType*>(static_cast<const RecordType*>(leaf.get())->memberType(1).get())->elementType().get();
  storeReferenceSlot(at(top, memberAt(root, "r")), {shared.get(), element2, elementType});
  storeRaw<std::int32_t>(at(shared, element2), 42);

  const ByteVector bytes = write(t, {top.get()});
  // The reference form: flag 1, object 1, its type, step 3 "list", step 1 element 2, end.
  const ByteVector form = Bytes().u8(1).u32(1).u32(4).u8(3).sized("list").u8(1).u32(2).u8(255).take();
  // The reference is saved as a path of names and indices instead of the raw offset 12, which is
  // what lets it survive a new layout. Finding these bytes in the stream proves that form.
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), form.begin(), form.end()), bytes.end());

  // A newer scenario put a member before "list" and grew it.
  TypePtr leaf2 = record({{"added", prim(kKindDouble)}, {"list", array(prim(kKindInt32), 9)}, {"x", prim(kKindInt32)}});
  auto t2 = table({{"Root", root}, {"Leaf", leaf2}});
  Read r = read(bytes, t2);
  ASSERT_EQ(r.objects.size(), 2u);
  Object* top2 = r.objects[0].get();
  Object* leafObject = r.objects[1].get();
  EXPECT_EQ(loadObjectSlot(top2->data() + memberAt(root, "a")), leafObject);
  EXPECT_EQ(loadObjectSlot(top2->data() + memberAt(root, "b")), leafObject);
  const ReferenceSlot ref = loadReferenceSlot(top2->data() + memberAt(root, "r"));
  EXPECT_EQ(ref.object, leafObject);
  // In the new layout "list" starts after the 8-byte double, so element 2 moves from offset 12 to
  // 8 + 8 = 16.
  EXPECT_EQ(ref.offset, memberAt(leaf2, "list") + 8);
  EXPECT_TRUE(ref.type->equals(prim(kKindInt32).get()));
  EXPECT_EQ(loadRaw<std::int32_t>(leafObject->data() + ref.offset), 42);
  EXPECT_EQ(leafObject->count(), 4);  // the reader, a, b and r
}

// Saved members find their place by name, so order does not matter and an added member stays zero.
// A current record may gain members but must keep all the saved ones.
TEST(ObjectGraph, RecordsMatchMembersByName) {
  TypePtr saved = record({{"a", prim(kKindInt32)}, {"b", prim(kKindInt32)}});
  ObjectRef o = Object::create(saved);
  storeRaw<std::int32_t>(at(o, 0), 11);
  storeRaw<std::int32_t>(at(o, 4), 22);
  const ByteVector bytes = write(table({{"R", saved}}), {o.get()});

  TypePtr reordered = record({{"b", prim(kKindInt32)}, {"c", prim(kKindInt32)}, {"a", prim(kKindInt32)}});
  Read r = read(bytes, table({{"R", reordered}}));
  ASSERT_EQ(r.objects.size(), 1u);
  EXPECT_EQ(loadRaw<std::int32_t>(at(r.objects[0], memberAt(reordered, "a"))), 11);
  EXPECT_EQ(loadRaw<std::int32_t>(at(r.objects[0], memberAt(reordered, "b"))), 22);
  EXPECT_EQ(loadRaw<std::int32_t>(at(r.objects[0], memberAt(reordered, "c"))), 0);

  // The current record has one member against two saved. "b" is missing too, but the size is
  // checked before the names, so the size error is the one reported.
  EXPECT_EQ(readError(bytes, table({{"R", record({{"a", prim(kKindInt32)}})}})), "Too short record size.");
  // Here the member counts agree, so the check passes on to the names and fails on "b".
  EXPECT_EQ(readError(bytes, table({{"R", record({{"a", prim(kKindInt32)}, {"c", prim(kKindInt32)}})}})),
            "Record member not found.");
  EXPECT_EQ(readError(bytes, table({{"R", array(prim(kKindInt32), 2)}})), "Type mismatch.");
  EXPECT_EQ(readError(bytes, table({{"Other", saved}})), "Invalid type name.");
}

// A saved array of 3 fits into one of 5, whose last two elements stay zero, but not into one of 2.
// Both copying paths have to keep this rule.
TEST(ObjectGraph, ArraysGrowButDoNotShrink) {
  for (bool plain : {true, false}) {
    // Plain numbers take the bulk path; doubles read into floats go element by element.
    TypePtr element = prim(plain ? kKindInt32 : kKindDouble);
    TypePtr saved = record({{"list", array(element, 3)}});
    ObjectRef o = Object::create(saved);
    for (int i = 0; i < 3; ++i) {
      if (plain) storeRaw<std::int32_t>(at(o, 4 * i), 10 + i);
      else storeRaw<double>(at(o, 8 * i), 0.5 + i);
    }
    const ByteVector bytes = write(table({{"R", saved}}), {o.get()});
    TypePtr grown = record({{"list", array(prim(plain ? kKindInt32 : kKindFloat), 5)}});
    Read r = read(bytes, table({{"R", grown}}));
    for (int i = 0; i < 5; ++i) {
      if (plain) EXPECT_EQ(loadRaw<std::int32_t>(at(r.objects[0], 4 * i)), i < 3 ? 10 + i : 0);
      else EXPECT_EQ(loadRaw<float>(at(r.objects[0], 4 * i)), i < 3 ? 0.5f + i : 0.0f);
    }
    // The element type is unchanged here, so the smaller count is the only reason to fail.
    EXPECT_EQ(readError(bytes, table({{"R", record({{"list", array(element, 2)}})}})), "Too short array size.");
  }
}

// One saved value of a kind read into a slot of another kind.
struct Conversion {
  std::int32_t from;
  // The value's bytes exactly as they stand in the stream, in the format of the saved kind.
  ByteVector value;
  std::int32_t to;
  // When false, the read must fail with "Conversion fails." and the expected value is not looked
  // at.
  bool ok;
  double expected;  // compared after widening the stored value to double
};

// Brings each numeric kind to double so that one comparison serves the whole table. The default
// branch only meets doubles, because the object and code address rows expect failure and are
// skipped before the load.
double loadAsDouble(const std::uint8_t* p, std::int32_t kind) {
  switch (kind) {
    case kKindInt8: return loadRaw<std::int8_t>(p);
    case kKindInt16: return loadRaw<std::int16_t>(p);
    case kKindInt32: return loadRaw<std::int32_t>(p);
    case kKindInt64: return static_cast<double>(loadRaw<std::int64_t>(p));
    case kKindFloat: return loadRaw<float>(p);
    default: return loadRaw<double>(p);
  }
}

ByteVector i32(std::int32_t v) { return Bytes().i32(v).take(); }
// The low word goes first and the high word second. For 2^40 that is 0 followed by 256. The shift
// is done on the unsigned value, so a negative number is split without sign trouble.
ByteVector i64(std::int64_t v) { return Bytes().u32(static_cast<std::uint32_t>(v)).u32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) >> 32)).take(); }
ByteVector f64(double v) {
  ByteVector b(8);
  std::memcpy(b.data(), &v, 8);
  return b;
}
ByteVector f32(float v) {
  ByteVector b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}

// Integers convert when the value fits the target's range. A floating value converts to an integer
// only if it is whole and in range, and a double to a float only if nothing is lost. Integers
// going to a floating kind may round, and NaN is refused even when widening from float to double,
// while infinity passes.
TEST(ObjectGraph, PrimitiveConversions) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Several rows sit on a limit: -128 fits an int8 and -129 does not, and 9223372036854775808.0 is
  // 2^63, one above the largest int64. That last one matters because the largest int64 itself
  // rounds up to 2^63 as a double, so a careless comparison would let it through.
  const Conversion cases[] = {
      {kKindInt32, i32(300), kKindInt8, false, 0},
      {kKindInt32, i32(100), kKindInt8, true, 100},
      {kKindInt32, i32(-128), kKindInt8, true, -128},
      {kKindInt32, i32(-129), kKindInt8, false, 0},
      {kKindInt32, i32(-40000), kKindInt16, false, 0},
      {kKindInt32, i32(-7), kKindInt64, true, -7},  // sign-extended
      {kKindInt64, i64(std::int64_t{1} << 40), kKindInt32, false, 0},
      {kKindInt64, i64((std::int64_t{1} << 53) + 1), kKindFloat, true, 9007199254740992.0},  // rounded, never fails
      {kKindInt32, i32(5), kKindDouble, true, 5},
      {kKindDouble, f64(2.5), kKindInt32, false, 0},
      {kKindDouble, f64(2.0), kKindInt32, true, 2},
      {kKindDouble, f64(-3e9), kKindInt32, false, 0},
      {kKindDouble, f64(nan), kKindInt32, false, 0},
      {kKindDouble, f64(9223372036854775808.0), kKindInt64, false, 0},
      {kKindDouble, f64(0.1), kKindFloat, false, 0},
      {kKindDouble, f64(0.5), kKindFloat, true, 0.5},
      {kKindDouble, f64(1e300), kKindFloat, false, 0},
      {kKindDouble, f64(nan), kKindFloat, false, 0},
      {kKindDouble, f64(std::numeric_limits<double>::infinity()), kKindFloat, true,
       std::numeric_limits<double>::infinity()},
      {kKindFloat, f32(3.0f), kKindInt16, true, 3},
      {kKindFloat, f32(3.5f), kKindInt16, false, 0},
      {kKindFloat, f32(0.1f), kKindDouble, true, static_cast<double>(0.1f)},
      {kKindFloat, f32(std::numeric_limits<float>::quiet_NaN()), kKindDouble, false, 0},
      {kKindInt32, i32(1), kKindObject, false, 0},
      {kKindInt32, i32(1), kKindCodeAddress, false, 0},
  };
  for (const Conversion& c : cases) {
    // A one-type stream: the unnamed primitive entry, an int32... record {v: from} into {v: to}.
    const ByteVector bytes = Bytes()
                                 .u32(2)
                                 .sized("R").u8(3).u32(1).sized("v").u32(1)
                                 .sized("").u8(0).u8(static_cast<std::uint8_t>(c.from))
                                 .u32(1)
                                 .u32(0).raw(std::string(c.value.begin(), c.value.end()))
                                 .take();
    // Only the kind of "v" differs from the stream, so the names and counts match and the outcome
    // depends on the conversion alone.
    auto current = table({{"R", record({{"v", prim(c.to)}})}});
    const std::string what = std::to_string(c.from) + " -> " + std::to_string(c.to);
    if (!c.ok) {
      EXPECT_EQ(readError(bytes, current), "Conversion fails.") << what;
      continue;
    }
    Read r;
    ASSERT_NO_THROW(r = read(bytes, current)) << what;
    EXPECT_EQ(loadAsDouble(r.objects[0]->data(), c.to), c.expected) << what;
  }
}

// A named primitive is matched by name and its value is then converted to the kind the name has
// now, here from int32 -12 to double -12.0. The position in the type table plays no part: "Score"
// is entry 1 in the stream and entry 0 in the table.
TEST(ObjectGraph, NamedPrimitiveTypesFollowTheirNamesake) {
  // Saved "Score" of kind 2; the current scenario made it a double.
  const ByteVector bytes = Bytes()
                               .u32(2)
                               .sized("R").u8(3).u32(1).sized("v").u32(1)
                               .sized("Score").u8(0).u8(kKindInt32)
                               .u32(1)
                               .u32(0).i32(-12)
                               .take();
  TypePtr score = prim(kKindDouble);
  auto t = table({{"Score", score}, {"R", record({{"v", score}})}});
  Read r = read(bytes, t);
  EXPECT_EQ(loadRaw<double>(r.objects[0]->data()), -12.0);
  // A primitive name the current scenario lacks fails while the types are read.
  EXPECT_EQ(readError(bytes, table({{"R", record({{"v", prim(kKindInt32)}})}})), "Invalid type name.");
}

// Types are numbered depth first, each once: Holder, its member type Pair, Pair's own Score, and
// last the array. Pair is also the array's element and Score is used twice, but neither gets a
// second entry. Only the array has no name.
TEST(ObjectGraph, WriterNamesEveryNamedType) {
  TypePtr score = prim(kKindInt32);
  TypePtr pair = record({{"a", score}, {"b", score}});
  auto t = table({{"Score", score}, {"Pair", pair}, {"Holder", record({{"p", pair}, {"list", array(pair, 2)}})}});
  ObjectRef o = Object::create(t->typeAt(2));
  const ByteVector bytes = write(t, {o.get()});
  vell::io::MemoryInputStream in(bytes.data(), bytes.data() + bytes.size());
  ObjectReader r(kiv::ObjectReaderKIV5Stream{in, nullptr}, t);
  // Reading the types is enough here, so the object section is left unread.
  r.readTypes();
  std::vector<std::string> names;
  for (std::uint32_t i = 0; i < r.typeCount(); ++i) names.push_back(t->typeName(r.currentType(i).get()));
  EXPECT_EQ(names, (std::vector<std::string>{"Holder", "Pair", "Score", ""}));
  // Member types map back to the scenario's own types, not copies.
  EXPECT_EQ(r.currentType(1).get(), pair.get());
}

// Each row breaks one rule of the format, and the message shows which check caught it. The two
// count rows end right after the count, so they also prove that a large count is refused before
// its entries are read.
TEST(ObjectGraph, MalformedStreams) {
  auto t = table({{"R", record({{"v", prim(kKindInt32)}})}});
  const auto one = [](Bytes b) { return b.take(); };
  // In these streams a type entry is a name, a form byte and the form's own data. Form 1 is an
  // array with its element count before its element type, so count 2 and type 1 in a one-type
  // stream names an entry that does not exist.
  struct Case {
    const char* error;
    ByteVector bytes;
  } cases[] = {
      {"Type count too long.", one(Bytes().u32(0x40001))},
      {"Invalid type form.", one(Bytes().u32(1).sized("").u8(4))},
      {"Invalid primitive type id.", one(Bytes().u32(1).sized("").u8(0).u8(9))},
      {"Invalid type id loaded.", one(Bytes().u32(1).sized("").u8(1).u32(2).u32(1))},
      {"Failed to read types.", one(Bytes().u32(1).sized("").u8(1).u32(2).u32(0))},  // contains itself
      {"Failed to read types.",
       one(Bytes().u32(2).sized("").u8(2).u32(1).u32(1).sized("").u8(3).u32(1).sized("x").u32(0))},
      {"Object count too long.", one(Bytes().u32(0).u32(0xA00001))},
      {"Invalid type id loaded.", one(Bytes().u32(0).u32(1).u32(0))},
      {"Invalid object index.", one(Bytes().u32(1).sized("").u8(0).u8(6).u32(1).u32(0).u32(1))},
      {"", one(Bytes().u32(1).sized("").u8(0).u8(7).u32(1).u32(0).u8(1).u32(0).u32(0).u8(9))},  // bad step
      {"", one(Bytes().u32(1).sized("").u8(0).u8(7).u32(1).u32(0).u8(1).u32(0).u32(0).u8(1).u32(0).u8(255))},
      {"Invalid type name.", one(Bytes().u32(1).sized("Gone").u8(3).u32(0).u32(1).u32(0))},
  };
  // The bytes are printed on failure because several rows expect the same message.
  for (const Case& c : cases) EXPECT_EQ(readError(c.bytes, t), c.error) << ::testing::PrintToString(c.bytes);

  // Short data anywhere is a format error.
  TypePtr node = record({{"v", prim(kKindInt32)}, {"p", prim(kKindObject)}});
  // A second object is reached through the first, so the cuts below also fall inside a later
  // object and inside the slot that links the two.
  ObjectRef a = Object::create(node), b = Object::create(node);
  b->retain();
  storeObjectSlot(at(a, 4), b.get());
  auto nt = table({{"N", node}});
  const ByteVector full = write(nt, {a.get()});
  // Tries each proper prefix, from the empty input to one byte short. Even a cut between two
  // sections must be noticed, because the counts read earlier promise more.
  for (std::size_t n = 0; n < full.size(); ++n) {
    EXPECT_TRUE(readIsShort(ByteVector(full.begin(), full.begin() + n), nt)) << n;
  }
}

// The size in the stream is not trusted until the data is there. Otherwise a few bytes could make
// the reader allocate 256 MB.
TEST(ObjectGraph, LargeSavedObjectsNeedTheirDataFirst) {
  // An unnamed array of 256 MB announced by a stream of a few bytes: refused as short data
  // before the object is made.
  const ByteVector bytes = Bytes().u32(2).sized("").u8(0).u8(0).sized("").u8(1).u32(256u << 20).u32(0).u32(1).u32(1).raw("abc").take();
  // An empty type table is enough, since unnamed types are built from the stream itself.
  EXPECT_TRUE(readIsShort(bytes, table({})));
  // The same shape with its data is read.
  Bytes small;
  small.u32(2).sized("").u8(0).u8(0).sized("").u8(1).u32(100000).u32(0).u32(1).u32(1);
  for (int i = 0; i < 100000; ++i) small.u8(static_cast<std::uint8_t>(i));
  Read r = read(small.take(), table({}));
  ASSERT_EQ(r.objects.size(), 1u);
  EXPECT_EQ(r.objects[0]->byteSize(), 100000u);
  // The bytes repeat every 256, so the last one is 99999 - 390 * 256 = 159. Checking the final
  // byte shows that a large object is filled to its end.
  EXPECT_EQ(r.objects[0]->data()[99999], static_cast<std::uint8_t>(99999));
}

TEST(ObjectGraph, ArraysOfEmptyElementsCostNothingPerElement) {
  // 2^32 - 1 empty records: nothing to read or write for any of them, so neither direction
  // walks the count.
  const ByteVector bytes =
      Bytes().u32(2).sized("").u8(3).u32(0).sized("").u8(1).u32(0xFFFFFFFFu).u32(0).u32(1).u32(1).take();
  Read r = read(bytes, table({}));
  ASSERT_EQ(r.objects.size(), 1u);
  EXPECT_EQ(r.objects[0]->byteSize(), 0u);
  // Writing the object that was just read checks the other direction, which must also finish
  // without looping over the count.
  const ByteVector again = write(table({}), {r.objects[0].get()});
  EXPECT_EQ(again.size(), bytes.size());
  EXPECT_EQ(read(again, table({})).objects.size(), 1u);
  // A mismatch is still found at the first element.
  auto t = table({{"E", record({})}, {"R", record({{"list", array(prim(kKindInt32), 3)}})}});
  const ByteVector named = Bytes()
                               .u32(3)
                               .sized("R").u8(3).u32(1).sized("list").u32(1)
                               .sized("").u8(1).u32(2).u32(2)
                               .sized("E").u8(3).u32(0)
                               .u32(1).u32(0)
                               .take();
  // The saved list has 2 elements and the current one 3, so the size is acceptable and the error
  // can only come from a record meeting an int32.
  EXPECT_EQ(readError(named, t), "Type mismatch.");
}

TEST(ObjectGraph, AReferenceMustNameItsObjectsOwnType) {
  // Object 0 holds a reference to object 1 claiming object 1 is of type 0 (it is of type 1):
  // the path would be followed in the wrong layout.
  auto t = table({{"Big", record({{"r", prim(kKindReference)}, {"pad", array(prim(kKindInt8), 64)}})},
                  {"Small", record({{"v", prim(kKindInt8)}})}});
  ObjectRef small = Object::create(t->typeAt(1));
  ObjectRef big = Object::create(t->typeAt(0));
  small->retain();
  storeReferenceSlot(big->data(), {small.get(), 0, small->type()});
  ByteVector bytes = write(t, {big.get()});
  // The untouched stream must load first, so that the failure further down can only come from the
  // changed type.
  EXPECT_NO_THROW(read(bytes, t));
  // The reference form: flag 1, object 1, type 4 ("Small"), no steps. Claim type 0 ("Big").
  const ByteVector form = Bytes().u8(1).u32(1).u32(4).u8(255).take();
  auto it = std::search(bytes.begin(), bytes.end(), form.begin(), form.end());
  ASSERT_NE(it, bytes.end());
  // The flag takes byte 0 and the object index bytes 1 to 4, so byte 5 is the low byte of the type
  // index. Clearing it turns 4 into 0 and leaves the stream's length as it was.
  it[5] = 0;
  EXPECT_EQ(readError(bytes, t), "");
}

// LeakSanitizer checks these: a read that fails once objects refer to each other must not leave
// the cycles behind.
TEST(ObjectGraph, AFailedReadLeavesNoCycles) {
  TypePtr node = record({{"self", prim(kKindObject)}, {"r", prim(kKindReference)}});
  auto t = table({{"Node", node}});
  // Object 0 refers to itself (pending) and holds a reference to object 1 claiming the wrong
  // type: the check fails before any pending slot is filled.
  const ByteVector bytes = Bytes()
                               .u32(3)
                               .sized("Node").u8(3).u32(2).sized("self").u32(1).sized("r").u32(2)
                               .sized("").u8(0).u8(kKindObject)
                               .sized("").u8(0).u8(kKindReference)
                               .u32(2)
                               .u32(0).u32(0).u8(1).u32(1).u32(1).u8(255)
                               .u32(0).u32(1).u8(0)
                               .take();
  EXPECT_EQ(readError(bytes, t), "");
  // A read that succeeded but whose user gives up discards what it read, cycles included.
  ObjectRef o = Object::create(node);
  o->retain();
  storeObjectSlot(at(o, 0), o.get());
  const ByteVector cyclic = write(t, {o.get()});
  storeObjectSlot(at(o, 0), nullptr);
  o->release();
  vell::io::MemoryInputStream in(cyclic.data(), cyclic.data() + cyclic.size());
  ObjectReader r(kiv::ObjectReaderKIV5Stream{in, nullptr}, t);
  r.readTypes();
  r.readObjects();
  r.resolvePending();
  ASSERT_EQ(loadObjectSlot(r.objectAt(0)->data()), r.objectAt(0).get());
  // Dropping the reader's own references would not free an object that still holds itself, so
  // discard() has to undo the links as well. Afterwards the index yields an empty reference.
  r.discard();
  EXPECT_FALSE(r.objectAt(0));
}

// A converter is bound to one type and replaces the normal format for values of that type in both
// directions. "n" is also an int32 but not of type "Id", so it keeps the plain form, which shows
// that the kind alone does not select a converter.
TEST(ObjectGraph, ConvertersComeFirst) {
  TypePtr id = prim(kKindInt32);
  auto t = table({{"Id", id}, {"R", record({{"id", id}, {"n", prim(kKindInt32)}})}});
  ObjectRef o = Object::create(t->typeAt(1));
  storeRaw<std::int32_t>(at(o, 0), 3);
  storeRaw<std::int32_t>(at(o, 4), 4);
  vell::io::ByteArrayOutputStream out;
  // The steps of write() are spelled out because the converter has to be added between making the
  // writer and collecting.
  ObjectWriter w(kiv::ObjectWriterKIV5Stream{out, nullptr}, t);
  w.addConverter(id.get(), [](kiv::ObjectWriterKIV5Stream& s, Object* obj, std::uint32_t off, const Type*) {
    vell::io::writeString(s.out, std::string(static_cast<std::size_t>(loadRaw<std::int32_t>(obj->data() + off)), 'x'));
  });
  w.addObject(o.get());
  w.collectObjects();
  w.collectTypes();
  w.writeTypes();
  w.writeObjects();
  const ByteVector bytes(out.buffer(), out.buffer() + out.length());
  // The object section ends the stream: type index 0, then the value 3 as a string of three
  // characters, then the plain 4.
  const ByteVector tail = Bytes().u32(0).sized("xxx").i32(4).take();
  ASSERT_GE(bytes.size(), tail.size());
  EXPECT_EQ(ByteVector(bytes.end() - tail.size(), bytes.end()), tail);

  vell::io::MemoryInputStream in(bytes.data(), bytes.data() + bytes.size());
  ObjectReader r(kiv::ObjectReaderKIV5Stream{in, nullptr}, t);
  r.addConverter(
      id.get(),
      [](kiv::ObjectReaderKIV5Stream& s, Object* obj, std::uint32_t off, const Type*, const Type*) {
        // The factor of ten makes the result 30 instead of the saved 3, so it cannot be mistaken
        // for a value that got past the converter.
        storeRaw<std::int32_t>(obj->data() + off, static_cast<std::int32_t>(vell::io::readString(s.in, 100).size()) * 10);
      },
      4);
  r.readTypes();
  r.readObjects();
  r.resolvePending();
  EXPECT_EQ(loadRaw<std::int32_t>(r.objectAt(0)->data()), 30);
  EXPECT_EQ(loadRaw<std::int32_t>(r.objectAt(0)->data() + 4), 4);
}

TEST(ObjectGraph, LongTypeChainsListedOuterFirstResolve) {
  // 200 nested records, the outermost first: each entry waits for the next one.
  Bytes b;
  // That is 200 records plus the int32 at the end of the chain.
  const std::uint32_t n = 201;
  b.u32(n);
  // Entry i names entry i + 1, so the first can be built only after all the others. A reader that
  // gave up after a few passes over the list would fail here.
  for (std::uint32_t i = 0; i + 1 < n; ++i) b.sized("").u8(3).u32(1).sized("in").u32(i + 1);
  b.sized("").u8(0).u8(kKindInt32);
  b.u32(1).u32(0).i32(99);
  Read r = read(b.take(), table({}));
  ASSERT_EQ(r.objects.size(), 1u);
  // The int32 counts as depth 1 and each record adds one, which gives 201. Nesting adds no bytes,
  // so the value lies at offset 0 of the outermost record.
  EXPECT_EQ(r.objects[0]->type()->depth(), n);
  EXPECT_EQ(loadRaw<std::int32_t>(r.objects[0]->data()), 99);
}

}  // namespace
}  // namespace tolvex
