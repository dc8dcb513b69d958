#pragma once
// Replacing the save-data files of a save folder as one step (the save-data tool's restore), so
// that whenever the work stops the folder is found with its old files or with the new ones; and
// the recovery that puts an interrupted replacement back, run by the tool and by the game at
// their start, once they hold the game's single-instance lock and before they read the folder.
// Keep this description and the code in step: the game and the tool both act on these folders.
//
// Save-data files
//   The regular files of the save folder whose extension (vell::io::getExtension, compared
//   exactly) is the game's save-file extension, ".sdt", ".cfg", ".rep" or ".sdg".
//
// The work folder ".tmp<n>" inside the save folder (n: a decimal number from 0 to 32767)
//   lock   held (flock) by the program working there for as long as it does; a recovery passes
//          by a work folder whose lock is held
//   new/   the incoming files, each written whole (temporary file, sync, rename)
//   old/   the save-data files that the incoming ones replace, moved here by the swap
//   swap   the journal: present from the start of the swap until it is complete
//
// Steps, and what a recovery does with a work folder left at each
//   1. The work folder, its lock and new/ are made, and the incoming files written into new/.
//      Left here: no journal, so the save folder was never touched: the work folder is deleted.
//   2. The journal is written (temporary file, sync, rename) naming the files of new/.
//   3. Every save-data file of the save folder is moved into old/, then every file of new/ into
//      the save folder. Left in steps 2 and 3: the journal is there, so the incoming files that
//      reached the save folder go back into new/, the files of old/ back into the save folder,
//      and then the journal and the work folder are deleted: the folder is as it was.
//   4. The save folder is synced and the journal deleted: the replacement is complete.
//   5. The work folder is deleted, with the replaced files. Left in 4 or 5: no journal, so the
//      work folder is deleted.
//   Until the journal is gone files only move, under their own names, between the save folder,
//   new/ and old/: every file is in one of the places, never lost, and a recovery that is
//   itself interrupted is simply run again. A recovery never replaces a file of the save folder:
//   a replaced file whose name is taken there meanwhile stays in old/, with the journal, and
//   the work folder is kept for a later recovery.
//
// Journal format, version 1 (UTF-8, every line ended by "\n"):
//   vell-restore 1
//   <name>        one line for each file of new/ at the start of the swap: a plain file name
//   end
//   A journal that breaks these rules is not acted on: its work folder is kept as it is.
//
// Work folders of earlier versions of the tool held the replaced files themselves (no lock,
// no subfolders, no journal). A work folder of regular files only, among them a save-data file,
// is taken for one: its files go back into the save folder where their names are free (a file
// of the same name there was written later) and the rest stay in it.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/platform/file.h"

namespace vell::io {

// `name` is a bare file name; `gameExtension` the game's save-file extension with its dot.
bool isSaveDataFileName(std::u16string_view name, std::u16string_view gameExtension);

// What a step that moves or deletes several files could not do.
struct RestoreCleanup {
  std::size_t incomingLeft = 0;  // incoming files not back in new/ (or not deleted)
  std::size_t replacedLeft = 0;  // replaced files not back in the save folder (or not deleted)
  bool workFolderRemoved = false;
};

// One replacement, made by the one program that holds the game's lock (the save-data tool).
class SaveFolderSwap {
 public:
  SaveFolderSwap() = default;
  ~SaveFolderSwap();
  SaveFolderSwap(const SaveFolderSwap&) = delete;
  SaveFolderSwap& operator=(const SaveFolderSwap&) = delete;

  // Step 1 up to the incoming files: a work folder of a number that `nextNumber` gives, up to
  // `attempts` numbers; false when none could be made with its lock and new/.
  bool create(const std::u16string& saveFolder, const std::function<int()>& nextNumber, int attempts);
  const std::u16string& workFolder() const { return work_; }
  // new/, where the incoming files are to be written.
  std::u16string incomingFolder() const;

  enum class Result { Done, JournalFailed, StashFailed, PlaceFailed, CommitFailed };
  // Steps 2 to 4: `replaced` are the save-data files of the save folder (full paths), `incoming`
  // the names of the files of new/ (a name given twice counts once). Stops at the first step
  // that fails; `rollBack` then puts the folder back.
  Result swap(const std::vector<std::u16string>& replaced, const std::vector<std::u16string>& incoming);
  // After a failure at any point: the save folder as it was, and the work folder deleted.
  RestoreCleanup rollBack();
  // After Done (step 5): the work folder deleted with the replaced files.
  RestoreCleanup removeWorkFolder();

 private:
  std::u16string saveFolder_;
  std::u16string work_;
  platform::FileDescriptor lock_ = platform::kInvalidFile;
};

// Puts back every interrupted replacement in `saveFolder` as the steps above say. The number of
// work folders that remain (held by a living program, or kept with files in them).
std::size_t recoverInterruptedRestores(const std::u16string& saveFolder, std::u16string_view gameExtension);

namespace detail {
// Called after every change the replacement and the recovery make to the folders (a folder
// made or removed, a file moved or deleted), so a test can stop the process there; the journal
// and the incoming files are written through AtomicFileOutputStream, whose own hook sees them.
using RestoreStepHook = void (*)();
void setRestoreStepHook(RestoreStepHook hook);
}  // namespace detail

}  // namespace vell::io
