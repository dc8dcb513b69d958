/*
 * Turns one entry of an archive into an image. The public loaders open a file, a resource or a
 * byte span and pass through loadChained, which bounds the recursion and turns failures into null,
 * to decodeEntry, which checks the headers, reads the palette and pixel blocks and builds the
 * image for the entry's kind. Difference and composite entries need other entries of the same
 * archive and load them through an IarSource, so control re-enters loadChained one level deeper.
 * The chain links and the budget live on the stack of the loads in progress, so a source made for
 * a link must not outlive that load.
 */
#include "framework/image/iar.h"

#include <cstring>
#include <functional>
#include <limits>
#include <new>

#include "framework/image/qtf_iar_common.h"
#include "framework/io/io_exception.h"
#include "framework/platform/resources.h"

namespace vell::image {

// Work of one outermost load, shared by every entry it loads through its sources.
struct IarLoadBudget {
  // Counts the outermost load too, and nothing is given back when a nested load ends, so an entry
  // drawn ten times counts ten times.
  int loads = 0;
  // Decoded palette and pixel blocks plus the canvases of difference and composite entries; stays
  // at or below kIarMaxBytes, which spend relies on.
  std::uint64_t bytes = 0;
};

// One link per load in progress, pointing outwards to the entry that asked for it. The outermost
// link has no parent and depth 0.
struct IarLoadChain {
  const IarLoadChain* parent;
  std::int32_t index;
  int depth;
  // Points into the stack frame of the outermost loadChained and is handed down unchanged to every
  // nested link.
  IarLoadBudget* budget;
};

namespace {

using archive::ArchiveInput;
using archive::le16;
using archive::le32;
using archive::le64;

// The smallest archive that can pass readArchiveHeaders: a 12-byte file header followed by the 20
// bytes read from the information block.
constexpr std::size_t kMinResourceSize = 32;

using SourceMaker = std::function<std::unique_ptr<IarSource>(IarLoadChain*)>;

// Charges bytes to the shared budget, or refuses and leaves it unchanged. Comparing with what is
// left, instead of adding first, cannot wrap: with 500000000 bytes spent, 36870912 remain and a
// larger request fails.
bool spend(IarLoadChain& chain, std::uint64_t bytes) {
  IarLoadBudget& b = *chain.budget;
  if (bytes > kIarMaxBytes - b.bytes) return false;
  b.bytes += bytes;
  return true;
}

// What the two leading headers yield. The version is major times 1000 plus the minor number for
// major 4, so later tests can compare it as one number.
struct Archive {
  int version = 0;
  std::uint64_t tablePos = 0;  // first entry offset
  std::uint32_t count = 0;
};

// The file header and the information block; false when they are not those of an IAR archive.
bool readArchiveHeaders(ArchiveInput& in, Archive& a) {
  std::uint8_t h[12];
  if (!in.read(0, h, sizeof h) || std::memcmp(h, "iar ", 4) != 0) return false;
  const unsigned major = le16(h + 4), minor = le16(h + 6);
  const std::uint32_t headerSize = le32(h + 8);
  switch (major) {
    case 1: a.version = 1000; break;
    case 2: a.version = 2000; break;
    case 3: a.version = 3000; break;
    // Minor numbers above 3 are treated as 3: 4.1 gives 4001, 4.7 gives 4003. For majors 1 to 3
    // the minor number is ignored.
    case 4: a.version = 4000 + static_cast<int>(minor < 3 ? minor : 3); break;
    default: return false;
  }
  if (headerSize < 12) return false;
  std::uint8_t info[20];
  if (!in.read(headerSize, info, sizeof info)) return false;
  const std::uint32_t blockSize = le32(info + 0);
  const std::uint32_t tableSize = le32(info + 12);
  a.count = le32(info + 16);
  // The bound on the table size also bounds the count to 0x40000000, so the count fits a signed
  // 32-bit integer.
  if (blockSize < 20 || tableSize > 0x40000000u || tableSize < a.count) return false;
  // The offset table follows the information block, whose size is taken from the file: a 12-byte
  // header and a 20-byte block put it at 32. The sum is made in 64 bits so that it cannot wrap.
  a.tablePos = static_cast<std::uint64_t>(headerSize) + blockSize;
  return true;
}

// The entry header as stored, not yet checked; headerValid must accept it before a size or stride
// is used.
struct EntryHeader {
  std::uint32_t flags;
  unsigned paletteCompression, pixelCompression;
  std::uint32_t paletteSize, pixelSize, paletteStored, pixelStored, paletteCount;
  std::int32_t originX, originY, width, height, stride;
  std::int32_t aux1[4];
  std::int16_t aux2[4];
};

// Reads up to offset 71, so the caller must supply 72 bytes even when the archive's own header is
// shorter.
EntryHeader parseHeader(const std::uint8_t* h) {
  EntryHeader e;
  e.flags = le16(h);
  e.paletteCompression = h[2];
  e.pixelCompression = h[3];
  e.paletteSize = le32(h + 4);
  e.pixelSize = le32(h + 8);
  e.paletteStored = le32(h + 12);
  e.pixelStored = le32(h + 16);
  e.paletteCount = le32(h + 20);
  e.originX = static_cast<std::int32_t>(le32(h + 24));
  e.originY = static_cast<std::int32_t>(le32(h + 28));
  e.width = static_cast<std::int32_t>(le32(h + 32));
  e.height = static_cast<std::int32_t>(le32(h + 36));
  e.stride = static_cast<std::int32_t>(le32(h + 40));
  for (int i = 0; i < 4; ++i) {
    e.aux1[i] = static_cast<std::int32_t>(le32(h + 48 + 4 * i));
    e.aux2[i] = static_cast<std::int16_t>(le16(h + 64 + 2 * i));
  }
  return e;
}

// Bytes per pixel of the plain kinds; 0 for the others.
int plainBytesPerPixel(std::uint32_t kind) {
  switch (kind) {
    case 0x0001:
    case 0x0002: return 1;
    case 0x001C: return 3;
    case 0x003C: return 4;
    default: return 0;
  }
}

// Checks the fields against each other and against the version, so that decodeEntry can do its
// size arithmetic and build plain images without further tests. The limits on single fields come
// first because the later products depend on them.
bool headerValid(const EntryHeader& e, int version) {
  if (e.width < 0 || e.height < 0 || e.width >= 0x20000 || e.height >= 0x20000) return false;
  // Caps the picture at 16777215 pixels: 4096 x 4095 passes, 4096 x 4096 is one pixel too many.
  if (static_cast<std::int64_t>(e.width) * e.height > 0xFFFFFF) return false;
  if (e.originX < -0x20000 || e.originX > 0x40000 || e.originY < -0x20000 || e.originY > 0x40000) return false;
  if (e.pixelSize >= 0x4000000 || e.pixelStored >= 0x4000000) return false;
  if (e.paletteSize >= 0x100000 || e.paletteStored >= 0x100000) return false;
  if (e.pixelCompression > 1 || (e.flags & 0x3F) == 0) return false;
  if (e.flags & 0x0200) {
    // The count is limited before it is multiplied, so 4 * paletteCount cannot wrap.
    if (e.paletteCompression > 1 || e.paletteCount > 1024 || e.paletteSize != 4 * e.paletteCount) return false;
    if (e.paletteCompression == 0 && e.paletteStored != e.paletteSize) return false;
  }
  if ((e.flags & 0x0800) && version < 2000) return false;
  if ((e.flags & 0x1000) && version <= 4000) return false;
  if ((e.flags & 0x6000) && version <= 4001) return false;
  if ((e.flags & 0x2000) && e.pixelSize != 0 && (version == 4002 || e.pixelSize != 4)) return false;
  // Stored pixels are taken as they are: the stored size is the decoded size.
  if (e.pixelCompression == 0 && e.pixelStored != e.pixelSize) return false;
  // Plain rows: |stride| is bytes per pixel x width rounded up to 4, and the rows fill the data.
  if (const int bpp = plainBytesPerPixel(e.flags & 0x193F)) {
    // Widened before negation, because the smallest 32-bit value has no positive counterpart.
    const std::int64_t stride = e.stride < 0 ? -static_cast<std::int64_t>(e.stride) : e.stride;
    // For 3 bytes per pixel and width 5: (15 + 3) / 4 * 4 = 16. With height 3 the pixel data must
    // then be exactly 48 bytes.
    if (stride != (static_cast<std::int64_t>(bpp) * e.width + 3) / 4 * 4) return false;
    if (stride * e.height != static_cast<std::int64_t>(e.pixelSize)) return false;
  }
  return true;
}

// The cleared picture a difference or composite entry is built on, at the entry's origin.
std::shared_ptr<Image> blankCanvas(const EntryHeader& e, int bpp) {
  std::shared_ptr<Image> canvas;
  // Both branches give zeroed pixels, which show wherever the base or the drawn parts do not
  // reach. The 3-byte canvas is created without row padding and top-down.
  if (bpp == 4) {
    canvas = ImageBARGB::create(e.width, e.height, true);
  } else {
    canvas = ImageBRGB::create(e.width, e.height, 1, false);
  }
  canvas->setOrigin(e.originX, e.originY);
  return canvas;
}

// Rows of a difference image: base index, first row, row count, then per row its runs.
std::shared_ptr<Image> buildDifference(const EntryHeader& e, const std::uint8_t* data, std::size_t size, int bpp,
                                       IarSource& source) {
  if (size < 12) return nullptr;
  const std::uint32_t baseIndex = le32(data), first = le32(data + 4), rows = le32(data + 8);
  // Entry indices are signed in the loaders, so a larger value would turn negative in the cast.
  if (baseIndex > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) return nullptr;
  std::shared_ptr<Image> canvas = blankCanvas(e, bpp);
  std::shared_ptr<Image> base = source.loadEntry(static_cast<std::int32_t>(baseIndex));
  if (!base) return nullptr;
  // Aligns the two origins: memory column 0 of the base goes to position -originX of the base on
  // the canvas. With canvas origin 10 and base origin 4, it lands in canvas column 6.
  canvas->copyImage(base.get(), -base->originX(), -base->originY(), -base->originX(), -base->originY(),
                    base->width(), base->height());
  base.reset();
  // Added in 64 bits so that a huge first row cannot wrap round to a small sum. Rows outside the
  // range keep the pixels of the base.
  if (static_cast<std::uint64_t>(first) + rows > static_cast<std::uint64_t>(e.height)) return nullptr;
  std::size_t p = 12;
  for (std::uint32_t r = first; r < first + rows; ++r) {
    // p never passes size, so the unsigned difference is the number of bytes left and cannot wrap.
    if (size - p < 2) return nullptr;
    unsigned runs = le16(data + p);
    p += 2;
    std::uint64_t x = 0;
    for (; runs > 0; --runs) {
      if (size - p < 4) return nullptr;
      const unsigned skip = le16(data + p), count = le16(data + p + 2);
      p += 4;
      // A run stays inside its row and inside the data.
      x += skip;
      // Runs follow each other within the row. At width 10, skip 2 count 3 writes columns 2 to 4,
      // then skip 1 count 4 writes columns 6 to 9 and leaves x at 10; any further pixel fails the
      // entry.
      if (x + count > static_cast<std::uint64_t>(e.width)) return nullptr;
      const std::size_t bytes = static_cast<std::size_t>(count) * bpp;
      if (size - p < bytes) return nullptr;
      // An empty run may stand at x equal to the width, where there is no pixel, so no address is
      // taken for it. The run's bytes already have the canvas's pixel layout.
      if (bytes) std::memcpy(canvas->pixelAddress(static_cast<int>(x), static_cast<int>(r)), data + p, bytes);
      p += bytes;
      x += count;
    }
  }
  return canvas;
}

// A command list: draw (0x00), mask (0x20) and move (0x21).
std::shared_ptr<Image> buildComposite(const EntryHeader& e, const std::uint8_t* data, std::size_t size, int bpp,
                                      IarSource& source) {
  std::shared_ptr<Image> canvas = blankCanvas(e, bpp);
  // Moves add up in 64 bits; a part placed beyond the 32-bit range can land on no pixel.
  std::int64_t x = 0, y = 0;
  auto fits = [](std::int64_t v) {
    return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
  };
  std::size_t p = 0;
  while (p < size) {
    const std::uint8_t command = data[p++];
    // Each command byte is followed by four bytes: two 16-bit distances for a move, one 32-bit
    // entry index for the others.
    if (size - p < 4) return nullptr;
    if (command == 0x21) {
      // Distances are signed and accumulate from (0, 0): moves of (10, 0) and (0xFFFB, 3) leave
      // the position at (5, 3).
      x += static_cast<std::int16_t>(le16(data + p));
      y += static_cast<std::int16_t>(le16(data + p + 2));
      p += 4;
      continue;
    }
    if (command != 0x00 && command != 0x20) return nullptr;
    const std::uint32_t index = le32(data + p);
    p += 4;
    if (index > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) return nullptr;
    std::shared_ptr<Image> part = source.loadEntry(static_cast<std::int32_t>(index));
    if (!part) return nullptr;
    // Places the part so that its origin falls on the current position, counted from the canvas
    // origin.
    const std::int64_t dx = x - part->originX(), dy = y - part->originY();
    // The part has already been loaded here, so one that cannot be loaded fails the composite even
    // when it would land on no pixel.
    if (!fits(dx) || !fits(dy)) continue;
    const int px = static_cast<int>(dx), py = static_cast<int>(dy);
    if (command == 0x00) {
      canvas->drawImage(part.get(), px, py, -part->originX(), -part->originY(), part->width(), part->height());
    } else {
      // The canvas is destination and source at the same position, and the part is handed over
      // only as the mask.
      canvas->copyImageMasked(canvas.get(), px, py, px, py, part->width(), part->height(), part.get(), 255,
                              -part->originX(), -part->originY());
    }
  }
  return canvas;
}

// Follows the offset table to the entry, then reads header, palette block and pixel block in file
// order. The index must not be negative, which loadChained ensures.
std::shared_ptr<Image> decodeEntry(ArchiveInput& in, std::int32_t index, bool attachAuxRects, IarLoadChain& chain,
                                   const SourceMaker& makeSource) {
  Archive a;
  if (!readArchiveHeaders(in, a) || static_cast<std::uint32_t>(index) >= a.count) return nullptr;
  const unsigned offsetSize = a.version < 3000 ? 4 : 8;
  std::uint8_t word[8];
  // The table position is computed in 64 bits; in a version 3 archive with the table at 32, entry
  // 5 has its offset at 32 + 5 * 8 = 72.
  if (!in.read(a.tablePos + static_cast<std::uint64_t>(index) * offsetSize, word, offsetSize)) return nullptr;
  const std::uint64_t entry = offsetSize == 4 ? le32(word) : le64(word);
  const std::size_t headerSize = a.version == 1000 ? 48 : a.version < 4000 ? 64 : 72;
  // Zeroed because shorter headers fill only part of it: a 48-byte header leaves both auxiliary
  // rectangles zero, a 64-byte one the second.
  std::uint8_t h[72] = {};
  if (!in.read(entry, h, headerSize)) return nullptr;
  const EntryHeader e = parseHeader(h);
  if (!headerValid(e, a.version)) return nullptr;
  const std::uint32_t kind = e.flags & 0x193F;

  std::uint64_t pos = entry + headerSize;
  ImageMemoryHolder palette;
  if (e.flags & 0x0200) {
    // Charged before the block is read, so an entry over the budget stops before its data is
    // fetched.
    if (!spend(chain, e.paletteSize)) return nullptr;
    palette = archive::readBlock(in, pos, e.paletteStored, e.paletteSize, e.paletteCompression == 1);
    if (!palette) return nullptr;
    // The pixel block starts after the stored palette bytes, not after the decoded size, which
    // differs when the palette is compressed.
    pos += e.paletteStored;
  }
  if (!spend(chain, e.pixelSize)) return nullptr;
  ImageMemoryHolder pixels = archive::readBlock(in, pos, e.pixelStored, e.pixelSize, e.pixelCompression == 1);
  if (!pixels) return nullptr;
  if (e.flags & 0x6000) return nullptr;

  // Taken before the holder is moved into an image, after which pixels no longer gives the
  // address. The block itself stays where it is.
  std::uint8_t* const data = pixels.get();
  const std::size_t size = e.pixelSize;
  std::shared_ptr<Image> image;
  // A negative stride means rows stored bottom-up: the top row is the last one of the block.
  std::uint8_t* const top =
      e.stride < 0 && e.height > 0 ? data + static_cast<std::size_t>(-static_cast<std::int64_t>(e.stride)) * (e.height - 1)
                                   : data;
  switch (kind) {
    case 0x0001:
      // The constructor copies the palette colours, so the palette block may be released when this
      // function returns. Without a palette the pointer is null and the colours stay zero.
      image = std::make_shared<ImageBI>(std::move(pixels), top, e.width, e.height, e.originX, e.originY, e.stride, 1,
                                        palette.get(), static_cast<int>(e.paletteCount));
      break;
    case 0x0002:
      image = std::make_shared<ImageBS>(std::move(pixels), top, e.width, e.height, e.originX, e.originY, e.stride);
      break;
    case 0x001C:
      image = std::make_shared<ImageBRGB>(std::move(pixels), top, e.width, e.height, e.originX, e.originY, e.stride);
      break;
    case 0x003C:
      image = std::make_shared<ImageBARGB>(std::move(pixels), top, e.width, e.height, e.originX, e.originY, e.stride);
      break;
    case 0x011C:
    case 0x013C:
      // The row data is tested against the block size and height before a packed image takes the
      // block over.
      if (!archive::packedRowsFit(data, size, e.height, kind == 0x013C)) return nullptr;
      if (kind == 0x011C) {
        image = std::make_shared<ImageCRGB>(std::move(pixels), data, size, e.width, e.height, e.originX, e.originY);
      } else {
        image = std::make_shared<ImageCARGB>(std::move(pixels), data, size, e.width, e.height, e.originX, e.originY);
      }
      break;
    case 0x081C:
    case 0x083C:
    case 0x101C:
    case 0x103C: {
      const int bpp = (kind & 0x20) ? 4 : 3;
      // The canvas is separate from the entry's own data and is charged on top of it: 1000 x 500
      // pixels at 4 bytes cost 2000000.
      if (!spend(chain, static_cast<std::uint64_t>(e.width) * e.height * bpp)) return nullptr;
      // The source refers to this load's chain link, so entries it loads see this one as their
      // parent. It is destroyed at the end of the case, while the link still exists.
      const std::unique_ptr<IarSource> source = makeSource(&chain);
      image = (kind & 0x0800) ? buildDifference(e, data, size, bpp, *source) : buildComposite(e, data, size, bpp, *source);
      break;
    }
    default:
      return nullptr;
  }
  if (image && attachAuxRects) {
    auto rects = std::make_unique<ImageAuxRects>();
    rects->first = Rect(e.aux1[0], e.aux1[1], e.aux1[2], e.aux1[3]);
    rects->second = Rect(e.aux2[0], e.aux2[1], e.aux2[2], e.aux2[3]);
    image->setAuxRects(std::move(rects));
  }
  return image;
}

// One entry inside the chain of the entries that refer to it: a repeated index is a cycle, and
// the nesting depth and the outermost load's budget are bounded.
std::shared_ptr<Image> loadChained(ArchiveInput& in, std::int32_t index, bool attachAuxRects,
                                   const IarLoadChain* parent, const SourceMaker& makeSource) {
  if (index < 0) return nullptr;
  // Only the entries still being loaded are compared. Entry 5 may draw entry 2 twice in a row, but
  // 5 drawing 2 which refers back to 5 fails.
  for (const IarLoadChain* c = parent; c; c = c->parent) {
    if (c->index == index) return nullptr;
  }
  IarLoadBudget local;
  // The outermost load starts the budget in its own frame; a nested one takes over its parent's
  // pointer and leaves local unused.
  IarLoadChain chain{parent, index, parent ? parent->depth + 1 : 0, parent ? parent->budget : &local};
  // Depths 0 to kIarMaxNesting - 1 pass.
  if (chain.depth >= kIarMaxNesting || ++chain.budget->loads > kIarMaxLoads) return nullptr;
  // Caught at every level, so a failure in a nested entry reaches the entry that asked for it as a
  // null image.
  try {
    return decodeEntry(in, index, attachAuxRects, chain, makeSource);
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const io::IOException&) {
    return nullptr;
  }
}

// Opens the file anew for each entry, nested ones included. The lambda may hold the path copy by
// reference because it is called only while loadChained runs.
std::shared_ptr<Image> loadFileChained(std::u16string_view path, std::int32_t index, bool attachAuxRects,
                                       const IarLoadChain* parent) {
  if (index < 0) return nullptr;
  archive::FileArchiveInput in(path);
  if (!in.isOpen()) return nullptr;
  const std::u16string owned(path);
  return loadChained(in, index, attachAuxRects, parent, [&owned](IarLoadChain* chain) {
    return std::make_unique<IarSourceFile>(owned, chain);
  });
}

// Serves nested entries from the same byte span. It keeps a view and not a copy, so the bytes must
// stay valid until the outermost load returns.
class IarSourceMemory : public IarSource {
 public:
  IarSourceMemory(std::span<const std::uint8_t> bytes, IarLoadChain* chain) : bytes_(bytes), chain_(chain) {}
  std::shared_ptr<Image> loadEntry(std::int32_t index) override;

