/*
 * Reads the game id and title from two scenario options and asks for the rich header when both are
 * usable. An id that parseGuidText cannot complete comes back as zeros, which chooseRichFileHeader
 * takes as not set.
 */
#include "engine/context/save_header_choice.h"

#include <algorithm>

#include "engine/script/sec_option.h"
#include "framework/io/text_encoding.h"

namespace kiv {
namespace {

int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte that digit pair k (0-15) of the text fills: the first three groups are stored
// little-endian.
constexpr int kBytePosition[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};

}  // namespace

GuidBytes parseGuidText(std::string_view text) {
  GuidBytes out{};
  int digit = 0;
  for (const char c : text) {
    const int v = hexValue(static_cast<unsigned char>(c));
    if (v < 0) continue;
    // Two digits share a byte: digits 0 and 1 go to byte 3, digits 2 and 3 to byte 2. The even
    // digit sets the high half, the odd one adds the low half.
    std::uint8_t& b = out[kBytePosition[digit / 2]];
    b = static_cast<std::uint8_t>(digit % 2 == 0 ? v << 4 : b | v);
    if (++digit == 32) return out;
  }
  // Bytes filled so far are dropped, so a short text never yields a partial id.
  return GuidBytes{};
}

RichFileHeaderChoice chooseRichFileHeader(const SecReader* reader) {
  RichFileHeaderChoice c;
  const std::u16string guid = getSecOptionString(reader, "ContextFileGameGuid", u"");
  c.gameId = parseGuidText(vell::text::toAnsiString(std::u16string_view(guid)));
  c.title = getSecOptionString(reader, "Title", u"");
  const bool idSet = std::any_of(c.gameId.begin(), c.gameId.end(), [](std::uint8_t b) { return b != 0; });
  c.wanted = idSet && !c.title.empty();
  return c;
}

}  // namespace kiv
