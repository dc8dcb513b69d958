#pragma once
// The program's icon, drawn at build time and embedded as the resource "ID_ICON_APP" of type
// "ICON" (an IAR archive of one ARGB entry, framework/image/icon.h): a dark blue rounded tile
// with a white speech balloon holding three coloured tiles, the words of a story in a mosaic.
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/image/image.h"

namespace vell::samples {

inline constexpr int kAppIconSize = 64;

// 0xAARRGGBB, not premultiplied, rows top first; edges smoothed by 4 x 4 samples a pixel.
std::vector<std::uint32_t> drawAppIcon();
std::shared_ptr<image::ImageBARGB> appIconImage();
// The resource's bytes.
std::vector<std::uint8_t> appIconArchive();

}  // namespace vell::samples
