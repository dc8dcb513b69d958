// Writes the seed corpus of the stage blocks' fuzz target from the format's own writer: a
// selector byte (0 the actors' block, 1 the static info) and the block.
#include <utility>

#include "fuzz/seed_files.h"
#include "tests/support/stage_block_writer.h"

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  using W = vell::testsupport::StageBlockWriter;
  SeedFiles seed(argv[1], ".bin");
  W::ActorRecord alice{u"Alice", 30, std::pair{5, -6}, -1, 0, 3, -4, 0, 2};
  W::ActorRecord bob{u"Bob", std::nullopt, std::nullopt, 1, -1, 0, 0, -1, -1};
  seed(W().u8(0).actors({}).bytes);
  seed(W().u8(0).actors({alice, bob}).bytes);
  W::StaticInfo info;
  seed(W().u8(1).staticInfo(info).bytes);
  info.ids = {{u"Alice", 40}, {u"Bob", 41}};
  // Inline modifiers: the compiler's option arithmetic that the sanitizer build lets through.
  info.rules = {{"chara_a.*", u"Alice"}, {"(b|c)ob_[0-9]{2}", u"Bob"}, {"(?m)dan_(?s:.)", u"Dan"}};
  info.infos = {{"chara_.*", std::pair{20, 0}, {{1.0, 0, 0, 40, 100}, {2.0, 5, 0, 35, 100}}}, {"prop", std::nullopt, {}}};
  info.defaultActorName = u"Narrator";
  info.centreX = 160;
  info.centreY = 120;
  seed(W().u8(1).staticInfo(info).bytes);
  return 0;
}
