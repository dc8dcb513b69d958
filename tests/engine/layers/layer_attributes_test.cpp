// Attribute values as script values reach them: the rounding of each conversion, and values
// that are not numbers, infinite or far outside the int32 range (they are refused or saturate,
// never undefined), on the image and colour layers.
#include "engine/layers/layer_attributes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

#include "engine/layers/color_layer.h"
#include "engine/layers/image_layer.h"

namespace layerstest {
namespace {

namespace attr = kiv::attr;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// Each row sends one input through the five conversions. NaN becomes 0 in all of them, and the
// infinities end at the same limits as huge finite values.
TEST(LayerAttributes, ConversionsRoundAsTheirAttributesNeedAndSaturate) {
  struct Case {
    double v;
    // floor and trunc differ for negative fractions: -0.5 gives -1 and 0. The opacity is scaled by
    // 255 and rounded, so 3.9 gives 994.5 and then 995; it has a lower bound of 0 but is not
    // capped at 255.
    std::int32_t floor, trunc, opacity;
    // Negative values keep their 32-bit pattern after flooring: -0.5 becomes -1 and so 0xFFFFFFFF,
    // -3 becomes 0xFFFFFFFD. The accepted range reaches from the int32 minimum, 0x80000000, up to
    // the uint32 maximum.
    std::uint32_t channel;
    // Single precision, limited to the largest finite float, so that no infinity gets into a
    // transform.
    float transform;
  };
  constexpr float kFloatMax = std::numeric_limits<float>::max();
  // The last two rows lie on both sides of the int32 limit. 2147483647.5 still floors to the
  // maximum without saturating, while 2147483648 saturates as int32 but fits the unsigned
  // conversion as 0x80000000.
  const Case cases[] = {
      {-0.5, -1, 0, 0, 0xFFFFFFFFu, -0.5f},
      {3.9, 3, 3, 995, 3, 3.9f},
      {0.5, 0, 0, 128, 0, 0.5f},
      {-3, -3, -3, 0, 0xFFFFFFFDu, -3},
      {4294967295.0, kMax, kMax, kMax, 0xFFFFFFFFu, 4294967295.0f},
      {1e300, kMax, kMax, kMax, 0xFFFFFFFFu, kFloatMax},
      {-1e300, kMin, kMin, 0, 0x80000000u, -kFloatMax},
      {kNaN, 0, 0, 0, 0, 0},
      {kInf, kMax, kMax, kMax, 0xFFFFFFFFu, kFloatMax},
      {-kInf, kMin, kMin, 0, 0x80000000u, -kFloatMax},
      {2147483647.5, kMax, kMax, kMax, 2147483647u, 2147483647.5f},
      {2147483648.0, kMax, kMax, kMax, 0x80000000u, 2147483648.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(kiv::floorToInt32(c.v), c.floor);
    EXPECT_EQ(kiv::truncToInt32(c.v), c.trunc);
    EXPECT_EQ(kiv::toOpacity255(c.v), c.opacity);
    EXPECT_EQ(kiv::toUnsigned32(c.v), c.channel);
    EXPECT_EQ(kiv::toTransformFloat(c.v), c.transform);
  }
}

// Setting and asking treat a bad index differently: set() drops it without an exception, has()
// throws.
TEST(LayerAttributes, ValueSetsRefuseWhatCannotBeStored) {
  kiv::LayerAttributeSet set;
  for (double v : {kNaN, kInf, -kInf}) set.set(attr::kX, v);
  EXPECT_FALSE(set.has(attr::kX));
  // A huge finite value is stored as it is. Bringing it into the int32 range is left to the
  // conversions tested above.
  set.set(attr::kX, 1e300);
  EXPECT_TRUE(set.has(attr::kX));
  // An exception from either call would fail the test, so passing this point shows that both were
  // ignored.
  set.set(72, 1);
  set.set(-1, 1);
  EXPECT_THROW((void)set.has(72), std::out_of_range);
  // The basic set is smaller: 28 is still a valid index and 29 is the first one past it.
  kiv::BasicLayerAttributeSet basic;
  EXPECT_THROW((void)basic.has(29), std::out_of_range);
  EXPECT_NO_THROW((void)basic.has(28));
}

// One attribute set on a layer that already has X 7, OPACITY 1 and a source clip of 1, 2, 3, 4;
// then what the drawing component holds.
TEST(LayerAttributes, ImageLayerValuesReachTheComponentDefinedForEveryScriptValue) {
  // The reader fetches the converted value from the layer, so a case checks what drawing would use
  // and not the number that was stored.
  struct Case {
    const char* what;
    int index;
    double value;
    std::function<std::int32_t(kiv::ImageLayer&)> read;
    std::int32_t expected;
  };
  auto x = [](kiv::ImageLayer& l) { return l.getX(); };
  auto z = [](kiv::ImageLayer& l) { return l.getZ(); };
  auto opacity = [](kiv::ImageLayer& l) { return l.getOpacity(); };
  auto clipX = [](kiv::ImageLayer& l) { return l.getSourceClip().x; };
  auto clipW = [](kiv::ImageLayer& l) { return l.getSourceClip().width; };
  auto clipH = [](kiv::ImageLayer& l) { return l.getSourceClip().height; };
  auto hit = [](kiv::ImageLayer& l) { return static_cast<std::int32_t>(l.getAlphaThreshold()); };
  // A refused value shows as the start state: X stays 7 and OPACITY stays 255, the converted form
  // of 1. A clamped value shows as the limit, as the clip width does, which goes from 3 to 0 for
  // -5.
  const Case cases[] = {
      {"X floors", attr::kX, -0.5, x, -1},
      {"X far right saturates", attr::kX, 1e300, x, kMax},
      {"X far left saturates", attr::kX, -1e300, x, kMin},
      {"X NaN is refused", attr::kX, kNaN, x, 7},
      {"X inf is refused", attr::kX, kInf, x, 7},
      {"X -inf is refused", attr::kX, -kInf, x, 7},
      {"Z saturates", attr::kZ, 1e300, z, kMax},
      {"OPACITY rounds", attr::kOpacity, 0.5, opacity, 128},
      {"OPACITY NaN is refused", attr::kOpacity, kNaN, opacity, 255},
      {"OPACITY huge saturates", attr::kOpacity, 1e300, opacity, kMax},
      {"OPACITY negative is 0", attr::kOpacity, -2, opacity, 0},
      {"SRC_CLIP_X floors", attr::kSrcClipX, 3.9, clipX, 3},
      {"SRC_CLIP_W negative is empty", attr::kSrcClipW, -5, clipW, 0},
      {"SRC_CLIP_H huge saturates", attr::kSrcClipH, 1e300, clipH, kMax},
      {"HITOPACITY negative is 0", attr::kHitOpacity, -1, hit, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh layer for each case keeps one extreme value from influencing the next.
    kiv::ImageLayer layer(nullptr, nullptr);
    layer.setValue(attr::kX, 7);
    layer.setValue(attr::kOpacity, 1);
    for (int i = 0; i < 4; ++i) layer.setValue(attr::kSrcClipX + i, i + 1);
    // The start values are applied before the tested one is set, so that one arrives as a change
    // to a layer already in use.
    layer.applyValues();
    layer.setValue(c.index, c.value);
    layer.applyValues();
    EXPECT_EQ(c.read(layer), c.expected);
  }
}

// What a layer answers for an extreme value is what it takes back from a save: reading a
// saved layer again gives the same layer.
TEST(LayerAttributes, ExtremeValuesReadBackAsThemselves) {
  struct Case {
    int index;
    double value;
  };
  for (const Case& c : {Case{attr::kOpacity, -1e300}, Case{attr::kOpacity, -3}, Case{attr::kRed, -1},
                        Case{attr::kRed, -1e300}, Case{attr::kBlue, 1e300}, Case{attr::kSX, 1e300},
                        Case{attr::kMouseTransparentSpecs, 2147483648.0}, Case{attr::kMouseTransparentSpecs, -1}}) {
    SCOPED_TRACE(c.index);
    kiv::ColorLayer color;
    color.setValue(c.index, c.value);
    color.applyValues();
    // The first answer may differ from the value that was set, because conversion can clamp or
    // wrap it. What has to hold is that a second pass through a new layer does not change it
    // again.
    const double once = color.getValue(c.index);
    kiv::ColorLayer again;
    again.setValue(c.index, once);
    again.applyValues();
    EXPECT_EQ(again.getValue(c.index), once);
  }
  kiv::ImageLayer image(nullptr, nullptr);
  image.setValue(attr::kX3D + 3, 1e300);  // MX3D, kept in single precision
  image.applyValues();
  // The float maximum converts to double exactly, so equality is the right check; 1e300 must stop
  // there and not turn into infinity.
  EXPECT_EQ(image.getValue(attr::kX3D + 3), std::numeric_limits<float>::max());
}

// The drawn width is the width times the scale. 10 * -2 = -20 gives 0, and 1e9 * 1e9 passes the
// int32 limit although both factors fit, so the product has to be limited as well as the inputs.
TEST(LayerAttributes, ColorLayerSizesAreNeverNegativeAndSaturate) {
  struct Case {
    double width, scaleX;
    std::int32_t rectWidth;
  };
  const Case cases[] = {{-5, 1, 0}, {10, -2, 0}, {1e300, 1, kMax}, {1e9, 1e9, kMax}, {kNaN, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    kiv::ColorLayer layer;
    layer.setValue(attr::kWidth, c.width);
    layer.setValue(attr::kHeight, 4);
    layer.setValue(attr::kSX, c.scaleX);
    layer.applyValues();
    EXPECT_EQ(layer.getRect().width, c.rectWidth);
    // The attribute read back is checked beside the rectangle, so a width of -5 must not be
    // reported as it was set.
    EXPECT_GE(layer.getValue(attr::kWidth), 0);
  }
}

}  // namespace
}  // namespace layerstest
