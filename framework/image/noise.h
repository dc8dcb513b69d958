#pragma once
// Hashed per-pixel noise laid over a rectangle through a blend mode (internal to the image
// library; the tests use the hash and the cursor directly).
#include <cstdint>

namespace vell::image {

// Wang's multiplicative 32-bit integer hash (multiplier 0x27D4EB2D); every step wraps.
constexpr std::uint32_t noiseHash(std::uint32_t k) {
  k = (k ^ 61u) ^ (k >> 16);
  k *= 9u;
  k ^= k >> 4;
  k *= 0x27D4EB2Du;
  k ^= k >> 15;
  return k;
}

// The noise word of memory position (column, row) under a phase.
constexpr std::uint32_t noiseWord(std::uint32_t phase, std::uint32_t column, std::uint32_t row) {
  return noiseHash(noiseHash(noiseHash(phase) + row) + column);
}

// The noise pixels of one call. A channel selector below 32 takes the noise word shifted right
// (arithmetically) by its low five bits; with bit 5 set the channel is the colour byte that
// `pixelChannelByte` gives for the selector. Every row restarts at the rectangle's left column,
// so the word of a pixel is always that of its memory position, whatever the rectangle.
class NoiseCursor {
 public:
  // x, y: the clipped rectangle's first pixel as a memory position. The opaque path leaves
  // the alpha byte 255 and reads 255 for any colour channel whose selector is 56.
  NoiseCursor(std::uint32_t color, std::int32_t rSelector, std::int32_t gSelector,
              std::int32_t bSelector, std::int32_t aSelector, int x, int y, std::uint32_t phase,
              bool opaque);

  // The noise pixel B, G, R, A of the current position.
  void pixel(std::uint8_t out[4]) const {
    const auto word = static_cast<std::int32_t>(noiseHash(rowHash_ + column_));
    for (int c = 0; c < 4; ++c) {
      const Channel& ch = channels_[c];
      out[c] = static_cast<std::uint8_t>(((word >> ch.shift) & ch.mask) | ch.value);
    }
  }
  // The next pixel of the row.
  void nextColumn() { ++column_; }
  // The first pixel of the next row.
  void nextRow();

 private:
  // A channel is ((word >> shift) & mask) | value: mask 0xFF for noise, 0 for a constant.
  struct Channel {
    int shift;
    std::int32_t mask;
    std::int32_t value;
  };
  static Channel channelFor(std::uint32_t color, std::int32_t selector, bool opaque);

  Channel channels_[4];  // B, G, R, A
  std::uint32_t phaseHash_;
  std::uint32_t rowHash_;
  std::uint32_t firstColumn_;
  std::uint32_t column_;
  std::uint32_t row_;
};

}  // namespace vell::image
