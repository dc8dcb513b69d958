#pragma once
// The BMP writer: a 24-bit image as an uncompressed Windows bitmap (54-byte header, rows
// bottom-up, each padded with zero bytes to a multiple of 4).
#include <cstdint>
#include <string_view>

#include "framework/image/image.h"

namespace vell::io {
class OutputStream;
}

namespace vell::image {

// The row size in the file: 3 bytes a pixel, rounded up to a multiple of 4.
inline std::uint64_t bmpStride(std::uint64_t width) { return (width * 3 + 3) / 4 * 4; }
// The 54 header bytes of a 24-bit bottom-up bitmap of that size.
void writeBmpHeader(io::OutputStream& out, std::uint32_t width, std::uint32_t height);
// The whole file of the image into a stream, the bytes saveBmp writes; false, writing nothing,
// for an image saveBmp refuses. Stream errors pass through.
bool writeBmp(io::OutputStream& out, const Image& image);

// True when the whole file was written. False, without touching the file, for an image that is
// not an addressable ImageBRGB (or too large for the format's 32-bit sizes); false when the file
// cannot be opened. The bytes go to a temporary file in the same folder, renamed over the target
// once whole: a failed write throws io::IOException, leaving the previous file (or none) as it was.
// The whole image is written, whatever its origin, clip rectangle, row stride or orientation.
bool saveBmp(std::u16string_view path, const Image& image);

}  // namespace vell::image
