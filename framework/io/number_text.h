#pragma once
// Integers as wide text with a radix (2 to 36, digits 0-9 then a-z), a minimum width and a fill
// character. The digit formatters write backwards from `end` towards `begin` and answer the new
// begin; they never write before `begin` (the most significant digits are lost instead).
#include <cstdint>
#include <string>

namespace vell::text {

// Decimal; "-" before negatives, left-padded with the fill to at least `width`.
std::u16string intToWString(std::int32_t value, int width = 0, char16_t fill = u'0');
// At most 65 characters, padding included. A radix outside 2-36 writes no digits.
std::u16string intToWStringRadix(std::int32_t value, int radix, int width, char16_t fill);

// The fill goes between the sign and the digits: -5 with width 4 and fill '0' gives "-005".
char16_t* formatSignedDigits(std::int32_t value, int radix, int width, char16_t fill, char16_t* begin, char16_t* end);
char16_t* formatUnsignedDigitsPadded(std::uint32_t value, int radix, int width, char16_t fill, char16_t* begin,
                                     char16_t* end);
char16_t* formatUnsignedDigits(std::uint32_t value, int radix, char16_t* begin, char16_t* end);

}  // namespace vell::text
