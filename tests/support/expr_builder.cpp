/*
 * Assembles script byte code for tests by appending opcodes and operands to a CodeBuilder, which
 * also takes the labels and the references to them. The small emitters return the same object, so
 * larger forms such as assign and nativeCall are chains of them. A finished Expr gets a length
 * prefix in expression(), Command::option puts a tag before that, and Command::code wraps the
 * options into a stream command. Misuse that the builder detects throws std::logic_error.
 */
#include "tests/support/expr_builder.h"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace vell::testsupport {

namespace {
[[noreturn]] void misuse(const std::string& what) { throw std::logic_error("expression builder: " + what); }

template <class T>
std::uint64_t bitsOf(T v) {
  // Starts at zero because a float fills only four of the eight bytes. The bits are copied, not
  // converted: 1.0f gives 0x3F800000.
  std::uint64_t b = 0;
  std::memcpy(&b, &v, sizeof(T));
  return b;
}
}  // namespace

ConstData& ConstData::raw(const void* p, std::size_t n) {
  // Little-endian whatever the machine: the value's bits, lowest byte first.
  std::uint64_t v = 0;
  std::memcpy(&v, p, n);
  for (std::size_t i = 0; i < n; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return *this;
}

Expr& Expr::u8(std::uint8_t v) {
  code_.u8(v);
  return *this;
}
Expr& Expr::u16(std::uint16_t v) {
  code_.u16(v);
  return *this;
}
Expr& Expr::u32(std::uint32_t v) {
  code_.u32(v);
  return *this;
}
Expr& Expr::u64(std::uint64_t v) {
  // The low half goes first, which keeps the whole value little-endian for the 64-bit integer and
  // double constants.
  code_.u32(static_cast<std::uint32_t>(v)).u32(static_cast<std::uint32_t>(v >> 32));
  return *this;
}
Expr& Expr::bytes(std::initializer_list<std::uint8_t> v) {
  code_.bytes(v);
  return *this;
}
Expr& Expr::append(const Expr& other) {
  code_.append(other.code_);
  return *this;
}

Expr& Expr::i32(std::int32_t v) {
  // The ranges are signed: -1 fits one byte as 0xFF, while 200 does not and takes the 16-bit form
  // as 0x00C8.
  if (v >= -128 && v <= 127) return op(0x13).u8(static_cast<std::uint8_t>(v));
  if (v >= -32768 && v <= 32767) return op(0x14).u16(static_cast<std::uint16_t>(v));
  return op(0x15).u32(static_cast<std::uint32_t>(v));
}
Expr& Expr::i64(std::int64_t v) { return op(0x16).u64(static_cast<std::uint64_t>(v)); }
Expr& Expr::f32(float v) { return op(0x1B).u32(static_cast<std::uint32_t>(bitsOf(v))); }
Expr& Expr::f64(double v) { return op(0x1C).u64(bitsOf(v)); }

Expr& Expr::address(const std::string& label) {
  op(0x70);
  code_.addressOf(label);
  return *this;
}
Expr& Expr::addressAt(std::uint32_t offset) { return op(0x70).u32(offset); }
Expr& Expr::addressRel(const std::string& label) {
  op(0x12);
  code_.displacementTo(label);
  return *this;
}

Expr& Expr::constant(std::uint32_t typeIndex, const ConstData& data) {
  // No length is written between the type index and the data, so the data must match that type's
  // layout exactly.
  op(0x1D).u32(typeIndex);
  for (std::uint8_t b : data.bytes()) u8(b);
  return *this;
}

Expr& Expr::arrayConstant(std::uint32_t elementType, std::uint32_t count, const ConstData& data) {
  // Both numbers must fit a byte for the short form; 300 elements of type 0 already need the long
  // one.
  if (elementType <= 0xFF && count <= 0xFF) {
    op(0x7A).u8(static_cast<std::uint8_t>(elementType)).u8(static_cast<std::uint8_t>(count));
  } else {
    op(0x1E).u32(elementType).u32(count);
  }
  for (std::uint8_t b : data.bytes()) u8(b);
  return *this;
}

Expr& Expr::str(std::uint32_t unitType, std::u16string_view text, std::uint32_t codePage) {
  ConstData d;
  std::uint32_t count = 0;
  if (codePage == 1200) {
    for (char16_t u : text) d.i16(static_cast<std::int16_t>(u));
    count = static_cast<std::uint32_t>(text.size());
  } else if (codePage == 12000) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      std::uint32_t cp = text[i];
      if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size()) {
        // Joins a surrogate pair into one unit: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 =
        // 0x1F600, and count grows by one, not two.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        ++i;
      }
      d.i32(static_cast<std::int32_t>(cp));
      ++count;
    }
  } else {
    const std::string b = encodeText(text, codePage);
    for (char c : b) d.i8(static_cast<std::int8_t>(c));
    // The count is in encoded bytes, not characters, so a two-byte character counts twice.
    count = static_cast<std::uint32_t>(b.size());
  }
  return arrayConstant(unitType, count, d);
}

Expr& Expr::byteStr(std::uint32_t unitType, std::string_view bytes) {
  ConstData d;
  for (char c : bytes) d.i8(static_cast<std::int8_t>(c));
  return arrayConstant(unitType, static_cast<std::uint32_t>(bytes.size()), d);
}

