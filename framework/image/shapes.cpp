// Shapes and colour fills: single pixels, lines, circles, rounded rectangles and borders,
// rectangle fills, inversion and colour drawn through an 8-bit mask.
#include "framework/image/shapes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "framework/image/cpu_features.h"
#include "framework/image/draw_frame.h"
#include "framework/image/image.h"
#include "framework/image/pixel_blend.h"
#include "framework/image/pixel_rows.h"

namespace vell::image {

namespace {

using pixelblend::lerp;
using i64 = std::int64_t;

inline bool fitsInt(i64 v) { return v >= INT_MIN && v <= INT_MAX; }

inline std::uint32_t withAlpha(std::uint32_t color, unsigned alpha) {
  return (color & 0x00FFFFFFu) | (alpha & 0xFF) << 24;
}

// The colour as a source pixel (B, G, R, A).
struct ColorPixel {
  std::uint8_t b[4];
  explicit ColorPixel(std::uint32_t color) { colorBytes(color, b); }
};

// Writes three bytes only, so on a 4-byte pixel the destination's alpha stays as it was;
// overlayColorRect relies on this.
inline void store3(std::uint8_t* p, const ColorPixel& c) {
  p[0] = c.b[0];
  p[1] = c.b[1];
  p[2] = c.b[2];
}

template <class RowFn>
void eachFillRow(const RowFill& f, RowFn fn) {
  std::uint8_t* d = f.dst;
  for (int y = 0; y < f.height; ++y, d += f.stride) fn(d);
}

template <int Bytes, class PixelFn>
void eachFillPixel(const RowFill& f, PixelFn fn) {
  eachFillRow(f, [&](std::uint8_t* d) {
    for (int x = 0; x < f.width; ++x) fn(d + Bytes * x);
  });
}

// ---- lines

// The pixels of one line from its first drawn index on: `count` pixels, stepping the major
// axis each time and the minor axis when the error term says so. The tie rule differs by the
// major direction, so each direction has its own test.
template <bool Positive, class Pixel>
void walkLine(std::uint8_t* p, std::ptrdiff_t majorStep, std::ptrdiff_t minorStep, i64 count,
              i64 err, i64 twoA, i64 twoB, Pixel pixel) {
  // Needs count >= 1. The pixel is drawn before the test and the test comes before the step, so p
  // does not move past the last pixel.
  for (i64 i = 0;;) {
    pixel(p);
    if (++i == count) break;
    // At index i with minor offset m, err is 2(i+1)B - (2m+1)A, positive when the line at i + 1
    // lies beyond the middle between m and m + 1. For A = 4, B = 2 the positive walk has offsets
    // 0, 0, 1, 1, 2. Counting an exact tie as a step in the other direction makes the reversed
    // line cover the same pixels.
    if (Positive ? err > 0 : err >= 0) {
      p += minorStep;
      err -= twoA;
    }
    err += twoB;
    p += majorStep;
  }
}

enum class LineKind { kBlend, kAdd };

// Clips by arithmetic instead of per pixel: it works out the first and last index whose pixels
// fall inside the clip rectangle, computes the error term for that first index, and lets walkLine
// run without tests. The pixels are the same ones the unclipped line would have there.
void drawLineImpl(Image& img, int x0, int y0, int x1, int y1, std::uint32_t color,
                  LineKind kind) {
  const unsigned a = color >> 24;
  if (a == 0) return;
  const std::int32_t fmt = img.pixelFormat();
  if (fmt != kFormatBRGB && fmt != kFormatBARGB) return;
  const Rect& clip = img.clipRect();
  if (clip.isEmpty()) return;

  // Widened before the origin is added, so extreme end points cannot overflow int.
  const i64 X0 = static_cast<i64>(x0) + img.originX(), Y0 = static_cast<i64>(y0) + img.originY();
  const i64 X1 = static_cast<i64>(x1) + img.originX(), Y1 = static_cast<i64>(y1) + img.originY();
  const i64 dx = X1 - X0, dy = Y1 - Y0;
  const bool xMajor = std::llabs(dx) >= std::llabs(dy);
  const i64 majorDiff = xMajor ? dx : dy, minorDiff = xMajor ? dy : dx;
  const i64 A = std::llabs(majorDiff), B = std::llabs(minorDiff);
  // A is the larger of the two distances, so zero means that both end points coincide; such a line
  // draws nothing.
  if (A == 0) return;
  const bool positive = majorDiff > 0;
  const int su = positive ? 1 : -1, sv = minorDiff >= 0 ? 1 : -1;

  // The clip rectangle in the line's frame: index i along the major axis, offset m along the
  // minor one, both counted from the start point in the direction of the line.
  const i64 M0 = xMajor ? X0 : Y0, N0 = xMajor ? Y0 : X0;
  const i64 mLo = xMajor ? clip.x : clip.y, mHi = (xMajor ? clip.right() : clip.bottom()) - 1;
  const i64 nLo = xMajor ? clip.y : clip.x, nHi = (xMajor ? clip.bottom() : clip.right()) - 1;
  // For a line running towards smaller coordinates the bounds swap: with clip columns 0 to 99 and
  // a start at 120 going left, the indexes inside are 120 - 99 = 21 to 120 - 0 = 120.
  const i64 iLo = su > 0 ? mLo - M0 : M0 - mHi, iHi = su > 0 ? mHi - M0 : M0 - mLo;
  const i64 vLo = sv > 0 ? nLo - N0 : N0 - nHi, vHi = sv > 0 ? nHi - N0 : N0 - nLo;

  // Products of coordinates reach beyond 64 bits for extreme end points.
  using i128 = __int128;
  // The minor offsets the line can take, 0 to B, cut down to those inside the clip rectangle. An
  // empty range means the line misses it.
  const i64 mS = std::max<i64>(vLo, 0), mE = std::min<i64>(vHi, B);
  if (mS > mE) return;
  i64 first = 0, last = A;
  if (mS > 0) {
    // Finds the smallest index whose minor offset reaches mS. B cannot be zero here, since 0 < mS
    // <= mE <= B. The 1 taken off for the negative direction applies walkLine's tie rule: for A =
    // 4, B = 2, mS = 1 the positive line starts at 4 / 4 + 1 = 2, the negative one at 3 / 4 + 1 =
    // 1.
    const i128 n = static_cast<i128>(2 * mS - 1) * A - (positive ? 0 : 1);
    first = static_cast<i64>(n / (2 * static_cast<i128>(B))) + 1;
  }
  if (mE < B) {
    // The largest index whose minor offset is still mE, with the same tie rule. For A = 4, B = 2,
    // mE = 1 this gives 12 / 4 = 3 in the positive direction and 11 / 4 = 2 in the negative.
    const i128 n = static_cast<i128>(2 * mE + 1) * A - (positive ? 0 : 1);
    last = static_cast<i64>(n / (2 * static_cast<i128>(B)));
  }
  first = std::max({first, iLo, i64{0}});
  last = std::min({last, iHi, A});
  if (first > last) return;

  const i128 twoA = 2 * static_cast<i128>(A);
  // The minor offset at index first, rounded as walkLine would have reached it, followed by the
  // matching error term. These must agree with the tie rule there, or a clipped line would shift
  // against the unclipped one. For A = 4, B = 2, first = 2, positive: m0 = 11 / 8 = 1 and err = 12
  // - 12 = 0.
  const i64 m0 = static_cast<i64>((2 * static_cast<i128>(first) * B + A - (positive ? 1 : 0)) / twoA);
  const i64 err = static_cast<i64>(2 * static_cast<i128>(first + 1) * B -
                                   static_cast<i128>(2 * m0 + 1) * A);

  // Back from the line's frame to image coordinates. The point lies inside the clip rectangle, so
  // it fits in int.
  const i64 startMajor = M0 + su * first, startMinor = N0 + sv * m0;
  const int px = static_cast<int>(xMajor ? startMajor : startMinor);
  const int py = static_cast<int>(xMajor ? startMinor : startMajor);
  const std::ptrdiff_t bpp = img.bytesPerPixel(), stride = img.rowStride();
  // One major step is a pixel for an x-major line and a row for a y-major one; the minor step is
  // the other of the two.
  const std::ptrdiff_t majorStep = su * (xMajor ? bpp : stride);
  const std::ptrdiff_t minorStep = sv * (xMajor ? stride : bpp);
  std::uint8_t* p = img.pixelAddress(px, py);
  const i64 count = last - first + 1;

  auto run = [&](auto pixel) {
    // The direction becomes a template argument here, so the tie rule is settled outside the pixel
    // loop.
    if (positive) {
      walkLine<true>(p, majorStep, minorStep, count, err, 2 * A, 2 * B, pixel);
    } else {
      walkLine<false>(p, majorStep, minorStep, count, err, 2 * A, 2 * B, pixel);
    }
  };
  const ColorPixel c(color);
  if (kind == LineKind::kBlend) {
    if (fmt == kFormatBRGB) {
      if (a == 255) return run([&](std::uint8_t* q) { store3(q, c); });
      return run([&](std::uint8_t* q) {
        for (int k = 0; k < 3; ++k) q[k] = lerp(q[k], c.b[k], a);
      });
    }
    if (a == 255) return run([&](std::uint8_t* q) { std::memcpy(q, c.b, 4); });
    return run([&](std::uint8_t* q) { pixelblend::alphaOverArgb(q, c.b); });
  }
  if (fmt == kFormatBRGB) {
    return run([&](std::uint8_t* q) {
      for (int k = 0; k < 3; ++k) {
        // The colour is weighted by its alpha and the sum stops at 255: channel 200 at alpha 128
        // adds 200 * 128 / 255 = 100, so a destination of 180 becomes 255.
        const unsigned add = a == 255 ? c.b[k] : c.b[k] * a / 255;
        q[k] = static_cast<std::uint8_t>(std::min(q[k] + add, 255u));
      }
    });
  }
  // With the colour's alpha at 255 this is min(s + (d * dA) div 255, 255) as well.
  return run([&](std::uint8_t* q) { pixelblend::addWeightedArgb(q, c.b); });
}

// ---- rounded rectangles

// The four pixels of quarter-disc position (cx, cy) in the corners of (x, y, w, h) with radius
// r: bottom-right, bottom-left, top-left, top-right.
struct Corners {
  i64 x, y, w, h, r;
  // cx and cy count outward from the arc centre, 0 being the nearest pixel. With x = 10, w = 20, r
  // = 5, cx = 0 gives columns 25 and 14, and cx = 4 gives the outermost columns 29 and 10.
  i64 rightX(i64 cx) const { return x + w - r + cx; }
  i64 leftX(i64 cx) const { return x + r - 1 - cx; }
  i64 bottomY(i64 cy) const { return y + h - r + cy; }
  i64 topY(i64 cy) const { return y + r - 1 - cy; }
};

void blendAt(Image& img, i64 x, i64 y, std::uint32_t color) {
  // Coordinates are 64-bit up to this point; those outside int are dropped rather than wrapped
  // round into the picture.
  if (fitsInt(x) && fitsInt(y)) img.blendPixel(static_cast<int>(x), static_cast<int>(y), color);
}

void fillAt(Image& img, i64 x, i64 y, i64 w, i64 h, std::uint32_t color) {
  // Callers rely on empty and negative sizes being ignored, such as the height H - 2 that drawRect
  // passes for a one-row rectangle.
  if (w <= 0 || h <= 0) return;
  if (!fitsInt(x) || !fitsInt(y) || !fitsInt(w) || !fitsInt(h)) return;
  img.fillRect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w),
               static_cast<int>(h), color);
}

