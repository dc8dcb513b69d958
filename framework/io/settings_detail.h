#pragma once
// What the settings, folder and shell code share: its reports (level 3, warnings for the log)
// and the conversion of narrow value names.
#include <cstddef>
#include <string>
#include <string_view>

namespace vell::util::detail {

// A store file that breaks its format at `line`; the values before it are used.
void reportDamagedSettings(const std::u16string& path, std::size_t line);
// Any other warning of the settings, folder and shell functions.
void reportWarning(const std::u16string& text);
// A value name (system code page) as the store keeps it.
std::u16string valueNameToWide(std::string_view name);

}  // namespace vell::util::detail
