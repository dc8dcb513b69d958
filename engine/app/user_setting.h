#pragma once
// The user settings: every value the settings window can show and change is a setting item with
// a name (also its value name in the engine's settings section), a kind and a value, most of
// them standing for an engine object they read and write. UserSettingManager holds the items in
// the order the assembly added them, stores them and applies the scenario's forced settings
// ("SettingItemForcedStatus") when it loads them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/script/sec_option.h"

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

class SettingItem {
 public:
  enum Kind : std::int32_t { kChoice = 0, kLinear = 1, kBoolean = 2, kString = 3, kStringChoice = 4 };

  virtual ~SettingItem() = default;
  virtual std::u16string getTitle() const = 0;
  virtual std::u16string getName() const = 0;
  virtual std::int32_t getKind() const = 0;
  virtual bool isStorable() const = 0;
  virtual std::int32_t getValue() = 0;
  virtual void setValue(std::int32_t value) = 0;
  virtual std::int32_t getMin() const = 0;
  virtual std::int32_t getMax() const = 0;
  // Linear items only; nothing for the others.
  virtual std::optional<std::u16string> getMinCaption() const = 0;
  virtual std::optional<std::u16string> getMaxCaption() const = 0;
  // Nothing when out of range (or the kind has no captions).
  virtual std::optional<std::u16string> getChoiceCaption(std::int32_t index) const = 0;
  virtual std::int32_t getDefault() const = 0;
  virtual void setDefault(std::int32_t value) = 0;
  virtual std::u16string getString() = 0;
  virtual void setString(const std::u16string& value) = 0;
  virtual std::int32_t getStringChoiceCount() const = 0;
  virtual std::u16string getStringDefault() const = 0;
  virtual void setStringDefault(const std::u16string& value) = 0;
};

class SettingItemBase : public SettingItem {
 public:
  SettingItemBase(std::u16string name, std::u16string title) : name_(std::move(name)), title_(std::move(title)) {}
  // The title, else the catalog's translation of the name.
  std::u16string getTitle() const override;
  std::u16string getName() const override { return name_; }
  bool isStorable() const override { return true; }
  std::int32_t getValue() override { return 0; }
  void setValue(std::int32_t) override {}
  std::int32_t getMin() const override { return 0; }
  std::int32_t getMax() const override { return 0; }
  std::optional<std::u16string> getMinCaption() const override { return std::nullopt; }
  std::optional<std::u16string> getMaxCaption() const override { return std::nullopt; }
  std::optional<std::u16string> getChoiceCaption(std::int32_t) const override { return std::nullopt; }
  std::int32_t getDefault() const override { return 0; }
  void setDefault(std::int32_t) override {}
  std::u16string getString() override { return {}; }
  void setString(const std::u16string&) override {}
  std::int32_t getStringChoiceCount() const override { return 0; }
  std::u16string getStringDefault() const override { return {}; }
  void setStringDefault(const std::u16string&) override {}

 private:
  std::u16string name_;
  std::u16string title_;
};

class SettingItemInt : public SettingItemBase {
 public:
  using SettingItemBase::SettingItemBase;
  std::int32_t getDefault() const override { return default_; }
  void setDefault(std::int32_t value) override { default_ = value; }

 private:
  std::int32_t default_ = 0;
};

class SettingItemBool : public SettingItemInt {
 public:
  using SettingItemInt::SettingItemInt;
  std::int32_t getKind() const override { return kBoolean; }
  std::int32_t getMax() const override { return 1; }
  std::int32_t getValue() override { return getBool() ? 1 : 0; }
  // Only 0 and 1 are taken.
  void setValue(std::int32_t value) override;
  virtual bool getBool() = 0;
  virtual void setBool(bool value) = 0;
};

class SettingItemChoice : public SettingItemInt {
 public:
  SettingItemChoice(std::u16string name, std::u16string title, std::vector<std::u16string> choices)
      : SettingItemInt(std::move(name), std::move(title)), choices_(std::move(choices)) {}
  std::int32_t getKind() const override { return kChoice; }
  std::int32_t getMax() const override { return static_cast<std::int32_t>(choices_.size()) - 1; }
  std::optional<std::u16string> getChoiceCaption(std::int32_t index) const override;

 private:
  std::vector<std::u16string> choices_;
};

