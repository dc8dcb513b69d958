#include "framework/platform/codepage.h"

#include <gtest/gtest.h>

namespace vell::platform {
namespace {

std::u16string decode(int cp, std::string_view bytes) {
  std::u16string out;
  EXPECT_TRUE(codePageToUtf16(cp, bytes, out)) << cp;
  return out;
}

std::string encode(int cp, std::u16string_view text) {
  std::string out;
  EXPECT_TRUE(utf16ToCodePage(cp, text, out)) << cp;
  return out;
}

TEST(CodePage, Cp932IsMicrosoftsTableNotShiftJis) {
  // 0x5C and 0x7E stay ASCII; 0x8160 is the full-width tilde (Shift_JIS would give U+301C).
  EXPECT_EQ(decode(932, "\\~\x81\x60"), u"\\~\uFF5E");
  EXPECT_EQ(encode(932, u"\\~\uFF5E"), "\\~\x81\x60");
  EXPECT_EQ(decode(932, "\x82\xa0\x83\x5c\xb1"), u"\u3042\u30BD\uFF71");  // あ, ソ (trail 0x5C), half-width ｱ
  EXPECT_EQ(encode(932, u"\u3042\u30BD\uFF71"), "\x82\xa0\x83\x5c\xb1");
  // The NEC and IBM extensions of CP932.
  EXPECT_EQ(decode(932, "\x87\x40\xfa\x40"), u"\u2460\u2170");
}

TEST(CodePage, Cp950) {
  EXPECT_EQ(decode(950, "\xa4\xa4\xa4\xe5"), u"\u4E2D\u6587");
  EXPECT_EQ(encode(950, u"\u4E2D\u6587"), "\xa4\xa4\xa4\xe5");
}

TEST(CodePage, InvalidInputIsSubstituted) {
  // A lead byte with a byte outside the trail range: one replacement, the next byte kept.
  EXPECT_EQ(decode(932, "a\x81 b"), u"a\uFFFD b");
  // A pair in the trail range but unassigned: one replacement for both bytes.
  EXPECT_EQ(decode(932, "\x85\x40z"), u"\uFFFDz");
  // A lead byte cut off at the end.
  EXPECT_EQ(decode(932, "ab\x82"), u"ab\uFFFD");
  // Not representable, and a lone surrogate: '?' per unit.
  EXPECT_EQ(encode(932, u"a\u00E9b"), "a?b");
  EXPECT_EQ(encode(932, u"a\xD800"), "a?");
  EXPECT_EQ(encode(932, u"\U0001F600"), "??");
  EXPECT_EQ(decode(65001, "a\xff"), u"a\uFFFD");
  EXPECT_EQ(encode(65001, u"\xDC00"), "\xEF\xBF\xBD");
}

TEST(CodePage, LongTextCrossesTheInternalBuffer) {
  std::string bytes;
  std::u16string text;
  for (int i = 0; i < 3000; ++i) {
    bytes += "\x82\xa0";
    text += u'\u3042';
  }
  bytes += "\xff";  // invalid single byte in CP932 after many characters
  EXPECT_EQ(decode(932, bytes), text + u"\uFFFD");
  EXPECT_EQ(encode(932, text), bytes.substr(0, bytes.size() - 1));
}

TEST(CodePage, SystemCodePageAndSupport) {
  const int before = systemCodePage();
  EXPECT_EQ(before, 932);  // the test run does not configure another
  EXPECT_TRUE(isCodePageSupported(0));
  EXPECT_TRUE(isCodePageSupported(1252));
  EXPECT_FALSE(isCodePageSupported(1200));
  EXPECT_FALSE(isCodePageSupported(12000));
  EXPECT_FALSE(isCodePageSupported(12345));
  std::u16string out = u"kept";
  EXPECT_FALSE(codePageToUtf16(12345, "x", out));
  EXPECT_FALSE(codePageToUtf16(1200, "x\0", out));
  EXPECT_EQ(out, u"kept");

  EXPECT_FALSE(setSystemCodePage(1200));
  EXPECT_FALSE(setSystemCodePage(0));
  EXPECT_FALSE(setSystemCodePage(12345));
  EXPECT_EQ(systemCodePage(), 932);
  ASSERT_TRUE(setSystemCodePage(1252));
  EXPECT_EQ(decode(0, "\xe9"), u"\u00E9");
  EXPECT_EQ(decode(3, "\xe9"), u"\u00E9");
  ASSERT_TRUE(setSystemCodePage(before));
  EXPECT_EQ(decode(0, "\x82\xa0"), u"\u3042");
}

TEST(CodePage, EmptyInput) {
  EXPECT_EQ(decode(932, ""), u"");
  EXPECT_EQ(encode(932, u""), "");
  EXPECT_EQ(decode(65001, ""), u"");
}

}  // namespace
}  // namespace vell::platform
