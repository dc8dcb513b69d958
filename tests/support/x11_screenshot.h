#pragma once
// Screenshots of the X server's root window for the end-to-end tests (the SDL backend under
// Xvfb): `xwd` writes the picture and this reads its ZPixmap data as 0xRRGGBB pixels.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/image/image.h"

namespace vell::testsupport {

struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0xRRGGBB, row by row
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

struct PixelBox {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PixelBox&) const = default;
};

// Takes a screenshot of the whole screen; nothing when xwd fails or writes something unreadable.
std::optional<Screenshot> takeRootScreenshot();
// Reads an XWD file (24- or 32-bit TrueColor ZPixmap).
std::optional<Screenshot> readXwd(const std::string& path);
// Runs a bash script (written to a temporary file, so no quoting passes through another
// shell); answers its exit status, -1 when it could not run.
int runBashScript(const std::string& script);
// The client area of the top-level window with this title as the X server has it (the window
// manager's frame around it may have the same colours, so a screenshot alone does not tell the
// client's edges); empty when xwininfo finds no such window.
PixelBox windowClientGeometry(const std::string& title);
// The client area of the window with this title against a picture: "" when it shows the
// picture pixel for pixel (within `region` of the client area, when it is not empty), else the
// first pixel that differs; nothing while there is no such window of the picture's size. `seen`
// gets the client area as the screenshot has it.
std::optional<std::string> compareClientArea(const std::string& title, const image::ImageBRGB& expected,
                                             std::shared_ptr<image::ImageBRGB>& seen, const PixelBox& region = {});
// The bounding box of the pixels of one colour; empty when there is none.
PixelBox findColourBox(const Screenshot& shot, std::uint32_t rgb);

}  // namespace vell::testsupport
