// Tinted drawing against a reference written from its rule, kernels on and off.
#include <gtest/gtest.h>

#include <sstream>

#include "framework/image/image.h"
#include "tests/support/image_dump.h"
#include "tests/support/image_kernels.h"
#include "tests/support/pixel_reference.h"

namespace vell::image {
namespace {

using testsupport::KernelMode;
using testsupport::ScopedKernelMode;
using namespace testsupport::ref;

constexpr KernelMode kModes[] = {KernelMode::kSimd, KernelMode::kSwitchesOff,
                                 KernelMode::kNoFeatureBits};

// Rounding down makes full-strength black exact: for s = 255 the step is -255 * 255 = -65025,
// which shifts to -255 and gives 0, where dividing by 256 would give -254 and leave 1.
int floorShift(int v) { return v >> 8; }  // arithmetic: toward minus infinity

// Moves each colour channel from the source towards the tint by a / 256 and keeps the source's
// alpha, which the caller still needs for blending. With 0x80FF00C8 over a black pixel, a is 128:
// blue is 200 * 128 >> 8 = 100 and red 255 * 128 >> 8 = 127.
Px tinted(const Px& s, std::uint32_t color) {
  const int a = static_cast<int>(color >> 24);
  const int c[3] = {static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                    static_cast<int>((color >> 16) & 0xFF)};
  return {s.b + floorShift((c[0] - s.b) * a), s.g + floorShift((c[1] - s.g) * a),
          s.r + floorShift((c[2] - s.r) * a), s.a};
}

TEST(TintTest, AgreesWithTheReferenceWithKernelsOnAndOff) {
  Random rnd(1618);
  static const int srcFormats[] = {kFormatBRGB, kFormatBARGB, kFormatBS};
  for (int iteration = 0; iteration < 1500; ++iteration) {
    const int sf = srcFormats[rnd(0, 5) == 0 ? 2 : rnd(0, 1)];
    const int dw = rnd(1, 30), dh = rnd(1, 5), sw = rnd(1, 30), sh = rnd(1, 5);
    // The rectangle may start before either image or run past its end, and w or h may be zero or
    // -1, in which case the reference loops do not run at all.
    const int dx = rnd(-3, dw), dy = rnd(-2, dh), sx = rnd(-3, sw), sy = rnd(-2, sh);
    const int w = rnd(-1, 33), h = rnd(-1, 6);
    const std::uint32_t color = static_cast<std::uint32_t>(rnd.byte()) << 24 |
                                static_cast<std::uint32_t>(rnd(0, 0xFFFFFF));
    const auto base = randomImage(rnd, kFormatBRGB, dw, dh);
    const auto src = randomImage(rnd, sf, sw, sh);
    for (KernelMode mode : kModes) {
      ScopedKernelMode scoped(mode);
      auto expected = copyOf(*base), actual = copyOf(*base);
      // Strength 0 is checked against drawImage itself, so here the source may also be kFormatBS.
      // For other strengths that format falls through both branches and the destination must stay
      // unchanged.
      if ((color >> 24) == 0) {
        expected->drawImage(src.get(), dx, dy, sx, sy, w, h);
      } else if (sf != kFormatBS) {
        for (int i = 0; i < h; ++i) {
          for (int j = 0; j < w; ++j) {
            const int px = dx + j, py = dy + i, qx = sx + j, qy = sy + i;
            if (px < 0 || py < 0 || px >= dw || py >= dh || qx < 0 || qy < 0 || qx >= sw || qy >= sh) continue;
            const Px t = tinted(readPx(*src, qx, qy), color);
            const Px d = readPx(*expected, px, py);
            Px out = t;
            if (sf == kFormatBARGB) {
              if (t.a == 0) continue;
              // The alpha-over step works on the already tinted colour. Without the MMX rule an
              // opaque pixel also goes through lerpPx at weight 255, which can stop one short of
              // t.
              out = t.a == 255 && testsupport::mmxRulesActive() ? t : lerpPx(d, t, t.a);
            }
            writePx(*expected, px, py, out);
          }
        }
      }
      actual->drawImageTinted(src.get(), dx, dy, sx, sy, w, h, color);
      std::ostringstream what;
      what << "iteration " << iteration << " kernels " << testsupport::kernelModeName(mode) << " src " << sf << " "
           << sw << "x" << sh << " dst " << dw << "x" << dh << " (" << dx << "," << dy << ") from (" << sx << ","
           << sy << ") " << w << "x" << h << " colour " << std::hex << color;
      ASSERT_TRUE(testsupport::imagesEqual(*expected, *actual, "tinted")) << what.str();
    }
  }
}

TEST(TintTest, ListedPixels) {
  auto rgb = ImageBRGB::create(3, 1);
  rgb->setPixel(0, 0, 0xFF000000u);
  rgb->setPixel(1, 0, 0xFF808080u);
  rgb->setPixel(2, 0, 0xFFFFFFFFu);
  for (KernelMode mode : kModes) {
    ScopedKernelMode scoped(mode);
    auto dst = ImageBRGB::create(3, 1);
    dst->drawImageTinted(rgb.get(), 0, 0, 0, 0, 3, 1, 0xFF000000u);  // black at full strength
    for (int x = 0; x < 3; ++x) EXPECT_EQ(dst->getPixelRgb(x, 0), 0u) << x;
    dst->drawImageTinted(rgb.get(), 0, 0, 0, 0, 3, 1, 0xFFFFFFFFu);  // white: s + floor(255 (255 - s) / 256)
    EXPECT_EQ(dst->getPixelRgb(0, 0), 0xFEFEFEu);
    // The step is 127 * 255 = 32385, and 32385 >> 8 = 126, so 128 becomes 254.
    EXPECT_EQ(dst->getPixelRgb(1, 0), 0xFEFEFEu);  // 128 + 127
    EXPECT_EQ(dst->getPixelRgb(2, 0), 0xFFFFFFu);
  }

  // A 4-byte source: a transparent pixel keeps the destination; an opaque one stores the tinted
  // colour exactly with the MMX rule and d + floor(255 (t - d) / 256) without.
  auto argb = ImageBARGB::create(2, 1);
  argb->setPixel(0, 0, 0x00FFFFFFu);
  argb->setPixel(1, 0, 0xFF000000u);
  for (KernelMode mode : kModes) {
    ScopedKernelMode scoped(mode);
    auto dst = ImageBRGB::create(2, 1);
    dst->setRect(0, 0, 2, 1, 0xFF404040u);
    dst->drawImageTinted(argb.get(), 0, 0, 0, 0, 2, 1, 0x80FF00C8u);  // t = (100, 0, 127)
    EXPECT_EQ(dst->getPixelRgb(0, 0), 0x404040u);
    // Over 64 the plain rule gives 64 + (36 * 255 >> 8) = 99 for blue, 64 + (-64 * 255 >> 8) = 0
    // for green and 64 + (63 * 255 >> 8) = 126 for red.
    const std::uint32_t want = testsupport::mmxRulesActive() ? 0x7F0064u : 0x7E0063u;  // plain (99, 0, 126)
    EXPECT_EQ(dst->getPixelRgb(1, 0), want) << testsupport::kernelModeName(mode);
  }
}

TEST(TintTest, FourByteDestinationsAndAlphaZero) {
  Random rnd(2);
  const auto src = randomImage(rnd, kFormatBARGB, 4, 3);
  const auto base = randomImage(rnd, kFormatBARGB, 4, 3);
  auto out = copyOf(*base);
  out->drawImageTinted(src.get(), 0, 0, 0, 0, 4, 3, 0x80FF0000u);
  EXPECT_TRUE(testsupport::imagesEqual(*base, *out, "argb"));
  // Alpha 0 is exactly drawImage, also for pairs the tint itself does not draw.
  auto viaDraw = copyOf(*base);
  viaDraw->drawImage(src.get(), 1, 0, 0, 1, 3, 2);
  // The tint above must leave a 4-byte destination alone, so out still holds base and can serve as
  // the starting picture for this comparison with viaDraw.
  out->drawImageTinted(src.get(), 1, 0, 0, 1, 3, 2, 0x00FF0000u);
  EXPECT_TRUE(testsupport::imagesEqual(*viaDraw, *out, "alpha0"));
}

}  // namespace
}  // namespace vell::image
