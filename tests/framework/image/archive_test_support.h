#pragma once
// Fixture helpers shared by the image-archive tests: archive bytes as a file in the test's output
// folder, and pictures of seeded random bytes.
#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "framework/image/image.h"
#include "tests/support/image_dump.h"

namespace vell::image::archivetest {

// Writes the bytes as `name` in the test's output folder; answers the path to load them from.
inline std::u16string writeFile(const std::vector<std::uint8_t>& bytes, const std::string& name) {
  const auto path = testsupport::testOutputDir() / name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path.u16string();
}

// A w x h image of the format (BRGB, BARGB, BS, else BI) whose row bytes are byteOf(r) of the
// successive numbers r of an mt19937 seeded with `seed`.
template <class ByteOf>
std::shared_ptr<Image> randomImage(int format, int w, int h, unsigned seed, ByteOf byteOf) {
  std::shared_ptr<Image> img;
  switch (format) {
    case kFormatBRGB: img = ImageBRGB::create(w, h); break;
    case kFormatBARGB: img = ImageBARGB::create(w, h); break;
    case kFormatBS: img = ImageBS::create(w, h); break;
    default: img = ImageBI::create(w, h); break;
  }
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w * img->bytesPerPixel(); ++x) img->pixelAddress(0, y)[x] = byteOf(static_cast<std::uint32_t>(rng()));
  }
  return img;
}

}  // namespace vell::image::archivetest
