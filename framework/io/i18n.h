#pragma once
// The message catalog: every user-visible text is written in the code as an English message id
// and passes through `translate`, which answers the current catalog's translation or, when there
// is none, the id itself. Catalogs are GNU gettext .mo files built into the program as resources
// of type "GMO" named "ID_GMO_" + domain; their translations are decoded once, at load, with
// the charset their header declares.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vell::i18n {

// One loaded catalog over the resource's bytes (never copied). Every offset, length and index
// read from the bytes is checked against them before use: a damaged catalog finds nothing rather
// than reading outside.
class MessageCatalog {
 public:
  MessageCatalog(const std::uint8_t* begin, const std::uint8_t* end);

  // Decodes every translation (see the charset rules in the .cpp).
  void decodeAll();
  // String index of the id, or -1.
  std::int32_t findByHash(std::string_view id) const;
  std::int32_t findByBinarySearch(std::string_view id) const;
  // The value of a header line "name: value" (leading space kept), or empty.
  std::string getHeaderField(std::string_view name) const;
  // The decoded translation of the id, or null.
  const char16_t* find(std::string_view id) const;

  std::uint32_t magic() const { return word(0); }
  std::uint32_t stringCount() const { return word(8); }
  std::uint32_t hashSize() const { return word(20); }
  // The code page the translations were decoded with (0: the system code page).
  int codePage() const { return codePage_; }
  const std::vector<std::u16string>& translations() const { return translations_; }

 private:
  std::uint32_t word(std::size_t offset) const;
  // The bytes of string `index` of the table at header offset `tableField` (12 ids, 16
  // translations), without its terminator; false when any part lies outside the catalog.
  bool stringAt(std::size_t tableField, std::uint32_t index, std::string_view& out) const;
  std::int32_t indexOf(std::string_view id) const;
  std::string header() const;

  const std::uint8_t* begin_;
  std::size_t size_;
  int codePage_ = 0;
  std::vector<std::u16string> translations_;
};

using CatalogMap = std::map<std::string, std::unique_ptr<MessageCatalog>>;

// True when the domain's catalog is loaded now or was loaded before; false when its resource
// is missing, not over 27 bytes long or does not begin with the magic. Does not select it.
bool loadCatalog(const std::string& domain);
// Makes a loaded domain current; a domain that is not loaded changes nothing.
void selectDomain(const std::string& domain);
// The translation, or the id converted from the system code page (kept in a ring of 16: valid
// until 16 further misses); null for a null id.
const char16_t* translate(const char* id);
// The translation as a string of its own (outlives the ring); empty for a null id.
std::u16string translated(const char* id);
// The same for a wide id, converted to the system code page for the lookup.
const char16_t* translateWide(const char16_t* id);
// The current catalog's translation, or null.
const char16_t* findTranslation(const char* id);
// The GNU gettext string hash.
std::uint32_t hashMsgid(std::string_view text);
const CatalogMap& getCatalogs();

namespace testing {
// Forgets every catalog, the current one and the misses.
void reset();
}  // namespace testing

}  // namespace vell::i18n
