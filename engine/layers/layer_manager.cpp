/*
 * Keeps the layers in a map ordered by id, with three reverse maps from raw layer, component and
 * animation target pointers back to the id. registerLayer fills all four and eraseLayer empties
 * them again; the delete functions and clear end in eraseLayer after filtering out system layers.
 * write stores the non-system layers with their parent links, and read rebuilds them in two
 * passes, layers first and links second. The layer types, and the system layers that serve as
 * parents, have to be registered before read runs.
 */
#include "engine/layers/layer_manager.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "framework/io/stream.h"
#include "framework/screen/animation.h"
#include "framework/screen/input_component.h"

namespace kiv {
namespace {

bool typeMatches(const ManagedLayer& layer, const char* typeName) {
  return !typeName || std::strcmp(layer.getTypeName(), typeName) == 0;
}

// Also null for a null layer or one without a component, so callers can pass on the result of a
// lookup unchecked.
vell::imagecompo::InputableComponent* inputOf(ManagedLayer* layer) {
  return layer ? dynamic_cast<vell::imagecompo::InputableComponent*>(layer->getComponent()) : nullptr;
}

}  // namespace

LayerManager::~LayerManager() {
  // Layers go without telling the listeners; their components leave their parents as they die.
  idsByTarget_.clear();
  // The reverse maps are keyed by raw pointers, so they are emptied before layers_ lets go of the
  // objects.
  idsByComponent_.clear();
  idsByLayer_.clear();
  layers_.clear();
}

bool LayerManager::registerType(std::shared_ptr<ManagedLayerType> type) {
  if (!type) return false;
  return types_.emplace(type->getTypeName(), std::move(type)).second;
}

ManagedLayerType* LayerManager::findType(const std::string& name) const {
  const auto it = types_.find(name);
  return it == types_.end() ? nullptr : it->second.get();
}

bool LayerManager::registerLayer(std::int32_t id, bool system, std::shared_ptr<ManagedLayer> layer) {
  if (!layer || layers_.count(id)) return false;
  // Taken before the shared pointer is moved into the record, because the reverse maps need it
  // afterwards.
  ManagedLayer* raw = layer.get();
  auto info = std::make_shared<LayerInfo>();
  info->id = id;
  info->layer = std::move(layer);
  info->system = system;
  layers_.emplace(id, std::move(info));
  idsByLayer_[raw] = id;
  // A layer may lack a component or a target and then gets no entry. Both must stay the same while
  // the layer is registered, since eraseLayer asks for them again to find the keys to remove.
  if (vell::imagecompo::Component* c = raw->getComponent()) idsByComponent_[c] = id;
  if (vell::animation::AnimationTargetElement* t = raw->getAnimationTarget()) idsByTarget_[t] = id;
  return true;
}

std::shared_ptr<ManagedLayer> LayerManager::createLayer(const std::string& typeName) const {
  ManagedLayerType* type = findType(typeName);
  return type ? type->create() : nullptr;
}

std::shared_ptr<ManagedLayer> LayerManager::getLayer(std::int32_t id) const {
  const auto it = layers_.find(id);
  return it == layers_.end() ? nullptr : it->second->layer;
}

vell::imagecompo::Component* LayerManager::getComponent(std::int32_t id) const {
  const auto it = layers_.find(id);
  return it == layers_.end() ? nullptr : it->second->layer->getComponent();
}

vell::animation::AnimationTargetElement* LayerManager::getAnimationTarget(std::int32_t id) const {
  const auto it = layers_.find(id);
  return it == layers_.end() ? nullptr : it->second->layer->getAnimationTarget();
}

bool LayerManager::isSystemLayer(std::int32_t id) const {
  const auto it = layers_.find(id);
  return it != layers_.end() && it->second->system;
}

// Writes id only on success; on false the caller's value stays as it was. The two lookups below do
// the same.
bool LayerManager::findId(const ManagedLayer* layer, std::int32_t& id) const {
  const auto it = idsByLayer_.find(layer);
  if (it == idsByLayer_.end()) return false;
  id = it->second;
  return true;
}

bool LayerManager::findIdByComponent(const vell::imagecompo::Component* component, std::int32_t& id) const {
  const auto it = idsByComponent_.find(component);
  if (it == idsByComponent_.end()) return false;
  id = it->second;
  return true;
}

bool LayerManager::findIdByTarget(const vell::animation::AnimationTargetElement* target, std::int32_t& id) const {
  const auto it = idsByTarget_.find(target);
  if (it == idsByTarget_.end()) return false;
  id = it->second;
  return true;
}

void LayerManager::deleteLayer(std::int32_t id, const char* typeName) {
  const auto it = layers_.find(id);
  if (it == layers_.end() || it->second->system || !typeMatches(*it->second->layer, typeName)) return;
  eraseLayer(it);
}

void LayerManager::deleteLayers(std::int32_t first, std::int32_t last, const char* typeName) {
  if (last < first) return;
  // A delete listener may erase layers itself, so each step looks the next id up afresh.
  for (auto it = layers_.lower_bound(first); it != layers_.end() && it->first <= last;) {
    // Copied because eraseLayer can free the map node that the iterator points to.
    const std::int32_t id = it->first;
    if (!it->second->system && typeMatches(*it->second->layer, typeName)) eraseLayer(it);
    if (id == last) break;
    // Works whether the id is still in the map or not, so it also steps past a skipped system
    // layer. With layers 1, 2 and 5 and the range 1-3, the walk visits 1 and 2 and ends at 5.
    it = layers_.upper_bound(id);
  }
}

void LayerManager::deleteAllLayers(const char* typeName) {
  // Taking the first and last key below needs at least one entry.
  if (layers_.empty()) return;
  deleteLayers(layers_.begin()->first, std::prev(layers_.end())->first, typeName);
}

void LayerManager::eraseLayer(LayerMap::iterator entry) {
  const std::int32_t id = entry->first;
  // Has to come before the layer leaves layers_, because clearFocusLayer looks it up there to
  // release the focus.
  if (hasFocus_ && focusedId_ == id) clearFocusLayer();
  // The listeners may not erase this layer themselves: it is held here until it is gone.
  const std::shared_ptr<LayerInfo> info = entry->second;
  // Runs over a copy, so a listener may add or remove listeners during the call. One removed
  // midway is still told and must therefore stay alive until the loop ends. The layer is still
  // registered here, so lookups by its id work.
  for (ManagedLayerDeleteListener* l : std::vector<ManagedLayerDeleteListener*>(deleteListeners_))
    l->layerDeleted(id, info->layer.get());
  ManagedLayer* layer = info->layer.get();
  if (vell::animation::AnimationTargetElement* t = layer->getAnimationTarget()) idsByTarget_.erase(t);
  if (vell::imagecompo::Component* c = layer->getComponent()) idsByComponent_.erase(c);
  idsByLayer_.erase(layer);
  // Looked up afresh because a listener may have erased the entry or put another layer under the
  // same id. Comparing the record keeps such a newcomer in the map.
  const auto it = layers_.find(id);
  if (it != layers_.end() && it->second == info) layers_.erase(it);
}

void LayerManager::eraseNonSystemLayer(std::int32_t id) {
  const auto it = layers_.find(id);
  if (it != layers_.end() && !it->second->system) eraseLayer(it);
}

bool LayerManager::attachToLayer(vell::imagecompo::Component* child, std::int32_t parentId) {
  if (!child) return false;
  // The child may have no other owner than its old parent while it moves.
  const vell::imagecompo::ComponentRef keep(child);
  if (vell::imagecompo::Component* old = child->getParent()) old->removeChild(child);
  vell::imagecompo::Component* parent = getComponent(parentId);
  if (!parent) return false;
  parent->addChild(child);  // refused for the child itself or one of its descendants
  // addChild can refuse, so the outcome is read from the child itself. After a refusal it has no
  // parent, as it was already taken from the old one.
  return child->getParent() == parent;
}

std::vector<std::int32_t> LayerManager::findLayersByType(const char* typeName) const {
  std::vector<std::int32_t> out;
  if (!typeName) return out;
  for (const auto& [id, info] : layers_)
    if (std::strcmp(info->layer->getTypeName(), typeName) == 0) out.push_back(id);
  return out;
}

// The old focus is given up before the new id is checked. With the focus on 4, a call for an id
// that has no layer or takes no input releases 4 and leaves no focus at all.
void LayerManager::setFocusLayer(std::int32_t id) {
  if (hasFocus_) {
    if (auto* c = inputOf(getLayer(focusedId_).get())) c->releaseFocus();
    hasFocus_ = false;
    focusedId_ = 0;
  }
  auto* c = inputOf(getLayer(id).get());
  if (!c) return;
  // Set before requestFocus, so code that runs inside that call already finds the new layer as the
  // focused one.
  hasFocus_ = true;
  focusedId_ = id;
  c->requestFocus();
}

void LayerManager::clearFocusLayer() {
  if (hasFocus_) {
    if (auto* c = inputOf(getLayer(focusedId_).get())) c->releaseFocus();
  }
  hasFocus_ = false;
  focusedId_ = 0;
}

void LayerManager::addDeleteListener(ManagedLayerDeleteListener* listener) {
  if (listener) deleteListeners_.push_back(listener);
}

// Removes one entry only: a listener added twice is told twice and needs two removals.
void LayerManager::removeDeleteListener(ManagedLayerDeleteListener* listener) {
  const auto it = std::find(deleteListeners_.begin(), deleteListeners_.end(), listener);
  if (it != deleteListeners_.end()) deleteListeners_.erase(it);
}

// write puts this number ahead of its records, so both must skip the same layers or read would
// lose its place.
int LayerManager::countSavedLayers() const {
  int n = 0;
  for (const auto& [id, info] : layers_)
    if (!info->system) ++n;
  return n;
}

bool LayerManager::clear() {
  // Needed on its own because the focus may be on a system layer, which deleteAllLayers leaves in
  // place.
  clearFocusLayer();
  deleteAllLayers();
  return true;
}

void LayerManager::write(vell::io::OutputStream& out) {
  vell::io::writeUInt32(out, kTag);
  vell::io::writeUInt32(out, 0);
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(countSavedLayers()));
  for (const auto& [id, info] : layers_) {
    if (info->system) continue;
    ManagedLayer& layer = *info->layer;
    vell::io::writeInt32(out, id);
    vell::io::writeString(out, layer.getTypeName());
    std::int32_t parentId = 0;
    std::uint32_t childIndex = 0;
    bool hasParent = false;
    if (vell::imagecompo::Component* c = layer.getComponent()) {
      if (vell::imagecompo::Component* parent = c->getParent()) {
        // A parent component that belongs to no registered layer cannot be named by an id, so the
        // layer is saved as having no parent.
        if (findIdByComponent(parent, parentId)) {
          hasParent = true;
          const auto& children = parent->getChildren();
          // The distance from the start of the list is the index: the third child gets 2.
          childIndex = static_cast<std::uint32_t>(std::find(children.begin(), children.end(), c) - children.begin());
        }
      }
    }
    vell::io::writeUInt32(out, hasParent ? 1 : 0);
    vell::io::writeInt32(out, hasParent ? parentId : 0);
    vell::io::writeUInt32(out, hasParent ? childIndex : 0);
    layer.save(out);
  }
  out.writeByte(hasFocus_ ? 1 : 0);
  // This can be the id of a system layer, although that layer has no record of its own.
  vell::io::writeInt32(out, focusedId_);
}

