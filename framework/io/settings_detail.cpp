#include "framework/io/settings_detail.h"

#include "framework/platform/platform.h"
#include "framework/platform/utf.h"

namespace vell::util::detail {

void reportDamagedSettings(const std::u16string& path, std::size_t line) {
  const std::string l = std::to_string(line);
  reportWarning(u"The settings file \"" + path + u"\" is damaged at line " + std::u16string(l.begin(), l.end()) +
                u"; the values before it are used.");
}

// SWITCH-TO-LOG: the single place that becomes vell::core::logPrintf(3, ...) once logging lands.
void reportWarning(const std::u16string& text) { platform::outputDebugString(text + u"\n"); }

}  // namespace vell::util::detail

namespace vell::util::detail {

// SWITCH-TO-TEXT: becomes vell::text::stringToWide(name, 0) once the code-page conversions land.
std::u16string valueNameToWide(std::string_view name) { return platform::utf8ToUtf16(name); }

}  // namespace vell::util::detail
