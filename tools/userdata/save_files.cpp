/*
 * Decides by file name which entries of a save folder are save data or logs, and lists them. The
 * extension comes from the scenario's settings; listSaveFiles applies both name tests to a
 * directory listing.
 */
#include "tools/userdata/save_files.h"

#include <algorithm>

#include "engine/script/sec_reader.h"
#include "framework/io/path.h"
#include "framework/io/save_folder_restore.h"
#include "framework/platform/file.h"

namespace userdata {

SaveFileNames SaveFileNames::fromScenario(const kiv::SecReader& reader) {
  SaveFileNames n;
  n.extension = kiv::getSecOptionString(&reader, "ContextFileDotExtension", u".sdt");
  return n;
}

bool SaveFileNames::isSaveFile(std::u16string_view name) const { return vell::io::isSaveDataFileName(name, extension); }

bool SaveFileNames::isLogFile(std::u16string_view name) const {
  return vell::io::isPlainPathComponent(name) && vell::io::getExtension(name) == u".log";
}

std::optional<std::vector<std::u16string>> listSaveFiles(const std::u16string& folder, const SaveFileNames& names,
                                                         bool withLogs) {
  // Nothing differs from an empty list: the tasks report nothing as an error but carry on with
  // zero files.
  if (folder.empty()) return std::nullopt;
  std::vector<std::u16string> entries = vell::platform::listDirectory(folder);
  std::sort(entries.begin(), entries.end());
  std::vector<std::u16string> files;
  for (const std::u16string& name : entries) {
    if (!names.isSaveFile(name) && !(withLogs && names.isLogFile(name))) continue;
    std::u16string path = vell::io::joinPath(folder, name);
    // A directory named like a save file, say "old.sdt", passes the name test and is left out
    // here.
    if (vell::platform::getPathKind(path) == vell::platform::PathKind::File) files.push_back(std::move(path));
  }
  return files;
}

}  // namespace userdata
