#pragma once
// Writer of the packed run-length pixel data of `ImageCRGB` and `ImageCARGB` (a row offset
// table, then per row a run count and the runs), for tests of the packed-source kernels and of
// the archive readers that produce such images.
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/image/image.h"

namespace vell::testsupport {

enum class PackedKind { kTransparent, kOpaque, kTranslucent };

struct PackedPixel {
  PackedKind kind = PackedKind::kTransparent;
  std::uint8_t b = 0, g = 0, r = 0, a = 255;
};

// Row-major pixels of a packed picture.
struct PackedPicture {
  int width = 0;
  int height = 0;
  std::vector<PackedPixel> pixels;
  const PackedPixel& at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Runs longer than `maxRun` pixels are cut into several runs of one kind; transparent pixels at
// the end of a row get no run (the row ends early). In the 3-byte form translucent pixels are
// written as plain pixels.
std::vector<std::uint8_t> encodePackedRgb(const PackedPicture& picture, int maxRun = 0xFFFF);
std::vector<std::uint8_t> encodePackedArgb(const PackedPicture& picture, int maxRun = 0x3FFF);

std::shared_ptr<image::ImageCRGB> makeImageCRGB(const PackedPicture& picture, int maxRun = 0xFFFF);
std::shared_ptr<image::ImageCARGB> makeImageCARGB(const PackedPicture& picture,
                                                  int maxRun = 0x3FFF);

}  // namespace vell::testsupport
