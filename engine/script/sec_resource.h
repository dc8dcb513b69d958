#pragma once
// The scenario's resource table (RES2): entries that name a resource, its kind, its storage and
// its properties, all as strings of one pool. Scripts address resources by index; saved data
// refers to them by name, so saves survive a renumbered table.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class SecReader;
class SecBodyReader;

// A packed value of the resource table: an integer, or a string of the pool.
struct SecPackedValue {
  bool isString = false;
  std::int32_t integer = 0;
  std::string_view string;  // the pool bytes (length read from the pool), for isString
};

// Reads one packed value by its first byte t:
//   0x00-0x1F  the low 5 bits as a signed number (-16..15);
//   0x80-0x87  (t & 7) + 1 little-endian bytes, sign-extended below 4 bytes;
//   0x90-0x97  an offset of the same form into the pool, where a u32 length and that many bytes
//              must lie inside the pool.
// Anything else, or an offset or length outside the pool, raises IOFormatException.
SecPackedValue readPackedValue(SecBodyReader& in, std::string_view pool);

class SecResourceEntry {
 public:
  struct Property {
    std::string_view name;
    std::int32_t type = 0;  // 0 integer, 1 string
    std::int32_t integer = 0;
    std::string_view string;
  };

  std::string_view name;
  std::string_view kind;
  std::string_view storage;
  std::vector<Property> properties;

  // The first property with exactly that name, null when absent.
  const Property* findOption(std::string_view name) const;
  // "path" as a string, converted with the name code page.
  std::optional<std::u16string> getPath(const SecReader& reader) const;
  std::optional<std::u16string> getFullPath(const SecReader& reader) const;
  std::u16string getFilePath(const std::u16string& def, const SecReader& reader) const;
  // "arc-path" as bytes.
  std::optional<std::string> getArcPathOption() const;
  std::string getArchivePath(const std::string& def) const;
  // "arc-index" as an integer; -1 when absent or a string.
  std::int32_t getArcIndex() const;
};

}  // namespace kiv

namespace vell::io {
class InputStream;
class OutputStream;
}

namespace kiv {

// A resource in saved data: its name as a sized string (an index out of range writes an empty
// name), so a save survives a renumbered table.
void writeResourceRef(vell::io::OutputStream& out, std::int32_t index, const SecReader& reader);
// The index of the saved name in the current table: -1 for the empty name; a name the table
// no longer has raises IOFormatException.
std::int32_t readResourceRef(vell::io::InputStream& in, const SecReader& reader);

}  // namespace kiv
