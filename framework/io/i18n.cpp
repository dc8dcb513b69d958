/*
 * Translates English message ids into UTF-16 text using gettext catalogs stored as program
 * resources. Loading a domain checks its resource and decodes all translations into a vector;
 * selecting makes a loaded domain current; a lookup turns the id into a string index, by hash
 * table or binary search, and returns the vector entry at that index. One process-wide state holds
 * the catalogs, the current one and a ring of converted ids that had no translation, and loading,
 * selecting and translating take its mutex. Loading must come before selecting, and results point
 * into the vectors or the ring.
 */
#include "framework/io/i18n.h"

#include <array>
#include <cstring>
#include <mutex>

#include "framework/io/text_encoding.h"
#include "framework/platform/resources.h"

namespace vell::i18n {
namespace {

constexpr std::uint32_t kMagic = 0x950412DE;
constexpr std::size_t kHeaderSize = 28;  // the fixed header: magic, revision, N, two tables, S, hash table
constexpr std::size_t kIdTableField = 12;
constexpr std::size_t kTranslationTableField = 16;
constexpr int kMaxHashProbes = 20;
constexpr std::size_t kMissRingSize = 16;

std::string_view untilZero(std::string_view s) {
  const std::size_t z = s.find('\0');
  return z == std::string_view::npos ? s : s.substr(0, z);
}

// Compares as zero-terminated byte strings (unsigned bytes), the stored one ending at its
// range's end at the latest.
int compareZ(std::string_view stored, std::string_view id) {
  stored = untilZero(stored);
  const std::size_t n = std::min(stored.size(), id.size());
  const int c = n ? std::memcmp(stored.data(), id.data(), n) : 0;
  if (c != 0) return c;
  // With equal common bytes the shorter string sorts first, "file" before "files".
  return stored.size() < id.size() ? -1 : stored.size() > id.size() ? 1 : 0;
}

// The header line "name:value" gives "value" (without the line end).
std::string headerValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const std::size_t eol = header.find('\n');
    const std::string_view line = header.substr(0, eol);
    // The size test keeps line[name.size()] in range, and the colon must follow at once, so
    // "Content" does not match a "Content-Type:" line.
    if (line.size() > name.size() && line.substr(0, name.size()) == name && line[name.size()] == ':') {
      return std::string(line.substr(name.size() + 1));
    }
    if (eol == std::string_view::npos) break;
    header.remove_prefix(eol + 1);
  }
  return {};
}

// Gives 0, the system code page, for a missing or unlisted charset. The whole rest of the value
// after the 8 characters of "charset=" is compared, so further text behind the name also gives 0.
int charsetCodePage(std::string_view contentType) {
  const std::size_t at = contentType.find("charset=");
  if (at == std::string_view::npos) return 0;
  const std::string_view cs = contentType.substr(at + 8);
  if (cs == "Shift_JIS" || cs == "SHIFT_JIS" || cs == "shift_jis" || cs == "CP932" || cs == "cp932") return 932;
  if (cs == "UTF-8" || cs == "utf-8") return text::kCodePageUtf8;
  return 0;
}

// In a gettext plural entry the forms are separated by zero bytes, so only the first form is
// decoded.
std::u16string decodeZ(std::string_view bytes, int codePage) {
  const std::string_view s = untilZero(bytes);
  return text::bytesToWide(s.data(), s.data() + s.size(), codePage);
}

// Everything the free functions share. `current` points into `catalogs` without owning, so an
// entry must not be removed while it is current.
struct State {
  std::mutex lock;
  CatalogMap catalogs;
  MessageCatalog* current = nullptr;
  std::array<std::u16string, kMissRingSize> misses;
  std::size_t lastMiss = 0;
};

State& state() {
  // Never destroyed: translations handed out must stay valid while static objects are torn down.
  static State* s = new State;
  return *s;
}

}  // namespace

MessageCatalog::MessageCatalog(const std::uint8_t* begin, const std::uint8_t* end)
    : begin_(begin), size_(end > begin ? static_cast<std::size_t>(end - begin) : 0) {}

