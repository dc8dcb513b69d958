// The native function registry and the binding of the scenario's IMPORT_FUNS.
#include "engine/script/native_function.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/script/native_call.h"
#include "engine/script/sec_reader.h"
#include "tests/engine/script/machine_harness.h"
#include "tests/support/script_test_util.h"

namespace scripttest {
namespace {

using namespace tolvex;
using kiv::NativeFunctionId;
using vell::testsupport::Opt;

const char* const kFloorGuid = "{E4244749-689E-46EC-8EF6-B87B096EA3D0}";
// The same identifier as kFloorGuid, split into fields. The two must be changed together, since
// functions are registered with one and imported with the other.
const NativeFunctionId kFloor{0xE4244749, 0x689E, 0x46EC, {0x8E, 0xF6, 0xB8, 0x7B, 0x09, 0x6E, 0xA3, 0xD0}};

// Fixture that binds import lists taken from real scenario bytes and looks into the table the
// registry builds from them. Scripts then call the functions by their place in that list.
class NativeFunctionTest : public MachineTest {
 protected:
  // The scenario's IMPORT_FUNS as the scenario reader gives it.
  kiv::SecOptionTuplePtr imports(std::vector<Opt> items) {
    auto file = vell::testsupport::basicScenario().options(Opt::map({{"IMPORT_FUNS", Opt::tuple(std::move(items))}})).bytes();
    // Each call replaces the reader of the call before.
    reader = std::make_unique<kiv::SecReader>();
    // This has to be EXPECT and not ASSERT, because ASSERT returns without a value and this
    // function must return one.
    EXPECT_TRUE(openBytes(*reader, file));
    return reader->getOptionTuple("IMPORT_FUNS");
  }
  // Entry i's two members.
  std::pair<std::int64_t, std::int64_t> entry(std::uint32_t i) {
    const Object* t = natives.importTable().get();
    const auto* a = static_cast<const ArrayType*>(t->type());
    const std::uint8_t* at = t->data() + a->memberOffset(i);
    // Both members are 64-bit integers, so the second starts 8 bytes after the first.
    return {loadRaw<std::int64_t>(at), loadRaw<std::int64_t>(at + 8)};
  }
  std::unique_ptr<kiv::SecReader> reader;
};

TEST_F(NativeFunctionTest, KeysAreTheIdentifiersBytesInGuidOrder) {
  const std::string k = kFloor.key();
  // The first three fields are stored little-endian, so 0xE4244749 becomes 49 47 24 E4 and 0x689E
  // becomes 9E 68. The last eight bytes keep their order.
  const std::uint8_t expected[16] = {0x49, 0x47, 0x24, 0xE4, 0x9E, 0x68, 0xEC, 0x46,
                                     0x8E, 0xF6, 0xB8, 0x7B, 0x09, 0x6E, 0xA3, 0xD0};
  ASSERT_EQ(k.size(), 16u);
  EXPECT_EQ(std::memcmp(k.data(), expected, 16), 0);
  EXPECT_EQ(k, vell::testsupport::guidKey(kFloorGuid));
  // The length is given explicitly because the first byte is zero and would otherwise end the
  // string.
  EXPECT_EQ(kiv::hexKey(std::string("\x00\x01\x0a\xff", 4)), "00010aff");
}

TEST_F(NativeFunctionTest, BoundScenarioCallsReachTheFirstRegistration) {
  int first = 0, second = 0;
  natives.addFunction(kFloor, [&](ExecutionContext& c) {
    NativeCall call(c, 1);
    ++first;
    call.returnDouble(std::floor(call.doubleArg(0)));
  });
  // Registers the same identifier again, through the overload that takes separate fields. The
  // counters show that the earlier function is kept.
  natives.addFunction(kFloor.data1, kFloor.data2, kFloor.data3, kFloor.data4, [&](ExecutionContext&) { ++second; });
  ASSERT_TRUE(natives.bindImports(imports({Opt::guid(kFloorGuid), Opt::binary(""), Opt::guid(kFloorGuid)})));
  // The table: three records {"fun", "data"} of 64-bit integers; the empty binary stays zero.
  const auto* t = static_cast<const ArrayType*>(natives.importTable()->type());
  ASSERT_EQ(t->elementCount(), 3u);
  const auto* rec = static_cast<const RecordType*>(t->elementType().get());
  ASSERT_EQ(rec->memberCount(), 2u);
  EXPECT_EQ(rec->member(0).name, "fun");
  EXPECT_EQ(rec->member(1).name, "data");
  EXPECT_EQ(static_cast<const PrimitiveType*>(rec->memberType(1).get())->kind(), kKindInt64);
  EXPECT_NE(entry(0).first, 0);
  // Naming a function twice gives two equal entries, so a call through either reaches the same
  // function.
  EXPECT_EQ(entry(0), entry(2));
  EXPECT_EQ(entry(1), std::make_pair(std::int64_t{0}, std::int64_t{0}));

  ASSERT_TRUE(run(Expr().nativeCall(2, {Expr().f64(-2.5)}).halt())) << error();
  // Rounding down gives -3, where cutting off the fraction would give -2, so the result shows that
  // the registered function ran.
  EXPECT_EQ(cell(0).float64(), -3.0);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  // Entry 1 came from the empty binary and is zero. Binding accepts that, and the error appears
  // only when a script calls it.
  EXPECT_EQ(failure(Expr().nativeCall(1, {Expr().f64(-2.5)}).halt()), msg::kInvalidNativeFunctionCall);
}

// A function without a result reads its arguments from the cells right below the extra one;
// it needs n + 1 cells where a function with a result needs n + 2.
TEST_F(NativeFunctionTest, AFunctionWithoutAResultNeedsNoResultCell) {
  std::vector<std::int32_t> seen;
  natives.addFunction(kFloor, [&](ExecutionContext& c) {
    NativeCall call(c, 2, NativeCall::Result::kNone);
    seen = {call.int32Arg(0), call.int32Arg(1)};
  });
  ASSERT_TRUE(natives.bindImports(imports({Opt::guid(kFloorGuid)})));
  // Pushes the given arguments and one extra zero cell, then the call. With {7, 9} that is 3
  // cells, just enough for two arguments; with {7} it is 2, one too few.
  auto callWith = [](std::initializer_list<std::int32_t> cells) {
    Expr e;
    for (std::int32_t v : cells) e.i32(v);
    return e.op(vell::testsupport::op::zero).op(vell::testsupport::op::native).u8(3).u32(0).halt();
  };
  ASSERT_TRUE(run(callWith({7, 9}))) << error();
  // Argument 0 is the one pushed first, that is, the deepest cell.
  EXPECT_EQ(seen, (std::vector<std::int32_t>{7, 9}));
  EXPECT_EQ(failure(callWith({7})), msg::kShortStackSize);
}

TEST_F(NativeFunctionTest, AMissingFunctionIsReportedByItsKey) {
  natives.addFunction(kFloor, [](ExecutionContext&) {});
  ASSERT_TRUE(natives.bindImports(imports({Opt::guid(kFloorGuid)})));
  const ObjectRef before = natives.importTable();
  std::string key;
  // Bytes 0 to 15 in order, so the message must print them as stored, without the field swapping
  // used in written GUIDs.
  for (int i = 0; i < 16; ++i) key.push_back(static_cast<char>(i));
  // The first element can be bound and the second cannot. The failure of one element must leave
  // the table as it was, with no partly bound list.
  EXPECT_FALSE(natives.bindImports(imports({Opt::guid(kFloorGuid), Opt::binary(key), Opt::binary("nonsense")})));
  ASSERT_EQ(recorder->lines.size(), 1u) << "later elements are not examined";
  EXPECT_EQ(recorder->lines[0],
            u"Native function '000102030405060708090a0b0c0d0e0f' specified by scenario program is not found.");
  EXPECT_EQ(natives.importTable(), before) << "no table is installed";
  // An element that is not a binary fails silently.
  EXPECT_FALSE(natives.bindImports(imports({Opt::integer(3)})));
  // Still the single line from the earlier failure, so the wrong element type added none.
  EXPECT_EQ(recorder->lines.size(), 1u);
  // An empty or absent list binds nothing and succeeds.
  EXPECT_TRUE(natives.bindImports(imports({})));
  EXPECT_TRUE(natives.bindImports(nullptr));
  // Success with nothing to bind leaves the earlier table in place and does not clear it.
  EXPECT_EQ(natives.importTable(), before);
}

}  // namespace
}  // namespace scripttest
