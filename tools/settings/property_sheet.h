#pragma once
// The settings tool's property sheet: caption <title> + "の設定", the display page, OK and
// "キャンセル", and "初期化", which resets every setting of the game after a question.
#include <optional>
#include <string>
#include <vector>

#include "framework/platform/single_instance.h"
#include "tools/common/tool_ui.h"
#include "tools/settings/app_info.h"
#include "tools/settings/screen_page.h"
#include "tools/settings/settings_key.h"

namespace proptool {

class CKivPropertySheet;

class SettingsUi : public kivtools::ToolUi {
 public:
  // Runs the sheet modally until OK or Cancel ends it.
  virtual void runPropertySheet(CKivPropertySheet& sheet) = 0;
};

class CKivPropertySheet {
 public:
  CKivPropertySheet(const AppInfo& info, SettingsUi& ui);

  std::u16string caption() const { return info_.title + u"の設定"; }
  CKivScreenPropertyPage& page() { return page_; }

  // "初期化" (1013): asks; on OK deletes the game's settings (a failure is reported) and shows
  // the defaults. The controls to show afterwards, or nothing when the player declined.
  std::optional<CKivScreenPropertyPage::Controls> onReset();
  // OK: the page's values written; a failure is reported. The sheet closes either way.
  void onOk(const CKivScreenPropertyPage::Controls& controls);
  // The sheet's result, the tool's exit code: 1 once OK applied the page, else 0 (Cancel, the
  // window's close button; a reset alone applies nothing).
  int result() const { return result_; }
  // Leaving the page (PSN_KILLACTIVE): the controls' values taken.
  void onLeavePage(const CKivScreenPropertyPage::Controls& controls) { page_.collectControls(controls); }

  // Deletes what the game stores (tools/settings/settings_key.h).
  ResetResult deleteSettingsKey() { return resetGameSettings(info_); }

 private:
  const AppInfo& info_;
  SettingsUi& ui_;
  CKivScreenPropertyPage page_;
  int result_ = 0;
};

// Start-up: the scenario, its identity and the running-game check (the lock is held in `lock`
// until the program ends). False when the tool is to end.
bool startup(const std::vector<std::u16string>& arguments, SettingsUi& ui, AppInfo& info,
             vell::platform::InstanceLock& lock);

// The program: start-up, then the sheet. The exit code: the sheet's result, 0 when the tool ends
// before it.
int toolMain(const std::vector<std::u16string>& arguments, SettingsUi& ui);

}  // namespace proptool
