#pragma once
// The names of the key codes: 0 to 255 Windows virtual-key codes (Japanese layout), 256 and
// 257 the mouse wheel away from and towards the user, 272 to 335 the game-controller keys.
#include <array>
#include <cstdint>
#include <string_view>

namespace vell::core {

constexpr int kKeyCodeCount = 336;
constexpr int kKeyWheelPositive = 256;
constexpr int kKeyWheelNegative = 257;
constexpr int kKeyJoystickFirst = 272;

// Null where a code has no name.
extern const std::array<const char*, kKeyCodeCount> keyNames;

// The smallest code whose name equals `name` byte for byte; -1 when none does.
std::int32_t findKeyCodeByName(std::string_view name);
// The name of a code; null when it has none (or lies outside the table).
const char* getKeyName(std::int32_t code);

}  // namespace vell::core
