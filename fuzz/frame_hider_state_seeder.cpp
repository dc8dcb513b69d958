// Writes the seed corpus of the frame hider's saved state: frames shown and hidden, the player's
// command on and off, ids of layers that exist and of one that does not.
#include "framework/io/stream_memory.h"
#include "fuzz/frame_hider_world.h"
#include "fuzz/seed_files.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  framefuzz::Frames& f = framefuzz::frames();
  SeedFiles seeds(argv[1], ".frm");
  const auto seed = [&] { seeds(layerfuzz::bytesOf([&](auto& out) { f.executor->write(out); })); };
  seed();
  f.executor->addFrameLayer(1);
  f.executor->addFrameLayer(3);
  seed();
  f.executor->setFramesShown(false, true);
  seed();
  f.executor->addFrameLayer(2);
  f.executor->removeFrameLayer(1);
  seed();
  return 0;
}
