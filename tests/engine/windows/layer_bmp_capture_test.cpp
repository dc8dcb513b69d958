// Command 0x2B0 in a played scenario: which layers are captured, what the save dialog is asked,
// the BMP file written (read back here byte by byte), and a write that fails.
#include "engine/windows/layer_bmp_capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "engine/layers/layer_manager.h"
#include "engine/windows/message_box.h"
#include "framework/platform/headless/headless_shell.h"
#include "tests/support/screen_tree_fixtures.h"
#include "tests/support/widget_fixture.h"
#include "tests/support/command_builder.h"
#include "tests/support/image_dump.h"
#include "tests/support/scenario_runner.h"

namespace tessaro09sys {
namespace {

using namespace vell::testsupport;
namespace headless = vell::platform::headless;
using vell::Rect;
using vell::screentest::Box;
using vell::screentest::make;

// The pixels of a 24-bit bottom-up BMP file as 0xRRGGBB, top row first; empty when the header
// is not that form.
std::vector<std::uint32_t> readBmp(const std::filesystem::path& path, std::int32_t& width, std::int32_t& height) {
  // Binary mode and a stream buffer iterator keep every byte, whitespace included. A file that
  // cannot be opened gives an empty vector, which the size check below turns into an empty result.
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), {});
  // Little-endian: the bytes 36 00 00 00 give 54. The top byte is cast to unsigned before the
  // shift, because 0x80 or more shifted by 24 would not fit a signed int. The index is not
  // checked, so the caller must know that four bytes are there.
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24);
  };
  // The size is tested first, and short-circuiting then keeps the header reads within the data.
  // Pixels must start at 54, directly after the 14-byte file header and the 40-byte info header.
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || u32(10) != 54 || u32(14) != 40) return {};
  width = static_cast<std::int32_t>(u32(18));
  // A positive height means rows stored bottom-up; a top-down file has a negative one and is
  // refused below.
  height = static_cast<std::int32_t>(u32(22));
  if ((b[28] | b[29] << 8) != 24 || u32(30) != 0 || width <= 0 || height <= 0) return {};
  // Rows are padded to a multiple of four bytes: 6 pixels take 18 bytes, and (18 + 3) / 4 * 4
  // gives 20.
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  // A 6 x 4 image must be exactly 54 + 20 * 4 = 134 bytes, and the header must say so too. This
  // also keeps the pixel loop inside the data.
  if (b.size() != 54 + stride * static_cast<std::size_t>(height) || u32(2) != b.size()) return {};
  std::vector<std::uint32_t> pixels;
  // The last stored row is the top of the picture, so going down from height - 1 returns the top
  // row first.
  for (std::int32_t y = height - 1; y >= 0; --y)
    for (std::int32_t x = 0; x < width; ++x) {
      const std::size_t at = 54 + stride * static_cast<std::size_t>(y) + static_cast<std::size_t>(x) * 3;
      // Each pixel is stored as blue, green, red; the bytes 00 00 FF become 0xFF0000.
      pixels.push_back(static_cast<std::uint32_t>(b[at + 2] << 16 | b[at + 1] << 8 | b[at]));
    }
  return pixels;
}

// Holds two registered layers and a save dialog that records each request and replies with the
// answer field. A test sets the answer, calls capture() to play a short scenario, then looks at
// the requests, the output folder and the executor's failure box.
class LayerCaptureTest : public vell::wul::widgettest::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    boxes = std::make_shared<kiv::MessageBoxFactoryWul>(root.get());
    dir = testOutputDir();
    // The folder is emptied first, so a file from an earlier run cannot upset the test that
    // expects nothing written.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // Layer 5: 6 x 4, red, with a green 2 x 2 child at (3, 1); layer 6 has no width.
    layer = make<Box>(Rect(0, 0, 6, 4), 0xFFFF0000);
    auto child = make<Box>(Rect(0, 0, 2, 2), 0xFF00FF00);
    layer->addChild(child.get());
    child->setPosition(3, 1);
    child->setVisible(true);
    layer->setVisible(true);
    empty = make<Box>(Rect(0, 0, 0, 4), 0xFFFF0000);
    layers.registerLayer(5, false, std::make_shared<kiv::ManagedGlobalLayer>(layer.get(), nullptr));
    layers.registerLayer(6, false, std::make_shared<kiv::ManagedGlobalLayer>(empty.get(), nullptr));
    // The answer is read when the dialog is asked, so it must be set before capture(). The handler
    // holds a pointer to this fixture and must not be called after the fixture is gone.
    headless::setSaveFileDialogHandler([this](const vell::platform::SaveFileRequest& r) {
      requests.push_back(r);
      return answer;
    });
  }
  void TearDown() override {
    executor.reset();
    run.reset();
    headless::resetShell();
    WidgetTest::TearDown();
  }
  // Plays the capture of the layer (no option 0 without an id), then a text.
  void capture(std::optional<std::int32_t> id) {
    StreamBuilder s;
    Command c(0x2B0);
    c.option(7, value::integer(1));
    // Without an id the option is left out altogether, which is a different case from an id that
    // no layer has.
    if (id) c.option(0, value::integer(*id));
    s.command(c).text(u"after").command(0x01);
    run = std::make_unique<ScenarioRunner>(interpScenario(s).bytes());
    // A failed ASSERT leaves only capture(), not the test that called it.
    ASSERT_TRUE(run->ok());
    // The decoder gets a raw pointer while the fixture keeps ownership, so failureBox() can still
    // be asked after the run.
    executor = std::make_unique<LayerBmpCaptureCmdExecutor>(&layers, boxes);
    run->decoder->addExecutor(executor.get());
    run->start();
    ASSERT_TRUE(run->runUntilStopped());
    // Checked for every capture: the scenario goes on to its text whether the picture was saved,
    // refused, cancelled or failed.
    EXPECT_EQ(run->text.joined(), u"after");
  }

  std::filesystem::path dir;
  boost::intrusive_ptr<Box> layer, empty;
  kiv::LayerManager layers;
  std::shared_ptr<kiv::MessageBoxFactory> boxes;
  std::vector<vell::platform::SaveFileRequest> requests;
  std::u16string answer;
  std::unique_ptr<ScenarioRunner> run;
  std::unique_ptr<LayerBmpCaptureCmdExecutor> executor;
};

