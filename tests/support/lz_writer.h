#pragma once
// Writers of the image archives' LZ code, for tests, fuzz seeds and benchmarks.
//
//   LzBitWriter: bits and bytes in the stream's own layout (flag words of 16 bits, least
//     significant bit first, reserved at the output position reached when a bit is needed and
//     the previous word is full). Nothing is checked: hostile streams are built with it.
//   LzWriter: tokens (literal, match, end) in the one code form the decoder reads for them.
//   lzCompress: a greedy matcher for bulk data.
//
//   std::vector<std::uint8_t> s = LzWriter().literal('a').match(1, 10).end().bytes();
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace vell::testsupport {

class LzBitWriter {
 public:
  LzBitWriter& bit(unsigned b);
  // Bits in reading order.
  LzBitWriter& bits(std::initializer_list<unsigned> bs);
  // `count` bits of `value`, most significant first.
  LzBitWriter& number(unsigned value, int count);
  // One data byte at the current position.
  LzBitWriter& byte(std::uint8_t b);
  const std::vector<std::uint8_t>& bytes() const { return out_; }
  std::size_t size() const { return out_.size(); }

 private:
  std::vector<std::uint8_t> out_;
  std::size_t wordAt_ = 0;
  int used_ = 16;  // bits of the current word already given
};

class LzWriter {
 public:
  static constexpr unsigned kMaxOffset = 8192;
  static constexpr unsigned kMaxShortOffset = 2303;  // matches of length 2
  static constexpr unsigned kMaxLength = 272;

  LzWriter& literal(std::uint8_t b);
  LzWriter& literals(std::span<const std::uint8_t> bs);
  LzWriter& literals(std::string_view s);
  // Length 2: offset 1..255 in the short form, 256..2303 in the "0 0 1" form; lengths 3..272
  // at offsets 1..8192 in the offset class of the offset and the length code of the length.
  // Other pairs throw std::invalid_argument. The offset is not compared with the output.
  LzWriter& match(unsigned offset, unsigned length);
  LzWriter& end();
  // The underlying builder, to append hostile codes.
  LzBitWriter& raw() { return bits_; }
  const std::vector<std::uint8_t>& bytes() const { return bits_.bytes(); }

 private:
  LzBitWriter bits_;
};

// Greedy compression over a window of 8192 bytes; the stream ends with the end code.
std::vector<std::uint8_t> lzCompress(std::span<const std::uint8_t> data);
// Every byte a literal, then the end code.
std::vector<std::uint8_t> lzLiteralsOnly(std::span<const std::uint8_t> data);

}  // namespace vell::testsupport
