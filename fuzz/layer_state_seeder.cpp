// Writes the seed corpus of one layer-state fuzz target (chosen when built: LAYER_SEEDS_TREE,
// LAYER_SEEDS_BLOCK or LAYER_SEEDS_CAMERAS): a scene of image layers with filters and every
// transform, colour, text and composite layers, nested and focused, saved by the layers themselves.
#include <memory>
#include <string_view>
#include <vector>

#include "engine/layers/filter_sequence.h"
#include "engine/layers/image_layer.h"
#include "framework/io/stream_memory.h"
#include "fuzz/layer_state_world.h"
#include "fuzz/seed_files.h"

namespace {

namespace attr = kiv::attr;

// Puts the prefix and whatever the callback writes into one stream, and hands the result over as a
// single seed.
template <class Write>
void seed(SeedFiles& seeds, std::string_view prefix, Write write) {
  vell::io::ByteArrayOutputStream out;
  // The length comes from the view, not from a terminator, so a prefix of one zero byte is written
  // and an empty one adds nothing.
  out.write(prefix.data(), static_cast<std::uint32_t>(prefix.size()));
  write(out);
  seeds(std::string_view(reinterpret_cast<const char*>(out.buffer()), out.length()));
}

// Stores all the values first and applies them together with one applyValues call at the end.
void set(kiv::ManagedLayer& layer, std::initializer_list<std::pair<int, double>> values) {
  for (const auto& [i, v] : values) layer.getAnimationTarget()->setValue(i, v);
  layer.getAnimationTarget()->applyValues();
}

// The parent must already be in the manager: -3 is the world's graph area, other parents are
// layers added earlier, such as 1 for layer -7.
std::shared_ptr<kiv::ManagedLayer> add(layerfuzz::World& w, const char* type, std::int32_t id, std::int32_t parent) {
  auto layer = w.layers.createLayer(type);
  w.layers.addLayer(id, layer);
  w.layers.attachToLayer(layer->getComponent(), parent);
  set(*layer, {{attr::kVisible, 1}});
  return layer;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  // Declared before the world because its constructor selects and initializes the headless
  // platform, which the world's components are then built on.
  const layerfuzz::HeadlessPlatform platform;
  layerfuzz::World w;
  if (!w.reader()) return 1;

  auto affine = add(w, "ImageLayer", 1, -3);
  set(*affine, {{attr::kImage, 2}, {attr::kX, 5}, {attr::kAngle, 30}, {attr::kSX, 1.5}, {attr::kHitImage, 0},
                {attr::kSrcClipEnabled, 1}, {attr::kSrcClipW, 3}, {attr::kSrcClipH, 2}, {attr::kInterpolationMode, 1}});
  // The cast holds because the layer was created under the type name "ImageLayer"; affine keeps
  // owning it.
  auto& filtered = static_cast<kiv::ImageLayer&>(*affine);
  filtered.setFilter(0, 0, "IMAGE_BLEND_FILTER", 100);
  // Parameters go to a filter by its id, so each one is set after the setFilter call that adds
  // that id.
  filtered.filters().setFilterParameter(0, 0, 1);
  filtered.filters().setFilterParameter(0, 1, 120);
  filtered.setFilter(1, 1, "BOX_BLUR_FILTER", kiv::imagefilter::FilterSequence::kDefault);
  filtered.filters().setFilterParameter(1, 0, 2);
  filtered.applyValues();
  // A negative id next to the system layers -1 and -3, nested under layer 1.
  auto corners = add(w, "ImageLayer", -7, 1);
  set(*corners, {{attr::kImage, 1}, {attr::kTform, 1}, {attr::kP0X + 2, 20}, {attr::kP0X + 4, 18},
                 {attr::kP0X + 5, 15}, {attr::kP3Y, 12}});
  // Camera 3 is created before its parameters are replaced and before layer 4 names it through
  // k3DCameraId.
  w.cameras.createDefaultCamera(3, vell::Rect(0, 0, 64, 48));
  kiv::Camera3DParameters moved;
  moved.eyeZ = -500;
  moved.rotY = 20;
  moved.autoOrientMode = 1;
  w.cameras.setCameraParameters(3, moved);
  auto deep = add(w, "ImageLayer", 4, -3);
  set(*deep, {{attr::kImage, 0}, {attr::kTform, 2}, {attr::k3DCameraId, 3}, {attr::kX3D + 2, 40},
              {attr::k3DAutoOrient, 2}, {attr::k3DAutoZEnabled, 1}, {attr::k3DAutoZMax, 500}});
  // Nested under the 3D layer 4. Its red of 300 lies above the 255 of an 8-bit channel.
  auto color = add(w, "ColorLayer", 2, 4);
  set(*color, {{attr::kWidth, 30}, {attr::kHeight, 10}, {attr::kRed, 300}, {attr::kSOX, 5}, {attr::kSX, 2},
               {attr::kOpacity, 0.5}, {attr::kBlendMode, 20}});
  auto text = std::static_pointer_cast<kiv::TextLayer>(add(w, "TextLayer", 9, -3));
  text->setText(u"Hi\nあいう");
  text->box().setTextBox(vell::Rect(0, 0, 40, 20));
  text->setFont(u"sans-serif", 12, 0, 700, true, false, false);
  text->setBackground(2);
  set(*text, {{attr::kY, 20}});
  // Layer 9 holds the focus when the first tree is saved, and is then deleted for the second.
  w.layers.setFocusLayer(9);
  // A faded, turned group of a colour layer and an image layer.
  auto group = add(w, "CompositeLayer", 11, -3);
  set(*group, {{attr::kOpacity, 0.5}, {attr::kAngle, 15}, {attr::kX, 8}});
  set(*add(w, "ColorLayer", 12, 11), {{attr::kWidth, 20}, {attr::kHeight, 8}, {attr::kGreen, 200}});
  set(*add(w, "ImageLayer", 13, 11), {{attr::kImage, 1}, {attr::kY, 4}});
  // Called once layers 12 and 13 are attached, so the group runs with its children in place.
  static_cast<kiv::CompositeLayer&>(*group).run();

  SeedFiles seeds(argv[1], ".lays");
#if defined(LAYER_SEEDS_TREE)
  // Three trees come from one world, each smaller than the last: the full scene, the scene after
  // layers 9 and 4 are deleted, and one with all layers deleted. The order matters, since nothing
  // is added back.
  seed(seeds, "", [&](auto& out) { w.layers.write(out); });
  w.layers.deleteLayer(9);
  w.layers.deleteLayer(4);
  seed(seeds, "", [&](auto& out) { w.layers.write(out); });
  w.layers.deleteAllLayers();
  seed(seeds, "", [&](auto& out) { w.layers.write(out); });
#elif defined(LAYER_SEEDS_BLOCK)
  // The first byte picks the type: 0 image, 1 text, 2 colour, 3 composite.
  for (const auto& layer : {affine, corners, deep})
    seed(seeds, std::string_view("\0", 1), [&](auto& out) { layer->save(out); });
  // A literal such as "\1" converts to a view of one byte. The zero prefix above needs its
  // explicit length, as the conversion would stop at the zero and give an empty view.
  seed(seeds, "\1", [&](auto& out) { text->save(out); });
  seed(seeds, "\2", [&](auto& out) { color->save(out); });
  seed(seeds, "\3", [&](auto& out) { group->save(out); });
#elif defined(LAYER_SEEDS_CAMERAS)
  seed(seeds, "", [&](auto& out) { w.cameras.write(out); });
  // The first camera seed holds the moved camera 3; this one is the state right after a clear.
  w.cameras.clear();
  seed(seeds, "", [&](auto& out) { w.cameras.write(out); });
#endif
  return 0;
}
