#pragma once
// The engine's section of the settings store and the game's identity. The scenario names the
// key through its option map "Registry" (Manufacturer, Application, Category), so each title has
// its own section, shared with the companion tools:
//   SOFTWARE\<Manufacturer>\<Application>[\<Category>][\<sub key>]
// The names are used as the scenario gives them: the store escapes every path component, so no
// name can reach outside its folder. With an empty manufacturer or application nothing is
// opened; reads give their defaults and writes are skipped.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/script/game_identity.h"
#include "framework/io/settings.h"

namespace vell::core {
class Window;
}
namespace vell::screen2d {
struct ScreenModeSettings;
}

namespace kiv {

class SecReader;

class AppSettingsBase : public vell::util::AppSettings {
 public:
  // Opens (with `create`: creates when missing) the section, or its sub key when not empty.
  AppSettingsBase(bool create, const SecReader* reader, const std::u16string& subKey);
  ~AppSettingsBase() override;

  // "SOFTWARE\M\A[\C][\subKey]" for the scenario's names; empty when M or A is empty.
  static std::u16string keyPath(const SecReader* reader, const std::u16string& subKey);
};

class AppSettingsReader : public AppSettingsBase {
 public:
  AppSettingsReader(const SecReader* reader, const std::u16string& subKey = {})
      : AppSettingsBase(false, reader, subKey) {}
};

class AppSettingsWriter : public AppSettingsBase {
 public:
  AppSettingsWriter(const SecReader* reader, const std::u16string& subKey = {})
      : AppSettingsBase(true, reader, subKey) {}
};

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