class SettingItemIntLinear : public SettingItemInt {
 public:
  SettingItemIntLinear(std::u16string name, std::u16string title, std::int32_t min, std::int32_t max,
                       std::u16string minCaption, std::u16string maxCaption)
      : SettingItemInt(std::move(name), std::move(title)),
        min_(min),
        max_(max),
        minCaption_(std::move(minCaption)),
        maxCaption_(std::move(maxCaption)) {}
  std::int32_t getKind() const override { return kLinear; }
  std::int32_t getMin() const override { return min_; }
  std::int32_t getMax() const override { return max_; }
  std::optional<std::u16string> getMinCaption() const override { return minCaption_; }
  std::optional<std::u16string> getMaxCaption() const override { return maxCaption_; }

 private:
  std::int32_t min_;
  std::int32_t max_;
  std::u16string minCaption_;
  std::u16string maxCaption_;
};

// A string item that keeps its own value.
class SettingItemString : public SettingItemBase {
 public:
  using SettingItemBase::SettingItemBase;
  std::int32_t getKind() const override { return kString; }
  std::u16string getString() override { return value_; }
  void setString(const std::u16string& value) override { value_ = value; }
  std::u16string getStringDefault() const override { return default_; }
  void setStringDefault(const std::u16string& value) override { default_ = value; }

 private:
  std::u16string value_;
  std::u16string default_;
};

class SettingItemObservable;

class SettingItemObserver {
 public:
  virtual ~SettingItemObserver() = default;
  virtual void settingItemChanged(SettingItemObservable& item) = 0;
};

class SettingItemObservable {
 public:
  virtual ~SettingItemObservable() = default;
  // Observers are not owned; adding one twice is ignored.
  void addObserver(SettingItemObserver* observer);
  void removeObserver(SettingItemObserver* observer);
  // Calls every observer in order when the changed flag is set, then clears it.
  void notifyIfChanged();
  void setChanged() { changed_ = true; }

 private:
  bool changed_ = false;
  std::vector<SettingItemObserver*> observers_;
};

// An item the scenario defines ("SettingItemAny"): it holds its own integer value.
class SettingItemAnyInt : public SettingItemInt, public SettingItemObservable {
 public:
  SettingItemAnyInt(std::u16string name, std::u16string title, std::int32_t kind, std::int32_t min, std::int32_t max,
                    std::u16string minCaption, std::u16string maxCaption, std::vector<std::u16string> choices,
                    std::int32_t value);
  std::int32_t getKind() const override { return kind_; }
  std::int32_t getMin() const override { return min_; }
  std::int32_t getMax() const override { return max_; }
  std::optional<std::u16string> getMinCaption() const override;
  std::optional<std::u16string> getMaxCaption() const override;
  std::optional<std::u16string> getChoiceCaption(std::int32_t index) const override;
  std::int32_t getValue() override { return value_; }
  // Values outside [min, max] are ignored; any other value is stored and the observers are
  // told, also when it did not change.
  void setValue(std::int32_t value) override;

 private:
  std::int32_t kind_;
  std::int32_t min_;
  std::int32_t max_;
  std::u16string minCaption_;
  std::u16string maxCaption_;
  std::vector<std::u16string> choices_;
  std::int32_t value_;
};

// The items of "SettingItemAny"/"Items" in tuple order (maps without "Id" or "Title", with an
// unknown "Type" or an "IntChoice" without choices make none).
std::vector<std::shared_ptr<SettingItemAnyInt>> makeScenarioSettingItems(const SecReader* reader);

class UserSettingManager {
 public:
  void add(std::shared_ptr<SettingItem> item) { items_.push_back(std::move(item)); }
  // The first item of exactly that name (case-sensitive), or null.
  std::shared_ptr<SettingItem> findItem(const std::u16string& name) const;
  const std::vector<std::shared_ptr<SettingItem>>& items() const { return items_; }

  // Writes every storable item into the engine's section; nothing when it cannot be opened.
  void save(const SecReader* reader) const;
  // Reads the stored values under the scenario's forced settings; items that may not be
  // changed take their forced value and leave the manager.
  void load(const SecReader* reader);

 private:
  std::vector<std::shared_ptr<SettingItem>> items_;
};

// ---- Engine items that stand for objects of the engine.

// "UserMessageSpeed": 0 ("Slow", 200 ms a character) to 20 ("Fast", 0 ms).
class SettingItemUserMessageSpeed final : public SettingItemIntLinear {
 public:
  explicit SettingItemUserMessageSpeed(std::shared_ptr<std::int32_t> delayPerChar);
  std::int32_t getValue() override;
  void setValue(std::int32_t value) override;

 private:
  std::shared_ptr<std::int32_t> delay_;
};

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
