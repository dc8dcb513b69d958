/*
 * Carries the main window's placement out to the settings section and back, and reads the stored
 * full-screen mode. Each function opens its own reader or writer for the length of one call, so
 * nothing is cached between calls. The position and size readers hand back a struct whose valid
 * flag stays false unless the stored values pass their checks, so callers must test it before
 * using the numbers.
 */
#include "engine/app/app_settings.h"

#include <algorithm>

#include "engine/script/sec_reader.h"
#include "framework/core/saturate.h"
#include "framework/core/window.h"
#include "framework/platform/window.h"
#include "framework/screen/screen_window.h"

namespace kiv {
namespace {

// With MONITOR_DEFAULTTONULL the lookup yields null when the rectangle touches no monitor; the
// other defaults would name a near or primary one and hide that.
bool onSomeMonitor(const vell::platform::RECT& r) {
  return vell::platform::monitorFromRect(r, vell::platform::MONITOR_DEFAULTTONULL) != 0;
}

}  // namespace

void saveWindowPlacement(const SecReader* reader, vell::core::Window* window) {
  if (!window) return;
  const vell::core::WindowPoint pos = window->getPosition();
  const vell::core::WindowSize size = window->getClientSize();
  const bool resizable = window->isResizable();
  const bool maximized = window->isMaximized();
  AppSettingsWriter settings(reader);
  if (!settings.isOpen()) return;
  settings.writeInt("MainWindowPosX", pos.x);
  settings.writeInt("MainWindowPosY", pos.y);
  settings.writeInt("MainWindowClientSizeX", size.width);
  settings.writeInt("MainWindowClientSizeY", size.height);
  settings.writeBool("MainWindowResizable", resizable);
  settings.writeBool("MainWindowMaximized", maximized);
}

StoredWindowPosition readWindowPosition(const SecReader* reader, std::int32_t w, std::int32_t h) {
  StoredWindowPosition result;
  AppSettingsReader settings(reader);
  if (!settings.isOpen() || !settings.hasValue("MainWindowPosX") || !settings.hasValue("MainWindowPosY")) return result;
  const std::int32_t x = settings.readInt("MainWindowPosX", 0);
  const std::int32_t y = settings.readInt("MainWindowPosY", 0);
  // The window system does not tell the frame sizes: no frame, a caption one pixel high.
  const std::int64_t fx = 0, fy = 0, c = 1;
  // fx, fy and c are 64-bit, so the sums cannot overflow before they are narrowed: x 2147483000
  // with w 1280 gives 2147484280, stored as 2147483647.
  const vell::platform::RECT strip{vell::saturateToInt32(x + fx), vell::saturateToInt32(y + fy),
                                   vell::saturateToInt32(x + fx + w), vell::saturateToInt32(y + fy + c)};
  const std::int64_t cx = x + fx + w / 2;
  const std::int64_t cy = y + fy + c + h / 2;
  const vell::platform::RECT centre{vell::saturateToInt32(cx), vell::saturateToInt32(cy), vell::saturateToInt32(cx + 1),
                                    vell::saturateToInt32(cy + 1)};
  // Overlap of the strip alone is too weak: x -1200 with w 1280 on a single monitor starting at 0
  // still shows 80 pixels of caption, but the centre lies at -560 and the position is refused.
  if (!onSomeMonitor(strip) || !onSomeMonitor(centre)) return result;
  result.x = x;
  result.y = y;
  result.valid = true;
  return result;
}

bool readWindowMaximized(const SecReader* reader) {
  AppSettingsReader settings(reader);
  return settings.readBool("MainWindowMaximized");
}

StoredClientSize readWindowClientSize(const SecReader* reader) {
  StoredClientSize result;
  AppSettingsReader settings(reader);
  if (!settings.hasValue("MainWindowResizable") || !settings.hasValue("MainWindowClientSizeX") ||
      !settings.hasValue("MainWindowClientSizeY") || !settings.readBool("MainWindowResizable"))
    return result;
  result.width = settings.readInt("MainWindowClientSizeX", 0);
  result.height = settings.readInt("MainWindowClientSizeY", 0);
  result.valid = true;
  return result;
}

void readFullscreenModeSettings(const SecReader* reader, vell::screen2d::ScreenModeSettings& s) {
  AppSettingsReader settings(reader);
  if (!settings.isOpen()) return;
  // 0 stands for "not stored" in these four; the stretch method falls back to -1 instead, because
  // 0 counts as a choice there.
  const std::int32_t width = settings.readInt("FullscreenWidth", 0);
  const std::int32_t height = settings.readInt("FullscreenHeight", 0);
  const std::int32_t bits = settings.readInt("FullscreenBits", 0);
  const std::int32_t freq = settings.readInt("FullscreenFreq", 0);
  const std::int32_t stretch = settings.readInt("FullscreenStretchMethod", -1);
  // Width and height go in as a pair: 1280 with a missing height leaves both as they were.
  if (width != 0 && height != 0) {
    s.width = width;
    s.height = height;
  }
  if (bits != 0) s.bits = bits;
  if (freq != 0) s.frequency = freq;
  if (stretch >= 0) s.fullscreenStretchMethod = stretch;
}

void readFullscreenModeSettings(const SecReader* reader) {
  readFullscreenModeSettings(reader, vell::screen2d::screenModeSettings());
}

}  // namespace kiv
