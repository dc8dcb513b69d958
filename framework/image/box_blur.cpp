// Box blur: each destination pixel is the sum of the source pixels in a box around its sample
// position, divided by a free scale. Pixels outside the source rectangle count as transparent
// black, so a destination larger than the source receives the blur's fringe. Separable running
// sums keep the cost per pixel independent of the radii.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "framework/image/draw_frame.h"
#include "framework/image/filter_frame.h"
#include "framework/image/image.h"

namespace vell::image {

namespace {

using i64 = std::int64_t;

// One axis of the blur. Output i (0 .. count - 1) has its window centred on source index
// centre0 + i; the window is [centre - radius, centre + radius] cut to the source [0, n).
// Outputs [first, end) have a window that meets the source; every other output is 0.
struct BlurAxis {
  i64 centre0;
  i64 radius;
  i64 n;
  int count;
  int first = 0;
  int end = 0;

  BlurAxis(i64 centre, i64 r, i64 extent, int outputs)
      : centre0(centre), radius(r), n(extent), count(outputs) {
    if (radius < 0 || n <= 0) return;  // every window is empty
    first = static_cast<int>(std::clamp<i64>(-radius - centre0, 0, count));
    end = static_cast<int>(std::clamp<i64>(n + radius - centre0, first, count));
  }
  bool empty() const { return first >= end; }
  i64 lo(int i) const { return std::max<i64>(0, centre0 + i - radius); }
  i64 hi(int i) const { return std::min<i64>(n - 1, centre0 + i + radius); }
};

// ---- accumulator kinds: the terms one source pixel adds to its column record

// Alpha-weighted: A, B * A, G * A, R * A; a 3-byte source counts with alpha 255.
template <bool SourceHasAlpha>
struct WeightedTerms {
  static constexpr int kTerms = 4;
  static constexpr int kSourceBytes = SourceHasAlpha ? 4 : 3;
  template <class Acc>
  static void of(const std::uint8_t* p, Acc* t) {
    const Acc a = SourceHasAlpha ? p[3] : 255;
    t[0] = a;
    t[1] = p[0] * a;
    t[2] = p[1] * a;
    t[3] = p[2] * a;
  }
};

// Plain channel sums: B, G, R, or the one byte.
template <int Channels>
struct ChannelTerms {
  static constexpr int kTerms = Channels;
  static constexpr int kSourceBytes = Channels;
  template <class Acc>
  static void of(const std::uint8_t* p, Acc* t) {
    for (int c = 0; c < Channels; ++c) t[c] = p[c];
  }
};

// ---- conversions of a window sum into a destination pixel

inline std::uint8_t clamp255(std::uint64_t v) {
  return static_cast<std::uint8_t>(std::min<std::uint64_t>(v, 255));
}

// The weighted mean colour; the alpha is the alpha sum over the scale. A zero alpha gives a
// zero pixel without dividing.
template <int DestinationBytes>
struct WeightedOutput {
  static constexpr int kBytes = DestinationBytes;
  std::uint64_t scale;
  template <class Acc>
  void write(std::uint8_t* d, const Acc* sum) const {
    const std::uint8_t a = clamp255(sum[0] / scale);
    if (a == 0) {
      std::memset(d, 0, kBytes);
      return;
    }
    d[0] = clamp255(sum[1] / sum[0]);
    d[1] = clamp255(sum[2] / sum[0]);
    d[2] = clamp255(sum[3] / sum[0]);
    if constexpr (kBytes == 4) d[3] = a;
  }
};

// Each sum over the scale, by a reciprocal multiplication where the box area and the scale are
// small enough for the product to stay below 2^32, by division otherwise.
template <int Channels>
struct ChannelOutput {
  static constexpr int kBytes = Channels;
  std::uint64_t scale;
  bool reciprocal;
  std::uint32_t factor;  // 65536 / scale on the reciprocal path
  template <class Acc>
  void write(std::uint8_t* d, const Acc* sum) const {
    for (int c = 0; c < Channels; ++c) {
      d[c] = reciprocal ? clamp255((static_cast<std::uint32_t>(sum[c]) * factor) >> 16)
                        : clamp255(sum[c] / scale);
    }
  }
};

// ---- the blur

struct BlurJob {
  Image* destination;
  const Image* source;
  int dx, dy;      // first destination pixel (memory position)
  i64 sx, sy;      // the source rectangle's first pixel (memory position)
  BlurAxis ax, ay;
};

template <class Terms, class Acc, class Output>
void blur(const BlurJob& job, const Output& out) {
  constexpr int T = Terms::kTerms;
  constexpr int kSourceBytes = Terms::kSourceBytes;
  const BlurAxis& ax = job.ax;
  const BlurAxis& ay = job.ay;
  const std::size_t rowBytes = static_cast<std::size_t>(ax.count) * Output::kBytes;
  auto destinationRow = [&](int j) { return job.destination->pixelAddress(job.dx, job.dy + j); };
  if (ax.empty() || ay.empty()) {
    for (int j = 0; j < ay.count; ++j) std::memset(destinationRow(j), 0, rowBytes);
    return;
  }

  // Column records only for the source columns some window reaches.
  const i64 c0 = ax.lo(ax.first);
  const i64 columns = ax.hi(ax.end - 1) - c0 + 1;
  std::vector<Acc> records(static_cast<std::size_t>(columns) * T, Acc{0});
  auto sourceRow = [&](i64 v) {
    return job.source->pixelAddress(static_cast<int>(job.sx + c0), static_cast<int>(job.sy + v));
  };
  // Adds (or subtracts) one source row's terms into every column record. Unsigned sums wrap
  // on the way but end exact.
  auto accumulate = [&](i64 v, bool add) {
    const std::uint8_t* p = sourceRow(v);
    Acc* r = records.data();
    Acc t[T];
    for (i64 c = 0; c < columns; ++c, p += kSourceBytes, r += T) {
      Terms::of(p, t);
      for (int k = 0; k < T; ++k) r[k] = add ? r[k] + t[k] : r[k] - t[k];
    }
  };

  i64 top = ay.lo(ay.first), bottom = top - 1;  // the source rows now in the column records
  for (int j = 0; j < ay.count; ++j) {
    std::uint8_t* d = destinationRow(j);
    if (j < ay.first || j >= ay.end) {
      std::memset(d, 0, rowBytes);
      continue;
    }
    const i64 want = ay.hi(j), drop = ay.lo(j);
    while (bottom < want) accumulate(++bottom, true);
    while (top < drop) accumulate(top++, false);

    // Horizontal running sum over the column records.
    std::memset(d, 0, static_cast<std::size_t>(ax.first) * Output::kBytes);
    Acc window[T] = {};
    i64 left = c0, right = c0 - 1;
    for (int i = ax.first; i < ax.end; ++i) {
      const i64 hi = ax.hi(i), lo = ax.lo(i);
      while (right < hi) {
        const Acc* r = &records[static_cast<std::size_t>(++right - c0) * T];
        for (int k = 0; k < T; ++k) window[k] += r[k];
      }
      while (left < lo) {
        const Acc* r = &records[static_cast<std::size_t>(left++ - c0) * T];
        for (int k = 0; k < T; ++k) window[k] -= r[k];
      }
      out.write(d + static_cast<std::size_t>(i) * Output::kBytes, window);
    }
    std::memset(d + static_cast<std::size_t>(ax.end) * Output::kBytes, 0,
                static_cast<std::size_t>(ax.count - ax.end) * Output::kBytes);
  }
}

// Runs the blur with 32-bit sums where no window sum can pass 2^32 - 1, with 64-bit sums
// otherwise, so very large radii give exact results instead of wrapped ones.
template <class Terms, class Output>
void blurExact(const BlurJob& job, const Output& out, std::uint64_t largestTerm) {
  const auto span = [](const BlurAxis& a) {
    return a.radius < 0 ? 0 : std::min<i64>(2 * a.radius + 1, a.n);
  };
  const auto area = static_cast<std::uint64_t>(span(job.ax)) *
                    static_cast<std::uint64_t>(span(job.ay));
  if (area <= std::numeric_limits<std::uint32_t>::max() / largestTerm) {
    blur<Terms, std::uint32_t>(job, out);
  } else {
    blur<Terms, std::uint64_t>(job, out);
  }
}

}  // namespace

void Image::boxBlur(const Image* source, int destX, int destY, int destWidth, int destHeight,
                    int sourceX, int sourceY, int sourceWidth, int sourceHeight, int sampleX,
                    int sampleY, int radiusX, int radiusY, int scale) {
  if (!source) return;
  const std::uint64_t divisor = static_cast<std::uint64_t>(std::max(scale, 1));

  // Destination in memory positions, cut to the clip rectangle; the sample position moves with
  // the left and top edges.
  i64 x = static_cast<i64>(destX) + originX_, y = static_cast<i64>(destY) + originY_;
  i64 w = destWidth, h = destHeight;
  i64 ux = static_cast<i64>(sampleX) + source->originX();
  i64 uy = static_cast<i64>(sampleY) + source->originY();
  if (!cutSpan(x, w, clip_.x, clip_.width, {&ux})) return;
  if (!cutSpan(y, h, clip_.y, clip_.height, {&uy})) return;

  // Source rectangle cut to the source bounds (its clip rectangle plays no part).
  i64 sx = static_cast<i64>(sourceX) + source->originX();
  i64 sy = static_cast<i64>(sourceY) + source->originY();
  i64 sw = sourceWidth, sh = sourceHeight;
  if (!cutSpan(sx, sw, 0, source->width()) || !cutSpan(sy, sh, 0, source->height())) {
    filter::clearMemoryRect(*this, x, y, w, h);
    return;
  }

  const BlurJob job{this,
                    source,
                    static_cast<int>(x),
                    static_cast<int>(y),
                    sx,
                    sy,
                    BlurAxis(ux - sx, radiusX, sw, static_cast<int>(w)),
                    BlurAxis(uy - sy, radiusY, sh, static_cast<int>(h))};

  // Radii below 128 are tested first so that the box area cannot overflow.
  const bool reciprocal = radiusX >= 0 && radiusY >= 0 && radiusX < 128 && radiusY < 128 &&
                          (2 * radiusX + 1) * (2 * radiusY + 1) < 256 && divisor < 256;
  const ChannelOutput<3> rgb{divisor, reciprocal, static_cast<std::uint32_t>(65536 / divisor)};
  const ChannelOutput<1> grey{divisor, reciprocal, rgb.factor};
  constexpr std::uint64_t kWeightedTerm = 255 * 255, kChannelTerm = 255;
  const std::int32_t df = pixelFormat(), sf = source->pixelFormat();
  if (df == kFormatBARGB && sf == kFormatBARGB) {
    blurExact<WeightedTerms<true>>(job, WeightedOutput<4>{divisor}, kWeightedTerm);
  } else if (df == kFormatBARGB && sf == kFormatBRGB) {
    blurExact<WeightedTerms<false>>(job, WeightedOutput<4>{divisor}, kWeightedTerm);
  } else if (df == kFormatBRGB && sf == kFormatBARGB) {
    blurExact<WeightedTerms<true>>(job, WeightedOutput<3>{divisor}, kWeightedTerm);
  } else if (df == kFormatBRGB && sf == kFormatBRGB) {
    blurExact<ChannelTerms<3>>(job, rgb, kChannelTerm);
  } else if (df == kFormatBS && sf == kFormatBS) {
    blurExact<ChannelTerms<1>>(job, grey, kChannelTerm);
  }
}

}  // namespace vell::image