 private:
  std::span<const std::uint8_t> bytes_;
  IarLoadChain* chain_;
};

std::shared_ptr<Image> loadMemoryChained(std::span<const std::uint8_t> bytes, std::int32_t index,
                                         bool attachAuxRects, const IarLoadChain* parent,
                                         const SourceMaker& makeSource) {
  if (index < 0 || bytes.size() < kMinResourceSize) return nullptr;
  archive::MemoryArchiveInput in(bytes);
  return loadChained(in, index, attachAuxRects, parent, makeSource);
}

std::shared_ptr<Image> IarSourceMemory::loadEntry(std::int32_t index) {
  const auto bytes = bytes_;
  return loadMemoryChained(bytes_, index, false, chain_, [bytes](IarLoadChain* chain) {
    return std::make_unique<IarSourceMemory>(bytes, chain);
  });
}

// Looks the resource up by name again for every nested entry, then continues as for archive bytes
// in memory.
std::shared_ptr<Image> loadResourceChained(std::u16string_view name, std::int32_t index, bool attachAuxRects,
                                           const IarLoadChain* parent) {
  if (index < 0) return nullptr;
  const auto bytes = platform::findResource(u"IAR", name);
  if (!bytes) return nullptr;
  const std::u16string owned(name);
  return loadMemoryChained(*bytes, index, attachAuxRects, parent, [&owned](IarLoadChain* chain) {
    return std::make_unique<IarSourceResource>(owned, chain);
  });
}

}  // namespace

std::shared_ptr<Image> IarSourceFile::loadEntry(std::int32_t index) {
  return loadFileChained(path_, index, false, chain_);
}

std::shared_ptr<Image> IarSourceResource::loadEntry(std::int32_t index) {
  return loadResourceChained(name_, index, false, chain_);
}

std::shared_ptr<Image> loadIar(std::u16string_view path, std::int32_t index, bool attachAuxRects) {
  return loadFileChained(path, index, attachAuxRects, nullptr);
}

std::shared_ptr<Image> loadIarFromResource(std::u16string_view name, std::int32_t index, bool attachAuxRects) {
  return loadResourceChained(name, index, attachAuxRects, nullptr);
}

std::shared_ptr<Image> loadIarMemory(std::span<const std::uint8_t> bytes, std::int32_t index, bool attachAuxRects) {
  return loadMemoryChained(bytes, index, attachAuxRects, nullptr, [bytes](IarLoadChain* chain) {
    return std::make_unique<IarSourceMemory>(bytes, chain);
  });
}

std::int32_t getIarEntryCount(std::u16string_view path) {
  archive::FileArchiveInput in(path);
  Archive a;
  if (!in.isOpen() || !readArchiveHeaders(in, a)) return -1;
  // The count is at most 0x40000000 here, so the cast cannot give a negative number that would
  // look like a failure.
  return static_cast<std::int32_t>(a.count);
}

}  // namespace vell::image
