#pragma once
// QTF image archives: "QTF0", an entry count, u32 entry offsets measured from the end of the
// offset table, and per entry a 48-byte header followed by a skipped block and the pixel data,
// stored or LZ-compressed (framework/image/lz_decoder.h).
//
// Entry kinds (kind, bytes per pixel): (2, 3) ImageBRGB, (6, 4) ImageBARGB, (1, 3) ImageCRGB,
// (5, 4) ImageCARGB, (2, 1) ImageBI with an all-zero palette when the indexed marker is set,
// else ImageBS. Every failure gives null: a missing file or resource, a wrong magic, an index
// out of range, a decoded size of 0, an unlisted kind, a negative size, a row stride below
// width x bytes per pixel or rows past the decoded block, packed rows or runs outside the
// block, short or malformed data, and running out of memory.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "framework/image/image.h"

namespace vell::image {

// Entry `index` (compared unsigned: a negative index is out of range) of a QTF file.
std::shared_ptr<Image> loadQtfFile(std::u16string_view path, std::int32_t index);
// The same from the program resource of type "QTF" and that name, decoded from its memory.
std::shared_ptr<Image> loadQtfResource(std::u16string_view name, std::int32_t index);
// The same from archive bytes in memory (the resource form, and the fuzz target).
std::shared_ptr<Image> loadQtfMemory(std::span<const std::uint8_t> bytes, std::int32_t index);

}  // namespace vell::image
