// The saved blocks of image and text layers ("ImgL", "TxLy") against blocks written by hand,
// and a whole saved layer tree carried into a rebuilt scenario whose resources were renumbered:
// resources are saved by name, so the layers find their pictures again and save the same bytes.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/layers/filter_sequence.h"
#include "framework/io/io_exception.h"
#include "framework/platform/font.h"
#include "tests/engine/layers/filter_sequence_writer.h"
#include "tests/support/layer_scene.h"
#include "tests/support/saved_bytes.h"

namespace layerstest {
namespace {

using kiv::ImageLayer;
using kiv::TextLayer;
using vell::image::ImageBRGB;
namespace attr = kiv::attr;

// The position in this list is the resource index in the original scenario, so the order matters
// to build(), which picks pictures by number. The three widths differ (16, 8 and 4), so a test can
// tell from a loaded image's width which picture it got.
std::vector<NamedPicture> threePictures() {
  return {{"bg", filled<ImageBRGB>(16, 12, 0x203040)},
          {"chara", filled<ImageBRGB>(8, 10, 0x405060, 2, 3)},
          {"mask", filled<ImageBRGB>(4, 4, 0x808080)}};
}

// The tests call build() to fill `scene`, save from it, and load the bytes either into `scene`
// again or into `rebuilt`, a second scenario made by open() with other resource numbers.
class SavedLayers : public vell::testsupport::HeadlessTest {
 protected:
  // The font configuration must be in place before build() asks for IPAGothic. A fatal failure in
  // SetUp keeps the test body from running.
  void SetUp() override {
    HeadlessTest::SetUp();
    ASSERT_TRUE(vell::platform::useFontConfigFile(VELL_TEST_FONTCONFIG_FILE));
  }
  // The reverse of SetUp: the scenes are destroyed while the environment that the base class set
  // up still exists.
  void TearDown() override {
    rebuilt.reset();
    scene.reset();
    HeadlessTest::TearDown();
  }
  // The original scenario: pictures 0 "bg", 1 "chara", 2 "mask". The rebuilt one: an unrelated
  // resource first, then the pictures in reverse order (`keep` drops the others).
  std::unique_ptr<LayerScene> open(const std::filesystem::path& dir, bool renumbered,
                                   const std::vector<std::string>& keep = {}) {
    // Each scenario gets a folder of its own ("a", "b", "c"), so opening a second one does not
    // overwrite the first one's files.
    std::filesystem::create_directories(dir);
    std::vector<NamedPicture> pictures = threePictures();
    InterpScenarioPlan plan;
    // After this the indexes are "unrelated" 0, "mask" 1, "chara" 2 and "bg" 3, so each picture
    // has a different number from the one it had in the original scenario.
    if (renumbered) {
      std::reverse(pictures.begin(), pictures.end());
      plan.resources.push_back({"unrelated", "sound", "file", {{"path", "none.wav"}}});
    }
    // An empty `keep` means that no picture is dropped. Dropping one moves those after it down:
    // keeping "bg" and "mask" in a renumbered scenario gives "mask" 1 and "bg" 2.
    if (!keep.empty())
      std::erase_if(pictures, [&](const NamedPicture& p) { return std::find(keep.begin(), keep.end(), p.name) == keep.end(); });
    auto s = std::make_unique<LayerScene>(dir, StreamBuilder().command(0x01), plan, pictures);
    // EXPECT and not ASSERT, because a fatal assertion can only return from a function without a
    // result.
    EXPECT_TRUE(s->play());
    return s;
  }

