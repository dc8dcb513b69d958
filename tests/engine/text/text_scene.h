#pragma once
// Message windows for tests: a fixture that makes text areas on their own (the project's fonts,
// a message history, a virtual font table), and a played scenario with the message window as
// the engine assembly builds it: the layer manager with the image, colour and text area types,
// the default text area as system layer -2 under a stand-in screen area, the selector on it,
// the history with its commands and natives, and the text command executor as the Decoder's
// default executor. The game context holds the history, the layers, the default area and the
// selector, in that order.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/layers/camera3d.h"
#include "engine/layers/color_layer.h"
#include "engine/layers/image_layer.h"
#include "engine/layers/image_layer_commands.h"
#include "engine/layers/layer_manager.h"
#include "engine/layers/layer_manager_commands.h"
#include "engine/layers/virtual_font.h"
#include "engine/text/message_history.h"
#include "engine/text/text_area_commands.h"
#include "engine/text/text_area_layer.h"
#include "engine/text/text_area_selector.h"
#include "framework/image/image.h"
#include "framework/io/stream_memory.h"
#include "framework/platform/font.h"
#include "framework/screen/canvas.h"
#include "framework/screen/component.h"
#include "tests/support/command_builder.h"
#include "tests/support/headless_test.h"
#include "tests/support/layer_scene.h"
#include "tests/support/message_window.h"
#include "tests/support/message_window_scene.h"
#include "tests/support/scenario_runner.h"
#include "tests/support/scenario_runner_loop.h"

namespace kiv::textarealayer {

// Failures show the attributes by name.
inline void PrintTo(const CharAtr& a, std::ostream* os) {
  *os << "{size " << a.size << " scale " << a.scale << " weight " << a.weight << " italic " << a.italic
      << " flags " << a.flag3 << a.flag4 << std::hex << " color " << a.color << " edge " << a.edgeColor << std::dec
      << " body outline " << a.bodyOutline.x << "," << a.bodyOutline.y << "," << a.bodyOutline.count << " offset "
      << a.bodyOffset.x << "," << a.bodyOffset.y << " edge outline " << a.edgeOutline.x << "," << a.edgeOutline.y
      << "," << a.edgeOutline.count << " offset " << a.edgeOffset.x << "," << a.edgeOffset.y << "}";
}

}  // namespace kiv::textarealayer

namespace texttest {

using kiv::textarealayer::CharAtr;
using layerstest::filled;
using layerstest::NamedPicture;
using layerstest::TempFolder;
using vell::testsupport::Command;
using vell::testsupport::Expr;
using vell::testsupport::InterpScenarioPlan;
using vell::testsupport::StreamBuilder;
namespace value = vell::testsupport::value;

using Bytes = std::vector<std::uint8_t>;

inline Bytes saveBytes(kiv::ContextHolder& holder) {
  vell::io::ByteArrayOutputStream out;
  holder.write(out);
  return Bytes(out.buffer(), out.buffer() + out.length());
}

inline Bytes layerBytes(TextAreaLayer& layer) {
  vell::io::ByteArrayOutputStream out;
  layer.save(out);
  return Bytes(out.buffer(), out.buffer() + out.length());
}

// Base attributes in one of the project's faces.
inline CharAtr face(const char16_t* name, std::int32_t size = 16, std::uint32_t color = 0xFFFFFFFF) {
  CharAtr a = CharAtr::baseDefaults();
  a.faceName = name;
  a.size = size;
  a.color = color;
  return a;
}

// Text areas on their own.
class TextAreaTest : public vell::testsupport::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    ASSERT_TRUE(vell::platform::useFontConfigFile(VELL_TEST_FONTCONFIG_FILE));
  }
  std::shared_ptr<TextAreaLayer> makeArea(const kiv::SecReader* reader = nullptr) {
    return std::make_shared<TextAreaLayer>(reader, nullptr, speed, history, fonts);
  }

  std::shared_ptr<std::int32_t> speed = std::make_shared<std::int32_t>(100);
  std::shared_ptr<kiv::MessageHistoryBuffer> history = std::make_shared<kiv::MessageHistoryBuffer>();
  std::shared_ptr<kiv::VirtualFontNameTable> fonts = std::make_shared<kiv::VirtualFontNameTable>();
};

class TextScene : public MessageWindowScene {
 public:
  // The pictures are appended to the plan's resources.
  // `prepare` runs after the assembly, before the imports are bound (natives of the test).
  TextScene(const std::filesystem::path& dir, const StreamBuilder& stream, InterpScenarioPlan plan,
            const std::vector<NamedPicture>& pictures, std::int32_t width = 320, std::int32_t height = 240,
            std::function<void(vell::testsupport::ScenarioRunner&, TextScene&)> prepare = {})
      : MessageWindowScene(width, height) {
    load(dir, stream, std::move(plan), pictures,
         [this, prepare = std::move(prepare)](vell::testsupport::ScenarioRunner& r) {
           if (prepare) prepare(r, *this);
         });
  }
};

// The kinds of the history's records, oldest first, and a record's payload as UTF-16 text.
inline std::vector<std::uint16_t> historyKinds(const kiv::MessageHistoryBuffer& h) {
  std::vector<std::uint16_t> out;
  for (std::uint32_t p : h.records()) out.push_back(h.recordKind(p));
  return out;
}

inline std::u16string historyText(const kiv::MessageHistoryBuffer& h, std::uint32_t pos) {
  const auto p = h.payload(pos);
  std::u16string s;
  for (std::size_t i = 0; i + 1 < p.size(); i += 2) s += static_cast<char16_t>(p[i] | (p[i + 1] << 8));
  return s;
}

}  // namespace texttest
