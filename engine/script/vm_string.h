#pragma once
// Script strings: arrays of primitive units whose kind follows the scenario's string code page
// (1200: 16-bit units, 12000: 32-bit units, anything else: bytes of a multibyte text).
#include <cstdint>
#include <string>

#include "engine/script/tolvex_object.h"

namespace tolvex {

// Unit kind of script strings under a code page: 1 for 1200, 2 for 12000, 0 otherwise.
std::int32_t stringUnitKind(std::uint32_t codePage);
// Bytes per unit of that kind (1, 2 or 4).
std::uint32_t stringUnitSize(std::int32_t unitKind);

// A new string object: an anonymous array of `count` units of the element type (a primitive of
// kind 0, 1 or 2), filled from `units` (count x unit size bytes, in machine order).
ObjectRef newStringObject(const TypePtr& unitType, const void* units, std::uint32_t count);

}  // namespace tolvex

namespace kiv {

// The units of a script string as a narrow string: for 1200 and 12000 the low 8 bits of each
// unit, otherwise the bytes themselves. Empty when the object is null, not an array of the code
// page's unit kind, or empty.
std::string vmStringToString(const tolvex::Object* object, std::uint32_t codePage);
// The units' bytes in memory order converted to UTF-16 with that code page. Same empty cases.
std::u16string vmStringToWString(const tolvex::Object* object, std::uint32_t codePage);

}  // namespace kiv
