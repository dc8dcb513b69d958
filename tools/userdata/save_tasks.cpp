/*
 * Packs save files into a zip archive, replaces a folder's save files from one, and deletes them,
 * each as a Task whose run() logs its steps. A back-up sends each file through zipAddFile. A
 * restore goes from run() through extract() and unpackZipEntries to extractEntry; the data lands
 * in a FolderEntryTarget inside the work folder, and the names gathered in extracted_ tell the
 * swap what to bring in. Both copy loops move blocks of kZipBlockSize bytes and look for a cancel
 * request before each. Deletion lists the files, removes them, then climbs from the save folder
 * towards its root.
 */
#include "tools/userdata/save_tasks.h"

#include <chrono>
#include <mutex>
#include <random>

#include "framework/io/file_handle.h"
#include "framework/io/io_exception.h"
#include "framework/io/path.h"
#include "framework/io/shell.h"
#include "framework/io/stream_file.h"
#include "framework/platform/file.h"
#include "framework/platform/utf.h"
#include "tools/userdata/string_table.h"

namespace userdata {
namespace {

// A bare file name: no folder part in any of the separators a zip file may carry.
bool isBareName(const std::u16string& name) {
  // Backslash and colon are refused on every platform, so an entry such as "a\b.sdt" or "c:x.sdt"
  // does not pass merely because the local system allows those characters in a name.
  return name.find_first_of(u"\\/:") == std::u16string::npos;
}

// `folder` lies below `root` (both without trailing separators).
bool isInside(const std::u16string& folder, const std::u16string& root) {
  // The separator test keeps a sibling with the same beginning out: for root "/a/sa", the folder
  // "/a/save" matches the prefix but has "v" where a separator must stand. A folder equal to the
  // root is not inside it.
  return folder.size() > root.size() && folder.compare(0, root.size(), root) == 0 &&
         vell::io::isPathSeparator(folder[root.size()]);
}

// The pseudo-random numbers of the work folder names, seeded once with the time.
int nextWorkFolderNumber() {
  static std::mutex lock;
  static std::minstd_rand generator(static_cast<std::minstd_rand::result_type>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count()));
  // The generator changes its state with each draw, so the lock must be held while a number is
  // taken.
  std::lock_guard<std::mutex> guard(lock);
  return std::uniform_int_distribution<int>(0, 32767)(generator);
}

// The incoming files of a restore, written whole or not at all: an entry becomes its file only
// once its data and checksum were good and it reached the disk. Files are put in place in
// batches (AtomicFileOutputStream::commitAll), which spares waiting for the disk once a file.
class FolderEntryTarget : public EntryTarget {
 public:
  // Keeps a reference to the caller's list, which must outlive this object.
  FolderEntryTarget(std::u16string folder, std::vector<std::u16string>& extracted)
      : folder_(std::move(folder)), extracted_(extracted) {}
  bool create(const std::u16string& name) override {
    name_ = name;
    out_ = std::make_unique<vell::io::AtomicFileOutputStream>(vell::io::joinPath(folder_, name));
    return out_->isOpen();
  }
  bool write(const void* data, std::size_t n) override {
    try {
      out_->write(data, static_cast<std::uint32_t>(n));
      return true;
    } catch (const vell::io::IOException&) {
      return false;
    }
  }
  bool finish() override {
    // Moves the stream into the batch, leaving out_ empty for the next create(). A false result
    // may concern any file of the batch, not just the latest. With 70 entries, batches go out
    // after the 32nd and the 64th, and the last 6 wait for the caller's own commitPending().
    pending_.push_back({name_, std::move(out_)});
    return pending_.size() < kBatch || commitPending();
  }
  void drop() override { out_.reset(); }
  // Puts the finished files in place together; false when one of them failed.
  bool commitPending() {
    // The pointers are only borrowed; pending_ owns the streams until it is cleared below. Results
    // are matched to names by index, so both lists must keep the same order.
    std::vector<vell::io::AtomicFileOutputStream*> streams;
    for (auto& entry : pending_) streams.push_back(entry.second.get());
    const std::vector<bool> committed = vell::io::AtomicFileOutputStream::commitAll(streams);
    bool ok = true;
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      // Only names whose file is really in place are passed on, even when others of the batch
      // failed.
      if (committed[i]) extracted_.push_back(pending_[i].first);
      ok = ok && committed[i];
    }
    pending_.clear();
    return ok;
  }

