#pragma once
// Reads another stream in blocks, so a reader that takes a few bytes at a time (names, integers)
// costs one read of the inner stream per block; reads of a block or more go straight through.
// It does not own or close the inner stream.
#include <cstdint>
#include <memory>
#include <optional>

#include "framework/io/stream.h"

namespace vell::io {

class BufferedInputStream : public InputStream {
 public:
  static constexpr std::uint32_t kDefaultBlock = 65536;
  explicit BufferedInputStream(InputStream& inner, std::uint32_t block = kDefaultBlock);

  std::uint32_t read(void* buffer, std::uint32_t n) override;
  int readByte() override;
  std::uint64_t skip(std::uint64_t n) override;
  // What the inner stream has left and the bytes held, when the inner stream knows.
  std::optional<std::uint64_t> remaining() const override;

 private:
  // Refills the empty buffer; false at the end of the inner stream.
  bool fill();

  InputStream& inner_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::uint32_t block_;
  std::uint32_t begin_ = 0;
  std::uint32_t end_ = 0;
};

}  // namespace vell::io
