#pragma once
// The save-data tool's three dialogs as their flows: what each control does and what each shows.
// The toolkit's views (tools/userdata/gtk_userdata_ui.cpp) draw these states and forward the
// player's actions; the flows ask the player through `UserDataUi`.
//   CMainDlg      "セーブデータ管理ツール": the save folder, switch, back up, restore, delete,
//                 open, and "終了";
//   CSwitchDlg    "セーブフォルダの切り替え": where the game keeps its save data;
//   CProgressDlg  one task with its progress bar, counter, log, "中断" and "閉じる".
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/common/tool_ui.h"
#include "tools/userdata/app_info.h"
#include "tools/userdata/task.h"

namespace userdata {

class CMainDlg;
class CSwitchDlg;
class CProgressDlg;

class UserDataUi : public kivtools::ToolUi {
 public:
  // Each runs the dialog modally (owned by the dialog open now, if any) until it ends.
  virtual void runMainDialog(CMainDlg& dialog) = 0;
  virtual void runSwitchDialog(CSwitchDlg& dialog) = 0;
  virtual void runProgressDialog(CProgressDlg& dialog) = 0;
  // The system's file dialogs for zip files: filter "ZIP files(*.zip)" for "*.zip". Saving adds
  // ".zip" to a name typed without it and asks before it overwrites; opening wants an existing
  // file. The chosen path, or empty when cancelled.
  virtual std::u16string askZipFileToSave(const std::u16string& title) = 0;
  virtual std::u16string askZipFileToOpen(const std::u16string& title) = 0;
  // The folder browser (folders only), starting at `current` when it is one; empty when
  // cancelled.
  virtual std::u16string askFolder(const std::u16string& title, const std::u16string& current) = 0;
};

class CMainDlg {
 public:
  CMainDlg(const AppInfo& info, UserDataUi& ui);

  // The text of the save-folder field (1009): the folder the rule gives now.
  std::u16string saveFolderText() const;
  void onSwitchFolder();   // 1001
  void onBackUp();         // 1002
  void onRestore();        // 1003
  void onDelete();         // 1004
  void onOpenFolder();     // 1018
  // "終了" (2, also the window's close button and Escape) and the command 1 end the dialog;
  // the command that ended it is the dialog's result, and the tool's exit code.
  static constexpr int kOkCommand = 1;
  static constexpr int kQuitCommand = 2;
  void onEnd(int command) { result_ = command; }
  int result() const { return result_; }

  // How the folder is shown in the desktop's file manager (true on success).
  std::function<bool(const std::u16string&)> openInShell;

 private:
  void runTask(std::unique_ptr<Task> task, int titleId);
  void errorBox(int id);

  const AppInfo& info_;
  UserDataUi& ui_;
  int result_ = kQuitCommand;
};

class CSwitchDlg {
 public:
  CSwitchDlg(const AppInfo& info, UserDataUi& ui);

  // Opening: the stored choice.
  void open();
  // The radios: 1008 "任意" (kind 1), 1006 "Application Data" (kind 2, through the tools'
  // catalog), 1007 "プログラムが置いてあるフォルダ" (kind 3). A click checks one; 0 is none
  // checked.
  static std::u16string radioText(int kind);
  int checkedKind() const { return kind_; }
  void onRadio(int kind);
  // The edit (1009) and the browse button (1010) are usable only with 1008.
  bool folderEditable() const { return kind_ == 1; }
  const std::u16string& folderText() const { return folder_; }
  void setFolderText(std::u16string text) { folder_ = std::move(text); }
  void onBrowse();
  // OK: true when the dialog closes (the choice was stored, or a box said why not); false
  // when it stays open (a kind-1 folder that does not exist).
  bool onOk();

  static constexpr std::size_t kMaxFolderText = 259;

 private:
  const AppInfo& info_;
  UserDataUi& ui_;
  int kind_ = 0;
  std::u16string folder_;
};

class CProgressDlg {
 public:
  CProgressDlg(std::unique_ptr<Task> task, std::u16string title);
  ~CProgressDlg();

  const std::u16string& title() const { return title_; }

  // What the dialog shows; `newLines` holds the log lines since the previous update.
  struct View {
    std::u16string status;  // 1017
    int tenThousandths = 0;  // 1011, range 0 to 10000
    std::u16string counter;  // 1021, "(position/total)"
    std::vector<std::u16string> newLines;  // appended to 1020, the last one selected
    bool cancelEnabled = true;  // 1014 "中断"
    bool closeEnabled = false;  // 1013 "閉じる"
    bool timerRunning = true;
  };
  // Opening: starts the task.
  View open();
  // One tick of the 250 ms timer; the tick after the task ended stops the timer, swaps the
  // buttons and shows the outcome.
  View tick();
  // "中断": asks the task to stop; the dialog stays until it has ended.
  void onCancel();
  // "閉じる" and the window's close button: true when the dialog may close (the task ended).
  bool onClose() const;

  static constexpr int kTimerMs = 250;

 private:
  void fillProgress(View& view);

  std::unique_ptr<Task> task_;
  std::u16string title_;
  std::size_t shownLines_ = 0;
  bool finished_ = false;
};

// The program: finds the game, refuses while it runs, puts back what an interrupted restore
// left (framework/io/save_folder_restore.h), shows the main dialog. The exit code: the main
// dialog's result, 0 when the tool ends before it.
int toolMain(const std::vector<std::u16string>& arguments, UserDataUi& ui);

}  // namespace userdata
