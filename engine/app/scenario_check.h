#pragma once
// The check at start-up that this program may play the scenario: it must open, be made for this
// program and a compatible version of its commands, carry a valid variable table, match the
// system code page, and find its required files (the player may go on without them).
#include <cstdint>
#include <string>
#include <vector>

namespace kiv {

struct AppBaseTraits;

inline constexpr std::int32_t kCompatibleVersion = 0;
inline constexpr std::int32_t kExtensionVersion = 2;

// True when the start-up may go on; every refusal has been reported at level 2.
bool openAndCheckScenario(AppBaseTraits& record, const std::u16string& path, const std::u16string& applicationName,
                          std::int32_t compatibleVersion, std::int32_t extensionVersion);

}  // namespace kiv
