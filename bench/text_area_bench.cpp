// The message window's costs on a page of 400 characters (Japanese and Latin in IPA Gothic at 20
// pixels, a ruby every 40 characters, four paragraphs), in the project's fonts:
// - a reveal step (one more character shown, then the layer's apply step) beside the same step
//   repainting the whole page, with the pixels each repaints;
// - a full relayout and repaint of the page (the line length changed), beside painting the same
//   glyph masks at the same places on a cleared picture (the floor of any repaint), and a font
//   change's round trip (the page saved and made again in the faces now in force). Goal: the
//   relayout and repaint under 2 ms on one core;
// - the message history: 10,000 records appended into a full buffer (the oldest dropped as they
//   go) beside the same bytes through a std::deque kept at the buffer's size.
#include <benchmark/benchmark.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "bench/pair_timing.h"
#include "bench/private_fonts.h"
#include "engine/text/message_history.h"
#include "engine/text/text_area_layer.h"
#include "framework/platform/platform.h"

namespace {

using kiv::MessageHistoryBuffer;
using kiv::textarealayer::Character;
using kiv::textarealayer::TextAreaLayer;

const std::u16string kSample =
    u"吾輩は猫である。名前はまだ無い。Where was I born? どこで生れたかとんと見当がつかぬ。"
    u"何でも薄暗いじめじめした所でニャーニャー泣いていた事だけは記憶している。"
    u"The quick brown fox jumps over the lazy dog, 1234567890.";
constexpr std::size_t kPage = 400;

bool setUp(benchmark::State& state) {
  static const bool platform = [] {
    vell::platform::selectHeadless();
    vell::platform::initialize();
    return true;
  }();
  return platform && vell::bench::usePrivateFonts(state);
}

// The page, nothing shown yet.
std::shared_ptr<TextAreaLayer> page() {
  auto a = std::make_shared<TextAreaLayer>(nullptr, nullptr, nullptr, nullptr, nullptr);
  a->setHistoryRecording(false);
  a->setTextRect(0, 0, 620, 460);
  kiv::textarealayer::CharAtr c = a->getCharAtr();
  c.faceName = u"IPAGothic";
  c.size = 20;
  c.edgeColor = 0xFF000000;
  c.edgeOutline = {2, 2, 2};
  a->setCharAtr(c);
  std::size_t n = 0;
  while (n < kPage) {
    const char16_t ch = kSample[n % kSample.size()];
    if (n % 40 == 20) {
      const std::u16string base = u"漢字";
      const std::u16string ruby = u"かんじ";
      a->addRubyText(&base, &ruby, 1);
      n += 2;
    } else if (n % 100 == 99) {
      a->addCharacter(10);
      ++n;
    } else {
      a->addCharacter(ch);
      ++n;
    }
  }
  a->applyValues();
  return a;
}

double area(const vell::Rect& r) { return static_cast<double>(r.width) * r.height; }

// One reveal step; `whole` repaints the whole page with it.
class Revealer {
 public:
  void prepare() {
    if (!area_ || area_->shownCount() + 1 >= area_->elementCount()) {
      area_ = page();
      area_->setShownCount(1);
      area_->applyValues();
    }
  }
  void step(bool whole) {
    area_->setShownCount(area_->shownCount() + 1);
    if (whole) area_->clearHighlights();  // adds the text box to what is repainted
    area_->applyValues();
    pixels_ += area(area_->lastRepaint());
    ++steps_;
  }
  double pixelsPerStep() const { return steps_ ? pixels_ / steps_ : 0; }

