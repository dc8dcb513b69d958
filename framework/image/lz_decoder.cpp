#include "framework/image/lz_decoder.h"

#include <array>
#include <bit>
#include <cstring>

namespace vell::image {

namespace {

// The most input one step of the unchecked loop reads: a flag word, a run of up to 16 literals
// read as one 16-byte block, and a match's code (at most 19 bits, so up to two more flag words,
// each looked at ahead) with its offset and length bytes.
constexpr std::size_t kStepInput = 40;
// The most output one step writes: a run of literals written as one 16-byte block and the
// longest match, with up to 15 bytes beyond them that later steps overwrite.
constexpr std::size_t kStepOutput = 16 + 272 + 32;

// Input cursor with the current flag word. A flag word is read only when a bit is needed and the
// previous word is used up, at the input position the decoding has reached. The word holds its
// `left` unused bits in its low bits, zeros above them.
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
      refill();
    }
    return take();
  }
  unsigned byte() {
    if (p == end) {
      ended = true;
      return 0;
    }
    return *p++;
  }

  void refill() {
    word = static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8;
    p += 2;
    left = 16;
  }
  unsigned take() {
    const unsigned b = word & 1u;
    word >>= 1;
    --left;
    return b;
  }
};

// What one code asks for.
struct LzCode {
  enum Kind { kMatch, kEnd } kind = kMatch;
  std::size_t offset = 0;
  std::size_t length = 0;
};

// The length of a match of length 3 or more, after its offset byte.
template <class Bit, class Byte>
std::size_t readLength(Bit bit, Byte byte) {
  if (bit()) return 3;
  if (bit()) return 4;
  if (bit()) return 5;
  if (bit()) return 6;
  if (bit()) return 7 + bit();
  if (bit()) return byte() + 17;
  const unsigned a = bit(), b = bit(), c = bit();
  return 9 + 4 * a + 2 * b + c;
}

// The codes after a leading 0 bit, through the bit and byte readers of either loop.
template <class Bit, class Byte>
LzCode readMatch(Bit bit, Byte byte) {
  LzCode code;
  if (!bit()) {
    if (!bit()) {
      const unsigned b = byte();
      if (b == 0xFF) {
        code.kind = LzCode::kEnd;
        return code;
      }
      code.offset = b + 1;
    } else {
      const unsigned x1 = bit(), x2 = bit(), x3 = bit();
      code.offset = 256 + x1 * 1024 + x2 * 512 + x3 * 256 + byte();
    }
    code.length = 2;
    return code;
  }
  // Offset class: the first high bit, then terminating bits between further high bits.
  unsigned high = bit();
  std::size_t base;
  if (bit()) {
    base = 1;
  } else if (bit()) {
    base = 513;
  } else {
    high = high << 1 | bit();
    if (bit()) {
      base = 1025;
    } else {
      high = high << 1 | bit();
      if (bit()) {
        base = 2049;
      } else {
        high = high << 1 | bit();
        base = 4097;
      }
    }
  }
  code.offset = base + high * 256 + byte();
  code.length = readLength(bit, byte);
  return code;
}

// The unchecked loop decodes a match's code with two lookups in place of a branch per bit: the
// bits of one code are consecutive in the flag words, only its bytes sit apart. The first table
// takes the nine bits after the leading 0, up to the offset byte; the second the nine bits after
// that byte, the length of a classed match.
struct OffsetPart {
  enum Kind : std::uint8_t { kPair, kClassed } kind = kPair;  // length 2, or a length code follows
  std::uint8_t bits = 0;    // bits of the code it covers
  std::uint16_t value = 0;  // added to the offset byte
  bool mayEnd = false;      // "0 0" with the byte 0xFF is the end code
};
struct LengthPart {
  std::uint8_t bits = 0;
  bool fromByte = false;  // the length is the next byte + 17
  std::uint16_t length = 0;
};

