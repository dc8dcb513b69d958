#pragma once
// The system clipboard's text (CF_UNICODETEXT). The SDL backend uses SDL's clipboard (starting
// SDL's video part on first use when no window has); the headless backend keeps a string.
// Main thread only.
#include <string>

namespace vell::platform {

// Puts the text on the clipboard (up to its first NUL); false when the clipboard refuses it.
bool setClipboardText(const std::u16string& text);
// False when the clipboard holds no text or cannot be read.
bool getClipboardText(std::u16string& text);

}  // namespace vell::platform
