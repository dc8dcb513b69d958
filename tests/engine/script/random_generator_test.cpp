// The script random generator against the standard library's engine and Boost's own
// distribution (the test oracle: Boost's headers, never linked into the program).
#include "engine/script/random_generator.h"

#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

#include "framework/io/io_exception.h"
#include "framework/io/stream_memory.h"

namespace kiv {
namespace {

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// Boost's draw for min <= max as the distribution makes it; for min > max the same algorithm
// over the wrapped distance, the result wrapped through the int32 range (Boost's own signed
// path overflows there, so the oracle takes the unsigned form it reduces to).
std::int32_t boostUniform(boost::random::mt19937& e, std::int32_t min, std::int32_t max) {
  if (min <= max) return boost::random::uniform_int_distribution<std::int32_t>(min, max)(e);
  // With min 10 and max 5 the distance wraps to 4294967291. Adding a draw from 0 up to that to 10
  // runs up through the int32 maximum, wraps to the minimum and ends at 5, so only 6 to 9 cannot
  // come up.
  const std::uint32_t range = static_cast<std::uint32_t>(max) - static_cast<std::uint32_t>(min);
  const std::uint32_t r = boost::random::detail::generate_uniform_int(e, std::uint32_t{0}, range);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(min) + r);
}

// The state Boost prints right after seeding (or whenever its position is 624) is its words.
std::vector<std::uint32_t> boostWords(const boost::random::mt19937& e) {
  // The engine prints its words as numbers separated by spaces, and the loop below ends when no
  // further number can be read.
  std::stringstream s;
  s << e;
  std::vector<std::uint32_t> words;
  std::uint32_t w;
  while (s >> w) words.push_back(w);
  return words;
}

TEST(RandomGenerator, EngineMatchesTheStandardMersenneTwister) {
  for (std::uint32_t seed : {5489u, 4357u, 0u, 0xFFFFFFFFu}) {
    MersenneTwister19937 ours;
    ours.seed(seed);
    std::mt19937 reference(seed);
    // 2000 draws use up the 624 state words more than three times, so regeneration is tested as
    // well as seeding.
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(ours(), reference()) << "seed " << seed << " draw " << i;
  }
  // This engine is left unseeded on purpose, to show that construction applies the default seed.
  MersenneTwister19937 fresh;
  std::uint32_t v = 0;
  for (int i = 0; i < 10000; ++i) v = fresh();
  EXPECT_EQ(v, 4123659995u) << "the 10,000th output of the default seed";
}

TEST(RandomGenerator, StateWordsAreBoostsOwn) {
  for (std::uint32_t seed : {5489u, 4357u}) {
    MersenneTwister19937 ours;
    ours.seed(seed);
    boost::random::mt19937 theirs(seed);
    // This is a reference to the live state, so the second comparison sees the words as the draws
    // have changed them.
    const auto& words = ours.state();
    EXPECT_EQ(std::vector<std::uint32_t>(words.begin(), words.end()), boostWords(theirs));
    EXPECT_EQ(ours.position(), 624u);
    // Exactly 624 draws bring the position back to 624, the only place where Boost's printed words
    // can be compared directly.
    for (int i = 0; i < 624; ++i) ASSERT_EQ(ours(), theirs());
    EXPECT_EQ(std::vector<std::uint32_t>(words.begin(), words.end()), boostWords(theirs)) << "after one round";
  }
}

TEST(RandomGenerator, UniformDrawsMatchBoost) {
  std::vector<std::pair<std::int32_t, std::int32_t>> pairs = {
      {0, 100},       {1, 6},         {5, 5},      {-10, 10},    {0, 1},          {-1, 0},
      {kMin, kMax},   {0, kMax},      {kMin, -1},  {kMin, 0},    {-1000000, 7},   {0, 0x40000000},
      {0, 0x7FFFFFFE}, {3, kMax - 1}, {10, 5},   {100, -100},  {kMax, kMin},    {0, -1},
      {1, 0},         {kMax, kMax},   {kMin, kMin}, {-5, -6},    {0x7FFFFFF0, -0x7FFFFFF0},
  };
  // And many drawn at random: small, medium and huge ranges, either order.
  std::mt19937_64 pick(12345);
  // Each round adds two pairs. In the first, the sum is taken unsigned, so a start near the
  // maximum wraps and gives a reversed pair; in the second, both bounds are arbitrary. The fixed
  // seed keeps the list the same in each run.
  for (int i = 0; i < 300; ++i) {
    const auto a = static_cast<std::int32_t>(pick());
    const std::int32_t spans[] = {0, 1, 2, 3, 7, 255, 65536, 1 << 30};
    const std::int32_t span = spans[pick() % 8];
    pairs.push_back({a, static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(span))});
    pairs.push_back({a, static_cast<std::int32_t>(pick())});
  }
  // One generator of each kind serves all pairs, so a single extra or missing engine output would
  // shift the draws that follow it.
  RandomGenerator ours;
  ours.seed(RandomGenerator::kGameSeed);
  boost::random::mt19937 theirs(RandomGenerator::kGameSeed);
  for (const auto& [min, max] : pairs) {
    for (int i = 0; i < 40; ++i) {
      ASSERT_EQ(ours.uniform(min, max), boostUniform(theirs, min, max)) << min << ".." << max << " draw " << i;
    }
  }
  // Both used the same number of engine outputs.
  EXPECT_EQ(ours.next(), theirs());
}

