/*
 * Implements the value stack of a virtual machine, the cursor over its instruction bytes and the
 * loading of constants into objects. A cell that holds an object or a reference owns one count on
 * it, which the setters take before replace gives up the old one. Stack methods check the depth,
 * and the typed ones also the tag, and throw VMException when the check fails. Operands and
 * constants both come through readBytes, which bounds each read and moves the cursor.
 */
#include "engine/script/execution_context.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "engine/script/vm_exception.h"

namespace tolvex {

// ---- cells

StackValue& StackValue::operator=(StackValue&& other) noexcept {
  // Without this test a self-move would release the object and then keep pointing at it.
  if (&other == this) return *this;
  releaseHeld();
  tag_ = other.tag_;
  u_ = other.u_;
  offset_ = other.offset_;
  type_ = other.type_;
  // The count moved over with the pointer, so the source becomes a plain int32 0 and has nothing
  // left to release.
  other.tag_ = kTagInt32;
  other.u_.i64 = 0;
  return *this;
}

template <class F>
void StackValue::replace(std::int32_t tag, F&& fill) {
  // The old object goes last, so storing what the cell already holds never frees it.
  Object* old = (tag_ == kTagObject || tag_ == kTagReference) ? u_.object : nullptr;
  // The cell is a complete empty value of the new tag before fill runs, so a setter fills in only
  // the fields it needs.
  tag_ = tag;
  u_.i64 = 0;
  offset_ = 0;
  type_ = nullptr;
  fill();
  if (old) old->release();
}

StackValue StackValue::ofObject(Object* o) {
  StackValue s;
  s.setObject(o);
  return s;
}
StackValue StackValue::ofReference(const ObjectPosition& p) {
  StackValue s;
  s.setReference(p);
  return s;
}

void StackValue::assignCounted(const StackValue& other) {
  if (&other == this) return;
  Object* o = other.object();
  // Retained before replace releases the old object, which may be the only holder of this one.
  if (o) o->retain();
  const std::int32_t tag = other.tag_;
  const Payload u = other.u_;
  const std::uint32_t offset = other.offset_;
  const Type* type = other.type_;
  replace(tag, [&] {
    u_ = u;
    offset_ = offset;
    type_ = type;
  });
}

void StackValue::setReference(const ObjectPosition& p) {
  Object* o = p.object.get();
  if (o) o->retain();
  replace(kTagReference, [&] {
    // A null object is allowed: the cell still gets the reference tag, and replace later finds
    // nothing to release.
    u_.object = o;
    offset_ = p.offset;
    type_ = p.type;
  });
}

void StackValue::setObject(Object* o) {
  if (o) o->retain();
  replace(kTagObject, [&] { u_.object = o; });
}

// ---- instruction cursor

InstructionReader::InstructionReader(const std::uint8_t* b, std::uint32_t s, std::uint32_t start)
    : begin(b), size(s) {
  seek(start);
}

void InstructionReader::seek(std::uint32_t offset) {
  // An offset past the end stops at the end: with size 10, seek(25) gives position 10 and 0 bytes
  // remaining, so the next read of any byte throws.
  const std::uint32_t at = std::min(offset, size);
  current = begin + at;
  remaining = size - at;
}

// ---- context

ExecutionContext::ExecutionContext(std::shared_ptr<TypeManager> types, std::shared_ptr<InstructionReader> reader)
    : types_(std::move(types)), reader_(std::move(reader)) {}

ExecutionContext::~ExecutionContext() {
  for (ObjectRef& p : presets_) p.reset();
  reader_.reset();
  types_.reset();
  clearStack();
}

void ExecutionContext::pop() {
  if (stack_.empty()) throw VMException(msg::kStackEmpty);
  stack_.pop_back();
}

void ExecutionContext::clearStack() {
  while (!stack_.empty()) stack_.pop_back();
}

void ExecutionContext::popMany(std::uint32_t n) {
  // Checked up front, so a count that is too large throws with the stack unchanged instead of half
  // emptied.
  if (n > stack_.size()) throw VMException(msg::kShortStackSize);
  for (std::uint32_t i = 0; i < n; ++i) stack_.pop_back();
}

void ExecutionContext::dup() {
  if (stack_.empty()) throw VMException(msg::kShortStackSize);
  pushCopy(depth() - 1);
}

void ExecutionContext::pushCopy(std::uint32_t i) {
  if (i >= stack_.size()) throw VMException(msg::kOutOfStackIndexRange);
  // The source is named by index and looked up after the growth, since emplace_back may move the
  // cells and would leave an earlier reference dangling.
  stack_.emplace_back();
  stack_.back().assign(stack_[i]);
}

void ExecutionContext::copyCell(std::uint32_t i, std::uint32_t j) {
  if (i >= stack_.size() || j >= stack_.size()) throw VMException(msg::kOutOfStackIndexRange);
  stack_[j].assign(stack_[i]);
}

void ExecutionContext::swapTop() {
  if (stack_.size() < 2) throw VMException(msg::kShortStackSize);
  // Swapping goes through the move assignment, which hands objects over without changing their
  // counts.
  std::swap(stack_[stack_.size() - 1], stack_[stack_.size() - 2]);
}

StackValue& ExecutionContext::cellAt(std::uint32_t i) {
  if (i >= stack_.size()) throw VMException(msg::kOutOfStackIndexRange);
  return stack_[i];
}

StackValue& ExecutionContext::fromTop(std::uint32_t n) {
  if (n >= stack_.size()) throw VMException(msg::kShortStackSize);
  // n counts down from the top, with 0 as the top cell: in a stack of 5, n = 1 is cell 3.
  return stack_[stack_.size() - 1 - n];
}

void ExecutionContext::leaveLocalFrame() {
  const std::int64_t base = frameBase_;
  // The cell at index base holds the caller's frame base, so the stack must reach at least that
  // far; a negative base means there is no frame to leave.
  if (base < 0 || std::int64_t{depth()} < base + 1) throw VMException(msg::kLocalFrameUnderflow);
  while (std::int64_t{depth()} > base + 1) stack_.pop_back();
  if (stack_.back().tag() != kTagInt32) throw VMException(msg::kTypeMismatch);
  // With base 3 and depth 7, cells 6 to 4 have been dropped, cell 3 gives back the outer base, and
  // the stack ends at depth 3.
  frameBase_ = stack_.back().int32();
  stack_.pop_back();
}

std::int32_t ExecutionContext::popInt32() {
  if (stack_.empty()) throw VMException(msg::kShortStackSize);
  // A wrong tag throws before the pop, so the cell stays on the stack.
  if (stack_.back().tag() != kTagInt32) throw VMException(msg::kTypeMismatch);
  const std::int32_t v = stack_.back().int32();
  stack_.pop_back();
  return v;
}

std::uint32_t ExecutionContext::popCodeAddress() {
  if (stack_.empty()) throw VMException(msg::kShortStackSize);
  if (stack_.back().tag() != kTagCodeAddress) throw VMException(msg::kTypeMismatch);
  const std::uint32_t v = stack_.back().codeAddress();
  stack_.pop_back();
  return v;
}

void ExecutionContext::setSecondObject(Object* o) { fromTop(1).setObject(o); }
void ExecutionContext::setSecondInt32(std::int32_t v) { fromTop(1).setInt32(v); }

const StackValue& ExecutionContext::topChecked() const {
  if (stack_.empty()) throw VMException(msg::kShortStackSize);
  return stack_.back();
}

std::int32_t ExecutionContext::topInt32() const {
  const StackValue& v = topChecked();
  if (v.tag() != kTagInt32) throw VMException(msg::kTypeMismatch);
  return v.int32();
}
std::int64_t ExecutionContext::topInt64() const {
  const StackValue& v = topChecked();
  if (v.tag() != kTagInt64) throw VMException(msg::kTypeMismatch);
  return v.int64();
}
float ExecutionContext::topFloat() const {
  const StackValue& v = topChecked();
  if (v.tag() != kTagFloat) throw VMException(msg::kTypeMismatch);
  return v.float32();
}
double ExecutionContext::topDouble() const {
  const StackValue& v = topChecked();
  if (v.tag() != kTagDouble) throw VMException(msg::kTypeMismatch);
  return v.float64();
}

void ExecutionContext::readBytes(void* out, std::uint32_t n) {
  // A context without a reader fails like one at the end of its code. On failure neither the
  // output nor the cursor has changed.
  if (!reader_ || reader_->remaining < n) throw VMException(msg::kInstructionBufferOverrun);
  std::memcpy(out, reader_->current, n);
  reader_->current += n;
  reader_->remaining -= n;
}

namespace {
template <class T>
T readLittle(ExecutionContext& c) {
  std::uint8_t b[sizeof(T)];
  c.readBytes(b, sizeof(T));
  std::uint64_t v = 0;
  // Building the value by shifts gives the same result on any host byte order: the bytes 34 12
  // become 0x1234.
  for (std::size_t i = 0; i < sizeof(T); ++i) v |= std::uint64_t{b[i]} << (8 * i);
  return static_cast<T>(v);
}
}  // namespace

std::uint8_t ExecutionContext::readU8() { return readLittle<std::uint8_t>(*this); }
std::uint16_t ExecutionContext::readU16() { return readLittle<std::uint16_t>(*this); }
std::uint32_t ExecutionContext::readU32() { return readLittle<std::uint32_t>(*this); }
std::uint64_t ExecutionContext::readU64() { return readLittle<std::uint64_t>(*this); }
float ExecutionContext::readFloat() {
  const std::uint32_t bits = readU32();
  float f;
  // Copies the bit pattern; a cast would convert the integer's numeric value instead.
  std::memcpy(&f, &bits, 4);
  return f;
}
double ExecutionContext::readDouble() {
  const std::uint64_t bits = readU64();
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

const ObjectRef& ExecutionContext::preset(std::uint32_t i) const {
  if (i >= kPresetCount) throw VMException(msg::kInvalidPresetObjectIndex);
  return presets_[i];
}

void ExecutionContext::setPreset(std::uint32_t i, ObjectRef o) {
  if (i >= kPresetCount) throw VMException(msg::kInvalidPresetObjectIndex);
  presets_[i] = std::move(o);
}

// ---- constants

namespace {
void readConstantAt(std::uint8_t* at, const Type* type, ExecutionContext& c) {
  if (const PrimitiveType* p = asPrimitive(type)) {
    switch (p->kind()) {
      case kKindInt8: storeRaw(at, c.readU8()); return;
      case kKindInt16: storeRaw(at, c.readU16()); return;
      case kKindInt32: storeRaw(at, c.readU32()); return;
      case kKindInt64: storeRaw(at, c.readU64()); return;
      case kKindFloat: storeRaw(at, c.readFloat()); return;
      case kKindDouble: storeRaw(at, c.readDouble()); return;
      case kKindCodeAddress: storeRaw(at, c.readU32()); return;
      case kKindObject:
      // An object or a reference has no constant form in the code, so a type that contains one
      // fails when its member is reached.
      case kKindReference: throw VMException(msg::kCannotReadObjectReference);
      default: throw VMException(msg::kUnknownPrimitiveType);
    }
  }
  const CompositionType* comp = asComposition(type);
  if (!comp) throw VMException(msg::kUnknownType);
  if constexpr (std::endian::native == std::endian::little) {
    // Arrays of plain numbers (string literals among them) are stored as they lie in memory.
    if (comp->form() == kFormArray) {
      const PrimitiveType* ep = asPrimitive(static_cast<const ArrayType*>(comp)->elementType().get());
      // Elements that need destruction stay out of the raw copy, which would overwrite their
      // pointers with code bytes; they take the member walk below.
      if (ep && ep->kind() <= kMaxPrimitiveKind && !ep->needsDestruction()) {
        c.readBytes(at, comp->byteSize());
        return;
      }
    }
  }
  // Recurses in member order, which must match the order of the values in the code. If a later
  // member throws, the earlier ones stay written.
  forEachMember(*comp, [&](std::uint32_t offset, const Type* member) { readConstantAt(at + offset, member, c); });
}
}  // namespace

void readConstantValue(Object* object, std::uint32_t offset, const Type* type, ExecutionContext& context) {
  if (!object) throw VMException(msg::kNullObjectReference);
  if (!type) throw VMException(msg::kUnknownType);
  // Added in 64 bits so the sum cannot wrap past the check: offset 0xFFFFFFFC with 8 bytes gives
  // 4294967300, not 4.
  if (std::uint64_t{offset} + type->byteSize() > object->byteSize()) throw VMException(msg::kUnknownType);
  readConstantAt(object->data() + offset, type, context);
}

}  // namespace tolvex
