#pragma once
// The settings tool's property sheet in GTK 3: a view of tools/settings/property_sheet.h.
#include "tools/settings/property_sheet.h"

namespace proptool {

class GtkSettingsUi : public SettingsUi {
 public:
  kivtools::MessageAnswer messageBox(const std::u16string& text, const std::u16string& caption,
                                     kivtools::MessageButtons buttons) override;
  int chooseScenario(const std::u16string& caption, const std::vector<std::u16string>& candidates) override;
  void runPropertySheet(CKivPropertySheet& sheet) override;
};

}  // namespace proptool
