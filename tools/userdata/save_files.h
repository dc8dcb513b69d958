#pragma once
// Which files of the save folder are the game's save data. The save folder may be any folder
// the player chose (the documents folder among them), so only the names the game itself writes
// there count, compared exactly (case-sensitive):
//   save files  <slot prefix><digits><extension>      slot files ("slot007.sdt")
//               <quick prefix>[<digits>]<extension>   quick files ("quick3.sdt", "quick.sdt")
//               the save-on-exit file                 ("onexit.sdt")
//               the system file                       ("persists.cfg")
//               the resume file                       ("resume.cfg")
//               "autosave.sdt.bak"
//   log file    "user.log"
// The prefixes, the extension and the three file names come from the scenario, as the game reads
// them; a name that is not one plain file name is never matched.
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
  std::u16string slotPrefix = u"slot";    // "ContextFileNamePrefixSlot"
  std::u16string quickPrefix = u"quick";  // "ContextFileNamePrefixQuick"
  std::u16string saveOnExitName = u"onexit.sdt";    // "SaveOnExitFileName", default "onexit" + extension
  std::u16string systemFileName = u"persists.cfg";  // "SystemContextFileName"
  std::u16string resumeFileName = u"resume.cfg";    // "ResumeOnStartupFileName"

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
