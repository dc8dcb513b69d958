#pragma once
// The script random generator: a 32-bit Mersenne Twister (mt19937) written out, so its whole
// state (624 words and the position of the next one) can be saved with the game, and the
// uniform integer draw of Boost.Random reproduced exactly, so a scenario's random sequence is
// the one the engine always gave.
#include <array>
#include <cstdint>

#include "engine/script/context_holder.h"

namespace kiv {

class MersenneTwister19937 {
 public:
  static constexpr std::uint32_t kStateSize = 624;
  static constexpr std::uint32_t kDefaultSeed = 5489;

  MersenneTwister19937() { seed(kDefaultSeed); }
  // The standard seeding; the next draw regenerates the state (position 624).
  void seed(std::uint32_t value);
  std::uint32_t operator()();

  const std::array<std::uint32_t, kStateSize>& state() const { return x_; }
  std::uint32_t position() const { return i_; }
  // Restores a saved state; the position must be at most 624 (the caller checks).
  void restore(const std::array<std::uint32_t, kStateSize>& state, std::uint32_t position);

 private:
  void twist();
  void normalizeState();

  std::array<std::uint32_t, kStateSize> x_{};
  std::uint32_t i_ = kStateSize;
};

// A uniform integer from min to max inclusive, as boost::random::uniform_int_distribution draws
// it from a 32-bit engine. When min is above max the distance wraps modulo 2^32 and the result
// wraps through the int32 range (computed in unsigned arithmetic). min == max draws nothing.
std::int32_t uniformInt(MersenneTwister19937& engine, std::int32_t min, std::int32_t max);

class RandomGenerator final : public ContextHolder {
 public:
  static constexpr std::uint32_t kGameSeed = 4357;
  // 624 state words and the position, each u32 little-endian, no tag.
  static constexpr std::uint32_t kSavedSize = (MersenneTwister19937::kStateSize + 1) * 4;

  // Seeded with the default 5489; the engine assembly seeds it with 4357 next.
  RandomGenerator() = default;

  std::uint32_t next() { return engine_(); }
  void seed(std::uint32_t value) { engine_.seed(value); }
  std::int32_t uniform(std::int32_t min, std::int32_t max) { return uniformInt(engine_, min, max); }
  const MersenneTwister19937& engine() const { return engine_; }

  // Seeds 4357.
  bool clear() override;
  void write(vell::io::OutputStream& out) override;
  // Exactly 2,500 bytes; short data, or a position above 624, raise IOFormatException and
  // leave the state as it was.
  bool read(vell::io::InputStream& in) override;

 private:
  MersenneTwister19937 engine_;
};

}  // namespace kiv
