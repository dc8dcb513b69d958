/*
 * Turns a combined flags value into an explicit list of buttons with a default and an escape
 * answer, then passes that request to the backend. `messageBox` does both steps, while a caller
 * with its own buttons enters at `showMessageBox`. Either way an answer of 0 sends caption and
 * text to standard error.
 */
#include "framework/platform/message_box.h"

#include <cstdio>

#include "framework/platform/backend.h"
#include "framework/platform/utf.h"

namespace vell::platform {

namespace {

MessageBoxButton button(int id) {
  switch (id) {
    case IDOK: return {id, u"OK"};
    case IDCANCEL: return {id, u"Cancel"};
    case IDABORT: return {id, u"Abort"};
    case IDRETRY: return {id, u"Retry"};
    case IDIGNORE: return {id, u"Ignore"};
    case IDYES: return {id, u"Yes"};
    case IDNO: return {id, u"No"};
    case IDTRYAGAIN: return {id, u"Try Again"};
    case IDCONTINUE: return {id, u"Continue"};
    default: return {id, u"?"};
  }
}

}  // namespace

MessageBoxRequest makeMessageBoxRequest(HWND owner, std::u16string_view text, std::u16string_view caption,
                                        std::uint32_t type) {
  MessageBoxRequest r;
  r.owner = owner;
  r.text.assign(text);
  r.caption.assign(caption);
  r.type = type;
  std::vector<int> ids;
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: ids = {IDOK, IDCANCEL}; r.escapeId = IDCANCEL; break;
    case MB_ABORTRETRYIGNORE: ids = {IDABORT, IDRETRY, IDIGNORE}; r.escapeId = IDABORT; break;
    case MB_YESNOCANCEL: ids = {IDYES, IDNO, IDCANCEL}; r.escapeId = IDCANCEL; break;
    case MB_YESNO: ids = {IDYES, IDNO}; r.escapeId = IDNO; break;
    case MB_RETRYCANCEL: ids = {IDRETRY, IDCANCEL}; r.escapeId = IDCANCEL; break;
    case MB_CANCELTRYCONTINUE: ids = {IDCANCEL, IDTRYAGAIN, IDCONTINUE}; r.escapeId = IDCANCEL; break;
    // Takes MB_OK as well as the values 7 to 15 that name no button set.
    default: ids = {IDOK}; r.escapeId = IDOK; break;
  }
  for (int id : ids) r.buttons.push_back(button(id));
  // The default-button bits become an index into `ids`: MB_DEFBUTTON2 is 0x100, so 1, which for
  // MB_YESNO picks IDNO. An index past the last button falls back to the first: MB_DEFBUTTON3
  // gives 2, and with two buttons that becomes 0, IDYES.
  std::size_t def = (type & MB_DEFMASK) >> 8;
  if (def >= ids.size()) def = 0;
  r.defaultId = ids[def];
  return r;
}

int messageBox(HWND owner, std::u16string_view text, std::u16string_view caption, std::uint32_t type) {
  return showMessageBox(makeMessageBoxRequest(owner, text, caption, type));
}

int showMessageBox(const MessageBoxRequest& request) {
  const int answer = detail::backend().showMessageBox(request);
  if (answer == 0) {
    // No box could be shown: the text must not be lost.
    std::fprintf(stderr, "[%s] %s\n", utf16ToUtf8(request.caption).c_str(), utf16ToUtf8(request.text).c_str());
    std::fflush(stderr);
  }
  return answer;
}

}  // namespace vell::platform
