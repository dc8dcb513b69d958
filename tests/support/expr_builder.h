#pragma once
// Script byte code for tests: expressions, routines, command options and commands, with labels
// whose absolute code addresses are fixed when the whole CODE block is laid out. Written from
// the instruction set's description, independent of the machine.
//
//   // an option of tag 1 that stores 5 into member 2 of the game variables
//   CodeBuilder code;
//   code.append(Command(0x10).option(1, Expr().var(0, {2}).i32(5).store(kind::i32).halt()).code());
//
//   // a native call: floor(2.5), import entry 0, leaves the result on top
//   Expr().nativeCall(0, {Expr().f64(2.5)}).halt();
//
//   // a loop with a label (jump targets are absolute offsets into CODE)
//   Expr().i32(0).label("loop").i32(1).op(op::add32).dup().i32(10).op(op::lt32).jumpIf("loop").halt();
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/sec_writer.h"

namespace vell::testsupport {

// Primitive kinds of the type table.
namespace kind {
inline constexpr std::uint8_t i8 = 0, i16 = 1, i32 = 2, i64 = 3, f32 = 4, f64 = 5, object = 6, reference = 7,
                              address = 8;
}

// Opcodes by name (those without a dedicated builder method).
namespace op {
inline constexpr std::uint8_t jumpPop = 0x0A, jumpIfPop = 0x0D, callPop = 0x10, ret = 0x11;
inline constexpr std::uint8_t newObject = 0x20, copyObject = 0x21, objectToRef = 0x23, recordMember = 0x24,
                              tupleMember = 0x25, arrayElement = 0x26, pushNull = 0x28, preset = 0x29,
                              presetRef = 0x2A;
inline constexpr std::uint8_t copyValue = 0x44;
inline constexpr std::uint8_t dup = 0x50, swap = 0x51, pop = 0x52, popMany = 0x53, zero = 0x54, zeros = 0x55,
                              enterFrame = 0x56, leaveFrame = 0x57, loadLocal = 0x58, storeLocal = 0x59;
inline constexpr std::uint8_t newArray = 0x5A, concat = 0x5B, resize = 0x5C, compareArrays = 0x5D,
                              arrayCount = 0x5E;
inline constexpr std::uint8_t pick = 0x60, put = 0x61, pickAt = 0x62, putAt = 0x63, frameBase = 0x64, depth = 0x65;
inline constexpr std::uint8_t loadAddress = 0x71, storeAddress = 0x72, addressAdd = 0x73, addressEqual = 0x74,
                              addressNotEqual = 0x75;
inline constexpr std::uint8_t newObjectRef = 0x78, memberRef = 0x79, setFlag = 0x7B;
// Arithmetic: the int32 column; add 1 for int64, 2 for float, 3 for double where they exist.
inline constexpr std::uint8_t add32 = 0x80, sub32 = 0x84, mul32 = 0x88, div32 = 0x8C, udiv32 = 0x90, rem32 = 0x92,
                              urem32 = 0x94, divz32 = 0x96, udivz32 = 0x98, remz32 = 0x9A, uremz32 = 0x9C,
                              and32 = 0x9E, or32 = 0xA0, xor32 = 0xA2, shl32 = 0xA4, sar32 = 0xA6, shr32 = 0xA8;
// Comparisons: add 1 int64, 2 float, 3 double (4 object, 5 reference for eq and ne).
inline constexpr std::uint8_t eq32 = 0xAA, ne32 = 0xB0, lt32 = 0xB6, gt32 = 0xBA, le32 = 0xBE, ge32 = 0xC2;
// Unary: add 1 int64, 2 float, 3 double (4 object, 5 reference for lnot and truth).
inline constexpr std::uint8_t neg32 = 0xC8, not32 = 0xCC, lnot32 = 0xCE, truth32 = 0xD4;
inline constexpr std::uint8_t i64ToI32 = 0xDA, f32ToI32 = 0xDB, f64ToI32 = 0xDC, i32ToI64 = 0xDD, f32ToI64 = 0xDE,
                              f64ToI64 = 0xDF, i32ToF32 = 0xE0, i64ToF32 = 0xE1, f64ToF32 = 0xE2, i32ToF64 = 0xE3,
                              i64ToF64 = 0xE4, f32ToF64 = 0xE5;
inline constexpr std::uint8_t native = 0xFE, halt = 0xFF;
}  // namespace op

// Little-endian data of record and array constants.
class ConstData {
 public:
  ConstData& i8(std::int8_t v) { return raw(&v, 1); }
  ConstData& i16(std::int16_t v) { return raw(&v, 2); }
  ConstData& i32(std::int32_t v) { return raw(&v, 4); }
  ConstData& i64(std::int64_t v) { return raw(&v, 8); }
  ConstData& f32(float v) { return raw(&v, 4); }
  ConstData& f64(double v) { return raw(&v, 8); }
  ConstData& address(std::uint32_t v) { return raw(&v, 4); }
  const ByteVector& bytes() const { return bytes_; }

 private:
  ConstData& raw(const void* p, std::size_t n);
  ByteVector bytes_;
};

class Expr {
 public:
  // ---- raw bytes
  Expr& op(std::uint8_t opcode) { return u8(opcode); }
  Expr& u8(std::uint8_t v);
  Expr& u16(std::uint16_t v);
  Expr& u32(std::uint32_t v);
  Expr& u64(std::uint64_t v);
  Expr& bytes(std::initializer_list<std::uint8_t> v);
  Expr& append(const Expr& other);

