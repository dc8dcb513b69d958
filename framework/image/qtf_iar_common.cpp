/*
 * Gives archive readers range-checked access to a file or to bytes in memory, and builds pixel
 * blocks from it. readBlock works on either input: it copies stored bytes, or decodes an LZ stream
 * straight from the input when view offers the bytes and from a temporary copy otherwise.
 * packedRowsFit then walks a finished run-length block without changing it. Bad ranges and I/O
 * errors end as false, null or an empty holder.
 */
#include "framework/image/qtf_iar_common.h"

#include <cstring>
#include <limits>

#include "framework/image/lz_decoder.h"
#include "framework/io/io_exception.h"

namespace vell::image::archive {

FileArchiveInput::FileArchiveInput(std::u16string_view path) {
  if (!file_.open(path, io::FileHandle::kRead, io::FileHandle::kShareByAccess)) return;
  try {
    const std::int64_t n = file_.getSize();
    if (n < 0) return;
    size_ = static_cast<std::uint64_t>(n);
    // Set last, so an exception or a negative size leaves the input closed and read returns false.
    open_ = true;
  } catch (const io::IOException&) {
  }
}

bool FileArchiveInput::read(std::uint64_t pos, void* out, std::size_t n) {
  if (!open_ || !contains(pos, n)) return false;
  try {
    file_.seek(static_cast<std::int64_t>(pos), io::FileHandle::kBegin);
    auto* dst = static_cast<std::uint8_t*>(out);
    while (n > 0) {
      // The part length is a 32-bit number, so long reads go in parts of at most 1 GiB; 2.5 GiB
      // takes three.
      const std::uint32_t part = n > 0x40000000u ? 0x40000000u : static_cast<std::uint32_t>(n);
      file_.readExactly(dst, part);
      dst += part;
      n -= part;
    }
    return true;
  } catch (const io::IOException&) {
    return false;
  }
}

bool MemoryArchiveInput::read(std::uint64_t pos, void* out, std::size_t n) {
  const std::uint8_t* p = view(pos, n);
  if (!p) return false;
  if (n > 0) std::memcpy(out, p, n);
  return true;
}

const std::uint8_t* MemoryArchiveInput::view(std::uint64_t pos, std::size_t n) {
  if (!contains(pos, n)) return nullptr;
  return bytes_.data() + pos;
}

ImageMemoryHolder readBlock(ArchiveInput& in, std::uint64_t pos, std::uint64_t storedSize, std::uint64_t size,
                            bool lz) {
  if (size > std::numeric_limits<std::size_t>::max() / 2) return {};
  // An empty block still gets a byte, so the holder is never null on success.
  const std::size_t allocation = size == 0 ? 1 : static_cast<std::size_t>(size);
  if (!lz) {
    // Only the decoded size is taken from the stored bytes, so they must hold at least that.
    if (storedSize < size || !in.contains(pos, size)) return {};
    ImageMemoryHolder block = makeImageMemory(allocation);
    if (!in.read(pos, block.get(), static_cast<std::size_t>(size))) return {};
    return block;
  }
  // A stream cannot fill more than this; larger claims are refused before any allocation.
  if (!in.contains(pos, storedSize) || size > lzMaxOutput(storedSize)) return {};
  const std::size_t stored = static_cast<std::size_t>(storedSize);
  std::vector<std::uint8_t> copy;
  const std::uint8_t* src = in.view(pos, stored);
  if (!src) {
    copy.resize(stored);
    if (!in.read(pos, copy.data(), stored)) return {};
    src = copy.data();
  }
  ImageMemoryHolder block = makeImageMemory(allocation);
  std::size_t written = 0;
  // A stream that decodes cleanly but ends early is refused too, since the rest of the block would
  // hold no decoded pixels.
  if (lzDecompress(src, stored, block.get(), static_cast<std::size_t>(size), &written) != LzResult::kOk ||
      written != size) {
    return {};
  }
  return block;
}

bool packedRowsFit(const std::uint8_t* data, std::size_t size, std::int64_t height, bool argbRuns) {
  // Ensures that the table of 4-byte row offsets lies inside the data before the loop reads it.
  if (height < 0 || static_cast<std::uint64_t>(height) > size / 4) return false;
  for (std::int64_t row = 0; row < height; ++row) {
    std::size_t p = le32(data + 4 * row);
    // p > size is tested first because size - p is unsigned and would wrap.
    if (p > size || size - p < 2) return false;
    unsigned runs = le16(data + p);
    p += 2;
    for (; runs > 0; --runs) {
      std::size_t bytes;
      if (argbRuns) {
        if (size - p < 2) return false;
        const unsigned header = le16(data + p);
        p += 2;
        const std::size_t count = header & 0x3FFF;
        // The low 14 bits count pixels and the top two choose their size: 0xC005 is 5 pixels of 4
        // bytes (20), 0x8005 is 5 of 3 bytes (15), and 0x0005 has no pixel bytes.
        bytes = !(header & 0x8000) ? 0 : !(header & 0x4000) ? 3 * count : 4 * count;
      } else {
        if (size - p < 4) return false;
        bytes = 3 * static_cast<std::size_t>(le16(data + p + 2));
        p += 4;
      }
      if (size - p < bytes) return false;
      p += bytes;
    }
  }
  return true;
}

}  // namespace vell::image::archive
