// Writes the seed corpus of the restore's entry walk: archives of the test writer with save
// files (deflated and stored, of each save extension), foreign and folder-named entries, a wrong
// checksum, an archive without entries, and hostile ones: an entry that inflates past the fuzz
// target's limit, entries that together pass it, and a name longer than 259 bytes.
#include <string>

#include "fuzz/seed_files.h"
#include "tests/support/zip_fixture.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  using vell::testsupport::writeZipFixture;
  using vell::testsupport::ZipFixtureEntry;
  SeedFiles put(argv[1], ".zip");
  const std::string save(3000, 's');
  put(writeZipFixture({}));
  put(writeZipFixture({{"slot001.sdt", save}, {"persists.cfg", "system", {}, false}, {"user.log", "log"}}));
  put(writeZipFixture({{"sample.sdt", save}, {"replay.rep", "replay"}, {"game.sdg", "sdg", {}, false}}));
  put(writeZipFixture({{"quick.sdt", std::string(70000, 'q')}, {"readme.txt", "foreign"}}));
  put(writeZipFixture({{"sub\\slot001.sdt", save}, {"sub/slot002.sdt", save}}));
  ZipFixtureEntry bad{"slot003.sdt", save};
  bad.storedCrc = 1;
  put(writeZipFixture({bad}));
  const std::string mebibyte(1u << 20, '\0');
  put(writeZipFixture({{"slot004.sdt", mebibyte + mebibyte}}));
  put(writeZipFixture({{"slot005.sdt", mebibyte}, {"slot006.sdt", mebibyte}, {"slot007.sdt", mebibyte},
                       {"slot008.sdt", mebibyte}, {"slot009.sdt", mebibyte}}));
  put(writeZipFixture({{std::string(255, 'a') + ".sdtx", "cut, it would be a save file"}}));
  return 0;
}
