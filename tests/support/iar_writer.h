#pragma once
// A writer of IAR image archives for tests, fuzz seeds and the sample scenario: the file header
// ("iar ", major, minor, header size with padding), the information block, the offset table
// (4-byte offsets below version 3, 8-byte from 3 on) and per entry its image header (48 bytes
// for version 1, 64 for 2 and 3, 72 for 4), palette and pixel data, each stored or LZ-compressed
// (tests/support/lz_writer.h). Every entry kind has a builder; every field can be broken on
// purpose through the overrides.
//
//   auto file = writeIar({iarPlain(*rgb), iarComposite(8, 8, true, IarCommands().draw(0))});
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/image/image.h"
#include "tests/support/packed_image_writer.h"

namespace vell::testsupport {

struct IarEntry {
  std::uint16_t flags = 0;
  bool lzPalette = false, lzPixels = false;
  std::vector<std::uint8_t> palette;  // decoded: 4 bytes R, G, B, x per entry
  std::uint32_t paletteCount = 0;
  std::vector<std::uint8_t> pixels;   // decoded
  std::int32_t originX = 0, originY = 0, width = 0, height = 0, stride = 0;
  std::int32_t aux1[4] = {0, 0, 0, 0};
  std::int16_t aux2[4] = {0, 0, 0, 0};

  // Breaking fields: each replaces what the writer would put there.
  std::optional<std::uint8_t> paletteCompression, pixelCompression;
  std::optional<std::uint32_t> paletteSize, pixelSize, paletteStoredSize, pixelStoredSize;
  std::optional<std::vector<std::uint8_t>> storedPalette, storedPixels;  // bytes as written
};

struct IarOptions {
  std::string magic = "iar ";
  std::uint16_t major = 4, minor = 3;
  std::uint32_t headerPadding = 0;  // bytes after the 12-byte file header
  std::uint32_t infoPadding = 0;    // bytes after the 20-byte information block
  std::optional<std::uint32_t> headerSize, infoSize, tableSize, count;
  // Per entry: an absolute offset in place of the one the writer computes.
  std::vector<std::optional<std::uint64_t>> offsets;
};

// The image-header size of a version: 48 (major 1), 64 (2, 3) or 72 (4).
std::size_t iarHeaderSize(std::uint16_t major);
std::vector<std::uint8_t> writeIar(const std::vector<IarEntry>& entries, const IarOptions& options = {});

// A plain entry of an addressable image: ImageBI as 0x0001 with its palette (flag 0x0200),
// ImageBS as 0x0002, ImageBRGB as 0x001C, ImageBARGB as 0x003C; rows top first with the stride
// rounded up to 4; origin copied.
IarEntry iarPlain(const image::Image& img, bool lz = false);
// A packed entry: 0x011C (3-byte runs) or 0x013C.
IarEntry iarPacked(const PackedPicture& picture, bool argbRuns, bool lz = false);

// One row of a difference image: runs of {skip pixels, pixel bytes}.
struct IarDiffRun {
  std::uint16_t skip = 0;
  std::vector<std::uint8_t> pixels;  // count x bytes per pixel
};
using IarDiffRow = std::vector<IarDiffRun>;
// 0x081C / 0x083C over the base entry, rows from `firstRow`; runs hold 4-byte pixels when `argb`,
// else 3-byte ones.
IarEntry iarDifference(std::int32_t width, std::int32_t height, bool argb, std::uint32_t base,
                       std::uint32_t firstRow, const std::vector<IarDiffRow>& rows, bool lz = false);

// The command list of a composite.
class IarCommands {
 public:
  IarCommands& draw(std::uint32_t index);
  IarCommands& mask(std::uint32_t index);
  IarCommands& move(std::int16_t dx, std::int16_t dy);
  IarCommands& raw(std::uint8_t byte);
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};
// 0x101C / 0x103C.
IarEntry iarComposite(std::int32_t width, std::int32_t height, bool argb, const IarCommands& commands,
                      bool lz = false);

}  // namespace vell::testsupport