 private:
  static constexpr std::size_t kBatch = 32;
  std::u16string folder_;
  std::vector<std::u16string>& extracted_;
  std::u16string name_;
  std::unique_ptr<vell::io::AtomicFileOutputStream> out_;
  std::vector<std::pair<std::u16string, std::unique_ptr<vell::io::AtomicFileOutputStream>>> pending_;
};

// One entry into the target, at most `allowed` bytes of it (an entry stated or found longer is
// refused before anything past that is written); `written` receives its size. False after its
// error line.
bool extractEntry(Task& task, ZipReader& zip, const ZipReader::EntryInfo& info, const std::u16string& destination,
                  EntryTarget& target, std::uint64_t allowed, std::uint64_t& written) {
  written = 0;
  // Refuses by the stated size first, before a file is made. The stated size may be too small, so
  // the loop below counts the real bytes as well.
  if (info.size > allowed) {
    task.addError(loadString(IDS_FILE_WRITE_FAILED));
    return false;
  }
  if (!target.create(info.name)) {
    task.addError(withBracketedPath(IDS_FILE_OPEN_FAILED, destination));
    return false;
  }
  // The target already has a file for this entry, so it must be dropped on each failure from here
  // until finish() takes it over.
  if (!zip.openEntry()) {
    target.drop();
    task.addError(loadString(IDS_ENTRY_OPEN_FAILED));
    return false;
  }
  std::vector<std::uint8_t> block(kZipBlockSize);
  bool copied = true;
  for (;;) {
    if (task.isCancelRequested()) {
      task.addError(loadString(IDS_CANCEL_REQUESTED));
      copied = false;
      break;
    }
    const int got = zip.read(block.data(), static_cast<unsigned>(block.size()));
    if (got < 0) {
      task.addError(loadString(IDS_ZIP_READ_FAILED));
      copied = false;
      break;
    }
    if (got == 0) break;
    // written never exceeds allowed, so the subtraction cannot wrap. The size test stands before
    // the write, so a block that would cross the limit is not written even in part.
    if (static_cast<std::uint64_t>(got) > allowed - written || !target.write(block.data(), static_cast<std::size_t>(got))) {
      task.addError(loadString(IDS_FILE_WRITE_FAILED));
      copied = false;
      break;
    }
    written += static_cast<std::uint64_t>(got);
  }
  // Closing checks the entry's checksum once it was read whole.
  const bool closed = zip.closeEntry();
  // The entry is closed either way, but after a failed copy the result of closing is ignored: the
  // cause already has its error line.
  if (!copied) {
    target.drop();
    return false;
  }
  if (!closed) {
    target.drop();
    task.addError(loadString(IDS_ENTRY_CLOSE_FAILED));
    return false;
  }
  // No drop() is needed here: finish() has moved the stream out and, on failure, has cleared the
  // batch.
  if (!target.finish()) {
    task.addError(loadString(IDS_FILE_WRITE_FAILED));
    return false;
  }
  return true;
}

}  // namespace

// ---- Pack

PackSaveDataTask::PackSaveDataTask(std::u16string zipPath, std::vector<std::u16string> files)
    : zipPath_(std::move(zipPath)), files_(std::move(files)) {}

