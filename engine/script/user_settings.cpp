/*
 * Implements user setting items and the manager that loads and saves them, along with items
 * defined by the scenario. Loading starts from each item's current value, applies a default from
 * the scenario, then the stored value if the item may be changed, and finally drops locked items
 * from the list. Saving writes the storable items that remain. Scenario-defined items ignore
 * values outside their range and tell their observers of accepted ones, while the message speed
 * item converts between a speed and a shared delay.
 */
#include "engine/script/user_settings.h"

#include <algorithm>

#include "engine/script/app_settings_section.h"
#include "engine/script/sec_reader.h"
#include "framework/io/i18n.h"
#include "framework/io/text_encoding.h"

namespace kiv {

using vell::i18n::translated;

namespace {

// Value names of the settings store are texts of the system code page.
std::string valueName(const std::u16string& name) { return vell::text::wideToBytes(name, 0); }

// The sign test must come before the cast, which would turn a negative index into a huge one. No
// value means no such caption, which differs from an empty caption.
std::optional<std::u16string> captionAt(const std::vector<std::u16string>& captions, std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= captions.size()) return std::nullopt;
  return captions[static_cast<std::size_t>(index)];
}

}  // namespace

std::string SettingItem::getNameBytes() const { return valueName(getName()); }

// An item whose kind is neither integer nor string is left as it is.
void SettingItem::resetToDefault() {
  const std::int32_t kind = getKind();
  if (isIntegerKind(kind))
    setValue(getDefault());
  else if (isStringKind(kind))
    setString(getStringDefault());
}

// An explicit title wins, then the translation of the name, then the name itself.
std::u16string SettingItemBase::getTitle() const {
  if (!title_.empty()) return title_;
  const char16_t* t = vell::i18n::translateWide(name_.c_str());
  return t ? std::u16string(t) : name_;
}

// Other numbers are ignored rather than treated as true, so 2 leaves the setting unchanged.
void SettingItemBool::setValue(std::int32_t value) {
  if (value == 0 || value == 1) setBool(value == 1);
}

std::optional<std::u16string> SettingItemChoice::getChoiceCaption(std::int32_t index) const {
  return captionAt(choices_, index);
}

// ---- observable and scenario-defined items

void SettingItemObservable::addObserver(SettingItemObserver* observer) {
  // Null and repeated observers are ignored, so each is told once per round. The list holds raw
  // pointers, so an observer must be removed before it is destroyed.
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

// The range follows the kind: booleans get 0 to 1, and three choices give 0 to 2, whatever min and
// max were passed. Since max_ reads choices.size(), it must be declared in the class before
// choices_, which takes over the vector.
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

// A linear item without a caption text still returns an empty string; no value means the kind has
// no such caption.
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

// An accepted value is announced even when it equals the current one, so callers that want no
// needless notification must compare first.
void SettingItemAnyInt::setValue(std::int32_t value) {
  if (value < min_ || value > max_) return;
  value_ = value;
  setChanged();
  notifyIfChanged();
}

// Builds items from the scenario's options. A bad entry is skipped and the rest are still read; a
// null reader or a missing list gives an empty result.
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
    // Each branch below either sets the kind or skips the entry, so it is not read unset.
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
          // Stops at the first entry that is not a string and keeps the captions before it;
          // skipping just that entry would shift the index of every later choice.
          if (!s) break;
          choices.push_back(s->value);
        }
      }
      // Without choices the upper limit would be -1 and no value could be accepted.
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

SecOptionMapPtr UserSettingManager::findForcedStatus(const SecOptionMapPtr& forced, const std::string& name) {
  return forced ? forced->findAs<SecOptionMap>(name) : nullptr;
}

// Items locked by load are no longer in the list, so their stored values are not overwritten.
void UserSettingManager::save(const SecReader* reader) const {
  AppSettingsWriter settings(reader);
  if (!settings.isOpen()) return;
  for (const auto& item : items_) {
    if (!item->isStorable()) continue;
    const std::string name = valueName(item->getName());
    if (SettingItem::isIntegerKind(item->getKind()))
      settings.writeInt(name, item->getValue());
    else
      settings.writeString(name, item->getString());
  }
}

