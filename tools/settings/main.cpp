// kiv5_settings: the settings tool of the game (its full-screen and window options, and a reset
// of all its settings).
#include <cstdio>

#include "framework/platform/platform.h"
#include "framework/platform/window.h"
#include "tools/common/gtk_tool_ui.h"
#include "tools/settings/gtk_settings_ui.h"

int main(int argc, char** argv) {
  if (!kivtools::gtk::initialize(argc, argv)) {
    std::fputs("kiv5_settings: no display to show the tool on\n", stderr);
    return 1;
  }
  // The display modes come from the platform's video side; without it only "自動" and the
  // stored values are offered.
  vell::platform::initialize();
  vell::platform::initializeVideo();
  proptool::GtkSettingsUi ui;
  const int code = proptool::toolMain(kivtools::gtk::arguments(argc, argv), ui);
  vell::platform::shutdown();
  return code;
}
