#pragma once
// What the settings, folder and shell code share: its reports (level 3, warnings for the log)
// and the conversion of narrow value names.
#include <cstddef>
#include <string>
#include <string_view>

namespace vell::util::detail {

// A store file that breaks its format at `line`; the values before it are used.
void reportDamagedSettings(const std::u16string& path, std::size_t line);
// A scenario name that cannot be a folder name, so the user data folder takes the next rule.
void reportUnusableFolderName(const std::u16string& name);
// No save dialog could be shown, for this reason.
void reportNoSaveDialog(const std::u16string& reason);
// A value name (system code page) as the store keeps it.
std::u16string valueNameToWide(std::string_view name);

}  // namespace vell::util::detail