Expr& Expr::label(const std::string& name) {
  code_.label(name);
  return *this;
}
Expr& Expr::jump(const std::string& label) {
  op(0x08);
  code_.addressOf(label);
  return *this;
}
Expr& Expr::jumpRel(const std::string& label) {
  op(0x09);
  code_.displacementTo(label);
  return *this;
}
Expr& Expr::jumpIf(const std::string& label) {
  op(0x0B);
  code_.addressOf(label);
  return *this;
}
Expr& Expr::jumpIfRel(const std::string& label) {
  op(0x0C);
  code_.displacementTo(label);
  return *this;
}
Expr& Expr::call(const std::string& label) {
  op(0x0E);
  code_.addressOf(label);
  return *this;
}
Expr& Expr::callRel(const std::string& label) {
  op(0x0F);
  code_.displacementTo(label);
  return *this;
}

Expr& Expr::member(std::uint32_t k) { return i32(static_cast<std::int32_t>(k)).op(op::recordMember); }
Expr& Expr::element(std::uint32_t i) { return i32(static_cast<std::int32_t>(i)).op(op::arrayElement); }
Expr& Expr::tupleMember(std::uint32_t k) { return i32(static_cast<std::int32_t>(k)).op(op::tupleMember); }

Expr& Expr::var(std::uint8_t preset, std::initializer_list<std::uint32_t> members) {
  presetRef(preset);
  for (std::uint32_t k : members) member(k);
  return *this;
}

Expr& Expr::load(std::uint8_t primitiveKind) {
  // Indexed by kind, 0 to 8, which the check below guards; f64 is kind 5 and gives 0x39.
  static const std::uint8_t loads[] = {0x30, 0x31, 0x32, 0x33, 0x38, 0x39, 0x3A, 0x3B, 0x71};
  if (primitiveKind > kind::address) misuse("no load for that kind");
  return op(loads[primitiveKind]);
}

Expr& Expr::store(std::uint8_t primitiveKind) {
  static const std::uint8_t stores[] = {0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x72};
  if (primitiveKind > kind::address) misuse("no store for that kind");
  return op(stores[primitiveKind]);
}

Expr& Expr::assign(std::uint8_t preset, std::initializer_list<std::uint32_t> members, const Expr& value,
                   std::uint8_t primitiveKind) {
  // The reference is pushed before the value. Member 2 of preset 0 set to int32 5 becomes 2A 00 13
  // 02 24 13 05 3E. The value must not end with halt, as those from the value namespace do, or the
  // store is never reached.
  return var(preset, members).append(value).store(primitiveKind);
}

Expr& Expr::nativeCall(std::uint32_t importIndex, const std::vector<Expr>& arguments) {
  // The final pop count is the arguments plus one and must fit a byte, so 254 arguments give the
  // largest, 255.
  if (arguments.size() > 254) misuse("too many native arguments");
  op(op::zero);
  for (const Expr& a : arguments) append(a);
  op(op::zero);
  op(op::native).u8(3).u32(importIndex);
  // Drops the extra cell and the arguments but leaves the placeholder pushed first, which holds
  // the result. One argument pops 2 cells.
  return popMany(static_cast<std::uint8_t>(arguments.size() + 1));
}

CodeBuilder Expr::expression() const {
  // The length prefix is 16 bits wide; a longer expression would have its size cut off and the
  // options after it misread.
  if (code_.size() > std::numeric_limits<std::uint16_t>::max()) misuse("expression longer than 65535 bytes");
  CodeBuilder b;
  b.u16(static_cast<std::uint16_t>(code_.size()));
  b.append(code_);
  return b;
}

namespace value {
Expr integer(std::int32_t v) { return Expr().i32(v).halt(); }
Expr boolean(bool b) { return Expr().boolean(b).halt(); }
Expr real(double v) { return Expr().f64(v).halt(); }
Expr address(const std::string& label) { return Expr().address(label).halt(); }
Expr string(std::uint32_t unitType, std::u16string_view text, std::uint32_t codePage) {
  return Expr().str(unitType, text, codePage).halt();
}
Expr variable(std::uint8_t preset, std::initializer_list<std::uint32_t> members) {
  return Expr().var(preset, members).halt();
}
}  // namespace value

Command& Command::option(std::uint8_t tag, const Expr& e) {
  if (tag == 0xFF) misuse("tag 0xFF ends the option list");
  options_.u8(tag);
  options_.append(e.expression());
  return *this;
}

CodeBuilder Command::code(std::uint32_t textCodePage) const {
  CodeBuilder b;
  const std::uint32_t unit = textCodePage == 1200 ? 2 : textCodePage == 12000 ? 4 : 1;
  b.u8(27);
  // Pads the start unit with zero bytes to the text unit's width: 1B 00 for 1200, 1B 00 00 00 for
  // 12000. The code, tags and end tag after it keep their width in every code page.
  for (std::uint32_t i = 1; i < unit; ++i) b.u8(0);
  b.u16(code_);
  b.append(options_);
  b.u8(0xFF);
  return b;
}

}  // namespace vell::testsupport
