/*
 * Drives the save-data tool's dialogs through a scripted user interface, which records the boxes,
 * file dialogs, progress titles and status lines and hands back queued answers. The start-up tests
 * go through toolMain with a scenario path, where a callback stands for the main dialog; the
 * others build a dialog and call its handlers directly. Scenario, save folder and stored setting
 * lie below the fixture's root, so a test can check the outcome both in the recorded interface and
 * on disk. The progress dialog is tested with a real task thread, which waits at a gate so that
 * its running state can be looked at.
 */
#include "tools/userdata/dialogs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "framework/io/user_data_folder.h"
#include "framework/platform/single_instance.h"
#include "tests/support/interrupted_restore.h"
#include "tests/support/zip_fixture.h"
#include "tests/tools/userdata/userdata_test_support.h"
#include "tools/userdata/string_table.h"

namespace userdata {
namespace {

using kivtools::MessageAnswer;
using testing::ScriptedUserDataUi;
using testing::UserDataTest;
using vell::testsupport::Opt;
namespace fs = std::filesystem;

// The interface belongs to the fixture, so each test starts with empty records, and within a test
// they add up: a second call of a handler appends its boxes to those of the first.
class DialogsTest : public UserDataTest {
 protected:
  ScriptedUserDataUi ui;
  // Comparing the whole list checks the number of boxes and their order at once; captions and
  // buttons are read from ui.boxes.
  std::vector<std::u16string> boxTexts() const {
    std::vector<std::u16string> texts;
    for (const auto& b : ui.boxes) texts.push_back(b.text);
    return texts;
  }
};

// ---- Start-up

TEST_F(DialogsTest, AFileThatIsNoScenarioEndsTheToolAfterBox143) {
  root.writeFile("notes.txt", "no scenario");
  vell::i18n::testing::reset();  // the tool's start loads its catalog itself
  bool mainShown = false;
  ui.mainScript = [&](CMainDlg&) { mainShown = true; };
  // The exit code is 0 although the scenario could not be opened; the box is what tells the
  // player.
  EXPECT_EQ(toolMain({path("notes.txt")}, ui), 0);
  // ASSERT rather than EXPECT: without a box, boxes[0] below would read past the end of an empty
  // vector.
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, u"シナリオファイルが開けませんでした。");
  EXPECT_EQ(ui.boxes[0].caption, u"エラー報告");
  EXPECT_FALSE(mainShown);
}

TEST_F(DialogsTest, TheRunningGamesPromptNamesItsTitle) {
  // The lock stands for the running game: it holds the id that ends in the scenario's maker and
  // game names. It has to live until toolMain has returned, or the tool would find the id free and
  // show no prompt.
  vell::platform::InstanceLock running;
  ASSERT_EQ(running.acquire(u"StudioVarnikAdventureSystemVersion5.GlobalAppId.Maker.Game"),
            vell::platform::InstanceLockResult::Acquired);
  writeScenario("program/game.sec5");
  // Cancel at the prompt ends the tool at once: one box, exit code 0 and no main dialog.
  ui.answers = {MessageAnswer::Cancel};
  bool mainShown = false;
  ui.mainScript = [&](CMainDlg&) { mainShown = true; };
  EXPECT_EQ(toolMain({path("program/game.sec5")}, ui), 0);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].caption, u"セーブデータ管理ツール : アプリケーション終了のお願い");
  EXPECT_NE(ui.boxes[0].text.find(u"アプリケーション「テストゲーム」を終了させて"), std::u16string::npos);
  EXPECT_FALSE(mainShown);
}

TEST_F(DialogsTest, TheMainDialogsResultIsTheExitCode) {
  writeScenario("program/game.sec5");
  // The first run leaves the scripted end command at its default, the quit command; the second
  // sets OK. toolMain has to hand on whichever ended the dialog.
  EXPECT_EQ(toolMain({path("program/game.sec5")}, ui), CMainDlg::kQuitCommand);
  ui.mainEndCommand = CMainDlg::kOkCommand;
  EXPECT_EQ(toolMain({path("program/game.sec5")}, ui), CMainDlg::kOkCommand);
}