// Colours of a border corner pixel, by which half of the corner it lies in.
struct CornerColors {
  std::uint32_t bottomRight, bottomLeft, topLeft, topRight;
};

// The twelve colours run clockwise from the top edge. Slots 0, 3, 6 and 9 are the straight edges,
// and the two slots between neighbouring edges belong to the corner there, one for each half.
CornerColors borderColors(const RoundRectBorderColors& c, bool nearTopOrBottom) {
  if (nearTopOrBottom) return {c.colors[5], c.colors[7], c.colors[11], c.colors[1]};
  return {c.colors[4], c.colors[8], c.colors[10], c.colors[2]};
}

inline unsigned scaledAlpha(std::uint32_t color, int k) {
  // k may be negative when drawRoundRectBorder subtracts one coverage from another; without the
  // clamp the unsigned cast would make it huge. Alpha 128 with k = 127 gives 16256 / 255 = 63.
  return (color >> 24) * static_cast<unsigned>(std::max(k, 0)) / 255;
}

void blendCorners(Image& img, const Corners& g, i64 cx, i64 cy, const CornerColors& c, int k) {
  blendAt(img, g.rightX(cx), g.bottomY(cy), withAlpha(c.bottomRight, scaledAlpha(c.bottomRight, k)));
  blendAt(img, g.leftX(cx), g.bottomY(cy), withAlpha(c.bottomLeft, scaledAlpha(c.bottomLeft, k)));
  blendAt(img, g.leftX(cx), g.topY(cy), withAlpha(c.topLeft, scaledAlpha(c.topLeft, k)));
  blendAt(img, g.rightX(cx), g.topY(cy), withAlpha(c.topRight, scaledAlpha(c.topRight, k)));
}

