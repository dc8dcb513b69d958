// The settings window's font list on this machine's installed faces (the system's font
// configuration, 100 and more faces on a desktop): what opening the window costs (listing the
// faces and building the list), what the first opening of the list costs (a sample drawn for
// every face) and a later opening (the samples from the cache), beside the bare fontconfig
// listing of the faces. The samples are drawn only when the list opens, so the window itself
// opens at the listing's cost.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/layers/virtual_font.h"
#include "engine/script/user_settings.h"
#include "engine/windows/setting_item_ui.h"
#include "framework/ui/panel.h"

namespace {

// A font item over the listed faces, as a virtual font's item is.
class FaceItem final : public kiv::SettingItemString {
 public:
  explicit FaceItem(std::vector<std::u16string> faces)
      : SettingItemString(u"VirtualFontName_bench", u""), faces_(std::move(faces)) {}
  std::int32_t getKind() const override { return kStringChoice; }
  std::int32_t getStringChoiceCount() const override { return static_cast<std::int32_t>(faces_.size()); }
  std::optional<std::u16string> getChoiceCaption(std::int32_t i) const override {
    if (i < 0 || i >= getStringChoiceCount()) return std::nullopt;
    return faces_[static_cast<std::size_t>(i)];
  }

 private:
  std::vector<std::u16string> faces_;
};

std::vector<std::u16string> listFaces() {
  kiv::FontEnumerator faces(0);
  faces.enumerate();
  return faces.faces();
}

void BM_FontconfigListing(benchmark::State& state) {
  std::size_t n = 0;
  for (auto _ : state) n = listFaces().size();
  state.counters["faces"] = static_cast<double>(n);
}
BENCHMARK(BM_FontconfigListing)->Unit(benchmark::kMillisecond);

// Listing plus the font widget the window builds for the item.
void BM_OpenWindowFontWidget(benchmark::State& state) {
  for (auto _ : state) {
    FaceItem item(listFaces());
    auto parent = vell::imagecompo::makeComponent<vell::wul::Panel>(nullptr, "", "");
    auto widget = kiv::makeSettingItemUI(parent.get(), item, nullptr);
    benchmark::DoNotOptimize(widget.get());
  }
}
BENCHMARK(BM_OpenWindowFontWidget)->Unit(benchmark::kMillisecond);

// The entries of the opened list: a sample per face, drawn (cold) or from the cache (warm).
void openList(benchmark::State& state, bool cold) {
  const std::vector<std::u16string> faces = listFaces();
  kiv::SettingItemUIFontString::resetSamples();
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      kiv::SettingItemUIFontString::resetSamples();
      state.ResumeTiming();
    }
    auto box = vell::imagecompo::makeComponent<vell::wul::Panel>(nullptr, "", "");
    for (const std::u16string& face : faces)
      benchmark::DoNotOptimize(kiv::SettingItemUIFontString::createEntry(box.get(), face).get());
  }
  state.counters["faces"] = static_cast<double>(faces.size());
}
void BM_FontListOpenCold(benchmark::State& state) { openList(state, true); }
void BM_FontListOpenWarm(benchmark::State& state) { openList(state, false); }
BENCHMARK(BM_FontListOpenCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FontListOpenWarm)->Unit(benchmark::kMillisecond);

}  // namespace
