#pragma once
// The registry of every layer a scenario can address, by signed 32-bit id: the layer types by
// name, the reverse lookups from a layer's component or animation target to its id, the delete
// listeners, the keyboard focus, and the saved layer tree of the game context.
//
// System layers (the screen area -1, the default message window -2, the graph area -3) are
// registered by the engine: found, used as parents and read, never deleted by scripts and never
// saved.
//
// Saved block "LayM" (little-endian)
//   tag "LayM", u32 version 0, u32 count, count records (non-system layers, ascending signed id),
//   u8 focus flag, i32 focused id.
//   Record: i32 id, u32 n and n bytes of the type name, u32 has parent (1 or 0), i32 parent id,
//   u32 child index (both 0 without parent), then the layer's own state block.
//   A layer has a parent when its component's parent component belongs to a registered layer
//   (system layers count); the child index is its place in that parent's child list (ordered
//   by z).
// Reading
//   A foreign tag or version answers false (the stream left after the version). A record's
//   state has no length, so a type name that is not registered fails the read (IOFormatException):
//   skipping its header alone would read the rest of the block out of step. A type whose load
//   gives nothing answers false. A loaded layer whose id is already taken (a system id) is
//   dropped and fails the read (IOFormatException): it could never be addressed or deleted.
//   Parents are re-attached after all records, ordered by parent id and then child index.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/layers/managed_layer.h"
#include "engine/script/context_holder.h"

namespace kiv {

class LayerManager final : public ContextHolder {
 public:
  static constexpr std::uint32_t kTag = 0x4D79614C;  // "LayM"
  static constexpr std::uint32_t kMaxTypeNameLength = 0x100000;

  struct LayerInfo {
    std::int32_t id = 0;
    std::shared_ptr<ManagedLayer> layer;
    bool system = false;
  };
  using LayerMap = std::map<std::int32_t, std::shared_ptr<LayerInfo>>;

  LayerManager() = default;
  ~LayerManager() override;
  LayerManager(const LayerManager&) = delete;
  LayerManager& operator=(const LayerManager&) = delete;

  // The first registration of a name wins; false for a later one.
  bool registerType(std::shared_ptr<ManagedLayerType> type);
  ManagedLayerType* findType(const std::string& name) const;

  // False (nothing changed) for an empty layer or a taken id.
  bool registerLayer(std::int32_t id, bool system, std::shared_ptr<ManagedLayer> layer);
  bool addLayer(std::int32_t id, std::shared_ptr<ManagedLayer> layer) { return registerLayer(id, false, std::move(layer)); }
  // A new layer of the type with exactly that name, not registered; empty for an unknown name.
  std::shared_ptr<ManagedLayer> createLayer(const std::string& typeName) const;

  std::shared_ptr<ManagedLayer> getLayer(std::int32_t id) const;
  vell::imagecompo::Component* getComponent(std::int32_t id) const;
  vell::animation::AnimationTargetElement* getAnimationTarget(std::int32_t id) const;
  bool isSystemLayer(std::int32_t id) const;
  // The id of a registered layer, its component or its animation target.
  bool findId(const ManagedLayer* layer, std::int32_t& id) const;
  bool findIdByComponent(const vell::imagecompo::Component* component, std::int32_t& id) const;
  bool findIdByTarget(const vell::animation::AnimationTargetElement* target, std::int32_t& id) const;

  // Deletion never touches system layers; a type name (null: any) must match byte-wise.
  void deleteLayer(std::int32_t id, const char* typeName = nullptr);
  void deleteLayers(std::int32_t first, std::int32_t last, const char* typeName = nullptr);
  void deleteAllLayers(const char* typeName = nullptr);
  // The one removal path: clears the focus when it is this layer's, tells the delete listeners,
  // drops the reverse entries, then the manager's reference. A creator that reuses an id erases
  // the non-system layer there first.
  void eraseLayer(LayerMap::iterator entry);
  // Erases the layer under the id when there is one and it is not a system layer.
  void eraseNonSystemLayer(std::int32_t id);

  // Detaches the child from its parent, then adds it under the parent layer's component; false
  // (the child left detached) when the parent id has no component, or for a null child.
  bool attachToLayer(vell::imagecompo::Component* child, std::int32_t parentId);
  // Ascending ids of every layer (system ones included) of the type; empty for a null name.
  std::vector<std::int32_t> findLayersByType(const char* typeName) const;

  void setFocusLayer(std::int32_t id);
  void clearFocusLayer();
  bool hasFocusLayer() const { return hasFocus_; }
  std::int32_t focusedId() const { return focusedId_; }

  // Not owned; appended in the order the listeners are told.
  void addDeleteListener(ManagedLayerDeleteListener* listener);
  void removeDeleteListener(ManagedLayerDeleteListener* listener);

  int countSavedLayers() const;
  const LayerMap& layers() const { return layers_; }

  // ContextHolder
  bool clear() override;
  void write(vell::io::OutputStream& out) override;
  bool read(vell::io::InputStream& in) override;

 private:
  LayerMap layers_;
  std::map<const ManagedLayer*, std::int32_t> idsByLayer_;
  std::map<const vell::imagecompo::Component*, std::int32_t> idsByComponent_;
  std::map<const vell::animation::AnimationTargetElement*, std::int32_t> idsByTarget_;
  std::map<std::string, std::shared_ptr<ManagedLayerType>> types_;
  std::vector<ManagedLayerDeleteListener*> deleteListeners_;
  bool hasFocus_ = false;
  std::int32_t focusedId_ = 0;
};

}  // namespace kiv
