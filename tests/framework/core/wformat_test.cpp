/*
 * Pins down the text that a printf-style wide formatter produces, following Microsoft's reading in
 * which %s takes wide text and %S narrow. Arguments carry their own type, so a directive can be
 * checked against what it is given: a string of the other width still prints, while a number under
 * %s prints nothing. The last test writes into a fixed buffer instead of returning a string.
 */
#include "framework/core/wformat.h"

#include <gtest/gtest.h>

#include <string>

namespace vell::core {
namespace {

struct Case {
  const char16_t* format;
  std::u16string expected;
};

TEST(WFormat, MicrosoftWideDirectives) {
  const std::u16string wide = u"wide";
  const std::string narrow = "narrow";
  EXPECT_EQ(wformat(u"[%s]", wide), u"[wide]");
  EXPECT_EQ(wformat(u"[%S]", narrow), u"[narrow]");
  EXPECT_EQ(wformat(u"[%ls|%ws|%hs]", u"a", u"b", "c"), u"[a|b|c]");
  // A string of the other width under either directive still prints its text.
  EXPECT_EQ(wformat(u"[%s|%S]", "n", u"w"), u"[n|w]");
  EXPECT_EQ(wformat(u"%c%C%lc%hc", u'\u3042', 'b', u'c', 'd'), u"\u3042bcd");
  EXPECT_EQ(wformat(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)");
}

TEST(WFormat, IntegersWidthPrecisionFlags) {
  // All formats get the value -42. In %08.4d the precision overrules the zero flag: 0042 with its
  // sign takes five places and three spaces fill the width of 8.
  const Case cases[] = {
      {u"%d", u"-42"},   {u"%5d", u"  -42"}, {u"%-5d|", u"-42  |"}, {u"%05d", u"-0042"},
      {u"%+d", u"-42"},  {u"%.4d", u"-0042"}, {u"%08.4d", u"   -0042"},
  };
  for (const auto& c : cases) EXPECT_EQ(wformat(c.format, -42), c.expected) << std::u16string(c.format).size();
  EXPECT_EQ(wformat(u"%04d/%02d/%02d %02d:%02d:%02d", 2009, 3, 4, 5, 6, 7), u"2009/03/04 05:06:07");
  EXPECT_EQ(wformat(u"%+d % d", 5, 5), u"+5  5");
  EXPECT_EQ(wformat(u"%u", -1), u"4294967295");
  EXPECT_EQ(wformat(u"%x %X %#x %o %#o", 255, 255, 255, 8, 8), u"ff FF 0xff 10 010");
  EXPECT_EQ(wformat(u"%x", -1), u"ffffffff");
  EXPECT_EQ(wformat(u"%I64d/%lld", static_cast<long long>(-5000000000LL), 1LL << 40), u"-5000000000/1099511627776");
  // The value is cut to 16 and to 8 bits: 70000 - 65536 = 4464 and 257 - 256 = 1.
  EXPECT_EQ(wformat(u"%hd %hhu", 70000, 257), u"4464 1");
  EXPECT_EQ(wformat(u"%d", INT32_MIN), u"-2147483648");
  EXPECT_EQ(wformat(u"%I64d", INT64_MIN), u"-9223372036854775808");
  EXPECT_EQ(wformat(u"%.0d|%.0x", 0, 0), u"|");
  EXPECT_EQ(wformat(u"%*d|%-*d|%.*d", 4, 7, 3, 7, 3, 7), u"   7|7  |007");
  // A negative width from an argument means left alignment, here in 3 places.
  EXPECT_EQ(wformat(u"%*d", -3, 7), u"7  ");
}

TEST(WFormat, StringsWidthAndPrecision) {
  EXPECT_EQ(wformat(u"[%6s]", u"abc"), u"[   abc]");
  EXPECT_EQ(wformat(u"[%-6s]", u"abc"), u"[abc   ]");
  EXPECT_EQ(wformat(u"[%.2s]", u"abc"), u"[ab]");
  EXPECT_EQ(wformat(u"[%5.1S]", "xyz"), u"[    x]");
}

TEST(WFormat, NarrowTextUsesTheSystemCodePage) {
  // "日本" in CP932.
  EXPECT_EQ(wformat(u"%S", std::string("\x93\xfa\x96\x7b")), u"日本");
}

TEST(WFormat, FloatingPoint) {
  EXPECT_EQ(wformat(u"%.2f %e %g", 3.14159, 1500.0, 0.5), u"3.14 1.500000e+03 0.5");
  // 2.25 lies exactly between 2.2 and 2.3 and goes to the even digit.
  EXPECT_EQ(wformat(u"%6.1f|", 2.25), u"   2.2|");
}

TEST(WFormat, MissingOrMismatchedArgumentsPrintNothing) {
  EXPECT_EQ(wformat(u"a%sb%dc"), u"abc");
  EXPECT_EQ(wformat(u"[%d]", u"text"), u"[]");
  EXPECT_EQ(wformat(u"[%s]", 5), u"[]");
  // %n must neither print nor write through the pointer it is given.
  int target = 0;
  EXPECT_EQ(wformat(u"[%n]", static_cast<const void*>(&target)), u"[]");
  EXPECT_EQ(target, 0);
}

TEST(WFormat, PercentAndStrayDirectives) {
  EXPECT_EQ(wformat(u"100%%"), u"100%");
  EXPECT_EQ(wformat(u"%y!"), u"%y!");
  EXPECT_EQ(wformat(u"end%"), u"end%");
  EXPECT_EQ(wformat(u"%-5"), u"%-5");
  EXPECT_EQ(formatWideString(nullptr, {}), u"");
}

TEST(WFormat, BufferIsCutAndTerminated) {
  char16_t buf[6];
  // The size counts the terminator: 6 units hold five characters and the zero, 1 holds the zero
  // alone, and with 0 nothing is written.
  EXPECT_EQ(formatWideTo(buf, 6, u"%s", std::array<FormatArg, 1>{u"abcdefgh"}), 5u);
  EXPECT_EQ(std::u16string(buf), u"abcde");
  EXPECT_EQ(formatWideTo(buf, 1, u"xyz", {}), 0u);
  EXPECT_EQ(buf[0], 0);
  buf[0] = u'q';
  EXPECT_EQ(formatWideTo(buf, 0, u"xyz", {}), 0u);
  EXPECT_EQ(buf[0], u'q');
}

}  // namespace
}  // namespace vell::core
