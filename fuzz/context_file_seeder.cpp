// Writes the seed corpus of the save-file fuzz targets, by the hand-written save-file writer of
// the tests: game files with and without rich header, key and queue, with every item type, and
// system files. Built twice: as the seeder of the system-file target with SEED_SYSTEM_FILES.
#include <cstring>
#include <string>

#include "fuzz/context_file_setup.h"
#include "fuzz/seed_files.h"
#include "tests/support/save_file_writer.h"

namespace sf = vell::testsupport::savefile;
using vell::testsupport::ByteVector;
using namespace contextfuzz;

namespace {

ByteVector withChoice(std::uint8_t choice, const ByteVector& file) {
  ByteVector out{choice};
  out.insert(out.end(), file.begin(), file.end());
  return out;
}

// The chapter "One", the save group on, the load group off, the proxy saving the live state.
ByteVector holders() {
  ByteVector b = sf::terminatedText(u"One");
  for (std::uint8_t on : {1, 0}) b.insert(b.end(), {'U', 'C', 'E', ' ', on});
  b.push_back(1);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
#ifdef SEED_SYSTEM_FILES
  constexpr bool game = false;
#else
  constexpr bool game = true;
#endif
  SeedFiles put(argv[1], game ? ".sdt" : ".cfg");
  for (std::uint8_t choice = 0; choice < 4; ++choice) {
    const std::uint8_t key = (choice & kKeyed) ? kKey : 0;
    if constexpr (!game) {
      put(withChoice(choice, sf::systemFile(kSystemHeader, {0x5A, 0, 0, 0}, key)));
      continue;
    }
    sf::GameFile f;
    if (choice & kRich) {
      f.rich = sf::RichHeader{};
      std::memcpy(f.rich->guid.data(), kGuid.data(), 16);
      f.rich->title = kTitle;
      f.rich->chapter = u"One";
    }
    f.headerText = kGameHeader;
    f.key = key;
    f.items = {sf::dateItem("date", 1700000000), sf::stringItem("chapter", u"One"), sf::stringItem("comment", u""),
               sf::imageItem("thumbnail", sf::bmp(5, 3, [](int x, int y) { return std::uint32_t(x * 40 + y * 1000); })),
               sf::stringItem("textarea", u"Hello"), sf::intItem("use_time", 90)};
    f.data = holders();
    put(withChoice(choice, f.bytes()));
    f.queue = sf::GameFile::Queue{3, {holders(), holders()}};
    put(withChoice(choice, f.bytes()));
    f.items.clear();
    f.tail.clear();
    put(withChoice(choice, f.bytes()));
  }
  return 0;
}
