/*
 * Replaces a folder's save files by moving them through a numbered work folder, with a journal
 * whose presence decides whether unfinished work is undone or just cleared away. SaveFolderSwap is
 * used in a fixed order: create, the caller writes the incoming files, swap, then removeWorkFolder
 * after Done or rollBack after any failure. Both rollBack and recoverInterruptedRestores end in
 * putBack, so a failure in the running program and remains found at a later start are undone by
 * the same code. Completed changes are reported to a step hook shared by the whole process.
 */
#include "framework/io/save_folder_restore.h"

#include <algorithm>
#include <atomic>
#include <optional>

#include "framework/io/io_exception.h"
#include "framework/io/path.h"
#include "framework/io/stream_file.h"
#include "framework/platform/utf.h"

namespace vell::io {
namespace {

constexpr std::u16string_view kWorkPrefix = u".tmp";
constexpr int kMaxWorkNumber = 32767;
constexpr char16_t kLockName[] = u"lock";
constexpr char16_t kIncomingName[] = u"new";
constexpr char16_t kReplacedName[] = u"old";
constexpr char16_t kJournalName[] = u"swap";
constexpr std::string_view kJournalHeader = "vell-restore 1\n";
constexpr std::string_view kJournalEnd = "end\n";
// Far above any journal: a name is at most a few hundred bytes, and a zip file holds at most
// 65535 entries without its 64-bit records.
constexpr std::int64_t kMaxJournalBytes = 64 << 20;

// Null until a hook is set. The release store in setRestoreStepHook pairs with the acquire load in
// stepDone, so a thread that sees the hook also sees what was written before it was set.
std::atomic<detail::RestoreStepHook> stepHook{nullptr};

void stepDone() {
  if (detail::RestoreStepHook h = stepHook.load(std::memory_order_acquire)) h();
}

// The changes to the folders, each a step once it is done.
bool step(bool done) {
  if (done) stepDone();
  return done;
}

bool moveFile(const std::u16string& from, const std::u16string& to) { return step(platform::replaceFile(from, to)); }
bool removeFile(const std::u16string& path) { return step(platform::deleteFile(path)); }
bool makeFolder(const std::u16string& path) { return step(platform::createDirectory(path, true)); }
bool removeFolder(const std::u16string& path) { return step(platform::removeDirectory(path)); }

platform::PathKind kindOf(const std::u16string& path) { return platform::getPathKind(path); }

// Takes the prefix and one to five digits up to 32767: ".tmp0" and ".tmp00012" pass, ".tmp",
// ".tmp1a" and ".tmp32768" do not. The length test comes first, so number cannot exceed 99999 or
// overflow.
bool isWorkFolderName(std::u16string_view name) {
  if (name.size() <= kWorkPrefix.size() || name.size() > kWorkPrefix.size() + 5 ||
      name.substr(0, kWorkPrefix.size()) != kWorkPrefix)
    return false;
  int number = 0;
  for (const char16_t c : name.substr(kWorkPrefix.size())) {
    if (c < u'0' || c > u'9') return false;
    number = number * 10 + (c - u'0');
  }
  return number <= kMaxWorkNumber;
}

bool writeJournal(const std::u16string& path, const std::vector<std::u16string>& names) {
  std::string text(kJournalHeader);
  for (const std::u16string& name : names) {
    if (!isPlainPathComponent(name)) return false;
    text += platform::utf16ToUtf8(name);
    text += '\n';
  }
  // readJournal demands this last line, so a text that stops before it is refused.
  text += kJournalEnd;
  AtomicFileOutputStream out(path);
  if (!out.isOpen()) return false;
  try {
    out.write(text.data(), static_cast<std::uint32_t>(text.size()));
    out.commit();
  } catch (const IOException&) {
    return false;
  }
  // From this commit on, a recovery undoes the swap instead of only deleting the work folder.
  stepDone();
  return true;
}

// The names of a journal; nothing when it cannot be read or breaks the format.
std::optional<std::vector<std::u16string>> readJournal(const std::u16string& path) {
  const platform::FileDescriptor fd = platform::openFile(path, {.read = true});
  if (fd == platform::kInvalidFile) return std::nullopt;
  std::int64_t size = 0;
  std::string text;
  // The limit is checked before the buffer is sized, so a huge file costs no memory.
  bool read = platform::getFileSize(fd, size) && size <= kMaxJournalBytes;
  if (read) {
    text.resize(static_cast<std::size_t>(size));
    std::size_t got = 0;
    read = platform::readFile(fd, text.data(), text.size(), got) && got == text.size();
  }
  platform::closeFile(fd);
  // The length test keeps the header and the end line from sharing bytes, so end is never before
  // at.
  if (!read || text.size() < kJournalHeader.size() + kJournalEnd.size() || !text.starts_with(kJournalHeader) ||
      !text.ends_with(kJournalEnd))
    return std::nullopt;
  std::vector<std::u16string> names;
  std::size_t at = kJournalHeader.size();
  const std::size_t end = text.size() - kJournalEnd.size();
  while (at < end) {
    const std::size_t lineEnd = text.find('\n', at);
    const std::string line = text.substr(at, lineEnd - at);
    const std::u16string name = platform::utf8ToUtf16(line);
    // Bytes that are not valid UTF-8 come back changed from the round trip. One bad line rejects
    // the whole journal, because undoing only part of a swap would leave old and new files mixed.
    if (platform::utf16ToUtf8(name) != line || !isPlainPathComponent(name)) return std::nullopt;
    names.push_back(name);
    at = lineEnd + 1;
  }
  return names;
}

// Deletes the files of `folder` and then the folder; the count of entries left in it. A folder
// that is not there counts as removed.
std::size_t emptyAndRemove(const std::u16string& folder, bool& removed) {
  removed = kindOf(folder) == platform::PathKind::Missing;
  if (removed) return 0;
  std::size_t left = 0;
  for (const std::u16string& name : platform::listDirectory(folder)) {
    const std::u16string path = joinPath(folder, name);
    // A subfolder is counted as left and not descended into.
    if (kindOf(path) == platform::PathKind::Directory || !removeFile(path)) ++left;
  }
  removed = removeFolder(folder);
  return left;
}

// Deletes a work folder whose save folder needs nothing of it any more. The lock goes last, so a
// work folder left half deleted is still known for one of this version.
RestoreCleanup discard(const std::u16string& work) {
  RestoreCleanup out;
  for (const std::u16string& name : platform::listDirectory(work)) {
    const std::u16string path = joinPath(work, name);
    if (name != kLockName && kindOf(path) == platform::PathKind::File) removeFile(path);
  }
  bool incomingRemoved = false, replacedRemoved = false;
  out.incomingLeft = emptyAndRemove(joinPath(work, kIncomingName), incomingRemoved);
  out.replacedLeft = emptyAndRemove(joinPath(work, kReplacedName), replacedRemoved);
  const std::u16string lock = joinPath(work, kLockName);
  if (kindOf(lock) != platform::PathKind::Missing) removeFile(lock);
  // If a subfolder stays, so does the work folder. Its lock is gone by then, but the remaining
  // new/ or old/ still keeps putBack from taking it for an earlier version's folder.
  out.workFolderRemoved = incomingRemoved && replacedRemoved && removeFolder(work);
  return out;
}

// A work folder of an earlier version: the replaced files themselves. Each goes back where its
// name is free; the folder goes once it is empty.
RestoreCleanup putBackEarlierVersion(const std::u16string& saveFolder, const std::u16string& work,
                                     std::u16string_view gameExtension) {
  RestoreCleanup out;
  const std::vector<std::u16string> names = platform::listDirectory(work);
  const bool ours = std::all_of(names.begin(), names.end(),
                                [&](const std::u16string& n) { return kindOf(joinPath(work, n)) == platform::PathKind::File; }) &&
                    std::any_of(names.begin(), names.end(),
                                [&](const std::u16string& n) { return isSaveDataFileName(n, gameExtension); });
  // An empty folder goes on to be removed. That is also what create leaves when it is stopped
  // between making the folder and its lock.
  if (!names.empty() && !ours) {
    out.replacedLeft = names.size();
    return out;
  }
  for (const std::u16string& name : names) {
    const std::u16string home = joinPath(saveFolder, name);
    if (kindOf(home) != platform::PathKind::Missing || !moveFile(joinPath(work, name), home)) ++out.replacedLeft;
  }
  out.workFolderRemoved = out.replacedLeft == 0 && removeFolder(work);
  return out;
}

// The recovery of one work folder. `own`: the caller holds its lock (the replacement's own roll
// back); otherwise a held lock means a living program works there, and the folder is passed by.
RestoreCleanup putBack(const std::u16string& saveFolder, const std::u16string& work, std::u16string_view gameExtension,
                       bool own) {
  RestoreCleanup out;
  const std::u16string lock = joinPath(work, kLockName);
  // Noted before the lock is deleted, because the choice at the end still depends on whether there
  // was one.
  const bool hasLock = kindOf(lock) != platform::PathKind::Missing;
  if (!own && hasLock) {
    if (!platform::deleteFileIfUnlocked(lock)) return out;
    stepDone();
  }
  const std::u16string journal = joinPath(work, kJournalName);
  const std::u16string incoming = joinPath(work, kIncomingName);
  const std::u16string replaced = joinPath(work, kReplacedName);
  if (kindOf(journal) == platform::PathKind::File) {
    const auto names = readJournal(journal);
    if (!names) {
      // These are marks, not counts: nothing was moved, and the values tell the caller that files
      // remain in the work folder.
      out.incomingLeft = out.replacedLeft = 1;
      return out;
    }
    for (const std::u16string& name : *names) {
      const std::u16string home = joinPath(saveFolder, name);
      const std::u16string away = joinPath(incoming, name);
      // Only a file that new/ no longer has is taken back. Say the journal names a.sdt: if
      // new/a.sdt still exists, it was not placed yet, and an a.sdt in the save folder is the old
      // file, which must stay. If new/a.sdt is missing, the one in the save folder is the incoming
      // file. The same test lets a repeated run skip what an earlier one already moved.
      if (kindOf(away) == platform::PathKind::Missing && kindOf(home) == platform::PathKind::File &&
          !moveFile(home, away))
        ++out.incomingLeft;
    }
    // Runs second, because the loop above frees the names these files go back to.
    for (const std::u16string& name : platform::listDirectory(replaced)) {
      const std::u16string home = joinPath(saveFolder, name);
      if (kindOf(home) != platform::PathKind::Missing || !moveFile(joinPath(replaced, name), home)) ++out.replacedLeft;
    }
    // The journal has to outlive any leftover: without it the next recovery would reach discard
    // and delete the files still in old/.
    if (out.incomingLeft > 0 || out.replacedLeft > 0) return out;
    platform::syncDirectory(saveFolder);
    if (!removeFile(journal)) {
      out.incomingLeft = 1;
      return out;
    }
  } else if (!hasLock && kindOf(incoming) == platform::PathKind::Missing &&
             kindOf(replaced) == platform::PathKind::Missing) {
    return putBackEarlierVersion(saveFolder, work, gameExtension);
  }
  return discard(work);
}

}  // namespace

bool isSaveDataFileName(std::u16string_view name, std::u16string_view gameExtension) {
  if (!isPlainPathComponent(name)) return false;
  const std::u16string extension = getExtension(name);
  // Otherwise a name without an extension would match an empty gameExtension.
  if (extension.empty()) return false;
  for (std::u16string_view own : {std::u16string_view(u".sdt"), std::u16string_view(u".cfg"),
                                  std::u16string_view(u".rep"), std::u16string_view(u".sdg")})
    if (extension == own) return true;
  return extension == gameExtension;
}

// Only the lock is released. A work folder not yet rolled back or removed stays on disk for the
// next recovery.
SaveFolderSwap::~SaveFolderSwap() { platform::closeFile(lock_); }

bool SaveFolderSwap::create(const std::u16string& saveFolder, const std::function<int()>& nextNumber, int attempts) {
  saveFolder_ = saveFolder;
  for (int attempt = 0; attempt < attempts && work_.empty(); ++attempt) {
    const std::u16string candidate =
        joinPath(saveFolder, std::u16string(kWorkPrefix) + platform::utf8ToUtf16(std::to_string(nextNumber())));
    // work_ is set as soon as the folder exists, so rollBack can still delete it when the lock or
    // new/ fails below. Each number that gives no folder uses up one attempt.
    if (makeFolder(candidate)) work_ = candidate;
  }
  if (work_.empty()) return false;
  lock_ = platform::openLockedFile(joinPath(work_, kLockName));
  if (lock_ == platform::kInvalidFile) return false;
  stepDone();
  return makeFolder(incomingFolder());
}

std::u16string SaveFolderSwap::incomingFolder() const { return joinPath(work_, kIncomingName); }

SaveFolderSwap::Result SaveFolderSwap::swap(const std::vector<std::u16string>& replaced,
                                            const std::vector<std::u16string>& incoming) {
  std::vector<std::u16string> names;
  // A second move of the same name would find its source gone and fail the swap.
  for (const std::u16string& name : incoming)
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  const std::u16string journal = joinPath(work_, kJournalName);
  if (!writeJournal(journal, names)) return Result::JournalFailed;
  const std::u16string away = joinPath(work_, kReplacedName);
  if (!makeFolder(away)) return Result::StashFailed;
  // All old files leave before the first new one arrives, so a name on both sides is free by then
  // and its old file is kept in old/. Only the last part of each path is used there, so the paths
  // must come from one folder.
  for (const std::u16string& path : replaced)
    if (!moveFile(path, joinPath(away, getFileName(path)))) return Result::StashFailed;
  const std::u16string from = incomingFolder();
  for (const std::u16string& name : names)
    if (!moveFile(joinPath(from, name), joinPath(saveFolder_, name))) return Result::PlaceFailed;
  // The moves reach the disk before the journal goes: after a power cut the folder holds the
  // new files, or the journal is still there to undo them.
  if (!platform::syncDirectory(saveFolder_) || !removeFile(journal)) return Result::CommitFailed;
  // The replacement is already complete, so a failure here does not change the result.
  platform::syncDirectory(work_);
  return Result::Done;
}

// The lock is held until putBack has finished. When create made no work folder there is nothing to
// undo, and the result says it is removed.
RestoreCleanup SaveFolderSwap::rollBack() {
  RestoreCleanup out;
  out.workFolderRemoved = true;
  if (!work_.empty() && kindOf(work_) == platform::PathKind::Directory) out = putBack(saveFolder_, work_, u"", true);
  platform::closeFile(lock_);
  lock_ = platform::kInvalidFile;
  return out;
}

// Call it only after swap returned Done: discard does not look at the journal and deletes old/,
// which until then holds the only copies of the replaced files.
RestoreCleanup SaveFolderSwap::removeWorkFolder() {
  const RestoreCleanup out = discard(work_);
  platform::closeFile(lock_);
  lock_ = platform::kInvalidFile;
  return out;
}

std::size_t recoverInterruptedRestores(const std::u16string& saveFolder, std::u16string_view gameExtension) {
  if (saveFolder.empty()) return 0;
  std::vector<std::u16string> names = platform::listDirectory(saveFolder);
  // Text order, so ".tmp10" comes before ".tmp9". It makes the outcome repeatable: when two
  // folders hold a file of the same name, the first one visited puts it back and the other keeps
  // its own.
  std::sort(names.begin(), names.end());
  std::size_t remaining = 0;
  for (const std::u16string& name : names) {
    if (!isWorkFolderName(name)) continue;
    const std::u16string work = joinPath(saveFolder, name);
    if (kindOf(work) != platform::PathKind::Directory) continue;
    if (!putBack(saveFolder, work, gameExtension, false).workFolderRemoved) ++remaining;
  }
  return remaining;
}

namespace detail {
void setRestoreStepHook(RestoreStepHook hook) { stepHook.store(hook, std::memory_order_release); }
}  // namespace detail

}  // namespace vell::io
