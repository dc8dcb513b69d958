/*
 * Ties the scenario's string code page to the element kind of script strings, builds such strings
 * as arrays, and reads them back as narrow or UTF-16 text. Both readers fetch their bytes through
 * stringBytes, so an object of the wrong shape reads as empty text and raises nothing. Building is
 * stricter: newStringObject raises VMException for an unsuitable element type.
 */
#include "engine/script/vm_string.h"

#include <algorithm>
#include <bit>

#include "engine/script/vm_exception.h"
#include "framework/io/text_encoding.h"

namespace tolvex {

std::int32_t stringUnitKind(std::uint32_t codePage) {
  if (codePage == 1200) return kKindInt16;
  if (codePage == 12000) return kKindInt32;
  return kKindInt8;
}

std::uint32_t stringUnitSize(std::int32_t unitKind) { return primitiveKindSize(unitKind); }

ObjectRef newStringObject(const TypePtr& unitType, const void* units, std::uint32_t count) {
  const PrimitiveType* p = asPrimitive(unitType.get());
  if (!p || p->kind() > kKindInt32) throw VMException(msg::kPrimitiveTypeMismatch);
  ObjectRef o = Object::create(std::make_shared<ArrayType>(unitType, count));
  // The length comes from the new object, so `units` must hold all of it: 3 units of kind 1 copy 6
  // bytes. With a count of 0 the pointer is not used.
  if (count) std::memcpy(o->data(), units, o->byteSize());
  return o;
}

}  // namespace tolvex

namespace kiv {

namespace {
// The unit bytes of a string object of the code page's unit kind, or an empty view.
std::string_view stringBytes(const tolvex::Object* object, std::uint32_t codePage, std::uint32_t* unitSize) {
  using namespace tolvex;
  if (!object) return {};
  const Type* t = object->type();
  if (!t || t->form() != kFormArray) return {};
  const auto* a = static_cast<const ArrayType*>(t);
  const PrimitiveType* e = asPrimitive(a->elementType().get());
  const std::int32_t kind = stringUnitKind(codePage);
  // The early returns leave *unitSize untouched, which is why both callers preset it to 1.
  if (!e || e->kind() != kind || a->elementCount() == 0) return {};
  *unitSize = stringUnitSize(kind);
  // The view borrows the object's storage, so it must not outlive the object.
  return {reinterpret_cast<const char*>(object->data()), object->byteSize()};
}
}  // namespace

std::string vmStringToString(const tolvex::Object* object, std::uint32_t codePage) {
  std::uint32_t unit = 1;
  const std::string_view bytes = stringBytes(object, codePage, &unit);
  // Rejected and empty objects also end here, giving an empty string.
  if (unit == 1) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() / unit);
  // Units are in machine order; the low 8 bits are the unit's value modulo 256.
  for (std::size_t i = 0; i + unit <= bytes.size(); i += unit) {
    const auto* at = reinterpret_cast<const std::uint8_t*>(bytes.data() + i);
    // Wider values are cut, not converted: the 16-bit unit 0x3042 becomes the byte 0x42.
    const std::uint32_t v = unit == 2 ? tolvex::loadRaw<std::uint16_t>(at) : tolvex::loadRaw<std::uint32_t>(at);
    out.push_back(static_cast<char>(v & 0xFF));
  }
  return out;
}

std::u16string vmStringToWString(const tolvex::Object* object, std::uint32_t codePage) {
  std::uint32_t unit = 1;
  const std::string_view bytes = stringBytes(object, codePage, &unit);
  if (bytes.empty()) return {};
  if constexpr (std::endian::native == std::endian::little) {
    return vell::text::stringToWide(bytes, static_cast<int>(codePage));
  } else {
    // Units lie in machine order; the code pages 1200 and 12000 read little-endian bytes.
    std::string little(bytes);
    // Reversing inside each unit keeps the order of the units: bytes 30 42 become 42 30. One-byte
    // units stay as they are.
    for (std::size_t i = 0; i + unit <= little.size(); i += unit) std::reverse(little.begin() + i, little.begin() + i + unit);
    return vell::text::stringToWide(little, static_cast<int>(codePage));
  }
}

}  // namespace kiv
