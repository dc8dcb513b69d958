// Writes the program icon's resource (an IAR archive) to the path given as the only argument.
#include <cstdio>
#include <fstream>
#include <vector>

#include "samples/app_icon.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output.iar>\n", argv[0]);
    return 2;
  }
  const std::vector<std::uint8_t> bytes = vell::samples::appIconArchive();
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot be written\n", argv[1]);
    return 1;
  }
  return 0;
}
