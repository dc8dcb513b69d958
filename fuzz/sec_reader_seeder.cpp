// Writes the seed corpus of the scenario reader's fuzz target: small scenarios holding every
// chunk, built by the test-support writer.
#include <string>

#include "fuzz/seed_files.h"
#include "tests/support/sec_writer.h"

using namespace vell::testsupport;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  SeedFiles seeds(argv[1], ".sec5");
  // The scenario writer saves to a path, not to a byte string, so only the name is taken from
  // SeedFiles; next() counts up at every call and must be asked exactly once for each file.
  auto put = [&](const SecWriter& w) { w.writeFile(seeds.next()); };

  put(basicScenario());
  CodeBuilder code;
  // Labels m1 and z2 are set with nothing between them, so the last mark of zone a falls where
  // zone b begins, an edge case for looking up a zone by position. The exports, zones and options
  // below refer to these labels by name, so renaming one here means renaming it there too.
  code.label("z1").fill(3).label("m0").fill(2).label("m1").label("z2").fill(2).label("n0").u8(26);
  SecWriter full = basicScenario();
  full.requiredFiles({u"bg.iar", u"voice.war"})
      .resources({{"bg", "image", "file-iar", {{"path", "bg.iar"}, {"arc-index", 3}}},
                  {"bgm", "audio", "file-ogg", {{"path", "bgm.ogg"}, {"loop", -200000}}}})
      .code(code)
      .exports({{"main", "z1"}})
      .zones({{"a", "z1", {{0, {"m0", "m1"}, true, std::nullopt}}}, {"b", "z2", {{3, {"n0"}, false, std::nullopt}}}})
      .dspi(u"d", {{u"e", 1, 2, {1, 2}, {3, 4}}})
      .options(Opt::map({{"Nested", Opt::tuple({Opt::map({{"k", Opt::binary("\x01\x02")}}), Opt::resource(1),
                                                Opt::label("n0")})}}));
  put(full);
  put(SecWriter().charset(1200, 1200, 1200).types(
      {{"Rec", TypeDesc::record({{"a", TypeDesc::prim(6)}, {"b", TypeDesc::array(4, TypeDesc::prim(7))}})},
       {"Ref", TypeDesc::array(2, TypeDesc::ref(0))}}));
  return 0;
}
