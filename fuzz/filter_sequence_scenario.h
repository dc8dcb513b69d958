#pragma once
// The fixed scenario of the filter-sequence fuzz target and its seeder: three picture resources
// ("mask" an 8-bit gradient, "blend" an ARGB picture off the origin, "rgb" a 24-bit picture) in
// an IAR archive written into a private temporary folder, and the source picture the sequences
// filter.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "framework/image/image.h"
#include "tests/support/picture_scenario.h"

namespace filterfuzz {

inline std::shared_ptr<vell::image::Image> gradient(int width, int height, int originX, int originY) {
  auto img = vell::image::ImageBARGB::create(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = img->pixelAddress(x, y);
      p[0] = static_cast<std::uint8_t>(20 * x);
      p[1] = static_cast<std::uint8_t>(30 * y);
      p[2] = 77;
      p[3] = static_cast<std::uint8_t>(255 - 9 * (x + y));
    }
  }
  img->setOrigin(originX, originY);
  return img;
}

// The scenario and its folder, removed again when it goes.
struct Scenario {
  std::filesystem::path folder;
  std::unique_ptr<kiv::SecReader> reader;
  Scenario() {
    std::string dir = (std::filesystem::temp_directory_path() / "vell-filter-fuzz-XXXXXX").string();
    if (!::mkdtemp(dir.data())) return;
    folder = dir;
    auto mask = vell::image::ImageBS::create(8, 8);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) mask->pixelAddress(x, y)[0] = static_cast<std::uint8_t>(32 * x + 4 * y);
    auto rgb = vell::image::ImageBRGB::create(4, 4);
    rgb->setRect(0, 0, 4, 4, 0x00336699);
    reader = layerstest::openPictureScenario(folder, {{"mask", mask}, {"blend", gradient(6, 5, 2, 3)}, {"rgb", rgb}});
  }
  ~Scenario() {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
  Scenario(const Scenario&) = delete;
  Scenario& operator=(const Scenario&) = delete;
};

// The picture every sequence filters.
inline std::shared_ptr<vell::image::Image> source() { return gradient(16, 12, 3, 2); }

}  // namespace filterfuzz
