// The screen-transition effector: every type of the table against a plain per-pixel reference
// written from the effect rules, step counts, timing, pause and the finish callback.
#include "engine/layers/image_effector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "framework/core/timer_task.h"
#include "framework/platform/headless/headless.h"
#include "framework/image/image.h"
#include "framework/screen/canvas.h"
#include "framework/screen/component.h"
#include "tests/support/headless_test.h"
#include "tests/support/image_dump.h"
#include "tests/support/scenario_runner_loop.h"

namespace {

using kiv::ImageEffector;
using vell::image::ImageBRGB;
using i64 = std::int64_t;

// ---- the reference: pictures as 0xRRGGBB values, one pixel at a time

struct Pic {
  // Pixels lie row by row, so (x, y) is px[y * w + x]. Values carry no alpha, which lets two
  // pictures be compared with a plain px == px.
  int w = 0, h = 0;
  std::vector<std::uint32_t> px;
  Pic() = default;
  Pic(int width, int height, std::uint32_t c = 0) : w(width), h(height), px(static_cast<std::size_t>(width) * height, c) {}
  bool in(i64 x, i64 y) const { return x >= 0 && y >= 0 && x < w && y < h; }
  // Has no bounds check, so callers test in() first or loop inside the picture. put(), by
  // contrast, drops points outside, which lets the effect code write partly off the edge.
  std::uint32_t at(i64 x, i64 y) const { return px[static_cast<std::size_t>(y * w + x)]; }
  void put(i64 x, i64 y, std::uint32_t c) {
    if (in(x, y)) px[static_cast<std::size_t>(y * w + x)] = c;
  }
};

Pic picOf(const vell::image::Image& img, int w, int h) {
  Pic p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.put(x, y, img.getPixelRgb(x, y));
  return p;
}

// The alpha byte is forced to 0xFF because Pic holds only 24-bit colours and the library pictures
// here must be opaque.
void toImage(const Pic& p, vell::image::Image& img) {
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) img.setPixel(x, y, 0xFF000000 | p.at(x, y));
}

// The source rectangle (sx, sy) lands at (dx, dy); pixels outside either picture are skipped.
void blit(Pic& d, const Pic& s, i64 dx, i64 dy, i64 w, i64 h, i64 sx, i64 sy) {
  for (i64 j = 0; j < h; ++j)
    for (i64 i = 0; i < w; ++i)
      if (s.in(sx + i, sy + j)) d.put(dx + i, dy + j, s.at(sx + i, sy + j));
}
// Same place in both pictures: used by effects that reveal the new picture without moving it.
void copyRect(Pic& d, const Pic& s, i64 x, i64 y, i64 w, i64 h) { blit(d, s, x, y, w, h, x, y); }
void black(Pic& d) { d.px.assign(d.px.size(), 0); }

// Operations whose pixel rules the image library owns (tested there): nearest-pixel stretch
// and drawing with an opacity, on the reference's own rectangles.
void viaLibrary(Pic& d, const std::function<void(ImageBRGB&)>& draw) {
  // Makes a round trip: the picture goes into a library image, draw changes it there, and the
  // result is read back over d.
  auto img = ImageBRGB::create(d.w, d.h);
  toImage(d, *img);
  draw(*img);
  d = picOf(*img, d.w, d.h);
}

std::shared_ptr<ImageBRGB> imageOf(const Pic& p) {
  auto img = ImageBRGB::create(p.w, p.h);
  toImage(p, *img);
  return img;
}

