// Widget construction: 300 panels and image labels built against a sheet of 500 rules (each
// constructor collects its matching rules once and reads its properties, shapes attach), beside
// the same tree built against an empty sheet (the cost of the tree itself), and the styled tree
// packed through its layouts.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "framework/io/stream_memory.h"
#include "framework/ui/image_label.h"
#include "framework/ui/layout.h"
#include "framework/ui/panel.h"
#include "framework/ui/style_factory.h"
#include "framework/ui/style_sheet.h"
#include "framework/ui/wsty_parser.h"

namespace {

using namespace vell::wul;
using vell::imagecompo::makeComponent;

constexpr int kGroups = 30;
constexpr int kPerGroup = 9;  // 1 root + 30 groups + 270 leaves = 301 widgets

const char* const kTypes[] = {"Frame", "Panel", "PushButton", "TextLabel", "ImageLabel", "Slider", "EditBox"};

// Rules of every selector form over the tree's types, ids and classes.
std::string generateSheet(int rules) {
  std::string s;
  for (int i = 0; i < rules; ++i) {
    const char* type = i % 2 ? "ImageLabel" : "Panel";
    const bool groupRule = i % 6 == 5;
    switch (i % 6) {
      // Bare type rules spread over the toolkit's widget types, as a real sheet has them.
      case 0: s += kTypes[i / 6 % 7]; break;
      case 1: s += std::string(type) + ".c" + std::to_string(i % 40); break;
      case 2: s += "Panel > " + std::string(type) + "#w" + std::to_string(i % 300); break;
      case 3: s += ".g" + std::to_string(i % kGroups) + " " + type; break;
      case 4: s += "#w" + std::to_string(i % 300); break;
      default: s += "Panel.g" + std::to_string(i / 6 % kGroups); break;
    }
    s += " {\n  margin-left: 2px;\n  spring-right: " + std::to_string(i % 3) + ";\n  z-index: " + std::to_string(i % 4) +
         ";\n  padding-top: 10%;\n";
    // Groups size themselves from their flow of leaves; leaves have fixed sizes.
    if (groupRule) {
      s += "  layout: FlowLayout { single-line: 0; gap-col: 3px; };\n  width: @auto;\n  height: @auto;\n"
           "  max-width: 400px;\n";
    } else {
      s += "  width: " + std::to_string(10 + i % 90) + "px;\n  height: " + std::to_string(5 + i % 40) + "px;\n";
    }
    if (i % 4 == 0) s += "  background-shape: FilledRectShape { color: #ff" + std::to_string(100000 + i) + "; };\n";
    s += "}\n";
  }
  return s;
}

void loadSheet(int rules) {
  getStyleSheet().clear();
  if (rules == 0) return;
  const std::string text = generateSheet(rules);
  vell::io::MemoryInputStream in(text.data(), text.data() + text.size());
  StyleSheetObjectFactory factory;
  wsty::ParseError error;
  if (!wsty::parseStyleSheet(in, &error, getStyleSheet(), factory)) std::abort();
}

boost::intrusive_ptr<Panel> buildTree() {
  auto root = makeComponent<Panel>(nullptr, "root", "kiv-frame");
  int n = 0;
  for (int g = 0; g < kGroups; ++g) {
    auto group = makeComponent<Panel>(root.get(), "w" + std::to_string(n++), "g" + std::to_string(g));
    for (int k = 0; k < kPerGroup; ++k) {
      const std::string id = "w" + std::to_string(n++);
      const std::string cls = "c" + std::to_string(n % 40);
      if (k % 3 == 0) makeComponent<ImageLabel>(group.get(), id, cls);
      else makeComponent<Panel>(group.get(), id, cls);
    }
  }
  return root;
}

void constructWidgets(benchmark::State& state) {
  loadSheet(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto root = buildTree();
    benchmark::DoNotOptimize(root.get());
    state.PauseTiming();
    root.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * (1 + kGroups * (1 + kPerGroup)));
  getStyleSheet().clear();
}

void BM_ConstructWidgets(benchmark::State& state) { constructWidgets(state); }
BENCHMARK(BM_ConstructWidgets)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_ConstructWidgetsEmptySheetReference(benchmark::State& state) { constructWidgets(state); }
BENCHMARK(BM_ConstructWidgetsEmptySheetReference)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_PackStyledTree(benchmark::State& state) {
  loadSheet(static_cast<int>(state.range(0)));
  auto root = buildTree();
  root->setLayout(std::make_shared<FlowLayout>(FlowLayoutProps{}));
  // The groups must lay out their leaves, or this measures nothing but the root.
  for (auto* c : root->getChildren())
    if (!asUIComponent(c)->getLayout()) state.SkipWithError("a group without a layout");
  for (auto _ : state) {
    root->pack();
    benchmark::DoNotOptimize(root->getRect());
  }
  state.SetItemsProcessed(state.iterations() * (1 + kGroups * (1 + kPerGroup)));
  root.reset();
  getStyleSheet().clear();
}
BENCHMARK(BM_PackStyledTree)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace
