/*
 * Builds context files by appending fields to one byte vector, in file order. The item helpers
 * turn values into data bytes, and GameFile::bytes strings together the optional rich header,
 * header text, items, data block, optional queue and tail. The rich header comes first yet points
 * at an item further on, so its offset is computed from the sizes of what will follow. Length and
 * count overrides change the stored number alone, never the bytes written after it.
 */
#include "tests/support/save_file_writer.h"

#include "framework/io/stream_scramble.h"
#include "tests/support/byte_buffer.h"

namespace vell::testsupport::savefile {

namespace {

void append(ByteVector& out, const ByteVector& more) { out.insert(out.end(), more.begin(), more.end()); }
void appendText(ByteVector& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

// A text field of the rich header: 2048 bytes, UTF-16LE, zero-filled or cut.
void appendField(ByteVector& out, std::u16string_view text) {
  // The field holds 1024 units. A text of 1024 or more fills it to the end and leaves no
  // terminating zero.
  ByteVector field(2048, 0);
  for (std::size_t i = 0; i < text.size() && 2 * i + 1 < field.size(); ++i) {
    field[2 * i] = static_cast<std::uint8_t>(text[i]);
    field[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
  }
  append(out, field);
}

}  // namespace

ByteVector terminatedText(std::u16string_view text) {
  ByteVector out;
  for (char16_t c : text) put16(out, c);
  put16(out, 0);
  return out;
}

Item stringItem(std::string name, std::u16string_view text) { return {std::move(name), "Stri", terminatedText(text), {}}; }

Item intItem(std::string name, std::int32_t value) {
  ByteVector d;
  put32(d, static_cast<std::uint32_t>(value));
  return {std::move(name), "Intg", d, {}};
}

Item dateItem(std::string name, std::int64_t seconds) {
  ByteVector d;
  put64(d, static_cast<std::uint64_t>(seconds));
  return {std::move(name), "Date", d, {}};
}

ByteVector bmp(std::uint32_t width, std::uint32_t height, const std::function<std::uint32_t(int, int)>& rgb,
               const BmpFields& f) {
  // Rows are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes of pixels, a stride of
  // 16 and one byte of padding.
  const std::uint32_t stride = (3 * width + 3) / 4 * 4;
  const std::uint32_t imageSize = stride * height;
  ByteVector out;
  appendText(out, f.magic);
  put32(out, 54 + imageSize);
  put16(out, 0);
  put16(out, 0);
  // The pixels start after 14 bytes of file header and 40 of info header. This stays 54 even when
  // f.headerSize claims another size.
  put32(out, 54);
  put32(out, f.headerSize);
  put32(out, width);
  // An override changes this field only; the rows, their order and imageSize still follow the real
  // height. A negative value is stored as its two's complement.
  put32(out, static_cast<std::uint32_t>(f.height ? f.height : static_cast<std::int32_t>(height)));
  put16(out, f.planes);
  put16(out, f.bits);
  put32(out, f.compression);
  put32(out, imageSize);
  put32(out, 0);
  put32(out, 0);
  put32(out, f.coloursUsed);
  put32(out, 0);
  for (std::uint32_t row = 0; row < height; ++row) {
    const int y = static_cast<int>(height - 1 - row);  // bottom row first
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint32_t c = rgb(static_cast<int>(x), y);
      out.push_back(static_cast<std::uint8_t>(c));
      out.push_back(static_cast<std::uint8_t>(c >> 8));
      out.push_back(static_cast<std::uint8_t>(c >> 16));
    }
    out.insert(out.end(), stride - 3 * width, 0);
  }
  return out;
}

Item imageItem(std::string name, ByteVector bmpFile) { return {std::move(name), "Imag", std::move(bmpFile), {}}; }

ByteVector dataBlock(const ByteVector& data, std::uint8_t key, std::optional<std::uint32_t> length) {
  ByteVector out;
  put32(out, length ? *length : static_cast<std::uint32_t>(data.size()));
  if (key == 0) {
    append(out, data);
  } else {
    // One key object runs through the whole block from its first byte, and the next block gets a
    // new one, so each queue block starts again from the same key. The length before it stays
    // unscrambled.
    vell::io::detail::ScrambleKey running(key);
    for (std::uint8_t b : data) out.push_back(running.scramble(b));
  }
  return out;
}

// With an empty header text and "thumbnail" as the first item, the offset is 2 for the terminator,
// 4 for the count, 9 + 1 for the name and 8 for length and type: 24. Names are matched exactly,
// and 0 can mean "no such item" because real offsets are larger. The sum relies on four-character
// type codes.
std::uint64_t GameFile::thumbnailOffset(const std::string& name) const {
  std::uint64_t at = 2 * headerText.size() + 2 + 4;
  for (const Item& item : items) {
    at += item.name.size() + 1 + 8;
    if (item.name == name) return at;
    at += item.data.size();
  }
  return 0;
}

ByteVector GameFile::bytes() const {
  ByteVector out;
  if (rich) {
    appendText(out, rich->magic);
    put32(out, rich->version);
    put32(out, rich->size);
    const std::uint64_t offset = thumbnailOffset(rich->thumbnailName);
    std::uint32_t size = 0;
    for (const Item& item : items)
      if (offset && item.name == rich->thumbnailName) size = static_cast<std::uint32_t>(item.data.size());
    put64(out, offset);
    put32(out, size);
    out.insert(out.end(), rich->guid.begin(), rich->guid.end());
    appendField(out, rich->title);
    // The second of four text fields is left empty. With a four-character magic, 40 bytes of fixed
    // fields and 4 * 2048 of text make 8232, the default stored size.
    appendField(out, u"");
    appendField(out, rich->chapter);
    appendField(out, rich->comment);
  }
  append(out, terminatedText(headerText));
  put32(out, itemCount ? *itemCount : static_cast<std::uint32_t>(items.size()));
  for (const Item& item : items) {
    appendText(out, item.name);
    out.push_back(0);
    put32(out, item.length ? *item.length : static_cast<std::uint32_t>(item.data.size()));
    appendText(out, item.type);
    append(out, item.data);
  }
  append(out, dataBlock(data, key, dataLength));
  if (queue) {
    appendText(out, "GCQI");
    put32(out, queue->serial);
    put32(out, static_cast<std::uint32_t>(queue->blocks.size()));
    for (const ByteVector& block : queue->blocks) append(out, dataBlock(block, key));
  }
  append(out, tail);
  return out;
}

ByteVector systemFile(std::u16string_view headerText, const ByteVector& data, std::uint8_t key) {
  ByteVector out = terminatedText(headerText);
  append(out, dataBlock(data, key));
  return out;
}

}  // namespace vell::testsupport::savefile
