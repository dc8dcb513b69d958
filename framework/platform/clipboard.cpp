#include "framework/platform/clipboard.h"

#include "framework/platform/platform.h"
#include "framework/platform/shell_backends.h"

namespace vell::platform {

bool setClipboardText(const std::u16string& text) {
  const std::u16string upToNul = text.substr(0, text.find(u'\0'));
  return backendKind() == BackendKind::Headless ? detail::headlessSetClipboardText(upToNul)
                                                : detail::sdlSetClipboardText(upToNul);
}

bool getClipboardText(std::u16string& text) {
  return backendKind() == BackendKind::Headless ? detail::headlessGetClipboardText(text)
                                                : detail::sdlGetClipboardText(text);
}

}  // namespace vell::platform