// Gathers the time stamp and opens the source before it opens the entry, so a missing or
// unreadable file leaves no empty entry behind. The entry gets the file name without its folder,
// the form a restore accepts.
bool zipAddFile(Task& task, ZipWriter& zip, const std::u16string& path) {
  std::int64_t modified = 0;
  if (!vell::platform::getFileModificationTime(path, modified)) {
    task.addError(withBracketedPath(IDS_FILE_INFO_FAILED, path));
    return false;
  }
  vell::platform::LocalDateTime local;
  if (!vell::platform::toLocalDateTime(modified, local)) {
    task.addError(loadString(IDS_LOCAL_TIME_FAILED));
    return false;
  }
  vell::io::FileHandle file(path, vell::io::FileHandle::kRead, vell::io::FileHandle::kShareByAccess);
  if (!file.isOpen()) {
    task.addError(withBracketedPath(IDS_FILE_OPEN_FAILED, path));
    return false;
  }
  const ZipTime time{local.year, local.month, local.day, local.hour, local.minute, local.second};
  if (!zip.openEntry(vell::io::getFileName(path), time)) {
    task.addError(loadString(IDS_ENTRY_CREATE_FAILED));
    return false;
  }
  std::vector<std::uint8_t> block(kZipBlockSize);
  bool copied = true;
  std::uint32_t got = 0;
  do {
    if (task.isCancelRequested()) {
      task.addError(loadString(IDS_CANCEL_REQUESTED));
      copied = false;
      break;
    }
    try {
      got = file.read(block.data(), static_cast<std::uint32_t>(block.size()));
    } catch (const vell::io::IOException&) {
      task.addError(loadString(IDS_FILE_READ_FAILED));
      copied = false;
      break;
    }
    // An empty file reads 0 bytes at once and becomes an entry without data. A file of exactly two
    // blocks takes a third read, which returns 0 and ends the loop.
    if (got > 0 && !zip.write(block.data(), got)) {
      task.addError(loadString(IDS_ENTRY_WRITE_FAILED));
      copied = false;
      break;
    }
  } while (got == block.size());
  // An opened entry is closed even after a failed copy; the extra error line is left out then, as
  // the first cause is already logged.
  if (!zip.closeEntry()) {
    if (copied) task.addError(loadString(IDS_ENTRY_CLOSE_FAILED));
    return false;
  }
  return copied;
}

void PackSaveDataTask::run() {
  ZipWriter zip(zipPath_);
  if (!zip.isOpen()) {
    addError(withBracketedPath(IDS_ZIP_CREATE_FAILED, zipPath_));
    return;
  }
  const std::uint64_t n = files_.size();
  bool allAdded = true;
  for (std::uint64_t i = 0; i < n && allAdded; ++i) {
    // Progress counts finished files: with 4 files it runs from 0 of 4 to 3 of 4 while packing,
    // and reaches 4 of 4 only after the commit.
    setProgress(i, n);
    addLog(loadString(IDS_PACKING) + files_[i]);
    allAdded = zipAddFile(*this, zip, files_[i]);
  }
  if (!zip.close()) {
    addError(loadString(IDS_ZIP_CLOSE_FAILED));
    return;
  }
  // A back-up that did not take every file replaces nothing: the new archive is dropped with
  // the writer, and an earlier file of the same name stays as it was.
  if (!allAdded) return;
  // The archive must be closed before it is committed; only the commit puts it at the target path.
  if (!zip.commit()) {
    addError(loadString(IDS_ZIP_CLOSE_FAILED));
    return;
  }
  setProgress(n, n);
}

// ---- Unpack

