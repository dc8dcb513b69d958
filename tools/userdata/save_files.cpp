#include "tools/userdata/save_files.h"

#include <algorithm>

#include "engine/script/sec_reader.h"
#include "framework/io/path.h"
#include "framework/platform/file.h"

namespace userdata {
namespace {

bool isDigits(std::u16string_view s) {
  return std::all_of(s.begin(), s.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// prefix + digits + extension, with at least `minDigits` digits.
bool matchesNumbered(std::u16string_view name, const std::u16string& prefix, const std::u16string& extension,
                     std::size_t minDigits) {
  if (prefix.empty() || name.size() < prefix.size() + extension.size() + minDigits) return false;
  if (name.substr(0, prefix.size()) != prefix || name.substr(name.size() - extension.size()) != extension) return false;
  return isDigits(name.substr(prefix.size(), name.size() - prefix.size() - extension.size()));
}

}  // namespace

SaveFileNames SaveFileNames::fromScenario(const kiv::SecReader& reader) {
  SaveFileNames n;
  n.extension = kiv::getSecOptionString(&reader, "ContextFileDotExtension", u".sdt");
  n.slotPrefix = kiv::getSecOptionString(&reader, "ContextFileNamePrefixSlot", u"slot");
  n.quickPrefix = kiv::getSecOptionString(&reader, "ContextFileNamePrefixQuick", u"quick");
  n.saveOnExitName = kiv::getSecOptionString(&reader, "SaveOnExitFileName", u"onexit" + n.extension);
  n.systemFileName = kiv::getSecOptionString(&reader, "SystemContextFileName", u"persists.cfg");
  n.resumeFileName = kiv::getSecOptionString(&reader, "ResumeOnStartupFileName", u"resume.cfg");
  return n;
}

bool SaveFileNames::isSaveFile(std::u16string_view name) const {
  if (!vell::io::isPlainPathComponent(name)) return false;
  if (name == u"autosave.sdt.bak") return true;
  for (const std::u16string* own : {&saveOnExitName, &systemFileName, &resumeFileName})
    if (!own->empty() && name == *own) return true;
  return matchesNumbered(name, slotPrefix, extension, 1) || matchesNumbered(name, quickPrefix, extension, 0);
}

bool SaveFileNames::isLogFile(std::u16string_view name) const { return name == u"user.log"; }

std::optional<std::vector<std::u16string>> listSaveFiles(const std::u16string& folder, const SaveFileNames& names,
                                                         bool withLogs) {
  if (folder.empty()) return std::nullopt;
  std::vector<std::u16string> entries = vell::platform::listDirectory(folder);
  std::sort(entries.begin(), entries.end());
  std::vector<std::u16string> files;
  for (const std::u16string& name : entries) {
    if (!names.isSaveFile(name) && !(withLogs && names.isLogFile(name))) continue;
    std::u16string path = vell::io::joinPath(folder, name);
    if (vell::platform::getPathKind(path) == vell::platform::PathKind::File) files.push_back(std::move(path));
  }
  return files;
}

}  // namespace userdata
