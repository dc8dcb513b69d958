/*
 * Serves small reads from a block fetched from the inner stream; begin_ and end_ mark the held
 * bytes not yet handed out. read, readByte and skip drain that range before they touch the inner
 * stream, so its position runs ahead of the caller's by end_ - begin_.
 */
#include "framework/io/stream_buffered.h"

#include <algorithm>
#include <cstring>

namespace vell::io {

BufferedInputStream::BufferedInputStream(InputStream& inner, std::uint32_t block)
    : inner_(inner), buffer_(std::make_unique<std::uint8_t[]>(block ? block : 1)), block_(block ? block : 1) {}

bool BufferedInputStream::fill() {
  begin_ = 0;
  end_ = inner_.read(buffer_.get(), block_);
  return end_ > 0;
}

std::uint32_t BufferedInputStream::read(void* buffer, std::uint32_t n) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::uint32_t done = 0;
  while (done < n) {
    if (begin_ == end_) {
      // A large rest goes straight into the caller's buffer.
      if (n - done >= block_) {
        // Reached only with nothing held, so the order of bytes is kept. With a block of 65,536
        // and 10 bytes held, a read of 100,000 copies 10, then asks the inner stream for 99,990.
        const std::uint32_t got = inner_.read(out + done, n - done);
        done += got;
        if (got == 0) break;
        continue;
      }
      if (!fill()) break;
    }
    const std::uint32_t take = std::min(n - done, end_ - begin_);
    std::memcpy(out + done, buffer_.get() + begin_, take);
    begin_ += take;
    done += take;
  }
  return done;
}

int BufferedInputStream::readByte() {
  if (begin_ == end_ && !fill()) return -1;
  return buffer_[begin_++];
}

std::uint64_t BufferedInputStream::skip(std::uint64_t n) {
  const std::uint64_t held = std::min<std::uint64_t>(n, end_ - begin_);
  begin_ += static_cast<std::uint32_t>(held);
  if (held == n) return n;
  return held + inner_.skip(n - held);
}

std::optional<std::uint64_t> BufferedInputStream::remaining() const {
  const std::optional<std::uint64_t> inner = inner_.remaining();
  if (!inner) return std::nullopt;
  return *inner + (end_ - begin_);
}

}  // namespace vell::io
