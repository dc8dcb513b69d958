#pragma once
// One signed 32-bit depth per pixel of a canvas. A depth z is stored as z x 2^30, smaller is
// nearer, and a pixel passes when the stored value is greater than or equal to the new one.
#include <cstdint>
#include <memory>

namespace vell::gl {

class DepthBuffer {
 public:
  // The far value that clearing writes.
  static constexpr std::int32_t kFar = 0x7FFFFFFF;

  // Allocates width x height cells (row stride width x 4), not initialised. Throws
  // std::bad_alloc when width x height is 2^30 or more, a size is negative, or a row of
  // width x 4 bytes does not fit a signed 32-bit stride.
  DepthBuffer(int width, int height);
  // A buffer over cells owned elsewhere: strideBytes apart, at least width cells per row.
  DepthBuffer(std::int32_t* cells, int strideBytes, int width, int height);

  DepthBuffer(const DepthBuffer&) = delete;
  DepthBuffer& operator=(const DepthBuffer&) = delete;

  std::int32_t* pixels() const { return pixels_; }
  int rowStride() const { return stride_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // Writes kFar into every cell; bytes between rows are left alone.
  void clear();
  // Writes kFar into the part of the rectangle inside [0, width) x [0, height).
  void clearRect(int x, int y, int width, int height);

 private:
  std::unique_ptr<std::int32_t[]> memory_;
  std::int32_t* pixels_ = nullptr;
  int stride_ = 0;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace vell::gl
