#pragma once
// The program's own byte scrambler, used by the save files for their data blocks: a stream pair
// that passes every byte through a running key started from a one-byte key, so the scrambled
// data has exactly the length of the plain data. Callers use the plain stream when their key is
// 0. Neither stream owns nor closes the stream it wraps.
#include <cstdint>

#include "framework/io/stream.h"

namespace vell::io {

namespace detail {
// The running key. Each byte is XORed with the key's top byte and offset by its next byte; the
// key then advances as a linear congruential step plus the plain byte, so the inverse needs the
// same starting key and every earlier byte.
class ScrambleKey {
 public:
  explicit ScrambleKey(std::uint8_t key) : state_(0x6D2B79F5u * key + 0x2545F491u) {}
  std::uint8_t scramble(std::uint8_t plain) {
    const auto out = static_cast<std::uint8_t>((plain ^ (state_ >> 24)) + (state_ >> 16));
    advance(plain);
    return out;
  }
  std::uint8_t unscramble(std::uint8_t scrambled) {
    const auto plain = static_cast<std::uint8_t>(static_cast<std::uint8_t>(scrambled - (state_ >> 16)) ^ (state_ >> 24));
    advance(plain);
    return plain;
  }

 private:
  void advance(std::uint8_t plain) { state_ = state_ * 1664525u + 1013904223u + plain; }
  std::uint32_t state_;
};
}  // namespace detail

class EasyDecryptStream : public InputStream {
 public:
  static constexpr std::uint32_t kBlock = 1024;
  EasyDecryptStream(InputStream& inner, std::uint8_t key) : inner_(inner), key_(key) {}
  // Reads blocks of at most 1,024 bytes and unscrambles them; stops after a short block or when
  // n bytes are done.
  std::uint32_t read(void* buffer, std::uint32_t n) override;
  int readByte() override;
  // One scrambled byte for each plain one: what the inner stream has left.
  std::optional<std::uint64_t> remaining() const override { return inner_.remaining(); }
  // skip is the base one, so skipped bytes advance the key too; close does nothing.

 private:
  InputStream& inner_;
  detail::ScrambleKey key_;
  std::uint8_t block_[kBlock];
};

class EasyEncryptStream : public OutputStream {
 public:
  static constexpr std::uint32_t kBlock = 1024;
  EasyEncryptStream(OutputStream& inner, std::uint8_t key) : inner_(inner), key_(key) {}
  // Scrambles into a block buffer that goes to the inner stream whenever it holds 1,024 bytes,
  // and the rest at the end.
  void write(const void* data, std::uint32_t n) override;
  void writeByte(std::uint8_t byte) override;
  void flush() override { inner_.flush(); }

 private:
  OutputStream& inner_;
  detail::ScrambleKey key_;
  std::uint8_t block_[kBlock];
};

}  // namespace vell::io