bool unpackZipEntries(Task& task, ZipReader& zip, const SaveFileNames& names, const std::u16string& folder,
                      EntryTarget& target, std::uint64_t& total, const RestoreLimits& limits) {
  total = 0;
  if (!zip.readEntryCount(total)) {
    task.addError(loadString(IDS_ZIP_INFO_FAILED));
    return false;
  }
  // An archive without entries has nothing to move to; it restores nothing.
  if (!zip.goToFirstEntry()) {
    if (total == 0) return true;
    task.addError(loadString(IDS_NEXT_ENTRY_FAILED));
    return false;
  }
  std::uint64_t done = 0;
  std::uint64_t written = 0;
  // The walk ends when the archive reports no next entry, not when done reaches total; the stated
  // count serves the progress display and the empty case above.
  for (;;) {
    ZipReader::EntryInfo info;
    if (!zip.readEntryInfo(info, kMaxEntryNameBytes)) {
      task.addError(loadString(IDS_ZIP_INFO_FAILED));
      return false;
    }
    const std::u16string destination = vell::io::joinPath(folder, info.name);
    task.setProgress(done, total);
    task.addLog(loadString(IDS_EXTRACTING) + destination);
    // One unsuitable name stops the whole restore instead of being skipped. Log files count as
    // unsuitable too, since only isSaveFile is asked. The test comes before extractEntry, so such
    // a name never reaches the target.
    if (!isBareName(info.name) || !names.isSaveFile(info.name)) {
      task.addError(loadString(IDS_FOREIGN_ENTRY));
      return false;
    }
    // written stays at or below totalBytes because each entry is held to this allowance. With the
    // default limits, after 1000 MiB an entry may have 24 MiB, the rest of 1 GiB, instead of the
    // usual 64 MiB.
    const std::uint64_t allowed = std::min(limits.entryBytes, limits.totalBytes - written);
    std::uint64_t size = 0;
    if (!extractEntry(task, zip, info, destination, target, allowed, size)) {
      task.addError(loadString(IDS_EXTRACT_FAILED));
      return false;
    }
    written += size;
    ++done;
    switch (zip.goToNextEntry()) {
      case ZipReader::Step::Next: break;
      case ZipReader::Step::End: return true;
      case ZipReader::Step::Failed:
        task.addError(loadString(IDS_NEXT_ENTRY_FAILED));
        return false;
    }
  }
}

UnpackSaveDataTask::UnpackSaveDataTask(std::u16string zipPath, AppInfo info, RestoreLimits limits)
    : zipPath_(std::move(zipPath)), info_(std::move(info)), limits_(limits) {}

bool UnpackSaveDataTask::extract() {
  ZipReader zip(std::make_unique<FileZipSource>(zipPath_));
  if (!zip.isOpen()) {
    addError(loadString(IDS_ZIP_OPEN_FAILED));
    return false;
  }
  // Files are written to the work folder, while unpackZipEntries gets saveFolder_ for the log, so
  // the lines show where the files will end up.
  FolderEntryTarget target(swap_.incomingFolder(), extracted_);
  bool ok = unpackZipEntries(*this, zip, info_.saveFiles, saveFolder_, target, entryCount_, limits_);
  // After a failure the files not yet in place are dropped with the target.
  if (ok && !target.commitPending()) {
    addError(loadString(IDS_FILE_WRITE_FAILED));
    ok = false;
  }
  if (!zip.close()) {
    addError(loadString(IDS_ZIP_CLOSE_FAILED));
    ok = false;
  }
  return ok;
}

// Undoes the swap and reports what could not be undone, one error line for each file left.
// Progress returns to zero; entryCount_ is itself zero when the walk had not begun.
void UnpackSaveDataTask::rollBack() {
  addLog(loadString(IDS_ROLLING_BACK));
  const vell::io::RestoreCleanup left = swap_.rollBack();
  for (std::size_t i = 0; i < left.incomingLeft; ++i) addError(loadString(IDS_NEW_DELETE_FAILED));
  for (std::size_t i = 0; i < left.replacedLeft; ++i) addError(loadString(IDS_UNSTASH_FAILED));
  if (!left.workFolderRemoved) addError(loadString(IDS_WORK_FOLDER_REMOVE_FAILED));
  setProgress(0, entryCount_);
  const bool clean = left.incomingLeft == 0 && left.replacedLeft == 0 && left.workFolderRemoved;
  addLog(loadString(clean ? IDS_ROLLED_BACK : IDS_ROLLBACK_INCOMPLETE));
}

