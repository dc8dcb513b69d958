/*
 * Encodes a `PackedPicture` as run-length rows behind a table of row offsets, and wraps the bytes
 * in image objects. `encodeRows` owns the layout shared by both forms, while the lambda passed to
 * it appends one row's runs and returns their number. The makers then copy the finished bytes into
 * image memory.
 */
#include "tests/support/packed_image_writer.h"

#include <algorithm>
#include <cstring>

#include "tests/support/byte_buffer.h"

namespace vell::testsupport {

namespace {

// Calls row(y, out) for each row after the offset table, filling the table as it goes.
template <class RowFn>
std::vector<std::uint8_t> encodeRows(const PackedPicture& pic, RowFn row) {
  // Room for the table comes first, so offsets count from the start of the buffer. With two rows
  // the table takes 8 bytes: row 0 starts at 8 and, if it has no runs, row 1 starts at 10.
  std::vector<std::uint8_t> out(4 * static_cast<std::size_t>(pic.height));
  for (int y = 0; y < pic.height; ++y) {
    put32At(out, 4 * static_cast<std::size_t>(y), static_cast<std::uint32_t>(out.size()));
    // Kept as an index, because `row` appends to `out` and may move its storage. The count is only
    // known afterwards and is patched in, low byte first.
    const std::size_t countAt = out.size();
    put16(out, 0);
    const unsigned runs = row(y, out);
    out[countAt] = static_cast<std::uint8_t>(runs);
    out[countAt + 1] = static_cast<std::uint8_t>(runs >> 8);
  }
  return out;
}

// The used width of a row: up to its last pixel that is not transparent.
int usedWidth(const PackedPicture& pic, int y) {
  // A fully transparent row gives 0, so it is written as a run count of zero and nothing more.
  int end = pic.width;
  while (end > 0 && pic.at(end - 1, y).kind == PackedKind::kTransparent) --end;
  return end;
}

template <class T>
std::shared_ptr<T> makePacked(const PackedPicture& pic, const std::vector<std::uint8_t>& bytes) {
  image::ImageMemoryHolder mem = image::makeImageMemory(bytes.size());
  if (!bytes.empty()) std::memcpy(mem.get(), bytes.data(), bytes.size());
  // Read before the holder is moved into the image, which receives both the memory and this
  // pointer into it.
  const std::uint8_t* data = mem.get();
  return std::make_shared<T>(std::move(mem), data, bytes.size(), pic.width, pic.height, 0, 0);
}

}  // namespace

std::vector<std::uint8_t> encodePackedRgb(const PackedPicture& pic, int maxRun) {
  // The count field has 16 bits. The lower bound of 1 keeps the loop moving: a limit of 0 would
  // never get past a visible pixel.
  maxRun = std::clamp(maxRun, 1, 0xFFFF);
  return encodeRows(pic, [&](int y, std::vector<std::uint8_t>& out) {
    unsigned runs = 0;
    const int end = usedWidth(pic, y);
    int x = 0;
    while (x < end) {
      // A run is a skip, a count and the pixels. Two transparent and three opaque pixels with
      // `maxRun` 2 become (2, 2) and (0, 1). A gap longer than 0xFFFF yields a run with count 0,
      // and the next run goes on skipping.
      int skip = 0;
      while (x < end && pic.at(x, y).kind == PackedKind::kTransparent && skip < 0xFFFF) ++x, ++skip;
      int count = 0;
      while (x + count < end && pic.at(x + count, y).kind != PackedKind::kTransparent &&
             count < maxRun) {
        ++count;
      }
      put16(out, static_cast<unsigned>(skip));
      put16(out, static_cast<unsigned>(count));
      for (int i = 0; i < count; ++i) {
        const PackedPixel& p = pic.at(x + i, y);
        out.insert(out.end(), {p.b, p.g, p.r});
      }
      x += count;
      ++runs;
    }
    return runs;
  });
}

std::vector<std::uint8_t> encodePackedArgb(const PackedPicture& pic, int maxRun) {
  // The top two bits of the run word hold the kind, which leaves 14 for the length.
  maxRun = std::clamp(maxRun, 1, 0x3FFF);
  return encodeRows(pic, [&](int y, std::vector<std::uint8_t>& out) {
    unsigned runs = 0;
    const int end = usedWidth(pic, y);
    for (int x = 0; x < end;) {
      const PackedKind kind = pic.at(x, y).kind;
      int count = 0;
      while (x + count < end && pic.at(x + count, y).kind == kind && count < maxRun) ++count;
      // Three translucent pixels give 0xC003 followed by 12 bytes; three opaque ones give 0x8003
      // and 9 bytes. A transparent run is the word alone.
      const unsigned flags = kind == PackedKind::kTransparent ? 0
                             : kind == PackedKind::kOpaque    ? 0x8000
                                                              : 0xC000;
      put16(out, flags | static_cast<unsigned>(count));
      for (int i = 0; i < count; ++i) {
        const PackedPixel& p = pic.at(x + i, y);
        if (kind == PackedKind::kOpaque) out.insert(out.end(), {p.b, p.g, p.r});
        if (kind == PackedKind::kTranslucent) out.insert(out.end(), {p.b, p.g, p.r, p.a});
      }
      x += count;
      ++runs;
    }
    return runs;
  });
}

std::shared_ptr<image::ImageCRGB> makeImageCRGB(const PackedPicture& pic, int maxRun) {
  return makePacked<image::ImageCRGB>(pic, encodePackedRgb(pic, maxRun));
}

std::shared_ptr<image::ImageCARGB> makeImageCARGB(const PackedPicture& pic, int maxRun) {
  return makePacked<image::ImageCARGB>(pic, encodePackedArgb(pic, maxRun));
}

}  // namespace vell::testsupport
