// Stretched drawing: a source rectangle drawn into a destination rectangle of another size,
// whole pixels, each destination pixel taking the nearest source pixel (or, for the opaque
// 3-byte shrink, the average of its block of source pixels).
#include "framework/image/stretch.h"

#include <algorithm>
#include <cstring>

#include "framework/image/cpu_features.h"
#include "framework/image/pixel_blend.h"
#include "framework/image/pixel_rows.h"
#include "framework/image/stretch_simd.h"

namespace vell::image {

namespace {

using i64 = std::int64_t;

// Ceiling of a / b for a >= 0, b > 0.
inline i64 ceilDiv(i64 a, i64 b) { return (a + b - 1) / b; }

// The cuts of one axis: `pos` and `len` the destination span, `src` and `slen` the source span,
// `extent` the source image's size, (clipPos, clipLen) the clip rectangle's span.
bool cutAxis(i64 pos, i64 len, i64 src, i64 slen, i64 extent, i64 clipPos, i64 clipLen,
             i64& lead, i64& trail) {
  // A source span wholly outside the image cuts every column; saying so first also keeps the
  // products below from overflowing.
  if (src >= extent || src + slen <= 0) return false;
  lead = 0;
  if (src < 0) lead = ceilDiv(-src * len, slen);
  if (pos + lead < clipPos) lead = clipPos - pos;
  trail = 0;
  if (src + slen > extent) trail = ceilDiv((src + slen - extent) * len, slen);
  if (pos + len - trail > clipPos + clipLen) trail = pos + len - (clipPos + clipLen);
  return len - lead - trail > 0;
}

// floor(j * num / den) for consecutive j, without a division per step.
class NearestStep {
 public:
  NearestStep(i64 num, i64 den, i64 first)
      : index_(num * first / den), error_(num * first % den), quot_(num / den),
        rem_(num % den), den_(den) {}
  i64 index() const { return index_; }
  void next() {
    index_ += quot_;
    error_ += rem_;
    if (error_ >= den_) {
      error_ -= den_;
      ++index_;
    }
  }

