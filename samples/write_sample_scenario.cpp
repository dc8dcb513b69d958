// Writes the sample scenario to the path given as the only argument, and its sound files beside
// it.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "samples/sample_scenario.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output.sec5>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = std::filesystem::path(argv[1]).parent_path();
  try {
    vell::samples::sampleScenario().writeFile(argv[1]);
    for (const auto& [name, bytes] : vell::samples::sampleSounds()) {
      if (bytes.empty()) throw std::runtime_error("no encoder for " + name);
      std::ofstream f(folder / name, std::ios::binary | std::ios::trunc);
      f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      if (!f) throw std::runtime_error("cannot write " + (folder / name).string());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
