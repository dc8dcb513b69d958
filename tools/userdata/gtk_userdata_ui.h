/*
 * Declares the GTK implementation of the UserDataUi interface: message boxes, the scenario choice,
 * the three dialogs and the file and folder pickers. main() creates one after GTK is initialized
 * and hands it to toolMain.
 */
#pragma once
// The save-data tool's dialogs in GTK 3: views of the flows in tools/userdata/dialogs.h.
#include "tools/userdata/dialogs.h"

namespace userdata {

// Declares no data members, so one dialog call leaves nothing here for the next.
class GtkUserDataUi : public UserDataUi {
 public:
  kivtools::MessageAnswer messageBox(const std::u16string& text, const std::u16string& caption,
                                     kivtools::MessageButtons buttons) override;
  int chooseScenario(const std::u16string& caption, const std::vector<std::u16string>& candidates) override;
  void runMainDialog(CMainDlg& dialog) override;
  void runSwitchDialog(CSwitchDlg& dialog) override;
  void runProgressDialog(CProgressDlg& dialog) override;
  std::u16string askZipFileToSave(const std::u16string& title) override;
  std::u16string askZipFileToOpen(const std::u16string& title) override;
  std::u16string askFolder(const std::u16string& title, const std::u16string& current) override;
};

}  // namespace userdata