// One step of the effect, from the rules: what the work picture becomes.
void referenceStep(int type, i64 s, i64 p, i64 S, Pic& work, const Pic& from, const Pic& to) {
  // s is the current step, p the step handled before it and S the total. work carries over from
  // call to call, so an effect that only adds lines relies on the earlier steps having been
  // applied in order. The products are 64-bit and divide last, with integer truncation.
  const i64 W = work.w, H = work.h;
  // The destination rectangle comes first, then the source rectangle. Opacity 255 draws src solid.
  auto stretch = [&](const Pic& src, i64 dx, i64 dy, i64 dw, i64 dh, i64 sx, i64 sy, i64 sw, i64 sh) {
    auto img = imageOf(src);
    viaLibrary(work, [&](ImageBRGB& d) {
      d.drawImageStretchOpacity(img.get(), int(dx), int(dy), int(dw), int(dh), int(sx), int(sy), int(sw), int(sh), 255);
    });
  };
  // Draws src one row at a time, each moved sideways by shift(row). shift is called exactly once
  // per row from top to bottom; the random effects depend on that order to use up the same
  // std::rand() sequence as the effector.
  auto rows = [&](const Pic& src, int opacity, const std::function<i64(i64)>& shift) {
    auto img = imageOf(src);
    viaLibrary(work, [&](ImageBRGB& d) {
      for (i64 i = 0; i < H; ++i) d.drawImageOpacity(img.get(), int(shift(i)), int(i), 0, int(i), int(W), 1, opacity);
    });
  };
  // The factor is 4 * pi / 2000, so the wave's phase makes one full turn in 1000 steps.
  const double angle0 = double(s) * 12.566370614 / 2000;
  // Opacity rises fast and then levels off. Halfway, with s = 50 and S = 100, q = 255 - 127 = 128
  // and the result is 255 - 16384 / 255 = 191, not 127.
  const auto alpha = [&] {
    const i64 q = 255 - s * 255 / S;
    return int(255 - q * q / 255);
  };
  static const std::uint32_t patterns[15] = {0x88000000, 0x00002200, 0x22000000, 0x00008800, 0x00440000,
                                             0x00000011, 0x00110000, 0x00000044, 0x44000000, 0x00001100,
                                             0x11000000, 0x00004400, 0x00880000, 0x00000022, 0x00220000};
  switch (type) {
    // Each pattern is a tile 8 pixels wide and 4 high, one byte per row with the leftmost pixel in
    // the high bit: x = 2, y = 1 tests bit 31 - 8 - 2 = 21. The loop begins at x = 1, so column 0
    // keeps the old picture until the effect ends.
    case 1: case 101:
      for (i64 y = 0; y < H; ++y)
        for (i64 x = 1; x < W; ++x)
          if ((patterns[s] >> (31 - 8 * (y % 4) - (x % 8))) & 1) work.put(x, y, to.at(x, y));
      break;
    // Step s adds every sixteenth column: for width 37 and s = 3 these are 3, 19 and 35. The next
    // case does the same with rows.
    case 2: case 102:
      for (i64 x = 0; x < W; ++x)
        if (x % 16 == s) copyRect(work, to, x, 0, 1, H);
      break;
    case 3: case 103:
      for (i64 y = 0; y < H; ++y)
        if (y % 16 == s) copyRect(work, to, 0, y, W, 1);
      break;
    // Even columns fill from the left while odd ones fill from the right. For W = 37, even is 36,
    // and step 1 copies columns 2 and 33. The leftover column 36 of an odd width belongs to
    // neither series, so step 0 copies it as well.
    case 5: case 105:
      for (i64 x = 0; x < W; ++x) {
        const i64 even = W - W % 2;
        if (x == 2 * s || x == even - 2 * s - 1 || (s == 0 && W % 2 && x == W - 1)) copyRect(work, to, x, 0, 1, H);
      }
      break;
    case 6: case 106:
      for (i64 y = 0; y < H; ++y) {
        const i64 even = H - H % 2;
        if (y == 2 * s || y == even - 2 * s - 1 || (s == 0 && H % 2 && y == H - 1)) copyRect(work, to, 0, y, W, 1);
      }
      break;
    case 8:
    case 108: {
      // a is the width still shown of each row. Odd rows enter from the right edge and even rows
      // from the left; type 108 runs the same geometry backwards, with the old picture leaving
      // over black.
      const i64 a = type == 8 ? s * W / S : (S - s) * W / S;
      const Pic& src = type == 8 ? to : from;
      if (type == 108) black(work);
      for (i64 y = 0; y < H; ++y)
        for (i64 i = 0; i < a; ++i) {
          if (y % 2) work.put(W - a + i, y, src.at(i, y));
          else if (src.in(W - a + i, y)) work.put(i, y, src.at(W - a + i, y));
        }
      break;
    }
    case 9: case 109: {
      // The spiral order written out: walk the ring boundary clockwise.
      std::vector<std::pair<int, int>> order;
      // Ring o of the 8 x 8 grid has sides of 8 - 2 * o cells. Each side contributes one cell
      // less, b, so that no corner is listed twice: 4 * (7 + 5 + 3 + 1) = 64 cells, one per step.
      for (int o = 0; o < 4; ++o) {
        const int b = 7 - 2 * o;
        for (int k = 0; k < b; ++k) order.push_back({o + k, o});
        for (int k = 0; k < b; ++k) order.push_back({o + b, o + k});
        for (int k = 0; k < b; ++k) order.push_back({o + b - k, o + b});
        for (int k = 0; k < b; ++k) order.push_back({o, o + b - k});
      }
      // Multiplying before dividing by 8 spreads the remainder over the cells, so they cover the
      // whole picture without gaps. For W = 37 column 0 spans x 0 to 3 and column 7 spans 32 to
      // 36.
      const auto [c, r] = order[static_cast<std::size_t>(s)];
      for (i64 y = r * H / 8; y < (r + 1) * H / 8; ++y)
        for (i64 x = c * W / 8; x < (c + 1) * W / 8; ++x) work.put(x, y, to.at(x, y));
      break;
    }
    // The whole new picture grows from the centre. With W = 37, H = 29 and s / S = 50 / 100 it is
    // 18 x 14 at (9, 7).
    case 10: stretch(to, (W - s * W / S) / 2, (H - s * H / S) / 2, s * W / S, s * H / S, 0, 0, W, H); break;
    // The old picture zooms in: an ever smaller centre part, e x b, is stretched over the full
    // area.
    case 110: {
      const i64 e = W * (S - s) / S, b = (S - s) * H / S;
      black(work);
      stretch(from, 0, 0, W, H, (W - e) / 2, (H - b) / 2, e, b);
      break;
    }
    // Starts with a tiny centre part of the new picture enlarged to full size and widens that part
    // until the whole picture shows. Type 111 instead shrinks the old picture into the centre over
    // black.
    case 11: stretch(to, 0, 0, W, H, (W - s * W / S) / 2, (H - s * H / S) / 2, s * W / S, s * H / S); break;
    case 111: {
      const i64 e = W * (S - s) / S, b = (S - s) * H / S;
      black(work);
      stretch(from, (W - e) / 2, (H - b) / 2, e, b, 0, 0, W, H);
      break;
    }
    // Types 12, 13, 112 and 113 scale in the same ways, but from the top left corner instead of
    // the centre.
    case 12: stretch(to, 0, 0, s * W / S, s * H / S, 0, 0, W, H); break;
    case 112: black(work); stretch(from, 0, 0, W, H, 0, 0, W * (S - s) / S, (S - s) * H / S); break;
    case 13: stretch(to, 0, 0, W, H, 0, 0, s * W / S, s * H / S); break;
    case 113: black(work); stretch(from, 0, 0, W * (S - s) / S, (S - s) * H / S, 0, 0, W, H); break;
    // Types 14 to 17 slide the new picture in from the left, right, top and bottom, its leading
    // edge first. The old picture underneath stays where it is.
    case 14: { const i64 a = s * W / S; blit(work, to, 0, 0, a, H, W - a, 0); break; }
    case 15: { const i64 a = s * W / S; blit(work, to, W - a, 0, a, H, 0, 0); break; }
    case 16: { const i64 a = s * H / S; blit(work, to, 0, 0, W, a, 0, H - a); break; }
    case 17: { const i64 a = s * H / S; blit(work, to, 0, H - a, W, a, 0, 0); break; }
    case 18: case 118: {
      // Each half moves in from its own side with its inner edge leading. The second division
      // truncates, so for W = 37 the halves end 18 wide and column 18 stays uncovered until the
      // effector shows the final picture.
      const i64 b = (type == 18 ? s : S - s) * W / S / 2;
      const Pic& src = type == 18 ? to : from;
      if (type == 118) black(work);
      blit(work, src, 0, 0, b, H, W / 2 - b, 0);
      blit(work, src, W - b, 0, b, H, W / 2, 0);
      break;
    }
    case 19: case 119: {
      const i64 b = (type == 19 ? s : S - s) * H / S / 2;
      const Pic& src = type == 19 ? to : from;
      if (type == 119) black(work);
      blit(work, src, 0, 0, W, b, 0, H / 2 - b);
      blit(work, src, 0, H - b, W, b, 0, H / 2);
      break;
    }
    case 20: case 120: {
      // The same split on both axes: the four quarters move in from the corners, or out to them
      // for type 120.
      const i64 n = type == 20 ? s : S - s, e = W * n / S / 2, b = n * H / S / 2;
      const Pic& src = type == 20 ? to : from;
      if (type == 120) black(work);
      blit(work, src, 0, 0, e, b, W / 2 - e, H / 2 - b);
      blit(work, src, 0, H - b, e, b, W / 2 - e, H / 2);
      blit(work, src, W - e, 0, e, b, W / 2, H / 2 - b);
      blit(work, src, W - e, H - b, e, b, W / 2, H / 2);
      break;
    }
    case 21: {
      // The scatter range shrinks with the square of the remaining time. With W = 37, S = 50 and s
      // = 25 it is 25 * 18 / 50 = 9, giving shifts from -4 to 4. Below 1 the step leaves work
      // alone, which also keeps rand() % r from dividing by zero.
      const i64 r = (S - s) * (W * (S - s) / S) / S;
      if (r < 1) break;
      // Every step starts again from the old picture, because the shifted rows are translucent and
      // would otherwise pile up on the previous step's rows.
      work = from;
      rows(to, alpha(), [r](i64) { return std::rand() % r - r / 2; });
      break;
    }
    case 22: {
      // The swing narrows to zero as s nears S. The row factor is pi / 120, so one wave spans 240
      // rows, and the cast truncates toward zero.
      const i64 b = (S - s) * W / S;
      work = from;
      rows(to, alpha(), [&](i64 i) { return i64(double(b / 2) * std::sin(angle0 + 0.02617993877916667 * double(i))); });
      break;
    }
    case 121: {
      const i64 r = s * W / S;
      // Leaves before painting black, so while the range is still zero the old picture stays fully
      // visible.
      if (r <= 0) break;
      black(work);
      rows(from, int(255 - s * 255 / S), [r](i64) { return std::rand() % r - r / 2; });
      break;
    }
    case 122: {
      const i64 a = s * W / S;
      black(work);
      rows(from, int(255 - s * 255 / S), [&](i64 i) { return i64(double(a / 2) * std::sin(angle0 + 0.02617993877916667 * double(i))); });
      break;
    }
    case 23: case 123: {
      // The new picture closes in from all four edges: a rows at the top and bottom, and d / 2
      // columns at the left and right of the rows between.
      const i64 a = H * s / S / 2, d = s * W / S;
      for (i64 y = 0; y < H; ++y)
        for (i64 x = 0; x < W; ++x)
          if (y < a || y >= H - a || (y >= a && y < H - a && (x < d / 2 || x >= W - d / 2))) work.put(x, y, to.at(x, y));
      break;
    }
    case 24: case 124: {
      const i64 c = s * W / S, h = s * H / S;
      copyRect(work, to, (W - c) / 2, (H - h) / 2, c, h);
      break;
    }
    // These wipes copy only the stripe added since step p, so a skipped step leaves no gap. With W
    // = 37, S = 50, p = 9 and s = 10 the stripe is column 6 here and column 30 in the mirrored
    // type 26.
    case 25: case 125: for (i64 x = p * W / S; x < s * W / S; ++x) copyRect(work, to, x, 0, 1, H); break;
    case 26: case 126: for (i64 x = W - s * W / S; x < W - s * W / S + (s * W / S - W * p / S); ++x) copyRect(work, to, x, 0, 1, H); break;
    case 27: case 127: for (i64 y = p * H / S; y < s * H / S; ++y) copyRect(work, to, 0, y, W, 1); break;
    case 28: case 128: for (i64 y = H - s * H / S; y < H - s * H / S + (s * H / S - H * p / S); ++y) copyRect(work, to, 0, y, W, 1); break;
    // The old picture slides off over black: to the right here, then to the left, bottom and top
    // in the next three cases.
    case 114: case 129: { const i64 a = (S - s) * W / S; black(work); blit(work, from, W - a, 0, a, H, 0, 0); break; }
    case 115: case 130: { const i64 a = (S - s) * W / S; black(work); blit(work, from, 0, 0, a, H, W - a, 0); break; }
    case 116: case 131: { const i64 a = (S - s) * H / S; black(work); blit(work, from, 0, H - a, W, a, 0, 0); break; }
    case 117: case 132: { const i64 a = (S - s) * H / S; black(work); blit(work, from, 0, 0, W, a, 0, H - a); break; }
    case 33: case 133: case 34: case 134: case 35: case 135: case 36: case 136: {
      // Types 33 and 34 sweep columns, 35 and 36 rows; the even types start at the far edge. The
      // 16 lines stand 15 apart and move on by 16 each step: for type 33, step 2 copies columns
      // 32, 17 and 2, the other lines being still outside.
      const int t = type % 100;
      const i64 extent = t <= 34 ? W : H;
      for (i64 at = 0; at < extent; ++at) {
        // Position at is copied when it is one of the 16 lines of step s.
        bool hit = false;
        for (i64 k = 0; k < 16; ++k) hit |= at == ((t == 33 || t == 35) ? 16 * s - 15 * k : extent - 16 * s - 1 + 15 * k);
        if (!hit) continue;
        if (t <= 34) copyRect(work, to, at, 0, 1, H);
        else copyRect(work, to, 0, at, W, 1);
      }
      break;
    }
    case 200: case 201: {
      // A shake: step 0 moves the picture up or left by 16 pixels and the later step moves it down
      // or right by 16. The band left empty is painted black.
      const i64 d = s == 0 ? -16 : 16;
      for (i64 y = 0; y < H; ++y)
        for (i64 x = 0; x < W; ++x) {
          const i64 sx = type == 201 ? x - d : x, sy = type == 200 ? y - d : y;
          if (to.in(sx, sy)) work.put(x, y, to.at(sx, sy));
          const i64 band = type == 200 ? y : x, extent = type == 200 ? H : W;
          if ((d < 0 && band >= extent - 16) || (d > 0 && band < 16)) work.put(x, y, 0);
        }
      break;
    }
    case 202: {
      static const int offsets[6][2] = {{-16, -16}, {16, 0}, {0, -16}, {-16, -16}, {-16, 0}, {0, -16}};
      black(work);
      blit(work, to, offsets[s][0], offsets[s][1], W, H, 0, 0);
      break;
    }
    case 203: {
      // The displacement follows half a sine wave, from 0 up to about 12 pixels and back. Even
      // rows move right and odd rows left; pixels that a row no longer covers keep their value
      // from the previous step.
      const i64 a = i64(std::sin(double(s) * 3.1415926535 / double(S)) * 12);
      for (i64 y = 0; y < H; ++y) blit(work, to, y % 2 ? -a : a, y, W - a, 1, 0, y);
      break;
    }
    default:
      break;
  }
}

