// The archives' LZ decoder: every code form through the test encoder, hand-laid streams that fix
// where flag words sit, and hostile streams that must stop inside their bounds.
#include "framework/image/lz_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/lz_writer.h"

namespace vell::image {
namespace {

using testsupport::LzBitWriter;
using testsupport::LzWriter;
using Bytes = std::vector<std::uint8_t>;

struct Decoded {
  LzResult result;
  Bytes out;
  std::size_t consumed;
};

Decoded decode(const Bytes& stream, std::size_t capacity = 1 << 16) {
  Bytes out(capacity);
  std::size_t written = 0, consumed = 0;
  const LzResult r = lzDecompress(stream.data(), stream.size(), out.data(), out.size(), &written, &consumed);
  out.resize(written);
  return {r, out, consumed};
}

Bytes randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& v : b) v = static_cast<std::uint8_t>(rng());
  return b;
}

// Hand-laid: the first flag word, then the bytes in the order the decoder reaches them.
TEST(LzDecoder, StreamsLaidOutByHand) {
  struct Case {
    const char* name;
    Bytes stream;
    std::string expected;
  } cases[] = {
      // Bits 0 0 0 and the byte 0xFF.
      {"end code alone", {0x00, 0x00, 0xFF}, ""},
      // 1 ('A'), then the end code.
      {"one literal", {0x01, 0x00, 'A', 0xFF}, "A"},
      // Literal 'x'; match "0 1, s=0, 1" with byte 0 (offset 1), length "0 0 0 0 0 0, 0 0 1" (10);
      // the end code's bits 0 0 fill the word, its third bit needs a second word, read after
      // the offset byte.
      {"offset 1, length 10", {0x15, 0x20, 'x', 0x00, 0x00, 0x00, 0xFF}, std::string(11, 'x')},
      // "ab", then "0 0 0, byte 1": offset 2, length 2.
      {"short match", {0x03, 0x00, 'a', 'b', 0x01, 0xFF}, "abab"},
  };
  for (const Case& c : cases) {
    const Decoded d = decode(c.stream);
    EXPECT_EQ(d.result, LzResult::kOk) << c.name;
    EXPECT_EQ(std::string(d.out.begin(), d.out.end()), c.expected) << c.name;
    EXPECT_EQ(d.consumed, c.stream.size()) << c.name;
  }
}

// Sixteen literals use up the first word; the 17th bit comes from a word read after the 16
// literal bytes.
TEST(LzDecoder, SeventeenthBitFromANewWordAfterSixteenLiterals) {
  Bytes stream = {0xFF, 0xFF};
  for (int i = 0; i < 16; ++i) stream.push_back(static_cast<std::uint8_t>('a' + i));
  stream.insert(stream.end(), {0x00, 0x00, 0xFF});
  const Decoded d = decode(stream);
  EXPECT_EQ(d.result, LzResult::kOk);
  EXPECT_EQ(std::string(d.out.begin(), d.out.end()), "abcdefghijklmnop");
  // The encoder lays the same stream.
  LzWriter w;
  for (int i = 0; i < 16; ++i) w.literal(static_cast<std::uint8_t>('a' + i));
  EXPECT_EQ(w.end().bytes(), stream);
}

// Every code form: short and "0 0 1" offsets at length 2, the five offset classes at their
// edges, every length code.
TEST(LzDecoder, EveryCodeForm) {
  struct Case {
    unsigned offset, length;
  } cases[] = {
      {1, 2},    {255, 2},   {256, 2},   {1279, 2},  {2303, 2},   {1, 3},     {512, 4},   {513, 5},
      {1024, 6}, {1025, 7},  {2048, 8},  {2049, 9},  {4096, 12},  {4097, 16}, {8192, 17}, {3000, 100},
      {6000, 272}, {2, 272}, {7, 11},    {700, 15},
  };
  const Bytes prefix = randomBytes(8192, 7);
  for (const Case& c : cases) {
    LzWriter w;
    w.literals(prefix).match(c.offset, c.length).literal(0x5A).end();
    Bytes expected = prefix;
    for (unsigned i = 0; i < c.length; ++i) {
      const std::uint8_t b = expected[expected.size() - c.offset];
      expected.push_back(b);
    }
    expected.push_back(0x5A);
    const Decoded d = decode(w.bytes());
    EXPECT_EQ(d.result, LzResult::kOk) << c.offset << "/" << c.length;
    EXPECT_EQ(d.out, expected) << c.offset << "/" << c.length;
    EXPECT_EQ(d.consumed, w.bytes().size()) << c.offset << "/" << c.length;
  }
}

TEST(LzDecoder, OverlappingMatchRepeatsThePattern) {
  const Decoded d = decode(LzWriter().literals("abc").match(3, 9).match(1, 3).end().bytes());
  EXPECT_EQ(d.result, LzResult::kOk);
  EXPECT_EQ(std::string(d.out.begin(), d.out.end()), "abcabcabcabcccc");
}

