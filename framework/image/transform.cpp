// Transformed drawing: every destination pixel whose centre maps back into the source rectangle
// takes the source pixel it lands in. The inverse mapping runs in 13-bit fixed point, and each
// row's run of pixels inside the source is found by a few divisions instead of a test per pixel.
#include "framework/image/transform.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/image/cpu_features.h"
#include "framework/image/pixel_blend.h"
#include "framework/image/stretch.h"

namespace vell::imagecompo {

Inverse3x3 invert3x3(const float* m) {
  Inverse3x3 r;
  const float c0 = m[4] * m[8] - m[5] * m[7];
  const float c1 = m[5] * m[6] - m[3] * m[8];
  const float c2 = m[3] * m[7] - m[4] * m[6];
  const float det = m[0] * c0 + m[1] * c1 + m[2] * c2;
  if (!(det > 0.0f || det < 0.0f)) return r;
  const float inv = 1.0f / det;
  r.m[0] = c0 * inv;
  r.m[1] = (m[2] * m[7] - m[1] * m[8]) * inv;
  r.m[2] = (m[1] * m[5] - m[2] * m[4]) * inv;
  r.m[3] = c1 * inv;
  r.m[4] = (m[0] * m[8] - m[2] * m[6]) * inv;
  r.m[5] = (m[2] * m[3] - m[0] * m[5]) * inv;
  r.m[6] = c2 * inv;
  r.m[7] = (m[1] * m[6] - m[0] * m[7]) * inv;
  r.m[8] = (m[0] * m[4] - m[1] * m[3]) * inv;
  r.valid = true;
  return r;
}

}  // namespace vell::imagecompo

namespace vell::image {

namespace {

using i64 = std::int64_t;

// Row-vector product a x b.
void multiply(const float* a, const float* b, float* out) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      out[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
    }
  }
}

void translation(float tx, float ty, float* out) {
  const float t[9] = {1, 0, 0, 0, 1, 0, tx, ty, 1};
  std::copy(t, t + 9, out);
}

// Edges far outside any image are held at +-2^29, which changes no intersection with a clip
// rectangle and keeps every later sum within range.
constexpr double kEdgeLimit = 536870912.0;

// ceil(v - 0.5): the first pixel whose centre lies at or after v. False for not a number.
bool pixelEdge(float v, int& out) {
  const float f = static_cast<float>(std::ceil(static_cast<double>(v - 0.5f)));
  if (std::isnan(f)) return false;
  out = static_cast<int>(std::clamp(static_cast<double>(f), -kEdgeLimit, kEdgeLimit));
  return true;
}

// v * 8192 truncated; false when it does not fit 32 bits (a mapping finer than fixed point can
// step), which draws nothing.
bool fixedPoint(float v, i64& out) {
  const float f = v * 8192.0f;
  if (!(std::fabs(f) < 2147483648.0f)) return false;
  out = static_cast<i64>(static_cast<std::int32_t>(f));
  return true;
}

// Steps from u until u + k * a enters [lo, hi), for a position before the span moving up or
// after it moving down; 0 otherwise.
i64 entryCount(i64 u, i64 a, i64 lo, i64 hi) {
  if (u < lo && a > 0) return (lo - u - 1) / a + 1;
  if (u >= hi && a < 0) return (hi - u) / a + 1;
  return 0;
}

// How many positions u, u + a, ... stay inside [lo, hi), for u inside.
i64 stayCount(i64 u, i64 a, i64 lo, i64 hi, i64 limit) {
  if (a > 0) return std::min(limit, (hi - u - 1) / a + 1);
  if (a < 0) return std::min(limit, (lo - u) / a + 1);
  return limit;
}

}  // namespace