// The self-drawn frames, from the rules: the target mixes old and new.
Pic referenceFrame(int type, i64 s, i64 S, const Pic& from, const Pic& to, const Pic* mask) {
  const i64 W = from.w, H = from.h;
  Pic out{static_cast<int>(W), static_cast<int>(H)};
  // w is the weight of the old colour a, out of 256. Rounding goes down even for negative
  // differences, so old 0 over new 255 with w = 255 gives 255 - 255 = 0.
  const auto mix = [](std::uint32_t a, std::uint32_t b, i64 w) {
    std::uint32_t c = 0;
    for (int k = 0; k < 24; k += 8) {
      const i64 ca = (a >> k) & 0xFF, cb = (b >> k) & 0xFF;
      const i64 v = cb + static_cast<i64>(std::floor(double((ca - cb) * w) / 256.0));
      c |= static_cast<std::uint32_t>(v) << k;
    }
    return c;
  };
  for (i64 y = 0; y < H; ++y)
    for (i64 x = 0; x < W; ++x) {
      if (type == 4) {
        // Weight 255 is not quite the whole old colour: 255 over 0 would come out as 254. Rate 0
        // therefore takes the old pixel directly.
        const i64 rate = s * 255 / S;
        out.put(x, y, rate <= 0 ? from.at(x, y) : mix(from.at(x, y), to.at(x, y), 255 - rate));
      } else if (type == 300) {
        out.put(x, y, mix(from.at(x, y), to.at(x, y), mask->at(x, y)));
      }
    }
  if (type >= 29 && type <= 32) {
    const bool across = type <= 30;
    // Both pictures move together, the new one directly behind the old. Odd types move right or
    // down, even types left or up. For type 29 with W = 37 and s / S = 10 / 50, the old picture is
    // at x = 7 and the new one at -30.
    const i64 extent = across ? W : H, c = (type % 2 ? 1 : -1) * (extent * s / S), next = type % 2 ? c - extent : c + extent;
    blit(out, from, across ? c : 0, across ? 0 : c, W, H, 0, 0);
    blit(out, to, across ? next : 0, across ? 0 : next, W, H, 0, 0);
  }
  return out;
}

