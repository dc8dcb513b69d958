#pragma once
// The Win32 window layer: the creation parameters, the raw window with its window procedure
// and chain of raw listeners, and WindowWin32, the window implementation over it. It speaks
// the Win32 message protocol that the platform layer produces.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/window.h"
#include "framework/platform/window.h"

namespace vell::core {

using platform::HMONITOR;
using platform::HWND;
using platform::LPARAM;
using platform::LRESULT;
using platform::RECT;
using platform::WPARAM;

// Sees every message of a raw window before the window handles it. Not owned by the window.
class WindowWin32RawListener {
 public:
  virtual ~WindowWin32RawListener() = default;
  // The raw window itself is being destroyed: forget it, do not remove yourself later.
  virtual void onWindowDestroyed() = 0;
  // `consumed` is true on entry; leave it set to answer the message with the result (later
  // listeners and the default handling do not see it), clear it to pass the message on.
  virtual LRESULT onMessage(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam, bool& consumed) = 0;
  // The window has entered or left full screen (`Window::isFullscreen` answers the new state).
  virtual void onFullscreenChanged() {}
};

// A display mode as the full-screen switch compares them.
struct DisplayMode {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t frequency = 0;
  std::uint32_t bits = 0;
  bool operator==(const DisplayMode&) const = default;
};

// The texts the window layer shows (the full-screen error boxes) pass through the message
// catalog, which lives above this library: the program installs its lookup at start-up.
// Without one the English text is shown.
using WindowTextTranslator = const char16_t* (*)(const char* id);
void setWindowTextTranslator(WindowTextTranslator translator);
std::u16string translateWindowText(const char* id);

// Window icons are program resources in an image format, decoded by the image library, which
// lives above this one: the program installs the decoder at start-up. Without one (and for a
// resource it cannot decode) the window keeps the window system's default icon.
using WindowIconLoader = platform::WindowIcon (*)(std::u16string_view resourceName);
void setWindowIconLoader(WindowIconLoader loader);
platform::WindowIcon loadWindowIcon(std::u16string_view resourceName);

// The screen's side of full screen.
class WindowWin32FullscreenImpl {
 public:
  virtual ~WindowWin32FullscreenImpl() = default;
  // True when the window is now in the wanted state.
  virtual bool setFullscreen(bool wanted) = 0;
};

struct WindowWin32RawCreateParam {
  static constexpr std::uint32_t kStyleOverlapped = 0x06CF0000;  // WS_OVERLAPPEDWINDOW, clipping

  std::u16string existingClassName;
  std::u16string className;
  std::u16string title;
  std::uint32_t style = kStyleOverlapped;
  std::uint32_t exStyle = 0;
  bool centre = false;  // x and y are then offsets from the centred position
  std::int32_t x = platform::CW_USEDEFAULT;
  std::int32_t y = platform::CW_USEDEFAULT;
  bool clientSize = false;  // width and height give the client area
  std::int32_t width = platform::CW_USEDEFAULT;
  std::int32_t height = platform::CW_USEDEFAULT;
  HWND parent = 0;  // the desktop
  std::uintptr_t menu = 0;
  platform::WindowIcon icon;  // loaded by Window::setIcon from a program resource
  std::uintptr_t cursor = 0;  // 0: the arrow
  bool whiteBackground = false;

  // The class to create the window with, registering it when needed; empty on failure. A
  // missing class name is formed from a process-wide counter that starts at 0.
  std::u16string registerWindowClass() const;
  // The platform's creation arguments: outer size and position worked out.
  platform::WindowCreateParams toCreateStruct(const std::u16string& windowClass) const;
};

// The thin owner of a native window. The platform dispatches the window's messages to
// `windowProc` from the moment the window is created (so WM_CREATE arrives while `hwnd` is
// still null); they go through the listener chain, the raw window's own full-screen handling
// and the platform's default handling.
class WindowWin32Raw : public platform::WindowTarget {
 public:
  WindowWin32Raw() = default;
  WindowWin32Raw(const WindowWin32Raw&) = delete;
  WindowWin32Raw& operator=(const WindowWin32Raw&) = delete;
  // Leaves full screen, destroys a native window that still exists, then tells every listener.
  ~WindowWin32Raw() override;

  bool create(const WindowWin32RawCreateParam& params);
  void addListener(WindowWin32RawListener* listener);
  void removeListener(WindowWin32RawListener* listener);
  bool hasListener(const WindowWin32RawListener* listener) const;

  // Covers the window's monitor (changing its display mode to the best one for a picture of
  // width x height unless `noChangeDisplayMode`); true when the window is in full screen.
  bool enterFullscreen(std::int32_t width, std::int32_t height);
  // Back to the saved windowed state (and the display's desktop mode).
  void leaveFullscreen();

