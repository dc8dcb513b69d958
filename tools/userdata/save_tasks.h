#pragma once
// The three tasks of the save-data tool. Each logs its steps with the string table's texts
// (tools/userdata/string_table.h); an error line fails the task.
//   PackSaveDataTask    the listed save files into a new zip file, one deflated entry each,
//                       made beside the target and put in its place only when complete;
//   UnpackSaveDataTask  the save folder's save files replaced by the entries of a zip file, as
//                       one step (framework/io/save_folder_restore.h): the entries are written
//                       into a work folder and swapped in only once all of them are whole, and
//                       everything is undone when a step fails;
//   DeleteSaveDataTask  the save and log files deleted, then the emptied save folder and its
//                       emptied parents, never at or above the folder its rule makes them in.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/io/save_folder_restore.h"
#include "tools/userdata/app_info.h"
#include "tools/userdata/task.h"
#include "tools/userdata/zip_archive.h"

namespace userdata {

class PackSaveDataTask : public Task {
 public:
  PackSaveDataTask(std::u16string zipPath, std::vector<std::u16string> files);
  ~PackSaveDataTask() override { stopThread(); }
  void run() override;

 private:
  std::u16string zipPath_;
  std::vector<std::u16string> files_;
};

// One file as a new entry of the zip file (zipAddFile); false after its error line.
bool zipAddFile(Task& task, ZipWriter& zip, const std::u16string& path);

// Where the restored entries go: the save folder (the task's own target), or memory (the fuzz
// target of the entry walk).
class EntryTarget {
 public:
  virtual ~EntryTarget() = default;
  // A new file for the entry named `name` (a bare save-file name); false when it cannot be made.
  virtual bool create(const std::u16string& name) = 0;
  virtual bool write(const void* data, std::size_t n) = 0;
  // Keeps the file whole; false when that fails. Without it the file is dropped.
  virtual bool finish() = 0;
  virtual void drop() = 0;
};

// What a restore takes from a zip file at most. An archive can state any size, and a small one
// can inflate to far more than the disk holds: past these the restore stops, before it writes.
struct RestoreLimits {
  std::uint64_t entryBytes = 64ull << 20;  // one entry's data: far above any save file
  std::uint64_t totalBytes = 1ull << 30;   // all entries together
};
// Names of entries are at most this many bytes; a longer one is refused, never cut.
inline constexpr std::size_t kMaxEntryNameBytes = 259;

// The entry walk of a restore: every entry of an open zip file must be a save file named by a
// bare file name, and is copied into `target`, within `limits`. `folder` is what the log shows
// before each name. True when every entry was copied; false after the error line of the first
// that failed. `total` receives the number of entries the archive states.
bool unpackZipEntries(Task& task, ZipReader& zip, const SaveFileNames& names, const std::u16string& folder,
                      EntryTarget& target, std::uint64_t& total, const RestoreLimits& limits = {});

class UnpackSaveDataTask : public Task {
 public:
  UnpackSaveDataTask(std::u16string zipPath, AppInfo info, RestoreLimits limits = {});
  ~UnpackSaveDataTask() override { stopThread(); }
  void run() override;

 private:
  bool extract();
  void rollBack();

  std::u16string zipPath_;
  AppInfo info_;
  RestoreLimits limits_;
  std::u16string saveFolder_;
  vell::io::SaveFolderSwap swap_;
  std::vector<std::u16string> extracted_;  // names, in new/ of the work folder
  std::uint64_t entryCount_ = 0;
};

class DeleteSaveDataTask : public Task {
 public:
  explicit DeleteSaveDataTask(AppInfo info);
  ~DeleteSaveDataTask() override { stopThread(); }
  void run() override;

  // How a file is deleted (true on success); tests stand in for a file the system refuses to
  // delete.
  std::function<bool(const std::u16string&)> deleteFile;

 private:
  AppInfo info_;
};

// The most folders the delete task removes upward.
inline constexpr int kMaxRemovedFolders = 3;
// Attempts at a fresh work folder ".tmp<number>".
inline constexpr int kWorkFolderAttempts = 1000;

}  // namespace userdata