// Columns [c0, c1) of quarter-disc row cy, filled in all four corners.
void fillCornerSpans(Image& img, const Corners& g, i64 c0, i64 c1, i64 cy, const CornerColors& c) {
  if (c1 <= c0) return;
  const i64 n = c1 - c0;
  fillAt(img, g.rightX(c0), g.bottomY(cy), n, 1, c.bottomRight);
  // Left-hand columns run the other way, so the span begins at the mirror of its last column: with
  // x = 10, r = 5 and columns 1 to 3 it starts at 11 and ends at 13.
  fillAt(img, g.leftX(c1 - 1), g.bottomY(cy), n, 1, c.bottomLeft);
  fillAt(img, g.leftX(c1 - 1), g.topY(cy), n, 1, c.topLeft);
  fillAt(img, g.rightX(c0), g.topY(cy), n, 1, c.topRight);
}

// Truncates, so a coverage of 0.5 becomes 127 and only full coverage gives 255.
inline int coverageByte(float c) { return static_cast<int>(c * 255.0f); }

}  // namespace

// ---------------------------------------------------------------- single pixels

void Image::blendPixel(int x, int y, std::uint32_t color) {
  // The origin is added in 64 bits and the clip test follows, so pixelAddress sees only
  // coordinates inside the clip rectangle.
  const i64 mx = static_cast<i64>(x) + originX_, my = static_cast<i64>(y) + originY_;
  if (!clipContains(mx, my)) return;
  const unsigned a = color >> 24;
  const ColorPixel c(color);
  std::uint8_t* p = pixelAddress(static_cast<int>(mx), static_cast<int>(my));
  switch (pixelFormat()) {
    case kFormatBRGB:
      if (a == 255) {
        store3(p, c);
      } else {
        pixelblend::alphaOverRgb(p, c.b);
      }
      break;
    case kFormatBARGB:
      if (a == 255) {
        std::memcpy(p, c.b, 4);
      } else {
        pixelblend::alphaOverArgb(p, c.b);
      }
      break;
    case kFormatBS:
      if (a == 255) {
        *p = static_cast<std::uint8_t>(grayOf(color));
      } else {
        // The grey value stands for all three channels; each is blended on its own and the results
        // are weighted 1, 4 and 2 for blue, green and red. Blended values of 10, 20 and 30 give
        // (10 + 80 + 60) / 7 = 21.
        const unsigned d = *p;
        const unsigned tb = lerp(d, c.b[0], a), tg = lerp(d, c.b[1], a), tr = lerp(d, c.b[2], a);
        *p = static_cast<std::uint8_t>((tb + 4 * tg + 2 * tr) / 7);
      }
      break;
    default:
      break;
  }
}

