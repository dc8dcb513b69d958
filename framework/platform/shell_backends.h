#pragma once
// Internal: the backends' parts of the clipboard and the save dialog.
#include <string>

#include "framework/platform/dialog.h"

namespace vell::platform::detail {

bool sdlSetClipboardText(const std::u16string& text);
bool sdlGetClipboardText(std::u16string& text);
std::u16string sdlAskSaveFilePath(const SaveFileRequest& request, std::u16string* whyNot);

// True when a test has set the login name.
bool headlessUserName(std::u16string& name);
bool headlessSetClipboardText(const std::u16string& text);
bool headlessGetClipboardText(std::u16string& text);
std::u16string headlessAskSaveFilePath(const SaveFileRequest& request, std::u16string* whyNot);

}  // namespace vell::platform::detail
