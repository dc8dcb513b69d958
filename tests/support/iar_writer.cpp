/*
 * Turns pictures, packed runs, row differences and command lists into the bytes of an archive held
 * in memory. Each builder fills an IarEntry with decoded data; writeIar then has body() compress
 * it where asked and put the image header in front, and places the results behind the file header,
 * information block and offset table. An override changes what is written in its place, while
 * computed offsets still follow the bytes really written.
 */
#include "tests/support/iar_writer.h"

#include <cstring>

#include "tests/support/byte_buffer.h"
#include "tests/support/lz_writer.h"

namespace vell::testsupport {

namespace {

std::vector<std::uint8_t> body(const IarEntry& e, std::uint16_t major) {
  // Stored bytes given by the test win over compression and go out as they are. The compression
  // byte still follows lzPalette, so it can disagree with them.
  const std::vector<std::uint8_t> palette =
      e.storedPalette ? *e.storedPalette : e.lzPalette ? lzCompress(e.palette) : e.palette;
  const std::vector<std::uint8_t> pixels = e.storedPixels ? *e.storedPixels : e.lzPixels ? lzCompress(e.pixels) : e.pixels;
  std::vector<std::uint8_t> b;
  put16(b, e.flags);
  b.push_back(e.paletteCompression.value_or(e.lzPalette ? 1 : 0));
  b.push_back(e.pixelCompression.value_or(e.lzPixels ? 1 : 0));
  put32(b, e.paletteSize.value_or(static_cast<std::uint32_t>(e.palette.size())));
  put32(b, e.pixelSize.value_or(static_cast<std::uint32_t>(e.pixels.size())));
  // Stored sizes count the bytes appended below, decoded sizes the data in the entry: 12 decoded
  // pixel bytes with 5 bytes in storedPixels give 12 and 5.
  put32(b, e.paletteStoredSize.value_or(static_cast<std::uint32_t>(palette.size())));
  put32(b, e.pixelStoredSize.value_or(static_cast<std::uint32_t>(pixels.size())));
  put32(b, e.paletteCount);
  put32(b, static_cast<std::uint32_t>(e.originX));
  put32(b, static_cast<std::uint32_t>(e.originY));
  put32(b, static_cast<std::uint32_t>(e.width));
  put32(b, static_cast<std::uint32_t>(e.height));
  put32(b, static_cast<std::uint32_t>(e.stride));
  put32(b, 0);
  for (std::int32_t v : e.aux1) put32(b, static_cast<std::uint32_t>(v));
  for (std::int16_t v : e.aux2) put16(b, static_cast<std::uint16_t>(v));
  // The fields above come to 72 bytes, and this cuts them to the version's size. At 64 the aux2
  // values drop out, at 48 aux1 as well.
  b.resize(iarHeaderSize(major));
  b.insert(b.end(), palette.begin(), palette.end());
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

}  // namespace

std::size_t iarHeaderSize(std::uint16_t major) { return major <= 1 ? 48 : major < 4 ? 64 : 72; }

std::vector<std::uint8_t> writeIar(const std::vector<IarEntry>& entries, const IarOptions& o) {
  std::vector<std::uint8_t> out(o.magic.begin(), o.magic.end());
  put16(out, o.major);
  put16(out, o.minor);
  put32(out, o.headerSize.value_or(12 + o.headerPadding));
  out.resize(out.size() + o.headerPadding, 0xEE);
  const std::uint32_t count = o.count.value_or(static_cast<std::uint32_t>(entries.size()));
  put32(out, o.infoSize.value_or(20 + o.infoPadding));
  put32(out, 0x11111111);  // two words the reader skips
  put32(out, 0x22222222);
  put32(out, o.tableSize.value_or(count));
  put32(out, count);
  out.resize(out.size() + o.infoPadding, 0xDD);
  const bool wide = o.major >= 3;
  std::vector<std::vector<std::uint8_t>> bodies;
  for (const IarEntry& e : entries) bodies.push_back(body(e, o.major));
  // Offsets are absolute and need the body sizes, so the bodies are built before the table. With
  // major 4, no padding and two entries, the first body is at 12 + 20 + 2 * 8 = 48.
  std::uint64_t at = out.size() + entries.size() * (wide ? 8 : 4);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const bool forced = i < o.offsets.size() && o.offsets[i];
    // A forced offset changes only its table slot; the running position keeps counting real
    // bodies, so later entries still point at theirs.
    const std::uint64_t v = forced ? *o.offsets[i] : at;
    if (wide) {
      put64(out, v);
    } else {
      put32(out, static_cast<std::uint32_t>(v));
    }
    at += bodies[i].size();
  }
  for (const auto& b : bodies) out.insert(out.end(), b.begin(), b.end());
  return out;
}

IarEntry iarPlain(const image::Image& img, bool lz) {
  IarEntry e;
  e.lzPixels = lz;
  e.originX = img.originX();
  e.originY = img.originY();
  e.width = img.width();
  e.height = img.height();
  const int bpp = img.bytesPerPixel();
  switch (img.pixelFormat()) {
    case image::kFormatBI: {
      e.flags = 0x0201;
      const auto& bi = static_cast<const image::ImageBI&>(img);
      e.paletteCount = 256;
      for (int i = 0; i < 256; ++i) {
        // A palette word holds red in bits 16 to 23, so 0x00112233 is stored as 11 22 33 00.
        const std::uint32_t c = bi.palette()[i];
        e.palette.insert(e.palette.end(), {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                           static_cast<std::uint8_t>(c), 0});
      }
      e.lzPalette = lz;
      break;
    }
    case image::kFormatBS: e.flags = 0x0002; break;
    case image::kFormatBRGB: e.flags = 0x001C; break;
    case image::kFormatBARGB: e.flags = 0x003C; break;
    default: break;
  }
  // Rounds the row up to a multiple of 4: five pixels of 3 bytes take 15, stored as 16. The spare
  // byte stays zero from the assign below.
  e.stride = (bpp * img.width() + 3) / 4 * 4;
  const std::size_t rowBytes = static_cast<std::size_t>(bpp) * img.width();
  e.pixels.assign(static_cast<std::size_t>(e.stride) * img.height(), 0);
  for (int y = 0; y < img.height(); ++y) {
    if (rowBytes) std::memcpy(e.pixels.data() + static_cast<std::size_t>(e.stride) * y, img.pixelAddress(0, y), rowBytes);
  }
  return e;
}

IarEntry iarPacked(const PackedPicture& picture, bool argbRuns, bool lz) {
  IarEntry e;
  e.flags = argbRuns ? 0x013C : 0x011C;
  e.lzPixels = lz;
  e.width = picture.width;
  e.height = picture.height;
  e.pixels = argbRuns ? encodePackedArgb(picture) : encodePackedRgb(picture);
  return e;
}

IarEntry iarDifference(std::int32_t width, std::int32_t height, bool argb, std::uint32_t base,
                       std::uint32_t firstRow, const std::vector<IarDiffRow>& rows, bool lz) {
  IarEntry e;
  e.flags = argb ? 0x083C : 0x081C;
  e.lzPixels = lz;
  e.width = width;
  e.height = height;
  const unsigned bpp = argb ? 4 : 3;
  put32(e.pixels, base);
  put32(e.pixels, firstRow);
  put32(e.pixels, static_cast<std::uint32_t>(rows.size()));
  for (const IarDiffRow& row : rows) {
    put16(e.pixels, static_cast<unsigned>(row.size()));
    for (const IarDiffRun& run : row) {
      put16(e.pixels, run.skip);
      // The count is in pixels, not bytes: 12 bytes are 4 pixels at 3 bytes each, or 3 pixels at
      // 4.
      put16(e.pixels, static_cast<unsigned>(run.pixels.size() / bpp));
      e.pixels.insert(e.pixels.end(), run.pixels.begin(), run.pixels.end());
    }
  }
  return e;
}

IarCommands& IarCommands::draw(std::uint32_t index) {
  bytes_.push_back(0x00);
  put32(bytes_, index);
  return *this;
}

IarCommands& IarCommands::mask(std::uint32_t index) {
  bytes_.push_back(0x20);
  put32(bytes_, index);
  return *this;
}

IarCommands& IarCommands::move(std::int16_t dx, std::int16_t dy) {
  bytes_.push_back(0x21);
  put16(bytes_, static_cast<std::uint16_t>(dx));
  put16(bytes_, static_cast<std::uint16_t>(dy));
  return *this;
}

IarCommands& IarCommands::raw(std::uint8_t byte) {
  // The byte goes in unchecked, so a test can write any code or only part of a command.
  bytes_.push_back(byte);
  return *this;
}

IarEntry iarComposite(std::int32_t width, std::int32_t height, bool argb, const IarCommands& commands, bool lz) {
  IarEntry e;
  e.flags = argb ? 0x103C : 0x101C;
  e.lzPixels = lz;
  e.width = width;
  e.height = height;
  e.pixels = commands.bytes();
  return e;
}

}  // namespace vell::testsupport
