/*
 * Converts strings both ways between UTF-8 and UTF-16, code point by code point, with no state
 * kept between calls. Both functions accept input of any length, including none, and put U+FFFD
 * where a sequence or surrogate cannot be decoded, so neither reports an error.
 */
#include "framework/platform/utf.h"

#include <cstdint>

namespace vell::platform {

// One UTF-16 unit per input byte is the upper bound, so the reserve is enough. A stray
// continuation byte yields one U+FFFD by itself.
std::u16string utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  std::size_t i = 0;
  const std::size_t n = s.size();
  auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  while (i < n) {
    std::uint8_t b = byte(i);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    int len;
    std::uint32_t cp;
    // The smallest code point that needs this length; anything below it is an overlong form, such
    // as C0 80 for zero.
    std::uint32_t minCp;
    if ((b & 0xE0) == 0xC0) { len = 2; cp = b & 0x1F; minCp = 0x80; }
    else if ((b & 0xF0) == 0xE0) { len = 3; cp = b & 0x0F; minCp = 0x800; }
    else if ((b & 0xF8) == 0xF0) { len = 4; cp = b & 0x07; minCp = 0x10000; }
    else { out.push_back(0xFFFD); ++i; continue; }
    int k = 1;
    for (; k < len; ++k) {
      if (i + k >= n || (byte(i + k) & 0xC0) != 0x80) break;
      cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (k < len || cp < minCp || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      // A maximal invalid prefix becomes one replacement character.
      out.push_back(0xFFFD);
      // A broken sequence skips only the bytes that fitted, so the byte that broke it is decoded
      // afresh.
      i += (k < len) ? static_cast<std::size_t>(k) : static_cast<std::size_t>(len);
      continue;
    }
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 here, giving the pair D83D DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

std::string utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  auto put = [&](std::uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::uint32_t u = s[i];
    // Only a high surrogate directly followed by a low one is joined; a lone one of either kind
    // falls to the next branch.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      put(0x10000 + ((u - 0xD800) << 10) + (static_cast<std::uint32_t>(s[i + 1]) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      put(0xFFFD);
    } else {
      put(u);
    }
  }
  return out;
}

}  // namespace vell::platform
