// The SDL backend's window system: native windows over SDL video, and the translation of SDL's
// window events into the notifications of the common window code.
#include "framework/platform/sdl/sdl_window.h"

#include <SDL.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "framework/platform/sdl/sdl_backend.h"
#include "framework/platform/utf.h"
#include "framework/platform/window_system.h"

namespace vell::platform {
namespace {

// SDL's drivers that need no display and show nothing.
bool isInvisibleDriver(const char* driver) {
  return SDL_strcasecmp(driver, "offscreen") == 0 || SDL_strcasecmp(driver, "dummy") == 0;
}

// SDL's drivers that make window surfaces of their own (the others need a renderer behind them).
bool hasOwnFramebuffer(const char* driver) {
  return SDL_strcasecmp(driver, "x11") == 0 || isInvisibleDriver(driver);
}

// Whether SDL_VIDEODRIVER (a driver name or a comma-separated list of them) names the driver.
bool driverRequested(const char* driver) {
  const char* wanted = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  if (!wanted) return false;
  const std::string list = wanted;
  std::size_t from = 0;
  while (from <= list.size()) {
    std::size_t comma = list.find(',', from);
    if (comma == std::string::npos) comma = list.size();
    if (SDL_strcasecmp(list.substr(from, comma - from).c_str(), driver) == 0) return true;
    from = comma + 1;
  }
  return false;
}

std::u16string noDisplayReason() {
  const char* x11 = SDL_getenv("DISPLAY");
  const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
  if ((!x11 || !*x11) && (!wayland || !*wayland)) return u"no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
  std::string named;
  if (x11 && *x11) named += std::string("DISPLAY=") + x11;
  if (wayland && *wayland) named += std::string(named.empty() ? "" : ", ") + "WAYLAND_DISPLAY=" + wayland;
  return utf8ToUtf16("no display could be opened (" + named + ")");
}

class SdlWindowSystem final : public detail::WindowSystem, public sdl::EventTranslator {
 public:
  bool initVideo(std::u16string* whyNot) override {
    if (videoUp_) return true;
    // The framework decides capture, minimising on focus loss, the screen saver and the
    // close of the last window itself.
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    sdl::x11InstallErrorHandler();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      if (whyNot) *whyNot = utf8ToUtf16(SDL_GetError());
      return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    // Presentation copies software pixels 1:1 into the window surface. Where the driver has a
    // framebuffer of its own (X11's shared-memory image), that is the surface: no OpenGL probe,
    // no texture in between. Elsewhere (Wayland) SDL backs the surface with a streaming texture
    // of its renderer, drawn unscaled, so the window still shows exactly our pixels. (Read when
    // the first window surface is made.)
    if (driver && hasOwnFramebuffer(driver)) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Without a display SDL falls back to a driver that shows nothing, and the game would play
    // unseen. Such a driver serves only when it is asked for by name.
    if (driver && isInvisibleDriver(driver) && !driverRequested(driver)) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      if (whyNot) *whyNot = noDisplayReason();
      return false;
    }
    sdl::x11WatchSystemEvents();
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
      std::fprintf(stderr, "SDL game controller initialisation failed: %s\n", SDL_GetError());
    sdl::setEventTranslator(this);
    videoUp_ = true;
    return true;
  }

  bool createNative(HWND hwnd, const WindowCreateParams& params, const RECT& client, bool defaultPosition) override {
    const std::string title = utf16ToUtf8(params.title);
    const int x = defaultPosition ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : client.left;
    const int y = defaultPosition ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : client.top;
    SDL_Window* w = SDL_CreateWindow(title.c_str(), x, y, client.width(), client.height(), SDL_WINDOW_HIDDEN);
    if (!w) {
      std::fprintf(stderr, "SDL_CreateWindow failed: %s\n", SDL_GetError());
      return false;
    }
    windows_[hwnd] = w;
    byId_[SDL_GetWindowID(w)] = hwnd;
    if (const std::uintptr_t xid = sdl::x11WindowOf(w)) {
      byX11_[xid] = hwnd;
      sdl::x11WatchWindow(xid);
    }
    if (!params.icon.empty()) setIcon(w, params.icon);
    return true;
  }

  void destroyNative(HWND hwnd) override {
    SDL_Window* w = find(hwnd);
    if (!w) return;
    byId_.erase(SDL_GetWindowID(w));
    windows_.erase(hwnd);
    for (auto it = byX11_.begin(); it != byX11_.end(); ++it) {
      if (it->second != hwnd) continue;
      sdl::x11ForgetWindow(it->first, lost_.erase(hwnd) > 0);
      byX11_.erase(it);
      break;
    }
    SDL_DestroyWindow(w);
  }

