// Scaled drawing with bilinear filtering: rectangles in double precision, pixel centres
// aligned, 16.16 coordinate tables built once per call, a horizontal pass per used source row
// kept in two row buffers that consecutive destination rows reuse, then a vertical step.
// The screen stretches the whole canvas into a window of another size through this every
// frame, so the 3-byte path writes its vertical step straight into the destination.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "framework/image/cpu_features.h"
#include "framework/image/stretch.h"
#include "framework/image/stretch_simd.h"

namespace vell::image {

namespace {

bool finite(std::initializer_list<double> values) {
  for (double v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// One axis of the scaled clip: the destination span [lo, hi) that the rectangle, the clip
// rectangle and the source image all cover.
void coveredSpan(double pos, double len, double src, double slen, double extent, double clipPos,
                 double clipLen, double& lo, double& hi) {
  lo = std::max({clipPos, pos, pos + (0.0 - src) * len / slen});
  hi = std::min({pos + len, clipPos + clipLen, pos + (extent - src) * len / slen});
}

// Two row buffers of horizontally interpolated source rows; a destination row needs row r
// and, with a fraction, row r + 1.
class RowPair {
 public:
  explicit RowPair(std::size_t bytes) : a_(bytes), b_(bytes) {}

  // Makes A hold row r and, when `needNext`, B hold row r + 1; `fill(buffer, row)` runs only
  // for rows that neither buffer holds yet.
  template <class Fill>
  void load(int r, bool needNext, Fill fill) {
    if (rowA_ != r) {
      if (rowB_ == r) {
        std::swap(a_, b_);
        std::swap(rowA_, rowB_);
      } else {
        fill(a_.data(), r);
        rowA_ = r;
      }
    }
    if (needNext && rowB_ != r + 1) {
      fill(b_.data(), r + 1);
      rowB_ = r + 1;
    }
  }
  const std::uint8_t* a() const { return a_.data(); }
  const std::uint8_t* b() const { return b_.data(); }

 private:
  std::vector<std::uint8_t> a_, b_;
  int rowA_ = -1, rowB_ = -1;
};

void lerpVerticalPlain(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b,
                       std::size_t bytes, unsigned f) {
  const int w = static_cast<int>(f);
  for (std::size_t i = 0; i < bytes; ++i) {
    out[i] = static_cast<std::uint8_t>(a[i] + (((b[i] - a[i]) * w) >> 16));
  }
}

stretchsimd::ColumnGather columnGather(const ScaleCoordinateTable& columns, int bytesPerPixel,
                                       int sourceWidth) {
  stretchsimd::ColumnGather g;
  const auto n = static_cast<std::size_t>(columns.size());
  g.offset.resize(n);
  g.lanes.resize(4 * n);
  const std::int64_t rowBytes = static_cast<std::int64_t>(sourceWidth) * bytesPerPixel;
  g.wide = static_cast<int>(n);
  for (std::size_t j = 0; j < n; ++j) {
    const std::int64_t v = columns[static_cast<int>(j)];
    g.offset[j] = ScaleCoordinateTable::index(v) * static_cast<std::int64_t>(bytesPerPixel);
    const auto f = static_cast<std::uint16_t>(ScaleCoordinateTable::fraction(v));
    for (std::size_t k = 0; k < 4; ++k) g.lanes[4 * j + k] = f;
    // Offsets never decrease, so the columns that eight-byte loads may take come first.
    if (g.offset[j] + 8 > rowBytes && g.wide == static_cast<int>(n)) g.wide = static_cast<int>(j);
  }
  return g;
}

template <int Bytes>
void lerpRowPlain(std::uint8_t* out, int count, const std::uint8_t* row,
                  const ScaleCoordinateTable& columns) {
  for (int j = 0; j < count; ++j, out += Bytes) {
    const std::int64_t u = columns[j];
    const std::uint8_t* p0 = row + static_cast<std::ptrdiff_t>(ScaleCoordinateTable::index(u)) * Bytes;
    const int g = static_cast<int>(ScaleCoordinateTable::fraction(u));
    if (g == 0) {
      std::memcpy(out, p0, Bytes);
      continue;
    }
    const std::uint8_t* p1 = p0 + Bytes;
    for (int k = 0; k < Bytes; ++k) out[k] = static_cast<std::uint8_t>(p0[k] + (((p1[k] - p0[k]) * g) >> 16));
  }
}

// The bilinear loop of one call: samples of every written row, in the source's pixel layout,
// handed to `emit(destination row, A, B or null, fraction, bytes)`.
template <class Emit>
void scaledRows(const ScaledDrawOp& op, const ScaleCoordinateTable& columns,
                const ScaleCoordinateTable& rowTable, bool simd, Emit emit) {
  const Image& src = *op.source;
  const std::int32_t sf = src.pixelFormat();
  const int bpp = src.bytesPerPixel();
  const int count = columns.size();
  const std::size_t bytes = static_cast<std::size_t>(count) * static_cast<std::size_t>(bpp);
  // Grey sources have no processor-specific kernel.
  simd = simd && sf != kFormatBS;
  stretchsimd::ColumnGather gather;
  if (simd) gather = columnGather(columns, bpp, src.width());
  RowPair pair(bytes);
  auto fill = [&](std::uint8_t* buffer, int r) {
    const std::uint8_t* row = src.pixelAddress(0, r);
#if VELL_IMAGE_SSE2
    if (simd) {
      if (sf == kFormatBRGB) return stretchsimd::lerpRowRgb(buffer, count, row, gather);
      return stretchsimd::lerpRowArgb(buffer, count, row, gather);
    }
#endif
    switch (sf) {
      case kFormatBRGB:
        return lerpRowRgb(buffer, count, row, columns);
      case kFormatBARGB:
        return lerpRowArgb(buffer, count, row, columns);
      default:
        return lerpRowGrey(buffer, count, row, columns);
    }
  };
  for (int i = 0; i < rowTable.size(); ++i) {
    const std::int64_t v = rowTable[i];
    const int r = ScaleCoordinateTable::index(v);
    const unsigned f = ScaleCoordinateTable::fraction(v);
    pair.load(r, f != 0, fill);
    emit(op.destination->pixelAddress(op.left, op.top + i), pair.a(), f != 0 ? pair.b() : nullptr,
         f, bytes);
  }
}

// The vertical step into `out`.
void verticalStep(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, unsigned f,
                  std::size_t bytes, bool simd) {
  if (!b) {
    std::memcpy(out, a, bytes);
    return;
  }
#if VELL_IMAGE_SSE2
  if (simd) return stretchsimd::lerpVertical(out, a, b, bytes, f);
#endif
  (void)simd;
  lerpVerticalPlain(out, a, b, bytes, f);
}

}  // namespace

bool clipScaledRect(const Image& destination, const Image& source, double& dx, double& dy,
                    double dw, double dh, double& sx, double& sy, double sw, double sh,
                    int& left, int& top, int& right, int& bottom) {
  if (!(dw > 0.0) || !(dh > 0.0) || !(sw > 0.0) || !(sh > 0.0)) return false;
  // Infinite or undefined positions cannot name pixels; they draw nothing.
  if (!finite({dx, dy, dw, dh, sx, sy, sw, sh})) return false;
  dx += destination.originX();
  dy += destination.originY();
  sx += source.originX();
  sy += source.originY();
  const Rect& c = destination.clipRect();
  double l, r, t, b;
  coveredSpan(dx, dw, sx, sw, source.width(), c.x, c.width, l, r);
  coveredSpan(dy, dh, sy, sh, source.height(), c.y, c.height, t, b);
  if (!(l < r) || !(t < b)) return false;
  // Both ends lie within the clip rectangle, so they convert to int.
  left = static_cast<int>(std::ceil(l - 0.5));
  right = static_cast<int>(std::ceil(r - 0.5));
  top = static_cast<int>(std::ceil(t - 0.5));
  bottom = static_cast<int>(std::ceil(b - 0.5));
  return true;
}

ScaleCoordinateTable::ScaleCoordinateTable(double position, double extent,
                                           double sourcePosition, double sourceExtent,
                                           int first, int end, int lo, int n) {
  if (extent < 1.0 || sourceExtent < 1.0 || first >= end || lo >= n) return;
  const double ratio = sourceExtent / extent;
  // Clamped before the conversion, so no value outside 64 bits is ever converted.
  const double low = static_cast<double>(lo) * 65536.0;
  const double high = static_cast<double>(n) * 65536.0 - 65536.0;
  entries_.resize(static_cast<std::size_t>(static_cast<std::int64_t>(end) - first));
  for (int x = first; x < end; ++x) {
    double v = std::floor(((static_cast<double>(x) + 0.5 - position) * ratio + sourcePosition - 0.5) * 65536.0);
    if (v < low) v = low;
    if (v > high) v = high;
    entries_[static_cast<std::size_t>(x - first)] = static_cast<std::int64_t>(v);
  }
}

void lerpRowRgb(std::uint8_t* out, int count, const std::uint8_t* row,
                const ScaleCoordinateTable& columns) {
  lerpRowPlain<3>(out, count, row, columns);
}

void lerpRowArgb(std::uint8_t* out, int count, const std::uint8_t* row,
                 const ScaleCoordinateTable& columns) {
  lerpRowPlain<4>(out, count, row, columns);
}

void lerpRowGrey(std::uint8_t* out, int count, const std::uint8_t* row,
                 const ScaleCoordinateTable& columns) {
  lerpRowPlain<1>(out, count, row, columns);
}

void Image::drawImageScaled(const Image* source, double dx, double dy, double dw, double dh,
                            double sx, double sy, double sw, double sh, int opacity) {
  if (opacity <= 0 || !source) return;
  ScaledDrawOp op{this, source, dx, dy, dw, dh, sx, sy, sw, sh, 0, 0, 0, 0, opacity};
  if (!clipScaledRect(*this, *source, op.destinationX, op.destinationY, dw, dh, op.sourceX,
                      op.sourceY, sw, sh, op.left, op.top, op.right, op.bottom)) {
    return;
  }
  const std::int32_t df = pixelFormat(), sf = source->pixelFormat();
  if (!(df == kFormatBRGB || df == kFormatBARGB) ||
      !(sf == kFormatBRGB || sf == kFormatBARGB || sf == kFormatBS)) {
    return;
  }
  // Both tables and all buffers exist before the first pixel is written.
  const ScaleCoordinateTable columns(op.destinationX, dw, op.sourceX, sw, op.left, op.right, 0,
                                     source->width());
  const ScaleCoordinateTable rowTable(op.destinationY, dh, op.sourceY, sh, op.top, op.bottom, 0,
                                      source->height());
  if (columns.empty() || rowTable.empty()) return;
  const bool mmx = useMmxKernels();
  if (df == kFormatBRGB && sf == kFormatBRGB && opacity >= 255) {
    return scaledRows(op, columns, rowTable, mmx,
                      [&](std::uint8_t* d, const std::uint8_t* a, const std::uint8_t* b,
                          unsigned f, std::size_t bytes) { verticalStep(d, a, b, f, bytes, mmx); });
  }
  const int n = columns.size();
  std::vector<std::uint8_t> samples(static_cast<std::size_t>(n) *
                                    static_cast<std::size_t>(source->bytesPerPixel()));
  // Grey sources have no processor-specific kernel.
  const bool rule = mmx && sf != kFormatBS;
  scaledRows(op, columns, rowTable, mmx,
             [&](std::uint8_t* d, const std::uint8_t* a, const std::uint8_t* b, unsigned f,
                 std::size_t bytes) {
               verticalStep(samples.data(), a, b, f, bytes, rule);
               samples::overRow(df, sf, d, samples.data(), n, opacity, rule,
                                samples::RgbFromArgb::kScaled);
             });
}

}  // namespace vell::image
