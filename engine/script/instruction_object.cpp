// Object, reference, array and native-call instructions. Every test of an instruction comes
// before its first change to the stack or to an object, and while an instruction reads through
// a reference it holds its own counted copy of the position, so replacing the reference cell
// never frees the object still being read.
#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "engine/script/instruction_numeric.h"
#include "engine/script/instructions.h"
#include "engine/script/vm_exception.h"

namespace tolvex {

namespace {

using Cells = ExecutionContext::CellStack;
using numeric::operands;
using numeric::top;

using numeric::fail;

// The index comes from the instruction stream, so it is tested against the table here, and a
// context without a type table fails the same way as an index past its end. The result refers into
// the table; a caller that outlives this call copies the pointer.
const TypePtr& typeAt(ExecutionContext& c, std::uint32_t index) {
  const auto& types = c.types();
  if (!types || index >= types->size()) fail(msg::kInvalidTypeIndex);
  return types->typeAt(index);
}

// The array type of an object, or "Operand is not a array type.".
const ArrayType& arrayTypeOf(const Object* o) {
  // Needs a non-null object: callers test for null first or go through countOf.
  const Type* t = o->type();
  if (!t || t->form() != kFormArray) fail(msg::kOperandIsNotArrayType);
  return static_cast<const ArrayType&>(*t);
}

// Lets a null object stand for an array of no elements, which concat, compareArrays and arrayCount
// rely on.
std::uint32_t countOf(const Object* o) { return o ? arrayTypeOf(o).elementCount() : 0; }

// Whether a constant of this type holds an object or reference slot (which cannot be read from
// a stream); `prefix` is the number of stream bytes before the first one, or the whole size when
// there is none. Members before the first slot are plain numbers, whose stream size is their
// byte size.
bool firstSlot(const Type* t, std::uint64_t& prefix) {
  prefix = 0;
  // A type with nothing to destroy holds no slots, so its whole byte size is the stream size and
  // the walk ends here.
  if (!t->needsDestruction()) {
    prefix = t->byteSize();
    return false;
  }
  // A primitive that needs destruction is itself the slot, so no bytes come before it and prefix
  // stays 0.
  if (asPrimitive(t)) return true;
  const CompositionType* c = asComposition(t);
  if (!c) return false;  // the constant reader reports the unknown form
  if (c->form() == kFormArray) {
    const auto* a = static_cast<const ArrayType*>(c);
    // Elements start at offset 0, so the first slot of the first element is the first slot of the
    // array. With no elements there is nothing to read and prefix stays 0.
    return a->elementCount() > 0 && firstSlot(a->elementType().get(), prefix);
  }
  for (std::uint32_t i = 0; i < c->memberCount(); ++i) {
    std::uint64_t inner = 0;
    if (firstSlot(c->memberType(i).get(), inner)) {
      // The member's own offset is added to what was found inside it: a member at offset 8 whose
      // first slot lies 4 bytes in gives a prefix of 12.
      prefix = c->memberOffset(i) + inner;
      return true;
    }
  }
  prefix = t->byteSize();
  return false;
}

// A new object of the type filled from the stream, pushed. The stream is checked before the
// object is made, so a short expression cannot ask for a large allocation it cannot fill.
void pushFilled(ExecutionContext& c, const TypePtr& type) {
  std::uint64_t need = 0;
  const bool hasSlot = firstSlot(type.get(), need);
  // The length test comes first, so the message depends on the stream. With an object slot after 4
  // plain bytes, 3 remaining bytes report an overrun, while 4 or more report the unreadable
  // reference.
  if (need > c.reader()->remaining) fail(msg::kInstructionBufferOverrun);
  if (hasSlot) fail(msg::kCannotReadObjectReference);
  // The local reference owns the object until the push, so an exception while reading the value
  // releases it.
  ObjectRef o = Object::create(type);
  readConstantValue(o.get(), 0, type.get(), c);
  c.push(StackValue::ofObject(o.get()));
}

// The preset, counted; "Invalid preset object index." above 3.
const ObjectRef& presetAt(ExecutionContext& c, std::uint32_t p) { return c.preset(p); }

// [ref, i] to [ref'] by a member move of the position.
template <class Move>
void select(ExecutionContext& c, Move move) {
  Cells& s = c.cells();
  StackValue* left = operands<kTagReference, kTagInt32>(s);
  // The move works on a copy, so if it throws, the reference and the index are both still on the
  // stack as they were. The index is passed as unsigned: -1 reaches the move as 4294967295.
  ObjectPosition p = left->position();
  move(p, static_cast<std::uint32_t>(left[1].int32()));
  left->setReference(p);
  s.pop_back();
}

// Loads: the reference on top becomes the value read through it.
template <class F>
void load(ExecutionContext& c, std::int32_t kind, F f) {
  StackValue& t = top(c.cells(), kTagReference);
  // This copy is what keeps the object alive: f overwrites the cell, whose count may be the last
  // one, while the data pointer still leads into the object.
  const ObjectPosition p = t.position();
  f(t, p.primitiveData(kind));
}

// Stores: [ref, value] to [], the value of tag ValueTag written as the kind.
template <int ValueTag, class F>
void store(ExecutionContext& c, std::int32_t kind, F f) {
  Cells& s = c.cells();
  StackValue* left = operands<kTagReference, ValueTag>(s);
  // The kind is checked by primitiveData before f writes anything. Both cells are popped only
  // afterwards, because f reads the value in place from left[1].
  const ObjectPosition p = left->position();
  f(p.primitiveData(kind), left[1]);
  s.pop_back();
  s.pop_back();
}

// Throws a standard exception rather than the VMException that fail raises, so a handler for
// VMException alone does not catch it.
[[noreturn]] void outside() { throw std::out_of_range("value outside its object"); }

// The sum is made in 64 bits so that it cannot wrap: offset 4294967292 plus 8 bytes gives
// 4294967300, where 32 bits would give 4 and pass. Object and type must both be non-null.
bool inside(const ObjectPosition& p) { return std::uint64_t{p.offset} + p.type->byteSize() <= p.object->byteSize(); }

// Three-way comparison of one element, giving -1, 0 or 1. T decides the meaning of the bytes: 0xFF
// against 0x01 is -1 against 1 as int8, so the result is -1.
template <class T>
int compareUnits(const std::uint8_t* a, const std::uint8_t* b) {
  const T x = loadRaw<T>(a), y = loadRaw<T>(b);
  if (x < y) return -1;
  if (y < x) return 1;
  return 0;  // equal, or a NaN on either side
}

}  // namespace

// The handler table is filled with this first, so an opcode that gets no handler of its own ends
// here with an exception.
void invalidOpcode(ExecutionContext&) { fail(msg::kInvalidOpecode); }

namespace instr {

// ---- constants

void pushConstant(ExecutionContext& c) {
  const std::uint32_t index = c.readU32();
  pushFilled(c, typeAt(c, index));
}

// Index and count are read in separate statements because their order in the stream is fixed, and
// the order in which function arguments are evaluated is not. The array type is built anew on each
// run.
void pushArrayConstant(ExecutionContext& c) {
  const std::uint32_t index = c.readU32();
  const std::uint32_t count = c.readU32();
  pushFilled(c, std::make_shared<ArrayType>(typeAt(c, index), count));
}

// The compact form of pushArrayConstant: one byte for each operand, so it reaches type indexes and
// element counts up to 255.
void pushShortArray(ExecutionContext& c) {
  const std::uint32_t index = c.readU8();
  const std::uint32_t count = c.readU8();
  pushFilled(c, std::make_shared<ArrayType>(typeAt(c, index), count));
}

// ---- objects and presets

void newObject(ExecutionContext& c) {
  const std::uint32_t index = c.readU32();
  ObjectRef o = Object::create(typeAt(c, index));
  c.push(StackValue::ofObject(o.get()));
}

// Replaces the object on top with a shallow copy: objects referenced from inside are shared, not
// copied. A null object stays null.
void copyObject(ExecutionContext& c) {
  StackValue& t = top(c.cells(), kTagObject);
  Object* o = t.object();
  if (!o) return;
  ObjectRef copy = Object::create(o->typePtr());
  if (o->byteSize()) std::memcpy(copy->data(), o->data(), o->byteSize());
  // The byte copy duplicated the slots without counting them. This adds the missing counts;
  // without it, destroying the copy would release objects it never retained.
  retainValue(copy.get(), 0, copy->type());
  t.setObject(copy.get());
}

void objectToRef(ExecutionContext& c) {
  StackValue& t = top(c.cells(), kTagObject);
  // The temporary counted reference keeps the object alive while the cell changes from holding an
  // object to holding a reference.
  t.setReference(ObjectPosition::ofObject(ObjectRef(t.object())));
}

void recordMember(ExecutionContext& c) {
  // This and the next two instructions share select and differ only in how the position moves.
  select(c, [](ObjectPosition& p, std::uint32_t i) { p.selectMember(i); });
}
void tupleMember(ExecutionContext& c) {
  select(c, [](ObjectPosition& p, std::uint32_t i) { p.moveToTupleMember(i); });
}
void arrayElement(ExecutionContext& c) {
  select(c, [](ObjectPosition& p, std::uint32_t i) { p.moveToMember(i); });
}

void pushNull(ExecutionContext& c) { c.push(StackValue::ofObject(nullptr)); }

// A preset that is null is pushed as a null object; only pushPresetRef rejects it.
void pushPreset(ExecutionContext& c) {
  const std::uint32_t p = c.readU8();
  c.push(StackValue::ofObject(presetAt(c, p).get()));
}

void pushPresetRef(ExecutionContext& c) {
  const std::uint32_t p = c.readU8();
  const ObjectRef& o = presetAt(c, p);
  // Tested here because the next line reads the type through the object.
  if (!o) fail(msg::kNullObjectReference);
  c.push(StackValue::ofReference(ObjectPosition(o, 0, o->type())));
}

// Leaves two cells for the same new object: the object below and a reference to its start on top,
// so code can fill it through the reference and still have the object afterwards.
void newObjectRef(ExecutionContext& c) {
  const std::uint32_t index = c.readU32();
  const TypePtr& type = typeAt(c, index);
  ObjectRef o = Object::create(type);
  Cells& s = c.cells();
  // Room for both cells is requested before the first push, so if this call throws, neither cell
  // has been added.
  s.reserveMore(2);
  s.push_back(StackValue::ofObject(o.get()));
  s.push_back(StackValue::ofReference(ObjectPosition(o, 0, type.get())));
}

// Unlike recordMember, takes the member number from the stream and keeps the original reference
// below the new one, so several members can be reached in turn.
void memberRef(ExecutionContext& c) {
  const std::uint32_t n = c.readU8();
  ObjectPosition p = top(c.cells(), kTagReference).position();
  p.selectMember(n);
  c.push(StackValue::ofReference(p));
}

// Writes 1 into the chosen member and leaves the reference on the stack unchanged.
void setFlag(ExecutionContext& c) {
  const std::uint32_t n = c.readU8();
  ObjectPosition p = top(c.cells(), kTagReference).position();
  p.selectMember(n);
  *p.primitiveDataKind0() = 1;
}

// ---- loads

void loadI8(ExecutionContext& c) {
  // Sign-extends: the byte 0xFF becomes -1. loadU8 reads the same kind of data but gives 255 for
  // it, and the 16-bit pair differs in the same way.
  load(c, kKindInt8, [](StackValue& t, const std::uint8_t* d) { t.setInt32(loadRaw<std::int8_t>(d)); });
}
void loadI16(ExecutionContext& c) {
  load(c, kKindInt16, [](StackValue& t, const std::uint8_t* d) { t.setInt32(loadRaw<std::int16_t>(d)); });
}
void loadI32(ExecutionContext& c) {
  load(c, kKindInt32, [](StackValue& t, const std::uint8_t* d) { t.setInt32(loadRaw<std::int32_t>(d)); });
}
void loadI64(ExecutionContext& c) {
  load(c, kKindInt64, [](StackValue& t, const std::uint8_t* d) { t.setInt64(loadRaw<std::int64_t>(d)); });
}
void loadU8(ExecutionContext& c) {
  load(c, kKindInt8, [](StackValue& t, const std::uint8_t* d) { t.setInt32(loadRaw<std::uint8_t>(d)); });
}
void loadU16(ExecutionContext& c) {
  load(c, kKindInt16, [](StackValue& t, const std::uint8_t* d) { t.setInt32(loadRaw<std::uint16_t>(d)); });
}
void loadFloat(ExecutionContext& c) {
  load(c, kKindFloat, [](StackValue& t, const std::uint8_t* d) { t.setFloat(loadRaw<float>(d)); });
}
void loadDouble(ExecutionContext& c) {
  load(c, kKindDouble, [](StackValue& t, const std::uint8_t* d) { t.setDouble(loadRaw<double>(d)); });
}
void loadObject(ExecutionContext& c) {
  load(c, kKindObject, [](StackValue& t, const std::uint8_t* d) { t.setObject(loadObjectSlot(d)); });
}
void loadRef(ExecutionContext& c) {
  // The slot is read out in full before the cell changes, and the new position takes its own count
  // on the object.
  load(c, kKindReference, [](StackValue& t, const std::uint8_t* d) {
    const ReferenceSlot r = loadReferenceSlot(d);
    t.setReference(ObjectPosition(ObjectRef(r.object), r.offset, r.type));
  });
}
void loadAddress(ExecutionContext& c) {
  load(c, kKindCodeAddress, [](StackValue& t, const std::uint8_t* d) { t.setCodeAddress(loadRaw<std::uint32_t>(d)); });
}

// ---- stores

void storeI8(ExecutionContext& c) {
  store<kTagInt32>(c, kKindInt8, [](std::uint8_t* d, const StackValue& v) {
    // Keeps the low 8 bits: 300 (0x12C) is stored as 44 (0x2C), and -1 as 0xFF. One store
    // therefore serves both the signed and the unsigned load.
    storeRaw(d, static_cast<std::uint8_t>(static_cast<std::uint32_t>(v.int32())));
  });
}
void storeI16(ExecutionContext& c) {
  store<kTagInt32>(c, kKindInt16, [](std::uint8_t* d, const StackValue& v) {
    storeRaw(d, static_cast<std::uint16_t>(static_cast<std::uint32_t>(v.int32())));
  });
}
void storeI32(ExecutionContext& c) {
  store<kTagInt32>(c, kKindInt32, [](std::uint8_t* d, const StackValue& v) { storeRaw(d, v.int32()); });
}
void storeI64(ExecutionContext& c) {
  store<kTagInt64>(c, kKindInt64, [](std::uint8_t* d, const StackValue& v) { storeRaw(d, v.int64()); });
}
void storeFloat(ExecutionContext& c) {
  store<kTagFloat>(c, kKindFloat, [](std::uint8_t* d, const StackValue& v) { storeRaw(d, v.float32()); });
}
void storeDouble(ExecutionContext& c) {
  store<kTagDouble>(c, kKindDouble, [](std::uint8_t* d, const StackValue& v) { storeRaw(d, v.float64()); });
}
void storeObject(ExecutionContext& c) {
  store<kTagObject>(c, kKindObject, [](std::uint8_t* d, const StackValue& v) {
    // The new object gains its count before the old one loses its own, so storing the object
    // already there never frees it in between.
    Object* fresh = v.object();
    // Read before the slot is overwritten, since afterwards nothing else here would know which
    // object has to lose a count.
    Object* old = loadObjectSlot(d);
    if (fresh) fresh->retain();
    storeObjectSlot(d, fresh);
    if (old) old->release();
  });
}
void storeRef(ExecutionContext& c) {
  store<kTagReference>(c, kKindReference, [](std::uint8_t* d, const StackValue& v) {
    // Same order as in storeObject: retain the new, write, release the old. The count belongs to
    // the object; offset and type are written beside it. An empty reference may be stored, and
    // both null tests allow for that.
    Object* fresh = v.object();
    Object* old = loadReferenceSlot(d).object;
    if (fresh) fresh->retain();
    storeReferenceSlot(d, {fresh, v.referenceOffset(), v.referenceType()});
    if (old) old->release();
  });
}
void storeAddress(ExecutionContext& c) {
  store<kTagCodeAddress>(c, kKindCodeAddress, [](std::uint8_t* d, const StackValue& v) { storeRaw(d, v.codeAddress()); });
}

// Takes [to, from] and copies the whole value behind the second reference over the first. If
// either position lacks an object or a type, or the types differ, both cells are dropped and
// nothing is copied.
void copyValue(ExecutionContext& c) {
  Cells& s = c.cells();
  StackValue* left = operands<kTagReference, kTagReference>(s);
  const ObjectPosition to = left[0].position();
  const ObjectPosition from = left[1].position();
  if (to.object && to.type && from.object && from.type && to.type->equals(from.type)) {
    // Both ranges are checked before any count changes, so a failure leaves the objects and the
    // stack as they were.
    if (!inside(to) || !inside(from)) outside();
    // Retain first: the destination's old value may hold the only other count of an object
    // that the source value also references.
    retainValue(from.object.get(), from.offset, from.type);
    destroyValue(to.object.get(), to.offset, to.type);
    if (const std::uint32_t n = from.type->byteSize()) {
      // Both positions may lie in the same object and overlap, which memcpy does not allow.
      std::memmove(to.object->data() + to.offset, from.object->data() + from.offset, n);
    }
  }
  s.pop_back();
  s.pop_back();
}

// ---- arrays

void newArray(ExecutionContext& c) {
  const std::uint32_t index = c.readU32();
  StackValue& t = top(c.cells(), kTagInt32);
  const auto count = static_cast<std::uint32_t>(t.int32());
  // The length is known only at run time, so an array type is made for it. The count is taken
  // before setObject overwrites the cell that holds it.
  ObjectRef o = Object::create(std::make_shared<ArrayType>(typeAt(c, index), count));
  t.setObject(o.get());
}

// Builds a new array and leaves both inputs unchanged. A null operand counts as empty, and two
// nulls give null. For int32 arrays of 2 and 3 elements, the result has 5, with 8 bytes copied
// from the left and 12 placed after them.
void concat(ExecutionContext& c) {
  Cells& s = c.cells();
  StackValue* left = operands<kTagObject, kTagObject>(s);
  Object* a = left[0].object();
  Object* b = left[1].object();
  if (!a && !b) {
    s.pop_back();
    return;  // the left cell already holds the null object
  }
  const ArrayType* at = a ? &arrayTypeOf(a) : nullptr;
  const ArrayType* bt = b ? &arrayTypeOf(b) : nullptr;
  // Comparing the pointers first saves the full comparison when both arrays share one element
  // type.
  if (at && bt && at->elementType() != bt->elementType() && !at->elementType()->equals(bt->elementType().get())) {
    fail(msg::kElementTypeMismatched);
  }
  // Added in 64 bits, so a sum past the 32-bit limit is seen here instead of wrapping to a small
  // array.
  const std::uint64_t total = std::uint64_t{countOf(a)} + countOf(b);
  if (total > std::numeric_limits<std::uint32_t>::max()) fail(msg::kTypeSizeTooLarge);
  // At least one side is non-null here, so the element type comes from the left or, failing that,
  // from the right.
  auto type = std::make_shared<ArrayType>(at ? at->elementType() : bt->elementType(), static_cast<std::uint32_t>(total));
  ObjectRef r = Object::create(type);
  const std::uint32_t aBytes = a ? a->byteSize() : 0;
  if (aBytes) std::memcpy(r->data(), a->data(), aBytes);
  if (b && b->byteSize()) std::memcpy(r->data() + aBytes, b->data(), b->byteSize());
  // Runs once over the finished result, giving every copied slot from both sides its count.
  retainValue(r.get(), 0, type.get());
  left->setObject(r.get());
  s.pop_back();
}

// Arrays never change length in place: a new one replaces the cell, and other holders of the old
// array still see the old length.
void resize(ExecutionContext& c) {
  Cells& s = c.cells();
  StackValue* left = operands<kTagObject, kTagInt32>(s);
  const std::int32_t n = left[1].int32();
  if (n < 0) fail(msg::kInvalidNewcountRange);
  Object* a = left[0].object();
  if (!a) fail(msg::kNullObjectReferenceResize);
  const ArrayType& at = arrayTypeOf(a);
  auto type = std::make_shared<ArrayType>(at.elementType(), static_cast<std::uint32_t>(n));
  ObjectRef r = Object::create(type);
  if (at.elementCount() < static_cast<std::uint32_t>(n)) {
    if (a->byteSize()) std::memcpy(r->data(), a->data(), a->byteSize());
    // Walks with the old type because only the old elements were copied. Growing from 2 to 5
    // retains 2 elements; the 3 new ones hold nothing taken from the old array.
    retainValue(r.get(), 0, &at);
  } else {
    if (r->byteSize()) std::memcpy(r->data(), a->data(), r->byteSize());
    // Here the new type is the shorter or equal one, so shrinking from 5 to 2 retains just the 2
    // elements that were kept.
    retainValue(r.get(), 0, type.get());
  }
  // Comes last because the old array and its type are read up to this point, and this cell's count
  // may be all that keeps them alive.
  left->setObject(r.get());
  s.pop_back();
}

// Orders two arrays of numbers by their first differing element, then by length, leaving -1, 0 or
// 1. Null compares as an empty array, so two nulls are equal.
void compareArrays(ExecutionContext& c) {
  Cells& s = c.cells();
  StackValue* left = operands<kTagObject, kTagObject>(s);
  const Object* a = left[0].object();
  const Object* b = left[1].object();
  std::int32_t result = 0;
  if (a || b) {
    const ArrayType* at = a ? &arrayTypeOf(a) : nullptr;
    const ArrayType* bt = b ? &arrayTypeOf(b) : nullptr;
    const PrimitiveType* ae = at ? asPrimitive(at->elementType().get()) : nullptr;
    const PrimitiveType* be = bt ? asPrimitive(bt->elementType().get()) : nullptr;
    if ((at && !ae) || (bt && !be)) fail(msg::kElementOfArrayIsNotPrimitive);
    if (ae && be && ae->kind() != be->kind()) fail(msg::kComparedTypesMismatched);
    // One of the two is non-null here, and if both are, their kinds are already known to match.
    const std::int32_t kind = ae ? ae->kind() : be->kind();
    // Relies on the numeric kinds being numbered without a break from kKindInt8 to kKindDouble,
    // which keeps object and reference slots out.
    if (kind < kKindInt8 || kind > kKindDouble) fail(msg::kUncomparablePrimitiveType);
    const std::uint32_t na = countOf(a), nb = countOf(b);
    const std::uint32_t m = std::min(na, nb);
    const std::uint32_t unit = primitiveKindSize(kind);
    // If either array is null, m is 0, so the data of a null object is never touched.
    for (std::uint32_t i = 0; i < m && result == 0; ++i) {
      const std::uint8_t* x = a->data() + i * unit;
      const std::uint8_t* y = b->data() + i * unit;
      switch (kind) {
        case kKindInt8: result = compareUnits<std::int8_t>(x, y); break;
        case kKindInt16: result = compareUnits<std::int16_t>(x, y); break;
        case kKindInt32: result = compareUnits<std::int32_t>(x, y); break;
        case kKindInt64: result = compareUnits<std::int64_t>(x, y); break;
        case kKindFloat: result = compareUnits<float>(x, y); break;
        default: result = compareUnits<double>(x, y); break;
      }
    }
    // Reached with 0 when the common part is equal: [1, 2] against [1, 2, 3] gives -1, while [1,
    // 3] against [1, 2, 9] was already settled as 1.
    if (result == 0) result = na < nb ? -1 : na > nb ? 1 : 0;
  }
  left->setInt32(result);
  s.pop_back();
}

void arrayCount(ExecutionContext& c) {
  StackValue& t = top(c.cells(), kTagObject);
  const std::uint32_t n = countOf(t.object());
  t.setInt32(static_cast<std::int32_t>(n));
}

// ---- code addresses

namespace {
void addressAddTop(numeric::StackTop& t) {
  StackValue* left = operands<kTagCodeAddress, kTagInt32>(t);
  // Unsigned addition wraps, which is what makes negative offsets work: 100 plus -4 is 100 +
  // 4294967292, which comes out as 96.
  left->setCodeAddress(left[0].codeAddress() + static_cast<std::uint32_t>(left[1].int32()));
  t.pop();
}
void addressEqualTop(numeric::StackTop& t) {
  numeric::compare<kTagCodeAddress>(t, [](const StackValue& a, const StackValue& b) { return a.codeAddress() == b.codeAddress(); });
}
void addressNotEqualTop(numeric::StackTop& t) {
  numeric::compare<kTagCodeAddress>(t, [](const StackValue& a, const StackValue& b) { return a.codeAddress() != b.codeAddress(); });
}
}  // namespace

// The operations are written against StackTop, and onCells turns each into a handler that takes
// the context.
void addressAdd(ExecutionContext& c) { numeric::onCells<addressAddTop>(c); }
void addressEqual(ExecutionContext& c) { numeric::onCells<addressEqualTop>(c); }
void addressNotEqual(ExecutionContext& c) { numeric::onCells<addressNotEqualTop>(c); }

}  // namespace instr

// ---- native call

void nativeCall(ExecutionContext& c, NativeInvoker* natives) {
  // The stream names a preset and an element index. The preset is treated as a table whose
  // elements hold a 64-bit function entry in member 0 and a 64-bit datum in member 1.
  const std::uint32_t p = c.readU8();
  const std::uint32_t e = c.readU32();
  const ObjectRef& table = presetAt(c, p);
  if (!table) fail(msg::kNullObjectReference);
  ObjectPosition element(table, 0, table->type());
  element.moveToMember(e);
  ObjectPosition member = element;
  member.selectMember(0);
  const auto entry = loadRaw<std::int64_t>(member.primitiveDataKind3());
  // A zero entry marks an element with no function. It is rejected with the same message as a
  // context that has no invoker.
  if (entry == 0 || !natives) fail(msg::kInvalidNativeFunctionCall);
  // Starts again from the element, because selecting member 0 moved the position away from it.
  member = element;
  member.selectMember(1);
  const auto datum = loadRaw<std::int64_t>(member.primitiveDataKind3());
  // Both operands and both table values have been read by now, so whatever the native function
  // does to the stack cannot affect them.
  natives->invokeNative(c, entry, datum);
}

}  // namespace tolvex
