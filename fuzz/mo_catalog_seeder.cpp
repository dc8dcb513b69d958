// Writes the seed corpus of the message catalog's fuzz target: small catalogs with and without
// hash tables and with several charsets, built by the test-support writer.
#include <string>

#include "fuzz/seed_files.h"
#include "tests/support/mo_writer.h"

using namespace vell::testsupport;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  SeedFiles put(argv[1], ".mo");
  const std::vector<MoEntry> entries{{"Yes", "\x82\xcd\x82\xa2"}, {"No", "\x82\xa2\x82\xa2\x82\xa6"}, {"Cancel", "x"}};
  for (const char* charset : {"Shift_JIS", "UTF-8", "utf8"}) {
    auto e = entries;
    e.push_back(moHeaderEntry(charset));
    put(writeMo(e));
    MoOptions noHash;
    noHash.hashSize = 0;
    put(writeMo(e, noHash));
  }
  put(writeMo({}));
  return 0;
}
