#pragma once
// Drawing through a 3x3 matrix: the inverse of a float matrix, and the scan state that maps
// destination pixels back into the source in 13-bit fixed point (internal to the image
// library; the tests read the state directly).
#include <cstdint>

#include "framework/image/image.h"

namespace vell::imagecompo {

struct Inverse3x3 {
  bool valid = false;
  float m[9] = {};
};

// The inverse of a matrix given row by row: the adjugate times 1 / determinant, the
// determinant expanded along the first row. Not valid when the determinant is 0 or not a number.
Inverse3x3 invert3x3(const float* m);

}  // namespace vell::imagecompo

namespace vell::image {

// What every kernel of the transformed drawing reads. Source points are row vectors:
// (X, Y, W) = (x, y, 1) x M, drawn at (X / W, Y / W).
struct TransformSpans {
  bool valid = false;
  // The destination pixels that may be drawn (memory positions): the bounding box of the
  // mapped source rectangle cut to the clip rectangle.
  int destinationX = 0, destinationY = 0, destinationWidth = 0, destinationHeight = 0;
  // The source rectangle (memory positions, cut to the image) times 8192.
  std::int64_t sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;
  // Fixed-point source position of the first pixel's centre, and its steps per destination
  // column and row. Held in 64 bits so that no sum along a row or down the rectangle wraps.
  std::int64_t startU = 0, startV = 0;
  std::int64_t columnStepU = 0, columnStepV = 0, rowStepU = 0, rowStepV = 0;

  std::uint8_t* destination = nullptr;  // the first pixel of the destination rectangle
  std::int64_t destinationStride = 0;
  int destinationBytes = 0;
  const std::uint8_t* sourceBase = nullptr;  // memory position (0, 0) of the source
  std::int64_t sourceStride = 0;
  int sourceBytes = 0;

  // Composes the matrix with both origins (so it maps memory positions), cuts the source
  // rectangle (relative to the source's origin) to the source image and builds the state.
  void prepare(const Image& destinationImage, const Image& sourceImage, const float* matrix,
               int sx, int sy, int sw, int sh);
  // The geometric half: `matrix` maps source memory positions to destination memory positions;
  // (x, y, width, height) is the source rectangle in memory positions, inside the source.
  void build(std::uint8_t* destinationBase, int destinationPixelBytes,
             std::int64_t destinationRowStride, const std::uint8_t* source,
             int sourcePixelBytes, std::int64_t sourceRowStride, const float* matrix, float x,
             float y, float width, float height, const Rect& clip);
};

// The pixels of one destination row that land inside the source: `skip` pixels from the row's
// start, then `count` pixels; (u, v) is the row's start position on entry and the fixed-point
// position of the first drawn pixel on return.
struct TransformRun {
  int skip = 0;
  int count = 0;
};
TransformRun transformRun(const TransformSpans& spans, std::int64_t& u, std::int64_t& v);

}  // namespace vell::image