TEST(RandomGenerator, EqualBoundsDrawNothing) {
  RandomGenerator g;
  g.seed(RandomGenerator::kGameSeed);
  EXPECT_EQ(g.uniform(5, 5), 5);
  EXPECT_EQ(g.uniform(kMin, kMin), kMin);
  std::mt19937 reference(RandomGenerator::kGameSeed);
  // The first raw output still matches a newly seeded engine, so the two calls above consumed
  // nothing.
  EXPECT_EQ(g.next(), reference());
  for (int i = 0; i < 1000; ++i) {
    const std::int32_t d = g.uniform(1, 6);
    ASSERT_GE(d, 1);
    ASSERT_LE(d, 6);
  }
}

TEST(RandomGenerator, ClearSeedsTheGameSeed) {
  RandomGenerator g;
  // Moves the generator off its starting point, so that clear() has something to reset.
  g.next();
  EXPECT_TRUE(g.clear());
  std::mt19937 reference(4357);
  EXPECT_EQ(g.next(), reference());
}

TEST(RandomGenerator, SavedStateIs2500BytesAndResumesTheSequence) {
  RandomGenerator g;
  g.clear();
  for (int i = 0; i < 10; ++i) g.next();
  vell::io::ByteArrayOutputStream out;
  g.write(out);
  // 624 words of 4 bytes give 2496, and the position adds 4.
  ASSERT_EQ(out.length(), 2500u);
  const std::uint8_t* b = out.buffer();
  EXPECT_EQ(b[2496], 10) << "the position, little-endian, last";
  EXPECT_EQ(b[2497] | b[2498] | b[2499], 0);
  // The top byte is widened to unsigned before the shift, because shifting it by 24 as an int
  // could reach the sign bit.
  const std::uint32_t word0 = b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  EXPECT_EQ(word0, g.engine().state()[0]);

  std::vector<std::uint32_t> expected;
  // From position 10 only 614 words are left, so 700 draws run past a regeneration and need the
  // complete state to be right.
  for (int i = 0; i < 700; ++i) expected.push_back(g.next());
  RandomGenerator restored;
  vell::io::MemoryInputStream in(b, b + out.length());
  ASSERT_TRUE(restored.read(in));
  for (std::uint32_t e : expected) ASSERT_EQ(restored.next(), e);
}

TEST(RandomGenerator, ShortOrImpossibleStatesAreRefused) {
  RandomGenerator g;
  g.clear();
  vell::io::ByteArrayOutputStream out;
  g.write(out);
  std::vector<std::uint8_t> bytes(out.buffer(), out.buffer() + out.length());

  RandomGenerator target;
  target.seed(1);
  // Draws from a copy of the engine, which reveals the target's next output without advancing it.
  const std::uint32_t before = MersenneTwister19937(target.engine())();
  // One byte short: all the words are present and only the position is cut.
  vell::io::MemoryInputStream shortIn(bytes.data(), bytes.data() + 2499);
  EXPECT_THROW(target.read(shortIn), vell::io::IOFormatException);
  // 0x0271 is 625, one more than the 624 words allow.
  bytes[2496] = 0x71;  // position 625
  bytes[2497] = 0x02;
  vell::io::MemoryInputStream beyond(bytes.data(), bytes.data() + bytes.size());
  EXPECT_THROW(target.read(beyond), vell::io::IOFormatException);
  EXPECT_EQ(target.next(), before) << "a refused state changes nothing";
  // The high byte is still 0x02, so the position becomes 0x0270.
  bytes[2496] = 0x70;  // 624 is a valid position: the next draw regenerates the words
  vell::io::MemoryInputStream full(bytes.data(), bytes.data() + bytes.size());
  EXPECT_TRUE(target.read(full));
  std::mt19937 reference(4357);
  EXPECT_EQ(target.next(), reference());
}

}  // namespace
}  // namespace kiv
