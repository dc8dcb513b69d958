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

}  // namespace
}  // namespace vell::image
