/*
 * Holds the flows behind the tool's dialogs, without any widget code: the view calls in, and the
 * flows ask the player back through UserDataUi. The main dialog turns each action into a task,
 * which a progress dialog starts and then polls by timer until it ends. The save folder is not
 * cached between actions, so a switch takes effect at the next one. The program takes the game's
 * lock before it touches the save folder.
 */
#include "tools/userdata/dialogs.h"

#include "framework/core/wformat.h"
#include "framework/io/i18n.h"
#include "framework/io/save_folder_restore.h"
#include "framework/platform/file.h"
#include "framework/platform/shell.h"
#include "tools/common/running_game.h"
#include "tools/common/tool_catalog.h"
#include "tools/userdata/save_tasks.h"
#include "tools/userdata/string_table.h"

namespace userdata {

using kivtools::MessageAnswer;
using kivtools::MessageButtons;

// ---- CMainDlg

CMainDlg::CMainDlg(const AppInfo& info, UserDataUi& ui)
    : openInShell([](const std::u16string& folder) {
        // A start that gives no opening counts as failure; otherwise the outcome is what wait
        // reports.
        const auto opening = vell::platform::ShellOpening::start(folder);
        return opening && opening->wait();
      }),
      info_(info),
      ui_(ui) {}

std::u16string CMainDlg::saveFolderText() const { return getSaveFolder(info_).folder; }

void CMainDlg::errorBox(int id) { ui_.messageBox(loadString(id), errorCaption(), MessageButtons::Ok); }

void CMainDlg::runTask(std::unique_ptr<Task> task, int titleId) {
  CProgressDlg progress(std::move(task), loadString(titleId));
  ui_.runProgressDialog(progress);
}

void CMainDlg::onSwitchFolder() {
  CSwitchDlg dialog(info_, ui_);
  ui_.runSwitchDialog(dialog);
}

void CMainDlg::onBackUp() {
  // No value means the listing failed, an empty list that there is nothing to pack. Both are
  // settled before the player has to name a zip file.
  const auto files = listSaveFiles(getSaveFolder(info_).folder, info_.saveFiles, false);
  if (!files) return errorBox(IDS_LIST_FOR_BACKUP_FAILED);
  if (files->empty()) return errorBox(IDS_NOTHING_TO_BACK_UP);
  const std::u16string zipPath = ui_.askZipFileToSave(loadString(IDS_TITLE_BACKUP));
  if (zipPath.empty()) return;
  runTask(std::make_unique<PackSaveDataTask>(zipPath, *files), IDS_TITLE_BACKUP);
}

void CMainDlg::onRestore() {
  const std::u16string zipPath = ui_.askZipFileToOpen(loadString(IDS_TITLE_RESTORE));
  if (zipPath.empty()) return;
  if (ui_.messageBox(loadString(IDS_CONFIRM_RESTORE), confirmCaption(), MessageButtons::OkCancel) != MessageAnswer::Ok)
    return;
  runTask(std::make_unique<UnpackSaveDataTask>(zipPath, info_), IDS_TITLE_RESTORE);
}

void CMainDlg::onDelete() {
  if (ui_.messageBox(loadString(IDS_CONFIRM_DELETE), confirmCaption(), MessageButtons::OkCancel) != MessageAnswer::Ok)
    return;
  runTask(std::make_unique<DeleteSaveDataTask>(info_), IDS_TITLE_DELETE);
}

void CMainDlg::onOpenFolder() {
  const std::u16string folder = getSaveFolder(info_).folder;
  // An empty folder is reported without calling the file manager.
  if (folder.empty() || !openInShell(folder)) errorBox(IDS_OPEN_FOLDER_FAILED);
}

// ---- CSwitchDlg

CSwitchDlg::CSwitchDlg(const AppInfo& info, UserDataUi& ui) : info_(info), ui_(ui) {}

void CSwitchDlg::open() {
  const auto [kind, folder] = readSaveFolderChoice(info_);
  kind_ = kind;
  folder_ = folder;
}

std::u16string CSwitchDlg::radioText(int kind) {
  switch (kind) {
    case 1: return u"任意";
    case 2: return vell::i18n::translate("Application Data");
    case 3: return u"プログラムが置いてあるフォルダ";
  }
  return {};
}

// A kind outside 1 to 3 becomes 0, none checked, which onOk later stores as kind 2.
void CSwitchDlg::onRadio(int kind) { kind_ = kind >= 1 && kind <= 3 ? kind : 0; }

void CSwitchDlg::onBrowse() {
  const std::u16string chosen = ui_.askFolder(loadString(IDS_CHOOSE_FOLDER_TITLE), folder_);
  if (!chosen.empty()) folder_ = chosen;
}

bool CSwitchDlg::onOk() {
  const int kind = kind_ >= 1 && kind_ <= 3 ? kind_ : 2;
  // The cut comes before the folder check, so the path checked is the path stored: of 300 units
  // the first 259 count for both.
  const std::u16string text = folder_.substr(0, kMaxFolderText);
  if (kind == 1 && vell::platform::getPathKind(text) != vell::platform::PathKind::Directory) {
    ui_.messageBox(loadString(IDS_NOT_A_FOLDER), errorCaption(), MessageButtons::Ok);
    return false;
  }
  if (!setSaveFolder(info_, kind, text)) ui_.messageBox(loadString(IDS_SET_FOLDER_FAILED), errorCaption(), MessageButtons::Ok);
  return true;
}

// ---- CProgressDlg

CProgressDlg::CProgressDlg(std::unique_ptr<Task> task, std::u16string title)
    : task_(std::move(task)), title_(std::move(title)) {}

CProgressDlg::~CProgressDlg() = default;

void CProgressDlg::fillProgress(View& view) {
  const Task::Progress p = task_->getProgress();
  view.tenThousandths = p.tenThousandths;
  view.counter = vell::core::wformat(u"(%I64d/%I64d)", p.position, p.total);
  const std::size_t count = task_->getLogCount();
  for (; shownLines_ < count; ++shownLines_) view.newLines.push_back(task_->getLogLine(shownLines_));
}

CProgressDlg::View CProgressDlg::open() {
  task_->start();
  View view;
  view.status = u"処理中です。";
  view.counter = u"(1/5)";
  return view;
}

CProgressDlg::View CProgressDlg::tick() {
  View view;
  // The end is looked for before the progress is read. In the other order, lines logged between
  // the two steps would be missed, because the timer stops after this tick.
  if (!finished_ && !task_->isRunning()) finished_ = true;
  fillProgress(view);
  if (finished_) {
    view.timerRunning = false;
    view.cancelEnabled = false;
    view.closeEnabled = true;
    view.status = loadString(task_->succeeded() ? IDS_TASK_SUCCEEDED : IDS_TASK_FAILED);
  }
  return view;
}

void CProgressDlg::onCancel() { task_->cancel(); }

// Asks the task itself, so this can turn true before a tick has noticed the end.
bool CProgressDlg::onClose() const { return !task_->isRunning(); }

// ---- The program

int toolMain(const std::vector<std::u16string>& arguments, UserDataUi& ui) {
  kivtools::loadToolCatalog();
  AppInfo info;
  if (!info.load(arguments, ui)) return 0;
  // Lives until the function returns, so it spans both the recovery and the main dialog.
  vell::platform::InstanceLock lock;
  const kivtools::RunningGameTexts texts{loadString(IDS_GAME_RUNNING), loadString(IDS_GAME_RUNNING_CAPTION)};
  if (!kivtools::takeGameLock(lock, info.globalAppId, info.title, texts, ui)) return 0;
  // Under the game's lock nobody else works in the save folder.
  vell::io::recoverInterruptedRestores(getSaveFolder(info).folder, info.saveFiles.extension);
  CMainDlg dialog(info, ui);
  ui.runMainDialog(dialog);
  return dialog.result();
}

}  // namespace userdata
