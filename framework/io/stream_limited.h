#pragma once
// A window of at most `remaining` bytes of another stream, from its current position on: how
// archive entries are read, so that a reader of one entry can never run into the next.
#include <cstdint>
#include <memory>
#include <optional>

#include "framework/io/stream.h"

namespace vell::io {

class LimitedSizeInputStream : public InputStream {
 public:
  LimitedSizeInputStream(std::shared_ptr<InputStream> inner, std::uint64_t remaining);
  std::uint32_t read(void* buffer, std::uint32_t n) override;
  // -1 once `remaining` is 0.
  int readByte() override;
  std::uint64_t skip(std::uint64_t n) override;
  // Closes the inner stream.
  void close() override;
  // What the window has left, or less when the inner stream knows it ends sooner.
  std::optional<std::uint64_t> remaining() const override;

 private:
  std::shared_ptr<InputStream> inner_;
  std::uint64_t remaining_;
};

}  // namespace vell::io