void TransformSpans::build(std::uint8_t* destinationBase, int destinationPixelBytes,
                           i64 destinationRowStride, const std::uint8_t* source,
                           int sourcePixelBytes, i64 sourceRowStride, const float* m, float x,
                           float y, float width, float height, const Rect& clip) {
  valid = false;
  if (!(width > 0.0f) || !(height > 0.0f)) return;

  const float cx[4] = {x, x + width, x + width, x};
  const float cy[4] = {y, y, y + height, y + height};
  float minX = 0, maxX = 0, minY = 0, maxY = 0;
  for (int i = 0; i < 4; ++i) {
    float px = cx[i] * m[0] + cy[i] * m[3] + m[6];
    float py = cx[i] * m[1] + cy[i] * m[4] + m[7];
    const float pw = cx[i] * m[2] + cy[i] * m[5] + m[8];
    if (pw != 1.0f) {
      const float r = 1.0f / pw;
      if (px != 0.0f) px *= r;
      if (py != 0.0f) py *= r;
    }
    if (std::isnan(px) || std::isnan(py)) return;
    if (i == 0 || px < minX) minX = px;
    if (i == 0 || px > maxX) maxX = px;
    if (i == 0 || py < minY) minY = py;
    if (i == 0 || py > maxY) maxY = py;
  }
  int left, top, right, bottom;
  if (!pixelEdge(minX, left) || !pixelEdge(minY, top) || !pixelEdge(maxX, right) ||
      !pixelEdge(maxY, bottom)) {
    return;
  }
  const Rect box = Rect::intersection(Rect(left, top, right - left, bottom - top), clip);
  if (box.isEmpty()) return;

  const imagecompo::Inverse3x3 inverse = imagecompo::invert3x3(m);
  if (!inverse.valid) return;
  // The third column would divide by the mapped W; the scan is affine and leaves it out.
  i64 i0, i1, i3, i4, i6, i7;
  if (!fixedPoint(inverse.m[0], i0) || !fixedPoint(inverse.m[1], i1) ||
      !fixedPoint(inverse.m[3], i3) || !fixedPoint(inverse.m[4], i4) ||
      !fixedPoint(inverse.m[6], i6) || !fixedPoint(inverse.m[7], i7)) {
    return;
  }

  sourceX = static_cast<i64>(x * 8192.0f);
  sourceY = static_cast<i64>(y * 8192.0f);
  sourceWidth = static_cast<i64>(width * 8192.0f);
  sourceHeight = static_cast<i64>(height * 8192.0f);
  destinationX = box.x;
  destinationY = box.y;
  destinationWidth = box.width;
  destinationHeight = box.height;
  // Sampled at the pixel centre (L + 0.5, T + 0.5).
  startU = box.x * i0 + box.y * i3 + i6 + i0 / 2 + i3 / 2;
  startV = box.x * i1 + box.y * i4 + i7 + i1 / 2 + i4 / 2;
  columnStepU = i0;
  columnStepV = i1;
  rowStepU = i3;
  rowStepV = i4;
  destinationBytes = destinationPixelBytes;
  destinationStride = destinationRowStride;
  destination = destinationBase + box.y * destinationRowStride +
                static_cast<i64>(box.x) * destinationPixelBytes;
  sourceBase = source;
  sourceStride = sourceRowStride;
  sourceBytes = sourcePixelBytes;
  valid = true;
}

void TransformSpans::prepare(const Image& destinationImage, const Image& sourceImage,
                             const float* matrix, int sx, int sy, int sw, int sh) {
  valid = false;
  // Memory positions to memory positions: T(-source origin) x M x T(destination origin).
  float toSource[9], toDestination[9], t[9], composed[9];
  translation(-static_cast<float>(sourceImage.originX()), -static_cast<float>(sourceImage.originY()),
              toSource);
  translation(static_cast<float>(destinationImage.originX()),
              static_cast<float>(destinationImage.originY()), toDestination);
  multiply(toSource, matrix, t);
  multiply(t, toDestination, composed);

  // The source rectangle cut to the image; edges are first held just outside the image, which
  // changes no intersection and keeps the rectangle representable.
  const i64 w = sourceImage.width(), h = sourceImage.height();
  auto hold = [](i64 v, i64 extent) { return static_cast<int>(std::clamp<i64>(v, -1, extent + 1)); };
  const i64 x0 = static_cast<i64>(sx) + sourceImage.originX();
  const i64 y0 = static_cast<i64>(sy) + sourceImage.originY();
  const int l = hold(x0, w), t0 = hold(y0, h), r = hold(x0 + sw, w), b = hold(y0 + sh, h);
  const Rect cut = Rect::intersection(Rect(l, t0, r - l, b - t0),
                                      Rect(0, 0, sourceImage.width(), sourceImage.height()));
  if (cut.isEmpty()) return;
  build(destinationImage.pixelAddress(0, 0), destinationImage.bytesPerPixel(),
        destinationImage.rowStride(), sourceImage.pixelAddress(0, 0), sourceImage.bytesPerPixel(),
        sourceImage.rowStride(), composed, static_cast<float>(cut.x), static_cast<float>(cut.y),
        static_cast<float>(cut.width), static_cast<float>(cut.height), destinationImage.clipRect());
}