 private:
  i64 index_, error_, quot_, rem_, den_;
};

inline bool sameSize(int dw, int dh, int sw, int sh) { return dw == sw && dh == sh; }

// The written span of a stretch, as memory positions and counts.
struct StretchSpan {
  int x0, y0, columns, rows;
};

StretchSpan writtenSpan(const StretchDrawOp& op) {
  return {op.destinationX + op.leftCut, op.destinationY + op.topCut,
          op.destinationWidth - op.leftCut - op.rightCut,
          op.destinationHeight - op.topCut - op.bottomCut};
}

// Byte offsets into a source row of the nearest source column of each written column.
std::vector<std::ptrdiff_t> nearestColumns(const StretchDrawOp& op, int bytesPerPixel) {
  const StretchSpan span = writtenSpan(op);
  std::vector<std::ptrdiff_t> offsets(static_cast<std::size_t>(span.columns));
  NearestStep step(op.sourceWidth, op.destinationWidth, op.leftCut);
  for (auto& o : offsets) {
    o = static_cast<std::ptrdiff_t>(op.sourceX + step.index()) * bytesPerPixel;
    step.next();
  }
  return offsets;
}

// Calls fn(destination row, source row) for every written row, top to bottom; the destination
// row starts at the first written column, the source row at its memory column 0.
template <class Fn>
void eachStretchRow(const StretchDrawOp& op, Fn fn) {
  const StretchSpan span = writtenSpan(op);
  NearestStep step(op.sourceHeight, op.destinationHeight, op.topCut);
  for (int i = 0; i < span.rows; ++i) {
    fn(op.destination->pixelAddress(span.x0, span.y0 + i),
       op.source->pixelAddress(0, static_cast<int>(op.sourceY + step.index())));
    step.next();
  }
}

// Gathers the nearest samples of a row into a buffer in the source's own pixel layout.
void gather(std::uint8_t* out, const std::uint8_t* row, const std::vector<std::ptrdiff_t>& cols,
            int bytesPerPixel) {
  switch (bytesPerPixel) {
    case 4:
      for (std::ptrdiff_t o : cols) {
        std::memcpy(out, row + o, 4);
        out += 4;
      }
      return;
    case 3:
      for (std::ptrdiff_t o : cols) {
        out[0] = row[o];
        out[1] = row[o + 1];
        out[2] = row[o + 2];
        out += 3;
      }
      return;
    default:
      for (std::ptrdiff_t o : cols) *out++ = row[o];
      return;
  }
}

bool drawablePair(std::int32_t d, std::int32_t s) {
  return (d == kFormatBRGB || d == kFormatBARGB) &&
         (s == kFormatBRGB || s == kFormatBARGB || s == kFormatBS);
}

// The nearest-pixel loop of the opacity and additive forms: samples gathered per row, then
// blended by the pair's rule.
template <class RowRule>
void stretchSamples(const StretchDrawOp& op, RowRule rule) {
  const int bpp = op.source->bytesPerPixel();
  const std::vector<std::ptrdiff_t> cols = nearestColumns(op, bpp);
  std::vector<std::uint8_t> buffer(cols.size() * static_cast<std::size_t>(bpp));
  const int n = static_cast<int>(cols.size());
  eachStretchRow(op, [&](std::uint8_t* d, const std::uint8_t* s) {
    gather(buffer.data(), s, cols, bpp);
    rule(d, buffer.data(), n);
  });
}

// The block-average shrink of 3-byte pixels: each destination pixel is the truncated mean of
// its block of source pixels (sums in 64 bits, so no block is too large).
void shrinkAverageRgb(const StretchDrawOp& op) {
  const StretchSpan span = writtenSpan(op);
  std::vector<i64> colStart(static_cast<std::size_t>(span.columns) + 1);
  NearestStep cstep(op.sourceWidth, op.destinationWidth, op.leftCut);
  for (auto& c : colStart) {
    c = op.sourceX + cstep.index();
    cstep.next();
  }
  NearestStep rstep(op.sourceHeight, op.destinationHeight, op.topCut);
  for (int i = 0; i < span.rows; ++i) {
    const i64 r0 = op.sourceY + rstep.index();
    rstep.next();
    const i64 r1 = op.sourceY + rstep.index();
    std::uint8_t* d = op.destination->pixelAddress(span.x0, span.y0 + i);
    for (int j = 0; j < span.columns; ++j, d += 3) {
      const i64 c0 = colStart[static_cast<std::size_t>(j)];
      const i64 c1 = colStart[static_cast<std::size_t>(j) + 1];
      std::uint64_t sum[3] = {0, 0, 0};
      for (i64 r = r0; r < r1; ++r) {
        const std::uint8_t* p = op.source->pixelAddress(static_cast<int>(c0), static_cast<int>(r));
        for (i64 c = c0; c < c1; ++c, p += 3) {
          sum[0] += p[0];
          sum[1] += p[1];
          sum[2] += p[2];
        }
      }
      const auto count = static_cast<std::uint64_t>((c1 - c0) * (r1 - r0));
      for (int k = 0; k < 3; ++k) d[k] = static_cast<std::uint8_t>(sum[k] / count);
    }
  }
}

void nearestCopyRgb(const StretchDrawOp& op) {
  const std::vector<std::ptrdiff_t> cols = nearestColumns(op, 3);
  eachStretchRow(op, [&](std::uint8_t* d, const std::uint8_t* s) { gather(d, s, cols, 3); });
}

// Fills the record and runs the clip; false when nothing is drawn.
bool prepareStretch(StretchDrawOp& op, Image* destination, const Image* source, int dx, int dy,
                    int dw, int dh, int sx, int sy, int sw, int sh, int opacity) {
  op = StretchDrawOp{destination, source, dx, dy, dw, dh, sx, sy, sw, sh, 0, 0, 0, 0, opacity};
  return clipStretchRect(*destination, *source, op.destinationX, op.destinationY, dw, dh,
                         op.sourceX, op.sourceY, sw, sh, op.leftCut, op.topCut, op.rightCut,
                         op.bottomCut);
}

}  // namespace

bool clipStretchRect(const Image& destination, const Image& source, int& dx, int& dy, int dw,
                     int dh, int& sx, int& sy, int sw, int sh, int& left, int& top, int& right,
                     int& bottom) {
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return false;
  const i64 x = static_cast<i64>(dx) + destination.originX();
  const i64 y = static_cast<i64>(dy) + destination.originY();
  const i64 u = static_cast<i64>(sx) + source.originX();
  const i64 v = static_cast<i64>(sy) + source.originY();
  const Rect& c = destination.clipRect();
  i64 l, r, t, b;
  if (!cutAxis(x, dw, u, sw, source.width(), c.x, c.width, l, r)) return false;
  if (!cutAxis(y, dh, v, sh, source.height(), c.y, c.height, t, b)) return false;
  // With something left, the first written pixel lies in the clip rectangle and maps inside
  // the source, which keeps every position within an int.
  dx = static_cast<int>(x);
  dy = static_cast<int>(y);
  sx = static_cast<int>(u);
  sy = static_cast<int>(v);
  left = static_cast<int>(l);
  right = static_cast<int>(r);
  top = static_cast<int>(t);
  bottom = static_cast<int>(b);
  return true;
}

namespace samples {

void overRow(std::int32_t destinationFormat, std::int32_t sampleFormat, std::uint8_t* d,
             const std::uint8_t* s, int n, int opacity, bool mmx, RgbFromArgb rule) {
  const bool opaque = opacity >= 255;
  const auto bytes3 = 3 * static_cast<std::size_t>(n);
  if (destinationFormat == kFormatBRGB) {
    switch (sampleFormat) {
      case kFormatBRGB:
        if (opaque) {
          std::memcpy(d, s, bytes3);
        } else {
          rows::lerpBytes(d, s, bytes3, static_cast<unsigned>(opacity), mmx);
        }
        return;
      case kFormatBARGB:
        if (rule != RgbFromArgb::kStretch && !mmx) {
          if (opaque) {
            for (int i = 0; i < n; ++i) pixelblend::alphaOverRgb(d + 3 * i, s + 4 * i);
          } else {
            for (int i = 0; i < n; ++i) PixelBlendRgbArgbOpacity::alphaOver(d + 3 * i, s + 4 * i, opacity);
          }
          return;
        }
        rows::lerpRgbFromArgb(d, s, n, opaque ? 255 : opacity,
                              (rule == RgbFromArgb::kStretch && !mmx) || rule == RgbFromArgb::kTransformed,
                              mmx);
        return;
      case kFormatBS:
        for (int i = 0; i < n; ++i, d += 3) {
          const unsigned g = s[i];
          if (opaque) {
            d[0] = d[1] = d[2] = static_cast<std::uint8_t>(g);
          } else {
            for (int k = 0; k < 3; ++k) d[k] = pixelblend::lerp(d[k], g, static_cast<unsigned>(opacity));
          }
        }
        return;
      default:
        return;
    }
  }
  if (destinationFormat != kFormatBARGB) return;
  switch (sampleFormat) {
    case kFormatBARGB:
      rows::alphaOverArgb(d, s, n, opaque ? 255 : opacity, mmx);
      return;
    case kFormatBRGB:
      if (!opaque) return rows::alphaOverArgbFromRgb(d, s, n, opacity, mmx);
      for (int i = 0; i < n; ++i, d += 4, s += 3) {
        std::memcpy(d, s, 3);
        d[3] = 255;
      }
      return;
    case kFormatBS:
      for (int i = 0; i < n; ++i, d += 4) {
        const std::uint8_t g[3] = {s[i], s[i], s[i]};
        if (opaque) {
          std::memcpy(d, g, 3);
          d[3] = 255;
        } else {
          pixelblend::alphaOverArgbFromRgb(d, g, opacity);
        }
      }
      return;
    default:
      return;
  }
}

void addRow(std::int32_t destinationFormat, std::int32_t sampleFormat, std::uint8_t* d,
            const std::uint8_t* s, int n, int opacity, bool mmx) {
  const bool opaque = opacity >= 255;
  const unsigned p = opaque ? 255u : static_cast<unsigned>(opacity);
  auto sat = [](unsigned v) { return static_cast<std::uint8_t>(std::min(v, 255u)); };
  if (destinationFormat == kFormatBRGB) {
    switch (sampleFormat) {
      case kFormatBRGB: {
        const auto bytes = 3 * static_cast<std::size_t>(n);
#if VELL_IMAGE_SSE2
        if (mmx) return stretchsimd::addScaledBytes(d, s, bytes, p);
#endif
        (void)mmx;
        for (std::size_t i = 0; i < bytes; ++i) d[i] = sat(d[i] + ((s[i] * p) >> 8));
        return;
      }
      case kFormatBARGB:
        for (int i = 0; i < n; ++i, d += 3, s += 4) {
          const unsigned e = opaque ? s[3] : s[3] * p / 255;
          for (int k = 0; k < 3; ++k) d[k] = sat(d[k] + s[k] * e / 255);
        }
        return;
      case kFormatBS:
        for (int i = 0; i < n; ++i, d += 3) {
          const unsigned g = opaque ? s[i] : s[i] * p / 255;
          for (int k = 0; k < 3; ++k) d[k] = sat(d[k] + g);
        }
        return;
      default:
        return;
    }
  }
  if (destinationFormat != kFormatBARGB) return;
  switch (sampleFormat) {
    case kFormatBARGB:
      for (int i = 0; i < n; ++i, d += 4, s += 4) {
        if (opaque) {
          pixelblend::addWeightedArgb(d, s);
        } else {
          pixelblend::addWeightedArgbOpacity(d, s, opacity);
        }
      }
      return;
    case kFormatBRGB:
      // At opacity 255 this is s + (d * dA) div 255, the opaque form.
      for (int i = 0; i < n; ++i, d += 4, s += 3) pixelblend::addWeightedArgbFromRgb(d, s, static_cast<int>(p));
      return;
    case kFormatBS:
      for (int i = 0; i < n; ++i, d += 4) {
        const std::uint8_t g[3] = {s[i], s[i], s[i]};
        pixelblend::addWeightedArgbFromRgb(d, g, static_cast<int>(p));
      }
      return;
    default:
      return;
  }
}

}  // namespace samples

// ---------------------------------------------------------------- the three operations

void Image::drawImageStretch(const Image* source, int dx, int dy, int dw, int dh, int sx,
                             int sy, int sw, int sh) {
  if (sameSize(dw, dh, sw, sh)) return drawImage(source, dx, dy, sx, sy, sw, sh);
  if (!source) return;
  StretchDrawOp op;
  if (!prepareStretch(op, this, source, dx, dy, dw, dh, sx, sy, sw, sh, 255)) return;
  if (pixelFormat() != kFormatBRGB || source->pixelFormat() != kFormatBRGB) return;
  if (dw < sw && dh < sh) {
    shrinkAverageRgb(op);
  } else {
    nearestCopyRgb(op);
  }
}

void Image::drawImageStretchOpacity(const Image* source, int dx, int dy, int dw, int dh, int sx,
                                    int sy, int sw, int sh, int opacity) {
  if (sameSize(dw, dh, sw, sh)) return drawImageOpacity(source, dx, dy, sx, sy, sw, sh, opacity);
  if (opacity <= 0 || !source) return;
  StretchDrawOp op;
  if (!prepareStretch(op, this, source, dx, dy, dw, dh, sx, sy, sw, sh, opacity)) return;
  const std::int32_t df = pixelFormat(), sf = source->pixelFormat();
  if (!drawablePair(df, sf)) return;
  if (df == kFormatBRGB && sf == kFormatBRGB && opacity >= 255) return nearestCopyRgb(op);
  const bool mmx = useMmxKernels() && sf != kFormatBS;
  stretchSamples(op, [&](std::uint8_t* d, const std::uint8_t* s, int n) {
    samples::overRow(df, sf, d, s, n, opacity, mmx, samples::RgbFromArgb::kStretch);
  });
}

void Image::drawImageStretchAddOpacity(const Image* source, int dx, int dy, int dw, int dh,
                                       int sx, int sy, int sw, int sh, int opacity) {
  if (sameSize(dw, dh, sw, sh)) return drawImageAddOpacity(source, dx, dy, sx, sy, sw, sh, opacity);
  if (opacity <= 0 || !source) return;
  StretchDrawOp op;
  if (!prepareStretch(op, this, source, dx, dy, dw, dh, sx, sy, sw, sh, opacity)) return;
  const std::int32_t df = pixelFormat(), sf = source->pixelFormat();
  if (!drawablePair(df, sf)) return;
  // Only 3-byte onto 3-byte has a processor-specific kernel here.
  const bool mmx = useMmxKernels() && df == kFormatBRGB && sf == kFormatBRGB;
  stretchSamples(op, [&](std::uint8_t* d, const std::uint8_t* s, int n) {
    samples::addRow(df, sf, d, s, n, opacity, mmx);
  });
}

}  // namespace vell::image
