// Writes the seed corpus of the model reader's fuzz target: the fixture quad in both windings,
// the bone chain, u32 indices and a bare root, built by the test-support writer.
#include <fstream>
#include <string>

#include "tests/support/v3m_writer.h"

using namespace vell::testsupport::v3m;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string dir = argv[1];
  int n = 0;
  auto put = [&](const Obj& o) {
    const auto bytes = write(o);
    std::ofstream(dir + "/seed" + std::to_string(n++) + ".v3m", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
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
