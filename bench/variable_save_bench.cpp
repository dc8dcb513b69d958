// Saving and loading the game variables as the context manager does: a graph of N objects (the
// game variables, an array of N child objects chained to each other) with N / 10 live variable
// references that a later holder writes by index. Beside it, in the same run, the reference:
// copying the same number of bytes. The complexity fit shows that both grow linearly in N
// (references are found through an index of the live list, objects and types through hash
// maps).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/script/variable_manager.h"
#include "framework/io/stream_memory.h"
#include "tests/support/rebuilt_scenario.h"

namespace {

struct World {
  std::unique_ptr<kiv::SecReader> scenario;
  std::unique_ptr<kiv::VariableManager> vm;
  std::vector<tolvex::VariableRef> refs;
  std::vector<std::uint8_t> saved;
};

std::uint32_t memberOffset(const tolvex::Type* record, const char* name) {
  const auto* r = static_cast<const tolvex::RecordType*>(record);
  return r->memberOffset(r->memberIndexByName(name));
}

void save(World& w, vell::io::ByteArrayOutputStream& out) {
  w.vm->gameContext().write(out);
  for (const tolvex::VariableRef& r : w.refs) w.vm->writeVariableRef(out, r);
}

std::unique_ptr<World> makeWorld(std::uint32_t n) {
  auto w = std::make_unique<World>();
  w->scenario = scripttest::openRebuilt(scripttest::Build());
  w->vm = std::make_unique<kiv::VariableManager>(*w->scenario);
  const auto t = scripttest::typeIndexes(false);
  const tolvex::TypePtr& childType = w->scenario->types()->typeAt(t.child);
  auto slots = std::make_shared<tolvex::ArrayType>(std::make_shared<tolvex::PrimitiveType>(tolvex::kKindObject), n);
  tolvex::ObjectRef array = tolvex::Object::create(slots);
  const std::uint32_t v = memberOffset(childType.get(), "v"), back = memberOffset(childType.get(), "back");
  tolvex::Object* previous = nullptr;
  for (std::uint32_t i = 0; i < n; ++i) {
    tolvex::ObjectRef c = tolvex::Object::create(childType);
    tolvex::storeRaw<std::int32_t>(c->data() + v, static_cast<std::int32_t>(i));
    if (previous) {
      previous->retain();
      tolvex::storeObjectSlot(c->data() + back, previous);
    }
    c->retain();
    tolvex::storeObjectSlot(array->data() + i * tolvex::kObjectSlotSize, c.get());
    if (i % 10 == 0) {
      const tolvex::Type* vType = static_cast<const tolvex::RecordType*>(childType.get())->memberType(0).get();
      w->refs.push_back(w->vm->makeVariableRef(tolvex::ObjectPosition(c, v, vType)));
    }
    previous = c.get();
  }
  array->retain();
  tolvex::Object* game = w->vm->gameVariables();
  tolvex::storeObjectSlot(game->data() + memberOffset(game->type(), "child"), array.get());
  vell::io::ByteArrayOutputStream out;
  save(*w, out);
  w->saved.assign(out.buffer(), out.buffer() + out.length());
  return w;
}

void BM_SaveVariables(benchmark::State& state) {
  auto w = makeWorld(static_cast<std::uint32_t>(state.range(0)));
  for (auto _ : state) {
    vell::io::ByteArrayOutputStream out;
    out.reserve(w->saved.size());
    save(*w, out);
    benchmark::DoNotOptimize(out.buffer());
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(w->saved.size()));
}
BENCHMARK(BM_SaveVariables)->Arg(10000)->Arg(30000)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_LoadVariables(benchmark::State& state) {
  auto w = makeWorld(static_cast<std::uint32_t>(state.range(0)));
  for (auto _ : state) {
    w->vm->gameContext().clear();
    vell::io::MemoryInputStream in(w->saved.data(), w->saved.data() + w->saved.size());
    if (!w->vm->gameContext().read(in)) state.SkipWithError("load failed");
    for (std::size_t i = 0; i < w->refs.size(); ++i) benchmark::DoNotOptimize(w->vm->readVariableRef(in));
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(w->saved.size()));
}
BENCHMARK(BM_LoadVariables)->Arg(10000)->Arg(30000)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// Reference: copying the saved block's bytes.
void BM_CopySavedBytes(benchmark::State& state) {
  auto w = makeWorld(static_cast<std::uint32_t>(state.range(0)));
  std::vector<std::uint8_t> copy(w->saved.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), w->saved.data(), w->saved.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(w->saved.size()));
}
BENCHMARK(BM_CopySavedBytes)->Arg(10000)->Arg(30000)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
