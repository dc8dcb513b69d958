/*
 * Converts between UTF-16 text and bytes in a code page, UTF-16LE or UTF-32LE. bytesToWide and
 * wideToBytes first pass the code page through applyCodePageRule, while multiByteToWide and
 * wideToMultiByte take it as given. These two handle the UTF forms here, unit by unit, and leave
 * the other pages to the platform layer. A null end means that the text runs to its first zero
 * unit, and a null begin gives an empty result.
 */
#include "framework/io/text_encoding.h"

#include <cstring>

#include "framework/platform/codepage.h"

namespace vell::text {
namespace {

std::size_t wideLength(const char16_t* s) {
  std::size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// Byte count of a little-endian unit range: to the first zero unit for a null end.
std::size_t unitRangeBytes(const char* begin, const char* end, std::size_t unit) {
  if (end) return end > begin ? static_cast<std::size_t>(end - begin) : 0;
  std::size_t n = 0;
  // Steps by whole units, so zero bytes that straddle two units don't end the text: in 41 00 00 01
  // 00 00 with 2-byte units, the scan stops at 4 bytes.
  for (;;) {
    bool zero = true;
    for (std::size_t k = 0; k < unit; ++k) zero = zero && begin[n + k] == 0;
    if (zero) return n;
    n += unit;
  }
}

std::uint32_t readLe(const char* p, std::size_t bytes) {
  std::uint32_t v = 0;
  // Starts at the highest byte, so the host's byte order doesn't matter: 34 12 gives 0x12, then
  // 0x1234. The unsigned cast keeps bytes from 0x80 up from sign-extending over the rest.
  for (std::size_t k = bytes; k > 0; --k) v = (v << 8) | static_cast<unsigned char>(p[k - 1]);
  return v;
}

void appendLe(std::string& out, std::uint32_t v, std::size_t bytes) {
  for (std::size_t k = 0; k < bytes; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

bool isHigh(std::uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(std::uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

void appendCodePoint(std::u16string& out, std::uint32_t cp) {
  if (cp > 0xFFFF) {
    // 0xD7C0 is 0xD800 less 0x40, which takes off the 0x10000 offset in the same addition. For
    // 0x1F600 the high unit is 0xD7C0 + 0x7D = 0xD83D and the low unit is 0xDC00 + 0x200 = 0xDE00.
    out.push_back(static_cast<char16_t>(0xD7C0 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

}  // namespace

int applyCodePageRule(int codePage) {
  switch (codePage) {
    case 932:
    case 950:
    case kCodePageUtf16Le:
    case kCodePageUtf32Le:
    case kCodePageUtf8: return codePage;
    // Any page outside the list, such as 1252, is replaced by the system's ANSI page rather than
    // refused.
    default: return platform::CP_ACP;
  }
}

int systemCodePage() { return platform::systemCodePage(); }

bool isLeadByte(int codePage, int byte) {
  // The range is checked before the cast, because an end marker of -1 would otherwise become the
  // byte 0xFF.
  return byte >= 0 && byte <= 0xFF && platform::isLeadByte(codePage, static_cast<unsigned char>(byte));
}

bool isTrailByte(int codePage, int byte) {
  return byte >= 0 && byte <= 0xFF && platform::isTrailByte(codePage, static_cast<unsigned char>(byte));
}

std::u16string bytesToWide(const char* begin, const char* end, int codePage) {
  return multiByteToWide(begin, end, applyCodePageRule(codePage));
}

std::string wideToBytes(const char16_t* begin, const char16_t* end, int codePage) {
  return wideToMultiByte(begin, end, applyCodePageRule(codePage));
}

std::string wideToBytes(std::u16string_view text, int codePage) {
  return wideToBytes(text.data(), text.data() + text.size(), codePage);
}

// The null end makes the conversion run to the terminating zero, whose width depends on the code
// page: one byte, or a whole 2- or 4-byte unit for the UTF forms.
std::u16string cstrToWide(const char* bytes, int codePage) { return bytesToWide(bytes, nullptr, codePage); }

std::u16string stringToWide(std::string_view bytes, int codePage) {
  return bytesToWide(bytes.data(), bytes.data() + bytes.size(), codePage);
}

std::string wideToAnsi(const char16_t* text) { return wideToMultiByte(text, nullptr, platform::CP_ACP); }
std::string toAnsiString(const char16_t* text) { return wideToAnsi(text); }
std::string toAnsiString(std::u16string_view text) {
  return wideToMultiByte(text.data(), text.data() + text.size(), platform::CP_ACP);
}

std::u16string multiByteToWide(const char* begin, const char* end, int codePage) {
  // The UTF forms branch off before strlen, which would stop at the zero byte inside an ordinary
  // unit such as 41 00.
  if (codePage == kCodePageUtf16Le) return utf16BytesToWide(begin, end);
  if (codePage == kCodePageUtf32Le) return utf32BytesToWide(begin, end);
  if (!begin || (end && end <= begin)) return {};
  const std::size_t n = end ? static_cast<std::size_t>(end - begin) : std::strlen(begin);
  std::u16string out;
  // A failed conversion gives an empty string, so the caller can't tell it from empty input.
  if (n == 0 || !platform::codePageToUtf16(codePage, std::string_view(begin, n), out)) return {};
  return out;
}

std::string wideToMultiByte(const char16_t* begin, const char16_t* end, int codePage) {
  if (codePage == kCodePageUtf16Le) return wideToUtf16Bytes(begin, end);
  if (codePage == kCodePageUtf32Le) return wideToUtf32Bytes(begin, end);
  if (!begin || (end && end <= begin)) return {};
  const std::size_t n = end ? static_cast<std::size_t>(end - begin) : wideLength(begin);
  std::string out;
  if (n == 0 || !platform::utf16ToCodePage(codePage, std::u16string_view(begin, n), out)) return {};
  return out;
}

std::u16string utf16BytesToWide(const char* begin, const char* end) {
  if (!begin) return {};
  const std::size_t units = unitRangeBytes(begin, end, 2) / 2;  // an odd last byte is ignored
  std::u16string out(units, u'\0');
  for (std::size_t i = 0; i < units; ++i) out[i] = static_cast<char16_t>(readLe(begin + 2 * i, 2));
  return out;
}

std::u16string utf32BytesToWide(const char* begin, const char* end) {
  if (!begin) return {};
  // Up to three bytes after the last whole unit are dropped: 10 bytes give 2 units. The count is
  // only a starting capacity, as a value above 0xFFFF appends two UTF-16 units.
  const std::size_t units = unitRangeBytes(begin, end, 4) / 4;
  std::u16string out;
  out.reserve(units);
  // Values above 0x10FFFF are not refused; their high unit is kept to 16 bits.
  for (std::size_t i = 0; i < units; ++i) appendCodePoint(out, readLe(begin + 4 * i, 4));
  return out;
}

std::string wideToUtf16Bytes(const char16_t* begin, const char16_t* end) {
  if (!begin) return {};
  const std::size_t n = end ? (end > begin ? static_cast<std::size_t>(end - begin) : 0) : wideLength(begin);
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) appendLe(out, begin[i], 2);
  return out;
}

std::string wideToUtf32Bytes(const char16_t* begin, const char16_t* end) {
  if (!begin) return {};
  const std::size_t n = end ? (end > begin ? static_cast<std::size_t>(end - begin) : 0) : wideLength(begin);
  std::string out;
  out.reserve(n * 4);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t u = begin[i];
    // The bound on i + 1 keeps a high unit at the very end from reading past the range. A
    // surrogate without its partner is written as its own 32-bit value.
    if (isHigh(u) && i + 1 < n && isLow(begin[i + 1])) {
      // 0x35FDC00 is (0xD800 << 10) + 0xDC00 - 0x10000, so one subtraction removes both surrogate
      // bases and restores the offset: 0xD83D, 0xDE00 gives 0x361D200 - 0x35FDC00 = 0x1F600.
      appendLe(out, (u << 10) + begin[i + 1] - 0x35FDC00u, 4);
      ++i;
    } else {
      appendLe(out, u, 4);
    }
  }
  return out;
}

// Takes one code point and moves the caller's position past the units it used. The result is 0 at
// the end, for a pair cut off by the end, and for a high unit without a low one, where both units
// are consumed. A lone low unit comes back unchanged.
std::uint32_t decodeUtf16(const char16_t*& position, const char16_t* end) {
  if (end && position >= end) return 0;
  const std::uint32_t u = *position++;
  if (!isHigh(u)) return u;
  if (end && position >= end) return 0;
  const std::uint32_t low = *position++;
  return isLow(low) ? (u << 10) + low - 0x35FDC00u : 0;
}

std::u16string codePointToWide(std::uint32_t codePoint) {
  std::u16string out;
  appendCodePoint(out, codePoint);
  return out;
}

}  // namespace vell::text

namespace vell {
// Unlike the function of the same name in vell::text, this one goes through wideToBytes and so
// applies the code page rule.
std::string wideToMultiByte(std::u16string_view text, int codePage) { return text::wideToBytes(text, codePage); }
}  // namespace vell
