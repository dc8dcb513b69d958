/*
 * Runs the tool from its arguments to its exit code and carries out the sheet's reset and OK.
 * Start-up picks the scenario, loads it and takes the game's lock; only then is the sheet built on
 * the loaded record and handed to the UI, which calls back into it.
 */
#include "tools/settings/property_sheet.h"

#include "tools/common/running_game.h"

namespace proptool {

using kivtools::MessageAnswer;
using kivtools::MessageButtons;

CKivPropertySheet::CKivPropertySheet(const AppInfo& info, SettingsUi& ui) : info_(info), ui_(ui), page_(info) {}

// The defaults replace the page's values in memory only; they are written when OK follows. Cancel
// after a reset does not bring the deleted settings back.
std::optional<CKivScreenPropertyPage::Controls> CKivPropertySheet::onReset() {
  if (ui_.messageBox(u"ゲーム内で設定する項目も含めて全ての設定を初期状態に戻します。よろしいですか？", kConfirmCaption,
                     MessageButtons::OkCancel) != MessageAnswer::Ok)
    return std::nullopt;
  // A game without a settings key has nothing stored to delete.
  if (deleteSettingsKey() == ResetResult::Failed)
    ui_.messageBox(u"設定を初期化できませんでした。", kErrorCaption, MessageButtons::Ok);
  return page_.reloadDefaults();
}

void CKivPropertySheet::onOk(const CKivScreenPropertyPage::Controls& controls) {
  // Must come before saving, which writes the page's values and not the controls.
  page_.collectControls(controls);
  // Set before the save, so the exit code is 1 even when saving fails.
  result_ = 1;
  if (!page_.saveSettings()) ui_.messageBox(u"設定を保存できませんでした。", kErrorCaption, MessageButtons::Ok);
}

bool startup(const std::vector<std::u16string>& arguments, SettingsUi& ui, AppInfo& info,
             vell::platform::InstanceLock& lock) {
  const std::u16string path = findScenarioFile(arguments, ui);
  if (path.empty()) return false;
  // Loading comes before the lock, because the lock's id and the title in its box are read from
  // the scenario.
  if (!info.load(path)) {
    ui.messageBox(u"シナリオファイルが開けませんでした。", kErrorCaption, MessageButtons::Ok);
    return false;
  }
  const kivtools::RunningGameTexts texts{
      u"外部設定ツールは設定対象のアプリケーションと同時には実行できません。\nアプリケーション「%s」を終了させてからOKボタンを押してください。",
      u"外部設定ツール : アプリケーション終了のお願い"};
  return kivtools::takeGameLock(lock, info.globalAppId, info.title, texts, ui);
}

int toolMain(const std::vector<std::u16string>& arguments, SettingsUi& ui) {
  AppInfo info;
  // Declared here so that the lock outlives the sheet, which refers to the info record as well.
  vell::platform::InstanceLock lock;
  if (!startup(arguments, ui, info, lock)) return 0;
  CKivPropertySheet sheet(info, ui);
  ui.runPropertySheet(sheet);
  return sheet.result();
}

}  // namespace proptool
