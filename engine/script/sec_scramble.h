#pragma once
// The rolling byte-wise scrambler of the scenario's CODE chunk, shared by the scenario reader,
// the scenario writer of the tests and the companion tools, so that they cannot disagree.
//
// key := kInitialKey; for each stored byte s: code = s ^ key, then key := key + s + kKeyStep
// (mod 256). The key advances with the *stored* byte, so scrambling feeds back its output.
#include <cstddef>
#include <cstdint>

namespace kiv::secscramble {

inline constexpr std::uint8_t kInitialKey = 0xC5;  // K0
inline constexpr std::uint8_t kKeyStep = 0x4B;     // K

// Stored bytes to code bytes, in place. A block may be done in pieces: each call returns the
// key that the next piece starts with.
inline std::uint8_t unscramble(std::uint8_t* data, std::size_t n, std::uint8_t key = kInitialKey) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t s = data[i];
    data[i] = static_cast<std::uint8_t>(s ^ key);
    key = static_cast<std::uint8_t>(key + s + kKeyStep);
  }
  return key;
}

// Code bytes to stored bytes, in place.
inline void scramble(std::uint8_t* data, std::size_t n) {
  std::uint8_t key = kInitialKey;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t s = static_cast<std::uint8_t>(data[i] ^ key);
    data[i] = s;
    key = static_cast<std::uint8_t>(key + s + kKeyStep);
  }
}

}  // namespace kiv::secscramble
