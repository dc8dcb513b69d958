/*
 * Runs the commands that create and change colour and composite layers. A command reads its whole
 * option list first, gathering attributes in a local set, and leaves without effect when no id was
 * given. Creating fills in defaults, applies the values to a fresh layer and only then offers it
 * to the manager in place of the old one; changing looks up the layer, insists on the right kind
 * and hands over just the attributes that were given.
 */
#include "engine/layers/color_composite_commands.h"

#include <memory>
#include <optional>

#include "engine/layers/color_layer.h"
#include "engine/layers/composite_layer.h"
#include "engine/layers/layer_manager.h"
#include "engine/script/command_options.h"

namespace kiv {
namespace {

constexpr std::uint8_t kFirstAttributeTag = 16;

// The attribute options of one set (tags 16 to 16 + N - 1), and for colour layers option 2, in
// the order they come; every other unlisted tag is evaluated and ignored.
template <int N>
struct AttributeOptions {
  LayerValueSet<N>& set;
  bool colorOption;
  void operator()(CodeReader& r, std::uint8_t tag) const {
    if (colorOption && tag == 2) {
      const auto rgb = static_cast<std::uint32_t>(r.readInt());
      // 0xFF8000, for example, gives red 255, green 128 and blue 0.
      set.set(attr::kRed, (rgb >> 16) & 0xFF);
      set.set(attr::kGreen, (rgb >> 8) & 0xFF);
      set.set(attr::kBlue, rgb & 0xFF);
    } else if (tag >= kFirstAttributeTag && tag < kFirstAttributeTag + N) {
      set.set(tag - kFirstAttributeTag, r.readDouble());
    } else {
      // The value still has to be consumed, or the reader would not stand at the next option.
      r.evalVoid();
    }
  }
};

// Erases a non-system layer under the id, registers the new one there and attaches it under the
// parent; nothing more when the id is a system layer's.
void placeLayer(LayerManager& layers, std::int32_t id, std::int32_t parent, std::shared_ptr<ManagedLayer> layer) {
  // Taken now, because the move below empties the pointer.
  vell::imagecompo::Component* component = layer->getComponent();
  layers.eraseNonSystemLayer(id);
  if (!layers.addLayer(id, std::move(layer))) return;
  if (layers.getComponent(parent)) layers.attachToLayer(component, parent);
}

}  // namespace

const ColorLayerCmdExecutor::CommandRow* ColorLayerCmdExecutor::commandTable() {
  // Returned without a length, so the row with the null handler marks the end; new rows go before
  // it.
  static const CommandRow rows[] = {
      {0x190, false, &ColorLayerCmdExecutor::createLayer},
      {0x191, false, &ColorLayerCmdExecutor::modifyLayer},
      {0, false, nullptr},
  };
  return rows;
}

void ColorLayerCmdExecutor::createLayer() {
  std::optional<std::int32_t> id;
  std::int32_t parent = kDefaultParent;
  BasicLayerAttributeSet attributes;
  const AttributeOptions<attr::kBasicCount> others{attributes, true};
  readOptions(*reader_, {{0, id}, {1, parent}, CommandOption::otherTags(others)});
  if (!id) return;
  // Used only for the size, before placeLayer erases the layer under the id; the pointer is not
  // used past that.
  const vell::imagecompo::Component* parentComponent = layers_.getComponent(parent);
  auto layer = std::make_shared<ColorLayer>();
  // Widened before the sign change, so even the lowest id negates without overflow; id 5 passes
  // -5.
  attributes.fillCommonDefaults(-static_cast<double>(*id));
  // Width and height fall back separately: a given width of 50 under an 800 x 600 parent makes 50
  // x 600.
  if (!attributes.has(attr::kWidth))
    attributes.set(attr::kWidth, parentComponent ? parentComponent->getRect().width : kDefaultSize);
  if (!attributes.has(attr::kHeight))
    attributes.set(attr::kHeight, parentComponent ? parentComponent->getRect().height : kDefaultSize);
  for (int channel : {attr::kRed, attr::kGreen, attr::kBlue})
    if (!attributes.has(channel)) attributes.set(channel, 0);
  applyBasicLayerAttributes(layer.get(), attributes);
  // Applied before placing, so the layer already has its size and colour when it is attached.
  layer->applyValues();
  placeLayer(layers_, *id, parent, layer);
}

void ColorLayerCmdExecutor::modifyLayer() {
  // The parent has no default here: without option 1 the layer stays where it is attached.
  std::optional<std::int32_t> id, parent;
  BasicLayerAttributeSet attributes;
  const AttributeOptions<attr::kBasicCount> others{attributes, true};
  readOptions(*reader_, {{0, id}, {1, parent}, CommandOption::otherTags(others)});
  if (!id) return;
  const auto layer = std::dynamic_pointer_cast<ColorLayer>(layers_.getLayer(*id));
  if (!layer) return;
  applyBasicLayerAttributes(layer.get(), attributes);
  layer->applyValues();
  if (parent) layers_.attachToLayer(layer.get(), *parent);
}

const CompositeLayerCmdExecutor::CommandRow* CompositeLayerCmdExecutor::commandTable() {
  static const CommandRow rows[] = {
      {0x130, false, &CompositeLayerCmdExecutor::createLayer},
      {0x131, false, &CompositeLayerCmdExecutor::modifyLayer},
      {0, false, nullptr},
  };
  return rows;
}

void CompositeLayerCmdExecutor::createLayer() {
  std::optional<std::int32_t> id;
  std::int32_t parent = kDefaultParent;
  LayerAttributeSet attributes;
  const AttributeOptions<attr::kImageLayerCount> others{attributes, false};
  readOptions(*reader_, {{0, id}, {1, parent}, CommandOption::otherTags(others)});
  if (!id) return;
  // Made through the manager, unlike a colour layer, since a composite layer needs constructor
  // arguments this class does not have.
  auto layer = std::dynamic_pointer_cast<CompositeLayer>(layers_.createLayer(CompositeLayer::kTypeName));
  if (!layer) return;
  attributes.fillCommonDefaults(-static_cast<double>(*id));
  applyLayerAttributes(layer.get(), attributes);
  layer->applyValues();
  placeLayer(layers_, *id, parent, layer);
}

void CompositeLayerCmdExecutor::modifyLayer() {
  std::optional<std::int32_t> id, parent;
  LayerAttributeSet attributes;
  // With false, tag 2 is no colour and falls among the evaluated and ignored ones.
  const AttributeOptions<attr::kImageLayerCount> others{attributes, false};
  readOptions(*reader_, {{0, id}, {1, parent}, CommandOption::otherTags(others)});
  if (!id) return;
  const auto layer = std::dynamic_pointer_cast<CompositeLayer>(layers_.getLayer(*id));
  if (!layer) return;
  applyLayerAttributes(layer.get(), attributes);
  layer->applyValues();
  if (parent) layers_.attachToLayer(layer.get(), *parent);
}

}  // namespace kiv