  void setTitle(HWND hwnd, const std::u16string& title) override {
    if (SDL_Window* w = find(hwnd)) SDL_SetWindowTitle(w, utf16ToUtf8(title).c_str());
  }

  void applyStyle(HWND hwnd, std::uint32_t style, std::uint32_t exStyle) override {
    SDL_Window* w = find(hwnd);
    if (!w || (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN)) return;
    const bool bordered = (style & (WS_CAPTION | WS_THICKFRAME)) != 0 || (style & WS_POPUP) == 0;
    SDL_SetWindowResizable(w, (style & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowBordered(w, bordered ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowAlwaysOnTop(w, (exStyle & WS_EX_TOPMOST) ? SDL_TRUE : SDL_FALSE);
  }

  bool clientRect(HWND hwnd, RECT& client) override {
    SDL_Window* w = find(hwnd);
    if (!w) return false;
    int x = 0, y = 0, width = 0, height = 0;
    SDL_GetWindowPosition(w, &x, &y);
    SDL_GetWindowSize(w, &width, &height);
    client = RECT{x, y, x + width, y + height};
    return true;
  }

  detail::Insets frameInsets() override {
    // The decoration is the window manager's; learn it from a shown bordered window of ours in
    // the normal state (a maximised one loses its side borders). It is reported late (and as
    // nothing while the manager is still framing a window, or right after full screen), so the
    // last size it had is kept: a frame that came and went would otherwise change the window's
    // size or position by the frame on every round trip.
    constexpr Uint32 kNotNormal = SDL_WINDOW_BORDERLESS | SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED;
    for (auto& [h, w] : windows_) {
      const Uint32 f = SDL_GetWindowFlags(w);
      if (!(f & SDL_WINDOW_SHOWN) || (f & kNotNormal)) continue;
      int top = 0, left = 0, bottom = 0, right = 0;
      if (SDL_GetWindowBordersSize(w, &top, &left, &bottom, &right) == 0 && (top | left | bottom | right) > 0) {
        insets_ = detail::Insets{left, top, right, bottom};
        break;
      }
    }
    return insets_;
  }

  // In full screen the window system owns the geometry; the windowed one comes back after.
  void moveClient(HWND hwnd, std::int32_t x, std::int32_t y) override {
    if (SDL_Window* w = findWindowed(hwnd)) SDL_SetWindowPosition(w, x, y);
  }

  void resizeClient(HWND hwnd, std::int32_t width, std::int32_t height) override {
    if (SDL_Window* w = findWindowed(hwnd)) SDL_SetWindowSize(w, width > 0 ? width : 1, height > 0 ? height : 1);
  }

  void setTopmost(HWND hwnd, bool topmost) override {
    if (SDL_Window* w = find(hwnd)) SDL_SetWindowAlwaysOnTop(w, topmost ? SDL_TRUE : SDL_FALSE);
  }

  void show(HWND hwnd, bool activate) override {
    SDL_Window* w = find(hwnd);
    if (!w) return;
    SDL_ShowWindow(w);
    if (activate) SDL_RaiseWindow(w);
  }
  void hide(HWND hwnd) override {
    if (SDL_Window* w = find(hwnd)) SDL_HideWindow(w);
  }
  void maximize(HWND hwnd) override {
    if (SDL_Window* w = find(hwnd)) SDL_MaximizeWindow(w);
  }
  void minimize(HWND hwnd) override {
    if (SDL_Window* w = find(hwnd)) SDL_MinimizeWindow(w);
  }
  void restore(HWND hwnd) override {
    if (SDL_Window* w = find(hwnd)) SDL_RestoreWindow(w);
  }
  void raise(HWND hwnd) override {
    if (SDL_Window* w = find(hwnd)) SDL_RaiseWindow(w);
  }

  bool isVisible(HWND hwnd) override { return hasFlag(hwnd, SDL_WINDOW_SHOWN); }
  bool isMaximized(HWND hwnd) override { return hasFlag(hwnd, SDL_WINDOW_MAXIMIZED); }
  bool isMinimized(HWND hwnd) override { return hasFlag(hwnd, SDL_WINDOW_MINIMIZED); }
  bool isFullscreen(HWND hwnd) override { return hasFlag(hwnd, SDL_WINDOW_FULLSCREEN); }

  HWND focusWindow() override {
    SDL_Window* w = SDL_GetKeyboardFocus();
    return w ? handleOf(SDL_GetWindowID(w)) : 0;
  }

  int displayCount() override {
    if (!videoUp_) return 0;
    const int n = SDL_GetNumVideoDisplays();
    return n > 0 ? n : 0;
  }
  bool displayBounds(int index, RECT& bounds) override {
    SDL_Rect r;
    if (!videoUp_ || SDL_GetDisplayBounds(index, &r) != 0) return false;
    bounds = RECT{r.x, r.y, r.x + r.w, r.y + r.h};
    return true;
  }
  bool displayUsableBounds(int index, RECT& bounds) override {
    SDL_Rect r;
    if (!videoUp_ || SDL_GetDisplayUsableBounds(index, &r) != 0) return false;
    bounds = RECT{r.x, r.y, r.x + r.w, r.y + r.h};
    return true;
  }

  void paintBackground(HWND hwnd) override {
    SDL_Window* w = find(hwnd);
    if (!w) return;
    SDL_Surface* s = SDL_GetWindowSurface(w);
    if (!s) return;
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 255, 255, 255));
    SDL_UpdateWindowSurface(w);
  }

  bool cursorPos(POINT& point) override {
    if (!videoUp_) return false;
    int x = 0, y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    point = POINT{x, y};
    return true;
  }

  void setCursorVisible(bool visible) override {
    if (videoUp_) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
  }

  void setScreenSaverEnabled(bool enabled) override {
    if (!videoUp_) return;
    if (enabled) SDL_EnableScreenSaver();
    else SDL_DisableScreenSaver();
  }

  static DEVMODE toDevMode(const SDL_DisplayMode& m) {
    DEVMODE d;
    d.dmPelsWidth = m.w > 0 ? static_cast<std::uint32_t>(m.w) : 0;
    d.dmPelsHeight = m.h > 0 ? static_cast<std::uint32_t>(m.h) : 0;
    d.dmDisplayFrequency = m.refresh_rate > 0 ? static_cast<std::uint32_t>(m.refresh_rate) : 0;
    // Windows counts a 4-byte true-colour pixel as 32 bits.
    d.dmBitsPerPel = SDL_BYTESPERPIXEL(m.format) == 4 ? 32u : SDL_BITSPERPIXEL(m.format);
    return d;
  }

  int displayModeCount(int display) override {
    if (!videoUp_) return 0;
    const int n = SDL_GetNumDisplayModes(display);
    return n > 0 ? n : 0;
  }
  bool displayMode(int display, int index, DEVMODE& mode) override {
    SDL_DisplayMode m;
    if (!videoUp_ || SDL_GetDisplayMode(display, index, &m) != 0) return false;
    mode = toDevMode(m);
    return true;
  }
  bool desktopDisplayMode(int display, DEVMODE& mode) override {
    SDL_DisplayMode m;
    if (!videoUp_ || SDL_GetDesktopDisplayMode(display, &m) != 0) return false;
    mode = toDevMode(m);
    return true;
  }
  bool currentDisplayMode(int display, DEVMODE& mode) override {
    SDL_DisplayMode m;
    if (!videoUp_ || SDL_GetCurrentDisplayMode(display, &m) != 0) return false;
    mode = toDevMode(m);
    return true;
  }
  bool selectFullscreenMode(HWND hwnd, int display, int modeIndex) override {
    SDL_Window* w = find(hwnd);
    SDL_DisplayMode m;
    if (!w || SDL_GetDisplayMode(display, modeIndex, &m) != 0) return false;
    return SDL_SetWindowDisplayMode(w, &m) == 0;
  }
  bool enterFullscreen(HWND hwnd, int display, bool exclusive) override {
    SDL_Window* w = find(hwnd);
    if (!w) return false;
    // SDL covers the display the window is on: bring it there first.
    if (SDL_GetWindowDisplayIndex(w) != display && !(SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN)) {
      SDL_SetWindowPosition(w, static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(display)),
                            static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(display)));
    }
    if (SDL_SetWindowFullscreen(w, exclusive ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
      std::fprintf(stderr, "SDL_SetWindowFullscreen failed: %s\n", SDL_GetError());
      return false;
    }
    return true;
  }
  void leaveFullscreen(HWND hwnd) override {
    if (SDL_Window* w = find(hwnd)) SDL_SetWindowFullscreen(w, 0);
  }

