// Writes the seed corpus of the model reader's fuzz target: the fixture quad in both windings,
// the bone chain, u32 indices and a bare root, built by the test-support writer.
#include <string>

#include "fuzz/seed_files.h"
#include "tests/support/v3m_writer.h"

using namespace vell::testsupport::v3m;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  SeedFiles seeds(argv[1], ".v3m");
  auto put = [&](const Obj& o) { seeds(write(o)); };
  put(file());
  put(quadFile(true));
  put(quadFile(false));
  put(boneChainFile(translation(0.5f, 0, 0), identity(), translation(0, 0.25f, 0)));
  Obj wide = quadFile();
  wide.lists[0][1].lists[0][1] = indexBuffer(11, 4, 6, packIndices32({0, 1, 2, 0, 2, 3}), 21);
  wide.lists[0].push_back(other("AniS", 90, {{material(91, "m", "t")}}, {1, 2, 3}));
  put(wide);
  return 0;
}
