// Writes the seed corpus of the pux reader's fuzz target: small archives with nested, shared,
// external and damaged entries, built by the test-support writer.
#include <string>

#include "fuzz/seed_files.h"
#include "tests/support/pux_writer.h"

using namespace vell::testsupport;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  SeedFiles seeds(argv[1], ".pux");
  auto put = [&](const PuxArchive& archive) { seeds(writePux(archive)); };
  // Blocks are numbered and children point to them by number: /a is block 1, its b is block 4, and
  // both /a/b.dat and /a/b/c end at block 2. The fuzz target asks for these same paths.
  PuxArchive nested;
  nested.blocks.push_back({0, puxCollection({{puxCollectionChild("a", 1), puxDataChild("x", 3),
                                              puxExternalChild("e", "ext", 8, 16)}})});
  nested.blocks.push_back({1, puxCollection({{puxDataChild("b.dat", 2), puxCollectionChild("b", 4)}})});
  nested.blocks.push_back({2, "payload"});
  nested.blocks.push_back({3, "x"});
  nested.blocks.push_back({4, puxCollection({{puxDataChild("c", 2)}})});
  put(nested);

  // Two names per level lead to one block, so the single leaf is reached by four paths, such as
  // /a/c/b.dat and /b/d/b.dat.
  PuxArchive shared;
  shared.blocks.push_back({0, puxCollection({{puxCollectionChild("a", 1), puxCollectionChild("b", 1)}})});
  shared.blocks.push_back({1, puxCollection({{puxCollectionChild("c", 2), puxCollectionChild("d", 2)}})});
  shared.blocks.push_back({2, puxCollection({{puxDataChild("b.dat", 3)}})});
  shared.blocks.push_back({3, "leaf"});
  put(shared);

  // Child b of block 1 points back to root block 0, so /a/b/a/b goes on without end.
  PuxArchive cycle;
  cycle.blocks.push_back({0, puxCollection({{puxCollectionChild("a", 1)}})});
  cycle.blocks.push_back({1, puxCollection({{puxCollectionChild("b", 0), puxDataChild("b.dat", 2)}})});
  cycle.blocks.push_back({2, "z"});
  put(cycle);

  PuxArchive external;
  // One path climbs out of the archive's folder; the other entry's 99 exceeds the 64 bytes the
  // target writes to ext.
  external.blocks.push_back({0, puxCollection({{puxExternalChild("e", "../ext", 0, 4), puxExternalChild("x", "ext", 0, 99)}})});
  put(external);
  return 0;
}
