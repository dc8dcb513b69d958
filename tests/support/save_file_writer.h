#pragma once
// Game and system context files written by hand, byte by byte from their layout tables, for
// golden files, reader fixtures and fuzz seeds. It shares no code with the engine's save
// writer: only the framework's byte scrambler is borrowed for keyed data blocks.
//
//   savefile::GameFile f;
//   f.headerText = u"KIV5 GAME CONTEXT FILE:Test:";
//   f.items = {savefile::dateItem("date", 0), savefile::stringItem("chapter", u"One")};
//   f.data = {1, 2, 3};
//   ByteVector bytes = f.bytes();
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/sec_writer.h"

namespace vell::testsupport::savefile {

// One summary item: its name, four-character type code and data bytes; `length` overrides the
// stored data length.
struct Item {
  std::string name;
  std::string type;
  ByteVector data;
  std::optional<std::uint32_t> length;
};
Item stringItem(std::string name, std::u16string_view text);
Item intItem(std::string name, std::int32_t value);
Item dateItem(std::string name, std::int64_t seconds);

// A 24-bit bottom-up BMP file of width x height; the pixel at (x, y), y = 0 the top row, is
// 0xRRGGBB. The fields a reader checks can be given other values.
struct BmpFields {
  std::int32_t height = 0;  // 0: the real height
  std::uint16_t bits = 24;
  std::uint32_t compression = 0;
  std::uint16_t planes = 1;
  std::uint32_t headerSize = 40;
  std::uint32_t coloursUsed = 0;
  std::string magic = "BM";
};
ByteVector bmp(std::uint32_t width, std::uint32_t height, const std::function<std::uint32_t(int x, int y)>& rgb,
               const BmpFields& fields = {});
Item imageItem(std::string name, ByteVector bmpFile);

// The rich header's fields; the thumbnail offset and size are worked out from the items.
struct RichHeader {
  std::array<std::uint8_t, 16> guid{};
  std::u16string title;
  std::u16string chapter;
  std::u16string comment;
  std::string thumbnailName = "thumbnail";
  std::string magic = "QVLD";
  std::uint32_t version = 1;
  std::uint32_t size = 8232;
};

struct GameFile {
  std::optional<RichHeader> rich;
  std::u16string headerText;
  std::vector<Item> items;
  std::optional<std::uint32_t> itemCount;  // the stored count, when not the number of items
  ByteVector data;
  std::optional<std::uint32_t> dataLength;  // the stored length, when not the data's
  std::uint8_t key = 0;
  struct Queue {
    std::uint32_t serial = 0;
    std::vector<ByteVector> blocks;
  };
  std::optional<Queue> queue;
  // What follows the data block and the queue: the end mark unless told otherwise.
  ByteVector tail = {'E', 'O', 'G', 'C'};

  ByteVector bytes() const;
  // Where the thumbnail item's data begins, counted from the byte after the rich header.
  std::uint64_t thumbnailOffset(const std::string& name) const;
};

// The system context file: its header text and one data block.
ByteVector systemFile(std::u16string_view headerText, const ByteVector& data, std::uint8_t key = 0);

// UTF-16LE units and a 0 unit.
ByteVector terminatedText(std::u16string_view text);
// A data block: the length and the bytes, scrambled with the key when it is not 0.
ByteVector dataBlock(const ByteVector& data, std::uint8_t key, std::optional<std::uint32_t> length = {});

}  // namespace vell::testsupport::savefile
