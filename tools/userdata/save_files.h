#pragma once
// Which files of the save folder are the game's save data, by their extension (compared
// exactly, case-sensitive; framework/io/save_folder_restore.h holds the rule, which the game
// shares):
//   save files  the game's save-file extension ("ContextFileDotExtension"), ".sdt", ".cfg",
//               ".rep" and ".sdg"
//   log files   ".log"
// A name that is not one plain file name is never matched.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {
class SecReader;
}

namespace userdata {

struct SaveFileNames {
  std::u16string extension = u".sdt";  // "ContextFileDotExtension", with its dot

  static SaveFileNames fromScenario(const kiv::SecReader& reader);

  // `name` is a bare file name.
  bool isSaveFile(std::u16string_view name) const;
  bool isLogFile(std::u16string_view name) const;
};

// The regular files of `folder` that are save files (and, with `withLogs`, log files), as
// full paths in name order; nothing when the folder text is empty (there is no save folder).
// A folder that cannot be read has no files.
std::optional<std::vector<std::u16string>> listSaveFiles(const std::u16string& folder, const SaveFileNames& names,
                                                         bool withLogs);

}  // namespace userdata