// Reads a little-endian 32-bit value byte by byte, so neither alignment nor the host's byte order
// matters. Out of range gives 0, which makes a truncated header look like an empty catalog.
// Subtracting from size_ avoids the overflow that offset + 4 could have.
std::uint32_t MessageCatalog::word(std::size_t offset) const {
  if (offset > size_ || size_ - offset < 4) return 0;
  const std::uint8_t* p = begin_ + offset;
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool MessageCatalog::stringAt(std::size_t tableField, std::uint32_t index, std::string_view& out) const {
  if (index >= stringCount()) return false;
  // A table entry is a length and an offset, 4 bytes each: index 3 of a table at 28 has its length
  // at 52 and its offset at 56. The sums are 64-bit so that damaged 32-bit values cannot wrap
  // around and pass the checks.
  const std::uint64_t entry = static_cast<std::uint64_t>(word(tableField)) + 8ull * index;
  if (entry + 8 > size_) return false;
  const std::uint32_t length = word(static_cast<std::size_t>(entry));
  const std::uint32_t offset = word(static_cast<std::size_t>(entry) + 4);
  if (static_cast<std::uint64_t>(offset) + length > size_) return false;
  out = std::string_view(reinterpret_cast<const char*>(begin_) + offset, length);
  return true;
}

// Must give the same values as the tool that built the catalog's hash table, or findByHash misses.
// "ab" gives 97 * 16 + 98 = 1650. Once the top four bits are in use they are folded into bits 4-7
// and cleared, so the hash stays below 2^28.
std::uint32_t hashMsgid(std::string_view text) {
  std::uint32_t h = 0;
  for (unsigned char c : text) {
    h = (h << 4) + c;
    const std::uint32_t g = h & 0xF0000000u;
    if (g != 0) h = h ^ (g >> 24) ^ g;
  }
  return h;
}

// Double hashing over slots that hold string index + 1, with 0 for an empty slot that ends the
// search. With hash 1650 and 7 slots it starts at 1650 % 7 = 5 with step 1 + 1650 % 5 = 1,
// visiting 5, 6, 0 and so on.
std::int32_t MessageCatalog::findByHash(std::string_view id) const {
  const std::uint32_t s = hashSize();
  if (s < 3) return -1;  // the step below divides by S - 2
  const std::uint32_t h = hashMsgid(id);
  std::uint64_t index = h % s;
  const std::uint64_t step = 1 + h % (s - 2);
  const std::uint64_t table = word(24);
  // The limit ends the search in a table without empty slots; indexOf then still tries the binary
  // search.
  for (int probe = 0; probe < kMaxHashProbes; ++probe) {
    const std::uint64_t slotAt = table + 4 * index;
    if (slotAt + 4 > size_) return -1;
    const std::uint32_t slot = word(static_cast<std::size_t>(slotAt));
    if (slot == 0) return -1;
    const std::uint32_t i = slot - 1;
    std::string_view stored;
    if (i >= stringCount() || !stringAt(kIdTableField, i, stored)) return -1;
    // Compares the full stored length, so an id followed by a zero byte and its plural does not
    // match here; compareZ, which stops at the zero, finds it in the binary search.
    if (stored == id) return static_cast<std::int32_t>(i);
    index = (index + step) % s;
  }
  return -1;
}

// Relies on the id table being sorted by unsigned bytes, as gettext requires. The candidates are
// those from low up to but not including high, and an unreadable entry ends the search with -1.
std::int32_t MessageCatalog::findByBinarySearch(std::string_view id) const {
  std::uint32_t low = 0;
  std::uint32_t high = stringCount();
  while (low < high) {
    const std::uint32_t middle = low + (high - low) / 2;
    std::string_view stored;
    if (!stringAt(kIdTableField, middle, stored)) return -1;
    const int c = compareZ(stored, id);
    if (c == 0) return static_cast<std::int32_t>(middle);
    if (c < 0) low = middle + 1;
    else high = middle;
  }
  return -1;
}

// The hash table is optional in the format and its search can give up early, so each failure there
// falls back to the sorted table.
std::int32_t MessageCatalog::indexOf(std::string_view id) const {
  std::int32_t i = hashSize() >= 4 ? findByHash(id) : -1;
  if (i < 0) i = findByBinarySearch(id);
  return i;
}

// By gettext convention the header is the translation of the empty id. It is read from the raw
// bytes, so it is available before anything is decoded.
std::string MessageCatalog::header() const {
  const std::int32_t i = indexOf("");
  std::string_view h;
  if (i < 0 || !stringAt(kTranslationTableField, static_cast<std::uint32_t>(i), h)) return {};
  return std::string(untilZero(h));
}

std::string MessageCatalog::getHeaderField(std::string_view name) const { return headerValue(header(), name); }

void MessageCatalog::decodeAll() {
  // The code page has to be known first, since every decodeZ call below uses it.
  codePage_ = charsetCodePage(getHeaderField("Content-Type"));
  translations_.clear();
  // Entries whose id-table slot lies outside the catalog can never be found; decoding stops
  // before them, so a huge count in a short catalog costs nothing.
  const std::uint64_t idTable = word(kIdTableField);
  // Each id entry takes 8 bytes: a table at 28 in a 100-byte catalog has room for 72 / 8 = 9
  // entries, whatever the count field says.
  const std::uint64_t fit = idTable < size_ ? (size_ - idTable) / 8 : 0;
  const std::uint64_t n = std::min<std::uint64_t>(stringCount(), fit);
  translations_.reserve(static_cast<std::size_t>(n));
  for (std::uint32_t i = 0; i < n; ++i) {
    std::string_view s;
    // An unreadable translation falls back to the id, then to a placeholder. Every index must push
    // exactly one string, because find uses the catalog's string index directly in this vector.
    if (stringAt(kTranslationTableField, i, s) || stringAt(kIdTableField, i, s)) {
      translations_.push_back(decodeZ(s, codePage_));
    } else {
      translations_.push_back(u"(no msg)");
    }
  }
}

const char16_t* MessageCatalog::find(std::string_view id) const {
  const std::int32_t i = indexOf(id);
  // The size test also covers a catalog that has not been decoded yet, where the vector is empty.
  if (i < 0 || static_cast<std::size_t>(i) >= translations_.size()) return nullptr;
  return translations_[static_cast<std::size_t>(i)].c_str();
}

bool loadCatalog(const std::string& domain) {
  auto& st = state();
  std::lock_guard<std::mutex> l(st.lock);
  // A loaded domain is not decoded again, so pointers already handed out from it stay valid.
  if (st.catalogs.count(domain)) return true;
  const std::u16string name = text::stringToWide("ID_GMO_" + domain, 0);
  const auto bytes = platform::findResource(u"GMO", name);
  if (!bytes || bytes->size() < kHeaderSize) return false;
  // The catalog keeps pointing at the resource bytes for later id lookups, so they must outlive
  // it.
  auto catalog = std::make_unique<MessageCatalog>(bytes->data(), bytes->data() + bytes->size());
  if (catalog->magic() != kMagic) return false;  // the byte-swapped magic is refused too
  catalog->decodeAll();
  st.catalogs.emplace(domain, std::move(catalog));
  return true;
}

void selectDomain(const std::string& domain) {
  auto& st = state();
  std::lock_guard<std::mutex> l(st.lock);
  const auto it = st.catalogs.find(domain);
  if (it != st.catalogs.end()) st.current = it->second.get();
}

// Unlike translate, a miss here uses no ring slot, so it does not shorten the life of earlier
// results.
const char16_t* findTranslation(const char* id) {
  if (!id) return nullptr;
  auto& st = state();
  std::lock_guard<std::mutex> l(st.lock);
  return st.current ? st.current->find(id) : nullptr;
}

const char16_t* translate(const char* id) {
  if (!id) return nullptr;
  auto& st = state();
  std::lock_guard<std::mutex> l(st.lock);
  if (st.current) {
    if (const char16_t* t = st.current->find(id)) return t;
  }
  // The index advances before the write and wraps from 15 to 0. Each miss takes a new slot, even
  // for an id that missed before.
  st.lastMiss = (st.lastMiss + 1) % kMissRingSize;
  st.misses[st.lastMiss] = text::cstrToWide(id, 0);
  return st.misses[st.lastMiss].c_str();
}

std::u16string translated(const char* id) {
  const char16_t* t = translate(id);
  return t ? std::u16string(t) : std::u16string();
}

const char16_t* translateWide(const char16_t* id) {
  if (!id) return nullptr;
  const std::string narrow = text::toAnsiString(id);
  // The narrow copy dies on return, but the result points into a catalog or the ring, not into it.
  return translate(narrow.c_str());
}

const CatalogMap& getCatalogs() { return state().catalogs; }

namespace testing {
void reset() {
  auto& st = state();
  std::lock_guard<std::mutex> l(st.lock);
  // Cleared together with the catalogs it points into; pointers handed out earlier are invalid
  // after this.
  st.current = nullptr;
  st.catalogs.clear();
  for (auto& m : st.misses) m.clear();
  st.lastMiss = 0;
}
}  // namespace testing

}  // namespace vell::i18n
