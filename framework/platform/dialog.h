#pragma once
// The save-file question (GetSaveFileNameW). SDL has no file dialog, so the SDL backend asks
// through "zenity" or "kdialog" when one is installed, started with an argument vector (never a
// shell: the title and the file name are data); while it runs, the window keeps answering the
// window system and input meant for it is dropped afterwards, as a modal dialog would. With
// neither program the answer is "cancelled" with the reason. The headless backend answers as
// the test says (framework/platform/headless/headless_shell.h). Main thread only.
#include <string>

#include "framework/platform/win32_defs.h"

namespace vell::platform {

struct SaveFileRequest {
  HWND owner = 0;
  std::u16string initialName;  // a name or a path; a relative one is taken from the current folder
  std::u16string title;
  std::u16string filterName;
  std::u16string extension;    // without its dot; filter "*.<extension>" and the default extension
};

// The chosen path, or empty when cancelled. When no dialog could be shown, `whyNot` (may be null)
// receives the reason; it is left empty when the player cancelled.
std::u16string askSaveFilePath(const SaveFileRequest& request, std::u16string* whyNot = nullptr);

namespace detail {
// Asks through an external dialog program (the SDL backend's way); `whileWaiting` runs about
// every 50 ms while the program is up. `ownerWindowId` (the owner's X11 window, 0 for none)
// keeps the dialog above the owner.
std::u16string askSaveFilePathThroughProgram(const SaveFileRequest& request, unsigned long ownerWindowId,
                                             void (*whileWaiting)(), std::u16string* whyNot);
}  // namespace detail

}  // namespace vell::platform
