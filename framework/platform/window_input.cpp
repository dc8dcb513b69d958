// Input shared by both backends: the key and mouse messages they queue, the key-state array,
// TranslateMessage's character messages, the cursor's display counter, mouse-leave tracking and
// the screen-saver query.
#include <array>
#include <set>

#include "framework/platform/backend.h"
#include "framework/platform/window.h"
#include "framework/platform/window_system.h"

namespace vell::platform {
namespace detail {
namespace {

struct InputState {
  std::array<std::uint8_t, 256> keys{};  // bit 7 down, bit 0 toggled
  std::set<HWND> leaveArmed;
  int cursorCounter = 0;
  // Screen-saver query: about once a second while one of our windows has the focus.
  bool queryDue = true;
  std::uint32_t lastQueryMs = 0;
  bool inhibited = false;
  bool reachedDefault = false;
  bool querying = false;
};

InputState& is() {
  static InputState* s = new InputState;
  return *s;
}

bool keyDown(std::uint32_t vk) { return vk < 256 && (is().keys[vk] & 0x80) != 0; }

void setKey(std::uint32_t vk, bool down) {
  if (vk >= 256) return;
  std::uint8_t& k = is().keys[vk];
  if (down && !(k & 0x80)) k ^= 1;
  k = down ? static_cast<std::uint8_t>(k | 0x80) : static_cast<std::uint8_t>(k & ~0x80);
}

// The character TranslateMessage makes of a key press that gives no text of its own; 0 for none.
std::uint32_t controlCharacter(std::uint32_t vk, bool ctrl) {
  switch (vk) {
    case VK_BACK: return ctrl ? 0x7F : 8;
    case VK_TAB: return ctrl ? 0 : 9;
    case VK_RETURN: return ctrl ? 10 : 13;
    case VK_ESCAPE: return 27;
    default: break;
  }
  if (ctrl && vk >= 'A' && vk <= 'Z') return vk - 'A' + 1;
  return 0;
}

// Sends one screen-saver query; true when something on the way blocked it.
bool queryBlocked(HWND hwnd, std::uint32_t command) {
  InputState& s = is();
  s.reachedDefault = false;
  s.querying = true;
  try {
    sendMessage(hwnd, WM_SYSCOMMAND, command, 0);
  } catch (...) {
    s.querying = false;
    throw;
  }
  s.querying = false;
  return !s.reachedDefault;
}

}  // namespace

void queueKey(HWND hwnd, std::uint32_t vk, bool down, bool repeat, bool altHeld, bool ctrlHeld) {
  if (vk == 0 || vk > 255 || !isWindow(hwnd)) return;
  const bool system = (!ctrlHeld && (altHeld || vk == VK_MENU)) || vk == VK_F10;
  const std::uint32_t context = altHeld && !ctrlHeld ? KF_CONTEXT_BIT : 0;
  std::uint32_t lp;
  if (down) lp = 1u | (repeat ? KF_PREVDOWN_BIT : 0u) | context;
  else lp = 0xC0000001u | context;
  const std::uint32_t message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  queueMessage(hwnd, message, vk, static_cast<LPARAM>(lp));
}

void queueText(HWND hwnd, std::u16string_view units, bool repeat) {
  if (!isWindow(hwnd)) return;
  const LPARAM lp = static_cast<LPARAM>(1u | (repeat ? KF_PREVDOWN_BIT : 0u));
  for (char16_t u : units) queueMessage(hwnd, WM_CHAR, u, lp);
}

void queueMouseMove(HWND hwnd, std::int32_t x, std::int32_t y, std::uint32_t keys) {
  if (isWindow(hwnd)) queueMessage(hwnd, WM_MOUSEMOVE, keys, makeLParam(x, y));
}

void queueMouseButton(HWND hwnd, int button, bool down, bool doubleClick, std::int32_t x, std::int32_t y,
                      std::uint32_t keys) {
  if (!isWindow(hwnd) || button < 0 || button > 2) return;
  static constexpr std::uint32_t kBase[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
  // down, up, double click follow each other in the numbering.
  const std::uint32_t message = kBase[button] + (down ? (doubleClick ? 2u : 0u) : 1u);
  queueMessage(hwnd, message, keys, makeLParam(x, y));
}

void queueMouseWheel(HWND hwnd, std::int32_t delta, std::int32_t screenX, std::int32_t screenY, std::uint32_t keys) {
  if (!isWindow(hwnd)) return;
  const WPARAM wp = (keys & 0xFFFF) | (static_cast<WPARAM>(static_cast<std::uint16_t>(delta)) << 16);
  queueMessage(hwnd, WM_MOUSEWHEEL, wp, makeLParam(screenX, screenY));
}

void notifyMouseLeft(HWND hwnd) {
  if (is().leaveArmed.erase(hwnd) && isWindow(hwnd)) queueMessage(hwnd, WM_MOUSELEAVE, 0, 0);
}

void queueDeviceChange() {
  for (HWND h : windowHandlesForBroadcast()) queueMessage(h, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
}

void queueDisplayChange() {
  RECT primary;
  const bool known = windowSystem().displayBounds(0, primary);
  for (HWND h : windowHandlesForBroadcast())
    queueMessage(h, WM_DISPLAYCHANGE, 32, known ? makeLParam(primary.width(), primary.height()) : 0);
}

std::uint32_t virtualKeyForUsbUsage(int u) {
  if (u >= 4 && u <= 29) return 'A' + static_cast<std::uint32_t>(u - 4);
  if (u >= 30 && u <= 38) return '1' + static_cast<std::uint32_t>(u - 30);
  if (u >= 58 && u <= 69) return VK_F1 + static_cast<std::uint32_t>(u - 58);    // F1..F12
  if (u >= 104 && u <= 115) return VK_F1 + 12 + static_cast<std::uint32_t>(u - 104);  // F13..F24
  if (u >= 89 && u <= 97) return VK_NUMPAD0 + 1 + static_cast<std::uint32_t>(u - 89);  // keypad 1..9
  switch (u) {
    case 39: return '0';
    case 40: return VK_RETURN;
    case 41: return VK_ESCAPE;
    case 42: return VK_BACK;
    case 43: return VK_TAB;
    case 44: return VK_SPACE;
    case 45: return VK_OEM_MINUS;   // "-" on both layouts
    case 46: return VK_OEM_7;       // US "=": the caret key
    case 47: return VK_OEM_3;       // US "[": the at-mark key
    case 48: return VK_OEM_4;       // US "]": the left-bracket key
    case 49: return VK_OEM_6;       // US "\": the right-bracket key
    case 50: return VK_OEM_6;       // the ISO key left of Enter, in the same place
    case 51: return VK_OEM_PLUS;    // ";": the semicolon key
    case 52: return VK_OEM_1;       // US "'": the colon key
    case 53: return 0xF3;           // half-width/full-width
    case 54: return VK_OEM_COMMA;
    case 55: return VK_OEM_PERIOD;
    case 56: return VK_OEM_2;
    case 57: return VK_CAPITAL;
    case 70: return VK_SNAPSHOT;
    case 71: return VK_SCROLL;
    case 72: return VK_PAUSE;
    case 73: return VK_INSERT;
    case 74: return VK_HOME;
    case 75: return VK_PRIOR;
    case 76: return VK_DELETE;
    case 77: return VK_END;
    case 78: return VK_NEXT;
    case 79: return VK_RIGHT;
    case 80: return VK_LEFT;
    case 81: return VK_DOWN;
    case 82: return VK_UP;
    case 83: return VK_NUMLOCK;
    case 84: return VK_DIVIDE;
    case 85: return VK_MULTIPLY;
    case 86: return VK_SUBTRACT;
    case 87: return VK_ADD;
    case 88: return VK_RETURN;  // keypad Enter
    case 98: return VK_NUMPAD0;
    case 99: return VK_DECIMAL;
    case 100: return VK_OEM_102;  // the ISO key left of Z: the backslash key's place
    case 101: return VK_APPS;
    case 118: return VK_APPS;
    case 133: return VK_SEPARATOR;  // keypad comma
    case 135: return VK_OEM_102;    // International 1: backslash / ro
    case 136: return VK_KANA;       // International 2: katakana / hiragana
    case 137: return VK_OEM_5;      // International 3: yen
    case 138: return VK_CONVERT;    // International 4: henkan
    case 139: return VK_NONCONVERT; // International 5: muhenkan
    case 146:
    case 147: return VK_KANA;  // katakana, hiragana
    case 148: return 0xF3;     // zenkaku / hankaku
    case 224:
    case 228: return VK_CONTROL;
    case 225:
    case 229: return VK_SHIFT;
    case 226:
    case 230: return VK_MENU;
    case 227: return VK_LWIN;
    case 231: return VK_RWIN;
    default: return 0;
  }
}

void updateKeyState(const Msg& msg) {
  switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: setKey(static_cast<std::uint32_t>(msg.wParam), true); break;
    case WM_KEYUP:
    case WM_SYSKEYUP: setKey(static_cast<std::uint32_t>(msg.wParam), false); break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: setKey(VK_LBUTTON, true); break;
    case WM_LBUTTONUP: setKey(VK_LBUTTON, false); break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK: setKey(VK_RBUTTON, true); break;
    case WM_RBUTTONUP: setKey(VK_RBUTTON, false); break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK: setKey(VK_MBUTTON, true); break;
    case WM_MBUTTONUP: setKey(VK_MBUTTON, false); break;
    default: break;
  }
}

void translateWindowMessage(const Msg& msg) {
  if (msg.message != WM_KEYDOWN) return;
  const bool ctrl = keyDown(VK_CONTROL) && !keyDown(VK_MENU);
  const std::uint32_t c = controlCharacter(static_cast<std::uint32_t>(msg.wParam), ctrl);
  if (!c) return;
  Msg m = msg;
  m.message = WM_CHAR;
  m.wParam = c;
  m.lParam = static_cast<LPARAM>(static_cast<std::uint32_t>(msg.lParam) & (KF_PREVDOWN_BIT | 0xFFFFu));
  enqueueMessageFront(m);  // taken right after the key, as TranslateMessage's are
}

void noteScreenSaverCommandAllowed() {
  if (is().querying) is().reachedDefault = true;
}

void requestScreenSaverQuery() { is().queryDue = true; }

void windowTick() {
  InputState& s = is();
  if (s.querying) return;
  const HWND focus = getFocus();
  auto& sys = windowSystem();
  if (!focus) {
    // Without our window in front nothing holds the screen saver back.
    if (s.inhibited) {
      s.inhibited = false;
      sys.setScreenSaverEnabled(true);
    }
    s.queryDue = true;
    return;
  }
  const std::uint32_t now = timeGetTime();
  if (!s.queryDue && now - s.lastQueryMs < 1000) return;
  s.queryDue = false;
  s.lastQueryMs = now;
  const bool saverBlocked = queryBlocked(focus, SC_SCREENSAVE);
  const bool powerBlocked = isWindow(focus) && queryBlocked(focus, SC_MONITORPOWER);
  const bool inhibit = saverBlocked || powerBlocked;
  if (inhibit != s.inhibited) {
    s.inhibited = inhibit;
    sys.setScreenSaverEnabled(!inhibit);
  }
}

void resetInputForTesting() {
  InputState& s = is();
  s.keys.fill(0);
  s.leaveArmed.clear();
  s.cursorCounter = 0;
  s.queryDue = true;
  s.lastQueryMs = 0;
  s.inhibited = false;
}

}  // namespace detail

std::int16_t getKeyState(int virtualKey) {
  if (virtualKey < 0 || virtualKey > 255) return 0;
  const std::uint8_t k = detail::is().keys[static_cast<std::size_t>(virtualKey)];
  return static_cast<std::int16_t>(((k & 0x80) ? 0x8000 : 0) | (k & 1));
}

bool getCursorPos(POINT& point) { return detail::windowSystem().cursorPos(point); }

bool screenToClient(HWND hwnd, POINT& point) {
  RECT client;
  if (!isWindow(hwnd) || !detail::windowSystem().clientRect(hwnd, client)) return false;
  point.x -= client.left;
  point.y -= client.top;
  return true;
}

bool clientToScreen(HWND hwnd, POINT& point) {
  RECT client;
  if (!isWindow(hwnd) || !detail::windowSystem().clientRect(hwnd, client)) return false;
  point.x += client.left;
  point.y += client.top;
  return true;
}

int showCursor(bool show) {
  int& c = detail::is().cursorCounter;
  const bool wasVisible = c >= 0;
  c += show ? 1 : -1;
  if ((c >= 0) != wasVisible) detail::windowSystem().setCursorVisible(c >= 0);
  return c;
}

bool trackMouseLeave(HWND hwnd) {
  if (!isWindow(hwnd)) return false;
  detail::is().leaveArmed.insert(hwnd);
  return true;
}

}  // namespace vell::platform
