#include "framework/io/settings_detail.h"

#include "framework/core/log.h"
#include "framework/io/text_encoding.h"

namespace vell::util::detail {

void reportDamagedSettings(const std::u16string& path, std::size_t line) {
  core::logPrintf(3, u"The settings file \"%s\" is damaged at line %u; the values before it are used.", path,
                  static_cast<unsigned>(line));
}

void reportWarning(const std::u16string& text) { core::logPrintf(3, u"%s", text); }

std::u16string valueNameToWide(std::string_view name) { return text::stringToWide(name, 0); }

}  // namespace vell::util::detail
