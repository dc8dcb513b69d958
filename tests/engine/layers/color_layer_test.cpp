// Colour layers: the rectangle they fill (size scaled about SOX, SOY), the colour they fill it
// with, the repaint a change of colour asks for, and their saved block "ClrL".
#include "engine/layers/color_layer.h"

#include <gtest/gtest.h>

#include "framework/image/image.h"
#include "framework/io/io_exception.h"
#include "framework/screen/canvas.h"
#include "framework/screen/component.h"
#include "tests/support/saved_bytes.h"
#include "tests/support/image_dump.h"

namespace layerstest {
namespace {

using kiv::ColorLayer;
using vell::image::ImageBRGB;
namespace attr = kiv::attr;

// One setValue call as data. A list of these is applied in the order it stands.
struct Attribute {
  int index;
  double value;
};

// Visibility is set before the list, so a test can still switch it off through its own entry.
// applyValues runs once at the end, which makes the whole list a single change.
std::shared_ptr<ColorLayer> colorLayer(const std::vector<Attribute>& attributes) {
  auto layer = std::make_shared<ColorLayer>();
  layer->setValue(attr::kVisible, 1);
  for (const Attribute& a : attributes) layer->setValue(a.index, a.value);
  layer->applyValues();
  return layer;
}

// The layer drawn under a 200 x 100 root on black.
std::shared_ptr<ImageBRGB> draw(ColorLayer& layer) {
  // The root exists only for this call, while the layer belongs to the caller and is added as a
  // bare pointer. That is why it is taken out again after rendering, before the root goes away.
  auto root = vell::imagecompo::makeComponent<vell::imagecompo::Component>();
  root->setRect(vell::Rect(0, 0, 200, 100));
  root->setVisible(true);
  root->addChild(&layer);
  auto picture = ImageBRGB::create(200, 100, 4);
  picture->setRect(0, 0, 200, 100, 0);
  vell::imagecompo::Canvas canvas(picture);
  root->render(canvas);
  root->removeChild(&layer);
  return picture;
}

// The expected picture has the same size and the same black ground as the one from draw, so the
// two can be compared whole. A layer that paints outside its rectangle then fails as surely as one
// that paints too little.
std::shared_ptr<ImageBRGB> filledRect(vell::Rect r, std::uint32_t rgb) {
  auto picture = ImageBRGB::create(200, 100, 4);
  picture->setRect(0, 0, 200, 100, 0);
  picture->setRect(r.x, r.y, r.width, r.height, rgb);
  return picture;
}

TEST(ColorLayer, FillsItsSizeScaledAboutTheFixedPoint) {
  // 60 x 40 at (30, 20), scaled 2 x 0.5 about (10, 8) of the rectangle: the fixed point stays
  // at (40, 28), so the rectangle runs from (30 + 10 - 20, 20 + 8 - 4) for 120 x 20.
  auto layer = colorLayer({{attr::kX, 30},
                           {attr::kY, 20},
                           {attr::kWidth, 60},
                           {attr::kHeight, 40},
                           {attr::kSOX, 10},
                           {attr::kSOY, 8},
                           {attr::kSX, 2},
                           {attr::kSY, 0.5},
                           {attr::kRed, 200},
                           {attr::kGreen, 100},
                           {attr::kBlue, 50}});
  EXPECT_TRUE(layer->isOpaque());
  // The colour is the three channels packed as RGB: 200 is C8, 100 is 64 and 50 is 32. Along y the
  // start is 20 + 8 - 4 = 24, and the height is 40 x 0.5 = 20.
  EXPECT_TRUE(vell::testsupport::imagesEqual(*filledRect({20, 24, 120, 20}, 0xC86432), *draw(*layer), "color"));
}

// A red of 300 or -1 is not clamped to the nearer end: both paint as FF. Inside the range the
// fraction is cut off, so 254.9 gives FE, not FF. Green 10 and blue 20 stay fixed as 0A and 14.
TEST(ColorLayer, ChannelsOutsideTheByteRangePaintAs255) {
  struct Case {
    double red;
    std::uint32_t painted;
  };
  for (const Case& c : {Case{300, 0xFF0A14}, Case{-1, 0xFF0A14}, Case{255, 0xFF0A14}, Case{254.9, 0xFE0A14}}) {
    SCOPED_TRACE(c.red);
    auto layer = colorLayer({{attr::kWidth, 10}, {attr::kHeight, 10}, {attr::kRed, c.red}, {attr::kGreen, 10},
                             {attr::kBlue, 20}});
    EXPECT_EQ(layer->paintColor(), 0xFF000000u | c.painted);
    EXPECT_TRUE(vell::testsupport::imagesEqual(*filledRect({0, 0, 10, 10}, c.painted), *draw(*layer), "color"));
  }
}

// A root that keeps every dirty rectangle that reaches it.
class DirtyRoot final : public vell::imagecompo::Component {
 public:
  // The base is not called, so a rectangle is recorded and goes no further. Repeats are kept in
  // order of arrival, which lets the tests count repaints as well as place them.
  void invalidateRect(const vell::Rect& r) override { dirty.push_back(r); }
  std::vector<vell::Rect> dirty;
};

TEST(ColorLayer, AColourChangeRepaintsTheLayerUnlessItsChildrenCoverIt) {
  const auto root = vell::imagecompo::makeComponent<DirtyRoot>();
  root->setRect(vell::Rect(0, 0, 640, 480));
  root->setVisible(true);
  auto layer = colorLayer({{attr::kX, 10}, {attr::kY, 20}, {attr::kWidth, 100}, {attr::kHeight, 50}});
  root->addChild(layer.get());
  // Clearing first drops what addChild or a change to the cover has reported since the last call,
  // so the result holds only the repaints caused by these attributes. It is returned as a copy,
  // which the next clear leaves untouched.
  const auto change = [&](std::vector<Attribute> attributes) {
    root->dirty.clear();
    for (const Attribute& a : attributes) layer->setValue(a.index, a.value);
    layer->applyValues();
    return root->dirty;
  };
  // Dirty rectangles reach the root in the root's coordinates, so the layer's position (10, 20) is
  // part of the expected one.
  const std::vector<vell::Rect> whole{vell::Rect(10, 20, 100, 50)};
  EXPECT_EQ(change({{attr::kRed, 200}}), whole);
  EXPECT_TRUE(change({{attr::kRed, 200}}).empty()) << "the same colour again";

  // An opaque child over the whole layer hides the layer's own colour; one pixel short of it,
  // it no longer does.
  auto cover = colorLayer({{attr::kWidth, 100}, {attr::kHeight, 50}});
  layer->addChild(cover.get());
  EXPECT_TRUE(change({{attr::kGreen, 200}}).empty());
  // Only the repaint is skipped: the new green is stored, so it is there once the layer shows
  // again.
  EXPECT_EQ(layer->getValue(attr::kGreen), 200);
  // At width 99 the cover leaves the layer's last column in view, and one visible column is enough
  // for the whole rectangle to be repainted.
  cover->setValue(attr::kWidth, 99);
  cover->applyValues();
  EXPECT_EQ(change({{attr::kBlue, 200}}), whole);

  layer->removeChild(cover.get());
  root->removeChild(layer.get());
}

TEST(ColorLayerBlock, IsTheTwentyNineValuesAndRoundTrips) {
  auto layer = colorLayer({{attr::kX, -3}, {attr::kY, 4}, {attr::kZ, 9}, {attr::kOpacity, 0.5},
                           {attr::kWidth, 60}, {attr::kHeight, 40}, {attr::kSOX, 10}, {attr::kSX, 1.5},
                           {attr::kRed, 300}, {attr::kBlendMode, 20}});
  // These are the values in block order. Opacity 0.5 comes back as 128 / 255, since it is held in
  // steps of 1/255 and 127.5 goes up to 128. Red is saved as the 300 that was set, not as the 255
  // it paints.
  const double values[29] = {-1, -3, 4, 9, 1, 0, 1, 0, 0, 20, 128 / 255.0, 1.5, 1, 10, 0, 0, 0, -1,
                             0,  0,  0, 0, 0, 0, 60, 40, 300, 0, 0};
  Bytes expected;
  expected.raw("ClrL").u32(0);
  for (double v : values) expected.f64(v);
  const ByteVector saved = bytesOf([&](auto& out) { layer->save(out); });
  ASSERT_EQ(saved, expected.data());

  kiv::ColorLayerType type;
  // Starts at 1 so that the zero expected below must come from the read itself, showing that the
  // block was used up to its last byte.
  std::size_t left = 1;
  auto loaded = readFrom(saved, [&](auto& in) { return type.load(in); }, &left);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(left, 0u);
  // Saving the loaded layer again compares all 29 values at once, without naming each attribute.
  EXPECT_EQ(bytesOf([&](auto& out) { loaded->save(out); }), saved);
  EXPECT_EQ(static_cast<ColorLayer&>(*loaded).getRect(), layer->getRect());

  // A foreign tag is not this type's block; a short one is damaged.
  ByteVector foreign = saved;
  foreign[0] = 'X';
  // A wrong tag gives an empty result without an exception, unlike the truncated block below,
  // which throws.
  EXPECT_FALSE(readFrom(foreign, [&](auto& in) { return type.load(in); }));
  // One byte less leaves the tag, the version word and 28 values whole, so the read fails only in
  // the last value.
  const ByteVector shortBlock(saved.begin(), saved.end() - 1);
  EXPECT_THROW(readFrom(shortBlock, [&](auto& in) { return type.load(in); }), vell::io::IOException);
}

}  // namespace
}  // namespace layerstest
