#include "framework/io/settings_detail.h"

#include "framework/core/log.h"
#include "framework/platform/utf.h"

namespace vell::util::detail {

void reportDamagedSettings(const std::u16string& path, std::size_t line) {
  core::logPrintf(3, u"The settings file \"%s\" is damaged at line %u; the values before it are used.", path,
                  static_cast<unsigned>(line));
}

void reportWarning(const std::u16string& text) { core::logPrintf(3, u"%s", text); }

// SWITCH-TO-TEXT: becomes vell::text::stringToWide(name, 0) once the code-page conversions land.
std::u16string valueNameToWide(std::string_view name) { return platform::utf8ToUtf16(name); }

}  // namespace vell::util::detail
