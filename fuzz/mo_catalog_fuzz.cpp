// The message catalog reader over arbitrary bytes: decoding and every lookup must stay inside
// the catalog.
#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/io/i18n.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vell::i18n::MessageCatalog catalog(data, data + size);
  catalog.decodeAll();
  (void)catalog.getHeaderField("Content-Type");
  // Ids to look up: fixed ones, and the catalog's own last bytes.
  const std::string tail(reinterpret_cast<const char*>(data) + (size > 8 ? size - 8 : 0), size > 8 ? 8 : size);
  for (const std::string& id : {std::string(), std::string("Yes"), std::string("No"), tail}) {
    (void)catalog.find(id.c_str());
    (void)catalog.findByHash(id);
    (void)catalog.findByBinarySearch(id);
  }
  return 0;
}
