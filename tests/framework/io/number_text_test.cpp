/*
 * Checks the integer formatters by exact text, through a table of cases and through digit writers
 * that work in small stack buffers. The writers fill a buffer from its end backwards and return
 * the first cell used, so the result runs from that pointer to the end.
 */
#include "framework/io/number_text.h"

#include <gtest/gtest.h>

#include <climits>

namespace vell::text {
namespace {

TEST(NumberText, RadixWidthAndFill) {
  struct Case {
    std::int32_t value;
    int radix;
    int width;
    char16_t fill;
    std::u16string expected;
  };
  // The width includes the sign, and the fill goes between sign and digits: -5 at width 4 is a
  // minus plus three cells, "-005". Radix 1 and 37 yield no digits, which leaves just the fill.
  const Case cases[] = {
      {255, 16, 4, u'0', u"00ff"},
      {-255, 16, 0, u'0', u"-ff"},
      {0, 10, 0, u'0', u"0"},
      {-5, 10, 4, u'0', u"-005"},
      {-5, 10, 4, u' ', u"-  5"},
      {35, 36, 0, u'0', u"z"},
      {5, 2, 8, u'0', u"00000101"},
      {INT_MIN, 10, 0, u'0', u"-2147483648"},
      {INT_MIN, 2, 0, u'0', u"-10000000000000000000000000000000"},
      {12345, 10, 2, u'0', u"12345"},
      {7, 1, 0, u'0', u""},
      {7, 37, 3, u'*', u"***"},
      {7, 10, 100, u'0', std::u16string(64, u'0') + u"7"},  // at most 65 characters
  };
  for (const auto& c : cases) {
    EXPECT_EQ(intToWStringRadix(c.value, c.radix, c.width, c.fill), c.expected)
        << c.value << " radix " << c.radix << " width " << c.width;
  }
  EXPECT_EQ(intToWString(-42), u"-42");
  EXPECT_EQ(intToWString(7, 3, u'0'), u"007");
}

TEST(NumberText, DigitWritersStayInsideTheirBuffer) {
  // The # cells around the target range would reveal a write outside it.
  char16_t buf[6] = {u'#', u'#', u'#', u'#', u'#', u'#'};
  // Three cells for a five-digit number: the low digits are kept.
  char16_t* p = formatUnsignedDigits(12345, 10, buf + 1, buf + 4);
  EXPECT_EQ(p, buf + 1);
  EXPECT_EQ(std::u16string(buf, 6), u"#345##");
  EXPECT_EQ(formatUnsignedDigits(1, 10, buf + 2, buf + 2), buf + 2);  // empty buffer
  EXPECT_EQ(formatUnsignedDigits(1, 40, buf, buf + 6), buf + 6);
  // No room for the sign.
  char16_t two[2];
  p = formatSignedDigits(-42, 10, 0, u'0', two, two + 2);
  EXPECT_EQ(std::u16string(p, two + 2), u"42");
  p = formatUnsignedDigitsPadded(1, 10, 5, u'.', two, two + 2);
  EXPECT_EQ(std::u16string(p, two + 2), u".1");
}

}  // namespace
}  // namespace vell::text