void Image::setPixelAlpha(int x, int y, int alpha) {
  const i64 mx = static_cast<i64>(x) + originX_, my = static_cast<i64>(y) + originY_;
  // Formats other than BARGB are left alone. The colour bytes do not change, and alpha values
  // outside 0 to 255 are clamped.
  if (!clipContains(mx, my) || pixelFormat() != kFormatBARGB) return;
  pixelAddress(static_cast<int>(mx), static_cast<int>(my))[3] =
      static_cast<std::uint8_t>(std::clamp(alpha, 0, 255));
}

// ---------------------------------------------------------------- lines and circles

void Image::drawLine(int x0, int y0, int x1, int y1, std::uint32_t color) {
  drawLineImpl(*this, x0, y0, x1, y1, color, LineKind::kBlend);
}

void Image::drawLineAdd(int x0, int y0, int x1, int y1, std::uint32_t color) {
  drawLineImpl(*this, x0, y0, x1, y1, color, LineKind::kAdd);
}

void Image::drawCircle(int cx, int cy, int radius, std::uint32_t color) {
  if ((color >> 24) == 0 || radius <= 0) return;
  auto plot = [&](i64 px, i64 py) { blendAt(*this, px, py, color); };
  const i64 x0 = cx, y0 = cy, r = radius;
  // The four axis points are drawn apart from the loop, because there the mirrored positions
  // coincide and a translucent colour would be blended twice.
  plot(x0 - r, y0);
  plot(x0 + r, y0);
  plot(x0, y0 - r);
  plot(x0, y0 + r);
  // Midpoint circle in integers: d tells whether the next column keeps y or moves it in by one,
  // and dE and dSE are the amounts to add in either case. For radius 5 the octant runs (0, 5), (1,
  // 5), (2, 5), (3, 4).
  i64 x = 0, y = r, d = 1 - r, dE = 3, dSE = 5 - 2 * r;
  for (;;) {
    ++x;
    if (d >= 0) {
      d += dSE;
      dSE += 4;
      --y;
    } else {
      d += dE;
      dSE += 2;
    }
    dE += 2;
    // Stops before the diagonal, where both octants would give the same pixels; the x == y case
    // below draws those four once.
    if (x >= y) break;
    plot(x0 + x, y0 + y);
    plot(x0 - x, y0 + y);
    plot(x0 + x, y0 - y);
    plot(x0 - x, y0 - y);
    plot(x0 + y, y0 + x);
    plot(x0 - y, y0 + x);
    plot(x0 + y, y0 - x);
    plot(x0 - y, y0 - x);
  }
  if (x == y) {
    plot(x0 + x, y0 + y);
    plot(x0 - x, y0 + y);
    plot(x0 + x, y0 - y);
    plot(x0 - x, y0 - y);
  }
}

