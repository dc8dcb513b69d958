/*
 * Serialises an image as a bitmap: one size check guards both entry points, then the header and
 * the rows go to a stream. The file variant runs the same writer over a temporary file and commits
 * it last.
 */
#include "framework/image/bmp.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/io/stream_file.h"

namespace vell::image {

namespace {

void put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
// Little-endian, low half first: 54 is stored as 36 00 00 00 in hex.
void put32(std::uint8_t* p, std::uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

}  // namespace

namespace {
// The size of the image in the file, or false when saveBmp refuses it.
bool bmpSize(const Image& image, std::uint64_t& width, std::uint64_t& height) {
  if (!image.isAddressable() || image.pixelFormat() != kFormatBRGB) return false;
  width = image.width() > 0 ? static_cast<std::uint64_t>(image.width()) : 0;
  height = image.height() > 0 ? static_cast<std::uint64_t>(image.height()) : 0;
  // Computed in 64 bits, so the limit is tested before the header narrows the sizes.
  return 54 + bmpStride(width) * height <= 0xFFFFFFFFu;
}
}  // namespace

void writeBmpHeader(io::OutputStream& out, std::uint32_t width, std::uint32_t height) {
  // For 5 by 2 pixels a row takes 16 bytes, so the data is 32 and the file 86.
  const std::uint32_t dataSize = static_cast<std::uint32_t>(bmpStride(width) * height);
  std::uint8_t h[54] = {};
  h[0] = 'B';
  h[1] = 'M';
  put32(h + 2, 54 + dataSize);
  put32(h + 10, 54);
  put32(h + 14, 40);
  put32(h + 18, width);
  // A positive height marks the rows as bottom-up, matching the loop in writeBmp.
  put32(h + 22, height);
  put16(h + 26, 1);
  put16(h + 28, 24);
  put32(h + 34, dataSize);
  out.write(h, sizeof h);
}

bool writeBmp(io::OutputStream& out, const Image& image) {
  std::uint64_t width = 0, height = 0;
  if (!bmpSize(image, width, height)) return false;
  writeBmpHeader(out, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  const std::uint64_t rowSize = width * 3;
  const std::uint64_t paddedRow = bmpStride(width);
  // Only the first rowSize bytes are ever overwritten, so the padding stays zero.
  std::vector<std::uint8_t> row(static_cast<std::size_t>(paddedRow), 0);
  for (std::uint64_t y = height; y-- > 0;) {
    if (rowSize) std::memcpy(row.data(), image.pixelAddress(0, static_cast<int>(y)), static_cast<std::size_t>(rowSize));
    out.write(row.data(), static_cast<std::uint32_t>(paddedRow));
  }
  return true;
}

bool saveBmp(std::u16string_view path, const Image& image) {
  std::uint64_t width = 0, height = 0;
  if (!bmpSize(image, width, height)) return false;
  // Into a temporary file renamed over the target, so a failed write leaves the previous file.
  io::AtomicFileOutputStream out(path);
  if (!out.isOpen()) return false;
  // The size check has already passed, so the result needs no test; an exception here skips the
  // commit.
  writeBmp(out, image);
  out.commit();
  return true;
}

}  // namespace vell::image
