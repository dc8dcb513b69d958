#pragma once
// The window placement and the full-screen mode in the engine's section of the settings store
// (the section itself: engine/script/app_settings_section.h).
#include <cstdint>
#include <memory>
#include <string>

#include "engine/script/app_settings_section.h"

namespace vell::core {
class Window;
}
namespace vell::screen2d {
struct ScreenModeSettings;
}

namespace kiv {

class SecReader;

struct StoredWindowPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool valid = false;
};

struct StoredClientSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool valid = false;
};

// Stores the normal placement of the window (position, client size, resizable, maximized).
void saveWindowPlacement(const SecReader* reader, vell::core::Window* window);
// The stored position for a client area of w x h; valid only when its caption strip and its
// client centre both lie on a monitor now (a monitor may have gone since).
StoredWindowPosition readWindowPosition(const SecReader* reader, std::int32_t clientWidth, std::int32_t clientHeight);
bool readWindowMaximized(const SecReader* reader);
// Valid only when the window was resizable when its size was stored.
StoredClientSize readWindowClientSize(const SecReader* reader);
// Copies the full-screen display mode chosen in the settings tool into `settings`.
void readFullscreenModeSettings(const SecReader* reader, vell::screen2d::ScreenModeSettings& settings);
// The same into the process-wide screen mode settings.
void readFullscreenModeSettings(const SecReader* reader);

}  // namespace kiv