constexpr std::array<OffsetPart, 512> buildOffsetParts() {
  std::array<OffsetPart, 512> t{};
  for (unsigned i = 0; i < 512; ++i) {
    const auto bit = [i](unsigned k) { return (i >> k) & 1u; };
    const auto part = [](OffsetPart::Kind kind, unsigned bits, unsigned value, bool mayEnd) {
      return OffsetPart{kind, static_cast<std::uint8_t>(bits), static_cast<std::uint16_t>(value), mayEnd};
    };
    const unsigned s = bit(1);
    if (!bit(0)) {
      t[i] = !bit(1) ? part(OffsetPart::kPair, 2, 1, true)
                     : part(OffsetPart::kPair, 5, 256 + bit(2) * 1024 + bit(3) * 512 + bit(4) * 256, false);
    } else if (bit(2)) {
      t[i] = part(OffsetPart::kClassed, 3, 1 + s * 256, false);
    } else if (bit(3)) {
      t[i] = part(OffsetPart::kClassed, 4, 513 + s * 256, false);
    } else if (bit(5)) {
      t[i] = part(OffsetPart::kClassed, 6, 1025 + (s << 1 | bit(4)) * 256, false);
    } else if (bit(7)) {
      t[i] = part(OffsetPart::kClassed, 8, 2049 + (s << 2 | bit(4) << 1 | bit(6)) * 256, false);
    } else {
      t[i] = part(OffsetPart::kClassed, 9, 4097 + (s << 3 | bit(4) << 2 | bit(6) << 1 | bit(8)) * 256, false);
    }
  }
  return t;
}

constexpr std::array<LengthPart, 512> buildLengthParts() {
  std::array<LengthPart, 512> t{};
  for (unsigned i = 0; i < 512; ++i) {
    const auto bit = [i](unsigned k) { return (i >> k) & 1u; };
    const auto part = [](unsigned bits, bool fromByte, unsigned length) {
      return LengthPart{static_cast<std::uint8_t>(bits), fromByte, static_cast<std::uint16_t>(length)};
    };
    unsigned zeros = 0;
    while (zeros < 6 && !bit(zeros)) ++zeros;
    t[i] = zeros < 4    ? part(zeros + 1, false, 3 + zeros)
           : zeros == 4 ? part(6, false, 7 + bit(5))
           : zeros == 5 ? part(6, true, 17)
                        : part(9, false, 9 + 4 * bit(6) + 2 * bit(7) + bit(8));
  }
  return t;
}

constexpr std::array<OffsetPart, 512> kOffsetParts = buildOffsetParts();
constexpr std::array<LengthPart, 512> kLengthParts = buildLengthParts();

// The word's bits with, above them, the word that follows when it is read now. When a code's bits
// run past the current word, the next one is read at the position the decoding has reached: for
// the bits up to the code's next byte, here.
inline std::uint32_t bitsAhead(const LzInput& in) {
  const std::uint32_t next = static_cast<std::uint32_t>(in.p[0]) | static_cast<std::uint32_t>(in.p[1]) << 8;
  return in.word | next << in.left;
}
// Takes `n` (at most 16) of those bits: the next word is read when they run past the current one.
// Without a branch, since whether they do is about as likely as not.
inline void takeAhead(LzInput& in, std::uint32_t ahead, int n) {
  const int spill = n > in.left ? 1 : 0;
  const int left = in.left + 16 * spill - n;
  in.p += 2 * spill;
  in.word = (ahead >> n) & ((1u << left) - 1u);
  in.left = left;
}

// Blocks read whole before they are written: a block may overlap the bytes it is copied to.
template <std::size_t N>
inline void copyBlock(std::uint8_t* to, const std::uint8_t* from) {
  std::uint8_t block[N];
  std::memcpy(block, from, N);
  std::memcpy(to, block, N);
}
inline void copy8(std::uint8_t* to, const std::uint8_t* from) { copyBlock<8>(to, from); }
inline void copy16(std::uint8_t* to, const std::uint8_t* from) { copyBlock<16>(to, from); }