// Runs the same midpoint steps as drawCircle, but arranges its fills so that a row is painted
// once, which keeps translucent colours even. Radius 5 paints row 0, then rows 1 and 2 with half
// width 5, row 5 with half width 2, row 3 with 4 and row 4 with 3.
void Image::fillCircle(int cx, int cy, int radius, std::uint32_t color) {
  if ((color >> 24) == 0 || radius <= 0) return;
  const i64 x0 = cx, y0 = cy, r = radius;
  auto row = [&](i64 ry, i64 left, i64 width) { fillAt(*this, left, ry, width, 1, color); };
  row(y0, x0 - r, 2 * r + 1);
  i64 x = 0, y = r, d = 1 - r, dE = 3, dSE = 5 - 2 * r;
  for (;;) {
    if (d >= 0) {
      // y is about to move in: its rows end here, as wide as x reached.
      row(y0 + y, x0 - x, 2 * x + 1);
      row(y0 - y, x0 - x, 2 * x + 1);
    }
    ++x;
    if (d >= 0) {
      d += dSE;
      dSE += 4;
      --y;
    } else {
      d += dE;
      dSE += 2;
    }
    dE += 2;
    if (x >= y) break;
    row(y0 + x, x0 - y, 2 * y + 1);
    row(y0 - x, x0 - y, 2 * y + 1);
  }
  // Row x has not been painted yet when the walk ends exactly on the diagonal, so it is added
  // here.
  if (x == y) {
    row(y0 + x, x0 - y, 2 * y + 1);
    row(y0 - x, x0 - y, 2 * y + 1);
  }
}

// ---------------------------------------------------------------- rounded rectangles

std::vector<CoverageEntry> roundCornerCoverage(int r) {
  // Entries come row by row with x falling within a row, down to the innermost column the arc
  // touches. fillRoundRect and drawRoundRectBorder depend on that order. Fully covered cells
  // further in are not listed, and a radius of 0 or less gives an empty list.
  std::vector<CoverageEntry> out;
  if (r <= 0) return out;
  out.reserve(3 * static_cast<std::size_t>(r));
  std::vector<float> q(static_cast<std::size_t>(r) + 1);
  const i64 rr = static_cast<i64>(r) * r;
  for (int i = 0; i <= r; ++i) {
    const float sq = static_cast<float>(rr - static_cast<i64>(i) * i);
    // q[i] is the arc's horizontal distance from the centre at height i. As the circle is
    // symmetric, it is also the arc's height at column i, and it is used both ways below. For r =
    // 5: 5, 4.90, 4.58, 4, 3, 0.
    q[i] = static_cast<float>(std::sqrt(static_cast<double>(sq)));
  }
  for (int i = 0; i < r; ++i) {
    const float a = q[i], b = q[i + 1];
    // Between heights i and i + 1 the arc passes through columns lo to hi - 1. For r = 5, row 3
    // has a = 4 and b = 3, so column 3 alone; row 4 has a = 3 and b = 0, so columns 2, 1 and 0.
    const int lo = static_cast<int>(std::floor(b));
    const int hi = static_cast<int>(std::ceil(a));
    const float fi = static_cast<float>(i);
    if (hi - lo == 1) {
      // The arc stays within one column, so the covered part is a trapezoid: its mean width, 0.5
      // for row 3 of radius 5.
      out.push_back({lo, i, ((a - lo) + (b - lo)) * 0.5f});
      continue;
    }
    // Outermost cell: the arc cuts off a triangle. In row 4 of radius 5 it is (4.58 - 4) * (3 - 2)
    // / 2, about 0.29.
    out.push_back({hi - 1, i, (q[hi - 1] - fi) * (a - static_cast<float>(hi - 1)) * 0.5f});
    for (int j = hi - 2; j >= lo + 1; --j) {
      // In a middle cell the arc enters and leaves through the sides, so the coverage is the mean
      // of its heights above the row's lower edge; column 1 of that row gets about 0.74.
      out.push_back({j, i, ((q[j + 1] - fi) + (q[j] - fi)) * 0.5f});
    }
    // Innermost cell: the whole cell less the triangle outside the arc, about 0.95 for column 0 of
    // that row.
    out.push_back({lo, i,
                   1.0f - (static_cast<float>(i + 1) - q[lo + 1]) *
                              (static_cast<float>(lo + 1) - b) * 0.5f});
  }
  return out;
}

