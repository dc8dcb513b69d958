// The adjustment layer: what it does to the pixels painted beneath it in each mode, its
// rectangle, the commands 0x1E0 and 0x1E1, and its saved block "AdjL".
#include "engine/scene/adjustment_layer.h"

#include <gtest/gtest.h>

#include "engine/layers/color_layer.h"
#include "framework/image/image.h"
#include "framework/io/io_exception.h"
#include "framework/io/stream_memory.h"
#include "tests/engine/scene/special_scene.h"
#include "tests/support/image_dump.h"

namespace scenetest {
namespace {

using kiv::AdjustmentLayer;
namespace adj = kiv::adjattr;
namespace attr = kiv::attr;

// The scene tests play a small scenario that creates adjustment layers and look at the result. For
// the picture tests playWith puts a colour layer beneath them, and the rendered image must equal
// the one made by running the matching image operation on plain(). The fixture owns that colour
// layer while the graph area holds it as a child, so it is detached before the scene goes away.
// The last test needs no scene and takes a layer through its saved block and back.
constexpr std::int32_t kAdjustW = 40, kAdjustH = 30;

// Option 0 is the layer's id. Attributes follow as reals under the tag of their index, including
// whole-number ones such as the mode.
Command createAdjustment(std::int32_t id, std::initializer_list<std::pair<int, double>> values) {
  Command c(0x1E0);
  c.option(0, value::integer(id));
  for (const auto& [index, v] : values) c.option(attrTag(index), value::real(v));
  return c;
}

// A test calls playWith before it renders. The background has to stay alive as long as it hangs
// under the graph area, which is why it is a member and not a local.
class AdjustmentLayers : public SpecialSceneTest {
 protected:
  // A colour layer painted before (beneath) the adjustment layers: a 20 x 10 block of
  // 0x3080C0 at (5, 5) on black.
  void addBackground() {
    background = std::make_shared<kiv::ColorLayer>();
    for (auto [i, v] : std::initializer_list<std::pair<int, double>>{{attr::kVisible, 1},
                                                                     {attr::kZ, 100},
                                                                     {attr::kX, 5},
                                                                     {attr::kY, 5},
                                                                     {kiv::attr::kWidth, 20},
                                                                     {kiv::attr::kHeight, 10},
                                                                     {kiv::attr::kRed, 0x30},
                                                                     {kiv::attr::kGreen, 0x80},
                                                                     {kiv::attr::kBlue, 0xC0}})
      background->setValue(i, v);
    // The values are set one by one and take effect together here, so the layer is complete before
    // it joins the scene.
    background->applyValues();
    scene->graphArea->addChild(background.get());
  }
  // What the background alone draws.
  std::shared_ptr<vell::image::ImageBRGB> plain() {
    auto picture = vell::image::ImageBRGB::create(kAdjustW, kAdjustH, 4);
    // This must describe the same block as addBackground: position (5, 5), size 20 x 10 and the
    // channels 0x30, 0x80 and 0xC0. A change in one place needs the same change in the other.
    picture->setRect(0, 0, kAdjustW, kAdjustH, 0);
    picture->setRect(5, 5, 20, 10, 0x3080C0);
    return picture;
  }
  void playWith(StreamBuilder& s) {
    // Playing comes first because the background is hung under the graph area of the scene that
    // play sets up.
    play(s, {}, {}, kAdjustW, kAdjustH);
    addBackground();
  }
  // The checks for null let this run more than once: a test that plays several scenes calls it
  // itself and then clears both pointers, and GoogleTest calls it again at the end.
  void TearDown() override {
    if (background && scene) scene->graphArea->removeChild(background.get());
    SpecialSceneTest::TearDown();
  }

