/*
 * Decodes little-endian numbers and strings from bytes held by the caller, moving p_ forward past
 * what each read consumes. Reads go through need(), or through a search bounded by remaining(),
 * before p_ is dereferenced. The returned string_views point into the caller's buffer, so that
 * buffer must outlive them.
 */
#include "engine/script/sec_body_reader.h"

#include "framework/io/io_exception.h"

namespace kiv {

void SecBodyReader::fail(const char* /*what: names the fault for the reader of the code*/) {
  vell::io::throwFormatError();
}

void SecBodyReader::need(std::uint64_t n) const {
  if (n > remaining()) fail("unexpected end of scenario data");
}

std::uint8_t SecBodyReader::u8() {
  need(1);
  return *p_++;
}

std::uint16_t SecBodyReader::u16() {
  need(2);
  const std::uint16_t v = static_cast<std::uint16_t>(p_[0] | (p_[1] << 8));
  p_ += 2;
  return v;
}

std::uint32_t SecBodyReader::u32() {
  need(4);
  const std::uint32_t v = std::uint32_t{p_[0]} | (std::uint32_t{p_[1]} << 8) | (std::uint32_t{p_[2]} << 16) |
                          (std::uint32_t{p_[3]} << 24);
  p_ += 4;
  return v;
}

std::string_view SecBodyReader::bytes(std::size_t n) {
  need(n);
  std::string_view v(reinterpret_cast<const char*>(p_), n);
  p_ += n;
  return v;
}

std::string_view SecBodyReader::sizedString(std::uint32_t max) {
  const std::uint32_t n = u32();
  if (n > max) fail("string longer than allowed in scenario data");
  return bytes(n);
}

std::string_view SecBodyReader::terminatedString() {
  // An empty body may carry a null pointer, so memchr is not called when nothing remains.
  const void* nul = remaining() ? std::memchr(p_, 0, remaining()) : nullptr;
  if (!nul) fail("unterminated string in scenario data");
  const std::size_t n = static_cast<const std::uint8_t*>(nul) - p_;
  std::string_view v(reinterpret_cast<const char*>(p_), n);
  // The extra one steps over the terminator: "ab" and its 0 byte move the cursor by 3.
  p_ += n + 1;
  return v;
}

}  // namespace kiv
