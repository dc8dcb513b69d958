// Writes the sample scenario to the path given as the only argument, its archive and sound files
// beside it.
#include <cstdio>
#include <exception>

#include "samples/sample_scenario.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output.sec5>\n", argv[0]);
    return 2;
  }
  try {
    vell::samples::writeSample(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