  std::shared_ptr<kiv::ColorLayer> background;
};

TEST_F(AdjustmentLayers, ModeTwoWithSaturationZeroGreysTheWholeParent) {
  StreamBuilder s;
  // Neither a saturation nor a size is given, so the test relies on the defaults: saturation 0,
  // which removes all colour, and the size of the parent.
  s.command(createAdjustment(1, {{adj::kMode, 2}}));
  playWith(s);
  auto layer = scene->layer<AdjustmentLayer>(1);
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->getRect(), vell::Rect(0, 0, kAdjustW, kAdjustH)) << "the parent's size";
  // The background has z 100 and is painted first; the default of -1 puts the adjustment after it,
  // so there is something to adjust.
  EXPECT_EQ(layer->getZ(), -1);
  const auto picture = scene->render();
  // (10, 8) lies inside the coloured block, where the three channels differed before, so equal
  // channels show that the layer worked.
  const std::uint8_t* p = picture->pixelAddress(10, 8);
  EXPECT_EQ(p[0], p[1]);
  EXPECT_EQ(p[1], p[2]);
  auto expected = plain();
  expected->adjustHsl(expected.get(), 0, 0, 0, 0, kAdjustW, kAdjustH, 0, 0, 0);
  EXPECT_TRUE(vell::testsupport::imagesEqual(*expected, *picture, "adjust-grey"));
}

// The picture each set of values must give over the plain background.
TEST_F(AdjustmentLayers, ModesAndSwitches) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, double>> values;
    std::function<void(vell::image::ImageBRGB&)> expect;  // applied to the plain picture
  };
  // The rectangle is smaller than the picture, so changes outside it are caught as well. It covers
  // the whole coloured block, which spans 5 to 24 across and 5 to 14 down, and some black around
  // it.
  const vell::Rect r(2, 3, 30, 20);
  // Repeats mode 4 directly on the picture. The colour is opaque alpha followed by the channels
  // 0x40, 0x80 and 0xC0 that the cases set; an alpha of 999 must come out as the same 0xFF.
  const auto monotone = [&](vell::image::ImageBRGB& p) {
    p.drawImageMonotone(&p, r.x, r.y, r.x, r.y, r.width, r.height, 0xFF4080C0);
  };
  // An empty function means that the background must come through unchanged. Saturation 256 is the
  // neutral value in mode 2, whereas the default 0 gives grey. In the noise case an alpha of 128
  // becomes the top byte 0x80 of the expected colour.
  const std::vector<Case> cases = {
      {"mode -1 is 0", {{adj::kMode, -1}}, [](auto&) {}},
      {"mode 7 is 4", {{adj::kMode, 7}, {adj::kColorR, 0x40}, {adj::kColorG, 0x80}, {adj::kColorB, 0xC0}}, monotone},
      {"colour channels clamp", {{adj::kMode, 4}, {adj::kColorR, 0x40}, {adj::kColorG, 0x80}, {adj::kColorB, 0xC0}, {adj::kColorA, 999}}, monotone},
      {"opacity 0 paints nothing", {{adj::kMode, 4}, {attr::kOpacity, 0}}, [](auto&) {}},
      {"low opacity paints the full effect",
       {{adj::kMode, 4}, {attr::kOpacity, 0.1}, {adj::kColorR, 0x40}, {adj::kColorG, 0x80}, {adj::kColorB, 0xC0}},
       monotone},
      {"the HSL identity", {{adj::kMode, 2}, {adj::kSaturation, 256}}, [](auto&) {}},
      {"colorize", {{adj::kMode, 1}, {adj::kHue, 600}, {adj::kSaturation, 200}, {adj::kLightness, 20}},
       [&](vell::image::ImageBRGB& p) { p.colorize(&p, r.x, r.y, r.x, r.y, r.width, r.height, 600, 200, 20); }},
      {"noise of alpha 0 draws nothing", {{adj::kMode, 3}, {adj::kNoiseA, 7}, {adj::kColorA, 0}}, [](auto&) {}},
      {"grey noise of the colour's alpha",
       {{adj::kMode, 3}, {adj::kColorA, 128}, {adj::kPhase, 7}},
       [&](vell::image::ImageBRGB& p) { p.fillNoise(r.x, r.y, r.width, r.height, 0x80000000, 0, 0, 0, 56, 7, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamBuilder s;
    Command create = createAdjustment(1, {{attr::kX, r.x}, {attr::kY, r.y}, {adj::kWidth, r.width}, {adj::kHeight, r.height}});
    for (const auto& [i, v] : c.values) create.option(attrTag(i), value::real(v));
    s.command(create);
    playWith(s);
    auto expected = plain();
    c.expect(*expected);
    EXPECT_TRUE(vell::testsupport::imagesEqual(*expected, *scene->render(), c.name));
    // One test plays many scenes, so each has to be taken down by hand. The background is detached
    // while its scene still exists; only then are the pointers cleared.
    TearDown();
    special.reset();
    scene.reset();
    background.reset();
  }
}

TEST_F(AdjustmentLayers, RectangleScalesAboutItsFixedPoint) {
  StreamBuilder s;
  s.command(createAdjustment(1, {{attr::kSX, 0.5}, {attr::kSOX, 100}, {adj::kWidth, 400}, {adj::kHeight, 10}}));
  play(s);
  // x scales about 100: 100 + (0 - 100) x 0.5 = 50, and the width becomes 400 x 0.5 = 200. The
  // vertical scale is untouched, so the height stays 10.
  EXPECT_EQ(scene->layer<AdjustmentLayer>(1)->getRect(), vell::Rect(50, 0, 200, 10));
}

TEST_F(AdjustmentLayers, ChangeMovesTheLayerBackUnderTheGraphArea) {
  StreamBuilder s;
  s.command(createAdjustment(1, {}))
      .command(Command(0x1E0).option(0, value::integer(2)).option(1, value::integer(1)))
      .command(Command(0x1E1).option(0, value::integer(2)).option(attrTag(adj::kMode), value::real(3)));
  play(s);
  auto layer = scene->layer<AdjustmentLayer>(2);
  ASSERT_TRUE(layer);
  // Layer 2 was created as a child of layer 1. The change command names no parent, and that alone
  // moves it back to the graph area.
  EXPECT_EQ(layer->getParent(), scene->graphArea.get());
  EXPECT_EQ(layer->mode(), 3);
  EXPECT_EQ(layer->getRect(), vell::Rect(0, 0, 320, 240)) << "sized from its first parent, the graph area";
}

TEST(AdjustmentLayerBlock, SavesAllValuesAndRefusesAForeignTag) {
  AdjustmentLayer layer;
  // z and the indexes 15 to 23 keep their defaults. The others get i % 5, so 7 holds 2 and 8 holds
  // 3, and a value stored one place off is noticed.
  for (int i = 1; i < adj::kCount; ++i)
    if (i != attr::kZ && (i < 15 || i > 23)) layer.setValue(i, i % 5);
  layer.applyValues();
  vell::io::ByteArrayOutputStream out;
  layer.save(out);
  // A head of 8 bytes, which starts with the tag, and 39 values of 8 bytes each make 320 bytes.
  ASSERT_EQ(out.length(), 8u + 39 * 8);
  kiv::AdjustmentLayerType type;
  vell::io::MemoryInputStream in(out.buffer(), out.buffer() + out.length());
  auto loaded = type.load(in);
  ASSERT_TRUE(loaded);
  for (int i = 0; i < adj::kCount; ++i)
    EXPECT_EQ(loaded->getAnimationTarget()->getValue(i), layer.getValue(i)) << i;

  std::vector<std::uint8_t> foreign(out.buffer(), out.buffer() + out.length());
  // A foreign tag gives a null result and no exception, so a caller can tell another kind of block
  // from a damaged one.
  foreign[0] = 'X';
  vell::io::MemoryInputStream foreignIn(foreign.data(), foreign.data() + foreign.size());
  EXPECT_FALSE(type.load(foreignIn));
  // 20 bytes hold the head and one and a half values, so loading fails in the middle of a value,
  // and that must throw.
  vell::io::MemoryInputStream shortIn(out.buffer(), out.buffer() + 20);
  EXPECT_THROW(type.load(shortIn), vell::io::IOFormatException);
}

}  // namespace
}  // namespace scenetest
