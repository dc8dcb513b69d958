#include "framework/image/draw_frame.h"

#include <gtest/gtest.h>

#include <climits>

#include "framework/image/cpu_features.h"

namespace vell::image {
namespace {

TEST(ClipRectToImageTest, NegativeSizesAndClipEdges) {
  auto img = ImageBRGB::create(20, 10);
  struct Case {
    Rect in;
    bool left;
    Rect out;
  } cases[] = {
      {{10, 2, -5, 3}, true, {5, 2, 5, 3}},   // a width of -5 at x 10 covers 5..9
      {{3, 8, 4, -6}, true, {3, 2, 4, 6}},
      {{-4, -4, 10, 6}, true, {0, 0, 6, 2}},
      {{15, 5, 10, 10}, true, {15, 5, 5, 5}},
      {{20, 0, 5, 5}, false, {}},
      {{0, 0, 0, 5}, false, {}},
      {{INT_MAX, INT_MAX, INT_MAX, INT_MAX}, false, {}},
      {{INT_MIN, 0, -1, 5}, false, {}},
  };
  for (const auto& c : cases) {
    Rect r = c.in;
    const bool left = clipRectToImage(*img, r.x, r.y, r.width, r.height);
    EXPECT_EQ(left, c.left) << c.in.x << "," << c.in.y << "," << c.in.width << "," << c.in.height;
    if (left) {
      EXPECT_EQ(r, c.out);
    }
  }
  img->setOrigin(10, 20);
  int x = -10, y = -20, w = 1, h = 1;  // the top-left pixel
  ASSERT_TRUE(clipRectToImage(*img, x, y, w, h));
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

TEST(ClipRectToImageTest, ZeroWidthClipRectangleLeavesNothing) {
  auto img = ImageBARGB::create(8, 8);
  img->setClipRect(Rect(4, 0, 0, 8));
  int x = 0, y = 0, w = 8, h = 8;
  EXPECT_FALSE(clipRectToImage(*img, x, y, w, h));
  auto src = ImageBARGB::create(8, 8);
  src->setRect(0, 0, 8, 8, 0xFFFFFFFF);
  int dx = 0, dy = 0, sx = 0, sy = 0;
  w = h = 8;
  EXPECT_FALSE(clipBlitRects(*img, *src, dx, dy, sx, sy, w, h));
  // Every operation on that image changes nothing.
  img->drawImage(src.get(), 0, 0, 0, 0, 8, 8);
  img->fillRect(0, 0, 8, 8, 0xFFFFFFFF);
  img->drawLine(0, 4, 7, 4, 0xFFFFFFFF);
  img->fillCircle(4, 4, 3, 0xFFFFFFFF);
  img->setPixel(4, 4, 0xFFFFFFFF);
  for (int yy = 0; yy < 8; ++yy) {
    for (int xx = 0; xx < 8; ++xx) EXPECT_EQ(img->getPixel(xx, yy), 0u);
  }
}

TEST(ClipBlitRectsTest, SourceAndDestinationEdgesMoveEachOther) {
  auto dst = ImageBRGB::create(30, 30);
  auto src = ImageBRGB::create(10, 10);
  {
    int dx = 5, dy = 5, sx = -3, sy = 0, w = 10, h = 4;
    ASSERT_TRUE(clipBlitRects(*dst, *src, dx, dy, sx, sy, w, h));
    EXPECT_EQ(w, 7);  // seven columns, the first at destination x + 3
    EXPECT_EQ(dx, 8);
    EXPECT_EQ(sx, 0);
  }
  {
    dst->setClipRect(Rect(10, 10, 5, 5));
    int dx = 8, dy = 12, sx = 0, sy = 0, w = 10, h = 10;
    ASSERT_TRUE(clipBlitRects(*dst, *src, dx, dy, sx, sy, w, h));
    EXPECT_EQ((Rect{dx, dy, w, h}), Rect(10, 12, 5, 3));
    EXPECT_EQ(sx, 2);
    EXPECT_EQ(sy, 0);
  }
  {
    src->setOrigin(2, 3);
    dst->setClipRect(Rect(0, 0, 30, 30));
    int dx = 0, dy = 0, sx = -2, sy = -3, w = 100, h = 100;
    ASSERT_TRUE(clipBlitRects(*dst, *src, dx, dy, sx, sy, w, h));
    EXPECT_EQ((Rect{sx, sy, w, h}), Rect(0, 0, 10, 10));
  }
  {
    int dx = INT_MAX - 1, dy = 0, sx = INT_MIN, sy = 0, w = INT_MAX, h = 3;
    EXPECT_FALSE(clipBlitRects(*dst, *src, dx, dy, sx, sy, w, h));
  }
}

TEST(ClipBlitRects3Test, ClipsAgainstBothSourcesOfUnequalSize) {
  auto dst = ImageBRGB::create(20, 20);
  auto a = ImageBRGB::create(12, 12);
  auto b = ImageBRGB::create(6, 9);
  int dx = 1, dy = 2, x1 = 0, y1 = 0, x2 = -1, y2 = 0, w = 20, h = 20;
  ASSERT_TRUE(clipBlitRects3(*dst, *a, *b, dx, dy, x1, y1, x2, y2, w, h));
  EXPECT_EQ((Rect{dx, dy, w, h}), Rect(2, 2, 6, 9));
  EXPECT_EQ((Rect{x1, y1, x2, y2}), Rect(1, 0, 0, 0));

  // Without the source clip only the destination's clip rectangle limits the rectangle.
  dx = 1, dy = 2, x1 = 0, y1 = 0, x2 = -1, y2 = 0, w = 20, h = 20;
  ASSERT_TRUE(clipBlitRects3(*dst, *a, *b, dx, dy, x1, y1, x2, y2, w, h, false));
  EXPECT_EQ((Rect{dx, dy, w, h}), Rect(1, 2, 19, 18));
}

TEST(DispatchBlitTest, UnlistedPairDoesNothing) {
  auto dst = ImageBI::create(4, 4);
  auto src = ImageBRGB::create(4, 4);
  src->setRect(0, 0, 4, 4, 0xFFFFFFFF);
  dst->drawImage(src.get(), 0, 0, 0, 0, 4, 4);
  dst->copyImage(src.get(), 0, 0, 0, 0, 4, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dst->pixelAddress(x, y)[0], 0);
  }
}

// A raw identification as the platform reads it.
platform::CpuIdentification identification(std::uint32_t highest, std::uint32_t sig, std::uint32_t ecx,
                                           std::uint32_t edx, std::uint32_t xcr0, std::uint32_t leaf7Ebx = 0,
                                           std::uint32_t leaf7Ecx = 0) {
  platform::CpuIdentification id;
  id.available = true;
  id.highestLeaf = highest;
  id.vendor[0] = 0x68747541;  // "AuthenticAMD"
  id.vendor[1] = 0x69746e65;
  id.vendor[2] = 0x444d4163;
  id.signature = sig;
  id.featureEcx = ecx;
  id.featureEdx = edx;
  id.xcr0 = xcr0;
  id.leaf7Ebx = leaf7Ebx;
  id.leaf7Ecx = leaf7Ecx;
  return id;
}

TEST(CpuFeaturesTest, IdentificationRules) {
  const std::uint32_t mmxSse = (1u << 23) | (1u << 25) | (1u << 26);
  const std::uint32_t avxOs = (1u << 28) | (1u << 27);
  const std::uint32_t avx512 = (1u << 16) | (1u << 30) | (1u << 31);  // F, BW, VL
  struct Case {
    std::uint32_t highest, sig, ecx, edx, xcr0, leaf7;
    int family;
    std::uint32_t usable;
  } cases[] = {
      {1, 0x00000F41, 0, mmxSse, 0, 0, 15, 7},          // family field 15
      {1, 0x00000400, 0, mmxSse, 0, 0, 4, 7},           // family field 4 stays 4
      {1, 0x00000300, 0, 1u << 23, 0, 0, 4, 1},         // family field below 4 counts as 4
      {1, 0x00000600, avxOs, mmxSse, 0x7, 0, 6, 15},    // AVX with the YMM state enabled
      {1, 0x00000600, avxOs, mmxSse, 0x3, 0, 6, 7},     // AVX without the YMM state
      {1, 0x00000600, 1u << 28, mmxSse, 0x7, 0, 6, 7},  // AVX without OSXSAVE
      {7, 0x00B40F40, avxOs, mmxSse, 0xE7, avx512, 15, 31},          // AVX-512 with the ZMM state
      {7, 0x00B40F40, avxOs, mmxSse, 0x7, avx512, 15, 15},           // no opmask or ZMM state
      {7, 0x00B40F40, avxOs, mmxSse, 0x67, avx512, 15, 15},          // no ZMM16-31 state
      {7, 0x00B40F40, avxOs, mmxSse, 0xE3, avx512, 15, 7},           // no YMM state: neither
      {7, 0x00B40F40, avxOs, mmxSse, 0xE7, avx512 & ~(1u << 30), 15, 15},  // no BW
      {7, 0x00B40F40, avxOs, mmxSse, 0xE7, avx512 & ~(1u << 31), 15, 15},  // no VL
      {7, 0x00B40F40, 1u << 28, mmxSse, 0xE7, avx512, 15, 7},        // without OSXSAVE
      {6, 0x00B40F40, avxOs, mmxSse, 0xE7, avx512, 15, 15},          // leaf 7 absent: ignored
      {7, 0x00B40F40, avxOs, mmxSse, 0x7, 1u << 5, 15, 47},          // AVX2 with the YMM state
      {7, 0x00B40F40, avxOs, mmxSse, 0x3, 1u << 5, 15, 7},           // AVX2 without it
  };
  for (const auto& c : cases) {
    const CpuFeatures f =
        CpuFeatures::fromIdentification(identification(c.highest, c.sig, c.ecx, c.edx, c.xcr0, c.leaf7));
    EXPECT_STREQ(f.vendor, "AuthenticAMD");
    EXPECT_EQ(f.family, c.family) << std::hex << c.sig;
    EXPECT_EQ(f.usableBits, c.usable)
        << std::hex << c.sig << " " << c.ecx << " " << c.xcr0 << " " << c.leaf7 << " " << c.highest;
    EXPECT_EQ(f.identificationAvailable, 1);
    EXPECT_EQ(f.extendedStateMask, (c.ecx >> 27) & 1 ? c.xcr0 : 0u);
    EXPECT_EQ(f.extendedFeatureEbx, c.highest >= 7 ? c.leaf7 : 0u);
  }
  // The byte permutes (leaf 7 ECX bit 1) count with the ZMM state only.
  const CpuFeatures vbmi =
      CpuFeatures::fromIdentification(identification(7, 0x00B40F40, avxOs, mmxSse, 0xE7, avx512, 1u << 1));
  EXPECT_EQ(vbmi.usableBits, 31u | CpuFeatures::kAvx512Vbmi);
  EXPECT_EQ(vbmi.extendedFeatureEcx, 2u);
  EXPECT_EQ(
      CpuFeatures::fromIdentification(identification(7, 0x00B40F40, avxOs, mmxSse, 0x7, avx512, 1u << 1)).usableBits,
      15u);
  const CpuFeatures none = CpuFeatures::fromIdentification(identification(0, 0x600, 0, mmxSse, 0));
  EXPECT_EQ(none.usableBits, 0u);
  EXPECT_EQ(none.family, 4);
  // Without the identification instruction (not x86) nothing is known and nothing is usable.
  platform::CpuIdentification absent = identification(7, 0x00B40F40, avxOs, mmxSse, 0xE7, avx512);
  absent.available = false;
  const CpuFeatures unknown = CpuFeatures::fromIdentification(absent);
  EXPECT_EQ(unknown.usableBits, 0u);
  EXPECT_EQ(unknown.identificationAvailable, 0);
}

TEST(CpuFeaturesTest, ThisMachineAndTheTestMask) {
  const CpuFeatures& f = CpuFeatures::get();
#if defined(__x86_64__)
  EXPECT_EQ(f.usableBits & 7u, 7u);  // MMX, SSE and SSE2 are architectural on x86-64
  EXPECT_GE(f.family, 4);
  EXPECT_TRUE(useMmxKernels());
  // The widest kernels run where the compiler's own check (which also reads XCR0) finds them,
  // so on a machine with AVX-512 the tests reach the 512-bit forms.
  __builtin_cpu_init();
  const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                      __builtin_cpu_supports("avx512vl");
  EXPECT_EQ((f.usableBits & CpuFeatures::kAvx512) != 0, avx512);
  EXPECT_EQ((f.usableBits & CpuFeatures::kAvx2) != 0, __builtin_cpu_supports("avx2") != 0);
  EXPECT_EQ((f.usableBits & CpuFeatures::kAvx512Vbmi) != 0, avx512 && __builtin_cpu_supports("avx512vbmi"));
  EXPECT_EQ(haveAvx2(), __builtin_cpu_supports("avx2") != 0);
  EXPECT_EQ(haveAvx512(), avx512);
  EXPECT_EQ(haveAvx512Vbmi(), avx512 && __builtin_cpu_supports("avx512vbmi"));
  // The wider forms all need AVX: without its bit only the 128-bit forms run.
  setUsableFeatureMask(~CpuFeatures::kAvx);
  EXPECT_FALSE(haveAvx2());
  EXPECT_FALSE(haveAvx512());
  EXPECT_FALSE(haveAvx512Vbmi());
  EXPECT_TRUE(useSseKernels());
  setUsableFeatureMask(~CpuFeatures::kAvx512);
  EXPECT_EQ(haveAvx2(), __builtin_cpu_supports("avx2") != 0);
  EXPECT_FALSE(haveAvx512Vbmi());
  setUsableFeatureMask(~CpuFeatures::kMmx);
  EXPECT_FALSE(useMmxKernels());
  EXPECT_TRUE(useSseKernels());
  setUsableFeatureMask(0);
  EXPECT_EQ(usableFeatureBits(), 0u);
  EXPECT_FALSE(useSseKernels());
  setUsableFeatureMask(~0u);
  EXPECT_EQ(usableFeatureBits(), f.usableBits);
  enableSseKernels = false;
  EXPECT_FALSE(useSseKernels());
  enableSseKernels = true;
#else
  EXPECT_EQ(f.usableBits, 0u);
#endif
}

}  // namespace
}  // namespace vell::image
