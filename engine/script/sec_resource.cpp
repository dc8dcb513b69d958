/*
 * Decodes the packed values of the resource table, reads an entry's path and archive options, and
 * carries resource references through saved data. The option getters go through findOption and
 * test the property type, so an absent option and one of the wrong type look alike to the caller.
 * The path builds up in steps: getPath converts the text, getFullPath adds the reader's folder,
 * and getFilePath substitutes a default.
 */
#include "engine/script/sec_resource.h"

#include "engine/script/sec_body_reader.h"
#include "engine/script/sec_reader.h"
#include "framework/io/stream.h"

namespace kiv {

namespace {
// The integer of a 0x80 form: n = (t & 7) + 1 bytes, at most 4, sign-extended below 4.
std::int32_t readPackedInteger(SecBodyReader& in, std::uint8_t t) {
  const unsigned n = (t & 7u) + 1;
  if (n > 4) SecBodyReader::fail("packed value too long in resource table");
  std::uint32_t v = 0;
  for (unsigned i = 0; i < n; ++i) v |= std::uint32_t{in.u8()} << (8 * i);
  // Fills the upper bytes when the top bit read is set: 0x81 FE FF gives n = 2 and v = 0xFFFE,
  // which becomes 0xFFFFFFFE, or -2. The n < 4 test also keeps the shift below 32, where it would
  // be undefined.
  if (n < 4 && (v & (1u << (8 * n - 1)))) v |= ~0u << (8 * n);
  return static_cast<std::int32_t>(v);
}
}  // namespace

SecPackedValue readPackedValue(SecBodyReader& in, std::string_view pool) {
  const std::uint8_t t = in.u8();
  SecPackedValue v;
  if ((t & 0xE0) == 0) {
    // Bit 4 weighs -16: 0x1F gives 15 - 16 = -1, and 0x0F gives 15.
    v.integer = static_cast<std::int32_t>(t & 15) - static_cast<std::int32_t>(t & 16);
    return v;
  }
  if ((t & 0xF8) == 0x80) {
    v.integer = readPackedInteger(in, t);
    return v;
  }
  if ((t & 0xF8) == 0x90) {
    const std::int32_t offset = readPackedInteger(in, t);
    if (offset < 0 || std::uint64_t(offset) + 4 > pool.size()) {
      SecBodyReader::fail("string reference outside the resource string pool");
    }
    SecBodyReader at(pool.substr(static_cast<std::size_t>(offset)));
    const std::uint32_t length = at.u32();
    // The sum is 64-bit so that a huge length cannot wrap round and pass the test.
    if (std::uint64_t(offset) + 4 + length > pool.size()) {
      SecBodyReader::fail("string reference outside the resource string pool");
    }
    v.isString = true;
    // A view, not a copy: the bytes behind pool must outlive the value.
    v.string = pool.substr(static_cast<std::size_t>(offset) + 4, length);
    return v;
  }
  SecBodyReader::fail("unknown packed value in resource table");
}

const SecResourceEntry::Property* SecResourceEntry::findOption(std::string_view n) const {
  for (const Property& p : properties) {
    if (p.name == n) return &p;
  }
  return nullptr;
}

std::optional<std::u16string> SecResourceEntry::getPath(const SecReader& reader) const {
  const Property* p = findOption("path");
  if (!p || p->type != 1) return std::nullopt;
  return reader.toWide(p->string);
}

std::optional<std::u16string> SecResourceEntry::getFullPath(const SecReader& reader) const {
  std::optional<std::u16string> path = getPath(reader);
  if (!path) return std::nullopt;
  return reader.resolvePath(*path);
}

std::u16string SecResourceEntry::getFilePath(const std::u16string& def, const SecReader& reader) const {
  std::optional<std::u16string> full = getFullPath(reader);
  return full ? *full : def;
}

std::optional<std::string> SecResourceEntry::getArcPathOption() const {
  const Property* p = findOption("arc-path");
  if (!p || p->type != 1) return std::nullopt;
  return std::string(p->string);
}

std::string SecResourceEntry::getArchivePath(const std::string& def) const {
  std::optional<std::string> a = getArcPathOption();
  return a ? *a : def;
}

std::int32_t SecResourceEntry::getArcIndex() const {
  const Property* p = findOption("arc-index");
  return (p && p->type == 0) ? p->integer : -1;
}

void writeResourceRef(vell::io::OutputStream& out, std::int32_t index, const SecReader& reader) {
  vell::io::writeString(out, reader.getResourceName(index));
}

std::int32_t readResourceRef(vell::io::InputStream& in, const SecReader& reader) {
  const std::string name = vell::io::readString(in, kSecMaxNameBytes);
  // Must come before the lookup: findResource also gives -1 for an empty name, which would then be
  // raised as a format error.
  if (name.empty()) return -1;
  const std::int32_t index = reader.findResource(name);
  if (index < 0) vell::io::throwFormatError();
  return index;
}

}  // namespace kiv
