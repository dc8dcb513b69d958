#include "engine/windows/runtime_file_checker.h"

#include <algorithm>

#include "framework/core/window_win32.h"
#include "framework/io/i18n.h"
#include "framework/io/number_text.h"
#include "framework/platform/message_box.h"

namespace kiv {
namespace {

char16_t foldCase(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// The order of a sorted list box: letters without case, then the exact text.
bool listOrder(const std::u16string& a, const std::u16string& b) {
  const auto folded = [](char16_t x, char16_t y) { return foldCase(x) < foldCase(y); };
  if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), folded)) return true;
  if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), folded)) return false;
  return a < b;
}

}  // namespace

std::u16string RuntimeFileCheckerWindow::makeText() const {
  std::vector<std::u16string> names = missing_ ? *missing_ : std::vector<std::u16string>();
  std::sort(names.begin(), names.end(), listOrder);
  std::u16string text = vell::i18n::translate("The following files is missing.");
  text += u"\n\n";
  const std::size_t shown = std::min(names.size(), kMaxListedFiles);
  for (std::size_t i = 0; i < shown; ++i) text += names[i] + u"\n";
  if (names.size() > shown) {
    // Without words, so it needs no translation: the catalog is the program's fixed one.
    text += u"... (+" + vell::text::intToWString(static_cast<std::int32_t>(names.size() - shown)) + u")\n";
  }
  text += u"\n";
  text += vell::i18n::translate("Try re-install and restart application.");
  return text;
}

int RuntimeFileCheckerWindow::doModal(const std::shared_ptr<vell::core::Window>& owner) {
  using namespace vell::platform;
  MessageBoxRequest request;
  vell::core::WindowWin32* native = vell::core::WindowWin32::fromWindow(owner.get());
  request.owner = native ? native->getRaw().hwnd : 0;
  request.text = makeText();
  request.caption = vell::i18n::translate("Runtime File Checker Error");
  request.type = MB_ICONERROR;
  request.buttons = {{kAbort, vell::i18n::translate("Abort")}, {kContinue, vell::i18n::translate("Continue")}};
  // Abort is the default button, and closing the box is Abort too.
  request.defaultId = kAbort;
  request.escapeId = kAbort;
  return showMessageBox(request);
}

}  // namespace kiv
