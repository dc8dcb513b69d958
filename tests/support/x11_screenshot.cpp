/*
 * Checks what a window really shows on an X server. Shell tools do the X work: xwd dumps the root
 * window and xwininfo reports the client area, each through a temporary file with a random name
 * that is parsed here. compareClientArea joins the two, cutting the client area out of the root
 * screenshot and comparing it with an expected image. Pixels are held as 0xRRGGBB throughout.
 */
#include "tests/support/x11_screenshot.h"

#include <algorithm>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace vell::testsupport {
namespace {

// Reads the most significant byte first and checks no bounds; readXwd makes sure of 100 bytes
// before using offsets up to 76.
std::uint32_t be32(const std::vector<unsigned char>& d, std::size_t off) {
  return (std::uint32_t{d[off]} << 24) | (std::uint32_t{d[off + 1]} << 16) | (std::uint32_t{d[off + 2]} << 8) | d[off + 3];
}

// Counts the zero bits below the mask: 0x00FF00 gives 8. An empty mask gives 0 instead of looping
// forever.
int shiftOf(std::uint32_t mask) {
  int s = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}

}  // namespace

std::optional<Screenshot> readXwd(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::vector<unsigned char> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (d.size() < 100) return std::nullopt;
  const std::uint32_t headerSize = be32(d, 0), format = be32(d, 8), width = be32(d, 16), height = be32(d, 20);
  const std::uint32_t byteOrder = be32(d, 28), bpp = be32(d, 44), bytesPerLine = be32(d, 48);
  const std::uint32_t rMask = be32(d, 56), gMask = be32(d, 60), bMask = be32(d, 64), ncolors = be32(d, 76);
  if (format != 2 || (bpp != 32 && bpp != 24) || width == 0 || height == 0 || width > 16384 || height > 16384)
    return std::nullopt;
  // Pixels follow the header and a colour table of 12 bytes per entry: a 160-byte header with 256
  // colours puts them at 160 + 3072 = 3232. The sum is 64-bit so that large header values cannot
  // wrap.
  const std::uint64_t start = std::uint64_t{headerSize} + std::uint64_t{ncolors} * 12;
  const std::uint32_t bytesPerPixel = bpp / 8;
  // Rows may be longer than their pixels, as padding, but not shorter. With the total checked
  // against the file size, the loops below stay inside the data.
  if (bytesPerLine < width * bytesPerPixel || start + std::uint64_t{bytesPerLine} * height > d.size()) return std::nullopt;
  Screenshot s;
  s.width = static_cast<int>(width);
  s.height = static_cast<int>(height);
  s.pixels.resize(std::size_t{width} * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t o = static_cast<std::size_t>(start + std::uint64_t{y} * bytesPerLine + std::uint64_t{x} * bytesPerPixel);
      std::uint32_t v = 0;
      for (std::uint32_t i = 0; i < bytesPerPixel; ++i) {
        const std::uint32_t byte = d[o + i];
        // For 24 bits the bytes 11 22 33 become 0x332211 with byte order 0 and 0x112233 otherwise.
        v |= byteOrder == 0 ? byte << (8 * i) : byte << (8 * (bytesPerPixel - 1 - i));
      }
      // The masks decide where each channel sits, and the shifts bring it down to bit 0 before
      // repacking. This expects channels of eight bits.
      const std::uint32_t r = (v & rMask) >> shiftOf(rMask), g = (v & gMask) >> shiftOf(gMask), b = (v & bMask) >> shiftOf(bMask);
      s.pixels[std::size_t{y} * width + x] = (r << 16) | (g << 8) | b;
    }
  }
  return s;
}

std::optional<Screenshot> takeRootScreenshot() {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("vell-screenshot-" + std::to_string(std::random_device{}()) + ".xwd");
  const std::string command = "xwd -root -silent -out '" + file.string() + "'";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  auto shot = readXwd(file.string());
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing and losing the screenshot.
  std::filesystem::remove(file, ec);
  return shot;
}

int runBashScript(const std::string& script) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("vell-script-" + std::to_string(std::random_device{}()) + ".sh");
  {
    // The inner scope closes the stream, so the whole script is on disk before bash opens it.
    std::ofstream out(file);
    if (!out) return -1;
    out << script << "\n";
  }
  const int status = std::system(("bash '" + file.string() + "'").c_str());
  std::error_code ec;
  std::filesystem::remove(file, ec);
  if (status == -1) return -1;
  // An ordinary end gives the script's own exit code; a script ended by a signal gives -1, like
  // one that could not be written or started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

PixelBox windowClientGeometry(const std::string& title) {
  const std::string file = "/tmp/vell-e2e-geometry-" + std::to_string(std::random_device{}());
  PixelBox b;
  if (runBashScript("xwininfo -name '" + title + "' > '" + file + "'") == 0) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      // Leaves the field alone when the key is not on this line, so each line can be tried against
      // all four keys. The search is case-sensitive, so "Border width:" does not count as
      // "Width:".
      auto value = [&](const char* key, int& out) {
        const auto at = line.find(key);
        if (at != std::string::npos) out = std::stoi(line.substr(at + std::strlen(key)));
      };
      value("Absolute upper-left X:", b.x);
      value("Absolute upper-left Y:", b.y);
      value("Width:", b.width);
      value("Height:", b.height);
    }
  }
  std::remove(file.c_str());
  return b;
}

PixelBox findColourBox(const Screenshot& shot, std::uint32_t rgb) {
  // Starts with an inverted box, so the first match sets all four bounds; maxX still at -1 means
  // the colour was not found. The bounds are inclusive, hence the + 1: a single pixel gives a 1 by
  // 1 box.
  int minX = shot.width, minY = shot.height, maxX = -1, maxY = -1;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (shot.at(x, y) != rgb) continue;
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
      minY = std::min(minY, y);
      maxY = std::max(maxY, y);
    }
  }
  if (maxX < 0) return {};
  return PixelBox{minX, minY, maxX - minX + 1, maxY - minY + 1};
}

// No value means that no comparison took place, because the client size differed or the screenshot
// failed; an empty string means a match; other text describes the first differing pixel in row
// order. The seen image is replaced only once both checks have passed.
std::optional<std::string> compareClientArea(const std::string& title, const image::ImageBRGB& expected,
                                             std::shared_ptr<image::ImageBRGB>& seen, const PixelBox& region) {
  const bool whole = region.width <= 0 || region.height <= 0;
  const auto inRegion = [&](int x, int y) {
    return whole || (x >= region.x && y >= region.y && x < region.x + region.width && y < region.y + region.height);
  };
  const PixelBox client = windowClientGeometry(title);
  if (client.width != expected.width() || client.height != expected.height()) return std::nullopt;
  const auto shot = takeRootScreenshot();
  if (!shot) return std::nullopt;
  seen = image::ImageBRGB::create(client.width, client.height, 4);
  std::string first;
  for (int y = 0; y < client.height; ++y)
    for (int x = 0; x < client.width; ++x) {
      const int sx = client.x + x, sy = client.y + y;
      // Parts of the window beyond the right or bottom edge of the screen count as black.
      const std::uint32_t got = sx < shot->width && sy < shot->height ? shot->at(sx, sy) : 0;
      seen->setPixel(x, y, 0xFF000000u | got);
      // The loop goes on after the first difference because seen must receive the whole client
      // area, including pixels outside the region.
      if (first.empty() && inRegion(x, y) && got != expected.getPixelRgb(x, y)) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "pixel %d,%d is %06X, want %06X", x, y, got, expected.getPixelRgb(x, y));
        first = buf;
      }
    }
  return first;
}

}  // namespace vell::testsupport
