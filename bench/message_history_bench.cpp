// The message history box over a full history buffer (32 KiB of records, the oldest dropped:
// about 300 messages of 30 to 40 characters with ruby, voices and save points), with the IPA
// Gothic font at 20 px: building the box (reading every record, measuring every character,
// laying out every page, the buttons of the first view), which the player waits for when the
// window opens, beside laying out the same characters with the bare layouter (synthetic metrics,
// no records, no font); and one wheel notch of scrolling (six lines: updateVisiblePages, then
// the box painted), beside the bare layout of one page, the work a step would do if it laid its
// pages out again.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/text/message_history.h"
#include "bench/private_fonts.h"
#include "engine/windows/message_history_box.h"
#include "framework/image/image.h"
#include "framework/io/stream_memory.h"
#include "framework/screen/canvas.h"
#include "framework/screen/text_layout.h"
#include "framework/ui/panel.h"
#include "framework/ui/style_factory.h"
#include "framework/ui/style_sheet.h"
#include "framework/ui/wsty_parser.h"

namespace {

using kiv::MessageHistoryBuffer;

const std::u16string kLines[] = {
    u"吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。",
    u"何でも薄暗いじめじめした所でニャーニャー泣いていた事だけは記憶している。",
    u"「吾輩はここで始めて人間というものを見た」、しかもあとで聞くとそれは書生という人間中で一番獰悪な種族であったそうだ。",
    u"The quick brown fox jumps over the lazy dog, 1234567890.",
};

// Records as the message window writes them, until the buffer has wrapped twice.
void fillHistory(MessageHistoryBuffer& history) {
  std::uint32_t written = 0;
  for (std::uint32_t n = 0; written < 2 * history.capacity(); ++n) {
    const std::u16string& line = kLines[n % 4];
    if (n % 3 == 0) {
      history.beginRecord(MessageHistoryBuffer::kVoice);
      history.appendU32(n);
      history.appendU32(2);
    }
    history.beginRecord(MessageHistoryBuffer::kLoadPoint);
    history.appendU32(n);
    history.beginRecord(MessageHistoryBuffer::kText);
    history.appendUnits(line.substr(0, line.size() / 2));
    if (n % 2 == 0) {
      history.beginRecord(MessageHistoryBuffer::kRubyGroupOpen);
      history.beginRecord(MessageHistoryBuffer::kRubyBase);
      history.appendUnits(u"獰悪");
      history.beginRecord(MessageHistoryBuffer::kRuby);
      history.appendUnits(u"どうあく");
      history.beginRecord(MessageHistoryBuffer::kRubyGroupClose);
    }
    history.beginRecord(MessageHistoryBuffer::kText);
    history.appendUnits(line.substr(line.size() / 2));
    history.beginRecord(MessageHistoryBuffer::kPageBreak);
    written += 10 * 6 + 2 * static_cast<std::uint32_t>(line.size()) + 12;
  }
}

const char* const kSheet = R"(
font = TextRenderer { face: "IPAGothic"; height: 20px; };
ruby = TextRenderer { face: "IPAGothic"; height: 10px; };
.kiv-msghist-box { text-renderer: font; text-renderer-ruby: ruby; line-text-width: 600px; view-line-count: 16;
                   space-line-to-line: 8px; page-padding-left: 32px; page-padding-top: 12px;
                   page-padding-right: 8px; page-padding-bottom: 8px; space-page-to-page: 6px;
                   msgsync-size-width: 8px; }
.kiv-msghist-page-button-active { view: ButtonView { shape: FilledRectShape { color: #ff203040; }; }; }
.kiv-msghist-page-button-inactive { view: ButtonView { shape: FilledRectShape { color: #ff102030; }; }; }
.kiv-msghist-load-button { width: 20px; height: 20px; }
)";

// The sheet and a full history (the project's fonts come from usePrivateFonts).
class Setup {
 public:
  Setup() {
    const std::string sheet = kSheet;
    vell::io::MemoryInputStream sheetIn(sheet.data(), sheet.data() + sheet.size());
    vell::wul::StyleSheetObjectFactory factory;
    vell::wul::wsty::ParseError error;
    ok_ = vell::wul::wsty::parseStyleSheet(sheetIn, &error, vell::wul::getStyleSheet(), factory);
    fillHistory(history);
    parent = vell::imagecompo::makeComponent<vell::wul::Panel>(nullptr, "", "");
    parent->setRect(vell::Rect(0, 0, 1280, 720));
  }
  bool ok() const { return ok_; }
  MessageHistoryBuffer history;
  boost::intrusive_ptr<vell::wul::Panel> parent;

 private:
  bool ok_ = false;
};

Setup* setup(benchmark::State& state) {
  if (!vell::bench::usePrivateFonts(state)) return nullptr;
  static Setup s;
  if (!s.ok()) state.SkipWithError("the sheet failed");
  return s.ok() ? &s : nullptr;
}

boost::intrusive_ptr<kiv::MessageHistoryBox> makeBox(Setup& s) {
  return vell::imagecompo::makeComponent<kiv::MessageHistoryBox>(s.parent.get(), "box", "kiv-msghist-box", &s.history,
                                                                 false, nullptr);
}

void BM_BuildTheBox(benchmark::State& state) {
  Setup* s = setup(state);
  if (!s) return;
  std::size_t pages = 0;
  for (auto _ : state) {
    auto box = makeBox(*s);
    pages = box->book().pages().size();
    s->parent->removeChild(box.get());
  }
  state.counters["pages"] = static_cast<double>(pages);
}
BENCHMARK(BM_BuildTheBox)->Unit(benchmark::kMillisecond);

// The same characters (the records' texts, the ruby pairs as plain text) per page, each an item
// of fixed metrics: 20 px full width, 10 px Latin.
std::vector<std::vector<char32_t>> pageTexts(const MessageHistoryBuffer& history) {
  std::vector<std::vector<char32_t>> pages(1);
  for (const std::uint32_t pos : history.records()) {
    const std::uint16_t kind = history.recordKind(pos);
    if (kind == MessageHistoryBuffer::kPageBreak) {
      pages.emplace_back();
    } else if (kind == MessageHistoryBuffer::kText || kind == MessageHistoryBuffer::kRubyBase) {
      const std::vector<std::uint8_t> bytes = history.payload(pos);
      for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) pages.back().push_back(bytes[i] | bytes[i + 1] << 8);
    }
  }
  return pages;
}

void layOut(const std::vector<char32_t>& text) {
  vell::textlayout::Layouter layouter;
  layouter.setDefaultExplicitLine(20, 17);
  vell::textlayout::LineMode mode;
  mode.lineGap = mode.paragraphGap = 8;
  layouter.setDefaultLineMode(mode);
  layouter.newLogicalLine();
  layouter.setFixedLineLength(600);
  for (const char32_t c : text) {
    auto item = std::make_shared<vell::textlayout::Inline>();
    item->code = static_cast<std::int32_t>(c);
    item->emAdvance = 20;
    item->advance = c >= 0x2E80 ? 20 : 10;
    item->ascent = 17;
    item->height = 20;
    layouter.addInline(item);
  }
  layouter.layout();
  benchmark::DoNotOptimize(layouter.totalCrossExtent());
}

void BM_BareLayoutOfTheSameText(benchmark::State& state) {
  Setup* s = setup(state);
  if (!s) return;
  const auto pages = pageTexts(s->history);
  for (auto _ : state)
    for (const auto& page : pages) layOut(page);
  state.counters["pages"] = static_cast<double>(pages.size());
}
BENCHMARK(BM_BareLayoutOfTheSameText)->Unit(benchmark::kMillisecond);

// One wheel notch a step, up from the newest page to the oldest and down again.
void scrollSteps(benchmark::State& state, bool paint) {
  Setup* s = setup(state);
  if (!s) return;
  auto box = makeBox(*s);
  box->setVisible(true);
  const std::int32_t notch = 6 * box->fontHeight();
  auto picture = vell::image::ImageBRGB::create(box->getRect().width, box->getRect().height, 4);
  vell::imagecompo::Canvas canvas(picture);
  std::int32_t direction = -1;
  for (auto _ : state) {
    std::int32_t y = box->getScrollY() + direction * notch;
    if (y <= 0 || y >= box->getMaxScrollY()) direction = -direction;
    y = std::clamp(y, 0, box->getMaxScrollY());
    box->setScrollY(y);
    box->updateVisiblePages();
    if (paint) box->render(canvas);
  }
  s->parent->removeChild(box.get());
}
void BM_ScrollStep(benchmark::State& state) { scrollSteps(state, false); }
BENCHMARK(BM_ScrollStep)->Unit(benchmark::kMicrosecond);
void BM_ScrollStepPainted(benchmark::State& state) { scrollSteps(state, true); }
BENCHMARK(BM_ScrollStepPainted)->Unit(benchmark::kMicrosecond);

void BM_BareLayoutOfOnePage(benchmark::State& state) {
  Setup* s = setup(state);
  if (!s) return;
  const auto pages = pageTexts(s->history);
  std::size_t i = 0;
  for (auto _ : state) layOut(pages[i++ % pages.size()]);
}
BENCHMARK(BM_BareLayoutOfOnePage)->Unit(benchmark::kMicrosecond);

}  // namespace
