#pragma once
// The user-settings model: every value the settings window can show and change is a setting item
// with a name (also its value name in the engine's settings section), a kind and a value, most
// of them standing for an engine object they read and write (the engine's own items are made by
// the assembly, engine/app/user_setting.h). UserSettingManager holds the items in the order the
// assembly added them, stores them and applies the scenario's forced settings
// ("SettingItemForcedStatus") when it loads them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/script/sec_option.h"

namespace kiv {

class SecReader;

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

  // The name in the system code page: the value name in the settings store and the ids of the
  // settings window's widgets.
  std::string getNameBytes() const;
  // The integer kinds take their default value, the string kinds their default string.
  void resetToDefault();
  static bool isIntegerKind(std::int32_t kind) { return kind == kChoice || kind == kLinear || kind == kBoolean; }
  static bool isStringKind(std::int32_t kind) { return kind == kString || kind == kStringChoice; }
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
  // The entry of an item (by its narrow name) in "SettingItemForcedStatus" when it is a map,
  // else null (also for a null map).
  static SecOptionMapPtr findForcedStatus(const SecOptionMapPtr& forced, const std::string& name);

  // Writes every storable item into the engine's section; nothing when it cannot be opened.
  void save(const SecReader* reader) const;
  // Reads the stored values under the scenario's forced settings; items that may not be
  // changed take their forced value and leave the manager.
  void load(const SecReader* reader);

 private:
  std::vector<std::shared_ptr<SettingItem>> items_;
};


// "UserMessageSpeed": 0 ("Slow": message text at twice its own waits, a speed percentage of 200)
// to 20 ("Fast": at once, 0); 10 keeps the text's waits.
class SettingItemUserMessageSpeed final : public SettingItemIntLinear {
 public:
  explicit SettingItemUserMessageSpeed(std::shared_ptr<std::int32_t> delayPerChar);
  std::int32_t getValue() override;
  void setValue(std::int32_t value) override;
  // The message text's speed percentage the item keeps: 200 at the slowest, 0 at the fastest.
  std::int32_t getSpeedPercent() const { return delay_ ? *delay_ : 0; }

 private:
  std::shared_ptr<std::int32_t> delay_;
};

// The wait before message text shows its next character, in ms, at a speed percentage of the
// message speed setting: the text's own wait scaled by it (a negative wait is none). The game's
// text and the settings window's preview both pace themselves by it.
std::int32_t scaledCharacterWait(std::int64_t wait, std::int32_t speedPercent);

}  // namespace kiv
