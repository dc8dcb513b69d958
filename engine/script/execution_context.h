#pragma once
// The script machine's value cells, its instruction cursor over the CODE span, and the
// execution context that every instruction handler and native function receives.
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/script/inline_stack.h"
#include "engine/script/tolvex_object.h"

namespace tolvex {

enum StackTag : std::int32_t {
  kTagInt32 = 0,
  kTagInt64 = 1,
  kTagFloat = 2,
  kTagDouble = 3,
  kTagObject = 4,     // object pointer (may be null), counted
  kTagReference = 5,  // object (counted), offset, type
  kTagCodeAddress = 6,
};

static_assert(std::endian::native == std::endian::little, "cells keep narrow payloads in their low bytes");

// One cell of the evaluation stack. Copies count the object they hold (tags 4 and 5); moves
// take it over and leave the source an int32 0.
class StackValue {
 public:
  StackValue() { u_.i64 = 0; }
  StackValue(const StackValue& other) : tag_(other.tag_), u_(other.u_), offset_(other.offset_), type_(other.type_) {
    retainHeld();
  }
  StackValue(StackValue&& other) noexcept
      : tag_(other.tag_), u_(other.u_), offset_(other.offset_), type_(other.type_) {
    other.tag_ = kTagInt32;
    other.u_.i64 = 0;
  }
  StackValue& operator=(const StackValue& other) {
    assign(other);
    return *this;
  }
  StackValue& operator=(StackValue&& other) noexcept;
  ~StackValue() { releaseHeld(); }

  // Scalars are made and set inline: the instruction loop does little else.
  static StackValue ofInt32(std::int32_t v) { return scalar(kTagInt32, static_cast<std::uint32_t>(v)); }
  static StackValue ofInt64(std::int64_t v) { return scalar(kTagInt64, static_cast<std::uint64_t>(v)); }
  static StackValue ofFloat(float v) { return scalar(kTagFloat, std::bit_cast<std::uint32_t>(v)); }
  static StackValue ofDouble(double v) { return scalar(kTagDouble, std::bit_cast<std::uint64_t>(v)); }
  static StackValue ofObject(Object* o);  // adds a count
  static StackValue ofReference(const ObjectPosition& p);
  static StackValue ofCodeAddress(std::uint32_t a) { return scalar(kTagCodeAddress, a); }

  // Copy of other's tag, payload and type; nothing when other is this cell.
  void assign(const StackValue& other) {
    if (!holdsObject() && !other.holdsObject()) {
      tag_ = other.tag_;
      u_ = other.u_;
      offset_ = other.offset_;
      type_ = other.type_;
      return;
    }
    assignCounted(other);
  }
  // Tag 5 with the position's object (counted), offset and type.
  void setReference(const ObjectPosition& p);
  // A scalar holds no object, so the one the cell held can go first.
  void setInt32(std::int32_t v) { setScalar(kTagInt32, static_cast<std::uint32_t>(v)); }
  void setInt64(std::int64_t v) { setScalar(kTagInt64, static_cast<std::uint64_t>(v)); }
  void setFloat(float v) { setScalar(kTagFloat, std::bit_cast<std::uint32_t>(v)); }
  void setDouble(double v) { setScalar(kTagDouble, std::bit_cast<std::uint64_t>(v)); }
  void setObject(Object* o);
  void setCodeAddress(std::uint32_t a) { setScalar(kTagCodeAddress, a); }

  std::int32_t tag() const { return tag_; }
  std::int32_t int32() const { return u_.i32; }
  std::int64_t int64() const { return u_.i64; }
  float float32() const { return u_.f32; }
  double float64() const { return u_.f64; }
  std::uint32_t codeAddress() const { return u_.address; }
  Object* object() const { return (tag_ == kTagObject || tag_ == kTagReference) ? u_.object : nullptr; }
  std::uint32_t referenceOffset() const { return offset_; }
  const Type* referenceType() const { return type_; }
  // The typed position of a tag-5 cell (a new count on its object).
  ObjectPosition position() const { return ObjectPosition(ObjectRef(object()), offset_, type_); }

 private:
  bool holdsObject() const { return (tag_ == kTagObject || tag_ == kTagReference) && u_.object; }
  void assignCounted(const StackValue& other);
  void retainHeld() {
    if ((tag_ == kTagObject || tag_ == kTagReference) && u_.object) u_.object->retain();
  }
  void releaseHeld() {
    if ((tag_ == kTagObject || tag_ == kTagReference) && u_.object) u_.object->release();
  }
  template <class F>
  void replace(std::int32_t tag, F&& fill);
  // Scalars are written as the whole 8-byte payload in one store (the narrower ones
  // zero-extended): a narrow store followed by a wide read of the same cell would stall the
  // processor's store forwarding on every instruction.
  static StackValue scalar(std::int32_t tag, std::uint64_t bits) {
    StackValue s;
    s.tag_ = tag;
    s.u_.bits = bits;
    return s;
  }
  void setScalar(std::int32_t tag, std::uint64_t bits) {
    releaseHeld();
    tag_ = tag;
    u_.bits = bits;
    offset_ = 0;
    type_ = nullptr;
  }

