#pragma once
// Test controls of the headless backend's clipboard, save dialog and user name.
#include <functional>
#include <optional>
#include <string>

#include "framework/platform/dialog.h"

namespace vell::platform::headless {

// Answers every save question; empty means cancelled. Without a handler the answer is
// "cancelled" with a reason.
void setSaveFileDialogHandler(std::function<std::u16string(const SaveFileRequest&)> handler);
// Makes the clipboard refuse (or accept again) every use, as a clipboard held by another
// program does.
void setClipboardAvailable(bool available);
// Replaces the login name the platform reports (an empty one: the name is unavailable);
// nothing restores the real one.
void setUserName(std::optional<std::u16string> name);
// Empties the clipboard and forgets the handler, the refusal and the user name.
void resetShell();

}  // namespace vell::platform::headless