// A match copied in blocks: `length` bytes from `offset` (at most the bytes written) before out,
// with room for kStepOutput bytes at out. Bytes up to 15 past the match may be written with
// whatever; the next steps overwrite them. Each block reads only bytes already final: a block
// lies wholly before the position it is copied to, or (for a period shorter than a block) reads a
// whole number of periods back, where the same bytes stand.
inline void copyMatch(std::uint8_t* out, std::size_t offset, std::size_t length) {
  const std::uint8_t* from = out - offset;
  if (length <= 16 && length <= offset) {  // most matches: one block
    copy16(out, from);
    return;
  }
  if (offset >= 16) {
    for (std::size_t i = 0; i < length; i += 16) copy16(out + i, from + i);
    return;
  }
  if (offset >= length) {  // a short match that does not overlap itself
    copy16(out, from);
    return;
  }
  if (offset >= 8) {
    for (std::size_t i = 0; i < length; i += 8) copy8(out + i, from + i);
    return;
  }
  // A period below 8: the first bytes one by one, up to a whole number of periods of 8 or more,
  // then blocks from that far back.
  std::size_t period = offset;
  while (period < 8) period += offset;
  for (std::size_t i = 0; i < period; ++i) out[i] = from[i];
  for (std::size_t i = period; i < length; i += 8) copy8(out + i, out + i - period);
}

}  // namespace

LzResult lzDecompress(const std::uint8_t* source, std::size_t sourceSize, std::uint8_t* destination,
                      std::size_t destinationSize, std::size_t* written, std::size_t* consumed) {
  LzInput in{source, source + sourceSize};
  std::uint8_t* out = destination;
  std::uint8_t* const outEnd = destination + destinationSize;
  LzResult result = LzResult::kOk;
  bool finished = false;

  // Unchecked steps while the input and the block hold more than a step can read and write: the
  // same codes in the same order as the checked loop below, which takes over near either end.
  // A step is a run of literals (perhaps none) and the match after it.
  while (static_cast<std::size_t>(in.end - in.p) >= kStepInput &&
         static_cast<std::size_t>(outEnd - out) >= kStepOutput) {
    if (in.left == 0) in.refill();
    // The word's low one bits: literals, read together with their bytes.
    const int n = std::countr_one(in.word);
    copy16(out, in.p);
    out += n;
    in.p += n;
    in.word >>= n;
    in.left -= n;
    if (in.left == 0) continue;  // the run may go on in the next word
    in.take();                   // the match's leading 0
    const std::uint32_t beforeByte = bitsAhead(in);
    const OffsetPart o = kOffsetParts[beforeByte & 511u];
    takeAhead(in, beforeByte, o.bits);
    const unsigned b = *in.p++;
    if (o.mayEnd && b == 0xFF) {
      finished = true;
      break;
    }
    const std::size_t offset = o.value + b;
    std::size_t length = 2;
    if (o.kind == OffsetPart::kClassed) {
      const std::uint32_t afterByte = bitsAhead(in);
      const LengthPart l = kLengthParts[afterByte & 511u];
      takeAhead(in, afterByte, l.bits);
      length = l.fromByte ? *in.p++ + 17u : l.length;
    }
    if (offset > static_cast<std::size_t>(out - destination)) {
      result = LzResult::kBadOffset;
      finished = true;
      break;
    }
    copyMatch(out, offset, length);
    out += length;
  }

  while (!finished) {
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
    const LzCode code = readMatch([&] { return in.bit(); }, [&] { return in.byte(); });
    if (in.ended) {
      result = LzResult::kInputEnded;
      break;
    }
    if (code.kind == LzCode::kEnd) break;
    const std::size_t have = static_cast<std::size_t>(out - destination);
    if (code.offset > have) {
      result = LzResult::kBadOffset;
      break;
    }
    if (code.length > static_cast<std::size_t>(outEnd - out)) {
      result = LzResult::kOutputFull;
      break;
    }
    const std::uint8_t* from = out - code.offset;
    if (code.offset >= code.length) {
      std::memcpy(out, from, code.length);
      out += code.length;
    } else {
      // Overlapping: each byte may be one this match has just written.
      for (std::size_t i = 0; i < code.length; ++i) *out++ = *from++;
    }
  }
  if (written) *written = static_cast<std::size_t>(out - destination);
  if (consumed) *consumed = static_cast<std::size_t>(in.p - source);
  return result;
}

}  // namespace vell::image
