/*
 * Words the shared warnings, translating each message before the log fills in its arguments, and
 * widens narrow value names so that reads and writes look up the same name.
 */
#include "framework/io/settings_detail.h"

#include "framework/core/log.h"
#include "framework/io/i18n.h"
#include "framework/io/text_encoding.h"

namespace vell::util::detail {

void reportDamagedSettings(const std::u16string& path, std::size_t line) {
  core::logPrintf(3, i18n::translate("The settings file \"%s\" is damaged at line %u; the values before it are used."),
                  path, static_cast<unsigned>(line));
}

void reportUnusableFolderName(const std::u16string& name) {
  core::logPrintf(3, i18n::translate("The name \"%s\" cannot be a folder name; the user data folder is chosen by the next rule."),
                  name);
}

void reportNoSaveDialog(const std::u16string& reason) {
  core::logPrintf(3, i18n::translate("No save dialog could be shown: %s"), reason);
}

// Code page 0 stands for the system code page, the encoding in which callers pass value names.
std::u16string valueNameToWide(std::string_view name) { return text::stringToWide(name, 0); }

}  // namespace vell::util::detail
