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
void put32(std::uint8_t* p, std::uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

}  // namespace

bool saveBmp(std::u16string_view path, const Image& image) {
  if (!image.isAddressable() || image.pixelFormat() != kFormatBRGB) return false;
  const std::uint64_t width = image.width() > 0 ? static_cast<std::uint64_t>(image.width()) : 0;
  const std::uint64_t height = image.height() > 0 ? static_cast<std::uint64_t>(image.height()) : 0;
  const std::uint64_t rowSize = width * 3;
  const std::uint64_t paddedRow = (rowSize + 3) / 4 * 4;
  const std::uint64_t dataSize = paddedRow * height;
  if (54 + dataSize > 0xFFFFFFFFu) return false;

  io::FileOutputStream out(path);
  if (!out.isOpen()) return false;
  std::uint8_t h[54] = {};
  h[0] = 'B';
  h[1] = 'M';
  put32(h + 2, static_cast<std::uint32_t>(54 + dataSize));
  put32(h + 10, 54);
  put32(h + 14, 40);
  put32(h + 18, static_cast<std::uint32_t>(width));
  put32(h + 22, static_cast<std::uint32_t>(height));
  put16(h + 26, 1);
  put16(h + 28, 24);
  put32(h + 34, static_cast<std::uint32_t>(dataSize));
  out.write(h, sizeof h);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(paddedRow), 0);
  for (std::uint64_t y = height; y-- > 0;) {
    if (rowSize) std::memcpy(row.data(), image.pixelAddress(0, static_cast<int>(y)), static_cast<std::size_t>(rowSize));
    out.write(row.data(), static_cast<std::uint32_t>(paddedRow));
  }
  out.close();
  return true;
}

}  // namespace vell::image