Pic randomPic(int w, int h, std::uint32_t seed) {
  // A fixed seed gives the same picture on each run, so a failure can be repeated.
  std::mt19937 rnd(seed);
  Pic p(w, h);
  for (auto& c : p.px) c = rnd() & 0xFFFFFF;
  return p;
}

class ImageEffectorTest : public vell::testsupport::HeadlessTest {
 protected:
  static constexpr int kW = 37, kH = 29;  // odd sizes reach the edge cases of the combs

  void SetUp() override {
    HeadlessTest::SetUp();
    target = vell::imagecompo::makeComponent<vell::imagecompo::Component>();
    target->setRect(vell::Rect(0, 0, kW, kH));
    target->setVisible(true);
    effector = std::make_unique<ImageEffector>(kW, kH);
  }
  // The effector goes first, since a test that stops early can leave it still attached to target.
  void TearDown() override {
    effector.reset();
    target.reset();
    HeadlessTest::TearDown();
  }

  // Attaches, "captures" (then replaces the pictures with the fixtures) and begins.
  void prepare() {
    ASSERT_TRUE(effector->attach(target.get()));
    effector->capture(ImageEffector::kBefore);
    effector->capture(ImageEffector::kAfter);
    // The fixtures must be in place before copyFromToWork(), otherwise the work picture would
    // start from the captured contents instead of the picture the reference starts from.
    toImage(from, *effector->fromImage());
    toImage(to, *effector->toImage());
    effector->copyFromToWork();
    effector->begin();
  }
  Pic painted() {
    auto img = ImageBRGB::create(kW, kH);
    effector->paintFrame(*img);
    return picOf(*img, kW, kH);
  }

