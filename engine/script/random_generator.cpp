#include "engine/script/random_generator.h"

#include "framework/io/stream.h"

namespace kiv {

namespace {
constexpr std::uint32_t kN = MersenneTwister19937::kStateSize;
constexpr std::uint32_t kM = 397;
constexpr std::uint32_t kMatrixA = 0x9908B0DFu;
constexpr std::uint32_t kUpperMask = 0x80000000u;
constexpr std::uint32_t kLowerMask = 0x7FFFFFFFu;
}  // namespace

void MersenneTwister19937::seed(std::uint32_t value) {
  x_[0] = value;
  for (std::uint32_t k = 1; k < kN; ++k) x_[k] = 1812433253u * (x_[k - 1] ^ (x_[k - 1] >> 30)) + k;
  i_ = kN;
  normalizeState();
}

// The low bits of word 0 never reach an output; Boost's engine sets them as the state before
// it would have produced them, and so do we, so a saved state has the same bytes.
void MersenneTwister19937::normalizeState() {
  std::uint32_t y0 = x_[kM - 1] ^ x_[kN - 1];
  y0 = (y0 & kUpperMask) ? (((y0 ^ kMatrixA) << 1) | 1) : (y0 << 1);
  x_[0] = (x_[0] & kUpperMask) | (y0 & kLowerMask);
  for (std::uint32_t v : x_) {
    if (v != 0) return;
  }
  x_[0] = kUpperMask;  // an all-zero state would only give zeros
}

void MersenneTwister19937::twist() {
  for (std::uint32_t k = 0; k < kN; ++k) {
    const std::uint32_t following = x_[(k + 1) % kN];
    const std::uint32_t y = (x_[k] & kUpperMask) | (following & kLowerMask);
    x_[k] = x_[(k + kM) % kN] ^ (y >> 1) ^ ((following & 1u) ? kMatrixA : 0u);
  }
  i_ = 0;
}

std::uint32_t MersenneTwister19937::operator()() {
  if (i_ >= kN) twist();
  std::uint32_t z = x_[i_++];
  z ^= z >> 11;
  z ^= (z << 7) & 0x9D2C5680u;
  z ^= (z << 15) & 0xEFC60000u;
  z ^= z >> 18;
  return z;
}

void MersenneTwister19937::restore(const std::array<std::uint32_t, kStateSize>& state, std::uint32_t position) {
  x_ = state;
  i_ = position;
}

std::int32_t uniformInt(MersenneTwister19937& engine, std::int32_t min, std::int32_t max) {
  const std::uint32_t range = static_cast<std::uint32_t>(max) - static_cast<std::uint32_t>(min);
  const auto wrap = [&](std::uint32_t r) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(min) + r); };
  if (range == 0) return min;
  if (range == 0xFFFFFFFFu) return wrap(engine());
  // Equal buckets of the engine's range; draws beyond the last whole bucket are rejected.
  std::uint32_t bucket = 0xFFFFFFFFu / (range + 1);
  if (0xFFFFFFFFu % (range + 1) == range) ++bucket;
  for (;;) {
    const std::uint32_t r = engine() / bucket;
    if (r <= range) return wrap(r);
  }
}

bool RandomGenerator::clear() {
  engine_.seed(kGameSeed);
  return true;
}

void RandomGenerator::write(vell::io::OutputStream& out) {
  std::uint8_t bytes[kSavedSize];
  std::uint8_t* p = bytes;
  auto put = [&](std::uint32_t v) {
    for (int k = 0; k < 4; ++k) *p++ = static_cast<std::uint8_t>(v >> (8 * k));
  };
  for (std::uint32_t v : engine_.state()) put(v);
  put(engine_.position());
  out.write(bytes, kSavedSize);
}

bool RandomGenerator::read(vell::io::InputStream& in) {
  std::uint8_t bytes[kSavedSize];
  vell::io::readFully(in, bytes, kSavedSize);
  auto word = [&](std::uint32_t k) {
    const std::uint8_t* p = bytes + 4 * k;
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
  };
  std::array<std::uint32_t, MersenneTwister19937::kStateSize> state;
  for (std::uint32_t k = 0; k < state.size(); ++k) state[k] = word(k);
  const std::uint32_t position = word(MersenneTwister19937::kStateSize);
  // A position beyond the state would read outside it on the next draw.
  if (position > MersenneTwister19937::kStateSize) vell::io::throwFormatError();
  engine_.restore(state, position);
  return true;
}

}  // namespace kiv
