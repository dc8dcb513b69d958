#pragma once
// The BMP writer: a 24-bit image as an uncompressed Windows bitmap (54-byte header, rows
// bottom-up, each padded with zero bytes to a multiple of 4).
#include <string_view>

#include "framework/image/image.h"

namespace vell::image {

// True when the whole file was written. False, without touching the file, for an image that is
// not an addressable ImageBRGB (or too large for the format's 32-bit sizes); false when the file
// cannot be opened. A failed write throws io::IOException, leaving the file as far as it got.
// The whole image is written, whatever its origin, clip rectangle, row stride or orientation.
bool saveBmp(std::u16string_view path, const Image& image);

}  // namespace vell::image
