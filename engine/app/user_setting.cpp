/*
 * Presents engine state as numbers and flags that a settings list can read and write. A get reads
 * the engine object and converts to the item's scale, and a set converts back and stores, so a
 * change made elsewhere shows at the next get. Only the resume and window-resizing flags are kept
 * in the items themselves. An item whose engine object is missing ignores sets. The two
 * fast-forward flags also announce their changes, and the two fit flags are changed through the
 * window screen.
 */
#include "engine/app/user_setting.h"

#include <algorithm>
#include <cmath>

#include "engine/app/app_settings.h"
#include "engine/events/auto_click.h"
#include "engine/events/exec_speed.h"
#include "engine/layers/graph_area.h"
#include "engine/script/sec_reader.h"
#include "framework/core/window.h"
#include "framework/core/window_joy_to_key.h"
#include "framework/core/window_mouse_hider.h"
#include "framework/core/window_screen_saver_suppressor.h"
#include "framework/io/i18n.h"
#include "framework/io/text_encoding.h"
#include "framework/screen/screen_window.h"

namespace kiv {

using vell::i18n::translated;

// ---- engine items

SettingItemFastForwardSpeed::SettingItemFastForwardSpeed(std::shared_ptr<ExecSpeed> speed)
    : SettingItemIntLinear(u"FastForwardSpeed", u"", 0, 10, translated("Slow"), translated("Fast")),
      speed_(std::move(speed)) {}

std::int32_t SettingItemFastForwardSpeed::sliderFromMs(std::int32_t ms) {
  // The setting never leaves 0 to 10000; a value outside (the "not set" -1) must not reach the
  // square root.
  const double s = std::clamp(ms, 0, 10000);
  // 75 ms is a quarter of 300 and the root of that is 0.5, so 5.5 is cut to 5 and the slider shows
  // 10 - 5 = 5. 300 ms gives 0 and 0 ms gives 10.
  return 10 - static_cast<std::int32_t>(std::sqrt(s / 300.0) * 10.0 + 0.5);
}

// The inverse of sliderFromMs: slider 7 gives f = 0.3 and 27.5, cut to 27 ms, which reads back as
// 7. For the steps 0 to 10 the product is 3 times a square, a whole number, so the added 0.5 only
// absorbs floating-point error and no step drifts on a round trip.
std::int32_t SettingItemFastForwardSpeed::msFromSlider(std::int32_t slider) {
  const double f = (10.0 - slider) / 10.0;
  // The clamp comes before the cast, because converting a double outside the integer's range is
  // undefined.
  const double s = std::clamp(f * f * 300.0 + 0.5, 0.0, 10000.0);
  return static_cast<std::int32_t>(s);
}

// Without a speed object 0 ms is assumed, which shows as slider 10.
std::int32_t SettingItemFastForwardSpeed::getValue() { return sliderFromMs(speed_ ? speed_->speedSetting : 0); }

void SettingItemFastForwardSpeed::setValue(std::int32_t value) {
  if (speed_) speed_->speedSetting = msFromSlider(value);
}

SettingItemFastForwardAlways::SettingItemFastForwardAlways(std::shared_ptr<ExecSpeed> speed)
    : SettingItemBool(u"FastForwardAlways", u""), speed_(std::move(speed)) {}

bool SettingItemFastForwardAlways::getBool() { return speed_ && speed_->alwaysFastForward; }

void SettingItemFastForwardAlways::setBool(bool value) {
  // An unchanged value returns early, so the event is fired only for a real change.
  if (!speed_ || speed_->alwaysFastForward == value) return;
  speed_->alwaysFastForward = value;
  // Runs after the flag is stored and before the event, so listeners find the flag and the mode
  // already settled.
  speed_->validateMode();
  speed_->fireEvent(ExecSpeedEvent::kReadStateChanged);
}

// A negative maximum becomes 0, so the range is never upside down; std::clamp needs a lower bound
// that is not above the upper one.
SettingItemAutoClickWaitPerChar::SettingItemAutoClickWaitPerChar(std::shared_ptr<AutoClickManager> manager,
                                                                 std::int32_t max)
    : SettingItemIntLinear(u"AutoClickWait", u"", 0, std::max(max, 0), translated("Short"), translated("Long")),
      manager_(std::move(manager)) {}

std::int32_t SettingItemAutoClickWaitPerChar::readMax(const SecReader* reader) {
  return getMapOptionInt(reader ? reader->getOptionMap("AutoClick") : nullptr, "MaxWaitTimePerChar", 400);
}

std::int32_t SettingItemAutoClickWaitPerChar::getValue() {
  // With a maximum of 400 a stored 500 reads as 400, but the manager keeps 500 until a value is
  // set.
  return manager_ ? std::clamp(manager_->waitPerChar, getMin(), getMax()) : 0;
}

void SettingItemAutoClickWaitPerChar::setValue(std::int32_t value) {
  if (manager_) manager_->waitPerChar = std::clamp(value, getMin(), getMax());
}

SettingItemAutoClickVoiceEnabled::SettingItemAutoClickVoiceEnabled(std::shared_ptr<AutoClickManager> manager)
    : SettingItemBool(u"AutoClickVoiceEnabled", u""), manager_(std::move(manager)) {}

bool SettingItemAutoClickVoiceEnabled::getBool() { return manager_ && manager_->voiceWait; }

void SettingItemAutoClickVoiceEnabled::setBool(bool value) {
  if (manager_) manager_->voiceWait = value;
}

SettingItemFastForwardAuto::SettingItemFastForwardAuto(std::shared_ptr<ExecSpeed> speed)
    : SettingItemBool(u"FastForwardAuto", u""), speed_(std::move(speed)) {}

bool SettingItemFastForwardAuto::getBool() { return speed_ && speed_->autoFastForward; }

void SettingItemFastForwardAuto::setBool(bool value) {
  // Same pattern as FastForwardAlways: no event for an unchanged value, otherwise store, validate,
  // then announce.
  if (!speed_ || speed_->autoFastForward == value) return;
  speed_->autoFastForward = value;
  speed_->validateMode();
  speed_->fireEvent(ExecSpeedEvent::kReadStateChanged);
}

SettingItemResumeOnStartup::SettingItemResumeOnStartup() : SettingItemBool(u"ResumeOnStartup", u"") {}

SettingItemVisualEffect::SettingItemVisualEffect(std::shared_ptr<GraphCmdExecutor> graph)
    : SettingItemChoice(u"VisualEffect", u"",
                        {translated("VisualEffect:SkipAlways"), translated("VisualEffect:Skippable"),
                         translated("VisualEffect:NonSkippable")}),
      graph_(std::move(graph)) {
  setDefault(1);
}

std::int32_t SettingItemVisualEffect::getValue() {
  // With effects off the answer is 0 whatever skippable holds.
  if (!graph_ || !graph_->effectsEnabled) return 0;
  return graph_->skippable ? 1 : 2;
}

void SettingItemVisualEffect::setValue(std::int32_t value) {
  if (!graph_ || value < 0 || value > 2) return;
  // Two flags carry the three choices: 0 stores effects off and skippable on, 1 stores both on, 2
  // stores effects on and skippable off. getValue turns each pair back into the same number.
  graph_->effectsEnabled = value != 0;
  graph_->skippable = value != 2;
}

SettingItemScreenMode::SettingItemScreenMode(std::shared_ptr<vell::core::Window> window)
    : SettingItemChoice(u"ScreenMode", u"", {translated("ScreenMode:Window"), translated("ScreenMode:Fullscreen")}),
      window_(std::move(window)) {}

std::int32_t SettingItemScreenMode::getValue() { return window_ && window_->isFullscreen() ? 1 : 0; }

void SettingItemScreenMode::setValue(std::int32_t value) {
  if (window_ && (value == 0 || value == 1)) window_->setFullscreen(value == 1);
}

SettingItemNoChangeDisplayMode::SettingItemNoChangeDisplayMode() : SettingItemBool(u"NoChangeDisplayMode", u"") {}

// The setting is the negation of the engine flag, here and in setBool. It works on settings
// reached without a window or screen, so it has no missing-object case.
bool SettingItemNoChangeDisplayMode::getBool() { return !vell::screen2d::screenModeSettings().useDisplayMode; }

void SettingItemNoChangeDisplayMode::setBool(bool value) {
  vell::screen2d::screenModeSettings().useDisplayMode = !value;
}

namespace {

// Changes the window screen's presentation settings through the screen, so a change of the
// flag in force repaints the window; false without a window screen.
template <class Change>
bool changeScreenModeSettings(const std::shared_ptr<vell::screen2d::Screen2DByWindow>& screen, Change change) {
  if (!screen || !screen->getWin32()) return false;
  // The change is made on a copy that is then written back whole, so flags the callback does not
  // touch keep their values.
  vell::screen2d::ScreenModeSettings s = screen->getScreenModeSettings();
  change(s);
  screen->getWin32()->setScreenModeSettings(s);
  return true;
}

}  // namespace

SettingItemFitScreenInFullscreenMode::SettingItemFitScreenInFullscreenMode(
    std::shared_ptr<vell::screen2d::Screen2DByWindow> screen)
    : SettingItemBool(u"FitScreenInFullscreenMode", u""), screen_(std::move(screen)) {}

bool SettingItemFitScreenInFullscreenMode::getBool() {
  return screen_ && screen_->getWin32() && screen_->getScreenModeSettings().fullscreenFit;
}

void SettingItemFitScreenInFullscreenMode::setBool(bool value) {
  changeScreenModeSettings(screen_, [value](vell::screen2d::ScreenModeSettings& s) { s.fullscreenFit = value; });
}

SettingItemWindowResizable::SettingItemWindowResizable(std::shared_ptr<vell::core::Window> window,
                                                       std::shared_ptr<vell::screen2d::Screen2DByWindow> screen)
    : SettingItemBool(u"WindowResizable", u""), window_(std::move(window)), screen_(std::move(screen)) {}

void SettingItemWindowResizable::setBool(bool value) {
  // Without a window or a window screen the method returns before on_ is stored, so getBool does
  // not report a change that was not made.
  if (!window_) return;
  // With a sizing frame the window screen scales the picture to the window's drawing area.
  if (!changeScreenModeSettings(screen_, [value](vell::screen2d::ScreenModeSettings& s) { s.windowFit = value; }))
    return;
  if (value) {
    // The sizing frame changes the outer size; the client area keeps its size.
    const vell::core::WindowSize size = window_->getClientSize();
    window_->setResizable(true);
    window_->setClientSize(size.width, size.height);
  } else {
    // The maximized state is left and the frame removed before the size is reset, since both steps
    // can alter the window's size.
    if (window_->isMaximized()) window_->showNormal();
    window_->setResizable(false);
    window_->resetClientSize();
  }
  on_ = value;
}

namespace {

template <class Feature>
Feature* findFeature(const std::shared_ptr<vell::core::Window>& window) {
  // Null stands for no window, no such property or an empty pointer in it. The feature belongs to
  // the window's property, so the result may be used only while the caller holds the window.
  if (!window) return nullptr;
  auto* p = window->findProperty<std::shared_ptr<Feature>>();
  return p ? p->get() : nullptr;
}

template <class Feature>
bool featureEnabled(const std::shared_ptr<vell::core::Window>& window) {
  Feature* f = findFeature<Feature>(window);
  return f && f->isEnabled();
}

template <class Feature>
void enableFeature(const std::shared_ptr<vell::core::Window>& window, bool on) {
  if (Feature* f = findFeature<Feature>(window)) f->setEnabled(on);
}

}  // namespace

// window() locks the weak pointer, and the temporary lasts until the call ends, so the window
// cannot be destroyed in the middle. Once the window is gone, this and the items below read false
// and ignore sets.
bool SettingItemGameController::getBool() { return featureEnabled<vell::core::WindowJoyToKey>(window()); }
void SettingItemGameController::setBool(bool v) { enableFeature<vell::core::WindowJoyToKey>(window(), v); }
bool SettingItemMouseHiding::getBool() { return featureEnabled<vell::core::WindowMouseHider>(window()); }
void SettingItemMouseHiding::setBool(bool v) { enableFeature<vell::core::WindowMouseHider>(window(), v); }
bool SettingItemSuppressScreenSaver::getBool() {
  return featureEnabled<vell::core::WindowScreenSaverSuppressor>(window());
}
void SettingItemSuppressScreenSaver::setBool(bool v) {
  enableFeature<vell::core::WindowScreenSaverSuppressor>(window(), v);
}

}  // namespace kiv