TransformRun transformRun(const TransformSpans& s, i64& u, i64& v) {
  const i64 n = s.destinationWidth;
  const i64 x0 = s.sourceX, x1 = s.sourceX + s.sourceWidth;
  const i64 y0 = s.sourceY, y1 = s.sourceY + s.sourceHeight;
  const i64 a = s.columnStepU, b = s.columnStepV;
  const i64 k = std::min(n, std::max(entryCount(u, a, x0, x1), entryCount(v, b, y0, y1)));
  u += k * a;
  v += k * b;
  TransformRun run{static_cast<int>(k), 0};
  if (u < x0 || u >= x1 || v < y0 || v >= y1) return run;
  run.count = static_cast<int>(stayCount(v, b, y0, y1, stayCount(u, a, x0, x1, n - k)));
  return run;
}

namespace {

bool drawablePair(std::int32_t d, std::int32_t s) {
  return (d == kFormatBRGB || d == kFormatBARGB) &&
         (s == kFormatBRGB || s == kFormatBARGB || s == kFormatBS);
}

// The scan shared by every kernel: per row the run inside the source, its samples gathered in
// the source's pixel layout, then combined with the destination run by the pair's rule.
template <class RowRule>
void scan(const TransformSpans& s, RowRule rule) {
  std::vector<std::uint8_t> samples(static_cast<std::size_t>(s.destinationWidth) *
                                    static_cast<std::size_t>(s.sourceBytes));
  std::uint8_t* row = s.destination;
  i64 rowU = s.startU, rowV = s.startV;
  for (int y = 0; y < s.destinationHeight; ++y) {
    i64 u = rowU, v = rowV;
    const TransformRun run = transformRun(s, u, v);
    if (run.count > 0) {
      std::uint8_t* out = samples.data();
      for (int i = 0; i < run.count; ++i, u += s.columnStepU, v += s.columnStepV) {
        const std::uint8_t* p = s.sourceBase + (v >> 13) * s.sourceStride + (u >> 13) * s.sourceBytes;
        for (int c = 0; c < s.sourceBytes; ++c) *out++ = p[c];
      }
      rule(row + static_cast<i64>(run.skip) * s.destinationBytes, samples.data(), run.count);
    }
    rowU += s.rowStepU;
    rowV += s.rowStepV;
    row += s.destinationStride;
  }
}

bool prepareDraw(TransformSpans& spans, Image& destination, const Image* source,
                 const float* matrix, int sx, int sy, int sw, int sh, int opacity) {
  if (opacity <= 0 || !source || !matrix) return false;
  if (!drawablePair(destination.pixelFormat(), source->pixelFormat())) return false;
  spans.prepare(destination, *source, matrix, sx, sy, sw, sh);
  return spans.valid;
}

}  // namespace

void Image::drawImageTransformed(const Image* source, const float* matrix, int sx, int sy, int sw,
                                 int sh, int opacity) {
  TransformSpans spans;
  if (!prepareDraw(spans, *this, source, matrix, sx, sy, sw, sh, opacity)) return;
  const std::int32_t df = pixelFormat(), sf = source->pixelFormat();
  // Grey sources have no processor-specific kernel.
  const bool mmx = useMmxKernels() && sf != kFormatBS;
  scan(spans, [&](std::uint8_t* d, const std::uint8_t* s, int n) {
    samples::overRow(df, sf, d, s, n, opacity, mmx, samples::RgbFromArgb::kTransformed);
  });
}

void Image::drawImageTransformedAdd(const Image* source, const float* matrix, int sx, int sy,
                                    int sw, int sh, int opacity) {
  TransformSpans spans;
  if (!prepareDraw(spans, *this, source, matrix, sx, sy, sw, sh, opacity)) return;
  const std::int32_t df = pixelFormat(), sf = source->pixelFormat();
  if (df == kFormatBRGB && sf == kFormatBRGB) {
    // Unlike the additive stretch, the source is weighted by (s * p) div 255.
    const unsigned p = opacity >= 255 ? 255u : static_cast<unsigned>(opacity);
    return scan(spans, [&](std::uint8_t* d, const std::uint8_t* s, int n) {
      for (int i = 0; i < 3 * n; ++i) d[i] = static_cast<std::uint8_t>(std::min(d[i] + s[i] * p / 255, 255u));
    });
  }
  scan(spans, [&](std::uint8_t* d, const std::uint8_t* s, int n) {
    samples::addRow(df, sf, d, s, n, opacity, false);
  });
}

}  // namespace vell::image
