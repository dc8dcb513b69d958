// The full-screen switch of the raw window: covering the window's monitor, optionally in the
// display mode that suits the game's picture best, and restoring the windowed state after.
#include <cmath>
#include <vector>

#include "framework/core/window_win32.h"
#include "framework/platform/message_box.h"
#include "framework/platform/utf.h"

namespace vell::core {
namespace pf = platform;

namespace {

WindowTextTranslator& translatorSlot() {
  static WindowTextTranslator t = nullptr;
  return t;
}

constexpr std::uint32_t kFullscreenStyle = 0x86000000;  // WS_POPUP, WS_CLIPSIBLINGS, WS_CLIPCHILDREN
constexpr std::uint32_t kMaxModes = 100000;           // bounds a display that never stops listing

constexpr const char* kBoxCaption = "Error: changeToFullscreen failed.";
constexpr const char* kNoModeText =
    "Cannot find a suitable display mode.\nCannot use fullscreen-mode in this computer or current settings.\n"
    "Please use window-mode or change related settings.";
constexpr const char* kTestFailedText =
    "Cannot change display settings immediately.\nCannot use fullscreen-mode in this computer or current settings.\n"
    "Please use window-mode or change related settings.";
constexpr const char* kChangeFailedText =
    "Failed to change display settings.\nCannot use fullscreen-mode in this computer or current settings.\n"
    "Please use window-mode or change related settings.";

void showBox(HWND owner, const char* text, std::uint32_t flags) {
  pf::messageBox(owner, translateWindowText(text), translateWindowText(kBoxCaption), flags);
}

std::u16string deviceOf(HMONITOR monitor) {
  pf::MONITORINFO mi;
  return pf::getMonitorInfo(monitor, mi) ? mi.szDevice : std::u16string();
}

RECT monitorRect(HMONITOR monitor) {
  pf::MONITORINFO mi;
  return pf::getMonitorInfo(monitor, mi) ? mi.rcMonitor : RECT{};
}

void refreshFrame(HWND hwnd) {
  pf::setWindowPos(hwnd, 0, 0, 0, 0, 0, pf::SWP_FRAMECHANGED | pf::SWP_NOZORDER | pf::SWP_NOMOVE | pf::SWP_NOSIZE);
}

}  // namespace

void setWindowTextTranslator(WindowTextTranslator translator) { translatorSlot() = translator; }

std::u16string translateWindowText(const char* id) {
  if (!id) return {};
  if (WindowTextTranslator t = translatorSlot()) {
    if (const char16_t* s = t(id)) return s;
  }
  return pf::utf8ToUtf16(id);
}

double WindowWin32Raw::scoreDisplayMode(std::uint32_t width, std::uint32_t height, const DisplayMode& desktop,
                                        const DisplayMode& mode) {
  if (mode.width < width || mode.height < height || mode.bits < 16) return 0;
  // A mode of no size cannot be scaled to; the desktop mode is known to have one.
  if (mode.width == 0 || mode.height == 0) return 0;
  const double rw = desktop.width, rh = desktop.height, mw = mode.width, mh = mode.height;
  const double s = std::min(rw / mw, rh / mh);
  double a = 1.0 - std::fabs(rw / rh - mw / mh);
  if (!(a > 0)) a = 0;
  // How much of the desktop the picture covers once the mode is scaled to the monitor, then
  // the aspect match, then true colour.
  return static_cast<double>(width) * height * s * s / (rw * rh) * 100000.0 + a * 10.0 + (mode.bits >= 24 ? 1.0 : 0.0);
}

std::optional<DisplayMode> WindowWin32Raw::findBestDisplayMode(std::uint32_t width, std::uint32_t height,
                                                               HMONITOR monitor) {
  const std::u16string device = deviceOf(monitor);
  pf::DEVMODE dm;
  pf::enumDisplaySettings(device, 0, dm);
  pf::DEVMODE registry;
  if (!pf::enumDisplaySettings(device, pf::ENUM_REGISTRY_SETTINGS, registry)) registry = pf::DEVMODE{};
  if (registry.dmPelsWidth == 0 || registry.dmPelsHeight == 0) return std::nullopt;
  const DisplayMode desktop{registry.dmPelsWidth, registry.dmPelsHeight, registry.dmDisplayFrequency, registry.dmBitsPerPel};
  std::optional<DisplayMode> best;
  double bestScore = 0;
  for (std::uint32_t i = 0; i < kMaxModes && pf::enumDisplaySettings(device, i, dm); ++i) {
    const DisplayMode m{dm.dmPelsWidth, dm.dmPelsHeight, dm.dmDisplayFrequency, dm.dmBitsPerPel};
    const double score = scoreDisplayMode(width, height, desktop, m);
    if (score > bestScore) {  // of equal scores the earliest wins
      bestScore = score;
      best = m;
    }
  }
  return best;
}

WindowWin32Raw::FullscreenChange WindowWin32Raw::changeToFullscreen(std::int32_t width, std::int32_t height) {
  FullscreenChange out;
  const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
  HMONITOR monitor = pf::monitorFromWindow(hwnd, pf::MONITOR_DEFAULTTONEAREST);
  std::optional<DisplayMode> best = findBestDisplayMode(w, h, monitor);
  if (!best) {
    monitor = pf::monitorFromWindow(0, pf::MONITOR_DEFAULTTOPRIMARY);
    best = findBestDisplayMode(w, h, monitor);
  }
  if (!best) {
    showBox(hwnd, kNoModeText, pf::MB_TOPMOST | pf::MB_SETFOREGROUND | pf::MB_TASKMODAL);
    return out;
  }
  // The best mode only says that one exists; forced sizes are what is tested and set.
  pf::DEVMODE mode;
  mode.dmFields = pf::DM_PELSWIDTH | pf::DM_PELSHEIGHT;
  mode.dmPelsWidth = forcedWidth ? forcedWidth : best->width;
  mode.dmPelsHeight = forcedHeight ? forcedHeight : best->height;
  if (forcedBits) {
    mode.dmBitsPerPel = forcedBits;
    mode.dmFields |= pf::DM_BITSPERPEL;
  }
  if (forcedFrequency) {
    mode.dmDisplayFrequency = forcedFrequency;
    mode.dmFields |= pf::DM_DISPLAYFREQUENCY;
  }
  const std::u16string device = deviceOf(monitor);
  if (pf::changeDisplaySettingsEx(device, &mode, hwnd, pf::CDS_TEST) != pf::DISP_CHANGE_SUCCESSFUL) {
    showBox(hwnd, kTestFailedText, pf::MB_TOPMOST | pf::MB_SETFOREGROUND);
    return out;
  }
  if (pf::changeDisplaySettingsEx(device, &mode, hwnd, pf::CDS_FULLSCREEN) != pf::DISP_CHANGE_SUCCESSFUL) {
    pf::showWindow(hwnd, pf::SW_HIDE);
    showBox(0, kChangeFailedText, pf::MB_OK);
    pf::showWindow(hwnd, pf::SW_SHOW);
    return out;
  }
  out.ok = true;
  out.monitor = monitor;
  out.width = static_cast<std::int32_t>(mode.dmPelsWidth);
  out.height = static_cast<std::int32_t>(mode.dmPelsHeight);
  return out;
}

bool WindowWin32Raw::enterFullscreen(std::int32_t width, std::int32_t height) {
  if (fullscreen) return true;
  if (!hwnd) return false;
  HMONITOR monitor;
  std::int32_t w, h;
  if (noChangeDisplayMode) {
    monitor = pf::monitorFromWindow(hwnd, pf::MONITOR_DEFAULTTONEAREST);
    const RECT r = monitorRect(monitor);
    w = r.width();
    h = r.height();
    displayModeChanged = false;
  } else {
    const FullscreenChange c = changeToFullscreen(width, height);
    if (!c.ok) return false;
    monitor = c.monitor;
    w = c.width;
    h = c.height;
    displayModeChanged = true;
  }
  pf::showWindow(hwnd, pf::SW_SHOWNORMAL);
  // The windowed state, restored when leaving.
  if (!pf::getWindowRect(hwnd, savedRect)) savedRect = RECT{};
  RECT client;
  if (!pf::getClientRect(hwnd, client)) client = RECT{};
  savedClientWidth = client.width();
  savedClientHeight = client.height();
  savedStyle = pf::getWindowStyle(hwnd);
  savedExStyle = pf::getWindowExStyle(hwnd);
  pf::setWindowStyle(hwnd, kFullscreenStyle);
  pf::setWindowExStyle(hwnd, savedExStyle | pf::WS_EX_TOPMOST);
  refreshFrame(hwnd);
  // The window system puts the window over the monitor, in the chosen mode when one was.
  if (!pf::setWindowFullscreen(hwnd, monitor, true)) {
    if (displayModeChanged) {
      pf::changeDisplaySettingsEx(deviceOf(monitor), nullptr, hwnd, 0);
      restoreWindowedState(pf::POINT{savedRect.left, savedRect.top});
      pf::showWindow(hwnd, pf::SW_HIDE);
      showBox(0, kChangeFailedText, pf::MB_OK);
      pf::showWindow(hwnd, pf::SW_SHOW);
    } else {
      restoreWindowedState(pf::POINT{savedRect.left, savedRect.top});
    }
    return false;
  }
  // The display mode may have changed the monitor's rectangle.
  const RECT r = monitorRect(monitor);
  pf::setWindowPos(hwnd, pf::HWND_TOPMOST, r.left, r.top, w, h, pf::SWP_SHOWWINDOW);
  pf::invalidateRect(hwnd);
  fullscreenWidth = w;
  fullscreenHeight = h;
  fullscreen = true;
  fullscreenMonitor = monitor;
  return true;
}

void WindowWin32Raw::restoreWindowedState(pf::POINT whereItIs) {
  pf::setWindowStyle(hwnd, savedStyle | (pf::getWindowStyle(hwnd) & pf::WS_VISIBLE));
  pf::setWindowExStyle(hwnd, savedExStyle);
  refreshFrame(hwnd);
  const std::int32_t w = savedRect.width(), h = savedRect.height();
  if (pf::monitorFromRect(savedRect, pf::MONITOR_DEFAULTTONULL)) {
    pf::setWindowPos(hwnd, pf::HWND_NOTOPMOST, savedRect.left, savedRect.top, w, h, 0);
  } else {
    // The saved position is off every monitor now: keep the size and leave the window where
    // it is, over the monitor it covered (the window system would put it back off-screen).
    pf::setWindowPos(hwnd, pf::HWND_NOTOPMOST, whereItIs.x, whereItIs.y, w, h, 0);
  }
  pf::invalidateRect(hwnd);
}

void WindowWin32Raw::leaveFullscreen() {
  if (!fullscreen) return;
  fullscreen = false;
  if (displayModeChanged) pf::changeDisplaySettingsEx(deviceOf(fullscreenMonitor), nullptr, hwnd, 0);
  else pf::setWindowFullscreen(hwnd, fullscreenMonitor, false);
  // Where the full-screen window is: its monitor, or the primary one when that monitor is gone.
  RECT m = monitorRect(fullscreenMonitor);
  if (m.isEmpty()) m = monitorRect(pf::monitorFromWindow(0, pf::MONITOR_DEFAULTTOPRIMARY));
  restoreWindowedState(pf::POINT{m.left, m.top});
}

bool WindowWin32Raw::handleOwnMessage(HWND window, std::uint32_t message, WPARAM wParam, LPARAM, LRESULT& result) {
  switch (message) {
    case pf::WM_ACTIVATEAPP:
      // With more monitors the full-screen window stays where it is.
      if (pf::getSystemMetrics(pf::SM_CMONITORS) > 1) break;
      if (reenterFullscreen) {
        if (wParam) {
          pf::showWindow(window, pf::SW_RESTORE);
          enterFullscreen(reenterWidth, reenterHeight);
        } else {
          leaveFullscreen();
          pf::showWindow(window, pf::SW_MINIMIZE);
        }
      } else if (!wParam) {
        leaveFullscreen();
      }
      break;
    case pf::WM_DISPLAYCHANGE:
      if (fullscreen) {
        const RECT r = monitorRect(fullscreenMonitor);
        if (!r.isEmpty()) pf::setWindowPos(window, 0, r.left, r.top, r.width(), r.height(), pf::SWP_NOZORDER);
      }
      break;
    case pf::WM_SYSCOMMAND:
      // In full screen the screen saver does not start (exactly SC_SCREENSAVE; other low bits pass).
      if (fullscreen && wParam == pf::SC_SCREENSAVE) {
        result = 1;
        return true;
      }
      break;
    default:
      break;
  }
  return false;
}

}  // namespace vell::core
