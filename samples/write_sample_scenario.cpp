// Writes the sample scenario to the path given as the only argument, and its picture archive
// beside it.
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
  try {
    vell::samples::sampleScenario().writeFile(argv[1]);
    const std::vector<std::uint8_t> archive = vell::samples::sampleArchive();
    const std::filesystem::path path = std::filesystem::path(argv[1]).parent_path() / vell::samples::kSampleArchive;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
