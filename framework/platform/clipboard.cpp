/*
 * Hands clipboard text to and from the running backend.
 */
#include "framework/platform/clipboard.h"

#include "framework/platform/backend.h"

namespace vell::platform {

bool setClipboardText(const std::u16string& text) {
  // Without a NUL, find answers npos and substr keeps the whole text.
  return detail::backend().setClipboardText(text.substr(0, text.find(u'\0')));
}

bool getClipboardText(std::u16string& text) { return detail::backend().getClipboardText(text); }

}  // namespace vell::platform
