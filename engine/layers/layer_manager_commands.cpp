/*
 * Turns script requests into LayerManager calls through two front ends that share the helpers at
 * the top. The executor's handlers collect an option list into locals and act once it is read,
 * except deletion, whose options act while they are being read. The LayerOperator methods take
 * positional arguments from a native call instead. Attribute writes go through the layer's
 * animation target: values are set one by one, then a single applyValues puts them into effect.
 * Neither class adds state of its own between calls beyond the pointers or references to the layer
 * manager and the SecReader.
 */
#include "engine/layers/layer_manager_commands.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine/layers/layer_manager.h"
#include "engine/script/command_options.h"
#include "engine/script/native_call.h"
#include "engine/script/native_function.h"
#include "engine/script/variable_manager.h"
#include "engine/script/vm_exception.h"
#include "engine/script/vm_string.h"
#include "framework/screen/animation.h"
#include "framework/screen/component.h"

namespace kiv {
namespace {

using vell::animation::AnimationTargetElement;

// A null reader gives 0, so createLayer can pass secReader_ on without testing it first.
std::uint32_t stringCodePage(const SecReader* reader) { return reader ? reader->stringCodePage() : 0; }

// The record a kind-6 slot points to, checked to be a record; null for a null reference.
tolvex::ObjectPosition recordAt(const tolvex::ObjectPosition& slot) {
  // The slot holds a reference rather than the record itself, so the object has to be loaded
  // first. A null reference comes back as an empty position, which callers recognise by its null
  // object.
  tolvex::Object* o = tolvex::loadObjectSlot(tolvex::primitivePointer(slot));
  if (!o) return {};
  tolvex::ObjectPosition p = tolvex::ObjectPosition::ofObject(tolvex::ObjectRef(o));
  // Null is tolerated, but a reference to anything other than a record raises. This check is what
  // makes the cast in memberCount valid.
  if (!p.type || p.type->form() != tolvex::kFormRecord) throw tolvex::VMException(tolvex::msg::kNotCompositionType);
  return p;
}

std::uint32_t memberCount(const tolvex::ObjectPosition& record) {
  // The cast relies on recordAt having checked the form, so callers test for a null object before
  // they ask for the count.
  return static_cast<const tolvex::CompositionType*>(record.type)->memberCount();
}

// Takes the position by value: selecting a member moves the copy, and the caller can go on to
// select another member from the same record.
tolvex::ObjectPosition member(tolvex::ObjectPosition p, std::uint32_t i) {
  p.selectMember(i);
  return p;
}

// The value of an attribute list entry: an int32 converted, a double as it is, any other
// primitive 0; none for a value that is not primitive.
std::optional<double> entryValue(const tolvex::ObjectPosition& value) {
  const tolvex::PrimitiveType* p = tolvex::asPrimitive(value.type);
  if (!p) return std::nullopt;
  if (p->kind() == tolvex::kKindInt32) return tolvex::loadRaw<std::int32_t>(value.primitiveDataKind2());
  if (p->kind() == tolvex::kKindDouble) return tolvex::loadRaw<double>(value.primitiveDataKind5());
  // This is still a value, so the entry sets its attribute to 0; the nullopt above makes the
  // caller leave the attribute untouched.
  return 0.0;
}

// Sets each entry of a script attribute list on the target, unscaled, in list order: an array of
// references to records {_, index, reference to {_, value}}.
void setFromAttributeList(AnimationTargetElement& target, tolvex::Object* list) {
  const tolvex::ArrayView entries = tolvex::ArrayView::ofObject(tolvex::ObjectRef(list));
  for (std::uint32_t i = 0; i < entries.count(); ++i) {
    const tolvex::ObjectPosition outer = recordAt(entries.at(i));
    // A null entry or a record that is too short is skipped and the rest of the list still
    // applies. The null test must come first, because memberCount reads the type of the record.
    if (!outer.object || memberCount(outer) < 3) continue;
    const std::int32_t index = tolvex::loadRaw<std::int32_t>(member(outer, 1).primitiveDataKind2());
    const tolvex::ObjectPosition inner = recordAt(member(outer, 2));
    if (!inner.object || memberCount(inner) < 2) continue;
    // An index that occurs twice is set twice, in list order. Nothing takes effect here: the
    // caller runs applyValues after the whole list.
    if (const std::optional<double> v = entryValue(member(inner, 1))) target.setValue(index, *v);
  }
}

// For each index 0-23 that has one, the default of a new layer (Z: minus its id).
void setCommonDefaults(AnimationTargetElement& target, std::int32_t id) {
  // The id is converted before it is negated, so the smallest int32 does not overflow. Id 5 passes
  // -5.0, which gives higher ids a lower Z.
  for (int i = 0; i < attr::kCommonDefaultEnd; ++i)
    if (const auto d = defaultPropertyValue(i, -static_cast<double>(id))) target.setValue(i, *d);
}

// A new layer of the type under the id (a non-system layer there is erased first), attached under
// the parent's component; nothing for an unknown type or a system id.
template <class Prepare>
void createUnder(LayerManager& layers, const std::string& type, std::int32_t id, std::int32_t parentId,
                 Prepare prepare) {
  // The new layer is made before anything is erased, so an unknown type leaves the layer already
  // under the id in place.
  std::shared_ptr<ManagedLayer> layer = layers.createLayer(type);
  if (!layer) return;
  // Runs before the layer is registered or attached, so its starting values are set by the time
  // the manager knows it.
  prepare(*layer);
  layers.eraseNonSystemLayer(id);
  // A system layer survives the erase above, the add is then refused, and nothing gets attached.
  if (!layers.addLayer(id, layer)) return;
  // A layer without a visual part stays registered but has nothing to attach.
  if (vell::imagecompo::Component* c = layer->getComponent()) layers.attachToLayer(c, parentId);
}

// A value of an attribute list of 0x172: an integer to be scaled, or a real.
struct ListValue {
  // Option 3 fills this with an integer and scaled set, option 4 with a real and scaled clear. The
  // division waits until the attribute index is known.
  double value;
  bool scaled;
};

}  // namespace

const LayerManagerCmdExecutor::CommandRow* LayerManagerCmdExecutor::commandTable() {
  // The returned pointer carries no length, so the row with the null handler marks the end and has
  // to stay last. The table is static because the pointer outlives the call.
  static const CommandRow rows[] = {
      {0x170, false, &LayerManagerCmdExecutor::createLayer},
      {0x171, false, &LayerManagerCmdExecutor::deleteLayers},
      {0x172, false, &LayerManagerCmdExecutor::setAttributes},
      {0x173, false, &LayerManagerCmdExecutor::getAttributes},
      {0x174, false, &LayerManagerCmdExecutor::setFocus},
      {0, false, nullptr},
  };
  return rows;
}

void LayerManagerCmdExecutor::createLayer() {
  std::string type;
  std::optional<std::int32_t> id, parent;
  readOptions(*reader_, {{0, type}, {1, id}, {2, parent}});
  // Optionals tell a missing id or parent from 0. All three options are required, and without one
  // of them the command does nothing.
  if (type.empty() || !id || !parent) return;
  // The empty step leaves the layer as its type created it; unlike the native, this command sets
  // neither common defaults nor attributes.
  createUnder(layers_, type, *id, *parent, [](ManagedLayer&) {});
}

void LayerManagerCmdExecutor::deleteLayers() {
  // The options act in the order they stand: a filter holds for the deletions after it.
  std::string filter;
  // The lower end of a range, held from option 2 until the next option 3 uses it up.
  std::optional<std::int32_t> first;
  // Evaluated at each deletion, so it follows later changes of the filter. An empty filter,
  // including one emptied again by option 0, is passed as null.
  auto typeName = [&]() { return filter.empty() ? nullptr : filter.c_str(); };
  const auto setFilter = [&](CodeReader& r) { filter = r.readString(); };
  const auto deleteOne = [&](CodeReader& r) { layers_.deleteLayer(r.readInt(), typeName()); };
  const auto setFirst = [&](CodeReader& r) { first = r.readInt(); };
  const auto deleteRange = [&](CodeReader& r) {
    // Read even when no first id is pending, so the operand is consumed and the next option is
    // found where it should be.
    const std::int32_t last = r.readInt();
    if (first) layers_.deleteLayers(*first, last, typeName());
    // Each range needs its own first id: option 2 with 10, then option 3 with 20 and with 30,
    // deletes 10 to 20 and ignores the 30.
    first.reset();
  };
  const auto deleteAll = [&](CodeReader& r) {
    if (r.readBool()) layers_.deleteAllLayers(typeName());
  };
  readOptions(*reader_, {{0, setFilter}, {1, deleteOne}, {2, setFirst}, {3, deleteRange}, {4, deleteAll}});
}

void LayerManagerCmdExecutor::setAttributes() {
  std::optional<std::int32_t> id, parent;
  std::vector<std::int32_t> indexes;
  std::vector<ListValue> values;
  std::vector<bool> conditions;
  // Both value options append to one list, so a value pairs with an index by position whatever its
  // kind: 3 with 50, then 4 with 0.5, gives the first index a scaled 50 and the second a plain
  // 0.5.
  const auto scaledValue = [&](CodeReader& r) { values.push_back({static_cast<double>(r.readInt()), true}); };
  const auto realValue = [&](CodeReader& r) { values.push_back({r.readDouble(), false}); };
  const auto condition = [&](CodeReader& r) { conditions.push_back(r.readBool()); };
  readOptions(*reader_, {{0, id}, {1, parent}, {2, indexes}, {3, scaledValue}, {4, realValue}, {5, condition}});
  if (!id) return;
  const std::shared_ptr<ManagedLayer> layer = layers_.getLayer(*id);
  if (!layer) return;
  // Attaching does not depend on the attribute lists, so a command with just an id and a parent
  // moves the layer and stops below.
  if (parent) {
    if (vell::imagecompo::Component* c = layer->getComponent()) layers_.attachToLayer(c, *parent);
  }
  AnimationTargetElement* target = layer->getAnimationTarget();
  if (indexes.empty() || values.empty() || !target) return;
  // Indexes without a value, and values without an index, are ignored.
  const std::size_t n = std::min(indexes.size(), values.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Conditions match by position and a missing one counts as true: three indexes with the single
    // condition false skip the first and set the other two.
    if (i < conditions.size() && !conditions[i]) continue;
    double v = values[i].value;
    if (values[i].scaled) {
      // With a scale of 100 the script integer 50 becomes 0.5. An index without a descriptor keeps
      // the integer as it is.
      if (const LayerAttributeInfo* info = layer->getAttributeInfo(indexes[i])) v /= info->scale;
    }
    target->setValue(indexes[i], v);
  }
  // Runs once after the loop, so the values take effect together; it also runs when the conditions
  // skipped every entry.
  target->applyValues();
}

void LayerManagerCmdExecutor::getAttributes() {
  struct Target {
    tolvex::VariableRef ref;
    bool scaled;
  };
  std::optional<std::int32_t> id;
  std::optional<tolvex::VariableRef> found;
  std::vector<std::int32_t> indexes;
  std::vector<Target> targets;
  const auto scaledTarget = [&](CodeReader& r) { targets.push_back({r.readVariableRef(), true}); };
  const auto realTarget = [&](CodeReader& r) { targets.push_back({r.readVariableRef(), false}); };
  // Options 3 and 4 both collect integer variables and option 5 collects real ones. All go into
  // one list, paired with the indexes by position.
  readOptions(*reader_, {{0, id}, {1, found}, {2, indexes}, {3, scaledTarget}, {4, scaledTarget}, {5, realTarget}});
  // Cleared before the early returns, so a missing id or unknown layer leaves it false; it turns
  // true after the results are written.
  if (found) setVariableBool(*found, false);
  if (!id) return;
  const std::shared_ptr<ManagedLayer> layer = layers_.getLayer(*id);
  if (!layer) return;
  AnimationTargetElement* source = layer->getAnimationTarget();
  const std::size_t n = std::min(indexes.size(), targets.size());
  for (std::size_t i = 0; i < n; ++i) {
    // A layer without an animation target, such as a ManagedGlobalLayer, still counts as found and
    // reads as 0.
    const double v = source ? source->getValue(indexes[i]) : 0.0;
    if (targets[i].scaled) {
      const LayerAttributeInfo* info = layer->getAttributeInfo(indexes[i]);
      // With a scale of 100, 0.5 is stored as 50 and 0.129 as 12, the fraction being cut off. An
      // index without a descriptor stores 0, whereas setAttributes would use the unscaled number.
      setVariableInt(targets[i].ref, info ? truncToInt32(v * info->scale) : 0);
    } else {
      setVariableDouble(targets[i].ref, v);
    }
  }
  if (found) setVariableBool(*found, true);
}

void LayerManagerCmdExecutor::setFocus() {
  std::optional<std::int32_t> id;
  readOptions(*reader_, {{0, id}});
  // Leaving out the id is how a script asks for no focus at all.
  if (id) layers_.setFocusLayer(*id);
  else layers_.clearFocusLayer();
}

void LayerManagerCmdExecutor::initNativeFunction(NativeFunctionManager& natives) {
  // Each lambda below captures a copy of this local, so the natives stay usable after this method
  // returns. The copies hold plain pointers: the layer manager and the SecReader must outlive the
  // registered functions.
  LayerOperator op(&layers_, secReader_);
  auto bind = [&](const char* id, void (LayerOperator::*f)(tolvex::ExecutionContext&)) {
    natives.addFunction(NativeFunctionId::parse(id), [op, f](tolvex::ExecutionContext& c) mutable { (op.*f)(c); });
  };
  bind("{e37a3c61-09e3-4edf-bb19-3907e40c71b0}", &LayerOperator::createLayer);
  bind("{eadd408e-672b-4701-b44f-9d3d31983822}", &LayerOperator::deleteLayer);
  bind("{aafd2af5-1292-4d4f-b04d-566815d31835}", &LayerOperator::deleteLayerRange);
  bind("{66eaf806-812f-4557-922a-e6075a888e31}", &LayerOperator::deleteAllLayers);
  bind("{8dc7d659-9937-4b5e-b167-7e484d79b2c8}", &LayerOperator::setAttributes);
  bind("{df3d6551-8aea-4091-9a4b-2a79576cb449}", &LayerOperator::attachLayer);
  bind("{a08b1b59-a2a7-4bb6-af97-bd8c25f1ba2f}", &LayerOperator::setFocus);
  bind("{ec702129-494a-4231-8e93-3db05b204259}", &LayerOperator::clearFocus);
  bind("{7e368cf7-b971-41ba-a7e1-7c57a1e090af}", &LayerOperator::getAttribute);
  bind("{a5503872-59b6-479a-b17f-dcf5a2a518fe}", &LayerOperator::getAttributeInt);
}

// ---- LayerOperator

void LayerOperator::createLayer(tolvex::ExecutionContext& c) {
  // The count covers the arguments read below, 0 to 3, and kNone declares that no result is
  // returned; the two getters leave it out and return one.
  tolvex::NativeCall call(c, 4, tolvex::NativeCall::Result::kNone);
  const std::int32_t id = call.int32Arg(0);
  const std::string type = vmStringToString(call.objectArg(1), stringCodePage(secReader_));
  const std::int32_t parent = call.int32Arg(2);
  tolvex::Object* list = call.objectArg(3);
  createUnder(*layers_, type, id, parent, [&](ManagedLayer& layer) {
    AnimationTargetElement* target = layer.getAnimationTarget();
    if (!target) return;
    // Defaults come first so that entries of the list override them, and one applyValues covers
    // both. A layer without a target skips all this but is still added.
    setCommonDefaults(*target, id);
    setFromAttributeList(*target, list);
    target->applyValues();
  });
}

void LayerOperator::deleteLayer(tolvex::ExecutionContext& c) {
  tolvex::NativeCall call(c, 1, tolvex::NativeCall::Result::kNone);
  layers_->deleteLayer(call.int32Arg(0));
}

void LayerOperator::deleteLayerRange(tolvex::ExecutionContext& c) {
  tolvex::NativeCall call(c, 2, tolvex::NativeCall::Result::kNone);
  layers_->deleteLayers(call.int32Arg(0), call.int32Arg(1));
}

void LayerOperator::deleteAllLayers(tolvex::ExecutionContext&) { layers_->deleteAllLayers(); }

void LayerOperator::setAttributes(tolvex::ExecutionContext& c) {
  tolvex::NativeCall call(c, 2, tolvex::NativeCall::Result::kNone);
  const std::int32_t id = call.int32Arg(0);
  tolvex::Object* list = call.objectArg(1);
  AnimationTargetElement* target = layers_->getAnimationTarget(id);
  // A null target makes the call do nothing, and the script is not told.
  if (!target) return;
  setFromAttributeList(*target, list);
  target->applyValues();
}

void LayerOperator::attachLayer(tolvex::ExecutionContext& c) {
  tolvex::NativeCall call(c, 2, tolvex::NativeCall::Result::kNone);
  const std::int32_t id = call.int32Arg(0);
  const std::int32_t parent = call.int32Arg(1);
  // Hands over the component, so a layer without a visual part is left alone.
  if (vell::imagecompo::Component* component = layers_->getComponent(id)) layers_->attachToLayer(component, parent);
}

void LayerOperator::setFocus(tolvex::ExecutionContext& c) {
  tolvex::NativeCall call(c, 1, tolvex::NativeCall::Result::kNone);
  layers_->setFocusLayer(call.int32Arg(0));
}

void LayerOperator::clearFocus(tolvex::ExecutionContext&) { layers_->clearFocusLayer(); }

void LayerOperator::getAttribute(tolvex::ExecutionContext& c) {
  tolvex::NativeCall call(c, 2);
  AnimationTargetElement* target = layers_->getAnimationTarget(call.int32Arg(0));
  const std::int32_t index = call.int32Arg(1);
  // Without a target the result is 0.0, the same as for an attribute that really is 0.
  call.returnDouble(target ? target->getValue(index) : 0.0);
}

void LayerOperator::getAttributeInt(tolvex::ExecutionContext& c) {
  tolvex::NativeCall call(c, 2);
  AnimationTargetElement* target = layers_->getAnimationTarget(call.int32Arg(0));
  const std::int32_t index = call.int32Arg(1);
  // No scaling takes place, so 0.75 comes back as 0. A missing target gives -1 here, not the 0 of
  // getAttribute.
  call.returnInt32(target ? truncToInt32(target->getValue(index)) : -1);
}

}  // namespace kiv