  Pic from = randomPic(kW, kH, 1), to = randomPic(kW, kH, 2);
  boost::intrusive_ptr<vell::imagecompo::Component> target;
  std::unique_ptr<ImageEffector> effector;
};

TEST_F(ImageEffectorTest, EveryTypeMatchesThePerPixelReference) {
  std::vector<int> types = {1, 2, 3, 4, 5, 6, 8, 9, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 200, 201, 202, 203, 300};
  for (int t = 10; t <= 22; ++t) types.push_back(t);
  for (int t : {101, 102, 103, 104, 105, 106, 108, 109}) types.push_back(t);
  for (int t = 110; t <= 136; ++t) types.push_back(t);
  const Pic rule = randomPic(kW, kH, 3);
  auto ruleImage = vell::image::ImageBS::create(kW, kH);
  std::vector<int> ruleLevel;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // Only the low byte of each random colour is used as the rule level. ruleLevel keeps a copy
      // so that the expected mask is worked out without the effector.
      ruleImage->pixelAddress(x, y)[0] = static_cast<std::uint8_t>(rule.at(x, y));
      ruleLevel.push_back(static_cast<int>(rule.at(x, y) & 0xFF));
    }
  for (int type : types) {
    SCOPED_TRACE("type " + std::to_string(type));
    prepare();
    if (type == 300) effector->setRuleImage(ruleImage, 40);
    // Each step draws its random numbers from a seed of its own, which the reference replays.
    std::srand(100);
    effector->start(type, 200);
    ASSERT_TRUE(effector->isActive());
    const i64 S = effector->totalSteps();
    // Carried through all steps, just as the effector builds up its own work picture.
    Pic work = from;
    i64 previous = 0;
    for (int firing = 0;; ++firing) {
      const i64 s = effector->step();
      std::srand(100 + firing);
      referenceStep(type, s, previous, S, work, from, to);
      previous = s;
      // These types mix the two pictures while painting, so the painted frame is checked instead
      // of the work picture.
      const bool self = type == 4 || type == 104 || (type >= 29 && type <= 32) || type == 300;
      if (self) {
        Pic mask(kW, kH);
        // The threshold b runs from 0 to 295, the highest level plus the softness of 40 given to
        // setRuleImage(). Levels up to b - 40 show the new picture and levels from b the old one,
        // with a ramp between. At half time b = 147, and level 127 gives (127 - 107) * 255 / 40 =
        // 127.
        const i64 b = (40 + 255) * s / S;
        for (int y = 0; y < kH; ++y)
          for (int x = 0; x < kW; ++x) {
            const i64 v = ruleLevel[static_cast<std::size_t>(y * kW + x)];
            mask.put(x, y, v <= b - 40 ? 0 : v >= b ? 255 : std::uint32_t((v - (b - 40)) * 255 / 40));
          }
        const Pic got = painted();
        const Pic want = referenceFrame(type % 100 == 4 ? 4 : type, s, S, from, to, &mask);
        if (got.px != want.px) {
          vell::testsupport::dumpImage(*imageOf(got), "effector_" + std::to_string(type) + "_got");
          vell::testsupport::dumpImage(*imageOf(want), "effector_" + std::to_string(type) + "_want");
          FAIL() << "self-drawn frame at step " << s;
        }
      } else {
        const Pic got = picOf(*effector->workImage(), kW, kH);
        if (got.px != work.px) {
          vell::testsupport::dumpImage(*effector->workImage(), "effector_" + std::to_string(type) + "_got");
          vell::testsupport::dumpImage(*imageOf(work), "effector_" + std::to_string(type) + "_want");
          FAIL() << "work picture at step " << s << " of " << S;
        }
      }
      // Equals the seed that the next pass sets before referenceStep(). Seeding again is needed
      // because the reference has just drawn numbers from the same generator.
      std::srand(101 + firing);
      effector->run();
      // Once run() ends the effect there is no step left to compare; the checks after the loop
      // take over.
      if (!effector->isActive()) break;
      ASSERT_LT(firing, 1000);
    }
    EXPECT_EQ(picOf(*effector->workImage(), kW, kH).px, to.px) << "the end shows the new picture";
    EXPECT_EQ(effector->runState(), ImageEffector::kIdle);
    EXPECT_EQ(effector->target(), nullptr);
    EXPECT_TRUE(target->isChildrenVisible());
  }
}

