// kiv5_userdataman: the save-data tool of the game (back up, restore and delete its save data,
// choose where the game keeps it).
#include <cstdio>

#include "tools/common/gtk_tool_ui.h"
#include "tools/userdata/gtk_userdata_ui.h"

int main(int argc, char** argv) {
  if (!kivtools::gtk::initialize(argc, argv)) {
    std::fputs("kiv5_userdataman: no display to show the tool on\n", stderr);
    return 1;
  }
  userdata::GtkUserDataUi ui;
  return userdata::toolMain(kivtools::gtk::arguments(argc, argv), ui);
}
