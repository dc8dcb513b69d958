/*
 * Cuts each request to remaining_, the bytes the window still allows, before handing it to the
 * inner stream. remaining_ falls by what was actually delivered, so a short inner read uses up
 * only that much of the window.
 */
#include "framework/io/stream_limited.h"

#include <algorithm>

namespace vell::io {

LimitedSizeInputStream::LimitedSizeInputStream(std::shared_ptr<InputStream> inner, std::uint64_t remaining)
    : inner_(std::move(inner)), remaining_(inner_ ? remaining : 0) {}

std::uint32_t LimitedSizeInputStream::read(void* buffer, std::uint32_t n) {
  const auto ask = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, remaining_));
  if (ask == 0) return 0;
  // An answer above ask would wrap the unsigned remaining_ around, so it is capped.
  const std::uint32_t got = std::min(inner_->read(buffer, ask), ask);
  remaining_ -= got;
  return got;
}

int LimitedSizeInputStream::readByte() {
  if (remaining_ == 0) return -1;
  const int b = inner_->readByte();
  if (b >= 0) --remaining_;
  return b;
}

std::uint64_t LimitedSizeInputStream::skip(std::uint64_t n) {
  const std::uint64_t ask = std::min(n, remaining_);
  if (ask == 0) return 0;
  const std::uint64_t got = std::min(inner_->skip(ask), ask);
  remaining_ -= got;
  return got;
}

std::optional<std::uint64_t> LimitedSizeInputStream::remaining() const {
  // Comes before any use of inner_: a null inner stream was given a window of 0 by the
  // constructor.
  if (remaining_ == 0) return 0;
  const std::optional<std::uint64_t> inner = inner_->remaining();
  return inner ? std::min(remaining_, *inner) : remaining_;
}

void LimitedSizeInputStream::close() {
  if (inner_) inner_->close();
}

}  // namespace vell::io