TEST_F(ImageEffectorTest, StepCountsFromTheTable) {
  struct Case {
    int type, w, h, steps;
  };
  // The combs of types 5 and 6 fit extent / 2 - 1, so width 2 gives 0. The sweeps of 33 to 36 fit
  // (extent + 240) / 16: 640 gives 55 and 480 gives 45. A count of 0 means the type has no steps,
  // while kNoFixedSteps leaves the count to the running time.
  for (const Case c : {Case{1, 37, 29, 15}, {5, 37, 29, 17}, {5, 2, 29, 0}, {6, 37, 29, 13}, {9, 37, 29, 64},
                       {33, 37, 29, 17}, {34, 640, 29, 55}, {35, 37, 480, 45}, {136, 37, 29, 16}, {200, 8, 8, 2},
                       {202, 8, 8, 6}, {7, 37, 29, 0}, {37, 37, 29, 0}, {107, 37, 29, 0}, {137, 37, 29, 0},
                       {0, 37, 29, 0}, {4, 37, 29, ImageEffector::kNoFixedSteps},
                       {300, 37, 29, ImageEffector::kNoFixedSteps}, {132, 37, 29, ImageEffector::kNoFixedSteps}}) {
    EXPECT_EQ(ImageEffector::fixedSteps(c.type, c.w, c.h), c.steps) << c.type;
  }
}

