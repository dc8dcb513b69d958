// The style-sheet parser over arbitrary bytes: every input must end in success or a ParseError
// (never a crash, a read past the end, a hang or a stack overflow), and the rules it adds must
// be usable by the cascade.
#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/io/stream_memory.h"
#include "framework/ui/style_factory.h"
#include "framework/ui/style_sheet.h"
#include "framework/ui/wsty_parser.h"

namespace {

struct Target : vell::wul::StyleTarget {
  std::string type = "Frame", id = "main", cls = "box";
  const Target* parent = nullptr;
  const std::string& getTypeName() const override { return type; }
  const std::string& getId() const override { return id; }
  const std::string& getClassName() const override { return cls; }
  const StyleTarget* getStyleParent() const override { return parent; }
};

struct Translator : vell::wul::StringImageIdTranslator {
  std::int32_t translate(const std::string& name) override { return name.empty() ? -1 : 1; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vell::wul;
  vell::io::MemoryInputStream in(data, data + size);
  StyleSheet sheet;
  Translator translator;
  // Real objects but no fonts: opening a font per input would only slow the search down.
  static const StyleObjectMakers makers = [] {
    StyleObjectMakers m = defaultStyleObjectMakers();
    m.textRenderer = nullptr;
    return m;
  }();
  StyleSheetObjectFactory factory(makers);
  factory.setTranslator(&translator);
  wsty::ParseError error;
  const bool ok = wsty::parseStyleSheet(in, &error, sheet, factory);
  if (!ok && (error.message.empty() || error.line < 1 || error.column < 1)) __builtin_trap();
  Target root;
  Target child;
  child.type = "Panel";
  child.id = "body";
  child.cls = "";
  child.parent = &root;
  const auto rules = sheet.collectMatchingRules(&child);
  for (const char* name : {"width", "layout", "background-shape", "text-renderer"}) {
    (void)findStyleProperty(rules, name);
    (void)sheet.findProperty(&root, name);
  }
  return 0;
}
