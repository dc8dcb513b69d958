// The script machine beside Lua 5.4 in one run: a counting loop (instructions and iterations
// per second), the three-byte option expression every command option pays (with the heap
// allocations it makes counted), and object creation and release.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <atomic>
#include <cstdlib>
#include <new>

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
// a local variable: 8 instructions per iteration. (The machine takes "i + 1 into i" with the
// "i < n, jump" behind it together, so it dispatches once per iteration; instructions are
// counted as written.)
ByteVector frameLoop(std::int32_t n) {
  return Expr()
      .op(op::zero)  // the result, below the frame
      .enterFrame()
      .op(op::zero)  // local 1: i
      .jump("test")
      .label("body")
      .local(1)
      .i32(1)
      .op(op::add32)
      .setLocal(1)
      .label("test")
      .local(1)
      .i32(n)
      .op(op::lt32)
      .jumpIf("body")
      .local(1)
      .setLocal(-1)
      .leaveFrame()
      .halt()
      .bytes();
}
constexpr int kFrameLoopInstructionsPerIteration = 8;

// The counter kept on the stack: 6 instructions per iteration (dispatched twice: "+ 1" and
// "copy, < n, jump" are each taken together).
ByteVector stackLoop(std::int32_t n) {
  return Expr().op(op::zero).label("loop").i32(1).op(op::add32).dup().i32(n).op(op::lt32).jumpIf("loop").halt().bytes();
}
constexpr int kStackLoopInstructionsPerIteration = 6;

void runLoop(benchmark::State& state, const ByteVector& code, int perIteration) {
  auto types = std::make_shared<tolvex::TypeManager>();
  for (auto _ : state) {
    kiv::ExpressionEvaluator ev(nullptr, code.data(), static_cast<std::uint32_t>(code.size()), 0, types, nullptr);
    if (!ev.run() || ev.resultInt32() != kLoopCount) state.SkipWithError("loop failed");
    benchmark::DoNotOptimize(ev.resultInt32());
  }
  state.SetItemsProcessed(state.iterations() * kLoopCount);
  state.counters["instructions/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kLoopCount * perIteration, benchmark::Counter::kIsRate);
}

void BM_CountingLoop_Tolvex_FrameLocal(benchmark::State& state) {
  runLoop(state, frameLoop(kLoopCount), kFrameLoopInstructionsPerIteration);
}
BENCHMARK(BM_CountingLoop_Tolvex_FrameLocal)->Unit(benchmark::kMillisecond);

void BM_CountingLoop_Tolvex_StackTop(benchmark::State& state) {
  runLoop(state, stackLoop(kLoopCount), kStackLoopInstructionsPerIteration);
}
BENCHMARK(BM_CountingLoop_Tolvex_StackTop)->Unit(benchmark::kMillisecond);

// The same loop in Lua 5.4 with a local variable, in a register slot of Lua's stack as ours is in
// a stack cell (LT with its JMP, ADDI skipping its MMBINI, JMP: three dispatches per iteration).
void BM_CountingLoop_Lua54(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  if (luaL_dostring(L, "function count(n) local i = 0 while i < n do i = i + 1 end return i end") != LUA_OK) {
    state.SkipWithError("lua setup failed");
  }
  for (auto _ : state) {
    lua_getglobal(L, "count");
    lua_pushinteger(L, kLoopCount);
    lua_call(L, 1, 1);
    if (lua_tointeger(L, -1) != kLoopCount) state.SkipWithError("loop failed");
    lua_pop(L, 1);
  }
  lua_close(L);
  state.SetItemsProcessed(state.iterations() * kLoopCount);
}
BENCHMARK(BM_CountingLoop_Lua54)->Unit(benchmark::kMillisecond);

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
