#pragma once
// A writer of QTF image archives for tests, fuzz seeds and the sample scenario: "QTF0", the
// count, offsets measured from the end of the offset table, and per entry the 48-byte header,
// the skipped block and the pixel data (stored, or LZ through tests/support/lz_writer.h). Every
// field can be broken on purpose through the overrides.
//
//   auto file = writeQtf({qtfEntryFromImage(*img, true), qtfPackedEntry(picture, true, false)});
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/image/image.h"
#include "tests/support/packed_image_writer.h"

namespace vell::testsupport {

struct QtfEntry {
  bool lz = false;  // flags bit 1
  std::uint32_t extraFlags = 0;
  std::uint32_t indexedMarker = 0;
  std::vector<std::uint8_t> skipBlock;
  std::int32_t originX = 0, originY = 0, width = 0, height = 0;
  std::uint16_t kind = 0, bytesPerPixel = 0, stride = 0;
  std::vector<std::uint8_t> pixels;  // the decoded pixel data

  // Breaking fields: each replaces what the writer would put there.
  std::optional<std::uint32_t> decodedSize, skipSize, storedSize;
  std::optional<std::vector<std::uint8_t>> stored;  // the stored bytes as written (a hostile stream)
};

struct QtfOptions {
  std::string magic = "QTF0";
  std::optional<std::uint32_t> count;
  // Per entry: an offset in place of the one the writer computes.
  std::vector<std::optional<std::uint32_t>> offsets;
};

std::vector<std::uint8_t> writeQtf(const std::vector<QtfEntry>& entries, const QtfOptions& options = {});

// An entry of an addressable image: ImageBRGB as kind 2 / 3, ImageBARGB as 6 / 4, ImageBS as
// 2 / 1 without and ImageBI as 2 / 1 with the indexed marker; rows top first with the minimal
// stride; origin copied.
QtfEntry qtfEntryFromImage(const image::Image& img, bool lz);
// A packed entry: kind 1 / 3 (3-byte runs) or 5 / 4 (runs of every kind).
QtfEntry qtfPackedEntry(const PackedPicture& picture, bool argbRuns, bool lz);

}  // namespace vell::testsupport