TEST(LzDecoder, GreedyEncoderRoundTrip) {
  Bytes data = randomBytes(3000, 3);
  for (int i = 0; i < 20000; ++i) data.push_back(static_cast<std::uint8_t>((i / 7) % 13));
  Bytes more = randomBytes(500, 4);
  data.insert(data.end(), more.begin(), more.end());
  data.insert(data.end(), data.begin() + 100, data.begin() + 2000);
  const Bytes stream = testsupport::lzCompress(data);
  EXPECT_LT(stream.size(), data.size());
  const Decoded d = decode(stream, data.size());
  EXPECT_EQ(d.result, LzResult::kOk);
  EXPECT_EQ(d.out, data);
}

TEST(LzDecoder, HostileStreamsStopInsideTheirBounds) {
  // Offset greater than the bytes written: 2 after one byte, or any offset at the start.
  EXPECT_EQ(decode(LzWriter().literal('a').match(2, 2).end().bytes()).result, LzResult::kBadOffset);
  EXPECT_EQ(decode(LzWriter().match(1, 3).end().bytes()).result, LzResult::kBadOffset);
  EXPECT_EQ(decode(LzWriter().literals("abcd").match(5000, 20).end().bytes()).result, LzResult::kBadOffset);

  // Output beyond the block: by a literal and by a match; nothing past the block is touched.
  {
    const Bytes stream = LzWriter().literals("abcdef").end().bytes();
    Bytes out(8, 0xEE);
    std::size_t written = 0;
    EXPECT_EQ(lzDecompress(stream.data(), stream.size(), out.data(), 4, &written), LzResult::kOutputFull);
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(out[4], 0xEE);
    const Bytes match = LzWriter().literal('z').match(1, 200).end().bytes();
    EXPECT_EQ(lzDecompress(match.data(), match.size(), out.data(), 8, &written), LzResult::kOutputFull);
    EXPECT_EQ(written, 1u);
    // Exactly full is fine.
    EXPECT_EQ(lzDecompress(stream.data(), stream.size(), out.data(), 6, &written), LzResult::kOk);
  }

  // Input ending early: empty input, no end code, and every cut inside a long-form match.
  EXPECT_EQ(decode({}).result, LzResult::kInputEnded);
  EXPECT_EQ(decode({0x01}).result, LzResult::kInputEnded);
  EXPECT_EQ(decode(LzWriter().literals("abc").bytes()).result, LzResult::kInputEnded);
  LzWriter full;
  full.literals("abcdefgh").match(8, 100);
  const std::size_t matchStart = LzWriter().literals("abcdefgh").bytes().size();
  const Bytes stream = full.end().bytes();
  for (std::size_t cut = matchStart - 1; cut < stream.size(); ++cut) {
    const Bytes part(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
    const Decoded d = decode(part);
    EXPECT_EQ(d.result, LzResult::kInputEnded) << cut;
    EXPECT_LE(d.consumed, cut);
  }
  // The raw builder lays a stream that ends after the class bits of a match.
  LzBitWriter raw;
  raw.bit(1).byte('q').bits({0, 1, 0, 0, 0, 1});
  EXPECT_EQ(decode(raw.bytes()).result, LzResult::kInputEnded);
}

// The format read one bit and one byte at a time, exactly as its description goes, with every
// bound tested where it is reached: the yardstick of the decoder's block-wise loop.
Decoded referenceDecode(const Bytes& s, std::size_t capacity) {
  Decoded d{LzResult::kOk, {}, 0};
  std::size_t p = 0;
  unsigned word = 0;
  int left = 0;
  bool ended = false;
  const auto bit = [&]() -> unsigned {
    if (left == 0) {
      if (s.size() - p < 2) {
        ended = true;
        p = s.size();
        return 0;
      }
      word = s[p] | s[p + 1] << 8;
      p += 2;
      left = 16;
    }
    --left;
    const unsigned b = word & 1;
    word >>= 1;
    return b;
  };
  const auto byte = [&]() -> unsigned {
    if (p == s.size()) {
      ended = true;
      return 0;
    }
    return s[p++];
  };
  const auto bits = [&](int n) {
    unsigned v = 0;
    for (int i = 0; i < n; ++i) v = v << 1 | bit();
    return v;
  };
  for (;;) {
    if (bit()) {
      const unsigned b = byte();
      if (ended) {
        d.result = LzResult::kInputEnded;
        break;
      }
      if (d.out.size() == capacity) {
        d.result = LzResult::kOutputFull;
        break;
      }
      d.out.push_back(static_cast<std::uint8_t>(b));
      continue;
    }
    std::size_t offset = 0, length = 2;
    bool end = false;
    if (!bit()) {
      if (!bit()) {
        const unsigned b = byte();
        end = b == 0xFF;
        offset = b + 1;
      } else {
        const unsigned high = bits(3);
        offset = 256 + high * 256 + byte();
      }
    } else {
      // Class: s then terminators; base by the number of high bits read.
      unsigned high = bit();
      std::size_t base = 4097;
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
          }
        }
      }
      offset = base + high * 256 + byte();
      int zeros = 0;
      while (zeros < 6 && !bit()) ++zeros;
      if (zeros < 4) {
        length = 3 + zeros;
      } else if (zeros == 4) {
        length = 7 + bit();
      } else if (zeros == 5) {
        length = byte() + 17;
      } else {
        length = 9 + bits(3);
      }
    }
    if (ended) {
      d.result = LzResult::kInputEnded;
      break;
    }
    if (end) break;
    if (offset > d.out.size()) {
      d.result = LzResult::kBadOffset;
      break;
    }
    if (length > capacity - d.out.size()) {
      d.result = LzResult::kOutputFull;
      break;
    }
    for (std::size_t i = 0; i < length; ++i) d.out.push_back(d.out[d.out.size() - offset]);
  }
  d.consumed = p;
  return d;
}

