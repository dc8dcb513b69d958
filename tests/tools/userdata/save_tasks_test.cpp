/*
 * Runs the back-up, restore and delete tasks on real files and checks their log lines, error
 * counts, progress and what is left on disk. Most tests call run() directly, so the task is over
 * when the call returns; one starts the task's thread and cancels it. The restore tests share a
 * folder of old saves, and each failure has to end with that folder unchanged. The delete tests
 * follow which emptied folders go for each kind of save folder, and the last test covers the
 * progress and log that the tasks share.
 */
#include "tools/userdata/save_tasks.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <ctime>
#include <thread>

#include "framework/platform/headless/headless_shell.h"
#include "tests/support/zip_fixture.h"
#include "tests/tools/userdata/userdata_test_support.h"
#include "tools/userdata/string_table.h"

namespace userdata {
namespace {

using testing::UserDataTest;
namespace fs = std::filesystem;
using vell::testsupport::readZipFixtureFile;
using vell::testsupport::ZipFixtureEntry;
using vell::testsupport::ZipStamp;

// Bytes that deflate only somewhat, over more than one block of data.
std::string saveBytes(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  // Every seventh byte is the top byte of a generator's state and the others repeat the low six
  // bits of the index. The state moves on for each byte, so the same length and seed give the same
  // bytes and a test can build its expected contents anew.
  for (std::size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    s[i] = static_cast<char>((i % 7 == 0) ? (seed >> 24) : (i & 0x3F));
  }
  return s;
}

// The whole line has to match; a message that ends in a path must be given with that path.
bool contains(const std::vector<std::u16string>& lines, const std::u16string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

void setModified(const fs::path& file, std::time_t when) {
  const timeval times[2] = {{when, 0}, {when, 0}};
  // A failed ASSERT leaves only this helper: the test is marked as failed but goes on.
  ASSERT_EQ(::utimes(file.c_str(), times), 0);
}

ZipStamp localStamp(std::time_t when) {
  std::tm t{};
  localtime_r(&when, &t);
  // tm_year counts from 1900 and tm_mon from 0, so November 2023, held as 123 and 10, becomes 2023
  // and 11. The stamp is in the machine's own time zone, as the zip entry's is expected to be.
  return ZipStamp{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

class SaveTasksTest : public UserDataTest {
 protected:
  std::u16string folderText() { return path("data/Maker/Game"); }
  // Builds the path just as the tasks write it in their log, with a slash after the folder, so
  // that whole log lines can be compared.
  std::u16string savePath(const std::string& name) { return folderText() + u"/" + vell::platform::utf8ToUtf16(name); }
};

// ---- Back up

TEST_F(SaveTasksTest, BackUpRoundTripKeepsNamesContentsAndLocalTimes) {
  const std::string big = saveBytes(3 * 65536 + 123, 7);  // several blocks, the last one short
  writeSave("slot001.sdt", big);
  writeSave("quick.sdt", "q");
  writeSave("persists.cfg", "");
  // A zip entry's classic time field counts in steps of two seconds, so an odd second would not
  // come back as it was.
  const std::time_t when = 1700000000;  // an even second
  for (const char* name : {"slot001.sdt", "quick.sdt", "persists.cfg"}) setModified(saveFolder() / name, when);

  const std::u16string zip = path("backup.zip");
  PackSaveDataTask task(zip, {savePath("persists.cfg"), savePath("quick.sdt"), savePath("slot001.sdt")});
  task.run();
  EXPECT_EQ(task.getErrorCount(), 0) << vell::platform::utf16ToUtf8(task.getLogLine(task.getLogCount() - 1));
  EXPECT_EQ(logOf(task).front(), loadString(IDS_PACKING) + savePath("persists.cfg"));
  EXPECT_EQ(task.getProgress().tenThousandths, 10000);

  const auto entries = readZipFixtureFile((root.path() / "backup.zip").string());
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 3u);
  const std::pair<std::string, std::string> expected[] = {{"persists.cfg", ""}, {"quick.sdt", "q"}, {"slot001.sdt", big}};
  // The entries come in the order in which the files were given to the task. The empty
  // persists.cfg is among them, and it too is stored as deflated.
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& e = (*entries)[i];
    EXPECT_EQ(e.name, expected[i].first);
    EXPECT_EQ(e.data, expected[i].second);
    EXPECT_EQ(e.method, 8) << "deflated";
    EXPECT_TRUE(e.crcMatches);
    EXPECT_EQ(e.time, localStamp(when));
  }
}

TEST_F(SaveTasksTest, AFailedOrCancelledBackUpKeepsThePreviousZipFile) {
  writeSave("slot001.sdt", saveBytes(200000, 3));
  root.writeFile("backup.zip", "the previous back-up");
  struct Case {
    const char* what;
    std::vector<std::u16string> files;
    bool cancel;
    int error;
  };
  // The second case lists slot002.sdt, which was never written, after a file that exists.
  const Case cases[] = {
      {"cancelled", {savePath("slot001.sdt")}, true, IDS_CANCEL_REQUESTED},
      {"file gone", {savePath("slot001.sdt"), savePath("slot002.sdt")}, false, IDS_FILE_INFO_FAILED},
  };
  for (const Case& c : cases) {
    PackSaveDataTask task(path("backup.zip"), c.files);
    // A cancel before run() is not lost: the request stays set and run() finds it.
    if (c.cancel) task.cancel();
    task.run();
    EXPECT_FALSE(task.getErrorCount() == 0) << c.what;
    const std::u16string& want = loadString(c.error);
    const auto log = logOf(task);
    // Only the start of a line is compared, so a path after the message does not matter.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                            [&](const std::u16string& l) { return l.compare(0, want.size(), want) == 0; }))
        << c.what;
    EXPECT_EQ(root.readFile("backup.zip"), "the previous back-up") << c.what;
    // Nothing of the unfinished archive is left beside it.
    std::size_t entries = 0;
    // Counts each name that contains "backup". The old zip file alone gives 1; a leftover file
    // named after it would make 2.
    for (const auto& e : fs::directory_iterator(root.path())) entries += e.path().filename().string().find("backup") != std::string::npos;
    EXPECT_EQ(entries, 1u) << c.what;
  }
}

TEST_F(SaveTasksTest, BackUpCancelledOnItsThreadFails) {
  writeSave("slot001.sdt", saveBytes(1 << 20, 5));
  // The same 1 MiB file forty times gives 40 MiB to pack from one small file on disk, so the
  // cancel right after the start comes while there is still much to do.
  std::vector<std::u16string> files(40, savePath("slot001.sdt"));
  PackSaveDataTask task(path("big.zip"), files);
  task.start();
  task.cancel();
  while (task.isRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The result is read only after the loop has seen the thread's work end.
  EXPECT_FALSE(task.succeeded());
  EXPECT_TRUE(contains(logOf(task), loadString(IDS_CANCEL_REQUESTED)));
  EXPECT_FALSE(fs::exists(root.path() / "big.zip"));
}

// ---- Restore

class RestoreTest : public SaveTasksTest {
 protected:
  void SetUp() override {
    // The base comes first, since game() and writeSave() need the folders it sets up.
    SaveTasksTest::SetUp();
    info = game();
    writeSave("slot001.sdt", "old slot 1");
    writeSave("persists.cfg", "old system");
    writeSave("sample.sdt", "the sample's save");
    writeSave("notes.txt", "the player's own file");
  }
  // Writes the entries to in.zip, in place of an earlier one, and runs the task to its end on this
  // thread. The task is returned finished, for its log and error count.
  std::unique_ptr<UnpackSaveDataTask> restore(const std::vector<ZipFixtureEntry>& entries, RestoreLimits limits = {}) {
    vell::testsupport::writeZipFixtureFile((root.path() / "in.zip").string(), entries);
    auto task = std::make_unique<UnpackSaveDataTask>(path("in.zip"), info, limits);
    task->run();
    return task;
  }
  // The save folder as it was before the restore.
  void expectUnchanged(const char* what) {
    EXPECT_EQ(saveFolderNames(), (std::vector<std::string>{"notes.txt", "persists.cfg", "sample.sdt", "slot001.sdt"}))
        << what;
    EXPECT_EQ(readSave("slot001.sdt"), "old slot 1") << what;
    EXPECT_EQ(readSave("persists.cfg"), "old system") << what;
    EXPECT_EQ(readSave("sample.sdt"), "the sample's save") << what;
  }
  // The restore failed with these error lines in this order, and rolled back.
  void expectRefused(const UnpackSaveDataTask& task, const std::vector<int>& errors, const char* what) {
    const auto log = logOf(task);
    auto at = log.begin();
    for (const int error : errors) {
      // Each search starts at the line found before, which is what checks the order. Once a line
      // is missing, at stays at the end and the remaining searches fail too. A search may find the
      // same line again, so listing an error twice would not prove two lines.
      at = std::find(at, log.end(), loadString(error));
      EXPECT_NE(at, log.end()) << what << ": no line " << error << " (in order)";
    }
    EXPECT_TRUE(contains(log, loadString(IDS_ROLLING_BACK))) << what;
    // The message has to be the very last line: nothing may be logged once the rollback is done.
    EXPECT_EQ(log.back(), loadString(IDS_ROLLED_BACK)) << what;
    EXPECT_GT(task.getErrorCount(), 0) << what;
    expectUnchanged(what);
  }
  AppInfo info;
};

TEST_F(RestoreTest, TheZipFilesSaveFilesReplaceTheOldOnes) {
  const auto task = restore({{"slot005.sdt", saveBytes(70000, 1)},
                             {"persists.cfg", "new system", {}, false},
                             {"replay.rep", "a replay"}});
  EXPECT_EQ(task->getErrorCount(), 0);
  // The sample's save goes with the other old ones; the player's own file stays.
  EXPECT_EQ(saveFolderNames(), (std::vector<std::string>{"notes.txt", "persists.cfg", "replay.rep", "slot005.sdt"}));
  EXPECT_EQ(readSave("slot005.sdt"), saveBytes(70000, 1));
  EXPECT_EQ(readSave("persists.cfg"), "new system");
  EXPECT_EQ(readSave("notes.txt"), "the player's own file");
  EXPECT_TRUE(contains(logOf(*task), loadString(IDS_EXTRACTING) + savePath("slot005.sdt")));
  EXPECT_EQ(task->getProgress().tenThousandths, 10000);
}

TEST_F(RestoreTest, ARefusedArchiveRollsBackToTheOldFiles) {
  struct Case {
    const char* what;
    std::vector<ZipFixtureEntry> entries;
    int error;
  };
  // A valid entry placed before the bad one in several cases: its file must not reach the save
  // folder either.
  ZipFixtureEntry good{"slot009.sdt", "new 9"};
  ZipFixtureEntry badCrc{"slot010.sdt", saveBytes(100000, 2)};
  // The data itself unpacks, but its checksum does not match this one, so the error comes when the
  // entry is closed and not while it is read.
  badCrc.storedCrc = 0x12345678;
  const Case cases[] = {
      {"foreign file", {good, {"readme.txt", "hello"}}, IDS_FOREIGN_ENTRY},
      {"folder part", {good, {"sub\\slot001.sdt", "x"}}, IDS_FOREIGN_ENTRY},
      {"slash folder part", {{"sub/slot001.sdt", "x"}}, IDS_FOREIGN_ENTRY},
      {"drive part", {{"c:slot001.sdt", "x"}}, IDS_FOREIGN_ENTRY},
      {"checksum", {good, badCrc}, IDS_ENTRY_CLOSE_FAILED},
  };
  // The cases share one save folder. That works because expectRefused checks after each of them
  // that the old files are back.
  for (const Case& c : cases) expectRefused(*restore(c.entries), {c.error}, c.what);
}

TEST_F(RestoreTest, HostileArchivesAreRefusedBeforeTheyWritePastTheLimits) {
  struct Case {
    const char* what;
    std::vector<ZipFixtureEntry> entries;
    RestoreLimits limits;
    std::vector<int> errors;
  };
  // Exactly the entry limit of 1000 used below, so one entry of this size passes and one byte more
  // is refused. The second number of the limits is for all entries together: two kilobytes make
  // 2000 and fit into 2500, the third would make 3000.
  const std::string kilobyte(1000, 'k');
  const Case cases[] = {
      // An entry that inflates to more than any save file: 64 MiB of zeros pack into 64 KB.
      {"one entry past 64 MiB", {{"slot001.sdt", std::string((64u << 20) + 1, '\0')}}, {},
       {IDS_FILE_WRITE_FAILED, IDS_EXTRACT_FAILED}},
      {"an entry past its limit", {{"slot001.sdt", kilobyte + "k"}}, {1000, 100000},
       {IDS_FILE_WRITE_FAILED, IDS_EXTRACT_FAILED}},
      {"entries past the restore's limit",
       {{"slot001.sdt", kilobyte}, {"slot002.sdt", kilobyte}, {"slot003.sdt", kilobyte}}, {1000, 2500},
       {IDS_FILE_WRITE_FAILED, IDS_EXTRACT_FAILED}},
      // Cut at 259 bytes it would be the save file "aaa...a.sdt".
      {"a name of 260 bytes", {{std::string(255, 'a') + ".sdtx", "x"}}, {}, {IDS_ZIP_INFO_FAILED}},
  };
  for (const Case& c : cases) {
    const auto task = restore(c.entries, c.limits);
    expectRefused(*task, c.errors, c.what);
    // 255 letters and ".sdtx" are 260 bytes. If the name were cut and used, the task would try to
    // open a file ending in ".sdt" and the log could show it. The other cases have no such name
    // and pass this check anyway.
    EXPECT_FALSE(contains(logOf(*task), withBracketedPath(IDS_FILE_OPEN_FAILED, savePath(std::string(255, 'a') + ".sdt"))))
        << c.what;
  }
  // The last entry within the limits is the one refused.
  const auto task = restore({{"slot001.sdt", kilobyte}, {"slot002.sdt", kilobyte}, {"slot003.sdt", kilobyte}}, {1000, 2500});
  const auto log = logOf(*task);
  const auto refused = std::find(log.begin(), log.end(), loadString(IDS_FILE_WRITE_FAILED));
  // The line before the error is read next, so the error must not be the first line.
  ASSERT_NE(refused, log.begin());
  // Extraction is logged before the data is written, so the line ahead of the error names the
  // entry that went over the limit.
  EXPECT_EQ(*(refused - 1), loadString(IDS_EXTRACTING) + savePath("slot003.sdt"));
}

TEST_F(RestoreTest, AFileThatIsNoZipRollsBack) {
  // The file starts with the signature of a zip entry but has no directory at its end, so the
  // first bytes alone must not get it accepted.
  root.writeFile("in.zip", "PK\x03\x04 but nothing more");
  UnpackSaveDataTask task(path("in.zip"), info);
  task.run();
  expectRefused(task, {IDS_ZIP_OPEN_FAILED}, "no zip");
}

TEST_F(RestoreTest, CancelRollsBack) {
  vell::testsupport::writeZipFixtureFile((root.path() / "in.zip").string(), {{"slot005.sdt", "new"}});
  UnpackSaveDataTask task(path("in.zip"), info);
  task.cancel();
  task.run();
  expectRefused(task, {IDS_CANCEL_REQUESTED}, "cancelled");
}

TEST_F(RestoreTest, AFailedSwapRollsBack) {
  // A folder where a new file belongs: the old files are moved away before it is found.
  fs::create_directories(saveFolder() / "slot005.sdt");
  const auto task = restore({{"persists.cfg", "new system"}, {"slot005.sdt", "new 5"}});
  const auto log = logOf(*task);
  EXPECT_TRUE(contains(log, loadString(IDS_FILE_WRITE_FAILED)));
  EXPECT_EQ(log.back(), loadString(IDS_ROLLED_BACK));
  // The folder that blocked the swap is the test's own and is still there after the rollback. It
  // has to go before the names are compared with the old set, which is also why expectRefused is
  // not used here.
  fs::remove(saveFolder() / "slot005.sdt");
  expectUnchanged("a failed swap");
}

// ---- Delete

TEST_F(SaveTasksTest, ALockedFileKeepsTheFolders) {
  const AppInfo info = game();
  writeSave("slot001.sdt", "1");
  writeSave("slot002.sdt", "2");
  writeSave("user.log", "log");
  DeleteSaveDataTask task(info);
  const std::u16string locked = savePath("slot001.sdt");
  // Stands for the real delete: it reports a failure for the one locked path and removes the
  // others.
  task.deleteFile = [&](const std::u16string& p) { return p != locked && fs::remove(vell::platform::utf16ToUtf8(p)); };
  task.run();
  const auto log = logOf(task);
  EXPECT_TRUE(contains(log, withBracketedPath(IDS_FILE_DELETE_FAILED, locked)));
  EXPECT_EQ(log.back(), loadString(IDS_SOME_FILES_NOT_DELETED));
  // The locked file and the closing line together count as one error.
  EXPECT_EQ(task.getErrorCount(), 1);
  // The locked file is listed first, yet the later save and the log file are gone: one failure
  // does not stop the task.
  EXPECT_EQ(saveFolderNames(), std::vector<std::string>{"slot001.sdt"});
}

TEST_F(SaveTasksTest, DeletingRemovesTheEmptiedFoldersDownToTheRuleRoot) {
  // The folder of kind 3 ends in the user's name, so a fixed name makes its path known.
  vell::platform::headless::setUserName(u"player");
  struct Case {
    const char* what;
    int kind;
    std::string saveFolder;        // below the test's root
    std::vector<std::string> gone;  // folders removed
    std::string kept;              // the root, which stays
  };
  const Case cases[] = {
      // The data home is the root of rule 2: with no category only two levels are the game's.
      {"application data", 2, "data/Maker/Game", {"data/Maker/Game", "data/Maker"}, "data"},
      // Rule 3 removes the user's folder and "UserData", never the program folder.
      {"program folder", 3, "empty-program/UserData/player", {"empty-program/UserData/player", "empty-program/UserData"},
       "empty-program"},
      // A folder the player chose is the root itself: it stays.
      {"any folder", 1, "chosen", {}, "chosen"},
  };
  for (const Case& c : cases) {
    AppInfo info = game();
    // The program folder holds nothing but the save folders, so at the end it is empty and could
    // be removed. That it stays shows the rule's root being kept, not a folder held back by its
    // contents.
    fs::create_directories(root.path() / "empty-program");
    info.programFolder = path("empty-program") + u"/";
    fs::create_directories(root.path() / c.saveFolder);
    // The chosen path is stored for every kind but used only for kind 1, whose folder had to be
    // made first.
    ASSERT_TRUE(setSaveFolder(info, c.kind, path("chosen")));
    // Stops the test before anything is deleted if the rule leads to another folder than the case
    // expects.
    ASSERT_EQ(getSaveFolder(info).folder, path(c.saveFolder)) << c.what;
    root.writeFile(c.saveFolder + "/slot001.sdt", "1");
    root.writeFile(c.saveFolder + "/sample.sdt", "the sample's save");
    root.writeFile(c.saveFolder + "/user.log", "log");
    DeleteSaveDataTask task(info);
    task.run();
    EXPECT_EQ(task.getErrorCount(), 0) << c.what;
    for (const auto& g : c.gone) {
      EXPECT_FALSE(fs::exists(root.path() / g)) << c.what << ": " << g;
      // The log has to name each removed folder, the parent as well as the save folder itself.
      EXPECT_TRUE(contains(logOf(task), loadString(IDS_REMOVING_FOLDER) + path(g))) << c.what;
    }
    EXPECT_TRUE(fs::is_directory(root.path() / c.kept)) << c.what;
  }
}

TEST_F(SaveTasksTest, ThePlayersOwnFilesStayAndKeepTheFolderWithoutAFailure) {
  const AppInfo info = game();
  writeSave("slot001.sdt", "1");
  writeSave("sample.sdt", "the sample's save");
  writeSave("letter.txt", "mine");
  DeleteSaveDataTask task(info);
  task.run();
  EXPECT_EQ(task.getErrorCount(), 0);
  EXPECT_EQ(saveFolderNames(), std::vector<std::string>{"letter.txt"});
  // The folder stays because letter.txt is in it. That is no failure, so no line may say that
  // removing the folder failed.
  for (const auto& line : logOf(task))
    EXPECT_EQ(line.find(loadString(IDS_FOLDER_REMOVE_FAILED)), std::u16string::npos) << vell::platform::utf16ToUtf8(line);
}

// ---- The task's shared state

TEST(TaskProgress, PositionsAreClampedAndScaled) {
  // Task needs a run() before an object can be made; it is never called here, and the test sets
  // the shared state itself.
  struct Idle : Task {
    void run() override {}
  } task;
  // Each row holds position, total, scaled value and kept position. 0 of 0 gives 0 and must not
  // divide, 1 of 3 gives 3333, and 5 of 3 is cut to 3 and gives 10000. The last row uses the
  // largest total that still fits into 64 bits when multiplied by 10000.
  const std::tuple<std::uint64_t, std::uint64_t, int, std::uint64_t> cases[] = {
      {0, 0, 0, 0}, {1, 3, 3333, 1}, {5, 3, 10000, 3}, {~0ull / 10000, ~0ull / 10000, 10000, ~0ull / 10000}};
  for (const auto& [position, total, scaled, kept] : cases) {
    task.setProgress(position, total);
    EXPECT_EQ(task.getProgress().tenThousandths, scaled);
    EXPECT_EQ(task.getProgress().position, kept);
  }
  task.addLog(u"line");
  task.addError(u"error");
  // An error is a log line too, so there are two lines but one error.
  EXPECT_EQ(task.getLogCount(), 2u);
  EXPECT_EQ(task.getErrorCount(), 1);
  // An index past the end gives an empty line and no failure.
  EXPECT_EQ(task.getLogLine(5), u"");
}

}  // namespace
}  // namespace userdata
