// Writes the seed corpus of the user layer attributes: no binding, bindings of two layers to two
// settings, and one to a setting that does not exist (dropped when read).
#include "engine/layers/layer_attributes.h"
#include "framework/io/stream.h"
#include "framework/io/stream_memory.h"
#include "fuzz/saved_state.h"
#include "fuzz/seed_files.h"
#include "fuzz/user_layer_attributes_world.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  attrfuzz::World& w = attrfuzz::world();
  SeedFiles seeds(argv[1], ".ula");
  const auto seed = [&] { seeds(layerfuzz::bytesOf([&](auto& out) { w.manager->write(out); })); };
  seed();
  w.manager->addBinding(u"Brightness", 1, kiv::attr::kSX, 0.01);
  w.manager->addBinding(u"Depth", 2, kiv::attr::kRed, 2.5);
  w.manager->addBinding(u"Brightness", 2, kiv::attr::kOpacity, 0.01);
  seed();
  seeds(layerfuzz::bytesOf([&](auto& out) {
    vell::io::writeUInt32(out, 1);
    vell::io::writeWString(out, u"Gone");
    vell::io::writeUInt32(out, 1);
    vell::io::writeUInt32(out, kiv::attr::kSY);
    vell::io::writeFloat64(out, 1);
  }));
  return 0;
}