  // Image layer 6 with its picture, a hit image and two filters, one naming a resource; colour
  // layer 5 under it; text layer 7 on a background picture.
  void build() {
    scene = open(folder.path / "a", false);
    kiv::LayerAttributeSet values;
    // Resource attributes hold indexes while the layer lives, here 1 for "chara" and 0 for "bg";
    // only the saved block turns them into names.
    values.set(attr::kImage, 1);
    values.set(attr::kHitImage, 0);
    values.set(attr::kX, 10);
    values.set(attr::kAngle, 30);
    values.set(attr::kTform, 1);
    values.set(attr::kP0X + 2, 40);
    auto image = kiv::createImageLayer(scene->layers, 6, -3, values);
    // The assertions here end build() alone; the test that called it goes on.
    ASSERT_TRUE(image);
    // The last argument is where the filter's parameters start in the sequence's common numbering.
    // The blend filter has two, at 100 and 101, so the next filter starts at 102. The tree test
    // reads the blend filter's picture back as parameter 100.
    image->setFilter(0, 0, "IMAGE_BLEND_FILTER", 100);
    image->filters().setFilterParameter(0, 0, 2);  // "mask"
    image->filters().setFilterParameter(0, 1, 128);
    image->setFilter(1, 1, "COLOR_OVERLAY_FILTER", 102);
    // Only the fourth parameter is set. The block still holds the three before it, as zeros.
    image->filters().setFilterParameter(1, 3, 200);
    image->applyValues();

    auto color = scene->layers.createLayer("ColorLayer");
    color->getAnimationTarget()->setValue(attr::kWidth, 7);
    color->getAnimationTarget()->applyValues();
    // A layer needs its id before it can be attached. Hanging 5 under 6 gives the tree a second
    // level, so the load has to restore a parent that is itself a loaded layer.
    ASSERT_TRUE(scene->layers.addLayer(5, color));
    ASSERT_TRUE(scene->layers.attachToLayer(color->getComponent(), 6));

    auto text = std::static_pointer_cast<TextLayer>(scene->layers.createLayer("TextLayer"));
    text->setText(u"Hi");
    text->box().setTextBox(vell::Rect(0, 0, 64, 24));
    text->setFont(u"IPAGothic", 16, 0, 400, false, false, false);
    // For a text layer the background is its image attribute, so the block names "bg" in the place
    // where an image layer names its picture.
    text->setBackground(0);
    text->setValue(attr::kY, 30);
    text->applyValues();
    text->refresh();
    ASSERT_TRUE(scene->layers.addLayer(7, text));
    ASSERT_TRUE(scene->layers.attachToLayer(text.get(), -3));
  }

  // The attribute block of 72 values: resource attributes as names, the rest as doubles.
  static Bytes& attributeBlock(Bytes& b, kiv::ImageLayerBase& layer, const char* image, const char* hitImage) {
    // The numbers come from the layer under test, so this pins the order and the encoding of the
    // attributes and not their values. A test that cares about a value has to check it separately.
    for (int i = 0; i < attr::kImageLayerCount; ++i) {
      if (i == attr::kImage) b.sized(image);
      else if (i == attr::kHitImage) b.sized(hitImage);
      else b.f64(layer.getValue(i));
    }
    return b;
  }