  // ---- constants
  Expr& i32(std::int32_t v);  // the shortest of 0x13 i8, 0x14 i16, 0x15 u32
  Expr& i64(std::int64_t v);  // 0x16
  Expr& f32(float v);         // 0x1B
  Expr& f64(double v);        // 0x1C
  Expr& boolean(bool b) { return i32(b ? 1 : 0); }
  Expr& null() { return op(op::pushNull); }
  Expr& address(const std::string& label);     // 0x70 and the label's absolute offset
  Expr& addressAt(std::uint32_t offset);       // 0x70
  Expr& addressRel(const std::string& label);  // 0x12 and a displacement to the label
  Expr& constant(std::uint32_t typeIndex, const ConstData& data);  // 0x1D
  // 0x7A when both fit a byte, else 0x1E.
  Expr& arrayConstant(std::uint32_t elementType, std::uint32_t count, const ConstData& data);
  // A string literal: units of the code page (1200 UTF-16, 12000 UTF-32, others bytes of the
  // text in that code page) as an array of the primitive at unitType.
  Expr& str(std::uint32_t unitType, std::u16string_view text, std::uint32_t codePage);
  // A kind-0 string of exactly these bytes.
  Expr& byteStr(std::uint32_t unitType, std::string_view bytes);

  // ---- control flow (labels are code offsets: absolute once the block is laid out)
  Expr& label(const std::string& name);
  Expr& jump(const std::string& label);       // 0x08
  Expr& jumpRel(const std::string& label);    // 0x09
  Expr& jumpIf(const std::string& label);     // 0x0B
  Expr& jumpIfRel(const std::string& label);  // 0x0C
  Expr& call(const std::string& label);       // 0x0E
  Expr& callRel(const std::string& label);    // 0x0F
  Expr& ret() { return op(op::ret); }
  Expr& halt() { return op(op::halt); }

  // ---- stack and frames
  Expr& dup() { return op(op::dup); }
  Expr& pop() { return op(op::pop); }
  Expr& popMany(std::uint8_t n) { return op(op::popMany).u8(n); }
  Expr& enterFrame() { return op(op::enterFrame); }
  Expr& leaveFrame() { return op(op::leaveFrame); }
  Expr& local(std::int8_t d) { return op(op::loadLocal).u8(static_cast<std::uint8_t>(d)); }
  Expr& setLocal(std::int8_t d) { return op(op::storeLocal).u8(static_cast<std::uint8_t>(d)); }

  // ---- variables: presets 0 game variables, 1 system variables, 2 current frame, 3 imports
  Expr& presetRef(std::uint8_t p) { return op(op::presetRef).u8(p); }
  Expr& member(std::uint32_t k);   // record member k of the reference on top
  Expr& element(std::uint32_t i);  // array element i
  Expr& tupleMember(std::uint32_t k);
  // A reference to a member path of a preset: 0x2A p, then for each k: k, 0x24.
  Expr& var(std::uint8_t preset, std::initializer_list<std::uint32_t> members);
  // Load or store through a reference by primitive kind (signed loads for kinds 0 and 1).
  Expr& load(std::uint8_t primitiveKind);
  Expr& store(std::uint8_t primitiveKind);
  // A statement: reference to the path, the value, the store of that kind.
  Expr& assign(std::uint8_t preset, std::initializer_list<std::uint32_t> members, const Expr& value,
               std::uint8_t primitiveKind);

  // ---- native calls: bottom to top a result placeholder, the arguments, one extra cell; then
  // 0xFE 3 index and 0x53 (n + 1), which leaves the result on top. Each argument pushes one cell.
  Expr& nativeCall(std::uint32_t importIndex, const std::vector<Expr>& arguments);

  // ---- results
  const CodeBuilder& code() const { return code_; }
  // The code on its own, labels taken from its first byte.
  ByteVector bytes() const { return code_.plain(); }
  std::uint32_t size() const { return code_.size(); }
  // The form an option carries: a u16 length and the code.
  CodeBuilder expression() const;

 private:
  CodeBuilder code_;
};

// The values commands read, each a whole expression ending with the halt instruction.
namespace value {
Expr integer(std::int32_t v);
Expr boolean(bool b);
Expr real(double v);
Expr address(const std::string& label);
Expr string(std::uint32_t unitType, std::u16string_view text, std::uint32_t codePage);
Expr variable(std::uint8_t preset, std::initializer_list<std::uint32_t> members);
}  // namespace value

// A command of the scenario stream: unit 27 (one unit of the text code page), its 16-bit code,
// its options (tag, u16 length, expression), then 0xFF, which every command needs.
class Command {
 public:
  explicit Command(std::uint16_t code) : code_(code) {}
  Command& option(std::uint8_t tag, const Expr& e);
  // The unit size follows the text code page: 2 for 1200, 4 for 12000, else 1.
  CodeBuilder code(std::uint32_t textCodePage = 65001) const;

 private:
  std::uint16_t code_;
  CodeBuilder options_;
};

}  // namespace vell::testsupport