void Image::fillRoundRect(int x, int y, int width, int height, int radius, std::uint32_t color) {
  if (width < 2 || height < 2 || radius < 1) {
    fillRect(x, y, width, height, color);
    return;
  }
  // At most half the shorter side, so that the four corners cannot overlap.
  const int r = std::min(radius, std::min(width, height) / 2);
  const Corners g{x, y, width, height, r};
  const unsigned a = color >> 24;
  const std::vector<CoverageEntry> cov = roundCornerCoverage(r);
  for (std::size_t i = 0; i < cov.size(); ++i) {
    const CoverageEntry& e = cov[i];
    const std::uint32_t c = withAlpha(color, a * static_cast<unsigned>(coverageByte(e.coverage)) / 255);
    blendAt(*this, g.rightX(e.x), g.bottomY(e.y), c);
    blendAt(*this, g.leftX(e.x), g.bottomY(e.y), c);
    blendAt(*this, g.leftX(e.x), g.topY(e.y), c);
    blendAt(*this, g.rightX(e.x), g.topY(e.y), c);
    if (i + 1 == cov.size() || cov[i + 1].y != e.y) {
      // The row's last entry is its column lo: between the left and right corner pixels the
      // row is solid.
      const i64 left = static_cast<i64>(x) + r - e.x, w = static_cast<i64>(width) - 2 * r + 2 * e.x;
      fillAt(*this, left, g.topY(e.y), w, 1, color);
      fillAt(*this, left, g.bottomY(e.y), w, 1, color);
    }
  }
  // The rows between the corners; when the height is 2 * r there are none and fillAt ignores the
  // call.
  fillAt(*this, x, static_cast<i64>(y) + r, width, static_cast<i64>(height) - 2 * r, color);
}

