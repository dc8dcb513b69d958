/*
 * Keeps layer attributes in step with user settings. Bindings come from the script commands or
 * from a saved block; both go through addBinding, which checks the layer and the setting, observes
 * the setting and applies its current value. observed_ counts the bindings per setting name, so a
 * path that drops a binding must also call unobserve for it. A changed setting and the end of
 * loading apply the values again. The layer manager and the settings must outlive this object,
 * because its destructor still uses them.
 */
#include "engine/app/user_layer_attributes.h"

#include <algorithm>
#include <optional>

#include "engine/layers/layer_manager.h"
#include "engine/script/command_options.h"
#include "framework/core/log.h"
#include "framework/io/i18n.h"
#include "framework/io/stream.h"
#include "framework/screen/animation.h"

namespace kiv {

UserLayerAttributeManager::UserLayerAttributeManager(LayerManager& layers, UserSettingManager& settings)
    : layers_(layers), settings_(settings) {
  // Through this listener layerDeleted drops the bindings of a deleted layer, and with them their
  // raw target pointers.
  layers_.addDeleteListener(this);
}

UserLayerAttributeManager::~UserLayerAttributeManager() {
  // Stops observing first; otherwise the setting items would go on notifying a destroyed observer.
  clear();
  layers_.removeDeleteListener(this);
}

SettingItemObservable* UserLayerAttributeManager::findObservable(const std::u16string& name, SettingItem** item) const {
  const std::shared_ptr<SettingItem> found = settings_.findItem(name);
  if (item) *item = found.get();
  // An item that cannot be observed gives null here although *item is set, so callers must test
  // the returned pointer. Both raw pointers rely on settings_ keeping the item alive once the
  // local shared_ptr is gone.
  return dynamic_cast<SettingItemObservable*>(found.get());
}

void UserLayerAttributeManager::apply(const Binding& binding, std::int32_t value) {
  binding.target->setValue(binding.attributeIndex, value * binding.factor);
  binding.target->applyValues();
}

void UserLayerAttributeManager::addBinding(const std::u16string& settingName, std::int32_t layerId,
                                           std::int32_t attributeIndex, double factor) {
  // Checked before anything is observed, so a refused duplicate leaves the counts untouched.
  for (const Binding& b : bindings_)
    if (b.layerId == layerId && b.attributeIndex == attributeIndex) return;
  vell::animation::AnimationTargetElement* target = layers_.getAnimationTarget(layerId);
  if (!target) return;
  SettingItem* item = nullptr;
  SettingItemObservable* observable = findObservable(settingName, &item);
  if (!observable) return;
  auto [it, inserted] = observed_.try_emplace(settingName, 0);
  // Only the first binding of a name registers the observer. The target and the item were tested
  // before this, so no count is raised without a binding to match it.
  if (++it->second == 1) observable->addObserver(this);
  Binding binding{settingName, layerId, attributeIndex, factor, target};
  apply(binding, item->getValue());
  bindings_.push_back(std::move(binding));
}

// The name may be the string inside a binding, so callers erase that binding after this call, not
// before.
void UserLayerAttributeManager::unobserve(const std::u16string& name) {
  const auto it = observed_.find(name);
  if (it == observed_.end()) return;
  // With two bindings on one setting, the first removal leaves the count at 1 and returns; the
  // second erases the entry and stops observing.
  if (--it->second > 0) return;
  observed_.erase(it);
  if (SettingItemObservable* observable = findObservable(name)) observable->removeObserver(this);
}

void UserLayerAttributeManager::removeBindings(std::int32_t layerId) {
  for (auto it = bindings_.begin(); it != bindings_.end();) {
    if (it->layerId != layerId) {
      ++it;
      continue;
    }
    unobserve(it->settingName);
    it = bindings_.erase(it);
  }
}

void UserLayerAttributeManager::settingItemChanged(SettingItemObservable& observable) {
  auto* item = dynamic_cast<SettingItem*>(&observable);
  if (!item) return;
  const std::u16string name = item->getName();
  const std::int32_t value = item->getValue();
  // Loops over a copy, so the iteration stays valid even if applying a value leads to a change of
  // bindings_.
  for (const Binding& b : std::vector<Binding>(bindings_))
    if (b.settingName == name) apply(b, value);
}

void UserLayerAttributeManager::layerDeleted(int id, ManagedLayer*) { removeBindings(id); }

bool UserLayerAttributeManager::clear() {
  while (!bindings_.empty()) {
    unobserve(bindings_.back().settingName);
    bindings_.pop_back();
  }
  return true;
}

void UserLayerAttributeManager::write(vell::io::OutputStream& out) {
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(bindings_.size()));
  // The fields must keep the order in which read takes them. The target pointer is not saved;
  // addBinding looks it up again.
  for (const Binding& b : bindings_) {
    vell::io::writeWString(out, b.settingName);
    vell::io::writeUInt32(out, static_cast<std::uint32_t>(b.layerId));
    vell::io::writeUInt32(out, static_cast<std::uint32_t>(b.attributeIndex));
    vell::io::writeFloat64(out, b.factor);
  }
}

// Nothing is cleared here: a binding already present wins over a saved one for the same layer
// attribute.
bool UserLayerAttributeManager::read(vell::io::InputStream& in) {
  const std::uint32_t count = vell::io::readUInt32(in);
  // Each binding is read before it is made, so a count beyond the data fails at the data's end.
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::u16string name = vell::io::readWString(in, kMaxNameLength);
    const auto layerId = static_cast<std::int32_t>(vell::io::readUInt32(in));
    const auto index = static_cast<std::int32_t>(vell::io::readUInt32(in));
    const double factor = vell::io::readFloat64(in);
    // A binding refused here does not fail the load; its fields are already consumed, so the next
    // one is read from the right place.
    addBinding(name, layerId, index, factor);
  }
  return true;
}

bool UserLayerAttributeManager::afterRead() {
  for (const Binding& b : std::vector<Binding>(bindings_)) {
    if (const std::shared_ptr<SettingItem> item = settings_.findItem(b.settingName)) apply(b, item->getValue());
  }
  return true;
}

// ---- UserLayerAttributeCmdExecutor

const UserLayerAttributeCmdExecutor::CommandRow* UserLayerAttributeCmdExecutor::commandTable() {
  static const CommandRow rows[] = {
      {0xBC, false, &UserLayerAttributeCmdExecutor::bind},
      {0xBD, false, &UserLayerAttributeCmdExecutor::unbind},
      {0, false, nullptr},
  };
  return rows;
}

void UserLayerAttributeCmdExecutor::bind() {
  std::u16string name;
  std::optional<std::int32_t> layerId, index;
  double multiplier = 1, divisor = 1;
  readOptions(*reader_, {{0, name}, {1, layerId}, {2, index}, {3, multiplier}, {4, divisor}});
  // The ids are optionals so that a given 0 can be told from an option that was left out.
  if (name.empty() || !layerId || !index) return;
  if (divisor == 0) {
    vell::core::logPrintf(
        3, vell::i18n::translate("A layer attribute bound to the setting %s has the divisor 0: the binding is ignored."),
        name);
    return;
  }
  // Multiplier 255 and divisor 100 make the factor 2.55, so a setting of 40 gives the attribute
  // 102.
  manager_.addBinding(name, *layerId, *index, multiplier / divisor);
}

void UserLayerAttributeCmdExecutor::unbind() {
  std::optional<std::int32_t> layerId;
  readOptions(*reader_, {{0, layerId}});
  if (layerId) manager_.removeBindings(*layerId);
}

}  // namespace kiv
