/*
 * Writes 32-bit integers as UTF-16 digits, filling a buffer from its end backwards. The signed
 * formatter passes the magnitude to the padding one, which calls the plain digit loop, and each
 * returns the new start of the text. The string functions run this on a local buffer and copy the
 * result.
 */
#include "framework/io/number_text.h"

namespace vell::text {

char16_t* formatUnsignedDigits(std::uint32_t value, int radix, char16_t* begin, char16_t* end) {
  if (radix < 2 || radix > 36 || begin >= end) return end;
  const auto r = static_cast<std::uint32_t>(radix);
  char16_t* p = end;
  // The loop runs at least once so that 0 gives "0"; 255 in radix 16 gives 15 twice, "ff".
  do {
    const std::uint32_t d = value % r;
    *--p = static_cast<char16_t>(d < 10 ? u'0' + d : u'a' + (d - 10));
    value /= r;
  } while (value != 0 && p > begin);
  return p;
}

char16_t* formatUnsignedDigitsPadded(std::uint32_t value, int radix, int width, char16_t fill, char16_t* begin,
                                     char16_t* end) {
  char16_t* p = formatUnsignedDigits(value, radix, begin, end);
  while (p > begin && end - p < width) *--p = fill;
  return p;
}

char16_t* formatSignedDigits(std::int32_t value, int radix, int width, char16_t fill, char16_t* begin, char16_t* end) {
  if (value >= 0) return formatUnsignedDigitsPadded(static_cast<std::uint32_t>(value), radix, width, fill, begin, end);
  // The magnitude as unsigned, so the smallest value keeps its 2,147,483,648.
  const std::uint32_t magnitude = 0u - static_cast<std::uint32_t>(value);
  // One place of the width is kept for the sign.
  char16_t* p = formatUnsignedDigitsPadded(magnitude, radix, width - 1, fill, begin, end);
  if (p > begin) *--p = u'-';
  return p;
}

std::u16string intToWStringRadix(std::int32_t value, int radix, int width, char16_t fill) {
  // Radix 2 needs at most 32 digits and a sign, so only a large width can reach the buffer's
  // limit.
  char16_t buffer[65];
  char16_t* const end = buffer + 65;
  char16_t* p = formatSignedDigits(value, radix, width, fill, buffer, end);
  return std::u16string(p, end);
}

std::u16string intToWString(std::int32_t value, int width, char16_t fill) {
  return intToWStringRadix(value, 10, width, fill);
}

}  // namespace vell::text
