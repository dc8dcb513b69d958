// The pux reader over arbitrary archive bytes: opening, reading the whole tree, resolving inner
// paths on demand and after the full read, and opening entry streams must all stay inside the
// file and end in a message, never in a crash, a hang or an unbounded allocation.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "framework/io/pux.h"

namespace {

const std::filesystem::path& workFolder() {
  static const std::filesystem::path folder = [] {
    std::random_device rd;
    auto p = std::filesystem::temp_directory_path() / ("vell-pux-fuzz-" + std::to_string(rd()));
    std::filesystem::create_directories(p);
    // An external file for entries that name one beside the archive.
    std::ofstream(p / "ext", std::ios::binary) << std::string(64, 'e');
    return p;
  }();
  return folder;
}

std::u16string wide(const std::filesystem::path& p) {
  const std::string s = p.string();
  return std::u16string(s.begin(), s.end());
}

void readSome(const pux::EntryLocation& location) {
  auto stream = pux::openLocationStream(location);
  if (!stream) return;
  char buffer[256];
  for (int i = 0; i < 16 && stream->read(buffer, sizeof buffer) > 0; ++i) {
  }
}

void resolveAndRead(pux::PuxFile& file, const std::string& inner) {
  pux::EntryLocation location;
  if (file.resolve(inner, location).empty()) readSome(location);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path archive = workFolder() / "a.pux";
  std::ofstream(archive, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
  const std::u16string path = wide(archive);

  {  // On demand, as an archive outside the cache reads.
    pux::PuxFile file;
    if (file.open(path).empty()) {
      for (const char* inner : {"/a/b.dat", "\\a\\b\\c", "/e", "/x", "//a", "/a/"}) resolveAndRead(file, inner);
    }
  }
  {  // The whole tree, as the cache reads it, then every name of the first two levels.
    pux::PuxFile file;
    if (file.open(path).empty() && file.loadAllCollections().empty()) {
      file.closeFile();
      int budget = 64;
      for (const auto& [name, child] : file.state().root->children) {
        if (--budget < 0) break;
        resolveAndRead(file, "/" + name);
        if (!child.subCollection) continue;
        for (const auto& entry : child.subCollection->children) {
          if (--budget < 0) break;
          resolveAndRead(file, "/" + name + "/" + entry.first);
        }
      }
    }
  }
  return 0;
}
