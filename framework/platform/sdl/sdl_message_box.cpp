/*
 * Shows a modal message box through SDL and returns the id of the chosen button. The request's
 * UTF-16 strings are converted to UTF-8 locals that outlive the blocking call, because SDL's
 * structures only point at them. The parent window comes from a lookup function kept in an atomic,
 * which may be installed at any time before a box is shown. A result of 0 means that there were no
 * buttons or that SDL failed.
 */
#include "framework/platform/sdl/sdl_message_box.h"

#include <atomic>
#include <string>
#include <vector>

#include "framework/platform/sdl/sdl_backend.h"
#include "framework/platform/utf.h"

namespace vell::platform {
namespace sdl {
namespace {
std::atomic<MessageBoxOwnerLookup>& ownerLookup() {
  static std::atomic<MessageBoxOwnerLookup> lookup{nullptr};
  return lookup;
}
}  // namespace

void setMessageBoxOwnerLookup(MessageBoxOwnerLookup lookup) { ownerLookup().store(lookup); }

int SdlBackend::showMessageBox(const MessageBoxRequest& request) {
  if (request.buttons.empty()) return 0;
  const std::string text = utf16ToUtf8(request.text);
  const std::string caption = utf16ToUtf8(request.caption);
  std::vector<std::string> labels;
  labels.reserve(request.buttons.size());
  std::vector<SDL_MessageBoxButtonData> buttons;
  for (const auto& b : request.buttons) {
    labels.push_back(utf16ToUtf8(b.label));
    SDL_MessageBoxButtonData d{};
    if (b.id == request.defaultId) d.flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    if (b.id == request.escapeId) d.flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    d.buttonid = b.id;
    buttons.push_back(d);
  }
  // Pointers are taken once labels has its final size: a short string keeps its characters inside
  // itself, so moving it would leave them dangling.
  for (std::size_t i = 0; i < buttons.size(); ++i) buttons[i].text = labels[i].c_str();

  SDL_MessageBoxData data{};
  switch (request.type & MB_ICONMASK) {
    case MB_ICONERROR: data.flags = SDL_MESSAGEBOX_ERROR; break;
    case MB_ICONWARNING: data.flags = SDL_MESSAGEBOX_WARNING; break;
    case MB_ICONQUESTION:
    case MB_ICONINFORMATION: data.flags = SDL_MESSAGEBOX_INFORMATION; break;
    default: break;
  }
  data.flags |= SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  // Loaded once, so the null test and the call use the same function.
  const auto lookup = ownerLookup().load();
  data.window = (lookup && request.owner) ? lookup(request.owner) : nullptr;
  data.title = caption.c_str();
  data.message = text.c_str();
  data.numbuttons = static_cast<int>(buttons.size());
  data.buttons = buttons.data();
  // Stays negative when no button was chosen, which the code below turns into the escape id, or
  // the default id if the escape id is 0.
  int chosen = -1;
  if (SDL_ShowMessageBox(&data, &chosen) != 0) return 0;
  // Closed through its window rather than a button.
  if (chosen < 0) return request.escapeId ? request.escapeId : request.defaultId;
  return chosen;
}

}  // namespace sdl
}  // namespace vell::platform