TEST_F(DialogsTest, AnInterruptedRestoreIsPutBackWhenTheToolStarts) {
  writeScenario("program/game.sec5");
  // Stopped in the swap: the old files moved aside, one new file in place.
  writeSave("slot005.sdt", "new 5");
  vell::testsupport::InterruptedRestore left;
  left.incoming = vell::testsupport::FolderFiles{{"persists.cfg", "new system"}};
  left.replaced = vell::testsupport::FolderFiles{{"slot001.sdt", "old 1"}, {"persists.cfg", "old system"}};
  // The journal names both new files. slot005.sdt already stands in the save folder while
  // persists.cfg still waits with the incoming ones, so the recovery has to take slot005.sdt out
  // again and move the two old files back.
  left.journal = std::vector<std::string>{"slot005.sdt", "persists.cfg"};
  vell::testsupport::writeInterruptedRestore(saveFolder(), left);
  std::vector<std::string> seen;
  // The folder is listed while the main dialog is up, which proves that the recovery is over
  // before the player can start a task, not just by the tool's end.
  ui.mainScript = [&](CMainDlg&) { seen = saveFolderNames(); };
  toolMain({path("program/game.sec5")}, ui);
  EXPECT_EQ(seen, (std::vector<std::string>{"persists.cfg", "slot001.sdt"}));
  EXPECT_EQ(readSave("persists.cfg"), "old system");
}

TEST_F(DialogsTest, DefaultSaveFolderKindOutsideOneToThreeIsTwo) {
  const std::pair<int, int> cases[] = {{0, 2}, {4, 2}, {-1, 2}, {1, 1}, {2, 2}, {3, 3}};
  for (const auto& [stored, used] : cases) {
    EXPECT_EQ(game({{"ContextDirTypeDefault", Opt::integer(stored)}}).defaultSaveFolderKind, used) << stored;
  }
  // A scenario without the option gives the same 2 as one with a value out of range.
  EXPECT_EQ(game().defaultSaveFolderKind, 2);
}

// ---- Main dialog

TEST_F(DialogsTest, BackUpWithNoSaveFilesShowsBox131AndNoFileDialog) {
  const AppInfo info = game();
  // The folder is not empty, but nothing in it counts as a save file. The check comes before the
  // player is asked for a zip name.
  writeSave("notes.txt", "not a save file");
  CMainDlg dialog(info, ui);
  dialog.onBackUp();
  EXPECT_EQ(boxTexts(), std::vector<std::u16string>{loadString(IDS_NOTHING_TO_BACK_UP)});
  EXPECT_EQ(ui.boxes[0].caption, u"エラー報告");
  EXPECT_TRUE(ui.fileDialogs.empty());
}

TEST_F(DialogsTest, BackUpRunsThePackTaskInTheProgressDialog) {
  const AppInfo info = game();
  writeSave("slot001.sdt", "1");
  writeSave("sample.sdt", "the sample's save");
  writeSave("user.log", "not backed up");
  ui.zipToSave = path("out.zip");
  CMainDlg dialog(info, ui);
  dialog.onBackUp();
  EXPECT_EQ(ui.fileDialogs, std::vector<std::u16string>{loadString(IDS_TITLE_BACKUP)});
  EXPECT_EQ(ui.progressTitles, std::vector<std::u16string>{u"セーブデータの待避"});
  EXPECT_EQ(ui.lastStatus, u"処理が完了しました。");
  const auto entries = vell::testsupport::readZipFixtureFile((root.path() / "out.zip").string());
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  // slot001.sdt was written first but comes second, since the entries follow the order of names.
  // user.log is a log file and stays out of the archive.
  EXPECT_EQ((*entries)[0].name, "sample.sdt");
  EXPECT_EQ((*entries)[1].name, "slot001.sdt");
}

