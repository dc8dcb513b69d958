#pragma once
// The game's identity in its save files: the game id written as GUID text in the scenario, and
// whether save files get the rich header (game id, title, chapter, comment, thumbnail) that
// other programs read to show a save without loading it.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/context/context_file.h"

namespace kiv {

class SecReader;

// Takes the hexadecimal digits of the text in order and skips every other byte. The first 32
// digits give the bytes of a GUID as it lies in memory: digits 0-7 bytes 3, 2, 1, 0, digits
// 8-11 bytes 5, 4, digits 12-15 bytes 7, 6, digits 16-31 bytes 8 to 15 (high half first), so
// "{00112233-4455-6677-8899-AABBCCDDEEFF}" gives 33 22 11 00 55 44 77 66 88 ... FF. Fewer than
// 32 digits give 16 zero bytes; digits after the 32nd are not read.
GuidBytes parseGuidText(std::string_view text);

struct RichFileHeaderChoice {
  GuidBytes gameId{};
  std::u16string title;
  // The id is not all zero and the title is not empty.
  bool wanted = false;
};

// From the options "ContextFileGameGuid" (in the system code page) and "Title".
RichFileHeaderChoice chooseRichFileHeader(const SecReader* reader);

}  // namespace kiv