TEST_F(ImageEffectorTest, CutsFinishBeforeStartReturns) {
  // Either the time is zero or negative, or the type has no steps. prepare() runs for each case
  // because finishing releases the target.
  for (auto [type, time] : {std::pair{4, 0}, {4, -5}, {0, 500}, {7, 500}, {37, 500}, {107, 500}, {137, 500}}) {
    prepare();
    int called = 0;
    // The state must already be idle when the callback runs, not only after start() returns.
    effector->setOnFinished([&] {
      ++called;
      EXPECT_EQ(effector->runState(), ImageEffector::kIdle);
    });
    effector->start(type, time);
    EXPECT_EQ(called, 1) << type << " " << time;
    EXPECT_EQ(effector->target(), nullptr);
    EXPECT_EQ(picOf(*effector->workImage(), kW, kH).px, to.px);
  }
}

TEST_F(ImageEffectorTest, OneTargetAtATime) {
  prepare();
  auto other = vell::imagecompo::makeComponent<vell::imagecompo::Component>();
  EXPECT_FALSE(effector->attach(other.get()));
  // Attaching the same target again is accepted; only a different one is refused until finish()
  // releases the first.
  EXPECT_TRUE(effector->attach(target.get()));
  effector->start(4, 100);
  EXPECT_EQ(effector->target(), target.get()) << "not disturbed";
  EXPECT_FALSE(target->isChildrenVisible());
  effector->finish();
  EXPECT_TRUE(effector->attach(other.get()));
}

