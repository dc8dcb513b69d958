#include "framework/gl/depth_buffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace vell::gl {
namespace {

// Cells are addressed through a byte stride, so they are written with memcpy: a stride that is
// not a multiple of 4 stays well defined.
void fillRow(std::uint8_t* row, std::int64_t count) {
  const std::int32_t far = DepthBuffer::kFar;
  for (std::int64_t i = 0; i < count; ++i) std::memcpy(row + 4 * i, &far, sizeof far);
}

std::int32_t* allocate(int width, int height, std::unique_ptr<std::int32_t[]>& memory) {
  const std::int64_t count = static_cast<std::int64_t>(width) * height;
  // The row stride in bytes must fit its signed 32-bit field too.
  if (width < 0 || height < 0 || count >= (std::int64_t{1} << 30) || width > INT32_MAX / 4) throw std::bad_alloc();
  memory.reset(new std::int32_t[static_cast<std::size_t>(count)]);
  return memory.get();
}

}  // namespace

DepthBuffer::DepthBuffer(int width, int height)
    : pixels_(allocate(width, height, memory_)), stride_(width * 4), width_(width), height_(height) {}

DepthBuffer::DepthBuffer(std::int32_t* cells, int strideBytes, int width, int height)
    : pixels_(cells), stride_(strideBytes), width_(width), height_(height) {}

void DepthBuffer::clear() { clearRect(0, 0, width_, height_); }

void DepthBuffer::clearRect(int x, int y, int width, int height) {
  const std::int64_t left = std::max<std::int64_t>(x, 0);
  const std::int64_t top = std::max<std::int64_t>(y, 0);
  const std::int64_t right = std::min<std::int64_t>(static_cast<std::int64_t>(x) + width, width_);
  const std::int64_t bottom = std::min<std::int64_t>(static_cast<std::int64_t>(y) + height, height_);
  if (left >= right || top >= bottom || pixels_ == nullptr) return;
  auto* base = reinterpret_cast<std::uint8_t*>(pixels_);
  for (std::int64_t r = top; r < bottom; ++r) fillRow(base + r * stride_ + 4 * left, right - left);
}

}  // namespace vell::gl
