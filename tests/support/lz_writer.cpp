/*
 * Encodes tokens into one output vector where flag bits and data bytes interleave: bits fill a
 * two-byte word reserved ahead of them, while bytes go straight to the end. The order of bit and
 * byte calls is therefore part of the format. The bulk compressor finds earlier repeats through
 * hash chains, passes them on as matches or literals, and closes with the end code.
 */
#include "tests/support/lz_writer.h"

#include <algorithm>
#include <stdexcept>

namespace vell::testsupport {

LzBitWriter& LzBitWriter::bit(unsigned b) {
  // A new word is reserved only when a seventeenth bit is asked for, so a byte written right after
  // the sixteenth bit lands before that word. With used_ starting at 16, the first bit reserves
  // one too.
  if (used_ == 16) {
    wordAt_ = out_.size();
    out_.push_back(0);
    out_.push_back(0);
    used_ = 0;
  }
  if (b) out_[wordAt_ + used_ / 8] |= static_cast<std::uint8_t>(1u << (used_ % 8));
  ++used_;
  return *this;
}

LzBitWriter& LzBitWriter::bits(std::initializer_list<unsigned> bs) {
  for (unsigned b : bs) bit(b);
  return *this;
}

LzBitWriter& LzBitWriter::number(unsigned value, int count) {
  for (int i = count - 1; i >= 0; --i) bit((value >> i) & 1u);
  return *this;
}

LzBitWriter& LzBitWriter::byte(std::uint8_t b) {
  out_.push_back(b);
  return *this;
}

LzWriter& LzWriter::literal(std::uint8_t b) {
  bits_.bit(1).byte(b);
  return *this;
}

LzWriter& LzWriter::literals(std::span<const std::uint8_t> bs) {
  for (std::uint8_t b : bs) literal(b);
  return *this;
}

LzWriter& LzWriter::literals(std::string_view s) {
  for (char c : s) literal(static_cast<std::uint8_t>(c));
  return *this;
}

LzWriter& LzWriter::match(unsigned offset, unsigned length) {
  if (offset < 1) throw std::invalid_argument("LZ match offset 0");
  if (length == 2) {
    if (offset <= 255) {
      // Offsets 1 to 255 are stored as 0 to 254, which leaves 0xFF after the same three zero bits
      // free for the end code.
      bits_.bits({0, 0, 0}).byte(static_cast<std::uint8_t>(offset - 1));
    } else if (offset <= kMaxShortOffset) {
      const unsigned v = offset - 256;
      bits_.bits({0, 0, 1}).number(v >> 8, 3).byte(static_cast<std::uint8_t>(v));
    } else {
      throw std::invalid_argument("LZ match of length 2 beyond offset 2303");
    }
    return *this;
  }
  if (length < 3 || length > kMaxLength || offset > kMaxOffset) {
    throw std::invalid_argument("LZ match out of range");
  }
  bits_.bits({0, 1});
  // Offset classes: base, number of high bits; the terminating 1 follows every high bit but
  // the last class's.
  const unsigned v = offset <= 512 ? offset - 1 : offset <= 1024 ? offset - 513
                   : offset <= 2048 ? offset - 1025 : offset <= 4096 ? offset - 2049 : offset - 4097;
  // The low eight bits go into the data byte and the rest into the flags. Offset 3000 gives v =
  // 951, so high is 3 and the byte 183; its class writes the flags 0 0 0 1 0 1 1.
  const unsigned high = v >> 8;
  if (offset <= 512) {
    bits_.bit(high).bit(1);
  } else if (offset <= 1024) {
    bits_.bit(high).bits({0, 1});
  } else if (offset <= 2048) {
    bits_.bit(high >> 1).bits({0, 0}).bit(high & 1).bit(1);
  } else if (offset <= 4096) {
    bits_.bit(high >> 2).bits({0, 0}).bit((high >> 1) & 1).bit(0).bit(high & 1).bit(1);
  } else {
    bits_.bit(high >> 3).bits({0, 0}).bit((high >> 2) & 1).bit(0).bit((high >> 1) & 1).bit(0).bit(high & 1);
  }
  bits_.byte(static_cast<std::uint8_t>(v));
  if (length <= 6) {
    // Length 3 is a lone 1, and each step up to 6 puts one more 0 before it, so length 5 becomes 0
    // 0 1.
    for (unsigned i = 3; i < length; ++i) bits_.bit(0);
    bits_.bit(1);
  } else if (length <= 8) {
    bits_.bits({0, 0, 0, 0, 1}).bit(length - 7);
  } else if (length <= 16) {
    bits_.bits({0, 0, 0, 0, 0, 0}).number(length - 9, 3);
  } else {
    bits_.bits({0, 0, 0, 0, 0, 1}).byte(static_cast<std::uint8_t>(length - 17));
  }
  return *this;
}

LzWriter& LzWriter::end() {
  bits_.bits({0, 0, 0}).byte(0xFF);
  return *this;
}

std::vector<std::uint8_t> lzCompress(std::span<const std::uint8_t> data) {
  LzWriter w;
  const std::size_t n = data.size();
  constexpr std::size_t kHashSize = 1 << 16;
  constexpr int kChain = 48;
  std::vector<std::int64_t> head(kHashSize, -1);
  std::vector<std::int64_t> prev(n, -1);
  auto hash = [&](std::size_t i) {
    return ((data[i] * 2654435761u) ^ (data[i + 1] * 40503u) ^ (data[i + 2] * 2246822519u)) & (kHashSize - 1);
  };
  auto insert = [&](std::size_t i) {
    if (i + 3 > n) return;
    const std::size_t h = hash(i);
    prev[i] = head[h];
    head[h] = static_cast<std::int64_t>(i);
  };
  std::size_t i = 0;
  while (i < n) {
    unsigned bestLen = 0, bestOff = 0;
    if (i + 3 <= n) {
      std::int64_t c = head[hash(i)];
      const std::size_t maxLen = std::min<std::size_t>(LzWriter::kMaxLength, n - i);
      // Chains run from the newest position back, so offsets only grow and the first one beyond
      // the window ends the search. At equal length the nearer match stays.
      for (int k = 0; k < kChain && c >= 0; ++k, c = prev[c]) {
        const std::size_t off = i - static_cast<std::size_t>(c);
        if (off > LzWriter::kMaxOffset) break;
        std::size_t len = 0;
        while (len < maxLen && data[c + len] == data[i + len]) ++len;
        if (len >= 3 && len > bestLen) {
          bestLen = static_cast<unsigned>(len);
          bestOff = static_cast<unsigned>(off);
          if (len == maxLen) break;
        }
      }
    }
    if (bestLen == 0 && i >= 1 && i + 2 <= n) {
      // A length-2 match at a short offset is cheaper than two literals.
      for (std::size_t off = 1; off <= 255 && off <= i; ++off) {
        if (data[i - off] == data[i] && data[i - off + 1] == data[i + 1]) {
          bestLen = 2;
          bestOff = static_cast<unsigned>(off);
          break;
        }
      }
    }
    if (bestLen >= 2) {
      w.match(bestOff, bestLen);
      // Positions inside the match join the chains too, so later matches can start there.
      // Inserting after the search keeps a position from being its own candidate.
      for (unsigned k = 0; k < bestLen; ++k) insert(i + k);
      i += bestLen;
    } else {
      w.literal(data[i]);
      insert(i);
      ++i;
    }
  }
  w.end();
  return w.bytes();
}

std::vector<std::uint8_t> lzLiteralsOnly(std::span<const std::uint8_t> data) {
  LzWriter w;
  w.literals(data);
  w.end();
  return w.bytes();
}

}  // namespace vell::testsupport
