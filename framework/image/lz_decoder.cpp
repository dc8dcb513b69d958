#include "framework/image/lz_decoder.h"

#include <cstring>

namespace vell::image {

namespace {

// Input cursor with the current flag word. A flag word is read only when a bit is needed and the
// previous word is used up, at the input position the decoding has reached.
struct LzInput {
  const std::uint8_t* p;
  const std::uint8_t* end;
  unsigned word = 0;
  int left = 0;
  bool ended = false;

  // Returns 0 after the input ended (the caller checks `ended` once per code).
  unsigned bit() {
    if (left == 0) {
      if (end - p < 2) {
        ended = true;
        p = end;
        return 0;
      }
      word = static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8;
      p += 2;
      left = 16;
    }
    const unsigned b = word & 1u;
    word >>= 1;
    --left;
    return b;
  }
  unsigned byte() {
    if (p == end) {
      ended = true;
      return 0;
    }
    return *p++;
  }
};

}  // namespace

LzResult lzDecompress(const std::uint8_t* source, std::size_t sourceSize, std::uint8_t* destination,
                      std::size_t destinationSize, std::size_t* written, std::size_t* consumed) {
  LzInput in{source, source + sourceSize};
  std::uint8_t* out = destination;
  std::uint8_t* const outEnd = destination + destinationSize;
  LzResult result = LzResult::kOk;

  for (;;) {
    if (in.bit()) {
      const unsigned b = in.byte();
      if (in.ended) {
        result = LzResult::kInputEnded;
        break;
      }
      if (out == outEnd) {
        result = LzResult::kOutputFull;
        break;
      }
      *out++ = static_cast<std::uint8_t>(b);
      continue;
    }
    std::size_t offset;
    std::size_t length;
    if (!in.bit()) {
      if (!in.bit()) {
        const unsigned b = in.byte();
        if (in.ended) {
          result = LzResult::kInputEnded;
          break;
        }
        if (b == 0xFF) break;  // end of stream
        offset = b + 1;
      } else {
        const unsigned x1 = in.bit(), x2 = in.bit(), x3 = in.bit();
        offset = 256 + x1 * 1024 + x2 * 512 + x3 * 256 + in.byte();
      }
      length = 2;
    } else {
      // Offset class: the first high bit, then terminating bits between further high bits.
      unsigned high = in.bit();
      std::size_t base;
      if (in.bit()) {
        base = 1;
      } else if (in.bit()) {
        base = 513;
      } else {
        high = high << 1 | in.bit();
        if (in.bit()) {
          base = 1025;
        } else {
          high = high << 1 | in.bit();
          if (in.bit()) {
            base = 2049;
          } else {
            high = high << 1 | in.bit();
            base = 4097;
          }
        }
      }
      offset = base + high * 256 + in.byte();
      if (in.bit()) {
        length = 3;
      } else if (in.bit()) {
        length = 4;
      } else if (in.bit()) {
        length = 5;
      } else if (in.bit()) {
        length = 6;
      } else if (in.bit()) {
        length = 7 + in.bit();
      } else if (in.bit()) {
        length = in.byte() + 17;
      } else {
        const unsigned a = in.bit(), b = in.bit(), c = in.bit();
        length = 9 + 4 * a + 2 * b + c;
      }
    }
    if (in.ended) {
      result = LzResult::kInputEnded;
      break;
    }
    const std::size_t have = static_cast<std::size_t>(out - destination);
    if (offset > have) {
      result = LzResult::kBadOffset;
      break;
    }
    if (length > static_cast<std::size_t>(outEnd - out)) {
      result = LzResult::kOutputFull;
      break;
    }
    const std::uint8_t* from = out - offset;
    if (offset >= length) {
      std::memcpy(out, from, length);
      out += length;
    } else {
      // Overlapping: each byte may be one this match has just written.
      for (std::size_t i = 0; i < length; ++i) *out++ = *from++;
    }
  }
  if (written) *written = static_cast<std::size_t>(out - destination);
  if (consumed) *consumed = static_cast<std::size_t>(in.p - source);
  return result;
}

}  // namespace vell::image