TEST_F(LayerCaptureTest, NothingToCaptureAsksNothing) {
  // Three ways to have nothing: no id, an id that is not registered, and a registered layer of
  // zero width.
  for (const std::optional<std::int32_t> id : {std::optional<std::int32_t>(), std::optional<std::int32_t>(99),
                                               std::optional<std::int32_t>(6)}) {
    capture(id);
    EXPECT_TRUE(requests.empty()) << id.value_or(-1);
  }
}

TEST_F(LayerCaptureTest, TheChosenFileHoldsTheLayerOnBlack) {
  // A child beyond the layer's area is cut off; what nothing draws stays black.
  auto outside = make<Box>(Rect(0, 0, 3, 3), 0xFF0000FF);
  layer->addChild(outside.get());
  // Placed at (5, 3), the 3 x 3 child overlaps the 6 x 4 layer in one pixel, the blue one at the
  // bottom right of the expected picture.
  outside->setPosition(5, 3);
  outside->setVisible(true);
  const auto path = dir / "shot.bmp";
  answer = path.u16string();
  capture(5);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].initialName, u"picture.bmp");
  EXPECT_EQ(requests[0].title, u"画像ファイルの保存先を指定してください。");
  EXPECT_EQ(requests[0].filterName, u"ビットマップファイル(*.bmp)");
  EXPECT_EQ(requests[0].extension, u"bmp");
  std::int32_t w = 0, h = 0;
  const std::vector<std::uint32_t> pixels = readBmp(path, w, h);
  const std::uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF;
  const std::vector<std::uint32_t> expected = {R, R, R, R, R, R,  //
                                               R, R, R, G, G, R,  //
                                               R, R, R, G, G, R,  //
                                               R, R, R, R, R, B};
  EXPECT_EQ(w, 6);
  EXPECT_EQ(h, 4);
  EXPECT_EQ(pixels, expected);
  EXPECT_EQ(executor->failureBox(), nullptr);
}

// The image is the component's own rectangle, wherever that rectangle starts.
TEST(LayerCapture, TheImageIsTheComponentsRectangle) {
  // A white box shows that the pixels come from the component; a plain component draws nothing and
  // must leave black.
  const struct Case {
    bool paints;
    std::uint32_t expected;
  } cases[] = {{true, 0xFFFFFF}, {false, 0}};
  for (const Case& c : cases) {
    boost::intrusive_ptr<vell::imagecompo::Component> component =
        c.paints ? make<Box>(Rect(2, 3, 4, 2), 0xFFFFFFFF) : make<vell::imagecompo::Component>();
    // The plain component was made without a rectangle, so it is set here. The image is 4 x 2 and
    // its pixel (0, 0) is the component's own corner, not the origin that (2, 3) is measured from.
    component->setRect(Rect(2, 3, 4, 2));
    component->setVisible(true);
    const auto image = renderComponentToImage(*component);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 4);
    EXPECT_EQ(image->height(), 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(image->getPixelRgb(x, y), c.expected) << x << "," << y;
  }
}

TEST_F(LayerCaptureTest, ACancelledDialogWritesNothing) {
  // An empty answer stands for a cancelled dialog: the request is still made, but no file and no
  // message follow.
  answer.clear();
  capture(5);
  EXPECT_EQ(requests.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  EXPECT_EQ(executor->failureBox(), nullptr);
}

TEST_F(LayerCaptureTest, AFileThatCannotBeWrittenIsTold) {
  // The parent folder does not exist, so the write fails even though the dialog returned a path.
  answer = (dir / "no such folder" / "shot.bmp").u16string();
  capture(5);
  ASSERT_NE(executor->failureBox(), nullptr);
  drain();
  auto* frame = dynamic_cast<kiv::MessageBoxWulImpl*>(root->getChildren().back());
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->isVisible());
  // Through the catalog: without one, the message id.
  EXPECT_EQ(frame->textLabel()->getText(), u"The picture file could not be saved.");
  EXPECT_NE(frame->okButton(), nullptr);
  // Key 13 dismisses the message; afterwards the executor holds no box and the root has no
  // children left.
  press(13);
  EXPECT_EQ(executor->failureBox(), nullptr);
  EXPECT_TRUE(root->getChildren().empty());
}

}  // namespace
}  // namespace tessaro09sys
