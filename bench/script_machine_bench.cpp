// The script machine beside Lua 5.4 in one run: a counting loop with its bound a literal or a
// local, timed as pairs with Lua, the three-byte option expression every command option pays
// (with the heap allocations it makes counted), and object creation and release.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "bench/pair_timing.h"
#include "engine/script/expression_evaluator.h"
#include "engine/script/native_function.h"
#include "engine/script/tolvex_object.h"
#include "tests/support/expr_builder.h"

// Every heap allocation of the process, counted. (The compiler takes the replaced pair for the
// built-in one and would warn that malloc's memory reaches free through operator delete.)
namespace {
std::atomic<std::uint64_t> gAllocations{0};
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using vell::testsupport::ByteVector;
using vell::testsupport::Expr;
namespace op = vell::testsupport::op;

constexpr std::int32_t kLoopCount = 1000000;

// i = 0; while (i < n) i = i + 1;  with i a frame local, as a compiler of the language lays out
// a local variable, and the bound n either a literal or a second local (as Lua keeps it): 8
// instructions per iteration. (The machine takes "i + 1 into i" with the "i < n, jump" behind it
// together, so it dispatches once per iteration; instructions are counted as written.)
ByteVector frameLoop(std::int32_t n, bool boundInLocal) {
  Expr e;
  e.op(op::zero)  // the result, below the frame
      .enterFrame()
      .op(op::zero);  // local 1: i
  if (boundInLocal) e.i32(n);  // local 2: n
  e.jump("test").label("body").local(1).i32(1).op(op::add32).setLocal(1).label("test").local(1);
  if (boundInLocal) {
    e.local(2);
  } else {
    e.i32(n);
  }
  return e.op(op::lt32).jumpIf("body").local(1).setLocal(-1).leaveFrame().halt().bytes();
}
constexpr int kFrameLoopInstructionsPerIteration = 8;

// The counter kept on the stack: 6 instructions per iteration (dispatched twice: "+ 1" and
// "copy, < n, jump" are each taken together).
ByteVector stackLoop(std::int32_t n) {
  return Expr().op(op::zero).label("loop").i32(1).op(op::add32).dup().i32(n).op(op::lt32).jumpIf("loop").halt().bytes();
}
constexpr int kStackLoopInstructionsPerIteration = 6;

bool runOnce(const ByteVector& code, const std::shared_ptr<tolvex::TypeManager>& types) {
  kiv::ExpressionEvaluator ev(nullptr, code.data(), static_cast<std::uint32_t>(code.size()), 0, types, nullptr);
  const bool ok = ev.run() && ev.resultInt32() == kLoopCount;
  benchmark::DoNotOptimize(ok);
  return ok;
}

// The same loop in Lua 5.4 with local variables, in register slots of Lua's stack as ours are in
// stack cells (LT with its JMP, ADDI skipping its MMBINI, JMP: three dispatches per iteration).
class LuaCount {
 public:
  LuaCount() : L_(luaL_newstate()) {
    luaL_openlibs(L_);
    ok_ = luaL_dostring(L_, "function count(n) local i = 0 while i < n do i = i + 1 end return i end") == LUA_OK;
  }
  ~LuaCount() { lua_close(L_); }
  LuaCount(const LuaCount&) = delete;
  LuaCount& operator=(const LuaCount&) = delete;
  bool run() {
    lua_getglobal(L_, "count");
    lua_pushinteger(L_, kLoopCount);
    lua_call(L_, 1, 1);
    const bool ok = ok_ && lua_tointeger(L_, -1) == kLoopCount;
    lua_pop(L_, 1);
    return ok;
  }