void expectAsReference(const Bytes& stream, std::size_t capacity, const std::string& what) {
  const Decoded want = referenceDecode(stream, capacity);
  const Decoded got = decode(stream, capacity);
  EXPECT_EQ(got.result, want.result) << what;
  EXPECT_EQ(got.consumed, want.consumed) << what;
  ASSERT_EQ(got.out.size(), want.out.size()) << what;
  EXPECT_TRUE(got.out == want.out) << what;
}

// Long streams, where the decoder copies in blocks and reads codes ahead, against the bit-by-bit
// reading: every code form and copy shape in the middle of plenty of input and output, pictures
// through the greedy coder, and streams that turn bad or end deep inside.
TEST(LzDecoder, LongStreamsDecodeAsTheFormatReadsBitByBit) {
  const Bytes prefix = randomBytes(9000, 11);
  LzWriter every;
  every.literals(prefix);
  std::mt19937 rng(5);
  // Every offset class edge and every length, and the overlapping periods of 1 to 20 bytes with
  // short and long lengths, each after a run of 0 to 17 literals.
  std::vector<std::pair<unsigned, unsigned>> matches;
  for (unsigned offset : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 20u, 255u, 256u, 512u, 513u, 1024u, 1025u,
                          2048u, 2049u, 2303u, 4096u, 4097u, 8192u}) {
    for (unsigned length : {2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 15u, 16u, 17u, 18u, 31u, 33u, 100u, 272u}) {
      if (length == 2 && offset > LzWriter::kMaxShortOffset) continue;
      matches.emplace_back(offset, length);
    }
  }
  for (const auto& [offset, length] : matches) {
    every.literals(randomBytes(rng() % 18, static_cast<unsigned>(rng())));
    every.match(offset, length);
  }
  every.literals(randomBytes(600, 12)).end();
  expectAsReference(every.bytes(), 1 << 20, "every form");

  // Pictures: noisy rows repeating a row above, flat runs of 3- and 4-byte pixels, random bytes.
  Bytes picture;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 300; ++x) {
      const int grain = static_cast<int>(rng() % 5);
      picture.insert(picture.end(), {static_cast<std::uint8_t>(x / 3 + grain), static_cast<std::uint8_t>(y + grain),
                                     static_cast<std::uint8_t>(90 + grain)});
    }
    for (int x = 0; x < 200; ++x) picture.insert(picture.end(), {0, 0, 0, static_cast<std::uint8_t>(y < 30 ? 0 : 255)});
  }
  const Bytes more = randomBytes(5000, 13);
  picture.insert(picture.end(), more.begin(), more.end());
  const Bytes packed = testsupport::lzCompress(picture);
  ASSERT_EQ(referenceDecode(packed, picture.size()).out, picture);
  for (std::size_t capacity : {picture.size(), picture.size() + 400, picture.size() - 1, picture.size() / 2}) {
    expectAsReference(packed, capacity, "picture into " + std::to_string(capacity));
  }

  // A bad offset with plenty of input behind it, and a stream that turns to noise: both stop
  // where the format says.
  LzWriter bad;
  bad.literals(Bytes(prefix.begin(), prefix.begin() + 50)).match(5000, 40).literals(prefix).end();
  expectAsReference(bad.bytes(), 1 << 20, "offset beyond the output");
  for (unsigned seed = 0; seed < 40; ++seed) {
    Bytes noise(packed.begin(), packed.begin() + 20000);
    const Bytes tail = randomBytes(3000, 100 + seed);
    noise.insert(noise.end(), tail.begin(), tail.end());
    expectAsReference(noise, 1 << 20, "noise after a good start, seed " + std::to_string(seed));
  }
  // Cut anywhere in the last few hundred bytes, where the block-wise loop hands over.
  for (std::size_t cut = packed.size() - 300; cut <= packed.size(); ++cut) {
    expectAsReference(Bytes(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(cut)), picture.size(),
                      "cut at " + std::to_string(cut));
  }
}

}  // namespace
}  // namespace vell::image
