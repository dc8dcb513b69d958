/*
 * Translates bytes between the caller and the wrapped stream with key_, block by block or singly.
 * The key moves on with every plain byte, so data must be read in the order it was written, from
 * the same starting key; block sizes may differ.
 */
#include "framework/io/stream_scramble.h"

#include <algorithm>

namespace vell::io {

std::uint32_t EasyDecryptStream::read(void* buffer, std::uint32_t n) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::uint32_t done = 0;
  while (done < n) {
    const std::uint32_t ask = std::min(n - done, kBlock);
    const std::uint32_t got = std::min(inner_.read(block_, ask), ask);
    for (std::uint32_t i = 0; i < got; ++i) out[done + i] = key_.unscramble(block_[i]);
    done += got;
    // For n = 2,500 the requests are 1,024, 1,024 and 452; the last is below a block and ends the
    // loop.
    if (got < kBlock) break;
  }
  return done;
}

int EasyDecryptStream::readByte() {
  const int b = inner_.readByte();
  // The end of the data leaves the key unmoved.
  if (b < 0) return b;
  return key_.unscramble(static_cast<std::uint8_t>(b));
}

void EasyEncryptStream::write(const void* data, std::uint32_t n) {
  const auto* in = static_cast<const std::uint8_t*>(data);
  std::uint32_t done = 0;
  while (done < n) {
    const std::uint32_t count = std::min(n - done, kBlock);
    for (std::uint32_t i = 0; i < count; ++i) block_[i] = key_.scramble(in[done + i]);
    inner_.write(block_, count);
    done += count;
  }
}

void EasyEncryptStream::writeByte(std::uint8_t byte) { inner_.writeByte(key_.scramble(byte)); }

}  // namespace vell::io