TEST_F(DialogsTest, RestoreAnsweredWithCancelRunsNothing) {
  const AppInfo info = game();
  writeSave("slot001.sdt", "1");
  vell::testsupport::writeZipFixtureFile((root.path() / "in.zip").string(), {{"slot002.sdt", "2"}});
  ui.zipToOpen = path("in.zip");
  // One answer is queued, for the first box only. When the queue is empty a box counts as answered
  // with OK, which the second onRestore below relies on.
  ui.answers = {MessageAnswer::Cancel};
  CMainDlg dialog(info, ui);
  dialog.onRestore();
  EXPECT_EQ(boxTexts(), std::vector<std::u16string>{loadString(IDS_CONFIRM_RESTORE)});
  EXPECT_EQ(ui.boxes[0].caption, u"確認");
  EXPECT_EQ(ui.boxes[0].buttons, kivtools::MessageButtons::OkCancel);
  EXPECT_TRUE(ui.progressTitles.empty());
  EXPECT_EQ(saveFolderNames(), std::vector<std::string>{"slot001.sdt"});
  // With OK it runs.
  dialog.onRestore();
  EXPECT_EQ(ui.progressTitles, std::vector<std::u16string>{u"セーブデータの復元"});
  // A restore replaces the set of save files rather than adding to it: slot001.sdt is not in the
  // zip file and is gone.
  EXPECT_EQ(saveFolderNames(), std::vector<std::string>{"slot002.sdt"});
}

// Cancel runs nothing; after OK a delete that finds no save folder ends failed and says so. The
// save folder is found nowhere: files stand where the data folder's and the program folder's
// game folders would be made.
TEST_F(DialogsTest, DeleteAsksFirstAndShowsAFailedTask) {
  const AppInfo info = game();
  root.writeFile("data/Maker", "a file in the game folder's place");
  root.writeFile("program/UserData", "and in the program folder's");
  CMainDlg dialog(info, ui);
  ui.answers = {MessageAnswer::Cancel};
  dialog.onDelete();
  EXPECT_EQ(boxTexts(), std::vector<std::u16string>{loadString(IDS_CONFIRM_DELETE)});
  EXPECT_TRUE(ui.progressTitles.empty());
  // The queued Cancel is used up, so this confirmation counts as OK and the task runs.
  dialog.onDelete();
  // Two confirmations and no third box: the failure is shown in the progress dialog's status and
  // log instead.
  EXPECT_EQ(boxTexts().size(), 2u);
  EXPECT_EQ(ui.progressTitles, std::vector<std::u16string>{loadString(IDS_TITLE_DELETE)});
  EXPECT_EQ(ui.lastStatus, loadString(IDS_TASK_FAILED));
  EXPECT_NE(std::find(ui.progressLog.begin(), ui.progressLog.end(), loadString(IDS_DELETE_LIST_FAILED)),
            ui.progressLog.end());
  EXPECT_TRUE(fs::is_regular_file(root.path() / "data" / "Maker"));
}

// With OK and nothing to delete, the task succeeds and the emptied folder goes.
TEST_F(DialogsTest, DeleteOfAnEmptySaveFolderSucceeds) {
  const AppInfo info = game();
  CMainDlg dialog(info, ui);
  dialog.onDelete();
  EXPECT_EQ(ui.lastStatus, loadString(IDS_TASK_SUCCEEDED));
  EXPECT_FALSE(fs::exists(saveFolder()));
}

TEST_F(DialogsTest, OpenReportsAShellThatFailed) {
  const AppInfo info = game();
  CMainDlg dialog(info, ui);
  std::vector<std::u16string> opened;
  // Takes the shell's place: it keeps the folder it was asked to open and reports a failure, so
  // that the error box must follow.
  dialog.openInShell = [&](const std::u16string& folder) {
    opened.push_back(folder);
    return false;
  };
  dialog.onOpenFolder();
  EXPECT_EQ(opened, std::vector<std::u16string>{path("data/Maker/Game")});
  EXPECT_EQ(boxTexts(), std::vector<std::u16string>{loadString(IDS_OPEN_FOLDER_FAILED)});
}

// ---- Save-folder dialog

