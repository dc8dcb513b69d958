// The IAR reader over arbitrary bytes: every entry the bytes name (a few at most, with their
// auxiliary rectangles) loads or gives null, without a read outside the archive, a write
// outside an image, or endless recursion through references; a loaded image is drawn.
#include <cstddef>
#include <cstdint>
#include <span>

#include "framework/image/iar.h"
#include "framework/image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto canvas = vell::image::ImageBARGB::create(16, 16);
  for (std::int32_t index : {0, 1, 2, 3}) {
    const auto img = vell::image::loadIarMemory(bytes, index, true);
    if (!img) continue;
    // Origins can be any 32-bit value: draw the memory from (0, 0) without negating them.
    img->setOrigin(0, 0);
    canvas->drawImage(img.get(), 0, 0, 0, 0, img->width(), img->height());
  }
  return 0;
}
