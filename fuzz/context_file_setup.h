#pragma once
// What the save-file fuzz targets and their seeders agree on: the first input byte chooses the
// reader's set-up (bit 0 a rich header, bit 1 the scrambling key), the rest is the file.
#include <cstdint>
#include <string>

#include "engine/context/context_file.h"

namespace contextfuzz {

inline const std::u16string kGameHeader = u"KIV5 GAME CONTEXT FILE:Fuzz:1";
inline const std::u16string kSystemHeader = u"KIV5 SYSTEM CONTEXT FILE:Fuzz:1";
inline const std::u16string kTitle = u"Fuzz";
inline constexpr kiv::GuidBytes kGuid = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
inline constexpr std::uint8_t kKey = 0x5A;

inline constexpr std::uint8_t kRich = 1;
inline constexpr std::uint8_t kKeyed = 2;

}  // namespace contextfuzz
