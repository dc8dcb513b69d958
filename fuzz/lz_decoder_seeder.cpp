// Writes the seed corpus of the LZ decoder's fuzz target: streams of every code form made by
// the test-support encoder, and greedy compressions of small pictures.
#include <string>
#include <vector>

#include "fuzz/seed_files.h"
#include "tests/support/lz_writer.h"

using namespace vell::testsupport;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  SeedFiles put(argv[1], ".lz");
  put(LzWriter().end().bytes());
  put(LzWriter().literals("abcdefghijklmnopq").end().bytes());
  std::vector<std::uint8_t> prefix;
  for (int i = 0; i < 4200; ++i) prefix.push_back(static_cast<std::uint8_t>(i * 7));
  const unsigned forms[][2] = {{1, 2}, {200, 2}, {256, 2}, {2303, 2}, {1, 3}, {300, 4}, {513, 5},
                               {1025, 6}, {2049, 7}, {300, 8}, {4097, 12}, {40, 17}, {9, 272}};
  for (const auto& f : forms) put(LzWriter().literals(prefix).match(f[0], f[1]).literal(1).end().bytes());
  std::vector<std::uint8_t> picture;
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 32; ++x) picture.insert(picture.end(), {std::uint8_t(x * 8), std::uint8_t(y * 10), 0x40, 0xFF});
  }
  put(lzCompress(picture));
  return 0;
}
