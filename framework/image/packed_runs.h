#pragma once
// Walking the run-length rows of `ImageCRGB` and `ImageCARGB` sources over a clipped
// rectangle. Every offset, count and pixel run is checked against the size of the packed data:
// a row whose table entry, run header or pixels would lie outside the data ends there, and the
// rest of that row is left as if transparent.
#include <cstdint>

#include "framework/image/draw_frame.h"
#include "framework/image/image.h"

namespace vell::image {

enum class PackedRun { kTransparent, kOpaque, kTranslucent };

// Calls fn(kind, destination pixel, source pixel bytes, count) for each part of a run that lies
// inside the rectangle (source x, source y, width, height of `op`); opaque runs carry 3 bytes a
// pixel, translucent runs 4. The destination has 3-byte pixels.
template <class Fn>
void walkPackedRuns(const BlitOp& op, Fn fn) {
  const auto& img = static_cast<const ImagePacked&>(*op.source);
  const std::uint8_t* data = img.packedData();
  const std::size_t size = img.packedSize();
  const bool argbRuns = img.pixelFormat() == kFormatCARGB;
  std::uint8_t* drow = op.destination->pixelAddress(op.destinationX, op.destinationY);
  const std::ptrdiff_t stride = op.destination->rowStride();
  const std::int64_t begin = op.sourceX, end = static_cast<std::int64_t>(op.sourceX) + op.width;

  auto read16 = [&](std::size_t at) {
    return static_cast<unsigned>(data[at] | data[at + 1] << 8);
  };
  for (int row = 0; row < op.height; ++row, drow += stride) {
    const std::size_t entry = 4 * (static_cast<std::size_t>(op.sourceY) + row);
    if (entry + 4 > size) continue;
    std::size_t p = read16(entry) | static_cast<std::size_t>(read16(entry + 2)) << 16;
    if (p > size || size - p < 2) continue;
    unsigned runs = read16(p);
    p += 2;
    std::int64_t x = 0;  // source column where the next run starts
    // One run of `count` pixels of a kind; false when its pixels would leave the data.
    auto take = [&](PackedRun kind, unsigned count, unsigned bytesPerPixel) {
      const std::size_t bytes = static_cast<std::size_t>(count) * bytesPerPixel;
      if (size - p < bytes) return false;
      const std::int64_t a = x > begin ? x : begin;
      const std::int64_t b = x + count < end ? x + count : end;
      if (a < b && kind != PackedRun::kTransparent) {
        fn(kind, drow + 3 * (a - begin), data + p + (a - x) * bytesPerPixel,
           static_cast<int>(b - a));
      }
      x += count;
      p += bytes;
      return true;
    };
    for (; runs > 0 && x < end; --runs) {
      if (argbRuns) {
        if (size - p < 2) break;
        const unsigned header = read16(p);
        p += 2;
        const unsigned count = header & 0x3FFF;
        const bool ok = !(header & 0x8000)  ? take(PackedRun::kTransparent, count, 0)
                        : !(header & 0x4000) ? take(PackedRun::kOpaque, count, 3)
                                             : take(PackedRun::kTranslucent, count, 4);
        if (!ok) break;
      } else {
        if (size - p < 4) break;
        const unsigned skip = read16(p), count = read16(p + 2);
        p += 4;
        take(PackedRun::kTransparent, skip, 0);
        if (!take(PackedRun::kOpaque, count, 3)) break;
      }
    }
  }
}

}  // namespace vell::image
