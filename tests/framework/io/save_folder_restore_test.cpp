// Replacing a save folder's files through a work folder, and the recovery of a replacement left
// at any step: the folder comes back with its old files or with the new ones, whole, and nothing
// of the player's stays hidden in the work folder.
#include "framework/io/save_folder_restore.h"

#include <gtest/gtest.h>

#include <fstream>

#include "framework/platform/utf.h"
#include "tests/support/interrupted_restore.h"
#include "tests/support/temp_folder.h"

namespace vell::io {
namespace {

namespace fs = std::filesystem;
using vell::testsupport::FolderFiles;
using vell::testsupport::InterruptedRestore;
using vell::testsupport::readFolderFiles;
using vell::testsupport::writeFolderFiles;

const FolderFiles kOld = {{"slot001.sdt", "old 1"}, {"persists.cfg", "old system"}};
const FolderFiles kNew = {{"slot005.sdt", "new 5"}, {"persists.cfg", "new system"}};
const std::vector<std::string> kNewNames = {"slot005.sdt", "persists.cfg"};

// Every file below the folder, by its path inside it.
FolderFiles filesBelow(const fs::path& folder) {
  FolderFiles out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    out[fs::relative(e.path(), folder).string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

FolderFiles with(FolderFiles files, const FolderFiles& more) {
  files.insert(more.begin(), more.end());
  return files;
}

class SaveFolderRestoreTest : public ::testing::Test {
 protected:
  fs::path saves() const { return root.path() / "saves"; }
  std::u16string savesText() const { return root.wide("saves"); }
  // The folder's files, and its folders.
  FolderFiles files(std::vector<std::string>* folders = nullptr) const { return readFolderFiles(saves(), folders); }

  testing::TempFolder root;
  const FolderFiles notes = {{"notes.txt", "the player's own"}};
};

TEST_F(SaveFolderRestoreTest, ARestoreLeftAtAnyStepComesBackWhole) {
  struct Case {
    const char* what;
    FolderFiles before;  // the save folder's files
    InterruptedRestore work;
    FolderFiles after;
    FolderFiles kept;  // what stays in the work folder (by path inside it), not to be lost
  };
  InterruptedRestore writing;
  writing.incoming = FolderFiles{{"slot005.sdt", "new 5"}, {".persists.cfg.tmp-a1B2c3", "half"}};
  InterruptedRestore journaled;
  journaled.incoming = kNew;
  journaled.journal = kNewNames;
  InterruptedRestore halfStashed = journaled;
  halfStashed.replaced = FolderFiles{{"slot001.sdt", "old 1"}};
  InterruptedRestore halfPlaced = journaled;
  halfPlaced.incoming = FolderFiles{{"persists.cfg", "new system"}};
  halfPlaced.replaced = kOld;
  InterruptedRestore placed = journaled;
  placed.incoming = FolderFiles{};
  placed.replaced = kOld;
  InterruptedRestore committed = placed;
  committed.journal.reset();
  InterruptedRestore halfDeleted;
  halfDeleted.incoming.reset();
  halfDeleted.replaced = FolderFiles{{"persists.cfg", "old system"}};
  InterruptedRestore earlier;  // an earlier version's stash: the replaced files themselves
  earlier.lock = false;
  earlier.incoming.reset();
  earlier.loose = kOld;
  InterruptedRestore damaged = journaled;
  damaged.journal.reset();
  damaged.rawJournal = "vell-restore 1\nslot005.sdt\n";  // no end
  InterruptedRestore playersOwn;
  playersOwn.lock = false;
  playersOwn.incoming.reset();
  playersOwn.loose = {{"letter.txt", "mine"}};
  InterruptedRestore taken;  // a replaced file's name taken meanwhile
  taken.incoming = FolderFiles{};
  taken.replaced = FolderFiles{{"slot001.sdt", "old 1"}};
  taken.journal = std::vector<std::string>{"slot005.sdt"};

  const Case cases[] = {
      {"writing the new files", kOld, writing, kOld, {}},
      {"journal written", kOld, journaled, kOld, {}},
      {"half the old files moved", {{"persists.cfg", "old system"}}, halfStashed, kOld, {}},
      {"a new file in place", {{"slot005.sdt", "new 5"}}, halfPlaced, kOld, {}},
      {"every new file in place", kNew, placed, kOld, {}},
      {"complete, work folder left", kNew, committed, kNew, {}},
      {"work folder half deleted", kNew, halfDeleted, kNew, {}},
      {"an earlier version's stash", {{"persists.cfg", "written later"}}, earlier,
       {{"slot001.sdt", "old 1"}, {"persists.cfg", "written later"}}, {{"persists.cfg", "old system"}}},
      {"a damaged journal", kOld, damaged, kOld,
       {{"new/slot005.sdt", "new 5"}, {"new/persists.cfg", "new system"}, {"swap", *damaged.rawJournal}}},
      {"a folder of the player's", kOld, playersOwn, kOld, {{"letter.txt", "mine"}}},
      {"a replaced file's name taken", {{"slot001.sdt", "newer"}, {"slot005.sdt", "new 5"}}, taken,
       {{"slot001.sdt", "newer"}},
       {{"new/slot005.sdt", "new 5"}, {"old/slot001.sdt", "old 1"}, {"swap", "vell-restore 1\nslot005.sdt\nend\n"}}},
  };
  for (const Case& c : cases) {
    fs::remove_all(saves());
    writeFolderFiles(saves(), with(c.before, notes));
    const fs::path work = vell::testsupport::writeInterruptedRestore(saves(), c.work);
    const bool kept = !c.kept.empty();
    EXPECT_EQ(recoverInterruptedRestores(savesText(), u".sdt"), kept ? 1u : 0u) << c.what;
    std::vector<std::string> folders;
    EXPECT_EQ(files(&folders), with(c.after, notes)) << c.what;
    EXPECT_EQ(folders, kept ? std::vector<std::string>{work.filename().string()} : std::vector<std::string>{})
        << c.what;
    if (kept) {
      EXPECT_EQ(filesBelow(work), c.kept) << c.what;
    }
    // Again, as the next start would: nothing changes any more.
    recoverInterruptedRestores(savesText(), u".sdt");
    EXPECT_EQ(files(), with(c.after, notes)) << c.what;
  }
}

TEST_F(SaveFolderRestoreTest, OnlyWorkFolderNamesAreLookedAt) {
  writeFolderFiles(saves(), kNew);
  InterruptedRestore other;
  other.incoming = FolderFiles{};
  other.replaced = kOld;
  for (const char* name : {".tmp", ".tmp32768", ".tmpx1", "tmp12", ".tmp123456"}) {
    const fs::path work = vell::testsupport::writeInterruptedRestore(saves(), other);
    fs::rename(work, saves() / name);
  }
  EXPECT_EQ(recoverInterruptedRestores(savesText(), u".sdt"), 0u);
  std::vector<std::string> folders;
  EXPECT_EQ(files(&folders), kNew);
  EXPECT_EQ(folders.size(), 5u);
}

class SaveFolderSwapTest : public SaveFolderRestoreTest {
 protected:
  // A work folder with the new files in new/; the old files are in the save folder.
  void prepare(SaveFolderSwap& swap) {
    writeFolderFiles(saves(), with(kOld, notes));
    int number = 0;
    ASSERT_TRUE(swap.create(savesText(), [&] { return number++; }, 10));
    writeFolderFiles(vell::platform::utf16ToUtf8(swap.incomingFolder()), kNew);
  }
  std::vector<std::u16string> oldPaths() const {
    std::vector<std::u16string> paths;
    for (const auto& [name, bytes] : kOld) paths.push_back(root.wide("saves/" + name));
    return paths;
  }
  static std::vector<std::u16string> wide(const std::vector<std::string>& names) {
    std::vector<std::u16string> out;
    for (const auto& n : names) out.push_back(vell::platform::utf8ToUtf16(n));
    return out;
  }
};

TEST_F(SaveFolderSwapTest, ASwapPutsTheNewFilesInPlaceAndTheWorkFolderGoes) {
  SaveFolderSwap swap;
  prepare(swap);
  // A work folder whose program lives is passed by.
  EXPECT_EQ(recoverInterruptedRestores(savesText(), u".sdt"), 1u);
  EXPECT_EQ(swap.swap(oldPaths(), wide({"slot005.sdt", "persists.cfg", "slot005.sdt"})), SaveFolderSwap::Result::Done);
  const RestoreCleanup left = swap.removeWorkFolder();
  EXPECT_EQ(left.incomingLeft + left.replacedLeft, 0u);
  EXPECT_TRUE(left.workFolderRemoved);
  std::vector<std::string> folders;
  EXPECT_EQ(files(&folders), with(kNew, notes));
  EXPECT_TRUE(folders.empty());
}

TEST_F(SaveFolderSwapTest, AStepThatFailsIsRolledBack) {
  SaveFolderSwap swap;
  prepare(swap);
  // A folder where a new file belongs: its move fails after the other went in.
  fs::create_directories(saves() / "slot005.sdt");
  EXPECT_EQ(swap.swap(oldPaths(), wide({"persists.cfg", "slot005.sdt"})), SaveFolderSwap::Result::PlaceFailed);
  const RestoreCleanup left = swap.rollBack();
  EXPECT_EQ(left.incomingLeft + left.replacedLeft, 0u);
  EXPECT_TRUE(left.workFolderRemoved);
  std::vector<std::string> folders;
  EXPECT_EQ(files(&folders), with(kOld, notes));
  EXPECT_EQ(folders, std::vector<std::string>{"slot005.sdt"});
}

}  // namespace
}  // namespace vell::io
