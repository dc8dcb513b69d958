/*
 * Compares two images byte by byte and leaves pictures on disk when they differ. imagesEqual
 * checks format and size, then the pixels, and calls dumpImage only for a failure. dumpImage
 * splits colour and alpha into separate files in the folder that testOutputDir creates for the
 * running test.
 */
#include "tests/support/image_dump.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace vell::testsupport {

namespace {

std::string sanitized(std::string s) {
  for (char& c : s) {
    // Path separators become underscores too, so a suite named A/B gives the single folder level
    // A_B. The cast matters because isalnum is undefined for negative char values.
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) c = '_';
  }
  return s;
}

void writeNetpbm(const std::filesystem::path& path, const char* magic, int w, int h,
                 const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << magic << "\n" << w << " " << h << "\n255\n";
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

std::filesystem::path testOutputDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // The test info is null outside a running test, for example in suite setup of a whole program,
  // hence the fallback name.
  std::string leaf = info ? std::string(info->test_suite_name()) + "." + info->name() : "no-test";
  const std::filesystem::path dir = std::filesystem::current_path() / "test-output" / sanitized(leaf);
  std::filesystem::create_directories(dir);
  return dir;
}

std::string dumpImage(const image::Image& img, const std::string& name) {
  const std::filesystem::path base = testOutputDir() / sanitized(name);
  const int w = img.width(), h = img.height();
  const int bpp = img.bytesPerPixel();
  if (!img.isAddressable() || w <= 0 || h <= 0) return "(nothing to dump for " + name + ")";
  std::vector<std::uint8_t> rgb, gray;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = img.pixelAddress(x, y);
      if (bpp >= 3) {
        // Memory holds blue, green, red, while P6 expects red first, so the bytes go out in
        // reverse. A fourth byte is alpha and goes to the gray picture.
        rgb.push_back(p[2]);
        rgb.push_back(p[1]);
        rgb.push_back(p[0]);
        if (bpp == 4) gray.push_back(p[3]);
      } else {
        gray.push_back(p[0]);
      }
    }
  }
  std::string written;
  if (!rgb.empty()) {
    const auto path = base.string() + ".ppm";
    writeNetpbm(path, "P6", w, h, rgb);
    written += path;
  }
  if (!gray.empty()) {
    // Gray data is the whole picture when there is no colour, and the alpha channel otherwise; the
    // suffix tells the two apart.
    const auto path = base.string() + (rgb.empty() ? ".pgm" : "-alpha.pgm");
    writeNetpbm(path, "P5", w, h, gray);
    written += (written.empty() ? "" : ", ") + path;
  }
  return written;
}

::testing::AssertionResult imagesEqual(const image::Image& expected, const image::Image& actual,
                                       const std::string& name) {
  std::ostringstream why;
  // This must come first: equal format and size let the loops below use one set of bounds and one
  // pixel width for both images.
  if (expected.pixelFormat() != actual.pixelFormat() || expected.width() != actual.width() ||
      expected.height() != actual.height()) {
    why << "format/size differ: expected format " << expected.pixelFormat() << " "
        << expected.width() << "x" << expected.height() << ", actual format "
        << actual.pixelFormat() << " " << actual.width() << "x" << actual.height();
  } else if (expected.isAddressable()) {
    const int bpp = expected.bytesPerPixel();
    int mismatches = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < expected.height(); ++y) {
      for (int x = 0; x < expected.width(); ++x) {
        if (std::memcmp(expected.pixelAddress(x, y), actual.pixelAddress(x, y),
                        static_cast<std::size_t>(bpp)) != 0) {
          // Only the first mismatch records its position, but counting goes on so that the message
          // can tell a stray pixel from a wholly different picture.
          if (mismatches++ == 0) {
            firstX = x;
            firstY = y;
          }
        }
      }
    }
    if (mismatches == 0) return ::testing::AssertionSuccess();
    char bytes[64];
    auto hex = [&](const image::Image& img) {
      const std::uint8_t* p = img.pixelAddress(firstX, firstY);
      std::string s;
      for (int i = 0; i < bpp; ++i) {
        std::snprintf(bytes, sizeof bytes, "%s%02x", i ? " " : "", p[i]);
        s += bytes;
      }
      return s;
    };
    why << mismatches << " pixel(s) differ; first at memory (" << firstX << ", " << firstY
        << "): expected [" << hex(expected) << "] actual [" << hex(actual) << "]";
  } else {
    // Without addressable pixels there is nothing to compare, so matching format and size count as
    // equal.
    return ::testing::AssertionSuccess();
  }
  why << "\n  expected picture: " << dumpImage(expected, name + "-expected")
      << "\n  actual picture:   " << dumpImage(actual, name + "-actual");
  return ::testing::AssertionFailure() << why.str();
}

}  // namespace vell::testsupport