void UnpackSaveDataTask::run() {
  saveFolder_ = getSaveFolder(info_).folder;
  if (saveFolder_.empty()) {
    addError(loadString(IDS_NO_TARGET_FOLDER));
    return;
  }
  // A failed creation goes through rollBack() as well, so from here on every failure ends the same
  // way.
  if (!swap_.create(saveFolder_, nextWorkFolderNumber, kWorkFolderAttempts)) {
    addError(loadString(IDS_WORK_FOLDER_CREATE_FAILED));
    return rollBack();
  }
  // The save folder is not touched until every entry is whole in the work folder.
  if (!extract()) return rollBack();
  // Listed without logs, so the log files stay in the save folder during a restore.
  const auto files = listSaveFiles(saveFolder_, info_.saveFiles, false);
  if (!files) {
    addError(loadString(IDS_OLD_LIST_FAILED));
    return rollBack();
  }
  // The old files are given as full paths, the new ones as bare names within the incoming folder.
  // Each result other than Done is rolled back.
  switch (swap_.swap(*files, extracted_)) {
    case vell::io::SaveFolderSwap::Result::Done:
      break;
    case vell::io::SaveFolderSwap::Result::JournalFailed:
    case vell::io::SaveFolderSwap::Result::StashFailed:
      addError(loadString(IDS_STASH_FAILED));
      return rollBack();
    case vell::io::SaveFolderSwap::Result::PlaceFailed:
    case vell::io::SaveFolderSwap::Result::CommitFailed:
      addError(loadString(IDS_FILE_WRITE_FAILED));
      return rollBack();
  }
  // The new files are in place by now, so leftovers of the work folder are only logged and do not
  // fail the task.
  const vell::io::RestoreCleanup left = swap_.removeWorkFolder();
  for (std::size_t i = 0; i < left.replacedLeft + left.incomingLeft; ++i) addLog(loadString(IDS_STASHED_DELETE_IGNORED));
  if (!left.workFolderRemoved) addLog(loadString(IDS_WORK_FOLDER_REMOVE_IGNORED));
  setProgress(entryCount_, entryCount_);
}

// ---- Delete

DeleteSaveDataTask::DeleteSaveDataTask(AppInfo info)
    : deleteFile([](const std::u16string& path) { return vell::platform::deleteFile(path); }), info_(std::move(info)) {}

void DeleteSaveDataTask::run() {
  const SaveFolder saveFolder = getSaveFolder(info_);
  const auto files = listSaveFiles(saveFolder.folder, info_.saveFiles, true);
  if (!files) {
    addError(loadString(IDS_DELETE_LIST_FAILED));
    return;
  }
  const std::uint64_t n = files->size();
  int failures = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::u16string& path = (*files)[i];
    addLog(loadString(IDS_DELETING_FILE) + path);
    // A file that cannot be deleted does not stop the loop. It is logged and counted, and the
    // single error after the loop fails the task.
    if (!deleteFile(path)) {
      addLog(withBracketedPath(IDS_FILE_DELETE_FAILED, path));
      ++failures;
    }
    setProgress(i, n);
  }
  // Folders are left alone unless every listed file was deleted.
  if (failures > 0) {
    addError(loadString(IDS_SOME_FILES_NOT_DELETED));
    return;
  }
  if (saveFolder.root.empty()) {
    addError(loadString(IDS_NO_SAVE_FOLDER));
    return;
  }
  std::u16string folder = vell::io::removeTrailingSeparator(saveFolder.folder);
  for (int removed = 0; removed < kMaxRemovedFolders; ++removed) {
    // Checked again at each level, so the climb ends at the root. With root "/d" and folder
    // "/d/a/b", "b" goes first, then "a", and "/d" stays. kMaxRemovedFolders stops a deeper climb
    // after three folders.
    if (folder == saveFolder.root || saveFolder.root.size() >= folder.size() || !isInside(folder, saveFolder.root))
      break;
    // A folder that still holds files the task leaves (the player's own, another program's)
    // is meant to stay: that is no failure to report.
    if (!vell::platform::listDirectory(folder).empty()) break;
    addLog(loadString(IDS_REMOVING_FOLDER) + folder);
    // A folder that cannot be removed ends the climb with a log line only; the save data is
    // already gone, so the task still succeeds.
    if (!vell::platform::removeDirectory(folder)) {
      addLog(withBracketedPath(IDS_FOLDER_REMOVE_FAILED, folder));
      break;
    }
    folder = vell::io::removeTrailingSeparator(vell::io::getDirectoryPart(folder));
  }
  setProgress(n, n);
}

}  // namespace userdata