void Image::drawRoundRectBorder(int x, int y, int width, int height, int radius, int borderWidth,
                                const RoundRectBorderColors& colors) {
  if (width < 2 || height < 2 || radius < 1 || borderWidth < 1) return;
  const int r = std::min(radius, std::min(width, height) / 2);
  const int bw = std::min(borderWidth, r);
  const Corners g{x, y, width, height, r};
  const std::vector<CoverageEntry> outer = roundCornerCoverage(r);
  // The inner arc has the same centre as the outer one, so the cells of both lists share
  // coordinates. When the border is as wide as the radius this list is empty and the corner is
  // filled to its centre.
  const std::vector<CoverageEntry> inner = roundCornerCoverage(r - bw);
  const CornerColors topBottom = borderColors(colors, true), sides = borderColors(colors, false);
  auto colorsAt = [&](int cx, int cy) -> const CornerColors& { return cx < cy ? topBottom : sides; };

  // Both lists are walked together, one cursor each. This works because they are ordered alike, by
  // row and then by falling x.
  std::size_t o = 0, in = 0;
  for (int cy = 0; cy < r; ++cy) {
    int u = 0;  // lo of the outer row
    for (; o < outer.size() && outer[o].y == cy; ++o) {
      const CoverageEntry& e = outer[o];
      int k = coverageByte(e.coverage);
      if (in < inner.size() && inner[in].x == e.x && inner[in].y == e.y) {
        // Both arcs cross this cell, so the border gets the difference: coverages 0.75 and 0.25
        // give 191 - 63 = 128.
        k += static_cast<int>(-255.0f * inner[in].coverage);
        ++in;
      }
      blendCorners(*this, g, e.x, cy, colorsAt(e.x, cy), k);
      u = e.x;
    }
    if (in < inner.size() && inner[in].y == cy) {
      // The inner arc's outermost cell not yet used bounds the solid part of the border, which
      // covers columns v to u - 1. It is split at column cy, where colorsAt changes from one
      // colour set to the other.
      const int v = inner[in].x + 1;
      fillCornerSpans(*this, g, v, std::min(cy, u), cy, topBottom);
      fillCornerSpans(*this, g, std::max(cy, v), u, cy, sides);
    } else {
      // Rows at or beyond the inner radius have no inner cells, so the border is solid from column
      // 0 to the outer arc.
      fillCornerSpans(*this, g, 0, std::min(cy, u), cy, topBottom);
      fillCornerSpans(*this, g, cy, u, cy, sides);
    }
    for (; in < inner.size() && inner[in].y == cy; ++in) {
      const CoverageEntry& e = inner[in];
      // Cells crossed by the inner arc alone lie wholly within the outer one, so the border takes
      // what the inner shape leaves.
      blendCorners(*this, g, e.x, cy, colorsAt(e.x, cy), coverageByte(1.0f - e.coverage));
    }
  }
  const i64 X = x, Y = y, W = width, H = height;
  // The straight edges leave out the r by r corner squares drawn above, so no pixel is blended by
  // both.
  fillAt(*this, X + r, Y, W - 2 * r, bw, colors.colors[0]);
  fillAt(*this, X + r, Y + H - bw, W - 2 * r, bw, colors.colors[6]);
  fillAt(*this, X, Y + r, bw, H - 2 * r, colors.colors[9]);
  fillAt(*this, X + W - bw, Y + r, bw, H - 2 * r, colors.colors[3]);
}

// ---------------------------------------------------------------- rectangles

void Image::drawRect(int x, int y, int width, int height, std::uint32_t color) {
  i64 X = x, Y = y, W = width, H = height;
  // A negative size extends to the left or upwards: x = 10 with width -4 becomes columns 6 to 9.
  if (W < 0) {
    X += W;
    W = -W;
  }
  if (H < 0) {
    Y += H;
    H = -H;
  }
  if (W == 0 || H == 0) return;
  // A one-pixel high or wide rectangle draws its single row or column once.
  fillAt(*this, X, Y, W, 1, color);
  if (H > 1) fillAt(*this, X, Y + H - 1, W, 1, color);
  // The side columns skip the top and bottom rows, so a translucent colour does not blend twice at
  // the corners.
  fillAt(*this, X, Y + 1, 1, H - 2, color);
  if (W > 1) fillAt(*this, X + W - 1, Y + 1, 1, H - 2, color);
}

void Image::fillRect(int x, int y, int width, int height, std::uint32_t color) {
  const unsigned a = color >> 24;
  if (a == 0) return;
  FillOp op{this, x, y, width, height, color};
  // The clip call narrows op in place; rowFill must come after it, as it takes its row geometry
  // from op.
  if (!clipRectToImage(*this, op.x, op.y, op.width, op.height)) return;
  const RowFill f = rowFill(op);
  const bool simd = useMmxKernels();
  switch (pixelFormat()) {
    case kFormatBRGB:
      if (a == 255) return eachFillRow(f, [&](std::uint8_t* d) { rows::storeColorRgb(d, f.width, color, simd); });
      return eachFillRow(f, [&](std::uint8_t* d) { rows::fillBlendRgb(d, f.width, color, a, simd); });
    case kFormatBARGB:
      if (a == 255) return eachFillRow(f, [&](std::uint8_t* d) { rows::storeColorArgb(d, f.width, color, simd); });
      return eachFillRow(f, [&](std::uint8_t* d) { rows::fillBlendArgb(d, f.width, color, a, simd); });
    default:
      return;
  }
}

