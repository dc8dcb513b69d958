#include "samples/sample_pictures.h"

namespace vell::samples {

namespace {

// A background: colour bands that differ in every picture, so any mix of two shows.
std::shared_ptr<image::Image> background(std::uint32_t seed) {
  auto img = image::ImageBRGB::create(kSampleWidth, kSampleHeight);
  for (int y = 0; y < kSampleHeight; ++y)
    for (int x = 0; x < kSampleWidth; ++x) {
      const std::uint32_t band = static_cast<std::uint32_t>((x / 40 + y / 30 + seed) % 4);
      img->setPixel(x, y, 0xFF000000 | (((band * 60 + seed * 70) & 0xFF) << 16) |
                              ((static_cast<std::uint32_t>(x * 255 / kSampleWidth) ^ (seed * 90)) & 0xFF) << 8 |
                              (static_cast<std::uint32_t>(y * 255 / kSampleHeight) & 0xFF));
    }
  return img;
}

}  // namespace

std::vector<std::shared_ptr<image::Image>> samplePictures() {
  auto rule = image::ImageBS::create(kSampleWidth, kSampleHeight);
  for (int y = 0; y < kSampleHeight; ++y)
    for (int x = 0; x < kSampleWidth; ++x)
      rule->pixelAddress(x, y)[0] = static_cast<std::uint8_t>((x + y) * 255 / (kSampleWidth + kSampleHeight));
  return {background(0), background(1), background(2), rule};
}

}  // namespace vell::samples
