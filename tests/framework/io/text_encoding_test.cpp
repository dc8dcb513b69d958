#include "framework/io/text_encoding.h"

#include <gtest/gtest.h>

#include "framework/platform/codepage.h"

namespace vell::text {
namespace {

const char16_t kJapanese[] = u"日本語の\\テキスト～ｶﾅ";
// The same in CP932: 0x5C stays a backslash and U+FF5E is 0x8160.
const char kJapanese932[] = "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\\\x83\x65\x83\x4c\x83\x58\x83\x67\x81\x60\xb6\xc5";

TEST(TextEncoding, Cp932RoundTripsJapanese) {
  const std::string bytes = wideToBytes(kJapanese, nullptr, 932);
  EXPECT_EQ(bytes, std::string(kJapanese932));
  EXPECT_EQ(bytesToWide(bytes.data(), bytes.data() + bytes.size(), 932), kJapanese);
  EXPECT_EQ(cstrToWide(kJapanese932, 932), kJapanese);
  // The wave dash is not in CP932's table; Shift_JIS would have given U+301C for 0x8160.
  EXPECT_EQ(stringToWide("\x81\x60", 932), u"\uFF5E");
}

TEST(TextEncoding, EveryHonouredCodePage) {
  const std::u16string text = u"A\u00e9\u4e2d\U0001F600";
  EXPECT_EQ(wideToBytes(text, 65001), "A\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80");
  EXPECT_EQ(stringToWide("A\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80", 65001), text);
  EXPECT_EQ(stringToWide("\xa4\xa4", 950), u"\u4e2d");
  EXPECT_EQ(wideToBytes(u"\u4e2d", 950), "\xa4\xa4");
  const std::string u16 = wideToBytes(text, 1200);
  EXPECT_EQ(u16, std::string("A\0\xe9\0\x2d\x4e\x3d\xd8\x00\xde", 10));
  EXPECT_EQ(stringToWide(u16, 1200), text);
  const std::string u32 = wideToBytes(text, 12000);
  EXPECT_EQ(u32, std::string("A\0\0\0\xe9\0\0\0\x2d\x4e\0\0\x00\xf6\x01\x00", 16));
  EXPECT_EQ(stringToWide(u32, 12000), text);
}

TEST(TextEncoding, OtherCodePagesMeanTheSystemCodePage) {
  ASSERT_EQ(systemCodePage(), 932);
  for (int cp : {0, 1252, 20127, 1, 437, -5}) {
    EXPECT_EQ(applyCodePageRule(cp), 0) << cp;
    EXPECT_EQ(stringToWide("\x82\xa0", cp), u"\u3042") << cp;
    EXPECT_EQ(wideToBytes(u"\u3042", cp), "\x82\xa0") << cp;
  }
  EXPECT_EQ(toAnsiString(u"\u3042"), "\x82\xa0");
  EXPECT_EQ(wideToAnsi(u"\u3042x"), "\x82\xa0x");
  EXPECT_EQ(vell::wideToMultiByte(std::u16string(u"\u3042"), 1252), "\x82\xa0");

  // Exactly the number given: 1252 is Windows Latin 1 here.
  EXPECT_EQ(multiByteToWide("\xe9", nullptr, 1252), u"\u00e9");
  EXPECT_EQ(text::wideToMultiByte(u"\u00e9", nullptr, 1252), "\xe9");
  // A code page no converter knows gives nothing.
  EXPECT_EQ(multiByteToWide("abc", nullptr, 12345), u"");

  ASSERT_TRUE(platform::setSystemCodePage(1252));
  EXPECT_EQ(stringToWide("\xe9", 0), u"\u00e9");
  EXPECT_EQ(stringToWide("\xe9", 1251), u"\u00e9");  // still the system's, not Cyrillic
  ASSERT_TRUE(platform::setSystemCodePage(932));
}

TEST(TextEncoding, InvalidInputIsSubstitutedNotRefused) {
  EXPECT_EQ(stringToWide("ok\x81", 932), u"ok\uFFFD");
  EXPECT_EQ(stringToWide("ok\xc3", 65001), u"ok\uFFFD");
  EXPECT_EQ(wideToBytes(u"\u00e9", 932), "?");
}

TEST(TextEncoding, Utf32AboveTheBmpRoundTripsThroughTheSurrogatePair) {
  const char bytes[] = "\x00\xf6\x01\x00";  // U+1F600
  const std::u16string w = utf32BytesToWide(bytes, bytes + 4);
  EXPECT_EQ(w, u"\xD83D\xDE00");
  const std::string back = wideToUtf32Bytes(w.data(), w.data() + w.size());
  EXPECT_EQ(back, std::string(bytes, 4));
  // Above U+10FFFF is not refused.
  const char big[] = "\x00\x00\x11\x00";
  EXPECT_EQ(utf32BytesToWide(big, big + 4).size(), 2u);
}

TEST(TextEncoding, LoneSurrogatesInUtf32) {
  const char16_t tail[] = u"a\xD800";
  EXPECT_EQ(wideToUtf32Bytes(tail, tail + 2), std::string("a\0\0\0\x00\xd8\0\0", 8));
  const char16_t low[] = u"\xDC00\xD800x";
  EXPECT_EQ(wideToUtf32Bytes(low, nullptr), std::string("\x00\xdc\0\0\x00\xd8\0\0x\0\0\0", 12));
}

TEST(TextEncoding, TerminatorsAndEmptyRanges) {
  // A null end stops at the terminator of the unit size.
  const char u16[] = "a\0b\0\0\0c\0";
  EXPECT_EQ(utf16BytesToWide(u16, nullptr), u"ab");
  EXPECT_EQ(utf16BytesToWide(u16, u16 + 5), u"ab");  // an odd last byte is ignored
  EXPECT_EQ(utf16BytesToWide(u16, u16 + 8), std::u16string(u"ab\0c", 4));
  const char u32[] = "a\0\0\0\0\0\0\0b\0\0\0";
  EXPECT_EQ(utf32BytesToWide(u32, nullptr), u"a");
  EXPECT_EQ(multiByteToWide(u16, nullptr, 1200), u"ab");
  // Explicit ranges keep embedded zeros.
  EXPECT_EQ(stringToWide(std::string("a\0b", 3), 932), std::u16string(u"a\0b", 3));

  EXPECT_EQ(cstrToWide("", 932), u"");
  EXPECT_EQ(cstrToWide(nullptr, 932), u"");
  EXPECT_EQ(stringToWide("", 65001), u"");
  EXPECT_EQ(wideToBytes(u"", nullptr, 932), "");
  EXPECT_EQ(wideToBytes(nullptr, nullptr, 932), "");
  EXPECT_EQ(wideToBytes(u"", nullptr, 1200), "");
  EXPECT_EQ(utf16BytesToWide(nullptr, nullptr), u"");
  const char x[] = "xy";
  EXPECT_EQ(bytesToWide(x + 1, x, 932), u"");  // end before begin
  EXPECT_EQ(toAnsiString(static_cast<const char16_t*>(nullptr)), "");
}

TEST(TextEncoding, DecodeUtf16) {
  const char16_t s[] = u"a\xD83D\xDE00\xDC00\xD800x\xD800";
  const char16_t* p = s;
  const char16_t* end = s + 7;
  EXPECT_EQ(decodeUtf16(p, end), u'a');
  EXPECT_EQ(decodeUtf16(p, end), 0x1F600u);
  EXPECT_EQ(p, s + 3);
  EXPECT_EQ(decodeUtf16(p, end), 0xDC00u);  // a lone low surrogate is returned as is
  EXPECT_EQ(decodeUtf16(p, end), 0u);       // high followed by 'x': both consumed
  EXPECT_EQ(p, s + 6);
  EXPECT_EQ(decodeUtf16(p, end), 0u);  // high surrogate cut off by the end
  EXPECT_EQ(p, end);
  EXPECT_EQ(decodeUtf16(p, end), 0u);
  EXPECT_EQ(p, end);  // at the end: no move

  const char16_t z[] = u"\xD83D\xDE00";
  const char16_t* q = z;
  EXPECT_EQ(decodeUtf16(q, nullptr), 0x1F600u);
  EXPECT_EQ(decodeUtf16(q, nullptr), 0u);  // the terminator
}

TEST(TextEncoding, CodePointToWide) {
  EXPECT_EQ(codePointToWide(0x41), u"A");
  EXPECT_EQ(codePointToWide(0xFFFF), u"\uFFFF");
  EXPECT_EQ(codePointToWide(0x10000), u"\xD800\xDC00");
  EXPECT_EQ(codePointToWide(0x10FFFF), u"\xDBFF\xDFFF");
}

}  // namespace
}  // namespace vell::text
