#pragma once
// Conversions between wide (UTF-16) strings and byte strings by Windows code-page number, and
// stepping through UTF-16 by code point. Conversions never throw: a failed one answers an empty
// string. Invalid input is substituted, as Windows does, rather than failing.
//
// Byte and wide ranges are a begin and an end pointer; a null end means "up to the terminator"
// (a 0 byte for code-page bytes, a 0 unit of 2 bytes for UTF-16LE, of 4 bytes for UTF-32LE, a
// 0 wide unit for wide text); a null begin means no text.
#include <cstdint>
#include <string>
#include <string_view>

namespace vell::text {

// Code pages converted here rather than by the system converters.
constexpr int kCodePageUtf16Le = 1200;
constexpr int kCodePageUtf32Le = 12000;
constexpr int kCodePageUtf8 = 65001;

// The code-page rule of the functions below that take it: 932, 950, 1200, 12000 and 65001 are
// kept; every other value, 0 included, means the system code page (answered as 0).
int applyCodePageRule(int codePage);
// The process-wide system ANSI code page (932 unless configured).
int systemCodePage();

// Whether the byte starts a double-byte character of exactly the code page given, and whether it
// can be the second byte of one. A value outside 0..255 (an end of input) is neither.
bool isLeadByte(int codePage, int byte);
bool isTrailByte(int codePage, int byte);

// Code-page rule, then `multiByteToWide` / `wideToMultiByte`.
std::u16string bytesToWide(const char* begin, const char* end, int codePage);
std::string wideToBytes(const char16_t* begin, const char16_t* end, int codePage);
std::string wideToBytes(std::u16string_view text, int codePage);
std::u16string cstrToWide(const char* bytes, int codePage);
std::u16string stringToWide(std::string_view bytes, int codePage);

// Zero-terminated wide text to bytes in the system code page.
std::string wideToAnsi(const char16_t* text);
std::string toAnsiString(const char16_t* text);
std::string toAnsiString(std::u16string_view text);

// Exactly the code page given: 1200 and 12000 here, 0 the system code page, every other number
// by the system's converter (an unsupported one answers empty).
std::u16string multiByteToWide(const char* begin, const char* end, int codePage);
std::string wideToMultiByte(const char16_t* begin, const char16_t* end, int codePage);

std::u16string utf16BytesToWide(const char* begin, const char* end);
std::u16string utf32BytesToWide(const char* begin, const char* end);
std::string wideToUtf16Bytes(const char16_t* begin, const char16_t* end);
std::string wideToUtf32Bytes(const char16_t* begin, const char16_t* end);

// Reads one code point at `position` and moves it past what it read. With an end, a position at
// or beyond it answers 0 without moving. A surrogate pair gives its code point; a high surrogate
// followed by anything else, or cut off by the end, answers 0; a lone low surrogate is returned
// as it is.
std::uint32_t decodeUtf16(const char16_t*& position, const char16_t* end);
// One unit up to 0xFFFF, else a surrogate pair.
std::u16string codePointToWide(std::uint32_t codePoint);

}  // namespace vell::text

namespace vell {
// A wide string (its whole length) to bytes, with the code-page rule.
std::string wideToMultiByte(std::u16string_view text, int codePage);
}  // namespace vell
