// Writes one of the program's cursor resources (an IAR archive) to the path given as the only
// argument; the file's name without its extension names the cursor.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "samples/app_cursors.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <ID_CURSOR_...>.iar\n", argv[0]);
    return 2;
  }
  const std::string name = std::filesystem::path(argv[1]).stem().string();
  const std::vector<std::uint8_t> bytes = vell::samples::appCursorArchive(name);
  if (bytes.empty()) {
    std::fprintf(stderr, "%s: no such cursor\n", name.c_str());
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot be written\n", argv[1]);
    return 1;
  }
  return 0;
}