 private:
  lua_State* L_;
  bool ok_;
};

// Ours beside Lua, interleaved: the bound a literal (0: the test is one instruction pair taken
// together) or a second local (1).
void BM_CountingLoop(benchmark::State& state) {
  const bool boundInLocal = state.range(0) != 0;
  const ByteVector code = frameLoop(kLoopCount, boundInLocal);
  auto types = std::make_shared<tolvex::TypeManager>();
  LuaCount lua;
  bool ok = runOnce(code, types) && lua.run();
  vell::bench::timeInterleaved(state, 1,
                               {{"ours", [&] { ok = runOnce(code, types) && ok; }, {}},
                                {"lua", [&] { ok = lua.run() && ok; }, {}}});
  if (!ok) state.SkipWithError("loop failed");
  state.SetLabel(boundInLocal ? "bound in a local" : "literal bound");
  state.counters["ours_instructions/s"] = kLoopCount * kFrameLoopInstructionsPerIteration / (state.counters["ours_us"] * 1e-6);
}
BENCHMARK(BM_CountingLoop)->ArgName("boundInLocal")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CountingLoop_StackTop(benchmark::State& state) {
  const ByteVector code = stackLoop(kLoopCount);
  auto types = std::make_shared<tolvex::TypeManager>();
  for (auto _ : state) {
    if (!runOnce(code, types)) state.SkipWithError("loop failed");
  }
  state.SetItemsProcessed(state.iterations() * kLoopCount);
  state.counters["instructions/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kLoopCount * kStackLoopInstructionsPerIteration, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CountingLoop_StackTop)->Unit(benchmark::kMillisecond);

// 0x13 0x05 0xFF as a command option (length first), read the way every option is: an
// evaluator made on the stack, the value taken, the evaluator gone.
void BM_OptionExpression(benchmark::State& state) {
  const ByteVector code = {0x03, 0x00, 0x13, 0x05, 0xFF};
  auto types = std::make_shared<tolvex::TypeManager>();
  kiv::NativeFunctionManager natives;
  std::int64_t sum = 0;
  const std::uint64_t before = gAllocations.load();
  for (auto _ : state) {
    kiv::ExpressionEvaluator ev(nullptr, code.data(), static_cast<std::uint32_t>(code.size()), 0, types, &natives);
    ev.evaluate();
    sum += ev.resultInt32();
  }
  const std::uint64_t allocations = gAllocations.load() - before;
  benchmark::DoNotOptimize(sum);
  if (sum != 5 * static_cast<std::int64_t>(state.iterations())) state.SkipWithError("wrong result");
  state.SetItemsProcessed(state.iterations());
  state.counters["allocations/evaluation"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OptionExpression);

// A record of a number, a string object and a flag: created zeroed and released.
void BM_ObjectCreateRelease(benchmark::State& state) {
  auto i32 = std::make_shared<tolvex::PrimitiveType>(tolvex::kKindInt32);
  auto obj = std::make_shared<tolvex::PrimitiveType>(tolvex::kKindObject);
  auto i8 = std::make_shared<tolvex::PrimitiveType>(tolvex::kKindInt8);
  auto rec = std::make_shared<tolvex::RecordType>(
      std::vector<tolvex::RecordType::Member>{{"n", i32}, {"s", obj}, {"f", i8}});
  for (auto _ : state) {
    tolvex::ObjectRef o = tolvex::Object::create(rec);
    benchmark::DoNotOptimize(o.get());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ObjectCreateRelease);

// The same through byte code: 0x20 (new object) and 0x52 (pop) in a loop of 1000.
void BM_ObjectCreateRelease_ByteCode(benchmark::State& state) {
  auto types = std::make_shared<tolvex::TypeManager>();
  auto i32 = std::make_shared<tolvex::PrimitiveType>(tolvex::kKindInt32);
  types->addType(std::make_shared<tolvex::RecordType>(std::vector<tolvex::RecordType::Member>{{"n", i32}, {"m", i32}}));
  const ByteVector code = Expr()
                              .op(op::zero)
                              .label("loop")
                              .op(op::newObject)
                              .u32(0)
                              .pop()
                              .i32(1)
                              .op(op::add32)
                              .dup()
                              .i32(1000)
                              .op(op::lt32)
                              .jumpIf("loop")
                              .halt()
                              .bytes();
  for (auto _ : state) {
    kiv::ExpressionEvaluator ev(nullptr, code.data(), static_cast<std::uint32_t>(code.size()), 0, types, nullptr);
    if (!ev.run()) state.SkipWithError("loop failed");
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ObjectCreateRelease_ByteCode);

}  // namespace