TEST_F(DialogsTest, SwitchDialogStoresTheChoiceTheGameThenUses) {
  const AppInfo info = game();
  EXPECT_EQ(CSwitchDlg::radioText(2), u"アプリケーションデータ");
  CSwitchDlg dialog(info, ui);
  dialog.open();
  // Nothing is stored yet, so the dialog shows the scenario's default kind 2 with an empty text.
  // The text can be edited only once kind 1 is chosen.
  EXPECT_EQ(dialog.checkedKind(), 2);
  EXPECT_EQ(dialog.folderText(), u"");
  EXPECT_FALSE(dialog.folderEditable());
  dialog.onRadio(1);
  EXPECT_TRUE(dialog.folderEditable());

  // A folder that does not exist keeps the dialog open and stores nothing.
  dialog.setFolderText(path("missing"));
  EXPECT_FALSE(dialog.onOk());
  EXPECT_EQ(boxTexts(), std::vector<std::u16string>{loadString(IDS_NOT_A_FOLDER)});
  EXPECT_FALSE(fs::exists(storeFile("SOFTWARE/Maker/Game")));

  fs::create_directories(root.path() / "chosen");
  ui.folderToChoose = path("chosen");
  dialog.onBrowse();
  EXPECT_EQ(ui.fileDialogs, std::vector<std::u16string>{u"セーブフォルダの選択"});
  EXPECT_EQ(dialog.folderText(), path("chosen"));
  // Browsing only filled in the text; the setting is stored here, now that the folder exists.
  EXPECT_TRUE(dialog.onOk());
  // The game reads the same rule.
  vell::util::UserDataFolder rule(u"Maker", u"Game", u"", 2);
  EXPECT_EQ(rule.getPath(), path("chosen"));
  EXPECT_EQ(CMainDlg(info, ui).saveFolderText(), path("chosen"));

  // Another kind stores the text unchecked; the rule uses it only for kind 1.
  CSwitchDlg again(info, ui);
  again.open();
  EXPECT_EQ(again.checkedKind(), 1);
  EXPECT_EQ(again.folderText(), path("chosen"));
  again.onRadio(2);
  again.setFolderText(u"/no/such/folder");
  EXPECT_TRUE(again.onOk());
  // The rule object is older than this second choice and still reports it, so the setting is read
  // from the store again and not kept from the first call.
  EXPECT_EQ(rule.readSetting(), std::make_pair(2, std::u16string(u"/no/such/folder")));
  EXPECT_EQ(rule.getPath(), path("data/Maker/Game"));
}

// ---- Progress dialog

struct GatedTask : Task {
  // The gate opens before the thread is stopped, or a test that ended early would wait for a run()
  // that never returns. The thread must be stopped here and not left to the base class, because
  // run() uses the member open, which is destroyed before the base destructor starts.
  ~GatedTask() override {
    open = true;
    stopThread();
  }
  void run() override {
    // The progress is set before the log line is added. The test waits for that line and then
    // reads the counter, so the other order could show it a counter without 1/3. Only a cancel
    // adds an error, so the result tells which way the loop ended.
    setProgress(1, 3);
    addLog(u"first");
    while (!open && !isCancelRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (isCancelRequested()) addError(u"stopped");
  }
  // Atomic because the destructor sets it on one thread while run() polls it on another.
  std::atomic<bool> open{false};
};

TEST(ProgressDialog, ClosesOnlyAfterTheTaskEnded) {
  auto owned = std::make_unique<GatedTask>();
  // The dialog takes over the task; this reference stays good for as long as the dialog lives and
  // lets the test watch the thread.
  GatedTask& task = *owned;
  CProgressDlg dialog(std::move(owned), u"Title");
  const CProgressDlg::View first = dialog.open();
  EXPECT_EQ(first.status, u"処理中です。");
  EXPECT_FALSE(first.closeEnabled);
  while (task.getLogCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const CProgressDlg::View running = dialog.tick();
  EXPECT_EQ(running.counter, u"(1/3)");
  // 1 * 10000 / 3 is 3333, with the rest dropped.
  EXPECT_EQ(running.tenThousandths, 3333);
  // A tick hands out only the lines added since the one before: "first" here, and "stopped" alone
  // in the last tick.
  EXPECT_EQ(running.newLines, std::vector<std::u16string>{u"first"});
  EXPECT_TRUE(running.timerRunning);
  // A close is refused while the task runs; the same call is accepted at the end, after a tick has
  // seen the task finished.
  EXPECT_FALSE(dialog.onClose());

  dialog.onCancel();
  EXPECT_TRUE(task.isCancelRequested());
  while (task.isRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const CProgressDlg::View done = dialog.tick();
  EXPECT_FALSE(done.timerRunning);
  EXPECT_TRUE(done.closeEnabled);
  EXPECT_FALSE(done.cancelEnabled);
  // The cancelled run() added an error, and a task with errors counts as failed.
  EXPECT_EQ(done.status, u"処理は失敗しました。");
  EXPECT_EQ(done.newLines, std::vector<std::u16string>{u"stopped"});
  EXPECT_TRUE(dialog.onClose());
}

}  // namespace
}  // namespace userdata