 private:
  std::shared_ptr<TextAreaLayer> area_;
  double pixels_ = 0;
  double steps_ = 0;
};

void BM_RevealStep(benchmark::State& state) {
  if (!setUp(state)) return;
  Revealer ours, whole;
  vell::bench::timeInterleaved(state, 1,
                               {{"ours", [&] { ours.step(false); }, [&] { ours.prepare(); }},
                                {"full_repaint", [&] { whole.step(true); }, [&] { whole.prepare(); }}});
  state.counters["ours_pixels"] = ours.pixelsPerStep();
  state.counters["full_repaint_pixels"] = whole.pixelsPerStep();
}
BENCHMARK(BM_RevealStep)->Unit(benchmark::kMicrosecond);

// The glyph masks of the shown page painted at their places on a cleared picture, edges first.
void paintOnly(TextAreaLayer& a, vell::image::ImageBARGB& picture) {
  picture.setRect(0, 0, picture.width(), picture.height(), 0);
  const vell::Rect box = a.textBox();
  for (int pass = 0; pass < 2; ++pass)
    for (const auto& e : a.elements()) {
      const auto* c = dynamic_cast<const Character*>(e.get());
      if (!c) continue;
      const auto& mask = pass == 0 ? c->edgeMask : c->bodyMask;
      if (mask)
        picture.fillThroughMask(box.x + c->x + c->shift, box.y + c->y,
                                pass == 0 ? c->attributes->edgeColor : c->attributes->color, mask.get());
    }
}

void BM_RelayoutRepaint(benchmark::State& state) {
  if (!setUp(state)) return;
  auto relaid = page();
  relaid->showAll();
  relaid->applyValues();
  auto remade = page();
  remade->showAll();
  remade->applyValues();
  auto floor = page();
  floor->showAll();
  floor->applyValues();
  auto canvas = vell::image::ImageBARGB::create(620, 460, true);
  std::int32_t width = 620;
  vell::bench::timeInterleaved(state, 1,
                               {{"ours",
                                 [&] {
                                   width = width == 620 ? 619 : 620;
                                   relaid->setTextRect(0, 0, width, 460);
                                   relaid->applyValues();
                                 },
                                 {}},
                                {"paint_only", [&] { paintOnly(*floor, *canvas); }, {}},
                                {"fonts_changed", [&] { remade->fontsChanged(); }, {}}});
  state.counters["goal_2ms_met"] = state.counters["ours_us"] < 2000.0 ? 1 : 0;
  state.counters["elements"] = relaid->elementCount();
  state.counters["lines"] = relaid->layouter().getLineCount();
}
BENCHMARK(BM_RelayoutRepaint)->Unit(benchmark::kMillisecond);

// 10,000 records of 20 characters each (10 + 40 bytes) into a full history.
constexpr int kRecords = 10000;
const std::u16string kLine = u"The history records20";

MessageHistoryBuffer fullHistory() {
  MessageHistoryBuffer h;
  while (h.freeSpace() > 200) {
    h.beginRecord(MessageHistoryBuffer::kText);
    h.appendText(kLine);
  }
  return h;
}

void BM_HistoryAppend(benchmark::State& state) {
  const MessageHistoryBuffer full = fullHistory();
  MessageHistoryBuffer h;
  std::deque<std::uint8_t> plain;
  std::vector<std::uint8_t> record(10 + 2 * kLine.size(), 0x41);
  vell::bench::timeInterleaved(
      state, 1,
      {{"ours",
        [&] {
          for (int i = 0; i < kRecords; ++i) {
            h.beginRecord(MessageHistoryBuffer::kText);
            h.appendText(kLine);
          }
          benchmark::DoNotOptimize(h.end());
        },
        [&] { h = full; }},
       {"deque",
        [&] {
          for (int i = 0; i < kRecords; ++i) {
            plain.insert(plain.end(), record.begin(), record.end());
            while (plain.size() > MessageHistoryBuffer::kDefaultCapacity - 1) plain.pop_front();
          }
          benchmark::DoNotOptimize(plain.size());
        },
        [&] { plain.assign(MessageHistoryBuffer::kDefaultCapacity - 1, 0); }}});
  state.counters["records_left"] = static_cast<double>(h.records().size());
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_HistoryAppend)->Unit(benchmark::kMillisecond);

}  // namespace
