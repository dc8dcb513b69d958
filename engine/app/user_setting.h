#pragma once
// The engine's own setting items: each stands for an engine object it reads and writes (the
// model and the manager: engine/script/user_settings.h).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/script/user_settings.h"

namespace vell::core {
class Window;
}
namespace vell::screen2d {
class Screen2DByWindow;
}

namespace kiv {

class SecReader;
class ExecSpeed;
class GraphCmdExecutor;
class AutoClickManager;

// ---- Engine items that stand for objects of the engine.

// "FastForwardSpeed": 0 ("Slow", 300 ms) to 10 ("Fast", 0 ms) on a square-root scale.
class SettingItemFastForwardSpeed final : public SettingItemIntLinear {
 public:
  explicit SettingItemFastForwardSpeed(std::shared_ptr<ExecSpeed> speed);
  std::int32_t getValue() override;
  void setValue(std::int32_t value) override;

  static std::int32_t sliderFromMs(std::int32_t ms);
  static std::int32_t msFromSlider(std::int32_t slider);

 private:
  std::shared_ptr<ExecSpeed> speed_;
};

// "FastForwardAlways" and "FastForwardAuto": flags of the execution speed.
class SettingItemFastForwardAlways final : public SettingItemBool {
 public:
  explicit SettingItemFastForwardAlways(std::shared_ptr<ExecSpeed> speed);
  bool getBool() override;
  void setBool(bool value) override;

 private:
  std::shared_ptr<ExecSpeed> speed_;
};

class SettingItemFastForwardAuto final : public SettingItemBool {
 public:
  explicit SettingItemFastForwardAuto(std::shared_ptr<ExecSpeed> speed);
  bool getBool() override;
  void setBool(bool value) override;

 private:
  std::shared_ptr<ExecSpeed> speed_;
};

// "AutoClickWait": the auto mode's ms per new character, 0 to the scenario's "AutoClick" /
// "MaxWaitTimePerChar" (400), clamped both ways; "AutoClickVoiceEnabled": whether auto mode waits
// for the voice.
class SettingItemAutoClickWaitPerChar final : public SettingItemIntLinear {
 public:
  SettingItemAutoClickWaitPerChar(std::shared_ptr<AutoClickManager> manager, std::int32_t max);
  std::int32_t getValue() override;
  void setValue(std::int32_t value) override;
  static std::int32_t readMax(const SecReader* reader);

 private:
  std::shared_ptr<AutoClickManager> manager_;
};

class SettingItemAutoClickVoiceEnabled final : public SettingItemBool {
 public:
  explicit SettingItemAutoClickVoiceEnabled(std::shared_ptr<AutoClickManager> manager);
  bool getBool() override;
  void setBool(bool value) override;

 private:
  std::shared_ptr<AutoClickManager> manager_;
};

// "ResumeOnStartup": a flag of its own, read at exit.
class SettingItemResumeOnStartup final : public SettingItemBool {
 public:
  SettingItemResumeOnStartup();
  bool getBool() override { return on_; }
  void setBool(bool value) override { on_ = value; }

 private:
  bool on_ = false;
};

// "VisualEffect": 0 "VisualEffect:SkipAlways" (no transitions), 1 "VisualEffect:Skippable"
// (transitions, skipped while fast-forwarding; the default), 2 "VisualEffect:NonSkippable".
class SettingItemVisualEffect final : public SettingItemChoice {
 public:
  explicit SettingItemVisualEffect(std::shared_ptr<GraphCmdExecutor> graph);
  std::int32_t getValue() override;
  void setValue(std::int32_t value) override;

 private:
  std::shared_ptr<GraphCmdExecutor> graph_;
};

// "ScreenMode": 0 window, 1 full screen, over the main window.
class SettingItemScreenMode final : public SettingItemChoice {
 public:
  explicit SettingItemScreenMode(std::shared_ptr<vell::core::Window> window);
  std::int32_t getValue() override;
  // Only 0 and 1 are taken.
  void setValue(std::int32_t value) override;

 private:
  std::shared_ptr<vell::core::Window> window_;
};

// "NoChangeDisplayMode": true while full screen keeps the desktop's display mode.
class SettingItemNoChangeDisplayMode final : public SettingItemBool {
 public:
  SettingItemNoChangeDisplayMode();
  bool getBool() override;
  void setBool(bool value) override;
};

// "FitScreenInFullscreenMode": the full-screen fit flag of the window screen's settings (false,
// and setting ignored, without a window screen).
class SettingItemFitScreenInFullscreenMode final : public SettingItemBool {
 public:
  explicit SettingItemFitScreenInFullscreenMode(std::shared_ptr<vell::screen2d::Screen2DByWindow> screen);
  bool getBool() override;
  void setBool(bool value) override;

 private:
  std::shared_ptr<vell::screen2d::Screen2DByWindow> screen_;
};

// "WindowResizable": a flag of its own that, when set, gives the main window a sizing frame
// (keeping its client size) and lets the window screen scale to it; cleared, the window
// leaves the maximized state and goes back to its base client size. Nothing happens without a
// window screen.
class SettingItemWindowResizable final : public SettingItemBool {
 public:
  SettingItemWindowResizable(std::shared_ptr<vell::core::Window> window,
                             std::shared_ptr<vell::screen2d::Screen2DByWindow> screen);
  bool getBool() override { return on_; }
  void setBool(bool value) override;

 private:
  std::shared_ptr<vell::core::Window> window_;
  std::shared_ptr<vell::screen2d::Screen2DByWindow> screen_;
  bool on_ = false;
};

// An item over the enabled flag of one of the main window's features (false, and setting
// ignored, when the window has no such feature).
class SettingItemWindowFeature : public SettingItemBool {
 public:
  SettingItemWindowFeature(std::u16string name, std::weak_ptr<vell::core::Window> window)
      : SettingItemBool(std::move(name), u""), window_(std::move(window)) {}

 protected:
  std::shared_ptr<vell::core::Window> window() const { return window_.lock(); }

 private:
  std::weak_ptr<vell::core::Window> window_;
};

// "UseGameController": the joystick-to-key feature.
class SettingItemGameController final : public SettingItemWindowFeature {
 public:
  explicit SettingItemGameController(std::weak_ptr<vell::core::Window> window)
      : SettingItemWindowFeature(u"UseGameController", std::move(window)) {}
  bool getBool() override;
  void setBool(bool value) override;
};

// "HideMouseCursor": the mouse hider.
class SettingItemMouseHiding final : public SettingItemWindowFeature {
 public:
  explicit SettingItemMouseHiding(std::weak_ptr<vell::core::Window> window)
      : SettingItemWindowFeature(u"HideMouseCursor", std::move(window)) {}
  bool getBool() override;
  void setBool(bool value) override;
};

// "SuppressScreenSaver": the screen-saver suppressor.
class SettingItemSuppressScreenSaver final : public SettingItemWindowFeature {
 public:
  explicit SettingItemSuppressScreenSaver(std::weak_ptr<vell::core::Window> window)
      : SettingItemWindowFeature(u"SuppressScreenSaver", std::move(window)) {}
  bool getBool() override;
  void setBool(bool value) override;
};

}  // namespace kiv
