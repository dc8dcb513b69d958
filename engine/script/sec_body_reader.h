#pragma once
// A bounded cursor over one chunk body held in memory. Every read checks what remains first and
// raises IOFormatException on short data, so no length, count or offset from the file is used
// before it is known to fit.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kiv {

class SecBodyReader {
 public:
  SecBodyReader(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
  explicit SecBodyReader(std::string_view bytes)
      : SecBodyReader(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()) {}

  std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }
  // Raises unless n bytes remain.
  void need(std::uint64_t n) const;
  // Raises unless `count` items of at least `minBytes` each can still follow.
  void needItems(std::uint64_t count, std::uint64_t minBytes) const { need(count * minBytes); }

  std::uint8_t u8();
  std::uint16_t u16();
  std::uint32_t u32();
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  std::string_view bytes(std::size_t n);
  // A 32-bit byte count and that many bytes; raises when the count is above max.
  std::string_view sizedString(std::uint32_t max);
  // Bytes up to (not including) a 0 byte, which is consumed.
  std::string_view terminatedString();
  void skip(std::size_t n) { bytes(n); }

  // Raises IOFormatException with the text.
  [[noreturn]] static void fail(const char* what);

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

}  // namespace kiv
