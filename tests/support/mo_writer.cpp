/*
 * Builds a catalog as one byte string: the table positions follow from the entry count and the
 * hash size, and the strings are appended behind them while their lengths and offsets are patched
 * back into the tables. Sorting comes first, because the hash slots refer to entries by their
 * final index.
 */
#include "tests/support/mo_writer.h"

#include <algorithm>

namespace vell::testsupport {
namespace {

bool isPrime(std::uint32_t n) {
  if (n < 2) return false;
  for (std::uint32_t d = 2; d * d <= n; ++d) {
    if (n % d == 0) return false;
  }
  return true;
}

}  // namespace

std::uint32_t moHash(std::string_view s) {
  std::uint32_t hval = 0;
  for (unsigned char c : s) {
    hval <<= 4;
    hval += c;
    const std::uint32_t g = hval & (0xFu << 28);
    // Folding the top four bits into bits 4 to 7 and clearing them keeps the value below 2^28, so
    // the next shift loses nothing.
    if (g) {
      hval ^= g >> 24;
      hval ^= g;
    }
  }
  return hval;
}

std::vector<std::uint32_t> moProbeSequence(std::string_view s, std::uint32_t size, std::size_t count) {
  const std::uint32_t h = moHash(s);
  std::uint32_t idx = h % size;
  // The size must not be 2, which would divide by zero here. The step lies between 1 and size - 2,
  // so a prime size lets the sequence reach every slot. For "ab" the hash is 1650; size 7 gives
  // start 5, step 1 and the slots 5, 6, 0.
  const std::uint32_t incr = 1 + h % (size - 2);
  std::vector<std::uint32_t> seq;
  for (std::size_t k = 0; k < count; ++k) {
    seq.push_back(idx);
    idx = idx >= size - incr ? idx - (size - incr) : idx + incr;
  }
  return seq;
}

MoEntry moHeaderEntry(std::string_view charset) {
  return {"", "Project-Id-Version: test\nMIME-Version: 1.0\nContent-Type: text/plain; charset=" +
                  std::string(charset) + "\nContent-Transfer-Encoding: 8bit\n"};
}

void putU32(std::string& bytes, std::size_t offset, std::uint32_t v) {
  if (bytes.size() < offset + 4) bytes.resize(offset + 4);
  for (int k = 0; k < 4; ++k) bytes[offset + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

std::uint32_t getU32(const std::string& bytes, std::size_t offset) {
  std::uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(bytes.at(offset + k));
  return v;
}

std::string writeMo(std::vector<MoEntry> entries, const MoOptions& options) {
  if (options.sort) {
    std::sort(entries.begin(), entries.end(), [](const MoEntry& a, const MoEntry& b) { return a.id < b.id; });
  }
  const auto n = static_cast<std::uint32_t>(entries.size());
  std::uint32_t s;
  if (options.hashSize) {
    s = *options.hashSize;
  } else if (options.hashSlots) {
    s = static_cast<std::uint32_t>(options.hashSlots->size());
  } else {
    // The division rounds 4n/3 up: five entries give 7, already prime, and four give 6, raised to
    // 7.
    s = std::max<std::uint32_t>(3, (n * 4 + 2) / 3);
    while (!isPrime(s)) ++s;
  }
  std::vector<std::uint32_t> slots(s, 0);
  if (options.hashSlots) {
    for (std::size_t i = 0; i < slots.size() && i < options.hashSlots->size(); ++i) slots[i] = (*options.hashSlots)[i];
  } else if (s > 2) {
    for (std::uint32_t i = 0; i < n; ++i) {
      // Slots hold index + 1 because 0 marks a free one. An entry that finds none free, as in a
      // table smaller than the entry count, is left out of it.
      for (std::uint32_t idx : moProbeSequence(entries[i].id, s, s)) {
        if (slots[idx] == 0) {
          slots[idx] = i + 1;
          break;
        }
      }
    }
  }

  std::string out;
  putU32(out, 0, options.swappedMagic ? 0xDE120495u : 0x950412DEu);
  putU32(out, 4, 0);
  putU32(out, MoLayout::kCount, n);
  putU32(out, MoLayout::kIdTable, 28);
  putU32(out, MoLayout::kTranslationTable, 28 + 8 * n);
  putU32(out, MoLayout::kHashSize, s);
  putU32(out, MoLayout::kHashTable, 28 + 16 * n);
  for (std::uint32_t k = 0; k < s; ++k) putU32(out, MoLayout::hashSlot(n, k), slots[k]);
  std::size_t at = 28 + 16 * static_cast<std::size_t>(n) + 4 * static_cast<std::size_t>(s);
  // Strings must start behind both string tables, which are still unwritten; without hash slots
  // the output would otherwise end at the header.
  out.resize(at);
  auto addString = [&](std::size_t entryOffset, const std::string& str) {
    putU32(out, entryOffset, static_cast<std::uint32_t>(str.size()));
    putU32(out, entryOffset + 4, static_cast<std::uint32_t>(out.size()));
    out += str;
    out.push_back('\0');
  };
  for (std::uint32_t i = 0; i < n; ++i) addString(MoLayout::idEntry(i), entries[i].id);
  for (std::uint32_t i = 0; i < n; ++i) addString(MoLayout::translationEntry(n, i), entries[i].translation);
  return out;
}

}  // namespace vell::testsupport
