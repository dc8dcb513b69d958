/*
 * Builds a QTF file in memory: magic, entry count, one offset per entry, then the bodies, each a
 * 48-byte header followed by skip block and stored pixels. The two entry makers fill a QtfEntry
 * from an image or a packed picture, and writeQtf serialises it, letting set overrides replace the
 * computed sizes and offsets.
 */
#include "tests/support/qtf_writer.h"

#include <cstring>

#include "tests/support/byte_buffer.h"
#include "tests/support/lz_writer.h"

namespace vell::testsupport {

namespace {

// Rows top first, `stride` bytes each (the row bytes, then zero padding).
std::vector<std::uint8_t> rowsOf(const image::Image& img, std::size_t stride) {
  // The stride must be at least this long, or the last row would be copied past the end of the
  // buffer.
  const std::size_t rowBytes = static_cast<std::size_t>(img.width()) * img.bytesPerPixel();
  std::vector<std::uint8_t> out(stride * static_cast<std::size_t>(img.height()), 0);
  for (int y = 0; y < img.height(); ++y) {
    if (rowBytes) std::memcpy(out.data() + stride * y, img.pixelAddress(0, y), rowBytes);
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> writeQtf(const std::vector<QtfEntry>& entries, const QtfOptions& options) {
  std::vector<std::vector<std::uint8_t>> bodies;
  for (const QtfEntry& e : entries) {
    // Given stored bytes win over compression, yet the flag below still follows `lz`, so the two
    // can disagree.
    const std::vector<std::uint8_t> stored = e.stored ? *e.stored : e.lz ? lzCompress(e.pixels) : e.pixels;
    std::vector<std::uint8_t> b;
    put32(b, (e.lz ? 2u : 0u) | e.extraFlags);
    put32(b, e.indexedMarker);
    put32(b, e.decodedSize.value_or(static_cast<std::uint32_t>(e.pixels.size())));
    put32(b, e.skipSize.value_or(static_cast<std::uint32_t>(e.skipBlock.size())));
    put32(b, e.storedSize.value_or(static_cast<std::uint32_t>(stored.size())));
    put32(b, static_cast<std::uint32_t>(e.originX));
    put32(b, static_cast<std::uint32_t>(e.originY));
    put32(b, static_cast<std::uint32_t>(e.width));
    put32(b, static_cast<std::uint32_t>(e.height));
    put16(b, e.kind);
    put16(b, e.bytesPerPixel);
    put16(b, e.stride);
    // The fields fill 42 bytes (nine of 4, three of 2); six zeros complete the header.
    b.resize(48, 0);
    b.insert(b.end(), e.skipBlock.begin(), e.skipBlock.end());
    b.insert(b.end(), stored.begin(), stored.end());
    bodies.push_back(std::move(b));
  }
  std::vector<std::uint8_t> out(options.magic.begin(), options.magic.end());
  put32(out, options.count.value_or(static_cast<std::uint32_t>(entries.size())));
  // Offsets count from the first body, not from the file's start: bodies of 60 and 50 bytes get 0
  // and 60. A forced offset changes only its own field, as the sum keeps following the real sizes.
  std::uint32_t at = 0;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    const bool forced = i < options.offsets.size() && options.offsets[i];
    put32(out, forced ? *options.offsets[i] : at);
    at += static_cast<std::uint32_t>(bodies[i].size());
  }
  for (const auto& b : bodies) out.insert(out.end(), b.begin(), b.end());
  return out;
}

QtfEntry qtfEntryFromImage(const image::Image& img, bool lz) {
  QtfEntry e;
  e.lz = lz;
  e.originX = img.originX();
  e.originY = img.originY();
  e.width = img.width();
  e.height = img.height();
  e.bytesPerPixel = static_cast<std::uint16_t>(img.bytesPerPixel());
  switch (img.pixelFormat()) {
    case image::kFormatBRGB: e.kind = 2; break;
    case image::kFormatBARGB: e.kind = 6; break;
    case image::kFormatBS: e.kind = 2; break;
    case image::kFormatBI:
      e.kind = 2;
      // The kind is 2 here as well, so the marker is what sets indexed pixels apart.
      e.indexedMarker = 1;
      break;
    default: break;
  }
  // Rows are stored without padding. The field has 16 bits, so at 4 bytes per pixel the width may
  // reach 16383.
  e.stride = static_cast<std::uint16_t>(img.width() * img.bytesPerPixel());
  e.pixels = rowsOf(img, e.stride);
  return e;
}

QtfEntry qtfPackedEntry(const PackedPicture& picture, bool argbRuns, bool lz) {
  QtfEntry e;
  e.lz = lz;
  e.width = picture.width;
  e.height = picture.height;
  e.kind = argbRuns ? 5 : 1;
  e.bytesPerPixel = argbRuns ? 4 : 3;
  // The decoded size written later is that of these encoded runs, not width times height.
  e.pixels = argbRuns ? encodePackedArgb(picture) : encodePackedRgb(picture);
  return e;
}

}  // namespace vell::testsupport