  TempFolder folder;
  std::unique_ptr<LayerScene> scene, rebuilt;
};

// A filter parameter that refers to a resource is expected by name, like the image attributes,
// while a plain parameter keeps its number.
TEST_F(SavedLayers, TheImageLayerBlockNamesItsResources) {
  build();
  auto image = scene->layer<ImageLayer>(6);
  Bytes expected;
  expected.raw("ImgL").u32(0);
  attributeBlock(expected, *image, "chara", "bg");
  expected.raw(writeSavedFilters(
      {{0, 0, 100, "IMAGE_BLEND_FILTER", {SavedParameter::resource("mask"), SavedParameter::value(128)}},
       {1, 1, 102, "COLOR_OVERLAY_FILTER",
        {SavedParameter::value(0), SavedParameter::value(0), SavedParameter::value(0), SavedParameter::value(200)}}}));
  EXPECT_EQ(bytesOf([&](auto& out) { image->save(out); }), expected.data());
}

TEST_F(SavedLayers, TheTextLayerBlockHoldsItsTextBoxAndFont) {
  build();
  auto text = scene->layer<TextLayer>(7);
  const vell::image::TextRasterizer& r = text->rasterizer();
  Bytes expected;
  // The text length counts UTF-16 units and not bytes: 2 for "Hi", which takes four bytes, low
  // byte first. Tag, word, length and text come to 16 bytes, so the box starts at 16 and the font
  // name's length is at 32. The name's 18 bytes end at 54, where the font size stands. A longer
  // text or font name would move all the offsets used by the giant picture test.
  expected.raw("TxLy").u32(256).u32(2).u8('H').u8(0).u8('i').u8(0);
  expected.i32(0).i32(0).i32(64).i32(24);
  expected.u32(9);
  for (char c : std::string("IPAGothic")) expected.u8(static_cast<std::uint8_t>(c)).u8(0);
  expected.i32(16).i32(0).i32(400).i32(0).i32(0).i32(0).i32(r.getUnderline()).i32(r.getStrikeout());
  expected.u32(r.getBodyColor()).i32(r.getBodyBlur().x).i32(r.getBodyBlur().y).i32(r.getBodyBlur().scale);
  expected.i32(r.getBodyShift().x).i32(r.getBodyShift().y);
  expected.u32(r.getDecorColor()).i32(r.getDecorBlur().x).i32(r.getDecorBlur().y).i32(r.getDecorBlur().scale);
  expected.i32(r.getDecorShift().x).i32(r.getDecorShift().y);
  expected.i32(r.getLineSpacing()).i32(r.getLetterSpacing()).i32(text->box().blockFactor()).i32(text->box().lineFactor());
  expected.i32(text->box().insetLeft()).i32(text->box().insetTop()).i32(text->box().insetRight());
  expected.i32(text->box().insetBottom());
  attributeBlock(expected, *text, "bg", "").u32(0);
  EXPECT_EQ(bytesOf([&](auto& out) { text->save(out); }), expected.data());
  // The expected block took this value from the layer itself, so a lost y would go unseen without
  // this check.
  EXPECT_EQ(text->getY(), 30);
}

TEST_F(SavedLayers, TheTreeLoadsIntoARenumberedScenarioAndSavesTheSameBytes) {
  build();
  // The bytes must be taken before the scene that owns the layers is destroyed.
  const ByteVector saved = bytesOf([&](auto& out) { scene->layers.write(out); });
  // The game runs one scenario at a time: the image cache serves resources by index.
  scene.reset();
  rebuilt = open(folder.path / "b", true);
  rebuilt->layers.clear();
  ASSERT_TRUE(readFrom(saved, [&](auto& in) { return rebuilt->layers.read(in); }));

  // In the rebuilt scenario "chara" is resource 2 and "bg" resource 3.
  auto image = rebuilt->layer<ImageLayer>(6);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->imageResource(), 2);
  EXPECT_EQ(image->getValue(attr::kHitImage), 3);
  EXPECT_EQ(image->filters().getParameter(100), 1) << "the blend filter's picture, \"mask\"";
  // Only "chara" is 8 wide, so the picture itself was found and not just an index that looks
  // right.
  EXPECT_EQ(image->getSourceImage()->width(), 8);
  auto text = rebuilt->layer<TextLayer>(7);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->backgroundResource(), 3);
  EXPECT_EQ(text->box().text(), u"Hi");
  EXPECT_EQ(rebuilt->layers.getComponent(5)->getParent(), image.get());
  // Names do not depend on the numbering, so a second save must match byte for byte although the
  // indexes inside the layers have changed.
  EXPECT_EQ(bytesOf([&](auto& out) { rebuilt->layers.write(out); }), saved);
}

TEST_F(SavedLayers, AResourceTheScenarioNoLongerHasFailsTheRead) {
  build();
  const ByteVector image = bytesOf([&](auto& out) { scene->layers.getLayer(6)->save(out); });
  // "chara", the picture of layer 6, is the one left out, so its name in the block leads to no
  // resource.
  rebuilt = open(folder.path / "c", true, {"bg", "mask"});
  kiv::ImageLayerType type(&rebuilt->run->reader, &rebuilt->cameras);
  EXPECT_THROW(readFrom(image, [&](auto& in) { return type.load(in); }), vell::io::IOFormatException);
  // The image layer's block cut anywhere is damaged, never read as something else.
  for (std::size_t n : {std::size_t{3}, std::size_t{8}, image.size() / 2, image.size() - 1}) {
    SCOPED_TRACE(n);
    // This type reads from the original scenario, which has all the pictures, so the cut is the
    // only reason to fail. The lengths end inside the tag, after the first two words, halfway, and
    // one byte short of the end. `scene` must therefore still be open here.
    kiv::ImageLayerType original(&scene->run->reader, &scene->cameras);
    const ByteVector cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_THROW(readFrom(cut, [&](auto& in) { return original.load(in); }), vell::io::IOException);
  }
}

