/*
 * Checks the blend selectors against a second implementation of their arithmetic kept in the ref
 * namespace. The first test feeds random pixels to both sides through ref::apply and run, which
 * take the same arguments and return the changed destination, and compares them byte by byte. The
 * later tests pin literal values, edge cases and the function each selector picks, so they hold
 * without ref. Integer division truncates and the order of divisions decides the last unit, so a
 * formula rearranged in ref can change its results by one.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <random>

#include "framework/image/pixel_blend.h"

namespace vell::image {
namespace {

using Px = std::array<std::uint8_t, 4>;

// ---- the rules written out once more, straight from their formulas

namespace ref {

// Blends one destination value d with one source value s, both 0 to 255. Modes 0 and 20 are not
// handled here: apply deals with them first, and a mode that still falls through fails the test.
int channel(int mode, int d, int s) {
  switch (mode) {
    case 1: return std::min(d + s, 255);
    case 2: return d * s / 255;
    case 3: return 255 - (255 - d) * (255 - s) / 255;
    // The middle value d = 128 returns s exactly. For d = 100, s = 200 the first branch gives
    // 40000 / 255 = 156; for d = 200, s = 100 the second gives 255 - 17050 / 255 = 189.
    case 4: return d < 128 ? 2 * d * s / 255 : d > 128 ? 255 - 2 * (255 - d) * (255 - s) / 255 : s;
    case 5: {
      // Returning d directly avoids the float round trip, whose final truncation could lose one.
      if (s == 128) return d;
      // The exponent is held as an integer scaled by 255, so its truncation is part of the result.
      // With s = 200 it is 32640 / 200 = 163, and d = 100 becomes 140.
      const int e = s < 128 ? 2 * (255 - s) : 32640 / s;
      const float x = static_cast<float>(d) / 255.0f, y = static_cast<float>(e) / 255.0f;
      const float r = static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(y)));
      return static_cast<int>(r * 255.0f);
    }
    case 6: return s < 128 ? 2 * s * d / 255 : s > 128 ? 255 - 2 * (255 - s) * (255 - d) / 255 : d;
    case 7: {
      // Without this case k would be 0 and d = 0 would come out as 255 instead of 0.
      if (s == 255) return d > 0 ? 255 : 0;
      const int k = 255 - s;
      return d < k ? 255 * d / k : 255;
    }
    case 8: {
      // The mirror case: without it d = 255 would fail k < s and give 0 instead of 255.
      if (s == 0) return d == 255 ? 255 : 0;
      const int k = 255 - d;
      return k < s ? 255 - 255 * k / s : 0;
    }
    case 9: return std::min(d, s);
    case 10: return std::max(d, s);
    case 11: return std::abs(d - s);
    // Each product is truncated on its own before the sum: d = 100, s = 200 gives 21 + 121 = 142.
    case 12: return (255 - s) * d / 255 + (255 - d) * s / 255;
  }
  ADD_FAILURE() << "mode " << mode;
  return 0;
}

// Weights b by w and k by the rest, with one division at the end, so w = 0 gives exactly k and w =
// 255 exactly b.
int mix(int b, int k, int w) { return (b * w + k * (255 - w)) / 255; }
// Rounds toward minus infinity, as an arithmetic right shift by 8 does, so -1 gives -1 and not 0.
int floorShift(int v) { return static_cast<int>(std::floor(v / 256.0)); }
// The divisor is 256 but w ends at 255. Going up from 0 to 255 at full weight therefore stops at
// 254, while going down from 255 to 0 is floored and reaches 0.
int lerp(int d, int s, int w) { return d + floorShift((s - d) * w); }

// Splits the result into the overlap (both), source alone (only) and destination showing through
// (t). For mode 1 with colours 100 and 200, da = 128 and sa = 64: t = 95, oa = 159, both = 32,
// only = 31, and (255 * 32 + 200 * 31 + 100 * 95) / 159 = 150.
void composite(int mode, Px& d, const Px& s, int sa) {
  const int da = d[3];
  const int t = (255 - sa) * da / 255, oa = sa + t;
  // This needs both alphas to be 0, since sa = 0 makes t equal da. It prevents a division by zero
  // and clears the colour too.
  if (oa == 0) {
    d = {0, 0, 0, 0};
    return;
  }
  const int both = sa * da / 255, only = (255 - da) * sa / 255;
  for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>((channel(mode, d[c], s[c]) * both + s[c] * only + d[c] * t) / oa);
  d[3] = static_cast<std::uint8_t>(oa);
}

void alphaOver(Px& d, const Px& s, int sa) {
  const int da = d[3];
  // Tested before sa == 0, so a fully transparent source over an empty destination still replaces
  // its colour. Over any other destination a zero sa changes nothing.
  if (da == 0 || sa == 255) {
    d = {s[0], s[1], s[2], static_cast<std::uint8_t>(sa)};
  } else if (sa == 0) {
  } else if (da == 255) {
    for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>(lerp(d[c], s[c], sa));
  } else {
    // Here sa is above 0, so oa cannot be 0. Colours 100 and 200 with da = 128 and sa = 64 give
    // (100 * 95 + 200 * 64) / 159 = 140.
    const int t = (255 - sa) * da / 255, oa = sa + t;
    for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>((d[c] * t + s[c] * sa) / oa);
    d[3] = static_cast<std::uint8_t>(oa);
  }
}

// Both terms are truncated before they are added and capped. Colours 100 and 200 with alphas 128
// and 64 give 50 + 50 = 100.
void addWeighted(Px& d, const Px& s, int w) {
  for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>(std::min(d[c] * d[3] / 255 + s[c] * w / 255, 255));
  d[3] = 255;
}

bool listed(int mode) { return (mode >= 0 && mode <= 12) || mode == 20; }

// The destination is named first, then the source; a trailing O marks the pairings that use an
// opacity. The main test loops from the first enumerator to the last, so a new one must lie
// between them.
enum Pairing { kRgbRgb, kRgbArgb, kArgbRgb, kArgbArgb, kRgbRgbO, kRgbArgbO, kArgbRgbO, kArgbArgbO };

// One pixel of one pairing: the cell of the tables for that pairing and mode.
Px apply(Pairing pairing, int mode, Px d, const Px& s, int opacity) {
  if (!listed(mode)) mode = 0;
  // Only the low eight bits count: 256 acts as 0, 300 as 44 and -1 as 255.
  const int p = opacity & 0xFF;
  // Both alphas are read before any write, because several cases overwrite d[3].
  const int sa = s[3], da = d[3];
  auto perChannel = [&](auto f) {
    for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>(f(d[c], s[c]));
  };
  switch (pairing) {
    case kRgbRgb:
      if (mode == 0) perChannel([](int, int sc) { return sc; });
      else perChannel([&](int dc, int sc) { return channel(mode == 20 ? 1 : mode, dc, sc); });
      break;
    case kRgbArgb:
      if (mode == 0) {
        // This path truncates toward zero where lerp floors: from 255 to 0 at sa = 128 it gives
        // 128, not 127. Full alpha copies the source, so it does not stop one short.
        if (sa == 255) perChannel([](int, int sc) { return sc; });
        else if (sa != 0) perChannel([&](int dc, int sc) { return dc + static_cast<int>(std::trunc((sc - dc) * sa / 256.0)); });
      } else if (mode == 20) {
        perChannel([&](int dc, int sc) { return std::min(dc + sc * sa / 255, 255); });
      } else {
        perChannel([&](int dc, int sc) { return mix(channel(mode, dc, sc), dc, sa); });
      }
      break;
    case kArgbRgb:
      // The destination's alpha decides how much of the blend is used; at da = 0 the plain source
      // remains. The result is opaque in every mode.
      if (mode == 0) perChannel([](int, int sc) { return sc; });
      else if (mode == 20) perChannel([&](int dc, int sc) { return std::min(sc + dc * da / 255, 255); });
      else perChannel([&](int dc, int sc) { return mix(channel(mode, dc, sc), sc, da); });
      d[3] = 255;
      break;
    case kArgbArgb:
      if (mode == 0) alphaOver(d, s, sa);
      else if (mode == 20) addWeighted(d, s, sa);
      else composite(mode, d, s, sa);
      break;
    case kRgbRgbO:
      if (mode == 0) perChannel([&](int dc, int sc) { return lerp(dc, sc, p); });
      else if (mode == 20) perChannel([&](int dc, int sc) { return std::min(dc + sc * p / 255, 255); });
      else perChannel([&](int dc, int sc) { return mix(channel(mode, dc, sc), dc, p); });
      break;
    case kRgbArgbO: {
      // Alpha and opacity merge into one truncated weight, so 128 with 128 gives 64. There is no
      // copy shortcut at 255 here, unlike the pairing without opacity.
      const int e = sa * p / 255;
      if (mode == 0) perChannel([&](int dc, int sc) { return lerp(dc, sc, e); });
      else if (mode == 20) perChannel([&](int dc, int sc) { return std::min(dc + sc * e / 255, 255); });
      else perChannel([&](int dc, int sc) { return mix(channel(mode, dc, sc), dc, e); });
      break;
    }
    case kArgbRgbO:
      // The source has no alpha of its own, so the opacity takes its place and s[3] is not used.
      if (mode == 0) alphaOver(d, s, p);
      else if (mode == 20) addWeighted(d, s, p);
      else composite(mode, d, s, p);
      break;
    case kArgbArgbO: {
      const int e = sa * p / 255;
      if (mode == 0) alphaOver(d, s, e);
      else if (mode == 20) addWeighted(d, s, e);
      else composite(mode, d, s, e);
      break;
    }
  }
  return d;
}

}  // namespace ref

// ---- the selectors under test

Px run(ref::Pairing pairing, int mode, Px d, const Px& s, int opacity) {
  // The operators write into the by-value copy d. The opacity is passed unmasked, so the selectors
  // have to reduce it themselves.
  switch (pairing) {
    case ref::kRgbRgb: PixelBlendRgbRgb{mode}(d.data(), s.data()); break;
    case ref::kRgbArgb: PixelBlendRgbArgb{mode}(d.data(), s.data()); break;
    case ref::kArgbRgb: PixelBlendArgbRgb{mode}(d.data(), s.data()); break;
    case ref::kArgbArgb: PixelBlendArgbArgb{mode}(d.data(), s.data()); break;
    case ref::kRgbRgbO: PixelBlendRgbRgbOpacity{mode, opacity}(d.data(), s.data()); break;
    case ref::kRgbArgbO: PixelBlendRgbArgbOpacity{mode, opacity}(d.data(), s.data()); break;
    case ref::kArgbRgbO: PixelBlendArgbRgbOpacity{mode, opacity}(d.data(), s.data()); break;
    case ref::kArgbArgbO: PixelBlendArgbArgbOpacity{mode, opacity}(d.data(), s.data()); break;
  }
  return d;
}

std::string show(const Px& p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d,%d,%d,%d", p[0], p[1], p[2], p[3]);
  return buf;
}

TEST(BlendModeTest, EveryPairingModeAndOpacityAgreesWithItsFormula) {
  // The fixed seed repeats the same pixels on each run, so a failure can be reproduced.
  std::mt19937 rng(20240607);
  const int special[] = {0, 1, 2, 127, 128, 129, 253, 254, 255};
  auto byte = [&] {
    // About a third of the bytes come from the boundary list, where branches and rounding change;
    // uniform bytes would seldom hit them together.
    return static_cast<std::uint8_t>(rng() % 3 == 0 ? special[rng() % 9] : rng() % 256);
  };
  // Unlisted modes and opacities outside 0 to 255 are included on purpose, to cover the fallback
  // to mode 0 and the masking.
  const int modes[] = {-7, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 19, 20, 21, 255};
  const int opacities[] = {0, 1, 128, 254, 255, 256, 300, -1, 77};
  // 8 pairings, 20 modes and 600 pixels make 96000 comparisons.
  for (int pairing = ref::kRgbRgb; pairing <= ref::kArgbArgbO; ++pairing) {
    for (int mode : modes) {
      for (int i = 0; i < 600; ++i) {
        // Destination alpha of a 3-byte pixel is never read; give it noise to prove it.
        const Px d{byte(), byte(), byte(), byte()};
        const Px s{byte(), byte(), byte(), byte()};
        const int op = opacities[rng() % 9];
        const auto pr = static_cast<ref::Pairing>(pairing);
        const Px want = ref::apply(pr, mode, d, s, op);
        const Px got = run(pr, mode, d, s, op);
        const int bytes = pairing == ref::kRgbRgb || pairing == ref::kRgbArgb ||
                                  pairing == ref::kRgbRgbO || pairing == ref::kRgbArgbO
                              ? 3
                              : 4;
        for (int c = 0; c < bytes; ++c) {
          ASSERT_EQ(got[c], want[c]) << "pairing " << pairing << " mode " << mode << " opacity "
                                     << op << " d " << show(d) << " s " << show(s) << " byte " << c;
        }
        if (bytes == 3) {
          // An operator that wrote a fourth byte would damage the next pixel of a packed 3-byte
          // row.
          ASSERT_EQ(got[3], d[3]) << "a 3-byte destination has no fourth byte";
        }
      }
    }
  }
}

TEST(BlendModeTest, ChannelTableAtTwoPoints) {
  struct Row {
    // The first number of each column name is the destination, the second the source. Modes 4 and
    // 6 show swapped values because each is the other with its operands exchanged.
    int mode, at100200, at200100;
  } rows[] = {{1, 255, 255}, {2, 78, 78},    {3, 222, 222}, {4, 156, 189},
              {5, 140, 189}, {6, 189, 156},  {7, 255, 255}, {8, 58, 115},
              {9, 100, 100}, {10, 200, 200}, {11, 100, 100}, {12, 142, 142}};
  for (const auto& r : rows) {
    EXPECT_EQ(pixelblend::blendChannel(r.mode, 100, 200), static_cast<unsigned>(r.at100200)) << r.mode;
    EXPECT_EQ(pixelblend::blendChannel(r.mode, 200, 100), static_cast<unsigned>(r.at200100)) << r.mode;
    // The same values through a 3-byte selector.
    Px d{100, 200, 100, 0};
    const Px s{200, 100, 200, 0};
    PixelBlendRgbRgb{r.mode}(d.data(), s.data());
    EXPECT_EQ(d[0], r.at100200) << r.mode;
    EXPECT_EQ(d[1], r.at200100) << r.mode;
  }
}

TEST(BlendModeTest, ArgbOverArgbWorkedValues) {
  struct Case {
    int mode, color, alpha;
  } cases[] = {{1, 150, 159}, {0, 140, 159}, {20, 100, 255}};
  for (const auto& c : cases) {
    Px d{100, 100, 100, 128};
    const Px s{200, 200, 200, 64};
    PixelBlendArgbArgb(c.mode)(d.data(), s.data());
    EXPECT_EQ(show(d), show(Px{static_cast<std::uint8_t>(c.color), static_cast<std::uint8_t>(c.color),
                               static_cast<std::uint8_t>(c.color), static_cast<std::uint8_t>(c.alpha)}))
        << "mode " << c.mode;
  }
}

TEST(BlendModeTest, ModesOneToTwelveOverNothingWriteZero) {
  for (int mode = 1; mode <= 12; ++mode) {
    // Mode 0 is left out because it would keep the source colour with alpha 0, and mode 20 because
    // it writes alpha 255.
    Px d{10, 20, 30, 0};
    const Px s{40, 50, 60, 0};
    PixelBlendArgbArgb{mode}(d.data(), s.data());
    EXPECT_EQ(show(d), "0,0,0,0") << mode;
    Px d2{10, 20, 30, 0};
    PixelBlendArgbRgbOpacity{mode, 0}(d2.data(), s.data());
    EXPECT_EQ(show(d2), "0,0,0,0") << mode;
  }
}

TEST(BlendModeTest, OpacityOperatorsAtFullOpacityStopOneShort) {
  Px d{0, 0, 0, 0};
  const Px s{255, 255, 255, 255};
  PixelBlendRgbRgbOpacity{0, 255}(d.data(), s.data());
  EXPECT_EQ(d[0], 254);
  Px d2{0, 0, 0, 0};
  PixelBlendRgbArgbOpacity::alphaOver(d2.data(), s.data(), 255);
  EXPECT_EQ(d2[0], 254);
  Px d3{9, 9, 9, 0};
  PixelBlendRgbRgbOpacity{0, 0}(d3.data(), s.data());
  EXPECT_EQ(d3[0], 9);
}

TEST(BlendModeTest, UnlistedModesSelectModeZero) {
  for (int mode : {13, 19, 21, 255, -1}) {
    // Comparing function pointers proves that the same operator is selected, not merely that some
    // results agree.
    EXPECT_EQ(PixelBlendRgbRgb(mode).function(), PixelBlendRgbRgb(0).function()) << mode;
    EXPECT_EQ(PixelBlendRgbArgb(mode).function(), PixelBlendRgbArgb(0).function()) << mode;
    EXPECT_EQ(PixelBlendArgbRgb(mode).function(), PixelBlendArgbRgb(0).function()) << mode;
    EXPECT_EQ(PixelBlendArgbArgb(mode).function(), PixelBlendArgbArgb(0).function()) << mode;
    EXPECT_EQ(PixelBlendRgbRgbOpacity(mode, 9).function(), PixelBlendRgbRgbOpacity(0, 9).function());
    EXPECT_EQ(PixelBlendRgbArgbOpacity(mode, 9).function(), &PixelBlendRgbArgbOpacity::alphaOver);
    EXPECT_EQ(PixelBlendArgbRgbOpacity(mode, 9).function(), PixelBlendArgbRgbOpacity(0, 9).function());
    EXPECT_EQ(PixelBlendArgbArgbOpacity(mode, 9).function(), PixelBlendArgbArgbOpacity(0, 9).function());
  }
  EXPECT_EQ(PixelBlendRgbRgb(20).function(), PixelBlendRgbRgb(1).function());
  EXPECT_EQ(PixelBlendArgbArgbOpacity(3, 300).opacity(), 300);  // stored unchanged
}

TEST(BlendModeTest, SoftLightDodgeAndBurnAtTheirExtremes) {
  for (unsigned v = 0; v < 256; ++v) {
    EXPECT_EQ(pixelblend::blendChannel(5, v, 128), v);
    // 0 and 255 are fixed points of a power with a positive exponent, whatever the source.
    EXPECT_EQ(pixelblend::blendChannel(5, 0, v), 0u);
    EXPECT_EQ(pixelblend::blendChannel(5, 255, v), 255u);
    EXPECT_EQ(pixelblend::blendChannel(4, 128, v), v);  // overlay at d = 128
    EXPECT_EQ(pixelblend::blendChannel(6, v, 128), v);  // hard light at s = 128
  }
  EXPECT_EQ(pixelblend::blendChannel(7, 0, 255), 0u);
  for (unsigned d = 1; d < 256; ++d) EXPECT_EQ(pixelblend::blendChannel(7, d, 255), 255u);
  EXPECT_EQ(pixelblend::blendChannel(8, 255, 0), 255u);
  for (unsigned d = 0; d < 255; ++d) EXPECT_EQ(pixelblend::blendChannel(8, d, 0), 0u);
  // The bare channel function answers 0 for an unlisted mode; the fallback to mode 0 belongs to
  // the selectors.
  EXPECT_EQ(pixelblend::blendChannel(13, 10, 20), 0u);
}

TEST(BlendModeTest, DirectOperatorsAndChannelBytes) {
  Px d{255, 0, 9, 0};
  const Px s{0, 255, 9, 128};
  pixelblend::alphaOverRgb(d.data(), s.data());
  EXPECT_EQ(d[0], 128);  // rounds toward zero
  EXPECT_EQ(d[1], 127);
  Px opaque{1, 2, 3, 0};
  // The destination alpha is 0, so its colour adds nothing and the source passes through whole.
  pixelblend::addWeightedArgb(opaque.data(), Px{250, 250, 250, 255}.data());
  EXPECT_EQ(show(opaque), "250,250,250,255");
  // Codes 32, 40, 48 and 56 pick the bytes from the lowest upward; other codes tried below give 0.
  EXPECT_EQ(pixelChannelByte(0x11223344, 32), 0x44);
  EXPECT_EQ(pixelChannelByte(0x11223344, 40), 0x33);
  EXPECT_EQ(pixelChannelByte(0x11223344, 48), 0x22);
  EXPECT_EQ(pixelChannelByte(0x11223344, 56), 0x11);
  for (int code : {0, 33, 64}) EXPECT_EQ(pixelChannelByte(0x11223344, code), 0) << code;
}

}  // namespace
}  // namespace vell::image
