/*
 * Gives the platform and the layers above it one shared vocabulary of numbers, with no state and
 * no code beyond a few packing helpers. Some groups are bit masks to be combined and tested with
 * &, such as the styles, the SWP flags and the DM fields; others, such as message ids, show
 * commands and result codes, are plain values to be compared whole. The helpers at the end pack
 * two 16-bit halves into an lParam and take them out again, which is how window.cpp reports sizes
 * and positions.
 */
#pragma once
// Windows message ids, parameter flags, key codes and show commands, with their Windows values.
// The window-protocol classes above the platform layer test these numbers literally, so the
// platform produces messages that carry exactly these values.
#include <cstdint>

namespace vell::platform {

// Window handle: an opaque non-zero id per platform window; 0 means none (a thread message).
using HWND = std::uintptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// Results of the waits (WaitForMultipleObjects and MsgWaitForMultipleObjects).
constexpr std::uint32_t WAIT_OBJECT_0 = 0;
// Lies above the results that name a handle, which are WAIT_OBJECT_0 plus its index. With three
// handles, 0 to 2 name the signalled one, and MsgWaitForMultipleObjects returns 3 for waiting
// input.
constexpr std::uint32_t WAIT_TIMEOUT = 0x102;
constexpr std::uint32_t WAIT_FAILED = 0xFFFFFFFF;
// Has the same bits as WAIT_FAILED, but this one is a timeout argument and the other a result, so
// the two are never compared with each other.
constexpr std::uint32_t INFINITE = 0xFFFFFFFF;

// Window messages.
constexpr std::uint32_t WM_NULL = 0x0000;
constexpr std::uint32_t WM_CREATE = 0x0001;
constexpr std::uint32_t WM_DESTROY = 0x0002;
constexpr std::uint32_t WM_MOVE = 0x0003;
// The wParam is one of the SIZE_ kinds and the lParam packs the client width and height, not the
// outer size.
constexpr std::uint32_t WM_SIZE = 0x0005;
constexpr std::uint32_t WM_ACTIVATE = 0x0006;
constexpr std::uint32_t WM_SETFOCUS = 0x0007;
constexpr std::uint32_t WM_KILLFOCUS = 0x0008;
constexpr std::uint32_t WM_ENABLE = 0x000A;
constexpr std::uint32_t WM_SETTEXT = 0x000C;
constexpr std::uint32_t WM_PAINT = 0x000F;
constexpr std::uint32_t WM_CLOSE = 0x0010;
// Belongs to the thread's message loop and not to a window, so a window procedure does not see it.
constexpr std::uint32_t WM_QUIT = 0x0012;
constexpr std::uint32_t WM_ERASEBKGND = 0x0014;
constexpr std::uint32_t WM_SHOWWINDOW = 0x0018;
constexpr std::uint32_t WM_ACTIVATEAPP = 0x001C;
constexpr std::uint32_t WM_SETCURSOR = 0x0020;
constexpr std::uint32_t WM_GETMINMAXINFO = 0x0024;
constexpr std::uint32_t WM_WINDOWPOSCHANGING = 0x0046;
constexpr std::uint32_t WM_WINDOWPOSCHANGED = 0x0047;
constexpr std::uint32_t WM_COPYDATA = 0x004A;
constexpr std::uint32_t WM_DISPLAYCHANGE = 0x007E;
constexpr std::uint32_t WM_NCCREATE = 0x0081;
constexpr std::uint32_t WM_NCDESTROY = 0x0082;
constexpr std::uint32_t WM_NCHITTEST = 0x0084;
constexpr std::uint32_t WM_KEYDOWN = 0x0100;
constexpr std::uint32_t WM_KEYUP = 0x0101;
constexpr std::uint32_t WM_CHAR = 0x0102;
constexpr std::uint32_t WM_DEADCHAR = 0x0103;
// Key presses with Alt held arrive under this id instead of WM_KEYDOWN; defWindowProc turns Alt+F4
// into a close command from here.
constexpr std::uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr std::uint32_t WM_SYSKEYUP = 0x0105;
constexpr std::uint32_t WM_SYSCHAR = 0x0106;
constexpr std::uint32_t WM_IME_STARTCOMPOSITION = 0x010D;
constexpr std::uint32_t WM_IME_ENDCOMPOSITION = 0x010E;
constexpr std::uint32_t WM_IME_COMPOSITION = 0x010F;
constexpr std::uint32_t WM_SYSCOMMAND = 0x0112;
constexpr std::uint32_t WM_TIMER = 0x0113;
constexpr std::uint32_t WM_MOUSEMOVE = 0x0200;
constexpr std::uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr std::uint32_t WM_LBUTTONUP = 0x0202;
constexpr std::uint32_t WM_LBUTTONDBLCLK = 0x0203;
constexpr std::uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr std::uint32_t WM_RBUTTONUP = 0x0205;
constexpr std::uint32_t WM_RBUTTONDBLCLK = 0x0206;
constexpr std::uint32_t WM_MBUTTONDOWN = 0x0207;
constexpr std::uint32_t WM_MBUTTONUP = 0x0208;
constexpr std::uint32_t WM_MBUTTONDBLCLK = 0x0209;
constexpr std::uint32_t WM_MOUSEWHEEL = 0x020A;
constexpr std::uint32_t WM_SIZING = 0x0214;
constexpr std::uint32_t WM_MOVING = 0x0216;
constexpr std::uint32_t WM_DEVICECHANGE = 0x0219;
constexpr std::uint32_t WM_ENTERSIZEMOVE = 0x0231;
constexpr std::uint32_t WM_EXITSIZEMOVE = 0x0232;
constexpr std::uint32_t WM_IME_SETCONTEXT = 0x0281;
constexpr std::uint32_t WM_IME_NOTIFY = 0x0282;
constexpr std::uint32_t WM_IME_CHAR = 0x0286;
constexpr std::uint32_t WM_MOUSELEAVE = 0x02A3;
// Ids from here up to 0x7FFF are private to a window class, and those from WM_APP to 0xBFFF
// private to the application, so neither range collides with system messages.
constexpr std::uint32_t WM_USER = 0x0400;
constexpr std::uint32_t WM_APP = 0x8000;

// WM_SYSCOMMAND values (the low four bits are free for the system's own use).
constexpr std::uint32_t SC_SIZE = 0xF000;
constexpr std::uint32_t SC_MOVE = 0xF010;
constexpr std::uint32_t SC_MINIMIZE = 0xF020;
constexpr std::uint32_t SC_MAXIMIZE = 0xF030;
constexpr std::uint32_t SC_CLOSE = 0xF060;
constexpr std::uint32_t SC_KEYMENU = 0xF100;
constexpr std::uint32_t SC_RESTORE = 0xF120;
constexpr std::uint32_t SC_SCREENSAVE = 0xF140;
constexpr std::uint32_t SC_MONITORPOWER = 0xF170;

// WM_SIZE kinds.
constexpr std::uint32_t SIZE_RESTORED = 0;
// These kinds do not share numbers with the show commands: minimised is 1 here, but
// SW_SHOWMINIMIZED is 2 and 1 there means SW_SHOWNORMAL.
constexpr std::uint32_t SIZE_MINIMIZED = 1;
constexpr std::uint32_t SIZE_MAXIMIZED = 2;

// WM_ACTIVATE states (low word of wParam).
constexpr std::uint32_t WA_INACTIVE = 0;
// Both non-zero states mean activation, so a test for "active" should compare with WA_INACTIVE. In
// window.cpp, notifyWindowFocus sends only this value and WA_INACTIVE.
constexpr std::uint32_t WA_ACTIVE = 1;
constexpr std::uint32_t WA_CLICKACTIVE = 2;

// WM_DEVICECHANGE event.
constexpr std::uint32_t DBT_DEVNODES_CHANGED = 0x0007;

// Mouse-message key flags.
constexpr std::uint32_t MK_LBUTTON = 0x0001;
constexpr std::uint32_t MK_RBUTTON = 0x0002;
constexpr std::uint32_t MK_SHIFT = 0x0004;
constexpr std::uint32_t MK_CONTROL = 0x0008;
constexpr std::uint32_t MK_MBUTTON = 0x0010;

// One notch of the wheel. The signed high word of WM_MOUSEWHEEL's wParam counts in this unit, so
// -240 is two notches towards the user.
constexpr int WHEEL_DELTA = 120;

// Show commands.
constexpr int SW_HIDE = 0;
// Show commands are alternatives and not bits, so they must be compared whole: SW_SHOWMAXIMIZED
// (3) would otherwise look like SW_SHOWNORMAL and SW_SHOWMINIMIZED together.
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;

// Virtual-key codes.
constexpr std::uint32_t VK_LBUTTON = 0x01;
constexpr std::uint32_t VK_RBUTTON = 0x02;
constexpr std::uint32_t VK_CANCEL = 0x03;
constexpr std::uint32_t VK_MBUTTON = 0x04;
constexpr std::uint32_t VK_XBUTTON1 = 0x05;
constexpr std::uint32_t VK_XBUTTON2 = 0x06;
constexpr std::uint32_t VK_BACK = 0x08;
constexpr std::uint32_t VK_TAB = 0x09;
constexpr std::uint32_t VK_CLEAR = 0x0C;
constexpr std::uint32_t VK_RETURN = 0x0D;
constexpr std::uint32_t VK_SHIFT = 0x10;
constexpr std::uint32_t VK_CONTROL = 0x11;
// The Alt key, under its Windows name.
constexpr std::uint32_t VK_MENU = 0x12;
constexpr std::uint32_t VK_PAUSE = 0x13;
constexpr std::uint32_t VK_CAPITAL = 0x14;
constexpr std::uint32_t VK_KANA = 0x15;
constexpr std::uint32_t VK_KANJI = 0x19;
constexpr std::uint32_t VK_ESCAPE = 0x1B;
constexpr std::uint32_t VK_CONVERT = 0x1C;
constexpr std::uint32_t VK_NONCONVERT = 0x1D;
constexpr std::uint32_t VK_SPACE = 0x20;
constexpr std::uint32_t VK_PRIOR = 0x21;
constexpr std::uint32_t VK_NEXT = 0x22;
constexpr std::uint32_t VK_END = 0x23;
constexpr std::uint32_t VK_HOME = 0x24;
constexpr std::uint32_t VK_LEFT = 0x25;
constexpr std::uint32_t VK_UP = 0x26;
constexpr std::uint32_t VK_RIGHT = 0x27;
constexpr std::uint32_t VK_DOWN = 0x28;
constexpr std::uint32_t VK_SELECT = 0x29;
constexpr std::uint32_t VK_PRINT = 0x2A;
constexpr std::uint32_t VK_EXECUTE = 0x2B;
constexpr std::uint32_t VK_SNAPSHOT = 0x2C;
constexpr std::uint32_t VK_INSERT = 0x2D;
constexpr std::uint32_t VK_DELETE = 0x2E;
constexpr std::uint32_t VK_HELP = 0x2F;
// '0'..'9' are 0x30..0x39 and 'A'..'Z' are 0x41..0x5A.
constexpr std::uint32_t VK_LWIN = 0x5B;
constexpr std::uint32_t VK_RWIN = 0x5C;
constexpr std::uint32_t VK_APPS = 0x5D;
constexpr std::uint32_t VK_SLEEP = 0x5F;
constexpr std::uint32_t VK_NUMPAD0 = 0x60;
// The digits run without gaps from VK_NUMPAD0, so a keypad digit is the code minus 0x60: 0x65 is
// 5.
constexpr std::uint32_t VK_NUMPAD9 = 0x69;
constexpr std::uint32_t VK_MULTIPLY = 0x6A;
constexpr std::uint32_t VK_ADD = 0x6B;
constexpr std::uint32_t VK_SEPARATOR = 0x6C;
constexpr std::uint32_t VK_SUBTRACT = 0x6D;
constexpr std::uint32_t VK_DECIMAL = 0x6E;
constexpr std::uint32_t VK_DIVIDE = 0x6F;
constexpr std::uint32_t VK_F1 = 0x70;
// The function keys are contiguous, so Fn is VK_F1 + n - 1 and the ones not named here can be
// computed: F4 is 0x70 + 3 = 0x73, and F24 is 0x87.
constexpr std::uint32_t VK_F4 = 0x73;
constexpr std::uint32_t VK_F10 = 0x79;
constexpr std::uint32_t VK_F12 = 0x7B;
constexpr std::uint32_t VK_F24 = 0x87;
constexpr std::uint32_t VK_NUMLOCK = 0x90;
constexpr std::uint32_t VK_SCROLL = 0x91;
// On Windows, key messages carry the side-neutral VK_SHIFT, VK_CONTROL and VK_MENU; the sided
// codes serve key-state queries.
constexpr std::uint32_t VK_LSHIFT = 0xA0;
constexpr std::uint32_t VK_RSHIFT = 0xA1;
constexpr std::uint32_t VK_LCONTROL = 0xA2;
constexpr std::uint32_t VK_RCONTROL = 0xA3;
constexpr std::uint32_t VK_LMENU = 0xA4;
constexpr std::uint32_t VK_RMENU = 0xA5;
// Japanese-layout OEM keys, by their names in the key-name table.
constexpr std::uint32_t VK_OEM_1 = 0xBA;       // ":" (Colon)
constexpr std::uint32_t VK_OEM_PLUS = 0xBB;    // ";" (Semicolon)
constexpr std::uint32_t VK_OEM_COMMA = 0xBC;
constexpr std::uint32_t VK_OEM_MINUS = 0xBD;
constexpr std::uint32_t VK_OEM_PERIOD = 0xBE;
constexpr std::uint32_t VK_OEM_2 = 0xBF;       // "/"
constexpr std::uint32_t VK_OEM_3 = 0xC0;       // "@" (AtMark)
constexpr std::uint32_t VK_OEM_4 = 0xDB;       // "[" (BracketLeft)
constexpr std::uint32_t VK_OEM_5 = 0xDC;       // Yen
constexpr std::uint32_t VK_OEM_6 = 0xDD;       // "]" (BracketRight)
constexpr std::uint32_t VK_OEM_7 = 0xDE;       // "^" (Caret)
constexpr std::uint32_t VK_OEM_102 = 0xE2;     // "\" (Backslash)
// Stands in a key message for a key that the input method has taken for itself.
constexpr std::uint32_t VK_PROCESSKEY = 0xE5;

// ---- Windows: styles, placement, monitors (the window-protocol layer tests these bits).
// Window styles.
constexpr std::uint32_t WS_OVERLAPPED = 0x00000000;
// WS_OVERLAPPED is zero and cannot be tested with a mask; a window counts as overlapped when
// neither this bit nor WS_CHILD is set. borderedStyle in window.cpp relies on the absence of this
// bit.
constexpr std::uint32_t WS_POPUP = 0x80000000;
constexpr std::uint32_t WS_CHILD = 0x40000000;
constexpr std::uint32_t WS_MINIMIZE = 0x20000000;
constexpr std::uint32_t WS_VISIBLE = 0x10000000;
constexpr std::uint32_t WS_DISABLED = 0x08000000;
constexpr std::uint32_t WS_CLIPSIBLINGS = 0x04000000;
constexpr std::uint32_t WS_CLIPCHILDREN = 0x02000000;
constexpr std::uint32_t WS_MAXIMIZE = 0x01000000;
// Two bits, WS_BORDER and WS_DLGFRAME together. A test for != 0 is also true for a window with
// just one of them; a full caption needs a comparison with the whole mask.
constexpr std::uint32_t WS_CAPTION = 0x00C00000;
constexpr std::uint32_t WS_BORDER = 0x00800000;
constexpr std::uint32_t WS_DLGFRAME = 0x00400000;
constexpr std::uint32_t WS_SYSMENU = 0x00080000;
constexpr std::uint32_t WS_THICKFRAME = 0x00040000;
constexpr std::uint32_t WS_MINIMIZEBOX = 0x00020000;
constexpr std::uint32_t WS_MAXIMIZEBOX = 0x00010000;
// The union of caption, system menu, thick frame and both boxes: 0xC00000 + 0x80000 + 0x40000 +
// 0x20000 + 0x10000 = 0xCF0000.
constexpr std::uint32_t WS_OVERLAPPEDWINDOW = 0x00CF0000;
// Extended window styles.
constexpr std::uint32_t WS_EX_DLGMODALFRAME = 0x00000001;
constexpr std::uint32_t WS_EX_TOPMOST = 0x00000008;
constexpr std::uint32_t WS_EX_TOOLWINDOW = 0x00000080;
constexpr std::uint32_t WS_EX_APPWINDOW = 0x00040000;

// Window class styles.
constexpr std::uint32_t CS_DBLCLKS = 0x0008;
constexpr std::uint32_t CS_OWNDC = 0x0020;
constexpr std::uint32_t CS_BYTEALIGNWINDOW = 0x2000;

// CreateWindowEx: let the system choose a position or size.
constexpr std::int32_t CW_USEDEFAULT = static_cast<std::int32_t>(0x80000000u);

// SetWindowPos flags and z-order handles.
constexpr std::uint32_t SWP_NOSIZE = 0x0001;
// The SWP_NO flags switch parts of the call off, so a flags value of 0 asks for the move, the
// resize and the z-order change all at once.
constexpr std::uint32_t SWP_NOMOVE = 0x0002;
constexpr std::uint32_t SWP_NOZORDER = 0x0004;
constexpr std::uint32_t SWP_NOREDRAW = 0x0008;
constexpr std::uint32_t SWP_NOACTIVATE = 0x0010;
constexpr std::uint32_t SWP_FRAMECHANGED = 0x0020;
constexpr std::uint32_t SWP_SHOWWINDOW = 0x0040;
constexpr std::uint32_t SWP_HIDEWINDOW = 0x0080;
constexpr std::uint32_t SWP_NOOWNERZORDER = 0x0200;
constexpr HWND HWND_TOP = 0;
constexpr HWND HWND_BOTTOM = 1;
// This and HWND_NOTOPMOST are markers for setWindowPos's insertAfter argument and name no window.
// They sit at the top of the unsigned range, far from small handle numbers.
constexpr HWND HWND_TOPMOST = static_cast<HWND>(-1);
constexpr HWND HWND_NOTOPMOST = static_cast<HWND>(-2);

// GetSystemMetrics indexes.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXSMICON = 49;
constexpr int SM_CYSMICON = 50;
constexpr int SM_CMONITORS = 80;

// MonitorFromWindow / MonitorFromRect fallbacks.
constexpr std::uint32_t MONITOR_DEFAULTTONULL = 0;
// Only matters when a rectangle overlaps no monitor; an overlap always decides first in
// monitorFromRect.
constexpr std::uint32_t MONITOR_DEFAULTTOPRIMARY = 1;
constexpr std::uint32_t MONITOR_DEFAULTTONEAREST = 2;

// ChangeDisplaySettingsEx flags and results; EnumDisplaySettings' registry mode.
constexpr std::uint32_t CDS_FULLSCREEN = 0x00000004;
constexpr std::uint32_t CDS_TEST = 0x00000002;
constexpr std::int32_t DISP_CHANGE_SUCCESSFUL = 0;
constexpr std::int32_t DISP_CHANGE_RESTART = 1;
constexpr std::int32_t DISP_CHANGE_FAILED = -1;
constexpr std::int32_t DISP_CHANGE_BADMODE = -2;
// The DM bits say which members of a DEVMODE are meant. A request with only width and height set
// leaves depth and refresh rate open.
constexpr std::uint32_t DM_BITSPERPEL = 0x00040000;
constexpr std::uint32_t DM_PELSWIDTH = 0x00080000;
constexpr std::uint32_t DM_PELSHEIGHT = 0x00100000;
constexpr std::uint32_t DM_DISPLAYFREQUENCY = 0x00400000;
constexpr std::uint32_t ENUM_CURRENT_SETTINGS = 0xFFFFFFFF;
// Both ENUM values share the parameter that otherwise carries a mode index, so they have to be
// recognised before the number is used as an index.
constexpr std::uint32_t ENUM_REGISTRY_SETTINGS = 0xFFFFFFFE;

// Key-message lParam bits.
constexpr std::uint32_t KF_CONTEXT_BIT = 1u << 29;   // Alt held (system keys)
constexpr std::uint32_t KF_PREVDOWN_BIT = 1u << 30;  // the key was already down (auto-repeat)
// The top bit of 32, so an lParam is cast to std::uint32_t before the test, as defWindowProc does
// for KF_CONTEXT_BIT; that avoids depending on the sign or width of LPARAM.
constexpr std::uint32_t KF_UP_BIT = 1u << 31;        // transition: the key is being released

// The mask drops everything above bit 15, so an lParam widened to 64 bits yields the same halves
// as a 32-bit one.
inline constexpr std::uint16_t loWord(std::uintptr_t v) { return static_cast<std::uint16_t>(v & 0xFFFF); }
inline constexpr std::uint16_t hiWord(std::uintptr_t v) { return static_cast<std::uint16_t>((v >> 16) & 0xFFFF); }
// Each half keeps only its low 16 bits, so a negative lo cannot spill into hi. makeLParam(-5, 10)
// is 0x000AFFFB, and getXLParam reads -5 back. Values outside -32768..32767 do not survive the
// signed readers: 40000 comes back as -25536.
inline constexpr LPARAM makeLParam(int lo, int hi) {
  return static_cast<LPARAM>(static_cast<std::uint32_t>((static_cast<std::uint32_t>(lo) & 0xFFFF) |
                                                        ((static_cast<std::uint32_t>(hi) & 0xFFFF) << 16)));
}
// Signed coordinates packed in an lParam (GET_X_LPARAM / GET_Y_LPARAM).
inline constexpr int getXLParam(LPARAM lp) { return static_cast<std::int16_t>(loWord(static_cast<std::uintptr_t>(lp))); }
// The cast to a signed 16-bit value matters on monitors above or to the left of the primary one,
// where coordinates are negative.
inline constexpr int getYLParam(LPARAM lp) { return static_cast<std::int16_t>(hiWord(static_cast<std::uintptr_t>(lp))); }

}  // namespace vell::platform