void UserSettingManager::load(const SecReader* reader) {
  AppSettingsReader settings(reader);
  const SecOptionMapPtr forced = reader ? reader->getOptionMap("SettingItemForcedStatus") : nullptr;
  // Locked items are collected and erased after the loop, because erasing inside it would
  // invalidate the loop's iterators.
  std::vector<std::shared_ptr<SettingItem>> locked;
  for (const auto& item : items_) {
    if (!item->isStorable()) continue;
    const std::u16string name16 = item->getName();
    const std::string name = valueName(name16);
    const SecOptionMapPtr status = findForcedStatus(forced, name);
    const bool changeable = getMapOptionInt(status, "Changeable", 1) != 0;
    if (SettingItem::isIntegerKind(item->getKind())) {
      // The value held now serves as the built-in default, so load should run before anything else
      // changes the items; a second load would take the loaded values as defaults.
      const std::int32_t base = item->getValue();
      const std::int32_t lo = item->getMin(), hi = item->getMax();
      std::int32_t def = getMapOptionInt(status, "DefaultValue", base);
      // For a range of 0 to 10 and a current value of 5, a scenario default of 8 is taken, but 20
      // falls back to 5.
      if (def < lo || def > hi) def = base;
      item->setDefault(def);
      // A locked item takes the default without reading the store. For a changeable one, a stored
      // value out of range is replaced by the default: with default 8 and limit 10, a stored 12
      // becomes 8.
      std::int32_t value = changeable ? settings.readInt(name, def) : def;
      if (value < lo || value > hi) value = def;
      // Setting only a differing value avoids needless side effects, such as telling observers.
      if (value != base) item->setValue(value);
    } else {
      const std::u16string base = item->getString();
      const std::u16string def = getMapOptionString(status, "DefaultValue", base);
      item->setStringDefault(def);
      // Strings follow the same order of precedence but have no range to check.
      const std::u16string value = changeable ? settings.readString(name, def) : def;
      if (value != base) item->setString(value);
    }
    if (!changeable) locked.push_back(item);
  }
  for (const auto& item : locked) items_.erase(std::find(items_.begin(), items_.end(), item));
}

// ---- the engine's message speed

SettingItemUserMessageSpeed::SettingItemUserMessageSpeed(std::shared_ptr<std::int32_t> delay)
    : SettingItemIntLinear(u"UserMessageSpeed", u"", 0, 20, translated("Slow"), translated("Fast")),
      delay_(std::move(delay)) {}

// Speed runs opposite to delay: a delay of 0 gives 20, 50 gives 15, and 200 or more gives 0. The
// 64-bit type keeps 20 * d from overflowing, and a missing delay counts as 0.
std::int32_t SettingItemUserMessageSpeed::getValue() {
  const std::int64_t d = delay_ ? *delay_ : 0;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(20 - 20 * d / 200, 0, 20));
}

// Each step is worth 10 units of delay, so speed 15 stores 50. Reading rounds, so a delay of 55
// also shows as 15, and writing that 15 back changes it to 50. Values out of range are clamped
// here, not ignored.
void SettingItemUserMessageSpeed::setValue(std::int32_t value) {
  if (delay_) *delay_ = (20 - std::clamp(value, 0, 20)) * 200 / 20;
}

std::int32_t scaledCharacterWait(std::int64_t wait, std::int32_t speedPercent) {
  // Both factors within 32 bits: the product stays within 64.
  const std::int64_t w = std::clamp<std::int64_t>(wait, INT32_MIN, INT32_MAX) * speedPercent / 100;
  // Fractions are dropped, so a wait of 15 at 50 percent gives 7. Negative results become 0, and
  // the largest 32-bit wait at 200 percent is capped at INT32_MAX instead of wrapping in the cast.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(w, 0, INT32_MAX));
}

}  // namespace kiv
