// Writes the seed corpus of the restore's entry walk: archives of the test writer with save
// files (deflated and stored), foreign and folder-named entries, a wrong checksum, and an
// archive without entries.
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
  put(writeZipFixture({{"quick.sdt", std::string(70000, 'q')}, {"readme.txt", "foreign"}}));
  put(writeZipFixture({{"sub\\slot001.sdt", save}, {"sub/slot002.sdt", save}}));
  ZipFixtureEntry bad{"slot003.sdt", save};
  bad.storedCrc = 1;
  put(writeZipFixture({bad}));
  return 0;
}
