// Writes the seed corpus of the read-marks fuzz target: check lists and check-point references
// written by the objects themselves (a selector byte first: 0 the list, 1 the reference).
#include <fstream>
#include <string>

#include "fuzz/play_state_scene.h"
#include "tests/support/context_blocks.h"

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  playstatefuzz::Scene& s = playstatefuzz::sharedScene();
  int n = 0;
  const auto seed = [&](std::uint8_t selector, kiv::ContextHolder& holder) {
    vell::testsupport::ByteVector b;
    if (!vell::testsupport::saveHolders({&holder}, b)) return;
    b.insert(b.begin(), selector);
    std::ofstream f(std::string(argv[1]) + "/seed" + std::to_string(n++), std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  };
  seed(0, *s.checks);
  for (std::uint32_t id : {0u, 9u, 12u, 31u, 35u}) s.checks->markRead(id);
  seed(0, *s.checks);
  for (std::uint32_t point : {kiv::ExecSpeed::kNoCheckPoint, 4u, 29u, 36u}) {
    s.speed->checkPoint = point;
    seed(1, *s.speed);
  }
  return 0;
}
