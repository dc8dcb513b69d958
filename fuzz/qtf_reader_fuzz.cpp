// The QTF reader over arbitrary bytes: every entry the bytes name (a few at most) loads or
// gives null, without a read outside the archive; a loaded image is drawn, so its pixels and
// packed runs are walked too.
#include <cstddef>
#include <cstdint>
#include <span>

#include "framework/image/image.h"
#include "framework/image/qtf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto canvas = vell::image::ImageBRGB::create(16, 16);
  for (std::int32_t index : {0, 1, 2, -1}) {
    const auto img = vell::image::loadQtfMemory(bytes, index);
    if (!img) continue;
    // Origins can be any 32-bit value: draw the memory from (0, 0) without negating them.
    img->setOrigin(0, 0);
    canvas->drawImage(img.get(), 0, 0, 0, 0, img->width(), img->height());
  }
  return 0;
}
