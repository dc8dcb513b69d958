#pragma once
// What the filter operations that replace destination pixels (box blur, waves) share: the
// clearing of a rectangle given in memory positions (internal to the image library).
#include <cstdint>
#include <cstring>

#include "framework/image/image.h"

namespace vell::image::filter {

// Writes colour 0 into a rectangle of memory positions inside the clip rectangle, as
// `Image::setRect` with colour 0 does: zero bytes in the 3-byte, 4-byte and single-channel
// formats, nothing in the others.
inline void clearMemoryRect(Image& img, std::int64_t x, std::int64_t y, std::int64_t width,
                            std::int64_t height) {
  if (width <= 0 || height <= 0) return;
  const std::int32_t f = img.pixelFormat();
  if (f != kFormatBRGB && f != kFormatBARGB && f != kFormatBS) return;
  const auto bytes =
      static_cast<std::size_t>(width) * static_cast<std::size_t>(img.bytesPerPixel());
  for (std::int64_t r = 0; r < height; ++r) {
    std::memset(img.pixelAddress(static_cast<int>(x), static_cast<int>(y + r)), 0, bytes);
  }
}

}  // namespace vell::image::filter
