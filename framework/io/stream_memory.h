#pragma once
// Streams over memory: MemoryInputStream over the caller's bytes, MemoryBufferInputStream over
// an owned copy of part of another stream, and ByteArrayOutputStream into a growing buffer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "framework/io/stream.h"

namespace vell::io {

// Reads the bytes [begin, end) that the caller owns and keeps alive.
class MemoryInputStream : public InputStream {
 public:
  MemoryInputStream(const void* begin, const void* end);
  explicit MemoryInputStream(std::span<const std::uint8_t> bytes);
  std::uint32_t read(void* buffer, std::uint32_t n) override;
  int readByte() override;
  std::uint64_t skip(std::uint64_t n) override;
  // Forgets the memory: the stream is at its end afterwards.
  void close() override;
  std::optional<std::uint64_t> remaining() const override { return left(); }

 private:
  std::size_t left() const { return static_cast<std::size_t>(end_ - cursor_); }
  const std::uint8_t* begin_;
  const std::uint8_t* end_;
  const std::uint8_t* cursor_;
};

// Copies exactly n bytes of a source stream into a buffer of its own (readExactly) and serves
// them. IOFormatException when the source gives fewer; IOException when the memory is not there.
class MemoryBufferInputStream : public InputStream {
 public:
  MemoryBufferInputStream(InputStream& source, std::uint32_t n);
  std::uint32_t read(void* buffer, std::uint32_t n) override { return memory_.read(buffer, n); }
  int readByte() override { return memory_.readByte(); }
  std::uint64_t skip(std::uint64_t n) override { return memory_.skip(n); }
  void close() override { memory_.close(); }
  std::optional<std::uint64_t> remaining() const override { return memory_.remaining(); }

 private:
  std::vector<std::uint8_t> buffer_;
  MemoryInputStream memory_;
};

// Appends everything written to a heap buffer that grows by what is needed plus 32 KB; the owner
// reads the buffer and the length directly.
class ByteArrayOutputStream : public OutputStream {
 public:
  static constexpr std::size_t kGrowth = 32768;

  ByteArrayOutputStream() = default;
  void write(const void* data, std::uint32_t n) override;
  void writeByte(std::uint8_t byte) override;
  // Frees the buffer; capacity and length become 0.
  void close() override;
  // When the capacity is below n: a buffer of exactly n bytes with the content copied.
  // IOException when the memory is not there.
  void reserve(std::size_t n);

  const std::uint8_t* buffer() const { return buffer_.get(); }
  std::size_t length() const { return length_; }
  std::size_t capacity() const { return capacity_; }

 private:
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t length_ = 0;
};

}  // namespace vell::io
