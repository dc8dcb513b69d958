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
namespace {

// Value names of the settings store are texts of the system code page.
std::string valueName(const std::u16string& name) { return vell::text::wideToBytes(name, 0); }

std::optional<std::u16string> captionAt(const std::vector<std::u16string>& captions, std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= captions.size()) return std::nullopt;
  return captions[static_cast<std::size_t>(index)];
}

std::u16string translated(const char* id) {
  const char16_t* t = vell::i18n::translate(id);
  return t ? std::u16string(t) : std::u16string();
}

bool isIntegerKind(std::int32_t kind) {
  return kind == SettingItem::kChoice || kind == SettingItem::kLinear || kind == SettingItem::kBoolean;
}

}  // namespace

std::u16string SettingItemBase::getTitle() const {
  if (!title_.empty()) return title_;
  const char16_t* t = vell::i18n::translateWide(name_.c_str());
  return t ? std::u16string(t) : name_;
}

void SettingItemBool::setValue(std::int32_t value) {
  if (value == 0 || value == 1) setBool(value == 1);
}

std::optional<std::u16string> SettingItemChoice::getChoiceCaption(std::int32_t index) const {
  return captionAt(choices_, index);
}

// ---- observable and scenario-defined items

void SettingItemObservable::addObserver(SettingItemObserver* observer) {
  if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
    observers_.push_back(observer);
}

void SettingItemObservable::removeObserver(SettingItemObserver* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void SettingItemObservable::notifyIfChanged() {
  if (!changed_) return;
  // An observer may remove itself while being told.
  const std::vector<SettingItemObserver*> observers = observers_;
  for (SettingItemObserver* o : observers) o->settingItemChanged(*this);
  changed_ = false;
}

SettingItemAnyInt::SettingItemAnyInt(std::u16string name, std::u16string title, std::int32_t kind, std::int32_t min,
                                     std::int32_t max, std::u16string minCaption, std::u16string maxCaption,
                                     std::vector<std::u16string> choices, std::int32_t value)
    : SettingItemInt(std::move(name), std::move(title)),
      kind_(kind),
      min_(kind == kLinear ? min : 0),
      max_(kind == kLinear ? max : kind == kBoolean ? 1 : static_cast<std::int32_t>(choices.size()) - 1),
      minCaption_(std::move(minCaption)),
      maxCaption_(std::move(maxCaption)),
      choices_(std::move(choices)),
      value_(value) {}

std::optional<std::u16string> SettingItemAnyInt::getMinCaption() const {
  if (kind_ != kLinear) return std::nullopt;
  return minCaption_;
}

std::optional<std::u16string> SettingItemAnyInt::getMaxCaption() const {
  if (kind_ != kLinear) return std::nullopt;
  return maxCaption_;
}

std::optional<std::u16string> SettingItemAnyInt::getChoiceCaption(std::int32_t index) const {
  if (kind_ != kChoice) return std::nullopt;
  return captionAt(choices_, index);
}

void SettingItemAnyInt::setValue(std::int32_t value) {
  if (value < min_ || value > max_) return;
  value_ = value;
  setChanged();
  notifyIfChanged();
}

std::vector<std::shared_ptr<SettingItemAnyInt>> makeScenarioSettingItems(const SecReader* reader) {
  std::vector<std::shared_ptr<SettingItemAnyInt>> out;
  if (!reader) return out;
  const SecOptionMapPtr any = reader->getOptionMap("SettingItemAny");
  const SecOptionTuplePtr items = any ? any->findAs<SecOptionTuple>("Items") : nullptr;
  if (!items) return out;
  for (const SecOptionPtr& node : items->items) {
    const SecOptionMapPtr m = secOptionAs<SecOptionMap>(node);
    if (!m) continue;
    const std::u16string id = getMapOptionString(m, "Id", u"");
    const std::u16string title = getMapOptionString(m, "Title", u"");
    if (id.empty() || title.empty()) continue;
    const std::u16string type = getMapOptionString(m, "Type", u"");
    std::int32_t kind;
    if (type == u"IntChoice")
      kind = SettingItem::kChoice;
    else if (type == u"IntLinear")
      kind = SettingItem::kLinear;
    else if (type == u"IntBool")
      kind = SettingItem::kBoolean;
    else
      continue;
    const std::int32_t value = getMapOptionInt(m, "Default", 0);
    std::int32_t min = 0, max = 0;
    std::u16string minCaption, maxCaption;
    std::vector<std::u16string> choices;
    if (kind == SettingItem::kLinear) {
      min = getMapOptionInt(m, "Min", 0);
      max = getMapOptionInt(m, "Max", 0);
      minCaption = getMapOptionString(m, "CaptionMin", u"");
      maxCaption = getMapOptionString(m, "CaptionMax", u"");
    } else if (kind == SettingItem::kChoice) {
      if (const SecOptionTuplePtr c = m->findAs<SecOptionTuple>("Choices")) {
        for (const SecOptionPtr& e : c->items) {
          const auto s = secOptionAs<SecOptionString>(e);
          if (!s) break;
          choices.push_back(s->value);
        }
      }
      if (choices.empty()) continue;
    }
    out.push_back(std::make_shared<SettingItemAnyInt>(id, title, kind, min, max, std::move(minCaption),
                                                      std::move(maxCaption), std::move(choices), value));
  }
  return out;
}

// ---- manager

std::shared_ptr<SettingItem> UserSettingManager::findItem(const std::u16string& name) const {
  for (const auto& item : items_)
    if (item->getName() == name) return item;
  return nullptr;
}

void UserSettingManager::save(const SecReader* reader) const {
  AppSettingsWriter settings(reader);
  if (!settings.isOpen()) return;
  for (const auto& item : items_) {
    if (!item->isStorable()) continue;
    const std::string name = valueName(item->getName());
    if (isIntegerKind(item->getKind()))
      settings.writeInt(name, item->getValue());
    else
      settings.writeString(name, item->getString());
  }
}

void UserSettingManager::load(const SecReader* reader) {
  AppSettingsReader settings(reader);
  const SecOptionMapPtr forced = reader ? reader->getOptionMap("SettingItemForcedStatus") : nullptr;
  std::vector<std::shared_ptr<SettingItem>> locked;
  for (const auto& item : items_) {
    if (!item->isStorable()) continue;
    const std::u16string name16 = item->getName();
    const std::string name = valueName(name16);
    const SecOptionMapPtr status = forced ? forced->findAs<SecOptionMap>(name) : nullptr;
    const bool changeable = getMapOptionInt(status, "Changeable", 1) != 0;
    if (isIntegerKind(item->getKind())) {
      const std::int32_t base = item->getValue();
      const std::int32_t lo = item->getMin(), hi = item->getMax();
      std::int32_t def = getMapOptionInt(status, "DefaultValue", base);
      if (def < lo || def > hi) def = base;
      item->setDefault(def);
      std::int32_t value = changeable ? settings.readInt(name, def) : def;
      if (value < lo || value > hi) value = def;
      if (value != base) item->setValue(value);
    } else {
      const std::u16string base = item->getString();
      const std::u16string def = getMapOptionString(status, "DefaultValue", base);
      item->setStringDefault(def);
      const std::u16string value = changeable ? settings.readString(name, def) : def;
      if (value != base) item->setString(value);
    }
    if (!changeable) locked.push_back(item);
  }
  for (const auto& item : locked) items_.erase(std::find(items_.begin(), items_.end(), item));
}

// ---- engine items

SettingItemUserMessageSpeed::SettingItemUserMessageSpeed(std::shared_ptr<std::int32_t> delay)
    : SettingItemIntLinear(u"UserMessageSpeed", u"", 0, 20, translated("Slow"), translated("Fast")),
      delay_(std::move(delay)) {}

std::int32_t SettingItemUserMessageSpeed::getValue() {
  const std::int64_t d = delay_ ? *delay_ : 0;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(20 - 20 * d / 200, 0, 20));
}

