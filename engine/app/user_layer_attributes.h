#pragma once
// Layer attributes that follow the player's settings: command 0xBC binds a layer attribute to a
// user setting by name, and from then on the attribute takes the setting's integer value times
// a factor, at once and whenever the setting changes. 0xBD drops the bindings of a layer. The
// manager observes each setting once however many bindings use it, forgets the bindings of
// deleted layers and saves the bindings with the game.
//
// A binding is kept only when its layer has an animation target and its setting exists and can
// be observed; of two bindings of one layer attribute the first stays. 0xBC with divisor 0 is
// refused (reported at level 3): its factor would not be a number.
//
// Saved block (game context; no tag, no version; little-endian):
//   u32 count, then per binding: the setting name (u32 count of UTF-16 units, at most 0x100000,
//   then the units), u32 layer id, u32 attribute index, f64 factor.
//   Missing data or a longer name raise IOFormatException. Reading makes each binding again, so
//   one whose layer or setting is gone is dropped; afterRead applies every binding.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/user_setting.h"
#include "engine/layers/managed_layer.h"
#include "engine/script/code_cmd_executor.h"
#include "engine/script/context_holder.h"

namespace vell::animation {
class AnimationTargetElement;
}

namespace kiv {

class LayerManager;

class UserLayerAttributeManager final : public ContextHolder,
                                        public SettingItemObserver,
                                        public ManagedLayerDeleteListener {
 public:
  static constexpr std::uint32_t kMaxNameLength = 0x100000;

  struct Binding {
    std::u16string settingName;
    std::int32_t layerId = 0;
    std::int32_t attributeIndex = 0;
    double factor = 1;
    vell::animation::AnimationTargetElement* target = nullptr;  // not owned
  };

  UserLayerAttributeManager(LayerManager& layers, UserSettingManager& settings);
  ~UserLayerAttributeManager() override;
  UserLayerAttributeManager(const UserLayerAttributeManager&) = delete;
  UserLayerAttributeManager& operator=(const UserLayerAttributeManager&) = delete;

  void addBinding(const std::u16string& settingName, std::int32_t layerId, std::int32_t attributeIndex, double factor);
  void removeBindings(std::int32_t layerId);
  const std::vector<Binding>& bindings() const { return bindings_; }

  // ---- SettingItemObserver
  void settingItemChanged(SettingItemObservable& item) override;
  // ---- ManagedLayerDeleteListener
  void layerDeleted(int id, ManagedLayer* layer) override;
  // ---- ContextHolder
  bool clear() override;
  void write(vell::io::OutputStream& out) override;
  bool read(vell::io::InputStream& in) override;
  bool afterRead() override;

 private:
  // The observable item of that exact name, or null.
  SettingItemObservable* findObservable(const std::u16string& name, SettingItem** item = nullptr) const;
  void unobserve(const std::u16string& name);
  static void apply(const Binding& binding, std::int32_t value);

  LayerManager& layers_;
  UserSettingManager& settings_;
  std::vector<Binding> bindings_;
  std::map<std::u16string, std::int32_t> observed_;  // bindings per setting name
};

class UserLayerAttributeCmdExecutor final : public NoBlockCodeCmdExecutorImpl<UserLayerAttributeCmdExecutor> {
 public:
  explicit UserLayerAttributeCmdExecutor(UserLayerAttributeManager& manager) : manager_(manager) {}
  static const CommandRow* commandTable();

  void bind();    // 0xBC
  void unbind();  // 0xBD

 private:
  UserLayerAttributeManager& manager_;
};

}  // namespace kiv
