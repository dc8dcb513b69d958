/*
 * Stands in for the clipboard, the save dialog and the login name with one static state, which
 * tests set and the backend's methods read.
 */
#include "framework/platform/headless/headless_shell.h"

#include <optional>

#include "framework/platform/headless/headless_backend.h"

namespace vell::platform {
namespace {

struct ShellState {
  // Unset until something is copied; a copied empty string still counts as text and reads back
  // successfully.
  std::optional<std::u16string> clipboard;
  bool available = true;
  std::function<std::u16string(const SaveFileRequest&)> saveHandler;
  std::optional<std::u16string> userName;
};

ShellState& state() {
  static ShellState s;
  return s;
}

}  // namespace

namespace headless {

void setSaveFileDialogHandler(std::function<std::u16string(const SaveFileRequest&)> handler) {
  state().saveHandler = std::move(handler);
}

void setClipboardAvailable(bool available) { state().available = available; }

void setUserName(std::optional<std::u16string> name) { state().userName = std::move(name); }

void resetShell() { state() = ShellState{}; }

// A name set to the empty string is returned as it is; only an unset one falls through to the base
// class.
std::u16string HeadlessBackend::userName() { return state().userName ? *state().userName : Backend::userName(); }

bool HeadlessBackend::setClipboardText(const std::u16string& text) {
  // Refusing leaves the stored text alone, so it reads back once the clipboard is available again.
  if (!state().available) return false;
  state().clipboard = text;
  return true;
}

bool HeadlessBackend::getClipboardText(std::u16string& text) {
  if (!state().available || !state().clipboard) return false;
  text = *state().clipboard;
  return true;
}

std::u16string HeadlessBackend::askSaveFilePath(const SaveFileRequest& request, std::u16string* whyNot) {
  if (!state().saveHandler) {
    // The reason tells a missing handler from a cancelled dialog, as both give an empty path.
    if (whyNot) *whyNot = u"the headless backend has no answer set";
    return {};
  }
  return state().saveHandler(request);
}

}  // namespace headless
}  // namespace vell::platform
