#pragma once
// Runs a 16-byte step along rows of bytes; the last partial block goes through zero-filled
// copies, so every byte follows the one rule and no byte outside the rows is read or written
// (internal to the image library's SSE2 kernels).
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vell::image::sse2 {

// step(out, in0, in1) for each block of 16 bytes of `out`, `in0` and `in1` (`out` may be one of
// the inputs).
template <class Step>
void eachSixteen(std::uint8_t* out, const std::uint8_t* in0, const std::uint8_t* in1,
                 std::size_t bytes, Step step) {
  std::size_t i = 0;
  for (; i + 16 <= bytes; i += 16) step(out + i, in0 + i, in1 + i);
  if (i == bytes) return;
  const std::size_t rest = bytes - i;
  std::uint8_t to[16] = {}, t0[16] = {}, t1[16] = {};
  std::memcpy(to, out + i, rest);
  std::memcpy(t0, in0 + i, rest);
  std::memcpy(t1, in1 + i, rest);
  step(to, t0, t1);
  std::memcpy(out + i, to, rest);
}

}  // namespace vell::image::sse2
