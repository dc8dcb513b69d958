#include "engine/app/scenario_check.h"

#include <array>

#include "engine/app/app_base_traits.h"
#include "engine/script/sec_reader.h"
#include "engine/windows/runtime_file_checker.h"
#include "framework/core/log.h"
#include "framework/core/wformat.h"
#include "framework/io/i18n.h"
#include "framework/io/text_encoding.h"
#include "framework/platform/file.h"

namespace kiv {
namespace {

const char16_t* tr(const char* id) {
  const char16_t* t = vell::i18n::translate(id);
  return t ? t : u"";
}

// The text is formatted into a buffer of the given size (longer texts are cut) and then
// reported as data, so a "%" in a path is never taken for a directive.
template <std::size_t N, class... A>
void report(const char16_t* format, const A&... args) {
  std::array<char16_t, N> buffer{};
  const std::array<vell::core::FormatArg, sizeof...(A)> a{vell::core::FormatArg(args)...};
  vell::core::formatWideTo(buffer.data(), buffer.size(), format, a);
  vell::core::logPrintf(2, u"%s", buffer.data());
}

}  // namespace

bool AppBaseTraits::openScenario(const std::u16string& path) {
  auto reader = std::make_shared<SecReader>();
  if (!reader->open(path)) return false;
  secReader = std::move(reader);
  return true;
}

bool AppBaseTraits::checkScenarioIdentity(const std::u16string& applicationName, std::int32_t compatibleVersion,
                                          std::int32_t extensionVersion) const {
  if (!secReader) return false;
  const SecReader* r = secReader.get();
  return getSecOptionString(r, "CODE_CMD_SYSTEM_NAME", u"") == applicationName &&
         getSecOptionInt(r, "CODE_CMD_COMPATIBLE_VER", -1) == compatibleVersion &&
         getSecOptionInt(r, "CODE_CMD_EXTENSION_VER", -1) <= extensionVersion;
}

bool AppBaseTraits::checkRequiredFiles(std::vector<std::u16string>* missing) const {
  if (!secReader) return true;
  bool all = true;
  for (const std::u16string& name : secReader->requiredFiles()) {
    const std::u16string path = secReader->resolvePath(name);
    const auto kind = vell::platform::getPathKind(path);
    if (kind != vell::platform::PathKind::Missing && kind != vell::platform::PathKind::Directory) continue;
    all = false;
    if (missing) missing->push_back(name + u" (" + path + u")");
  }
  return all;
}

bool openAndCheckScenario(AppBaseTraits& record, const std::u16string& path, const std::u16string& applicationName,
                          std::int32_t compatibleVersion, std::int32_t extensionVersion) {
  if (!record.openScenario(path)) {
    report<1040>(tr("Cannot open the scenario file.\n[%s]"), path);
    return false;
  }
  // Without a valid variable table the script variables cannot be built: the scenario is not
  // one this program can play.
  if (!record.checkScenarioIdentity(applicationName, compatibleVersion, extensionVersion) ||
      !record.secReader->variableTypesValid()) {
    report<1024>(tr("Unsupported scenario file."));
    return false;
  }
  const std::int32_t codePage = getSecOptionInt(record.secReader.get(), "CodePage", 0);
  const int acp = vell::text::systemCodePage();
  if (codePage != 0 && codePage != acp) {
    report<1024>(tr("Scenario file requires Code Page %d.\nThe current Code Page(ACP) in this computer is %d."),
                 codePage, acp);
    return false;
  }
  std::vector<std::u16string> missing;
  if (record.checkRequiredFiles(&missing)) return true;
  // Before the main window exists: no owner. A box that cannot be shown stops nothing.
  return RuntimeFileCheckerWindow(&missing).doModal(nullptr) != RuntimeFileCheckerWindow::kAbort;
}

}  // namespace kiv
