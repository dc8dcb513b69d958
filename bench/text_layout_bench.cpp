// Text layout and animation costs. The reveal step (one more character, laid out again) is timed
// beside the five layout steps run over every paragraph, the work that keeping the lines of
// unchanged paragraphs saves, and after 10 paragraphs beside after 1.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/pair_timing.h"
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

// A fresh layout of range(0) paragraphs of 200 items (1 and 10: the size of the text).
void BM_Layout(benchmark::State& state) {
  const int paragraphs = static_cast<int>(state.range(0));
  const bool chosen = state.range(1) != 0;
  const Source src = makeSource(paragraphs, 200);
  for (auto _ : state) {
    Layouter fresh;
    fresh.setFixedLineLength(chosen ? -1 : 600);
    for (const auto& i : src.items) append(fresh, i);
    fresh.layout();
    benchmark::DoNotOptimize(fresh.totalCrossExtent());
  }
  state.SetItemsProcessed(state.iterations() * paragraphs * 200);
  state.SetLabel(chosen ? "chosen line length" : "fixed line length");
}
BENCHMARK(BM_Layout)->ArgNames({"paragraphs", "chosen"})->ArgsProduct({{1, 10}, {0, 1}})->Unit(benchmark::kMicrosecond);

// Reveal steps: the next item appended, the text laid out again, 500 times (through three
// paragraphs of 200), after `before` full paragraphs already laid out.
constexpr std::size_t kRevealSteps = 500;

class Reveal {
 public:
  explicit Reveal(int before) : full_(makeSource(before, 200)), src_(makeSource(3, 200)), before_(before) {}
  // Untimed: the paragraphs before, laid out, and a new one begun.
  void prepare() {
    lay_ = std::make_unique<Layouter>();
    lay_->setFixedLineLength(600);
    for (const auto& i : full_.items) append(*lay_, i);
    if (before_ > 0) lay_->newLogicalLine();
    lay_->layout();
  }
  // `allSteps`: the five steps each over every paragraph, as layout() would run them without
  // keeping the lines of unchanged paragraphs.
  void run(bool allSteps) {
    for (std::size_t k = 0; k < kRevealSteps && k < src_.items.size(); ++k) {
      append(*lay_, src_.items[k]);
      if (allSteps) {
        lay_->syncLayoutedLines();
        lay_->breakAll(600);
        lay_->computeExtent();
        lay_->alignAndPlace();
      } else {
        lay_->layout();
      }
    }
    benchmark::DoNotOptimize(lay_->totalCrossExtent());
  }

 private:
  Source full_, src_;
  int before_;
  std::unique_ptr<Layouter> lay_;
};

void perStep(benchmark::State& state, const char* name) {
  state.counters[std::string(name) + "_step_us"] = state.counters[std::string(name) + "_us"] / kRevealSteps;
}

// One reveal step after 1 or 10 paragraphs: layout() beside the five steps over every paragraph.
void BM_RevealStep(benchmark::State& state) {
  const int paragraphs = static_cast<int>(state.range(0));
  Reveal ours(paragraphs - 1), all(paragraphs - 1);
  vell::bench::timeInterleaved(state, 1,
                               {{"ours", [&] { ours.run(false); }, [&] { ours.prepare(); }},
                                {"all_steps", [&] { all.run(true); }, [&] { all.prepare(); }}});
  perStep(state, "ours");
  perStep(state, "all_steps");
}
BENCHMARK(BM_RevealStep)->ArgName("paragraphs")->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// A step after 10 paragraphs beside a step after 1, both by layout(): "ratio" is the time after 10
// over the time after 1 (a step costs its own paragraph's work: at most 1.2).
void BM_RevealStepGrowth(benchmark::State& state) {
  Reveal one(0), ten(9);
  vell::bench::timeInterleaved(state, 1,
                               {{"after_1", [&] { one.run(false); }, [&] { one.prepare(); }},
                                {"after_10", [&] { ten.run(false); }, [&] { ten.prepare(); }}});
  perStep(state, "after_1");
  perStep(state, "after_10");
}
BENCHMARK(BM_RevealStepGrowth)->Unit(benchmark::kMillisecond);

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