void SettingItemUserMessageSpeed::setValue(std::int32_t value) {
  if (delay_) *delay_ = (20 - std::clamp(value, 0, 20)) * 200 / 20;
}

SettingItemFastForwardSpeed::SettingItemFastForwardSpeed(std::shared_ptr<ExecSpeed> speed)
    : SettingItemIntLinear(u"FastForwardSpeed", u"", 0, 10, translated("Slow"), translated("Fast")),
      speed_(std::move(speed)) {}

std::int32_t SettingItemFastForwardSpeed::sliderFromMs(std::int32_t ms) {
  // The setting never leaves 0 to 10000; a value outside (the "not set" -1) must not reach the
  // square root.
  const double s = std::clamp(ms, 0, 10000);
  return 10 - static_cast<std::int32_t>(std::sqrt(s / 300.0) * 10.0 + 0.5);
}

std::int32_t SettingItemFastForwardSpeed::msFromSlider(std::int32_t slider) {
  const double f = (10.0 - slider) / 10.0;
  const double s = std::clamp(f * f * 300.0 + 0.5, 0.0, 10000.0);
  return static_cast<std::int32_t>(s);
}

std::int32_t SettingItemFastForwardSpeed::getValue() { return sliderFromMs(speed_ ? speed_->speedSetting : 0); }

void SettingItemFastForwardSpeed::setValue(std::int32_t value) {
  if (speed_) speed_->speedSetting = msFromSlider(value);
}

SettingItemFastForwardAlways::SettingItemFastForwardAlways(std::shared_ptr<ExecSpeed> speed)
    : SettingItemBool(u"FastForwardAlways", u""), speed_(std::move(speed)) {}

bool SettingItemFastForwardAlways::getBool() { return speed_ && speed_->alwaysFastForward; }

void SettingItemFastForwardAlways::setBool(bool value) {
  if (!speed_ || speed_->alwaysFastForward == value) return;
  speed_->alwaysFastForward = value;
  speed_->validateMode();
  speed_->fireEvent(ExecSpeedEvent::kReadStateChanged);
}

SettingItemAutoClickWaitPerChar::SettingItemAutoClickWaitPerChar(std::shared_ptr<AutoClickManager> manager,
                                                                 std::int32_t max)
    : SettingItemIntLinear(u"AutoClickWait", u"", 0, std::max(max, 0), translated("Short"), translated("Long")),
      manager_(std::move(manager)) {}

std::int32_t SettingItemAutoClickWaitPerChar::readMax(const SecReader* reader) {
  return getMapOptionInt(reader ? reader->getOptionMap("AutoClick") : nullptr, "MaxWaitTimePerChar", 400);
}

std::int32_t SettingItemAutoClickWaitPerChar::getValue() {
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
  if (!graph_ || !graph_->effectsEnabled) return 0;
  return graph_->skippable ? 1 : 2;
}

void SettingItemVisualEffect::setValue(std::int32_t value) {
  if (!graph_ || value < 0 || value > 2) return;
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
    if (window_->isMaximized()) window_->showNormal();
    window_->setResizable(false);
    window_->resetClientSize();
  }
  on_ = value;
}

namespace {

template <class Feature>
Feature* findFeature(const std::shared_ptr<vell::core::Window>& window) {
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
