// Sine waves: a source rectangle drawn with every row (horizontal wave) or every column
// (vertical wave) shifted along the other axis by the amplitude times the sine of its number.
// The whole area over the band of rows (columns) is rewritten; what no source pixel reaches
// becomes 0.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/image/draw_frame.h"
#include "framework/image/filter_frame.h"
#include "framework/image/image.h"

namespace vell::image {

namespace {

using i64 = std::int64_t;

// The wave in the frame of its displaced axis ("along", x for the horizontal wave) and its
// other axis ("across", the rows of the horizontal wave). All positions are memory positions.
struct WavePlan {
  i64 areaStart, areaEnd;  // the rewritten span of the displaced axis, clipped
  i64 bandStart, bandEnd;  // the rewritten span of the other axis, clipped
  i64 destAlong, destAcross;
  i64 sourceAlong, sourceAcross;
  i64 length, count;       // source pixels per line, lines drawn
  i64 lineBase;            // the number of the first drawn line
  i64 amplitude;           // at least 0
};

struct Axis {
  i64 clipStart, clipLength;  // the destination clip rectangle on this axis
  i64 sourceExtent;           // the source image's size on this axis
};

// Clips the request; false when the whole area over the band has been cleared or nothing is
// left to do. `clearAcross` clears the area over a span of lines.
template <class Clear>
bool planWave(WavePlan& p, const Axis& along, const Axis& across, i64 destAlong, i64 destAcross,
              i64 sourceAlong, i64 sourceAcross, i64 length, i64 count, i64 amplitude,
              i64 areaStart, i64 areaLength, Clear clearAcross) {
  p.amplitude = amplitude < 0 ? -amplitude : amplitude;
  if (!cutSpan(areaStart, areaLength, along.clipStart, along.clipLength)) return false;
  p.areaStart = areaStart;
  p.areaEnd = areaStart + areaLength;
  i64 bandStart = destAcross, bandLength = count;
  if (!cutSpan(bandStart, bandLength, across.clipStart, across.clipLength)) return false;
  p.bandStart = bandStart;
  p.bandEnd = bandStart + bandLength;

  p.lineBase = 0;
  if (sourceAlong < 0) {
    destAlong -= sourceAlong;
    length += sourceAlong;
    sourceAlong = 0;
  }
  length = std::min(length, along.sourceExtent - sourceAlong);
  if (sourceAcross < 0) {
    destAcross -= sourceAcross;
    p.lineBase -= sourceAcross;
    count += sourceAcross;
    sourceAcross = 0;
  }
  count = std::min(count, across.sourceExtent - sourceAcross);
  if (destAcross < p.bandStart) {
    const i64 k = p.bandStart - destAcross;
    destAcross = p.bandStart;
    count -= k;
    sourceAcross += k;
    p.lineBase += k;
  }
  count = std::min(count, p.bandEnd - destAcross);

  if (length <= 0 || count <= 0 || p.areaStart >= destAlong + length + p.amplitude ||
      destAlong - p.amplitude >= p.areaEnd) {
    clearAcross(p.bandStart, p.bandEnd);
    return false;
  }
  clearAcross(p.bandStart, destAcross);
  clearAcross(destAcross + count, p.bandEnd);
  p.destAlong = destAlong;
  p.destAcross = destAcross;
  p.sourceAlong = sourceAlong;
  p.sourceAcross = sourceAcross;
  p.length = length;
  p.count = count;
  return true;
}

// The shift of line n: the sine of (2 pi / period) n + phase in degrees, times the amplitude,
// truncated and kept within the amplitude. An angle that is not a number (a period of 0) does
// not shift.
i64 waveShift(i64 n, int period, int phase, i64 amplitude) {
  const double angle = (6.283185307179586 / static_cast<double>(period)) * static_cast<double>(n) +
                       static_cast<double>(phase) * 3.141592653589793 / 180.0;
  const double shift = std::sin(angle) * static_cast<double>(amplitude);
  if (!(shift >= -static_cast<double>(amplitude) && shift <= static_cast<double>(amplitude))) {
    return 0;
  }
  return static_cast<i64>(shift);
}

// One destination pixel from one source pixel: whole 4-byte pixels, or 3-byte pixels made
// opaque.
inline void copyPixel(std::uint8_t* d, const std::uint8_t* s, bool sourceHasAlpha) {
  if (sourceHasAlpha) {
    std::memcpy(d, s, 4);
  } else {
    std::memcpy(d, s, 3);
    d[3] = 255;
  }
}

bool drawsWaves(const Image& destination, const Image& source) {
  const std::int32_t sf = source.pixelFormat();
  return destination.pixelFormat() == kFormatBARGB && (sf == kFormatBRGB || sf == kFormatBARGB);
}

}  // namespace

void Image::drawImageWaveHorizontal(const Image* source, int destX, int destY, int sourceX,
                                    int sourceY, int width, int height, int amplitude, int period,
                                    int phase, int areaX, int areaWidth) {
  if (!source) return;
  WavePlan p;
  const Axis columns{clip_.x, clip_.width, source->width()};
  const Axis rows{clip_.y, clip_.height, source->height()};
  auto clearRows = [&](i64 from, i64 to) {
    filter::clearMemoryRect(*this, p.areaStart, from, p.areaEnd - p.areaStart, to - from);
  };
  if (!planWave(p, columns, rows, i64(destX) + originX_, i64(destY) + originY_,
                i64(sourceX) + source->originX(), i64(sourceY) + source->originY(), width, height,
                amplitude, i64(areaX) + originX_, areaWidth, clearRows)) {
    return;
  }
  if (!drawsWaves(*this, *source)) return;
  const bool alpha = source->pixelFormat() == kFormatBARGB;
  const int sourceBytes = source->bytesPerPixel();
  for (i64 j = 0; j < p.count; ++j) {
    const i64 start = p.destAlong + waveShift(p.lineBase + j, period, phase, p.amplitude);
    const i64 from = std::clamp(start, p.areaStart, p.areaEnd);
    const i64 to = std::clamp(start + p.length, p.areaStart, p.areaEnd);
    const int y = static_cast<int>(p.destAcross + j);
    std::uint8_t* row = pixelAddress(0, y);
    std::memset(row + 4 * p.areaStart, 0, static_cast<std::size_t>(from - p.areaStart) * 4);
    const std::uint8_t* s = source->pixelAddress(static_cast<int>(p.sourceAlong + (from - start)),
                                                 static_cast<int>(p.sourceAcross + j));
    for (i64 x = from; x < to; ++x, s += sourceBytes) copyPixel(row + 4 * x, s, alpha);
    std::memset(row + 4 * to, 0, static_cast<std::size_t>(p.areaEnd - to) * 4);
  }
}

void Image::drawImageWaveVertical(const Image* source, int destX, int destY, int sourceX,
                                  int sourceY, int width, int height, int amplitude, int period,
                                  int phase, int areaY, int areaHeight) {
  if (!source) return;
  WavePlan p;
  const Axis rows{clip_.y, clip_.height, source->height()};
  const Axis columns{clip_.x, clip_.width, source->width()};
  auto clearColumns = [&](i64 from, i64 to) {
    filter::clearMemoryRect(*this, from, p.areaStart, to - from, p.areaEnd - p.areaStart);
  };
  if (!planWave(p, rows, columns, i64(destY) + originY_, i64(destX) + originX_,
                i64(sourceY) + source->originY(), i64(sourceX) + source->originX(), height, width,
                amplitude, i64(areaY) + originY_, areaHeight, clearColumns)) {
    return;
  }
  if (!drawsWaves(*this, *source)) return;
  const bool alpha = source->pixelFormat() == kFormatBARGB;
  // One sine per column; then the area is rewritten row by row.
  std::vector<i64> start(static_cast<std::size_t>(p.count));
  for (i64 j = 0; j < p.count; ++j) {
    start[static_cast<std::size_t>(j)] =
        p.destAlong + waveShift(p.lineBase + j, period, phase, p.amplitude);
  }
  for (i64 y = p.areaStart; y < p.areaEnd; ++y) {
    std::uint8_t* d = pixelAddress(static_cast<int>(p.destAcross), static_cast<int>(y));
    for (i64 j = 0; j < p.count; ++j, d += 4) {
      const i64 k = y - start[static_cast<std::size_t>(j)];  // row within the source rectangle
      if (k < 0 || k >= p.length) {
        std::memset(d, 0, 4);
      } else {
        copyPixel(d,
                  source->pixelAddress(static_cast<int>(p.sourceAcross + j),
                                       static_cast<int>(p.sourceAlong + k)),
                  alpha);
      }
    }
  }
}

}  // namespace vell::image
