// The seven image filters: creation by type name with their parameter tables, the geometry they
// ask for (with the reach and size limits that keep script values from overflowing it), when
// they count as identities, and the pixels each one draws, placed in layer coordinates.
#include "engine/layers/filter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <vector>

#include "framework/image/image.h"
#include "tests/support/picture_scenario.h"
#include "tests/support/image_dump.h"

namespace kiv::imagefilter {
namespace {

using vell::image::Image;
using vell::image::ImageBARGB;
using vell::image::ImageBRGB;
using vell::image::ImageBS;
using vell::testsupport::imagesEqual;

std::unique_ptr<Filter> make(const char* name, const SecReader* resources = nullptr) {
  auto f = createFilter(name, resources);
  EXPECT_TRUE(f) << name;
  return f;
}

// The filter's output for a source: a cleared ARGB picture of the output geometry.
std::shared_ptr<ImageBARGB> run(Filter& f, const Image* source) {
  const ImageGeometry g = f.getOutputGeometry(ImageGeometry(source));
  auto out = ImageBARGB::create(g.width, g.height);
  out->setOrigin(g.originX, g.originY);
  f.apply(*out, source);
  return out;
}

// A picture whose pixels all differ: B = 10 x + 1, G = 10 y + 1, R = 99, alpha as given.
std::shared_ptr<ImageBARGB> numbered(int width, int height, int originX, int originY, int alpha = 255) {
  auto img = ImageBARGB::create(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = img->pixelAddress(x, y);
      p[0] = static_cast<std::uint8_t>(10 * x + 1);
      p[1] = static_cast<std::uint8_t>(10 * y + 1);
      p[2] = 99;
      p[3] = static_cast<std::uint8_t>(alpha);
    }
  img->setOrigin(originX, originY);
  return img;
}

TEST(Filters, AreCreatedByTheirExactTypeNameWithTheirParameterTables) {
  struct Case {
    const char* name;
    std::vector<const char*> parameters;
    std::vector<std::uint8_t> kinds;
    std::vector<std::int32_t> resourceKinds;
    std::vector<std::int32_t> defaults;
  };
  const Case cases[] = {
      {"BOX_BLUR_FILTER", {"BBLUR_WIDTH", "BBLUR_HEIGHT", "BBLUR_SCALE"}, {0, 0, 0}, {0, 0, 0}, {0, 0, 100}},
      {"HOR_WAVE_FILTER", {"HWAVE_AMP", "HWAVE_PERIOD", "HWAVE_PHASE"}, {0, 0, 0}, {0, 0, 0}, {0, 100, 0}},
      {"VER_WAVE_FILTER", {"VWAVE_AMP", "VWAVE_PERIOD", "VWAVE_PHASE"}, {0, 0, 0}, {0, 0, 0}, {0, 100, 0}},
      {"MASK_FILTER",
       {"MASK_IMAGE", "MASK_VALUE", "MASK_X", "MASK_Y", "MASK_COMP_MID", "MASK_COMP_WIDTH"},
       {1, 0, 0, 0, 0, 0},
       {1, 0, 0, 0, 0, 0},
       {-1, 0, 0, 0, 128, 128}},
      {"COLOR_OVERLAY_FILTER",
       {"COLOVL_RED", "COLOVL_GREEN", "COLOVL_BLUE", "COLOVL_OPACITY"},
       {0, 0, 0, 0},
       {0, 0, 0, 0},
       {0, 0, 0, 0}},
      {"IMAGE_BLEND_FILTER", {"IMGBLEND_IMAGE", "IMGBLEND_RATE"}, {1, 0}, {1, 0}, {-1, 0}},
      {"NOISE_OVERLAY_FILTER",
       {"NOISE_PHASE", "NOISE_B", "NOISE_G", "NOISE_R", "NOISE_A", "NOISE_COLOR_B", "NOISE_COLOR_G",
        "NOISE_COLOR_R", "NOISE_COLOR_A", "NOISE_BLEND"},
       {0, 1, 1, 1, 1, 0, 0, 0, 0, 1},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {0, 0, 0, 0, 7, 0, 0, 0, 255, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto f = make(c.name);
    ASSERT_TRUE(f);
    EXPECT_STREQ(f->getTypeName(), c.name);
    ASSERT_EQ(f->getParameterCount(), static_cast<std::int32_t>(c.parameters.size()));
    for (std::int32_t i = 0; i < f->getParameterCount(); ++i) {
      const LayerAttributeInfo* info = f->getParameterInfo(i);
      ASSERT_TRUE(info);
      EXPECT_STREQ(info->name, c.parameters[i]);
      EXPECT_EQ(info->kind, c.kinds[i]) << info->name;
      EXPECT_EQ(info->resourceKind, c.resourceKinds[i]) << info->name;
      EXPECT_EQ(info->scale, 1) << info->name;
      EXPECT_EQ(f->getParameter(i), c.defaults[i]) << info->name;
    }
    EXPECT_FALSE(f->getParameterInfo(f->getParameterCount()));
    EXPECT_FALSE(f->getParameterInfo(-1));
  }
  for (const char* other : {"box_blur_filter", "BOX_BLUR", "", "BOX_BLUR_FILTER ", "Mask_Filter"})
    EXPECT_FALSE(createFilter(other, nullptr)) << other;
}

TEST(Filters, ParametersOutOfRangeOrUnchangedReportNoChange) {
  const auto blur = make("BOX_BLUR_FILTER");
  EXPECT_EQ(blur->getParameter(10), 0);
  EXPECT_FALSE(blur->setParameter(10, 5));
  EXPECT_FALSE(blur->setParameter(-1, 5));
  EXPECT_FALSE(blur->setParameter(2, 100));  // its current value
  EXPECT_TRUE(blur->setParameter(0, 3));
  EXPECT_FALSE(blur->setParameter(0, 3));
  EXPECT_EQ(blur->getParameter(0), 3);
  // Values are stored as given; limits apply only where they are used.
  EXPECT_TRUE(blur->setParameter(1, INT_MIN));
  EXPECT_EQ(blur->getParameter(1), INT_MIN);
}

ImageGeometry geometry(int ox, int oy, int w, int h, int nx = 1, int dx = 1, int ny = 1, int dy = 1) {
  ImageGeometry g;
  g.originX = ox;
  g.originY = oy;
  g.width = w;
  g.height = h;
  g.scaleNumX = nx;
  g.scaleDenX = dx;
  g.scaleNumY = ny;
  g.scaleDenY = dy;
  return g;
}

TEST(Filters, GeometryGrowsByTheReachWithinItsLimits) {
  struct Case {
    const char* what;
    const char* filter;
    std::vector<std::pair<int, std::int32_t>> parameters;
    ImageGeometry input;
    ImageGeometry output;
    Rect wanted;
    Rect needed;
  };
  const int big = kMaxFilterReach;
  const Case cases[] = {
      {"blur", "BOX_BLUR_FILTER", {{0, 2}, {1, 3}}, geometry(1, 2, 10, 20, 2, 3, 4, 5),
       geometry(3, 5, 14, 26, 2, 3, 4, 5), Rect(0, 0, 4, 4), Rect(-2, -3, 8, 10)},
      {"blur of nothing", "BOX_BLUR_FILTER", {{0, 2}}, geometry(5, 5, 0, 7, 3, 3, 3, 3), geometry(0, 0, 0, 0),
       Rect(1, 1, 0, 4), Rect()},
      {"horizontal wave", "HOR_WAVE_FILTER", {{0, 5}}, geometry(0, 0, 8, 6), geometry(5, 0, 18, 6),
       Rect(1, 2, 3, 4), Rect(-4, 2, 13, 4)},
      {"vertical wave", "VER_WAVE_FILTER", {{0, 4}}, geometry(2, 3, 8, 6), geometry(2, 7, 8, 14),
       Rect(1, 2, 3, 4), Rect(1, -2, 3, 12)},
      // A negative amplitude shrinks the picture, but rows still move by up to |A| either way.
      {"negative amplitude shrinks", "HOR_WAVE_FILTER", {{0, -3}}, geometry(0, 0, 10, 6), geometry(-3, 0, 4, 6),
       Rect(0, 0, 10, 6), Rect(-3, 0, 16, 6)},
      {"down to nothing", "VER_WAVE_FILTER", {{0, -100}}, geometry(0, 0, 10, 50), geometry(0, -100, 10, 0),
       Rect(0, 0, 10, 6), Rect(0, -100, 10, 206)},
      // Huge script values: the reach is limited, so nothing overflows or grows without end.
      {"huge radii", "BOX_BLUR_FILTER", {{0, INT_MAX}, {1, INT_MIN}}, geometry(0, 0, 100, 50),
       geometry(big, 0, 100 + 2 * big, 50), Rect(0, 0, 1, 1), Rect(-big, 0, 1 + 2 * big, 1)},
      {"huge amplitude", "HOR_WAVE_FILTER", {{0, INT_MAX}}, geometry(INT_MAX - 5, 0, 100, 50),
       geometry(INT_MAX, 0, 100 + 2 * big, 50), Rect(INT_MIN, 0, INT_MAX, 1), Rect(INT_MIN, 0, INT_MAX, 1)},
      {"huge negative amplitude", "VER_WAVE_FILTER", {{0, INT_MIN}}, geometry(0, 0, 100, 50),
       geometry(0, -big, 100, 0), Rect(0, 0, 1, 1), Rect(0, -big, 1, 1 + 2 * big)},
      {"growth stops at the size limit", "BOX_BLUR_FILTER", {{0, big}}, geometry(0, 0, kMaxFilterPictureSize - 100, 9),
       geometry(big, 0, kMaxFilterPictureSize, 9), Rect(0, 0, 1, 1), Rect(-big, 0, 1 + 2 * big, 1)},
      {"a larger picture keeps its size", "BOX_BLUR_FILTER", {{0, 8}}, geometry(0, 0, kMaxFilterPictureSize + 5, 9),
       geometry(8, 0, kMaxFilterPictureSize + 5, 9), Rect(0, 0, 1, 1), Rect(-8, 0, 17, 1)},
      {"mask", "MASK_FILTER", {{2, 40}}, geometry(1, 2, 3, 4, 5, 6, 7, 8), geometry(1, 2, 3, 4, 5, 6, 7, 8),
       Rect(-1, -1, 2, 2), Rect(-1, -1, 2, 2)},
      {"colour overlay", "COLOR_OVERLAY_FILTER", {{3, 200}}, geometry(1, 2, 3, 4), geometry(1, 2, 3, 4),
       Rect(0, 0, 2, 2), Rect(0, 0, 2, 2)},
      {"noise", "NOISE_OVERLAY_FILTER", {}, geometry(1, 2, 3, 4), geometry(1, 2, 3, 4), Rect(0, 0, 2, 2),
       Rect(0, 0, 2, 2)},
      {"blend without a picture", "IMAGE_BLEND_FILTER", {{1, 100}}, geometry(1, 2, 3, 4, 2, 1, 2, 1),
       geometry(1, 2, 3, 4, 2, 1, 2, 1), Rect(0, 0, 2, 2), Rect(0, 0, 2, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto f = make(c.filter);
    for (const auto& [i, v] : c.parameters) f->setParameter(i, v);
    EXPECT_EQ(f->getOutputGeometry(c.input), c.output);
    EXPECT_EQ(f->getNeededRect(c.wanted, c.input), c.needed);
  }
}

TEST(Filters, IdentityTests) {
  struct Case {
    const char* what;
    const char* filter;
    std::vector<std::pair<int, std::int32_t>> parameters;
    bool identity;
  };
  const Case cases[] = {
      {"fresh blur", "BOX_BLUR_FILTER", {}, true},
      {"blur radius", "BOX_BLUR_FILTER", {{1, 1}}, false},
      {"blur scale", "BOX_BLUR_FILTER", {{2, 99}}, false},
      {"fresh wave", "HOR_WAVE_FILTER", {{1, 7}, {2, 90}}, true},
      {"wave amplitude", "VER_WAVE_FILTER", {{0, -1}}, false},
      {"fresh mask hides everything", "MASK_FILTER", {}, false},
      {"mask at 255 with the default ramp", "MASK_FILTER", {{1, 255}}, false},
      {"mask at 255 with a ramp ending at 254", "MASK_FILTER", {{1, 255}, {5, 126}}, true},
      {"mask ramp past 254", "MASK_FILTER", {{1, 300}, {5, 127}}, false},
      {"fresh colour overlay", "COLOR_OVERLAY_FILTER", {{0, 255}}, true},
      {"colour overlay opacity", "COLOR_OVERLAY_FILTER", {{3, 1}}, false},
      {"fresh blend", "IMAGE_BLEND_FILTER", {}, true},
      {"blend rate", "IMAGE_BLEND_FILTER", {{1, 1}}, false},
      {"fresh noise", "NOISE_OVERLAY_FILTER", {}, false},
      {"noise alpha from a colour byte of 0", "NOISE_OVERLAY_FILTER", {{8, 0}}, true},
      {"noise alpha from a clamped colour byte", "NOISE_OVERLAY_FILTER", {{4, 5}, {6, -40}}, true},
      {"noise alpha from the noise word", "NOISE_OVERLAY_FILTER", {{4, 3}, {8, 0}}, false},
  };
  for (const Case& c : cases) {
    const auto f = make(c.filter);
    for (const auto& [i, v] : c.parameters) f->setParameter(i, v);
    EXPECT_EQ(f->isIdentity(), c.identity) << c.what;
  }
}

// A plain box blur of an ARGB picture by its definition: per output pixel the box sums of the
// alpha and of each colour weighted by alpha; alpha = sum / divisor, colour = weighted mean.
std::shared_ptr<ImageBARGB> referenceBlur(const Image& src, int w, int h, int divisor) {
  const int ox = src.originX() + w, oy = src.originY() + h;
  auto out = ImageBARGB::create(src.width() + 2 * w, src.height() + 2 * h);
  out->setOrigin(ox, oy);
  for (int y = -oy; y < -oy + out->height(); ++y) {
    for (int x = -ox; x < -ox + out->width(); ++x) {
      long sa = 0, sc[3] = {0, 0, 0};
      for (int v = y - h; v <= y + h; ++v)
        for (int u = x - w; u <= x + w; ++u) {
          const std::uint32_t p = src.getPixel(u, v);  // 0 outside
          const long a = p >> 24;
          sa += a;
          for (int k = 0; k < 3; ++k) sc[k] += a * ((p >> (8 * k)) & 0xFF);
        }
      const long alpha = std::min<long>(255, sa / divisor);
      std::uint32_t px = 0;
      if (alpha != 0) {
        px = static_cast<std::uint32_t>(alpha) << 24;
        for (int k = 0; k < 3; ++k) px |= static_cast<std::uint32_t>(std::min<long>(255, sc[k] / sa)) << (8 * k);
      }
      out->setPixel(x, y, px);
    }
  }
  return out;
}

TEST(Filters, BoxBlurSumsTheBoxOverTheScale) {
  const auto src = numbered(5, 4, 2, 1, 200);
  src->setPixel(0, 0, 0x40FF0000);
  struct Case {
    int w, h, scale, divisor;
  };
  // Scale above 100 darkens, below brightens; a divisor that is not positive counts as 1.
  for (const Case& c : {Case{2, 1, 100, 15}, Case{1, 0, 200, 6}, Case{0, 2, 50, 2}, Case{1, 1, 0, 1},
                        Case{1, 1, -30, 1}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " scale " << c.scale);
    const auto f = make("BOX_BLUR_FILTER");
    f->setParameter(0, c.w);
    f->setParameter(1, c.h);
    f->setParameter(2, c.scale);
    const auto out = run(*f, src.get());
    EXPECT_TRUE(imagesEqual(*referenceBlur(*src, c.w, c.h, c.divisor), *out, "blur"));
  }
}

TEST(Filters, HugeBlurRadiiAreLimited) {
  // One opaque pixel under a blur of the largest reach, divisor 1: exactly the box around it is
  // covered, whatever radius the script asked for.
  const auto src = layerstest::filled<ImageBARGB>(1, 1, 0xFF123456);
  const auto f = make("BOX_BLUR_FILTER");
  f->setParameter(0, INT_MAX);
  f->setParameter(1, 1'000'000);
  f->setParameter(2, 0);
  const auto out = run(*f, src.get());
  ASSERT_EQ(out->width(), 2 * kMaxFilterReach + 1);
  ASSERT_EQ(out->height(), 2 * kMaxFilterReach + 1);
  const auto expected = layerstest::filled<ImageBARGB>(out->width(), out->height(), 0xFF123456);
  EXPECT_TRUE(imagesEqual(*expected, *out, "huge-blur"));
}

// The source of `numbered` shifted sideways by a shift per row, in a picture grown by A.
std::shared_ptr<ImageBARGB> shiftedRows(const Image& src, int a, const std::vector<int>& shifts) {
  auto out = ImageBARGB::create(src.width() + 2 * a, src.height());
  out->setOrigin(src.originX() + a, src.originY());
  for (int r = 0; r < src.height(); ++r)
    for (int c = 0; c < src.width(); ++c)
      out->setPixel(c - src.originX() + shifts[r], r - src.originY(), src.getPixel(c - src.originX(), r - src.originY()));
  return out;
}

TEST(Filters, HorizontalWaveShiftsRowsByTheSineOfTheirLayerRow) {
  // Origin y 2: layer rows -2..1; amplitude 2, period 4, phase 0 gives shifts 0, -2, 0, 2.
  const auto src = numbered(3, 4, 1, 2);
  const auto f = make("HOR_WAVE_FILTER");
  f->setParameter(0, 2);
  f->setParameter(1, 4);
  EXPECT_TRUE(imagesEqual(*shiftedRows(*src, 2, {0, -2, 0, 2}), *run(*f, src.get()), "wave"));
  // The phase in degrees: 90 moves every row a quarter period on.
  f->setParameter(2, 90);
  EXPECT_TRUE(imagesEqual(*shiftedRows(*src, 2, {-2, 0, 2, 0}), *run(*f, src.get()), "wave-90"));
}

TEST(Filters, VerticalWaveShiftsColumnsByTheSineOfTheirLayerColumn) {
  const auto src = numbered(4, 3, 2, 1);
  const auto f = make("VER_WAVE_FILTER");
  f->setParameter(0, 1);
  f->setParameter(1, 4);
  auto expected = ImageBARGB::create(4, 5);
  expected->setOrigin(2, 2);
  const int shifts[] = {0, -1, 0, 1};  // layer columns -2..1
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 3; ++r) expected->setPixel(c - 2, r - 1 + shifts[c], src->getPixel(c - 2, r - 1));
  EXPECT_TRUE(imagesEqual(*expected, *run(*f, src.get()), "vwave"));
}

TEST(Filters, WavePeriodsBelowTwoActAsOne) {
  const auto src = numbered(3, 6, 0, 0);
  const auto wave = [&](int period) {
    const auto f = make("HOR_WAVE_FILTER");
    f->setParameter(0, 3);
    f->setParameter(1, period);
    f->setParameter(2, 30);
    return run(*f, src.get());
  };
  const auto one = wave(1);
  for (int period : {0, -7, INT_MIN}) EXPECT_TRUE(imagesEqual(*one, *wave(period), "period")) << period;
  // Period 1 with phase 30: every row moves by trunc(3 sin 30 degrees) = 1.
  EXPECT_TRUE(imagesEqual(*shiftedRows(*src, 3, {1, 1, 1, 1, 1, 1}), *one, "period-one"));
}

// A layer row's shift depends on that row alone: the same rows cut from a taller picture (whose
// first row is elsewhere and whose origin is no multiple of the period) come out with the same
// pixels, each row moved by trunc(A sin(2 pi (y mod P) / P + phase)).
TEST(Filters, WaveRowsMoveByTheirLayerRowWhicheverPictureHoldsThem) {
  const auto whole = numbered(3, 40, 0, 20);  // layer rows -20..19
  auto part = ImageBARGB::create(3, 11);      // layer rows 3..13
  part->setOrigin(0, -3);
  for (int y = 3; y <= 13; ++y)
    for (int x = 0; x < 3; ++x) part->setPixel(x, y, whole->getPixel(x, y));
  for (const int period : {7, 12, 1792}) {
    for (const int phase : {0, 30}) {
      const auto f = make("HOR_WAVE_FILTER");
      f->setParameter(0, 2);
      f->setParameter(1, period);
      f->setParameter(2, phase);
      const auto wholeOut = run(*f, whole.get());
      const auto partOut = run(*f, part.get());
      std::vector<int> shifts;
      for (int y = -20; y < 20; ++y) {
        const int n = ((y % period) + period) % period;
        const double angle = (6.283185307179586 / period) * n + phase * 3.141592653589793 / 180.0;
        shifts.push_back(static_cast<int>(std::sin(angle) * 2));
      }
      EXPECT_TRUE(imagesEqual(*shiftedRows(*whole, 2, shifts), *wholeOut, "whole")) << period << " " << phase;
      auto cut = ImageBARGB::create(partOut->width(), partOut->height());
      cut->setOrigin(partOut->originX(), partOut->originY());
      for (int y = 3; y <= 13; ++y)
        for (int x = -2; x < 5; ++x) cut->setPixel(x, y, wholeOut->getPixel(x, y));
      EXPECT_TRUE(imagesEqual(*cut, *partOut, "part")) << period << " " << phase;
    }
  }
}

class PictureFilters : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resource 0: a 2 x 2 mask 0, 255 / 200, 100 with origin (1, 0); 1: an opaque blue picture
    // at origin (-3, 0), i.e. covering layer x 3..5; 2: an RGB picture (not a mask).
    mask = ImageBS::create(2, 2);
    mask->pixelAddress(0, 0)[0] = 0;
    mask->pixelAddress(1, 0)[0] = 255;
    mask->pixelAddress(0, 1)[0] = 200;
    mask->pixelAddress(1, 1)[0] = 100;
    mask->setOrigin(1, 0);
    reader = layerstest::openPictureScenario(
        vell::testsupport::testOutputDir() / "scenario",
        {{"mask", mask}, {"blue", layerstest::filled<ImageBARGB>(3, 2, 0xFF0000FF, -3, 0)},
         {"rgb", layerstest::filled<ImageBRGB>(2, 2, 0x00FFFFFF)}});
    ASSERT_TRUE(reader);
  }
  std::shared_ptr<ImageBS> mask;
  std::unique_ptr<SecReader> reader;
};

TEST_F(PictureFilters, MaskScalesAlphaByTheRampedMaskWhereItLies) {
  const auto src = layerstest::filled<ImageBARGB>(4, 2, 0xFF808080);
  const auto f = make("MASK_FILTER", reader.get());
  // Without a mask image everything takes the value: 0 at first, so nothing shows.
  EXPECT_TRUE(imagesEqual(*layerstest::filled<ImageBARGB>(4, 2, 0), *run(*f, src.get()), "no-mask"));
  f->setParameter(1, 255);
  EXPECT_TRUE(imagesEqual(*src, *run(*f, src.get()), "value-255"));

  // The mask placed at layer (2, 0) with its origin (1, 0): it covers layer x 1..2.
  EXPECT_TRUE(f->setParameter(0, 0));
  f->setParameter(2, 2);
  auto expected = layerstest::filled<ImageBARGB>(4, 2, 0xFF808080);
  expected->setPixel(1, 0, 0x00808080);
  expected->setPixel(2, 0, 0xFF808080);
  expected->setPixel(1, 1, 0xC8808080);
  expected->setPixel(2, 1, 0x64808080);
  EXPECT_TRUE(imagesEqual(*expected, *run(*f, src.get()), "mask"));

  // A ramp of half width 1 at 128 turns the mask into a threshold: 100 -> 0, 200 -> 255.
  f->setParameter(4, 128);
  f->setParameter(5, 1);
  expected->setPixel(1, 1, 0xFF808080);
  expected->setPixel(2, 1, 0x00808080);
  EXPECT_TRUE(imagesEqual(*expected, *run(*f, src.get()), "threshold"));

  // A picture that is no mask applies the value everywhere.
  EXPECT_TRUE(f->setParameter(0, 2));
  EXPECT_TRUE(imagesEqual(*src, *run(*f, src.get()), "not-a-mask"));
  // An index that loads nothing still reports a change.
  EXPECT_TRUE(f->setParameter(0, 99));
  EXPECT_FALSE(static_cast<MaskFilter&>(*f).maskImage());
}

TEST(Filters, ColourOverlayKeepsAlphaAndClampsItsValues) {
  const auto src = layerstest::filled<ImageBARGB>(3, 2, 0x80102030, 1, 1);
  const auto overlay = [&](std::int32_t red, std::int32_t green, std::int32_t opacity) {
    const auto f = make("COLOR_OVERLAY_FILTER");
    f->setParameter(0, red);
    f->setParameter(1, green);
    f->setParameter(3, opacity);
    return run(*f, src.get());
  };
  EXPECT_TRUE(imagesEqual(*layerstest::filled<ImageBARGB>(3, 2, 0x80FF0000, 1, 1), *overlay(255, 0, 255), "red"));
  EXPECT_TRUE(imagesEqual(*overlay(255, 0, 255), *overlay(300, -4, 300), "clamped"));
}

TEST_F(PictureFilters, ImageBlendMixesOverBothPictures) {
  // The source covers layer x 0..2, the blue picture x 3..5; both rows 0..1.
  const auto src = layerstest::filled<ImageBARGB>(3, 2, 0xFFFF0000);
  const auto f = make("IMAGE_BLEND_FILTER", reader.get());
  EXPECT_TRUE(f->setParameter(0, 1));
  f->setParameter(1, 128);
  EXPECT_FALSE(f->replacesSource());
  const auto out = run(*f, src.get());
  EXPECT_EQ(out->width(), 6);
  EXPECT_EQ(out->originX(), 0);
  auto expected = layerstest::filled<ImageBARGB>(6, 2, 0x7FFF0000);  // opacity 255 - 128
  expected->setRect(3, 0, 3, 2, 0x800000FF);
  EXPECT_TRUE(imagesEqual(*expected, *out, "blend"));

  // A source over layer x 2..5 overlapping it in the same colour: the mix keeps the colour at
  // full alpha; the part only the source covers has the source's share.
  const auto blue = layerstest::filled<ImageBARGB>(4, 2, 0xFF0000FF, -2, 0);
  auto overlapped = layerstest::filled<ImageBARGB>(4, 2, 0xFF0000FF, -2, 0);
  overlapped->setRect(2, 0, 1, 2, 0x7F0000FF);
  EXPECT_TRUE(imagesEqual(*overlapped, *run(*f, blue.get()), "overlap"));

  // Without a source only the blend picture shows, at the rate.
  auto alone = layerstest::filled<ImageBARGB>(3, 2, 0x800000FF, -3, 0);
  EXPECT_TRUE(imagesEqual(*alone, *run(*f, nullptr), "alone"));

  // At 255 the blend picture replaces the source.
  f->setParameter(1, 255);
  EXPECT_TRUE(f->replacesSource());
  EXPECT_EQ(f->getImage()->width(), 3);
  EXPECT_TRUE(f->setParameter(0, -1));
  EXPECT_FALSE(f->getImage());
}

TEST(Filters, NoiseChannelsTakeTheirSelectedBytes) {
  const auto src = layerstest::filled<ImageBARGB>(4, 3, 0x7F010203);
  const auto f = make("NOISE_OVERLAY_FILTER");
  // Colour B 10, G 20, R 30, A 255; blue from the colour's R, green from its G, red from its B,
  // alpha from its A: in the normal mode every pixel takes that colour and keeps its alpha.
  for (auto [i, v] : {std::pair{1, 6}, {2, 5}, {3, 4}, {4, 7}, {5, 10}, {6, 20}, {7, 30}, {8, 255}, {9, 0}})
    f->setParameter(i, v);
  EXPECT_TRUE(imagesEqual(*layerstest::filled<ImageBARGB>(4, 3, 0x7F0A141E), *run(*f, src.get()), "colour"));
  // A blend mode that does not exist leaves the copy as it is.
  f->setParameter(9, 77);
  EXPECT_TRUE(imagesEqual(*src, *run(*f, src.get()), "no-mode"));
  // Noise bytes depend on the phase.
  f->setParameter(9, 0);
  f->setParameter(1, 0);
  f->setParameter(2, 1);
  f->setParameter(3, 2);
  const auto a = run(*f, src.get());
  EXPECT_TRUE(imagesEqual(*a, *run(*f, src.get()), "same-phase"));
  f->setParameter(0, 12345);
  EXPECT_FALSE(imagesEqual(*a, *run(*f, src.get()), "other-phase"));
}

}  // namespace
}  // namespace kiv::imagefilter
