/*
 * Builds a work folder as a restore stopped midway would leave it, writing the optional parts only
 * when they are set, and reads a folder's files back into a map for comparison.
 */
#include "tests/support/interrupted_restore.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace vell::testsupport {

namespace fs = std::filesystem;

void writeFolderFiles(const fs::path& folder, const FolderFiles& files) {
  fs::create_directories(folder);
  for (const auto& [name, bytes] : files) std::ofstream(folder / name, std::ios::binary) << bytes;
}

fs::path writeInterruptedRestore(const fs::path& saveFolder, const InterruptedRestore& r) {
  const fs::path work = saveFolder / (".tmp" + std::to_string(r.number));
  fs::create_directories(work);
  // Opening creates the empty file, and the temporary stream closes at the end of the statement,
  // so no handle stays open.
  if (r.lock) std::ofstream(work / "lock").flush();
  if (r.incoming) writeFolderFiles(work / "new", *r.incoming);
  if (r.replaced) writeFolderFiles(work / "old", *r.replaced);
  if (r.journal) {
    std::ofstream out(work / "swap", std::ios::binary);
    out << "vell-restore 1\n";
    for (const std::string& name : *r.journal) out << name << "\n";
    out << "end\n";
  }
  // Reopening swap truncates it, so raw bytes replace a journal written just above.
  if (r.rawJournal) std::ofstream(work / "swap", std::ios::binary) << *r.rawJournal;
  writeFolderFiles(work, r.loose);
  return work;
}

FolderFiles readFolderFiles(const fs::path& folder, std::vector<std::string>* subfolders) {
  FolderFiles files;
  if (subfolders) subfolders->clear();
  std::error_code ec;
  // With the error code, a missing folder gives an empty map instead of an exception.
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    if (e.is_directory()) {
      if (subfolders) subfolders->push_back(name);
    } else if (e.is_regular_file()) {
      std::ifstream in(e.path(), std::ios::binary);
      files[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  // Directory order is unspecified, so sorting makes the names comparable.
  if (subfolders) std::sort(subfolders->begin(), subfolders->end());
  return files;
}

}  // namespace vell::testsupport
