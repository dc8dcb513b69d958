/*
 * Loads one picture from a QTF archive. The public loaders wrap a file, a span of bytes or a
 * program resource in an ArchiveInput and pass it to guarded, which calls loadEntry. There the
 * magic, the offset table and the entry header are read and checked in that order, and the
 * header's kind, pixel size and marker pick the image class. The pixel block is fetched through
 * archive::readBlock after those checks, and its ownership moves into the returned image.
 */
#include "framework/image/qtf.h"

#include <new>

#include "framework/image/qtf_iar_common.h"
#include "framework/platform/resources.h"

namespace vell::image {

namespace {

using archive::le16;
using archive::le32;

constexpr std::uint64_t kEntryHeaderSize = 48;

std::shared_ptr<Image> loadEntry(archive::ArchiveInput& in, std::uint32_t index) {
  std::uint8_t head[8];
  if (!in.read(0, head, sizeof head) || head[0] != 'Q' || head[1] != 'T' || head[2] != 'F' || head[3] != '0') {
    return nullptr;
  }
  const std::uint32_t count = le32(head + 4);
  if (index >= count) return nullptr;
  std::uint8_t word[4];
  if (!in.read(8 + 4 * static_cast<std::uint64_t>(index), word, 4)) return nullptr;
  // The offset table starts at byte 8 and offsets count from its end: with 3 entries and a stored
  // offset of 100 the header is at 8 + 12 + 100 = 120. In 64 bits the sum cannot wrap.
  const std::uint64_t entry = 8 + 4 * static_cast<std::uint64_t>(count) + le32(word);
  std::uint8_t h[kEntryHeaderSize];
  if (!in.read(entry, h, sizeof h)) return nullptr;

  const std::uint32_t flags = le32(h + 0);
  const std::uint32_t indexedMarker = le32(h + 4);
  // Widened to 64 bits so that skipSize + storedSize cannot wrap before the range test below.
  const std::uint64_t decodedSize = le32(h + 8);
  const std::uint64_t skipSize = le32(h + 12);
  const std::uint64_t storedSize = le32(h + 16);
  const std::int32_t originX = static_cast<std::int32_t>(le32(h + 20));
  const std::int32_t originY = static_cast<std::int32_t>(le32(h + 24));
  const std::int32_t width = static_cast<std::int32_t>(le32(h + 28));
  const std::int32_t height = static_cast<std::int32_t>(le32(h + 32));
  const unsigned kind = le16(h + 36);
  const unsigned bytesPerPixel = le16(h + 38);
  const std::uint64_t stride = le16(h + 40);

  if (decodedSize == 0 || width < 0 || height < 0) return nullptr;
  // The skipped block and the stored pixels must both lie inside the data.
  if (!in.contains(entry + kEntryHeaderSize, skipSize + storedSize)) return nullptr;
  enum class Build { kRgb, kArgb, kPackedRgb, kPackedArgb, kSingle } build;
  if (kind == 2 && bytesPerPixel == 3) {
    build = Build::kRgb;
  } else if (kind == 6 && bytesPerPixel == 4) {
    build = Build::kArgb;
  } else if (kind == 1 && bytesPerPixel == 3) {
    build = Build::kPackedRgb;
  } else if (kind == 5 && bytesPerPixel == 4) {
    build = Build::kPackedArgb;
  } else if (kind == 2 && bytesPerPixel == 1) {
    build = Build::kSingle;
  } else {
    return nullptr;
  }
  // Packed rows are found through a table of one u32 per row at the start of the block, so the
  // stride is not used for them and the block must hold at least 4 bytes per row.
  const bool packed = build == Build::kPackedRgb || build == Build::kPackedArgb;
  if (!packed) {
    // Every row must lie inside the decoded block.
    if (stride < static_cast<std::uint64_t>(width) * bytesPerPixel) return nullptr;
    if (stride * static_cast<std::uint64_t>(height) > decodedSize) return nullptr;
  } else if (static_cast<std::uint64_t>(height) * 4 > decodedSize) {
    return nullptr;
  }

  ImageMemoryHolder block =
      archive::readBlock(in, entry + kEntryHeaderSize + skipSize, storedSize, decodedSize, (flags & 2) != 0);
  if (!block) return nullptr;
  // Taken before std::move(block), because the order in which call arguments are evaluated is not
  // fixed.
  std::uint8_t* const pixels = block.get();
  const std::size_t size = static_cast<std::size_t>(decodedSize);
  const std::int32_t s = static_cast<std::int32_t>(stride);
  switch (build) {
    case Build::kRgb:
      return std::make_shared<ImageBRGB>(std::move(block), pixels, width, height, originX, originY, s);
    case Build::kArgb:
      return std::make_shared<ImageBARGB>(std::move(block), pixels, width, height, originX, originY, s);
    case Build::kSingle:
      if (indexedMarker != 0) {
        return std::make_shared<ImageBI>(std::move(block), pixels, width, height, originX, originY, s, 1, nullptr,
                                         0);
      }
      return std::make_shared<ImageBS>(std::move(block), pixels, width, height, originX, originY, s);
    case Build::kPackedRgb:
      // Row offsets and run lengths come from the data itself, so they are walked once here before
      // an image is built on them.
      if (!archive::packedRowsFit(pixels, size, height, false)) return nullptr;
      return std::make_shared<ImageCRGB>(std::move(block), pixels, size, width, height, originX, originY);
    case Build::kPackedArgb:
      if (!archive::packedRowsFit(pixels, size, height, true)) return nullptr;
      return std::make_shared<ImageCARGB>(std::move(block), pixels, size, width, height, originX, originY);
  }
  return nullptr;
}

std::shared_ptr<Image> guarded(archive::ArchiveInput& in, std::int32_t index) {
  try {
    // The cast turns -1 into 4294967295, which is not below any 32-bit count, so loadEntry refuses
    // it.
    return loadEntry(in, static_cast<std::uint32_t>(index));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

std::shared_ptr<Image> loadQtfFile(std::u16string_view path, std::int32_t index) {
  archive::FileArchiveInput in(path);
  if (!in.isOpen()) return nullptr;
  return guarded(in, index);
}

std::shared_ptr<Image> loadQtfMemory(std::span<const std::uint8_t> bytes, std::int32_t index) {
  // The image does not refer to these bytes afterwards, since readBlock copies or decodes them
  // into a block of its own.
  archive::MemoryArchiveInput in(bytes);
  return guarded(in, index);
}

std::shared_ptr<Image> loadQtfResource(std::u16string_view name, std::int32_t index) {
  const auto bytes = platform::findResource(u"QTF", name);
  if (!bytes) return nullptr;
  return loadQtfMemory(*bytes, index);
}

}  // namespace vell::image
