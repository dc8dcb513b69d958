#pragma once
// Modal message boxes (MessageBoxW): a text, a caption, buttons chosen by the Win32 MB_ type
// flags, and the Win32 id of the button the user chose. The SDL backend shows a real box and
// blocks the calling thread until it is closed; the headless backend records every box and
// answers as the test scripted (headless/headless_message_box.h).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/platform/win32_defs.h"

namespace vell::platform {

// Type flags, with their Windows values.
constexpr std::uint32_t MB_OK = 0x0;
constexpr std::uint32_t MB_OKCANCEL = 0x1;
constexpr std::uint32_t MB_ABORTRETRYIGNORE = 0x2;
constexpr std::uint32_t MB_YESNOCANCEL = 0x3;
constexpr std::uint32_t MB_YESNO = 0x4;
constexpr std::uint32_t MB_RETRYCANCEL = 0x5;
constexpr std::uint32_t MB_CANCELTRYCONTINUE = 0x6;
constexpr std::uint32_t MB_TYPEMASK = 0xF;
constexpr std::uint32_t MB_ICONHAND = 0x10;
constexpr std::uint32_t MB_ICONERROR = MB_ICONHAND;
constexpr std::uint32_t MB_ICONSTOP = MB_ICONHAND;
constexpr std::uint32_t MB_ICONQUESTION = 0x20;
constexpr std::uint32_t MB_ICONEXCLAMATION = 0x30;
constexpr std::uint32_t MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr std::uint32_t MB_ICONASTERISK = 0x40;
constexpr std::uint32_t MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr std::uint32_t MB_ICONMASK = 0xF0;
constexpr std::uint32_t MB_DEFBUTTON1 = 0x000;
constexpr std::uint32_t MB_DEFBUTTON2 = 0x100;
constexpr std::uint32_t MB_DEFBUTTON3 = 0x200;
constexpr std::uint32_t MB_DEFBUTTON4 = 0x300;
constexpr std::uint32_t MB_DEFMASK = 0xF00;
constexpr std::uint32_t MB_APPLMODAL = 0x0000;
constexpr std::uint32_t MB_SYSTEMMODAL = 0x1000;
constexpr std::uint32_t MB_TASKMODAL = 0x2000;
constexpr std::uint32_t MB_SETFOREGROUND = 0x10000;
constexpr std::uint32_t MB_TOPMOST = 0x40000;

// Results: the id of the chosen button (0 when no box could be shown).
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDTRYAGAIN = 10;
constexpr int IDCONTINUE = 11;

struct MessageBoxButton {
  int id = 0;
  std::u16string label;
};

// Everything a box shows; `messageBox` fills it from the type flags, callers with buttons of
// their own fill it themselves.
struct MessageBoxRequest {
  HWND owner = 0;  // 0: no owner window
  std::u16string text;
  std::u16string caption;
  std::uint32_t type = MB_OK;  // the MB_ flags given (icon and modality bits are kept here)
  std::vector<MessageBoxButton> buttons;  // left to right
  int defaultId = 0;  // the button Enter chooses
  // The answer when the box is dismissed (Escape, or closing its window): Cancel where there is
  // one, OK for a lone OK button, else the answer that leaves things as they are (No, Abort).
  int escapeId = 0;
};

// The request MessageBoxW would show for these arguments (unknown button sets give OK).
MessageBoxRequest makeMessageBoxRequest(HWND owner, std::u16string_view text, std::u16string_view caption,
                                        std::uint32_t type);

// Shows a box and blocks until the user chooses; answers the chosen button's id, or 0 when no
// box could be shown (the text then goes to standard error). Any thread.
int messageBox(HWND owner, std::u16string_view text, std::u16string_view caption, std::uint32_t type);
int showMessageBox(const MessageBoxRequest& request);

}  // namespace vell::platform