// Overwrites instead of blending. There is no early exit for alpha 0 as in fillRect, so a fully
// transparent colour is still written.
void Image::setRect(int x, int y, int width, int height, std::uint32_t color) {
  FillOp op{this, x, y, width, height, color};
  if (!clipRectToImage(*this, op.x, op.y, op.width, op.height)) return;
  const RowFill f = rowFill(op);
  const bool simd = useMmxKernels();
  switch (pixelFormat()) {
    case kFormatBRGB:
      return eachFillRow(f, [&](std::uint8_t* d) { rows::storeColorRgb(d, f.width, color, simd); });
    case kFormatBARGB:
      return eachFillRow(f, [&](std::uint8_t* d) { rows::storeColorArgb(d, f.width, color, simd); });
    case kFormatBS: {
      const int g = static_cast<int>(grayOf(color));
      return eachFillRow(f, [&](std::uint8_t* d) {
        std::memset(d, g, static_cast<std::size_t>(f.width));
      });
    }
    default:
      return;
  }
}

void Image::overlayColorRect(int x, int y, int width, int height, std::uint32_t color) {
  const unsigned a = color >> 24;
  if (a == 0) return;
  // BRGB has no alpha byte to preserve, so an ordinary fill does the same work there.
  if (pixelFormat() == kFormatBRGB) return fillRect(x, y, width, height, color);
  if (pixelFormat() != kFormatBARGB) return;
  FillOp op{this, x, y, width, height, color};
  if (!clipRectToImage(*this, op.x, op.y, op.width, op.height)) return;
  const ColorPixel c(color);
  eachFillPixel<4>(rowFill(op), [&](std::uint8_t* p) {
    if (a == 255) {
      // Colour changes while the destination's alpha byte stays, in the blended case below as
      // well.
      store3(p, c);
    } else {
      for (int k = 0; k < 3; ++k) p[k] = lerp(p[k], c.b[k], a);
    }
  });
}

void Image::invertRect(int x, int y, int width, int height) {
  FillOp op{this, x, y, width, height, 0};
  if (!clipRectToImage(*this, op.x, op.y, op.width, op.height)) return;
  const RowFill f = rowFill(op);
  switch (pixelFormat()) {
    case kFormatBRGB:
      return eachFillRow(f, [&](std::uint8_t* d) {
        // The three channels are treated alike, so a row is handled as 3 * width plain bytes; 200
        // becomes 55.
        for (int i = 0; i < 3 * f.width; ++i) d[i] = static_cast<std::uint8_t>(255 - d[i]);
      });
    case kFormatBARGB:
      return eachFillPixel<4>(f, [](std::uint8_t* p) {
        // Stops before the fourth byte, so transparency is not inverted.
        for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>(255 - p[k]);
      });
    default:
      return;
  }
}

// ---------------------------------------------------------------- glyph masks

void Image::drawMaskColor(int dx, int dy, int mx, int my, int width, int height,
                          std::uint32_t color, const Image* mask) {
  const unsigned a = color >> 24;
  if (a == 0 || !mask || mask->pixelFormat() != kFormatBS) return;
  MaskOp op{this, mask, dx, dy, mx, my, width, height, color};
  // Clips the destination and mask rectangles together, so that mask pixels stay lined up with the
  // pixels they colour.
  if (!clipBlitRects(*this, *mask, op.destinationX, op.destinationY, op.maskX, op.maskY,
                     op.width, op.height)) {
    return;
  }
  const std::int32_t fmt = pixelFormat();
  if (fmt != kFormatBRGB && fmt != kFormatBARGB) return;
  std::uint8_t* d = pixelAddress(op.destinationX, op.destinationY);
  const std::uint8_t* m = mask->pixelAddress(op.maskX, op.maskY);
  const std::ptrdiff_t ds = rowStride(), ms = mask->rowStride();
  const ColorPixel c(color);
  const bool mmx = useMmxKernels();
  for (int y = 0; y < op.height; ++y, d += ds, m += ms) {
    if (fmt == kFormatBRGB) {
      if (a == 255) {
        rows::maskColorRgb(d, m, op.width, color, mmx);
        continue;
      }
      for (int x = 0; x < op.width; ++x) {
        // The mask value scales the colour's alpha: a mask of 128 with alpha 128 gives a weight of
        // 16384 / 255 = 64.
        const unsigned w = m[x] * a / 255;
        std::uint8_t* p = d + 3 * x;
        for (int k = 0; k < 3; ++k) p[k] = lerp(p[k], c.b[k], w);
      }
    } else if (a == 255) {
      for (int x = 0; x < op.width; ++x) pixelblend::alphaOverArgbFromRgb(d + 4 * x, c.b, m[x]);
    } else {
      for (int x = 0; x < op.width; ++x) pixelblend::alphaOverArgbOpacity(d + 4 * x, c.b, m[x]);
    }
  }
}

}  // namespace vell::image