TEST_F(SavedLayers, ATextBlockAskingForAGiantPictureIsDamaged) {
  build();
  const auto layer = scene->layer<TextLayer>(7);
  const ByteVector text = bytesOf([&](auto& out) { layer->save(out); });
  // Without a background the box alone decides the picture's size, so `plain` can take boxes at
  // the ends of the range. The two blocks differ only in the attributes, which start at 166,
  // behind all the patched fields.
  layer->setBackground(-1);
  const ByteVector plain = bytesOf([&](auto& out) { layer->save(out); });
  // Offsets in the blocks above: text length 8, box x 16, y 20, width 24, height 28, font size
  // 54, width 58, body shift x 102, decoration shift y 130, line spacing 134, letter spacing
  // 138, block alignment 142, left margin 150.
  auto patchedBlock = [](ByteVector b, std::initializer_list<std::pair<std::size_t, std::int32_t>> fields) {
    // Writes each value low byte first, as the block has it: 640 becomes 80 02 00 00 in hex. The
    // cast to unsigned makes the shifts work on the bit pattern of negative values too.
    for (auto [at, v] : fields)
      for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
    return b;
  };
  auto patched = [&](std::initializer_list<std::pair<std::size_t, std::int32_t>> fields) {
    return patchedBlock(text, fields);
  };
  auto patchedPlain = [&](std::initializer_list<std::pair<std::size_t, std::int32_t>> fields) {
    return patchedBlock(plain, fields);
  };
  kiv::TextLayerType type(&scene->run->reader, &scene->cameras, scene->fonts);
  struct Case {
    const char* what;
    ByteVector block;
    bool damaged;
  };
  // The cases sit on both sides of each limit. A picture may have 16384 x 8192 pixels, and one
  // more row is too much; a shift of 4096 passes and 4097 does not. The box at INT32_MAX - 24 is
  // 24 high, so its lower edge is exactly INT32_MAX. The box moved to y 1 << 27 is small itself,
  // but united with the background at the origin it becomes far too tall.
  const Case cases[] = {
      {"a staff roll's box", patched({{24, 640}, {28, 5000}}), false},
      {"a box at the ends of the range", patchedPlain({{16, INT32_MIN}, {20, INT32_MAX - 24}}), false},
      {"an empty box anywhere", patchedPlain({{16, INT32_MIN}, {20, INT32_MAX}, {28, 0}}), false},
      {"any font size and width", patched({{54, INT32_MIN}, {58, INT32_MAX}}), false},
      {"any spacings", patched({{134, INT32_MAX}, {138, INT32_MIN}}), false},
      {"the farthest shifts, alignment factors and margins",
       patched({{102, 4096}, {130, -4096}, {142, 4096}, {150, -4096}}), false},
      {"a picture too large", patchedPlain({{24, 1 << 14}, {28, (1 << 13) + 1}}), true},
      {"a box far from its background", patched({{20, 1 << 27}}), true},
      {"a shift too far", patched({{102, 4097}}), true},
      {"an alignment factor too large", patched({{142, 1 << 30}}), true},
      {"a margin too wide", patched({{150, 4097}}), true},
      {"a text too long", patched({{8, 0x100001}}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.damaged) {
      EXPECT_THROW(readFrom(c.block, [&](auto& in) { return type.load(in); }), vell::io::IOFormatException);
    } else {
      EXPECT_TRUE(readFrom(c.block, [&](auto& in) { return type.load(in); }));
    }
  }
}

}  // namespace
}  // namespace layerstest
