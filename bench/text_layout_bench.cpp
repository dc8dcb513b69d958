// Text layout and animation costs. The reveal step (one more character, laid out again) is
// measured against a layout that rebuilds every paragraph from scratch, the work the reuse of
// unchanged paragraphs saves.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/screen/animation.h"
#include "framework/screen/text_layout.h"

namespace {

using namespace vell::textlayout;

// Mixed Japanese and Latin with a ruby over two kanji every 20 characters (synthetic metrics:
// full-width 24 px, Latin 12 px, ruby characters 12 px).
const std::u32string kSample =
    U"吾輩は猫である。名前はまだ無い。Where was I born? どこで生れたかとんと見当がつかぬ。"
    U"何でも薄暗いじめじめした所でニャーニャー泣いていた事だけは記憶している。「吾輩はここで始めて人間というものを見た」。"
    U"The quick brown fox jumps over the lazy dog, 1234567890.";

struct Source {
  std::vector<std::shared_ptr<Inline>> items;  // in text order; nullptr starts a paragraph
};

std::shared_ptr<Inline> makeItem(char32_t c) {
  auto i = std::make_shared<Inline>();
  i->code = static_cast<std::int32_t>(c);
  const bool wide = c >= 0x2E80;
  i->emAdvance = 24;
  i->advance = wide ? 24 : 12;
  i->ascent = 20;
  i->height = 24;
  return i;
}

Source makeSource(int paragraphs, int perParagraph) {
  Source s;
  std::shared_ptr<RubyText> ruby;
  int sinceRuby = 0;
  for (int p = 0; p < paragraphs; ++p) {
    if (p > 0) s.items.push_back(nullptr);
    for (int k = 0; k < perParagraph; ++k) {
      const char32_t c = kSample[static_cast<std::size_t>(p * perParagraph + k) % kSample.size()];
      auto item = makeItem(c);
      if (++sinceRuby >= 20 && c >= 0x4E00) {
        if (!ruby) {
          ruby = std::make_shared<RubyText>();
          for (int r = 0; r < 3; ++r) {
            auto rc = makeItem(U'か');
            rc->advance = rc->emAdvance = 12;
            rc->ascent = 10;
            rc->height = 12;
            ruby->items.push_back(rc);
          }
          ruby->width = 36;
        }
        item->rubyText = ruby;
        if (sinceRuby >= 21) {
          ruby.reset();
          sinceRuby = 0;
        }
      }
      s.items.push_back(item);
    }
  }
  return s;
}

void append(Layouter& lay, const std::shared_ptr<Inline>& item) {
  if (item)
    lay.addInline(item);
  else
    lay.newLogicalLine();
}

void BM_LayoutTenParagraphs(benchmark::State& state) {
  const Source src = makeSource(10, 200);
  Layouter lay;
  lay.setFixedLineLength(state.range(0) ? -1 : 600);
  for (const auto& i : src.items) append(lay, i);
  for (auto _ : state) {
    // A fresh layout every time: drop the built paragraphs.
    Layouter fresh;
    fresh.setFixedLineLength(state.range(0) ? -1 : 600);
    for (const auto& i : src.items) append(fresh, i);
    fresh.layout();
    benchmark::DoNotOptimize(fresh.totalCrossExtent());
  }
  state.SetItemsProcessed(state.iterations() * 2000);
  state.SetLabel(state.range(0) ? "chosen line length" : "fixed line length");
}
BENCHMARK(BM_LayoutTenParagraphs)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One reveal step: append the next item, lay out again. 500 steps per iteration, after
// range(0) full paragraphs already laid out; per_step is the time of one step.
void revealSteps(benchmark::State& state, bool reuse) {
  const int before = static_cast<int>(state.range(0));
  const Source full = makeSource(before, 200);
  const Source src = makeSource(3, 200);
  const std::size_t steps = 500;
  auto prefill = [&](Layouter& lay) {
    lay.setFixedLineLength(600);
    for (const auto& i : full.items) append(lay, i);
    if (before > 0) lay.newLogicalLine();
  };
  for (auto _ : state) {
    state.PauseTiming();
    Layouter lay;
    prefill(lay);
    lay.layout();
    state.ResumeTiming();
    for (std::size_t k = 0; k < steps && k < src.items.size(); ++k) {
      append(lay, src.items[k]);
      if (reuse) {
        lay.layout();
      } else {
        Layouter fresh;
        prefill(fresh);
        for (std::size_t j = 0; j <= k; ++j) append(fresh, src.items[j]);
        fresh.layout();
        benchmark::DoNotOptimize(fresh.totalCrossExtent());
      }
    }
    benchmark::DoNotOptimize(lay.totalCrossExtent());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(steps));
  // Seconds per step (printed with an SI prefix: "u" is microseconds).
  state.counters["per_step"] = benchmark::Counter(static_cast<double>(steps),
                                                  benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
void BM_RevealStep(benchmark::State& state) { revealSteps(state, true); }
void BM_RevealStepRebuildingAll(benchmark::State& state) { revealSteps(state, false); }
BENCHMARK(BM_RevealStep)->Arg(0)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RevealStepRebuildingAll)->Arg(0)->Arg(9)->Unit(benchmark::kMillisecond);

// 200 running animation tasks: the commit pass of one frame.
struct Target : vell::animation::AnimationTargetElement {
  double v[4] = {0, 0, 0, 0};
  int commits = 0;
  double getValue(std::int32_t i) override { return v[i & 3]; }
  void setValue(std::int32_t i, double x) override { v[i & 3] = x; }
  void applyValues() override { ++commits; }
};

class BenchManager : public vell::animation::AnimationManager {};

void BM_AnimationFrame(benchmark::State& state) {
  using namespace vell::animation;
  const int n = 200;
  std::vector<Target> targets(static_cast<std::size_t>(n / 4));
  BenchManager m;
  for (int i = 0; i < n; ++i) {
    AnimationParams p;
    p.target = &targets[static_cast<std::size_t>(i / 4)];
    p.property = i % 4;
    p.kind = i % 3 == 0 ? 2 : i % 3 == 1 ? 1 : 0;
    p.duration = 3'600'000'000'000;  // an hour: they never end during the run
    p.keyValues = {0, 100, 50, 200};
    p.splinePoints = {{0.25, 0.1, 0.25, 1.0}, {0.42, 0, 0.58, 1}, {0.1, 0.2, 0.3, 0.4}};
    p.spreadKeyTimes();
    m.add(i, p);
    m.startTask(i, true, false, 0, 0);
  }
  std::int64_t t = 0;
  for (auto _ : state) {
    t += 16'666'667;
    m.tick(t, t);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AnimationFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
