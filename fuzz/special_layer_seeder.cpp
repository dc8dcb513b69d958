// Writes the seed corpus of one special-layer fuzz target (chosen when built: SPECIAL_SEEDS_UCLY
// SPECIAL_SEEDS_DLC3 or SPECIAL_SEEDS_LYCM): button layers (plain and toggle, with looks, a tooltip and a filter)
// and animation sets (discrete image animations saved by name, running, waiting and chained
// ones) and layer cursor tables (with and without the override), saved by the production
// writers.
#include <memory>

#include "engine/scene/dynamic_layer_controller.h"
#include "engine/scene/user_cmd_layer.h"
#include "fuzz/seed_files.h"
#include "fuzz/special_layer_world.h"

namespace {

namespace attr = kiv::attr;
namespace uc = kiv::ucattr;

[[maybe_unused]] void buttonSeeds(specialfuzz::SpecialWorld& w, SeedFiles& seeds) {
  for (int variant = 0; variant < 3; ++variant) {
    auto layer = std::dynamic_pointer_cast<kiv::UserCmdLayer>(w.buttons.create());
    if (variant > 0) layer->setToggle(variant == 2);
    layer->setUserCmd(variant == 2 ? u"On" : u"");
    layer->setOffUserCmd(u"Off");
    layer->setToolTipImage(variant);
    layer->setToolTipPlacement(variant, -variant, 3);
    for (int i = uc::kNormal; i <= uc::kDisabled; ++i) layer->setValue(i, (i + variant) % 3);
    layer->setValue(attr::kX, 4 * variant);
    layer->setValue(attr::kVisible, 1);
    if (variant == 1) layer->setFilter(0, 0, "BOX_BLUR_FILTER", 100);
    layer->applyValues();
    seeds(layerfuzz::saveLayer(*layer));
  }
}

[[maybe_unused]] void animationSeeds(specialfuzz::SpecialWorld& w, SeedFiles& seeds) {
  kiv::DynamicLayerController& c = w.controller;
  const auto save = [&] { seeds(layerfuzz::bytesOf([&](auto& out) { c.write(out); })); };
  kiv::AnimationDefinition images;
  images.layerId = 1;
  images.params.property = attr::kImage;
  images.params.duration = 300'000'000;
  images.params.keyValues = {0, 1, 2};
  c.define(1, images);
  save();
  kiv::AnimationDefinition move;
  move.layerId = 1;
  move.params.property = attr::kX;
  move.params.duration = 1'000'000'000;
  move.params.kind = 2;
  move.params.keyValues = {0, 10, 40};
  move.params.keyTimes = {0, 200'000'000, 1'000'000'000};
  move.params.splinePoints = {{0.2, 0, 0.8, 1}, {0.1, 0.3, 0.5, 1}};
  c.define(2, move);
  c.define(3, move);
  c.chain(2, 3);
  c.start(2);
  c.animations().tick(500'000'000, 500'000'000);
  c.start(1);
  save();
  c.clearAll();
}

[[maybe_unused]] void cursorSeeds(specialfuzz::SpecialWorld& w, SeedFiles& seeds) {
  kiv::LayerCursorManager& c = w.cursors;
  const auto save = [&] { seeds(layerfuzz::bytesOf([&](auto& out) { c.write(out); })); };
  save();
  c.setLayerCursor(1, 3);
  c.setLayerCursor(-2, 50);
  c.setLayerCursor(7, 0);
  save();
  c.setOverride(4);
  save();
  c.clearAll();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  specialfuzz::SpecialWorld& w = specialfuzz::specialWorld();
#if defined(SPECIAL_SEEDS_UCLY)
  SeedFiles seeds(argv[1], ".ucly");
  buttonSeeds(w, seeds);
#elif defined(SPECIAL_SEEDS_LYCM)
  SeedFiles seeds(argv[1], ".lycm");
  cursorSeeds(w, seeds);
#else
  SeedFiles seeds(argv[1], ".dlc3");
  animationSeeds(w, seeds);
#endif
  return 0;
}
