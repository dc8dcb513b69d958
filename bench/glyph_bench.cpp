// Glyph costs: distinct kanji at 24 px with an outline, each selected with its mask for an
// outline pass (grown by 2) and a body pass, from an empty cache (cold, rendering every glyph)
// against the same set again (warm), at 50 and 500 kanji (1x and 10x; both fit the cache's
// megapixel, so the warm runs render nothing), and 1000, which does not fit: its warm run
// renders again what the cache had to let go.
#include <benchmark/benchmark.h>

#include "bench/private_fonts.h"
#include "framework/screen/glyph_cache.h"

namespace {

using namespace vell::image;

using vell::bench::usePrivateFonts;

void selectAll(RasterFont& font, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t c = 0x4E00 + i * 7;
    for (const int grow : {2, 0}) {
      font.setOutline(grow, grow, 1);
      if (font.selectGlyph(c)) benchmark::DoNotOptimize(font.getGlyphMask());
    }
  }
}

void BM_KanjiCold(benchmark::State& state) {
  if (!usePrivateFonts(state)) return;
  RasterFont font;
  FontDesc d;
  d.face = u"sans-serif";
  d.size = 24;
  font.setFont(d);
  for (auto _ : state) {
    state.PauseTiming();
    GlyphCache::instance().clear();
    font.setFont(d);  // drops the current glyph
    state.ResumeTiming();
    selectAll(font, static_cast<std::int32_t>(state.range(0)));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_KanjiCold)->ArgName("kanji")->Arg(50)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_KanjiWarm(benchmark::State& state) {
  if (!usePrivateFonts(state)) return;
  GlyphCache::instance().clear();
  RasterFont font;
  FontDesc d;
  d.face = u"sans-serif";
  d.size = 24;
  font.setFont(d);
  selectAll(font, static_cast<std::int32_t>(state.range(0)));
  for (auto _ : state) selectAll(font, static_cast<std::int32_t>(state.range(0)));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["cache_pixels"] = static_cast<double>(GlyphCache::instance().totalPixels());
}
BENCHMARK(BM_KanjiWarm)->ArgName("kanji")->Arg(50)->Arg(500)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// Making a font for a description (the text area does it whenever the character attributes
// change): face matching, opening the face's size, reading the metrics.
void BM_SetFont(benchmark::State& state) {
  if (!usePrivateFonts(state)) return;
  RasterFont font;
  FontDesc d;
  d.face = u"sans-serif";
  int i = 0;
  for (auto _ : state) {
    d.size = 16 + (i++ & 7);
    benchmark::DoNotOptimize(font.setFont(d));
  }
}
BENCHMARK(BM_SetFont)->Unit(benchmark::kMicrosecond);

}  // namespace
