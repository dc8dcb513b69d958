// Writes the seed corpus of the scene-state fuzz target: the blocks written by the objects
// themselves, a selector byte first (0 disabled commands, 1 group, 2 screen area, 3 graph area).
#include <fstream>
#include <functional>
#include <string>

#include "fuzz/play_state_scene.h"

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  playstatefuzz::Scene& s = playstatefuzz::sharedScene();
  int n = 0;
  const auto seed = [&](std::uint8_t selector, const std::function<void(vell::io::OutputStream&)>& write) {
    vell::io::ByteArrayOutputStream out;
    write(out);
    std::ofstream f(std::string(argv[1]) + "/seed" + std::to_string(n++), std::ios::binary);
    f.put(static_cast<char>(selector));
    f.write(reinterpret_cast<const char*>(out.buffer()), static_cast<std::streamsize>(out.length()));
  };
  s.disabled->setEnabled(u"Save", false);
  s.disabled->setEnabled(u"Missing", false);
  seed(0, [&](auto& out) { s.disabled->write(out); });
  s.group.setEnabled(true);
  seed(1, [&](auto& out) { s.group.write(out); });
  s.screenArea->startTransition(0xFFFFFF, false, 0);
  seed(2, [&](auto& out) { s.screenArea->write(out); });
  s.graphArea->setPositionAndSize(1, 2, 12, 8);
  seed(3, [&](auto& out) { s.graphArea->write(out); });
  s.effector.attach(s.graphArea.get());
  s.effector.capture(kiv::ImageEffector::kBefore);
  seed(3, [&](auto& out) { s.graphArea->write(out); });
  return 0;
}