// Does not clear first: ids still held by other layers make registerLayer fail. Layers registered
// before a failure stay registered, without their parent links.
bool LayerManager::read(vell::io::InputStream& in) {
  const std::uint32_t tag = vell::io::readUInt32(in);
  const std::uint32_t version = vell::io::readUInt32(in);
  if (tag != kTag || version != 0) return false;
  const std::uint32_t count = vell::io::readUInt32(in);
  struct Attachment {
    std::int32_t parentId;
    std::int32_t childIndex;
    vell::imagecompo::ComponentRef child;
  };
  // Links wait here because records come in ascending id order: a child 3 under a parent 10 is
  // read before its parent exists. The reference held in each entry keeps the child component
  // alive until then.
  std::vector<Attachment> attachments;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::int32_t id = vell::io::readInt32(in);
    const std::string typeName = vell::io::readString(in, kMaxTypeNameLength);
    const std::uint32_t hasParent = vell::io::readUInt32(in);
    const std::int32_t parentId = vell::io::readInt32(in);
    const std::int32_t childIndex = vell::io::readInt32(in);
    ManagedLayerType* type = findType(typeName);
    if (!type) throw vell::io::IOFormatException();
    std::shared_ptr<ManagedLayer> layer = type->load(in);
    if (!layer) return false;
    if (!registerLayer(id, false, layer)) throw vell::io::IOFormatException();
    if (vell::imagecompo::Component* c = layer->getComponent(); c && hasParent != 0)
      attachments.push_back(Attachment{parentId, childIndex, vell::imagecompo::ComponentRef(c)});
  }
  // Links (5,1), (-1,0), (5,0) become (-1,0), (5,0), (5,1), so addChild receives siblings in the
  // order of the saved child list.
  std::stable_sort(attachments.begin(), attachments.end(), [](const Attachment& a, const Attachment& b) {
    return std::tie(a.parentId, a.childIndex) < std::tie(b.parentId, b.childIndex);
  });
  for (const Attachment& a : attachments) {
    const std::shared_ptr<ManagedLayer> parent = getLayer(a.parentId);
    vell::imagecompo::Component* pc = parent ? parent->getComponent() : nullptr;
    // A child whose parent id finds no component simply stays without a parent.
    if (pc) pc->addChild(a.child.get());
  }
  const std::uint8_t focus = vell::io::readUInt8(in);
  const std::int32_t focused = vell::io::readInt32(in);
  // Comes last because setFocusLayer has to find the layer. Flag and id are both read even when
  // the flag is 0, which leaves the stream at the end of the block.
  if (focus != 0) setFocusLayer(focused);
  return true;
}

}  // namespace kiv
