#pragma once
// Per-layer mouse cursors: a cursor number per layer id, or one number that overrides every
// layer, shown whenever the pointer moves over the main window's client area. Numbers 0-99 are
// the program's cursor resources "ID_CURSOR_%02d"; 0-10 fall back to the standard cursors
// (arrow, cross, hand, I-beam, wait, help, size-all, NE-SW, N-S, NW-SE, W-E; a missing hand is
// the program's "ID_CURSOR_HAND"). A number that loads nothing, and a layer without an entry,
// show cursor 0; a component that is no layer's shows the default cursor ("ID_CURSOR_DEFAULT",
// else the arrow). The player's setting "LayerCursorEnabled" off shows the arrow throughout.
//
// Saved block of the game context "LyCM" (little-endian): tag "LyCM", tag "LxCM", u8 override,
// i32 override number, u32 count (at most 65535), count x (i32 layer id, i32 number) in
// ascending id. Wrong tags or a count above 65535 make the read fail without an exception; short
// data raises IOFormatException. Any override number reads, as the commands set any.
//
// Commands 0x1A0 (0 layer id, 1 first and 2 last id, 3 override, 4 cursor number: nothing
// without 4) and 0x1A1 (0 layer id, 1 first and 2 last id, 3 all), and four natives.
#include <cstdint>
#include <map>
#include <memory>

#include "engine/script/code_cmd_executor.h"
#include "engine/script/context_holder.h"
#include "framework/core/window_win32.h"
#include "framework/platform/cursor.h"

namespace vell::core {
class Window;
}
namespace vell::imagecompo {
class Component;
class ScreenInputComponent;
}  // namespace vell::imagecompo

namespace kiv {

class LayerManager;
class NativeFunctionManager;

class LayerCursorManager final : public vell::core::WindowWin32RawListener, public ContextHolder {
 public:
  static constexpr std::uint32_t kTag = 0x4D43794C;        // "LyCM"
  static constexpr std::uint32_t kSecondTag = 0x4D43784C;  // "LxCM"
  static constexpr std::size_t kMaxEntries = 65535;
  static constexpr std::int32_t kMaxNumber = 99;

  // Any of the three may be missing (no window: nothing listens; no input: the default cursor).
  LayerCursorManager(std::shared_ptr<vell::core::Window> window, vell::imagecompo::ScreenInputComponent* input,
                     LayerManager* layers);
  ~LayerCursorManager() override;
  LayerCursorManager(const LayerCursorManager&) = delete;
  LayerCursorManager& operator=(const LayerCursorManager&) = delete;

  void loadCursor(std::int32_t number);
  void setLayerCursor(std::int32_t layerId, std::int32_t number);
  // Removes the entry; the cursor is updated when there was one.
  void removeLayerCursor(std::int32_t layerId);
  void setOverride(std::int32_t number);
  // Override off, number 0, every entry removed, the cursor updated.
  void clearAll();
  bool isFull() const { return layerCursors_.size() >= kMaxEntries; }

  vell::platform::HCURSOR cursorFor(vell::imagecompo::Component* component) const;
  // At the screen input's last pointer position.
  void updateCursor();
  void updateCursor(std::int32_t x, std::int32_t y);

  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);

  vell::platform::HCURSOR current() const { return current_; }
  vell::platform::HCURSOR cached(std::int32_t number) const;
  vell::platform::HCURSOR defaultCursor() const { return default_; }
  vell::platform::HCURSOR arrowCursor() const { return arrow_; }
  const std::map<std::int32_t, std::int32_t>& layerCursors() const { return layerCursors_; }
  bool isOverride() const { return override_; }
  std::int32_t overrideNumber() const { return overrideNumber_; }

  // WindowWin32RawListener
  void onWindowDestroyed() override { raw_ = nullptr; }
  vell::platform::LRESULT onMessage(vell::platform::HWND hwnd, std::uint32_t message, vell::platform::WPARAM wParam,
                                    vell::platform::LPARAM lParam, bool& consumed) override;

  // ContextHolder
  bool clear() override;
  void write(vell::io::OutputStream& out) override;
  bool read(vell::io::InputStream& in) override;

 private:
  void show();

  std::shared_ptr<vell::core::Window> window_;
  vell::core::WindowWin32Raw* raw_ = nullptr;
  vell::imagecompo::ScreenInputComponent* input_;
  LayerManager* layers_;
  bool enabled_ = true;
  vell::platform::HCURSOR arrow_ = 0, default_ = 0, cursor0_ = 0, current_ = 0;
  std::map<std::int32_t, std::int32_t> layerCursors_;
  bool override_ = false;
  std::int32_t overrideNumber_ = 0;
  std::map<std::int32_t, vell::platform::HCURSOR> cache_;
};

class LayerCursorCmdExecutor final : public NoBlockCodeCmdExecutorImpl<LayerCursorCmdExecutor> {
 public:
  explicit LayerCursorCmdExecutor(LayerCursorManager& cursors) : cursors_(cursors) {}
  static const CommandRow* commandTable();

  void setCursors();     // 0x1A0
  void removeCursors();  // 0x1A1

 private:
  LayerCursorManager& cursors_;
};

// {3C301FB5-E281-4953-BAD7-9EFC1107AA27} setLayerCursor(id, number),
// {9F45BB81-F530-4C7A-B231-0D7EC15A7E6F} removeLayerCursor(id),
// {1AB8D2A9-5FD1-4BB1-8ECA-041B25C19452} setOverrideCursor(number),
// {DD26C931-72F1-44C6-91A9-A0A5DD0DB45C} clearLayerCursors().
void initLayerCursorFunctions(NativeFunctionManager& natives, LayerCursorManager& cursors);

}  // namespace kiv
