// Style sheets: parsing a generated sheet of 2000 rules beside tokenizing the same bytes (the
// share of the parse that is reading tokens), and collecting the matching rules of 300 widgets
// against 500 rules (what each widget construction does once) beside a plain scan that only
// compares the last selector part.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/io/stream_memory.h"
#include "framework/ui/style_factory.h"
#include "framework/ui/style_sheet.h"
#include "framework/ui/wsty_parser.h"
#include "framework/ui/wsty_tokenizer.h"

namespace {

using namespace vell::wul;

// The sheet generator and makeWidgets both index this with i % 7, so the 7 in those places has to
// follow the length of the array.
const char* const kTypes[] = {"Frame", "Panel", "PushButton", "TextLabel", "ImageLabel", "Slider", "EditBox"};

// Rules of every selector form, each with a few lengths, a colour and every fourth with a shape.
std::string generateSheet(int rules) {
  std::string s = "base = 4px;\nink = #ff202020;\n";
  for (int i = 0; i < rules; ++i) {
    const std::string type = kTypes[i % 7];
    // The form repeats every 4 rules and the type every 7, so the pairs of form and type repeat
    // after 28 rules. Rule 9 begins "PushButton.c9" (9 % 7 = 2, 9 % 4 = 1) and rule 6 begins
    // "Frame > EditBox#id6".
    switch (i % 4) {
      case 0: s += type; break;
      case 1: s += type + ".c" + std::to_string(i % 50); break;
      case 2: s += "Frame > " + type + "#id" + std::to_string(i % 100); break;
      default: s += ".c" + std::to_string(i % 50) + " " + type; break;
    }
    s += " {\n  width: " + std::to_string(i % 300) + "px;\n  height: 50%;\n  margin-left: base;\n"
         "  color: ink;\n  z-index: " + std::to_string(i % 5) + ";\n";
    // Adding 100000 keeps six digits after the ff, as in #ff100008 for rule 8; that holds for i up
    // to 899999. These are also the rules of case 0, so a shape goes with a bare type selector.
    if (i % 4 == 0) s += "  background-shape: FilledRectShape { color: #ff" + std::to_string(100000 + i) + "; border-width: 2px; };\n";
    s += "}\n";
  }
  return s;
}

void BM_ParseSheet(benchmark::State& state) {
  const std::string text = generateSheet(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Parsing uses the stream up, so an iteration needs a new one over the same text. The sheet is
    // new as well, so no rules pile up from one iteration to the next.
    vell::io::MemoryInputStream in(text.data(), text.data() + text.size());
    StyleSheet sheet;
    StyleSheetObjectFactory factory;
    wsty::ParseError error;
    if (!wsty::parseStyleSheet(in, &error, sheet, factory)) state.SkipWithError(error.message.c_str());
    benchmark::DoNotOptimize(sheet.size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseSheet)->Arg(2000)->Unit(benchmark::kMicrosecond);

// generateSheet depends on its argument alone, so the same count gives the same text as in
// BM_ParseSheet and the two rates can be compared directly.
void BM_TokenizeSheetReference(benchmark::State& state) {
  const std::string text = generateSheet(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    vell::io::MemoryInputStream in(text.data(), text.data() + text.size());
    wsty::Tokenizer tokenizer(in, 932);
    int count = 0;
    while (tokenizer.next().kind != wsty::End) ++count;
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TokenizeSheetReference)->Arg(2000)->Unit(benchmark::kMicrosecond);

struct Node : StyleTarget {
  std::string type, id, cls;
  const Node* parent = nullptr;
  const std::string& getTypeName() const override { return type; }
  const std::string& getId() const override { return id; }
  const std::string& getClassName() const override { return cls; }
  const StyleTarget* getStyleParent() const override { return parent; }
};

// A frame with 299 widgets below it, two levels deep.
std::vector<std::unique_ptr<Node>> makeWidgets() {
  std::vector<std::unique_ptr<Node>> nodes;
  nodes.push_back(std::make_unique<Node>());
  nodes[0]->type = "Frame";
  for (int i = 1; i < 300; ++i) {
    auto n = std::make_unique<Node>();
    n->type = kTypes[i % 7];
    n->id = "id" + std::to_string(i % 100);
    n->cls = "c" + std::to_string(i % 50);
    // Nodes 1 to 29 hang from the root, later ones from node 1 + i % 29, which lies in 1 to 29 and
    // exists already: node 30 goes under 2, node 58 under 1. The pointers stay good while the
    // vector grows, since it moves the unique_ptrs and not the nodes.
    n->parent = i < 30 ? nodes[0].get() : nodes[static_cast<std::size_t>(1 + i % 29)].get();
    nodes.push_back(std::move(n));
  }
  return nodes;
}

StyleSheet& sheetOf500() {
  // Parsed on the first call and kept, so both matching benchmarks read one sheet and the parsing
  // stays out of their timed loops.
  static StyleSheet sheet = [] {
    StyleSheet s;
    const std::string text = generateSheet(500);
    vell::io::MemoryInputStream in(text.data(), text.data() + text.size());
    StyleSheetObjectFactory factory;
    wsty::parseStyleSheet(in, nullptr, s, factory);
    return s;
  }();
  return sheet;
}

void BM_CollectRules300x500(benchmark::State& state) {
  const auto nodes = makeWidgets();
  const StyleSheet& sheet = sheetOf500();
  for (auto _ : state) {
    std::size_t total = 0;
    for (const auto& n : nodes) total += sheet.collectMatchingRules(n.get()).size();
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * 300);
}
BENCHMARK(BM_CollectRules300x500)->Unit(benchmark::kMicrosecond);

void BM_LastPartScanReference(benchmark::State& state) {
  const auto nodes = makeWidgets();
  const StyleSheet& sheet = sheetOf500();
  for (auto _ : state) {
    std::size_t total = 0;
    for (const auto& n : nodes) {
      // The index is unsigned, so the test compares before it decrements: rule 0 is still visited,
      // and an empty sheet ends at once.
      for (std::size_t i = sheet.size(); i-- > 0;) total += sheet.rule(i).selector.parts.back().matches(n.get());
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * 300);
}
BENCHMARK(BM_LastPartScanReference)->Unit(benchmark::kMicrosecond);

}  // namespace
