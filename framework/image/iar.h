#pragma once
// IAR image archives: "iar ", a version (1, 2, 3, 4.0 to 4.x), an information block with the
// entry count, an offset table (4-byte offsets below version 3, 8-byte from 3 on) of absolute
// image-header positions, and per entry a 48-, 64- or 72-byte header, an optional palette and
// the pixel data, each stored or LZ-compressed (framework/image/lz_decoder.h).
//
// Kinds (flags AND 0x193F): 0x0001 ImageBI, 0x0002 ImageBS, 0x001C ImageBRGB, 0x003C ImageBARGB,
// 0x011C ImageCRGB, 0x013C ImageCARGB, 0x081C / 0x083C difference images over a base entry,
// 0x101C / 0x103C composites drawn from other entries. Every failure gives null and nothing is
// thrown. Entries that refer to themselves, directly or through others, fail; so does nesting
// deeper than kIarMaxNesting and a load that would make more than kIarMaxLoads images or more
// than kIarMaxBytes bytes of pixel memory.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "framework/image/image.h"

namespace vell::image {

constexpr int kIarMaxNesting = 32;
constexpr int kIarMaxLoads = 4096;
constexpr std::uint64_t kIarMaxBytes = std::uint64_t{1} << 29;

// The entries being loaded, innermost first, and the work budget shared by one outermost load.
struct IarLoadChain;

// How a difference or composite entry loads other entries of its own archive.
class IarSource {
 public:
  virtual ~IarSource() = default;
  // A new image of the entry, or null.
  virtual std::shared_ptr<Image> loadEntry(std::int32_t index) = 0;
};

// Loads with loadIar (path, index, no auxiliary rectangles) inside the chain it was made for.
class IarSourceFile : public IarSource {
 public:
  explicit IarSourceFile(std::u16string path, IarLoadChain* chain = nullptr)
      : path_(std::move(path)), chain_(chain) {}
  std::shared_ptr<Image> loadEntry(std::int32_t index) override;

 private:
  std::u16string path_;
  IarLoadChain* chain_;
};

// Loads with loadIarFromResource (name, index, no auxiliary rectangles).
class IarSourceResource : public IarSource {
 public:
  explicit IarSourceResource(std::u16string name, IarLoadChain* chain = nullptr)
      : name_(std::move(name)), chain_(chain) {}
  std::shared_ptr<Image> loadEntry(std::int32_t index) override;

 private:
  std::u16string name_;
  IarLoadChain* chain_;
};

// Entry `index` of an IAR file; with `attachAuxRects` the header's two auxiliary rectangles are
// attached (Image::setAuxRects). A negative index gives null at once.
std::shared_ptr<Image> loadIar(std::u16string_view path, std::int32_t index, bool attachAuxRects);
// The same from the program resource of type "IAR" and that name; a resource of 31 bytes or
// less gives null.
std::shared_ptr<Image> loadIarFromResource(std::u16string_view name, std::int32_t index, bool attachAuxRects);
// The same from archive bytes in memory (the resource form, and the fuzz target).
std::shared_ptr<Image> loadIarMemory(std::span<const std::uint8_t> bytes, std::int32_t index, bool attachAuxRects);
// The entry count of a file, or -1 when it cannot be opened or its headers are invalid.
std::int32_t getIarEntryCount(std::u16string_view path);

}  // namespace vell::image