  std::int32_t tag_ = kTagInt32;
  union Payload {
    std::int32_t i32;
    std::int64_t i64;
    float f32;
    double f64;
    Object* object;
    std::uint32_t address;
    std::uint64_t bits;  // the narrower members are its low bytes
  } u_;
  std::uint32_t offset_ = 0;
  const Type* type_ = nullptr;
};

// Cursor over the scenario's CODE span.
struct InstructionReader {
  InstructionReader() = default;
  // A cursor over [begin, begin + size) at start (clamped to the size).
  InstructionReader(const std::uint8_t* begin, std::uint32_t size, std::uint32_t start);

  std::uint32_t position() const { return size - remaining; }
  // Moves to an offset from the start of the span; beyond the end it is clamped to the end.
  void seek(std::uint32_t offset);

  const std::uint8_t* begin = nullptr;
  std::uint32_t size = 0;
  const std::uint8_t* current = nullptr;
  std::uint32_t remaining = 0;
};

class ExecutionContext {
 public:
  static constexpr int kPresetCount = 4;
  // Cells held inside the context before the stack moves to the heap.
  static constexpr std::uint32_t kInlineCells = 16;
  using CellStack = InlineStack<StackValue, kInlineCells>;

  ExecutionContext(std::shared_ptr<TypeManager> types, std::shared_ptr<InstructionReader> reader);
  ExecutionContext(const ExecutionContext&) = delete;
  ExecutionContext& operator=(const ExecutionContext&) = delete;
  ~ExecutionContext();

  // Stack (index 0 is the bottom cell).
  std::uint32_t depth() const { return static_cast<std::uint32_t>(stack_.size()); }
  void push(StackValue v) { stack_.push_back(std::move(v)); }
  void pushInt32(std::int32_t v) { stack_.push_back(StackValue::ofInt32(v)); }
  void pop();
  void clearStack();
  void popMany(std::uint32_t n);
  void dup();
  void pushCopy(std::uint32_t i);
  void copyCell(std::uint32_t i, std::uint32_t j);
  void swapTop();
  StackValue& cellAt(std::uint32_t i);
  // The cell n below the top (0 is the top); "Short stack size." when it does not exist.
  StackValue& fromTop(std::uint32_t n);
  StackValue& top() { return fromTop(0); }
  // The cells themselves, for the instruction loop.
  CellStack& cells() { return stack_; }
  void leaveLocalFrame();
  std::int32_t popInt32();
  std::uint32_t popCodeAddress();
  void setSecondObject(Object* o);
  void setSecondInt32(std::int32_t v);
  std::int32_t topInt32() const;
  std::int64_t topInt64() const;
  float topFloat() const;
  double topDouble() const;

  // Operands at the reader's position (little-endian, unaligned).
  std::uint8_t readU8();
  std::uint16_t readU16();
  std::uint32_t readU32();
  std::uint64_t readU64();
  float readFloat();
  double readDouble();
  // Raw operand bytes; "Instruction buffer overrun." when fewer remain.
  void readBytes(void* out, std::uint32_t n);

  const std::shared_ptr<TypeManager>& types() const { return types_; }
  const std::shared_ptr<InstructionReader>& reader() const { return reader_; }
  // Preset objects 0 to 3; "Invalid preset object index." for another index.
  const ObjectRef& preset(std::uint32_t i) const;
  void setPreset(std::uint32_t i, ObjectRef o);

  std::int32_t frameBase() const { return frameBase_; }
  void setFrameBase(std::int32_t base) { frameBase_ = base; }
  bool halted() const { return halt_; }
  void setHalt() { halt_ = true; }

 private:
  const StackValue& topChecked() const;

  CellStack stack_;
  std::shared_ptr<TypeManager> types_;
  std::shared_ptr<InstructionReader> reader_;
  ObjectRef presets_[kPresetCount];
  std::int32_t frameBase_ = 0;
  bool halt_ = false;
};

// Fills the value of that type at that offset of the object from the instruction stream: the
// plain concatenation of its primitive members, little-endian.
void readConstantValue(Object* object, std::uint32_t offset, const Type* type, ExecutionContext& context);

}  // namespace tolvex
