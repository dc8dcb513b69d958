#pragma once
// Save folders as an interrupted restore leaves them, written from the description of the work
// folder (framework/io/save_folder_restore.h) with the standard library alone, and a picture of
// a save folder's files to compare.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vell::testsupport {

using FolderFiles = std::map<std::string, std::string>;  // name -> bytes

struct InterruptedRestore {
  int number = 4711;                                // the work folder ".tmp<number>"
  bool lock = true;                                 // its (unheld) lock file
  std::optional<FolderFiles> incoming = FolderFiles{};  // new/, none: no such folder
  std::optional<FolderFiles> replaced;              // old/
  std::optional<std::vector<std::string>> journal;  // the names of a journal, none: no journal
  std::optional<std::string> rawJournal;            // journal bytes as they are (a damaged one)
  FolderFiles loose;                                // files in the work folder itself
};

// Writes the work folder into `saveFolder` (created when missing); its path.
std::filesystem::path writeInterruptedRestore(const std::filesystem::path& saveFolder, const InterruptedRestore& r);

// The regular files of a folder, by name; `subfolders` receives the names of its folders.
FolderFiles readFolderFiles(const std::filesystem::path& folder, std::vector<std::string>* subfolders = nullptr);
void writeFolderFiles(const std::filesystem::path& folder, const FolderFiles& files);

}  // namespace vell::testsupport
