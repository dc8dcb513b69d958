#pragma once
// The frame every drawing operation runs through: clip (positions relative to the origins in,
// memory positions out), fill an operation record, dispatch on the pixel formats, and run a
// processor-specific kernel or a plain loop over raw rows.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "framework/image/image.h"

namespace vell::image {

// Cuts the span [pos, pos + len) of 64-bit positions to [lo, lo + extent) and moves the
// positions in `follow` by what was cut off the front. False when nothing is left.
inline bool cutSpan(std::int64_t& pos, std::int64_t& len, std::int64_t lo, std::int64_t extent,
                    std::initializer_list<std::int64_t*> follow = {}) {
  if (pos < lo) {
    const std::int64_t cut = lo - pos;
    len -= cut;
    pos = lo;
    for (std::int64_t* f : follow) *f += cut;
  }
  if (pos + len > lo + extent) len = lo + extent - pos;
  return len > 0;
}

// One-image clip: adds the origin, turns a negative width or height into the span to the left
// or above, cuts to the clip rectangle. True when something is left.
bool clipRectToImage(const Image& image, int& x, int& y, int& width, int& height);

// Two-image clip: against the destination clip rectangle (moving the source position along),
// then against the source bounds (moving the destination position along).
bool clipBlitRects(const Image& destination, const Image& source, int& dx, int& dy, int& sx,
                   int& sy, int& width, int& height);

// Three-image clip for operations that mix two sources: against the destination clip rectangle
// and, unless `clipSources` is false, against the bounds of both sources, so that no source is
// read outside its pixels. Callers that handle the uncovered parts themselves pass false.
bool clipBlitRects3(const Image& destination, const Image& first, const Image& second, int& dx,
                    int& dy, int& x1, int& y1, int& x2, int& y2, int& width, int& height,
                    bool clipSources = true);

// Operation record of two-image operations, in memory positions after clipping.
struct BlitOp {
  Image* destination;
  const Image* source;
  int destinationX, destinationY;
  int sourceX, sourceY;
  int width, height;
  int opacity;  // 255 for operations without one
};

// Operation record of the two-source operations.
struct Blit3Op {
  Image* destination;
  const Image* first;
  const Image* second;
  int destinationX, destinationY;
  int firstX, firstY;
  int secondX, secondY;
  int width, height;
};

// Operation record of the rectangle fills.
struct FillOp {
  Image* image;
  int x, y, width, height;
  std::uint32_t color;
};

// Operation record of a mask drawn in a colour.
struct MaskOp {
  Image* destination;
  const Image* mask;
  int destinationX, destinationY;
  int maskX, maskY;
  int width, height;
  std::uint32_t color;
};

// What a row kernel gets: first pixel addresses and strides of both images.
struct RowBlit {
  std::uint8_t* dst;
  std::ptrdiff_t dstStride;
  const std::uint8_t* src;
  std::ptrdiff_t srcStride;
  int width, height;
  int opacity;
};
RowBlit rowBlit(const BlitOp& op);

// What a fill kernel gets.
struct RowFill {
  std::uint8_t* dst;
  std::ptrdiff_t stride;
  int width, height;
  std::uint32_t color;
};
RowFill rowFill(const FillOp& op);

// Dispatch on (destination format, source format): runs the kernel of the listed pair, or
// nothing when the pair is not listed.
struct BlitPair {
  std::int32_t destination;
  std::int32_t source;
  void (*kernel)(const BlitOp&);
};
void dispatchBlit(const BlitOp& op, std::initializer_list<BlitPair> table);

// The bytes of a colour in memory order B, G, R, A.
inline void colorBytes(std::uint32_t color, std::uint8_t out[4]) {
  out[0] = static_cast<std::uint8_t>(color);
  out[1] = static_cast<std::uint8_t>(color >> 8);
  out[2] = static_cast<std::uint8_t>(color >> 16);
  out[3] = static_cast<std::uint8_t>(color >> 24);
}

}  // namespace vell::image