// 1000 ms fire about 250 times on a free main loop; a stalled loop drops frames but ends on time.
TEST_F(ImageEffectorTest, TimeBasedFiringsAndDroppedFrames) {
  // Counts redraw requests and still passes them on, so the component behaves as usual.
  struct Counting : vell::imagecompo::Component {
    int invalidations = 0;
    void invalidateRect(const vell::Rect& r) override {
      ++invalidations;
      Component::invalidateRect(r);
    }
  };
  auto counting = vell::imagecompo::makeComponent<Counting>();
  counting->setRect(vell::Rect(0, 0, kW, kH));
  counting->setVisible(true);
  target = counting;
  prepare();
  bool ended = false;
  effector->setOnFinished([&] { ended = true; });
  effector->start(25, 1000);
  EXPECT_EQ(effector->interval(), 4);
  int firings = 0;
  while (!ended && firings < 400) {
    // Each pass advances one interval, so 1000 / 4 = 250 passes are expected. The limit of 400
    // stops the loop if the callback never comes.
    vell::testsupport::runPassesForMs(4);
    ++firings;
  }
  EXPECT_TRUE(ended);
  EXPECT_NEAR(firings, 250, 2);

  // A stalled main loop: each pass comes 12 ms late.
  prepare();
  ended = false;
  effector->setOnFinished([&] { ended = true; });
  effector->start(25, 1000);
  // Cleared after start() so that only redraws made while the effect runs are counted.
  counting->invalidations = 0;
  int passes = 0;
  while (!ended && passes < 400) {
    // The clock jumps three intervals before the timers get a single chance to run. About 83
    // passes must therefore cover the full 1000 ms, with late firings advancing the step without a
    // redraw each.
    vell::platform::headless::advanceMs(12);
    vell::core::GlobalTimerTaskManager::getInstance().process();
    ++passes;
  }
  EXPECT_TRUE(ended);
  EXPECT_NEAR(passes, 1000 / 12, 3) << "ends on time";
  EXPECT_LT(counting->invalidations, 200) << "late firings drew nothing";
}

TEST_F(ImageEffectorTest, PauseStopsAndResumeContinues) {
  prepare();
  effector->start(4, 400);
  vell::testsupport::runPassesForMs(100);
  const std::int32_t at = effector->step();
  EXPECT_GT(at, 80);
  effector->pause();
  EXPECT_EQ(effector->runState(), ImageEffector::kPaused);
  // Longer than the whole 400 ms effect, so a pause that merely delayed the end would show up
  // here.
  vell::testsupport::runPassesForMs(1000);
  EXPECT_EQ(effector->step(), at);
  effector->resume();
  vell::testsupport::runPassesForMs(100);
  EXPECT_GT(effector->step(), at);
  vell::testsupport::runPassesForMs(400);
  EXPECT_EQ(effector->runState(), ImageEffector::kIdle);
}

// Long script times and large pictures: the geometry saturates instead of wrapping.
TEST_F(ImageEffectorTest, LongTimesDoNotOverflow) {
  auto wide = vell::imagecompo::makeComponent<vell::imagecompo::Component>();
  wide->setRect(vell::Rect(0, 0, 4000, 4));
  wide->setVisible(true);
  ImageEffector big(4000, 4);
  ASSERT_TRUE(big.attach(wide.get()));
  big.capture(ImageEffector::kBefore);
  big.capture(ImageEffector::kAfter);
  // Only the new picture is green, so a green column in the work picture proves that the wipe has
  // reached it.
  big.toImage()->setRect(0, 0, 4000, 4, 0xFF00FF00);
  big.copyFromToWork();
  big.begin();
  big.start(25, 0x7FFFFFFF);
  // run() is called directly, without waiting on the clock. At 4 ms each the step reaches 800000,
  // and 800000 * 4000 = 3200000000 is beyond the 32-bit signed limit of 2147483647.
  for (int i = 0; i < 200000; ++i) big.run();  // 800 s: s * W passes 2^31
  // 800 s of 24 days: s * W / S = 1, one column (with 32 bits s * W wraps negative: none).
  EXPECT_EQ(big.workImage()->getPixelRgb(0, 0), 0x00FF00u);
  EXPECT_EQ(big.workImage()->getPixelRgb(1, 0), 0u);
  big.finish();
}

}  // namespace
