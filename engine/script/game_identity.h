#pragma once
// The game's identity as its scenario gives it, shared by the game and its two companion tools:
// the names of its settings key (the option map "Registry") and the name under which a running
// game is found (its single-instance lock).
#include <cstddef>
#include <string>

namespace kiv {

class SecReader;

struct GameRegistryNames {
  std::u16string manufacturer;
  std::u16string application;
  std::u16string category;  // may be empty
};

// "Manufacturer", "Application" and "Category" of the map "Registry"; empty texts when missing
// (and for a null reader).
GameRegistryNames readRegistryNames(const SecReader* reader);

inline constexpr std::size_t kMaxBuiltGlobalAppIdLength = 250;

// The name under which a running game is found: "GlobalAppId" as given, else a name built from
// the registry names (at most 250 units), else empty (single instance and hand-off off).
std::u16string makeGlobalAppId(const SecReader* reader);

}  // namespace kiv