  // ---- SDL events
  void translate(const SDL_Event& ev) override {
    switch (ev.type) {
      case SDL_QUIT:
        detail::notifyQuitRequested();
        return;
      case SDL_WINDOWEVENT:
        translateWindowEvent(ev.window);
        return;
      case SDL_SYSWMEVENT:
        if (const std::uintptr_t xid = sdl::x11DestroyedWindow(ev)) windowGone(xid);
        return;
      default:
        sdl::translateInputEvent(ev);
        return;
    }
  }

  void pumped() override {
    for (const std::uintptr_t xid : sdl::x11TakeLostWindows()) windowGone(xid);
  }

  SDL_Window* find(HWND hwnd) {
    auto it = windows_.find(hwnd);
    return it == windows_.end() ? nullptr : it->second;
  }

  SDL_Window* findWindowed(HWND hwnd) {
    SDL_Window* w = find(hwnd);
    return w && !(SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN) ? w : nullptr;
  }

  HWND handleOf(Uint32 windowId) {
    auto it = byId_.find(windowId);
    return it == byId_.end() ? 0 : it->second;
  }

 private:
  // SDL copies the pixels; 0xAARRGGBB words are its ARGB8888 format.
  static void setIcon(SDL_Window* w, const WindowIcon& icon) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(icon.pixels.data()), icon.width,
                                                        icon.height, 32, icon.width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!s) {
      std::fprintf(stderr, "the window icon could not be set: %s\n", SDL_GetError());
      return;
    }
    SDL_SetWindowIcon(w, s);
    SDL_FreeSurface(s);
  }

  // Another client destroyed the native window: it is closed as the user would close it (once).
  void windowGone(std::uintptr_t xid) {
    auto it = byX11_.find(xid);
    if (it == byX11_.end() || !lost_.insert(it->second).second) return;
    detail::notifyWindowCloseRequested(it->second);
  }

  bool hasFlag(HWND hwnd, Uint32 flag) {
    SDL_Window* w = find(hwnd);
    return w && (SDL_GetWindowFlags(w) & flag) != 0;
  }

  void translateWindowEvent(const SDL_WindowEvent& e) {
    const HWND hwnd = handleOf(e.windowID);
    if (!hwnd) return;
    switch (e.event) {
      case SDL_WINDOWEVENT_EXPOSED:
        detail::notifyWindowExposed(hwnd);
        break;
      case SDL_WINDOWEVENT_MOVED:
        detail::notifyWindowMoved(hwnd);
        break;
      case SDL_WINDOWEVENT_SIZE_CHANGED:
      case SDL_WINDOWEVENT_MINIMIZED:
        detail::notifyWindowResized(hwnd);
        break;
      case SDL_WINDOWEVENT_MAXIMIZED:
      case SDL_WINDOWEVENT_RESTORED:
        detail::notifyWindowResized(hwnd);
        detail::notifyWindowMoved(hwnd);
        break;
      case SDL_WINDOWEVENT_FOCUS_GAINED:
        detail::notifyWindowFocus(hwnd, true);
        break;
      case SDL_WINDOWEVENT_FOCUS_LOST:
        detail::notifyWindowFocus(hwnd, false);
        break;
      case SDL_WINDOWEVENT_CLOSE:
        detail::notifyWindowCloseRequested(hwnd);
        break;
      default:
        sdl::translateInputWindowEvent(hwnd, e);
        break;
    }
  }

  bool videoUp_ = false;
  std::map<HWND, SDL_Window*> windows_;
  std::map<Uint32, HWND> byId_;
  std::map<std::uintptr_t, HWND> byX11_;  // X11: the X window of each
  std::set<HWND> lost_;                   // destroyed by another client
  detail::Insets insets_;
};

SdlWindowSystem*& instance() {
  static SdlWindowSystem* s = nullptr;
  return s;
}

}  // namespace

namespace sdl {
detail::WindowSystem* SdlBackend::makeWindowSystem() {
  auto* s = new SdlWindowSystem;
  instance() = s;
  return s;
}

SDL_Window* findSdlWindow(HWND hwnd) { return instance() ? instance()->find(hwnd) : nullptr; }
HWND findWindowHandle(std::uint32_t windowId) { return instance() ? instance()->handleOf(windowId) : 0; }
}  // namespace sdl

}  // namespace vell::platform
