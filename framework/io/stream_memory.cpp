/*
 * Reads from and writes to memory. MemoryInputStream moves cursor_ towards end_ over bytes it does
 * not own; MemoryBufferInputStream first fills its own vector through readExactly and then reads
 * that through a MemoryInputStream. ByteArrayOutputStream appends at length_ and moves to a larger
 * allocation when capacity_ runs out, so a pointer taken from buffer() does not outlive a growing
 * write.
 */
#include "framework/io/stream_memory.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vell::io {

// ---- MemoryInputStream

MemoryInputStream::MemoryInputStream(const void* begin, const void* end)
    : begin_(static_cast<const std::uint8_t*>(begin)),
      end_(static_cast<const std::uint8_t*>(end)),
      cursor_(begin_) {
  // A null or reversed range becomes an empty one, so left() can't turn a negative difference into
  // a huge size.
  if (!begin_ || !end_ || end_ < begin_) begin_ = end_ = cursor_ = nullptr;
}

MemoryInputStream::MemoryInputStream(std::span<const std::uint8_t> bytes)
    : MemoryInputStream(bytes.data(), bytes.data() + bytes.size()) {}

std::uint32_t MemoryInputStream::read(void* buffer, std::uint32_t n) {
  const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(n, left()));
  // After close, cursor_ is null; the test keeps it out of memcpy.
  if (count > 0) std::memcpy(buffer, cursor_, count);
  cursor_ += count;
  return count;
}

int MemoryInputStream::readByte() { return cursor_ < end_ ? *cursor_++ : -1; }

std::uint64_t MemoryInputStream::skip(std::uint64_t n) {
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(n, left()));
  cursor_ += count;
  return count;
}

void MemoryInputStream::close() { begin_ = end_ = cursor_ = nullptr; }

// ---- MemoryBufferInputStream

MemoryBufferInputStream::MemoryBufferInputStream(InputStream& source, std::uint32_t n)
    : buffer_(readExactly(source, n)), memory_(std::span<const std::uint8_t>(buffer_)) {}

// ---- ByteArrayOutputStream

namespace {
std::unique_ptr<std::uint8_t[]> allocate(std::size_t n) {
  // The nothrow form turns a failed allocation into IOException, the error callers of streams
  // expect.
  auto* p = new (std::nothrow) std::uint8_t[n == 0 ? 1 : n];
  if (!p) throw IOException();
  return std::unique_ptr<std::uint8_t[]>(p);
}
}  // namespace

void ByteArrayOutputStream::reserve(std::size_t n) {
  if (capacity_ >= n) return;
  auto bigger = allocate(n);
  if (length_ > 0) std::memcpy(bigger.get(), buffer_.get(), length_);
  buffer_ = std::move(bigger);
  capacity_ = n;
}

void ByteArrayOutputStream::write(const void* data, std::uint32_t n) {
  if (n == 0) return;
  // Comparing the free space avoids a sum that could overflow. A first write of 10 bytes reserves
  // 10 + 32,768 = 32,778, so the next 32,768 bytes need no allocation.
  if (capacity_ - length_ < n) reserve(length_ + n + kGrowth);
  std::memcpy(buffer_.get() + length_, data, n);
  length_ += n;
}

void ByteArrayOutputStream::writeByte(std::uint8_t byte) {
  if (length_ == capacity_) reserve(length_ + 1 + kGrowth);
  buffer_[length_++] = byte;
}

void ByteArrayOutputStream::close() {
  buffer_.reset();
  capacity_ = length_ = 0;
}

}  // namespace vell::io