  struct FullscreenChange {
    bool ok = false;
    HMONITOR monitor = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
  };
  // Chooses and tests the display mode and selects it for full screen; shows an error box and
  // answers not ok when that fails.
  FullscreenChange changeToFullscreen(std::int32_t width, std::int32_t height);
  // The best mode of the monitor's display for a picture of width x height; none when no mode
  // scores above 0 (or the desktop mode is unknown).
  std::optional<DisplayMode> findBestDisplayMode(std::uint32_t width, std::uint32_t height, HMONITOR monitor);
  static double scoreDisplayMode(std::uint32_t width, std::uint32_t height, const DisplayMode& desktop,
                                 const DisplayMode& mode);

  LRESULT windowProc(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam) override;

  WindowSize getRestoredClientSize();
  WindowPoint getRestoredPosition();
  bool hasMenu() const { return menu_ != 0; }

  // The native window, null when there is none.
  HWND hwnd = 0;
  std::vector<WindowWin32RawListener*> listeners;

  // Full-screen state, written directly by the full-screen implementation where said.
  bool reenterFullscreen = false;
  std::int32_t reenterWidth = 0;
  std::int32_t reenterHeight = 0;
  bool fullscreen = false;
  bool displayModeChanged = false;
  std::uint32_t savedStyle = 0;
  std::uint32_t savedExStyle = 0;
  RECT savedRect;
  std::int32_t savedClientWidth = 0;
  std::int32_t savedClientHeight = 0;
  std::int32_t fullscreenWidth = 0;
  std::int32_t fullscreenHeight = 0;
  HMONITOR fullscreenMonitor = 0;
  bool noChangeDisplayMode = false;
  std::uint32_t forcedWidth = 0;
  std::uint32_t forcedHeight = 0;
  std::uint32_t forcedBits = 0;
  std::uint32_t forcedFrequency = 0;

 private:
  // The raw window's own handling after the chain; true when it answered the message itself.
  bool handleOwnMessage(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam, LRESULT& result);
  // Style, position and size from the saved windowed state; a saved position off every
  // monitor gives `whereItIs`.
  void restoreWindowedState(platform::POINT whereItIs);

  std::uintptr_t menu_ = 0;
};

class WindowWin32 final : public WindowPlatformImpl {
 public:
  WindowWin32() = default;
  ~WindowWin32() override = default;

  // The WindowWin32 behind a window, null when its implementation is another.
  static WindowWin32* fromWindow(const Window* window);
  WindowWin32Raw& getRaw() { return raw_; }
  const WindowWin32RawCreateParam& getCreateParam() const { return params_; }

  void setFullscreenImpl(WindowWin32FullscreenImpl* impl) { fullscreenImpl_ = impl; }
  // The window with the keyboard focus is this one (false without a native window).
  bool hasKeyboardFocus() const;

  void setTitle(const std::u16string& title) override;
  void setStyleOverlapped() override;
  void setStyleFixed() override;
  void setResizable(bool resizable) override;
  void setStylePopup() override;
  void setMinimizeBox(bool on) override;
  void setMaximizeBox(bool on) override;
  void setDefaultPosition() override;
  void setCenterPosition() override;
  void setPosition(std::int32_t x, std::int32_t y) override;
  void setDefaultSize() override;
  void setClientSize(std::int32_t width, std::int32_t height) override;
  void setWindowSize(std::int32_t width, std::int32_t height) override;
  void setParent(Window* parent) override;
  void setWhiteBackground() override;
  void setIcon(const std::u16string& resourceName) override;
  bool hasBaseClientSize() override;
  void setBaseClientSize(std::int32_t width, std::int32_t height) override;
  WindowSize getBaseClientSize() override;
  WindowSize getClientSize() override;
  WindowSize getCurrentClientSize() override;
  void resetClientSize() override;
  WindowPoint getPosition() override;
  WindowPoint getCurrentPosition() override;
  bool isResizable() override;
  bool isMaximized() override;
  bool isMinimized() override;
  bool setFullscreen(bool wanted) override;
  bool isFullscreen() override { return fullscreenState_; }
  bool getFullscreen() override { return fullscreenState_; }
  void setClassName(const std::u16string& name) override;
  bool create() override;
  void setShowMaximized() override { showMaximizedAtShow_ = true; }
  void show() override;
  void showDefault() override;
  void showMaximized() override;
  void showNormal() override;
  void destroy() override;
  void activate() override;
  bool hasFocus() override { return hasKeyboardFocus(); }

 private:
  // Applies a change of the style words where they live now: the creation parameters before
  // creation, the saved windowed state in full screen, else the live window; then refreshes
  // the frame.
  template <class Change>
  void changeStyle(Change change);
  void refreshFrame();

  bool created_ = false;
  WindowWin32Raw raw_;
  WindowWin32RawCreateParam params_;
  bool showMaximizedAtShow_ = false;
  std::int32_t baseClientWidth_ = 0;
  std::int32_t baseClientHeight_ = 0;
  WindowWin32FullscreenImpl* fullscreenImpl_ = nullptr;
  bool fullscreenState_ = false;
};

namespace testing {
// Restarts the counter of generated window-class names at 0.
void resetWindowClassCounter();
}  // namespace testing

}  // namespace vell::core
