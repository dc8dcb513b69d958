#pragma once
// Writes GNU gettext .mo catalogs (little-endian) for tests, including damaged ones: the layout
// is fixed (header, id table, translation table, hash table, then the strings), so tests can
// patch any field at a known offset.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vell::testsupport {

struct MoEntry {
  std::string id;
  std::string translation;
};

struct MoOptions {
  // Hash table size; by default the smallest prime at least 4/3 of the entry count (at least 3),
  // as msgfmt chooses. 0 writes no table.
  std::optional<std::uint32_t> hashSize;
  // Exact hash slots (0 empty, else 1 + index) in place of the computed ones.
  std::optional<std::vector<std::uint32_t>> hashSlots;
  // Entries are sorted by id unless this is false.
  bool sort = true;
  bool swappedMagic = false;
};

// Offsets of the fixed layout (for entry count n and hash size s).
struct MoLayout {
  static constexpr std::size_t kCount = 8;
  static constexpr std::size_t kIdTable = 12;
  static constexpr std::size_t kTranslationTable = 16;
  static constexpr std::size_t kHashSize = 20;
  static constexpr std::size_t kHashTable = 24;
  static std::size_t idEntry(std::size_t i) { return 28 + 8 * i; }
  static std::size_t translationEntry(std::size_t n, std::size_t i) { return 28 + 8 * n + 8 * i; }
  static std::size_t hashSlot(std::size_t n, std::size_t slot) { return 28 + 16 * n + 4 * slot; }
};

// The header entry (empty id) whose Content-Type names the charset.
MoEntry moHeaderEntry(std::string_view charset);
std::string writeMo(std::vector<MoEntry> entries, const MoOptions& options = {});

// The GNU gettext string hash, written here independently of the reader.
std::uint32_t moHash(std::string_view s);
// The slot sequence msgfmt probes for a string in a table of size s.
std::vector<std::uint32_t> moProbeSequence(std::string_view s, std::uint32_t size, std::size_t count);

void putU32(std::string& bytes, std::size_t offset, std::uint32_t value);
std::uint32_t getU32(const std::string& bytes, std::size_t offset);

}  // namespace vell::testsupport
