// Writes the seed corpus of the IAR reader's fuzz target: small archives of every entry kind
// and version, with difference and composite entries and a cycle, made by the test-support
// writer.
#include <string>
#include <vector>

#include "framework/image/image.h"
#include "fuzz/seed_files.h"
#include "tests/support/iar_writer.h"

using namespace vell;
using namespace vell::testsupport;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  SeedFiles put(argv[1], ".iar");
  auto rgb = image::ImageBRGB::create(3, 2);
  auto argb = image::ImageBARGB::create(4, 2);
  auto gray = image::ImageBS::create(2, 2);
  auto indexed = image::ImageBI::create(2, 1);
  rgb->setPixel(1, 1, 0xFF112233);
  argb->setPixel(2, 0, 0x80445566);
  gray->setPixel(0, 1, 0xFF808080);
  indexed->palette()[1] = 0xFF00FF00;
  PackedPicture pic{3, 2, {}};
  for (int i = 0; i < 6; ++i) pic.pixels.push_back({static_cast<PackedKind>(i % 3), 10, 20, 30, 128});
  const std::vector<IarDiffRow> rows = {{{1, {1, 2, 3, 4}}}};
  const std::vector<IarEntry> entries = {
      iarPlain(*argb),
      iarDifference(4, 2, true, 0, 1, rows, true),
      iarComposite(6, 3, true, IarCommands().draw(0).move(1, 1).draw(1).mask(3)),
      iarPlain(*gray, true),
      iarPlain(*rgb),
      iarPlain(*indexed, true),
      iarPacked(pic, false),
      iarPacked(pic, true, true),
  };
  const std::pair<std::uint16_t, std::uint16_t> versions[] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {4, 3}, {4, 7}};
  for (const auto& [major, minor] : versions) {
    IarOptions o;
    o.major = major;
    o.minor = minor;
    std::vector<IarEntry> e = entries;
    if (major < 2) e.resize(1);  // no difference entries before version 2
    put(writeIar(e, o));
  }
  IarOptions padded;
  padded.headerPadding = 4;
  padded.infoPadding = 8;
  put(writeIar({iarPlain(*rgb, true), iarPacked(pic, true)}, padded));
  // Entry 0 and entry 1 refer to each other.
  put(writeIar({iarDifference(4, 2, true, 1, 0, {}), iarComposite(4, 2, true, IarCommands().draw(0))}));
  return 0;
}
